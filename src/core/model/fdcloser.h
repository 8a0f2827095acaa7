// SPDX-License-Identifier: GPL-3.0-or-later
// Closes a file descriptor when the scope that opened it ends, however it
// ends, so that no path through a reader or writer leaks it.
#pragma once

#include <unistd.h>

#include <cerrno>

#include "core/model/fileerror.h"

class FdCloser {
public:
    explicit FdCloser(int fd) : m_fd(fd) {}
    ~FdCloser() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;

    // Closes now and reports a failure (a late write error shows up here).
    void close() {
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0 && errno != EINTR)
            throw FileError::fromErrno(errno);
    }

private:
    int m_fd;
};
