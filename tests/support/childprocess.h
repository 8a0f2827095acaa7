// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a file operation in a forked child process, for failures that must not
// touch the test process itself: a file-size limit (a "full disk"), or the
// permissions of an ordinary user when the tests run as root (root ignores
// permission bits).
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "core/model/fileerror.h"

// Runs `prepare`, then `body` in a child; with `dropPrivileges` a child of
// root first becomes the user "nobody". Returns the FileError code `body`
// threw, 0 for none, -1 when the child could not drop its privileges, -2
// when the child did not report, -3 for any other exception.
inline int fileErrorCodeInChild(const std::function<void()>& body, bool dropPrivileges = false,
                                const std::function<void()>& prepare = {}) {
    int fds[2];
    if (::pipe(fds) != 0)
        return -2;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        int code = 0;
        if (dropPrivileges && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            code = -1;
        if (code == 0) {
            if (prepare)
                prepare();
            try {
                body();
            } catch (const FileError& e) {
                code = e.code();
            } catch (...) {
                code = -3;
            }
        }
        [[maybe_unused]] auto n = ::write(fds[1], &code, sizeof code);
        ::_exit(0);
    }
    ::close(fds[1]);
    int code = -2;
    if (::read(fds[0], &code, sizeof code) != sizeof code)
        code = -2;
    ::close(fds[0]);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    return code;
}

// Runs `body` in a forked child and returns the child's exit code, which is
// what `body` returns (or what it passes to _exit); -1 when the child did not
// end normally. For checks that need the whole process, such as taking every
// descriptor it may have.
inline int exitCodeInChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        int code = 100;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
