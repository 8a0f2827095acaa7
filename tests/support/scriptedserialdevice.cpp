// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/scriptedserialdevice.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace serial {

// Plays a scripted serial port to the code under test and records what that code asks of it. The
// push methods queue steps under m_mutex and then signal an eventfd; the device methods pop one
// step per call, or fall back to a default when their queue is empty. A read or write that does
// not complete at once leaves its buffer and size in members, where readResult or writeResult
// finds them. The blocking waits sleep in poll without holding the lock, so a test can add steps
// or read the records meanwhile.
ScriptedSerialDevice::ScriptedSerialDevice() : m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ScriptedSerialDevice::~ScriptedSerialDevice() {
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

// Adds one to the eventfd counter, which makes the descriptor readable and ends the poll in
// nextWait. The result can be ignored: a write refused because the counter is full leaves it
// readable all the same.
void ScriptedSerialDevice::wake() {
    const uint64_t one = 1;
    [[maybe_unused]] auto r = ::write(m_wakeFd, &one, sizeof one);
}

// The wake comes after the lock is released and the step is queued, so a woken thread finds the
// step. A value with commas in braces needs its own parentheses, or the preprocessor splits it
// into several arguments.
#define PUSH(queue, value)                      \
    do {                                        \
        std::lock_guard<std::mutex> g(m_mutex); \
        queue.push_back(value);                 \
    } while (0);                                \
    wake()

void ScriptedSerialDevice::pushLineMask(int error) {
    PUSH(m_lineMask, error);
}
void ScriptedSerialDevice::pushLineWait(Step s) {
    PUSH(m_lineWaits, s);
}
void ScriptedSerialDevice::pushLineWaitResult(Step s) {
    PUSH(m_lineWaitResults, s);
}
void ScriptedSerialDevice::pushLineErrors(LineErrors e) {
    PUSH(m_lineErrors, e);
}
void ScriptedSerialDevice::pushRead(Step s) {
    PUSH(m_reads, s);
}
void ScriptedSerialDevice::pushReadResult(Step s) {
    PUSH(m_readResults, s);
}
void ScriptedSerialDevice::pushReaderWait(int result, int error) {
    PUSH(m_readerWaits, (Wait{result, error}));
}
void ScriptedSerialDevice::pushWrite(Step s) {
    PUSH(m_writes, s);
}
void ScriptedSerialDevice::pushWriterWait(int result, int error) {
    PUSH(m_writerWaits, (Wait{result, error}));
}
void ScriptedSerialDevice::pushWriteResult(Step s) {
    PUSH(m_writeResults, s);
}
void ScriptedSerialDevice::pushIdleWait(int result, int error) {
    PUSH(m_idleWaits, (Wait{result, error}));
}
#undef PUSH

void ScriptedSerialDevice::deliver(const std::string& bytes) {
    {
        // Both steps go in under one lock. Otherwise the reader could take the wait step first and
        // find no read result, which readResult reports as 0 bytes.
        std::lock_guard<std::mutex> g(m_mutex);
        // The count of 0 has no effect, since readResult takes the length from the data.
        m_readResults.push_back(Step{IoResult::done(0), bytes, 0});
        m_readerWaits.push_back(Wait{WaitReaderRead, 0});
    }
    wake();
}

std::string ScriptedSerialDevice::openedPath() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_openedPath;
}
int ScriptedSerialDevice::speed() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_speed;
}
int ScriptedSerialDevice::readInterval() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_interval;
}
std::string ScriptedSerialDevice::written() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_written;
}
std::vector<unsigned> ScriptedSerialDevice::purges() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_purges;
}
int ScriptedSerialDevice::closeCount() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_closes;
}
int ScriptedSerialDevice::writeStarts() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_writeStarts;
}

int ScriptedSerialDevice::idleWaitCalls() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_idleWaitCalls;
}

SerialDevice::OpenResult ScriptedSerialDevice::open(const std::string& path) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_openedPath = path;
    if (openResult == OpenResult::Failed)
        errno = openErrno;
    return openResult;
}

bool ScriptedSerialDevice::setSpeed(int baud) {
    std::lock_guard<std::mutex> g(m_mutex);
    if (speedAccepted)
        m_speed = baud;
    return speedAccepted;
}

bool ScriptedSerialDevice::setReadInterval(int milliseconds) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_interval = milliseconds;
    return true;
}

void ScriptedSerialDevice::purge(unsigned flags) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_purges.push_back(flags);
}

// Only counts the call. The eventfd belongs to the object and stays open until the destructor.
void ScriptedSerialDevice::close() {
    std::lock_guard<std::mutex> g(m_mutex);
    ++m_closes;
}

int ScriptedSerialDevice::setLineErrorMask() {
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_lineMask.empty())
        return 0;
    const int e = m_lineMask.front();
    m_lineMask.pop_front();
    return e;
}

IoResult ScriptedSerialDevice::startLineWait(uint32_t& mask) {
    std::lock_guard<std::mutex> g(m_mutex);
    // With nothing scripted, `mask` is left untouched.
    if (m_lineWaits.empty())
        return IoResult::pending();
    const Step s = m_lineWaits.front();
    m_lineWaits.pop_front();
    mask = s.mask;
    return s.result;
}

IoResult ScriptedSerialDevice::lineWaitResult(uint32_t& mask) {
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_lineWaitResults.empty()) {
        mask = kLineErrorEvent;
        return IoResult::done(0);
    }
    const Step s = m_lineWaitResults.front();
    m_lineWaitResults.pop_front();
    mask = s.mask;
    return s.result;
}

int ScriptedSerialDevice::clearLineErrors(uint32_t& flags) {
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_lineErrors.empty()) {
        flags = 0;
        return 0;
    }
    const LineErrors e = m_lineErrors.front();
    m_lineErrors.pop_front();
    flags = e.flags;
    return e.error;
}

IoResult ScriptedSerialDevice::startRead(char* buffer, uint32_t size) {
    std::lock_guard<std::mutex> g(m_mutex);
    // Kept before the outcome is known, because readResult fills this buffer when the read is
    // pending. It must stay valid until then.
    m_readBuffer = buffer;
    m_readSize = size;
    if (m_reads.empty())
        return IoResult::pending();
    const Step s = m_reads.front();
    m_reads.pop_front();
    if (s.result.status != IoResult::Done)
        return s.result;
    // The length comes from the step's data, cut to the buffer: 6 bytes scripted for a size of 4
    // deliver 4, and the other 2 are lost with the popped step.
    const uint32_t n = std::min<uint32_t>(size, static_cast<uint32_t>(s.data.size()));
    std::memcpy(buffer, s.data.data(), n);
    return IoResult::done(n);
}

IoResult ScriptedSerialDevice::readResult() {
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_readResults.empty())
        return IoResult::done(0);
    const Step s = m_readResults.front();
    m_readResults.pop_front();
    if (s.result.status != IoResult::Done)
        return s.result;
    const uint32_t n = std::min<uint32_t>(m_readSize, static_cast<uint32_t>(s.data.size()));
    std::memcpy(m_readBuffer, s.data.data(), n);
    return IoResult::done(n);
}

// Expects `lock` to be held and returns with it held. A step already queued is played even if the
// stop signal is set, because stop is looked at only after a poll.
int ScriptedSerialDevice::nextWait(std::deque<Wait>& q, const StopSignal& stop,
                                   std::unique_lock<std::mutex>& lock) {
    for (;;) {
        if (!q.empty() && q.front().result != kUntilStop) {
            const Wait w = q.front();
            q.pop_front();
            if (w.result == WaitFailed)
                errno = w.error;
            return w.result;
        }
        // A kUntilStop step stays at the front while the thread sleeps, so steps pushed behind it
        // wait their turn. Only the stop descriptor is polled then, as a wake-up could change
        // nothing.
        const bool untilStop = !q.empty();
        lock.unlock();
        pollfd p[2] = {{stop.fd(), POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        ::poll(p, untilStop ? 1 : 2, -1);
        lock.lock();
        // Stop wins over a step that arrived during the same poll; that step remains queued.
        if (p[0].revents) {
            if (untilStop)
                q.pop_front();
            return WaitStop;
        }
        uint64_t v;
        // Resets the counter to zero, or the next poll would return at once. One read may swallow
        // several wake-ups, which is harmless because the loop checks the queue again under the
        // lock.
        [[maybe_unused]] auto r = ::read(m_wakeFd, &v, sizeof v);
    }
}

int ScriptedSerialDevice::waitReader(const StopSignal& stop) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return nextWait(m_readerWaits, stop, lock);
}

uint32_t ScriptedSerialDevice::take(const Step& s, uint32_t asked) {
    // With 10 bytes asked, a count of 4 gives 4, a count of 20 gives 10 and kAll gives 10.
    return s.result.count == kAll ? asked : std::min(asked, s.result.count);
}

IoResult ScriptedSerialDevice::startWrite(const char* data, uint32_t size) {
    std::lock_guard<std::mutex> g(m_mutex);
    ++m_writeStarts;
    m_writeData = data;
    m_writeSize = size;
    Step s{IoResult::done(kAll), {}, 0};
    if (!m_writes.empty()) {
        s = m_writes.front();
        m_writes.pop_front();
    }
    // A pending or failed start adds nothing to m_written; writeResult appends the bytes if the
    // write completes later.
    if (s.result.status != IoResult::Done)
        return s.result;
    const uint32_t n = take(s, size);
    m_written.append(data, n);
    return IoResult::done(n);
}

int ScriptedSerialDevice::waitWriter(const StopSignal& stop) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Past this check the queue has a step, so nextWait either returns it or waits for stop, and
    // never sleeps on m_wakeFd.
    if (m_writerWaits.empty())
        return WaitWriterDone;
    return nextWait(m_writerWaits, stop, lock);
}

IoResult ScriptedSerialDevice::writeResult() {
    std::lock_guard<std::mutex> g(m_mutex);
    Step s{IoResult::done(kAll), {}, 0};
    if (!m_writeResults.empty()) {
        s = m_writeResults.front();
        m_writeResults.pop_front();
    }
    if (s.result.status != IoResult::Done)
        return s.result;
    const uint32_t n = take(s, m_writeSize);
    m_written.append(m_writeData, n);
    return IoResult::done(n);
}

int ScriptedSerialDevice::waitWriterIdle(const StopSignal& stop, int queueFd) {
    Wait w{0, 0};
    bool scripted = false;
    {
        // The lock covers only taking the step. Holding it during the waits below would block the
        // other threads and the test's pushes.
        std::lock_guard<std::mutex> g(m_mutex);
        ++m_idleWaitCalls;
        if (!m_idleWaits.empty()) {
            scripted = true;
            w = m_idleWaits.front();
            m_idleWaits.pop_front();
        }
    }
    if (!scripted)
        return SerialDevice::waitWriterIdle(stop, queueFd);
    // Waits for stop but reports input, so the caller sees WaitWriterInput while the stop signal
    // is already set.
    if (w.result == kInputAfterStop) {
        pollfd p{stop.fd(), POLLIN, 0};
        ::poll(&p, 1, -1);
        return WaitWriterInput;
    }
    if (w.result == WaitFailed)
        errno = w.error;
    return w.result;
}

}  // namespace serial
