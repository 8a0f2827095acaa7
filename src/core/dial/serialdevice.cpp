// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/dial/serialdevice.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace serial {

// Turns a request to stop into a readable descriptor, so that a thread blocked on another
// descriptor can be woken from outside. set() makes the eventfd readable, isSet() polls it without
// blocking, and pollStopAnd() sleeps on both descriptors and looks at the stop first when both are
// ready.
StopSignal::StopSignal() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopSignal::~StopSignal() {
    if (m_fd >= 0)
        ::close(m_fd);
}

void StopSignal::set() {
    // The counter is never read back, so the descriptor stays readable and
    // every waiter, present or future, sees the stop.
    const uint64_t one = 1;
    while (::write(m_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

bool StopSignal::isSet() const {
    pollfd p{m_fd, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, 0);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

int pollStopAnd(const StopSignal& stop, int fd, short events, int timeoutMs) {
    pollfd p[2] = {{stop.fd(), POLLIN, 0}, {fd, events, 0}};
    for (;;) {
        const int r = ::poll(p, 2, timeoutMs);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return WaitFailed;
        }
        if (r == 0)
            return 2;
        if (p[0].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL))
            return WaitStop;
        // poll reports a descriptor that is not open through revents and not as a failed call, so
        // errno is filled in here for callers that read it after WaitFailed.
        if (p[1].revents & POLLNVAL) {
            errno = EBADF;
            return WaitFailed;
        }
        return 1;
    }
}

int SerialDevice::waitWriterIdle(const StopSignal& stop, int queueFd) {
    return pollStopAnd(stop, queueFd, POLLIN);
}

}  // namespace serial
