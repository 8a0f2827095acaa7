// SPDX-License-Identifier: GPL-3.0-or-later
// A modem played on the far side of a pseudo-terminal: it echoes what it
// receives, as modems do with echo on, and answers each command line (up to
// CR) with the reply chosen for it. The near side's path is what SerialPort
// opens.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QTest>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace commtest {

class PtyModem {
public:
    // Given a command line without its CR, returns what the modem sends back
    // after the echo (nothing for no answer).
    using Answer = std::function<std::string(const std::string& command)>;

    explicit PtyModem(Answer answer = {}) : m_answer(std::move(answer)) {
        char name[256] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
            return;
        m_path = name;
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        m_stop = ::eventfd(0, EFD_CLOEXEC);
        m_thread = std::thread([this] { run(); });
    }
    ~PtyModem() {
        stop();
        if (m_slave >= 0)
            ::close(m_slave);
        if (m_stop >= 0)
            ::close(m_stop);
    }

    bool valid() const { return m_master >= 0; }
    const std::string& path() const { return m_path; }
    void setEcho(bool on) { m_echo = on; }

    std::string received() const {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_received;
    }
    void clearReceived() {
        std::lock_guard<std::mutex> g(m_mutex);
        m_received.clear();
    }
    // Processes events while waiting, so that notifications get through.
    bool waitReceived(const std::string& bytes, int ms = 5000) const {
        return QTest::qWaitFor([&] { return received() == bytes; }, ms);
    }

    // Sends bytes to the near side, all of them.
    void send(const std::string& bytes) {
        std::lock_guard<std::mutex> g(m_writeMutex);
        writeAll(bytes);
    }

    // Ends the far side: the near side sees the line hang up.
    void hangUpFarSide() {
        stop();
        // The near side keeps its own descriptor open only through ours.
        if (m_slave >= 0) {
            ::close(m_slave);
            m_slave = -1;
        }
    }

private:
    void stop() {
        if (m_thread.joinable()) {
            const uint64_t one = 1;
            [[maybe_unused]] auto r = ::write(m_stop, &one, sizeof one);
            m_thread.join();
        }
        if (m_master >= 0) {
            ::close(m_master);
            m_master = -1;
        }
    }

    void writeAll(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return;
            pollfd p{m_master, POLLOUT, 0};
            ::poll(&p, 1, 100);
        }
    }

    void run() {
        std::string line;
        for (;;) {
            pollfd p[2] = {{m_stop, POLLIN, 0}, {m_master, POLLIN, 0}};
            if (::poll(p, 2, -1) < 0 && errno != EINTR)
                return;
            if (p[0].revents)
                return;
            if (!(p[1].revents & POLLIN)) {
                // The near side is closed (POLLHUP): wait for it to reopen.
                pollfd s{m_stop, POLLIN, 0};
                if (::poll(&s, 1, 5) > 0)
                    return;
                continue;
            }
            char buf[4096];
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n <= 0)
                continue;
            const std::string chunk(buf, static_cast<size_t>(n));
            {
                std::lock_guard<std::mutex> g(m_mutex);
                m_received += chunk;
            }
            std::lock_guard<std::mutex> g(m_writeMutex);
            if (m_echo)
                writeAll(chunk);
            for (char c : chunk) {
                if (c != '\r') {
                    line += c;
                    continue;
                }
                if (m_answer) {
                    const std::string reply = m_answer(line);
                    if (!reply.empty())
                        writeAll(reply);
                }
                line.clear();
            }
        }
    }

    Answer m_answer;
    int m_master = -1;
    int m_slave = -1;
    int m_stop = -1;
    std::string m_path;
    std::atomic<bool> m_echo{true};
    mutable std::mutex m_mutex;
    std::mutex m_writeMutex;
    std::string m_received;
    std::thread m_thread;
};

}  // namespace commtest
