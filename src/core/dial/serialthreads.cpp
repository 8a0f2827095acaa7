// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/dial/serialthreads.h"

#include <atomic>

#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <cstring>
#include <new>

#include "core/dial/seriallog.h"

using serial::IoResult;

namespace {
// Moves bytes between a serial device and the owner object on two threads. SerialReader keeps one
// line-error wait and one read pending and starts each again after handling its completion;
// SerialWriter takes requests from WriteQueue and writes them out block by block. Received bytes,
// line-error texts and hang-up requests travel to the owner as posted events. Both loops end on
// the stop signal or on a failure and purge their side of the device, after which PortThread::run
// reports the end to waitFinished. The device, the stop signal and the queue must outlive the
// threads.
constexpr const char* kInvalidHandle =
    "ERROR_INVALID_HANDLE, Likely that the Service Provider has closed the port.";
}

// ---------------------------------------------------------------- WriteQueue

WriteQueue::WriteQueue() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WriteQueue::~WriteQueue() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool WriteQueue::post(Request r) {
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_closed)
        return false;
    m_requests.push_back(std::move(r));
    // Makes the descriptor readable and so ends the writer's idle wait. The number itself carries
    // nothing, because take() looks at the list.
    const uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(m_fd, &one, sizeof one);
    return true;
}

// Hands over the oldest request, or returns false and resets the descriptor when there is none.
// The descriptor stays readable while requests remain: after three posts the writer takes three
// times without sleeping, and the fourth, empty take clears the counter so that the next idle wait
// really blocks.
bool WriteQueue::take(Request& r) {
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_requests.empty()) {
        // Reset under the lock: a post after this point sets it again.
        uint64_t v;
        // The descriptor is non-blocking, so reading it while the counter is zero returns at once
        // and does not hang with the lock held.
        [[maybe_unused]] auto n = ::read(m_fd, &v, sizeof v);
        return false;
    }
    r = std::move(m_requests.front());
    m_requests.pop_front();
    // Set under the same lock as the removal, so that drain() cannot see an empty list and return
    // while this block is still being written.
    m_busy = true;
    return true;
}

void WriteQueue::requestDone() {
    std::lock_guard<std::mutex> g(m_mutex);
    m_busy = false;
    m_idle.notify_all();
}

// Called by the writer as it ends: drops what is left and makes later posts fail. The wake-up lets
// a drain() in progress return at once instead of waiting out its limit.
void WriteQueue::close() {
    std::lock_guard<std::mutex> g(m_mutex);
    m_closed = true;
    m_busy = false;
    m_requests.clear();
    m_idle.notify_all();
}

// Returns when the list is empty and the last request taken is done, when the queue is closed, or
// when the limit has passed; the caller is not told which.
void WriteQueue::drain(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait_for(lock, limit, [this] { return m_closed || (m_requests.empty() && !m_busy); });
}

// ---------------------------------------------------------------- PortThread

PortThread::PortThread(serial::SerialDevice& device, const serial::StopSignal& stop,
                       QObject* notify)
    : m_device(device), m_stop(stop), m_notify(notify) {}

// Destroying a std::thread that is still joinable would end the program. The join has no time
// limit, so the stop must be set beforehand unless the thread ends by itself.
PortThread::~PortThread() {
    join();
}

void PortThread::start() {
    m_thread = std::thread([this] { run(); });
}

// The flag changes under the mutex that waitFinished holds while testing it, so the wake-up cannot
// fall between that test and the start of the wait.
void PortThread::run() {
    body();
    std::lock_guard<std::mutex> g(m_mutex);
    m_finished = true;
    m_ended.notify_all();
}

// Testing the flag also covers a thread that ended before the call, whose notification has already
// passed. False means only that the limit ran out; the thread goes on running.
bool PortThread::waitFinished(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_ended.wait_for(lock, limit, [this] { return m_finished; });
}

void PortThread::join() {
    if (m_thread.joinable())
        m_thread.join();
}

namespace {
std::atomic<uint64_t> g_notifications{0};
}  // namespace

// The release increment pairs with the acquire load in notificationArrived, which orders the port
// thread's writes to the event before the receiver's reads. The count itself is not used for
// anything. postEvent takes ownership of the event, so it must not be touched afterwards.
void postNotification(QObject* target, QEvent* e) {
    g_notifications.fetch_add(1, std::memory_order_release);
    QCoreApplication::postEvent(target, e);
}

void notificationArrived() {
    g_notifications.load(std::memory_order_acquire);
}

void PortThread::PostHangupRequest() {
    postNotification(m_notify, new HangupRequestEvent);
}

// ---------------------------------------------------------------- reader

std::string SerialReader::lineErrorText(uint32_t flags) {
    // Names are joined in a fixed order: flags 0xA, Frame with Overrun, give "Comm Event: CE_FRAME
    // and CE_OVERRUN, EvtMask = 10".
    std::string list;
    auto add = [&list](const char* item) {
        if (!list.empty())
            list += " and ";
        list += item;
    };
    if (flags == 0)
        add("NULL Error");
    if (flags & serial::Frame)
        add("CE_FRAME");
    if (flags & serial::Overrun)
        add("CE_OVERRUN");
    if (flags & serial::RxParity)
        add("CE_RXPARITY");
    // RxOver has no name of its own in this text, so it is listed here along with undefined bits.
    if (flags & ~uint32_t(serial::Frame | serial::Overrun | serial::RxParity))
        add("EV_ERR Unknown EvtMask");
    return "Comm Event: " + list + ", EvtMask = " + std::to_string(flags);
}

void SerialReader::invalidHandle() {
    LogLine(kInvalidHandle);
}

// Starts the line-error wait and the read, then waits for whichever completes, handles it and
// starts only that one again, so both are pending at every waitReader. The stop and every failure
// leave by way of the purge at the end.
void SerialReader::body() {
    // A setup step also fails when it finds the stop signal set: that is a
    // close arriving early, not a port failure, and asks for no hang-up.
    const auto fail = [this](const char* prefix, bool log = true) {
        if (stopSet()) {
            qCDebug(lcSerialDebug, "Time to Exit");
            return;
        }
        PostHangupRequest();
        if (log)
            LogSystemError(m_lastError, prefix);
    };
    if (const int e = m_device.setLineErrorMask()) {
        m_lastError = e;
        LogSystemError(m_lastError, "Unable to SetCommMask: ");
        PostHangupRequest();
    } else if (!SetupCommEvent()) {
        fail("Unable to SetupCommEvent1: ");
    } else if (!SetupReadEvent()) {
        fail("Unable to SetupReadEvent: ");
    } else {
        for (;;) {
            const int w = m_device.waitReader(m_stop);
            if (w == serial::WaitFailed) {
                m_lastError = errno;
                LogSystemError(m_lastError, "Read WAIT_FAILED: ");
                PostHangupRequest();
                break;
            }
            if (w == serial::WaitStop) {
                qCDebug(lcSerialDebug, "Time to Exit");
                break;
            }
            if (w == serial::WaitReaderLineEvent) {
                if (!HandleCommEvent(true)) {
                    PostHangupRequest();
                    LogSystemError(m_lastError, "Unable HandleCommEvent: ");
                    break;
                }
                if (!SetupCommEvent()) {
                    fail("Unable to SetupCommEvent2: ");
                    break;
                }
                continue;
            }
            if (w == serial::WaitReaderRead) {
                if (!HandleReadEvent()) {
                    PostHangupRequest();
                    LogSystemError(m_lastError, "Unable to HandleReadEvent: ");
                    break;
                }
                if (!SetupReadEvent()) {
                    fail(nullptr, false);
                    break;
                }
                continue;
            }
            LogLine("Unexpected Wait return value " + std::to_string(w));
            PostHangupRequest();
            break;
        }
    }
    LogLine("Read thread shutting down");
    // The loop can end with a read into m_input still pending, so it is given up before the thread
    // finishes.
    m_device.purge(serial::AbortReads | serial::ClearInput);
}

// Starts reads until one stays pending, so data that is already there is passed on without a trip
// through waitReader. True means a read is pending. The stop is tested on every pass, because a
// port that always has data ready would otherwise keep this loop running after a close.
bool SerialReader::SetupReadEvent() {
    for (;;) {
        if (stopSet())
            return false;
        const IoResult r = m_device.startRead(m_input, kBufferSize);
        if (r.status == IoResult::Done) {
            LogLine("Data waiting for ReadFile: ");
            if (!PostReceivedData(m_input, r.count))
                return false;
            continue;
        }
        if (r.status == IoResult::Pending) {
            LogLine("Waiting for data from comm connection.");
            return true;
        }
        m_lastError = r.error;
        // No hang-up is requested here; body() does that on the false result, unless the stop is
        // set.
        if (r.error == EBADF) {
            invalidHandle();
            return false;
        }
        LogSystemError(r.error, "Unexpected ReadFile error: ");
        PostHangupRequest();
        return false;
    }
}

bool SerialReader::HandleReadEvent() {
    const IoResult r = m_device.readResult();
    // Called only after waitReader has reported the read complete, so any status but Done counts
    // as a failure.
    if (r.status == IoResult::Done)
        return PostReceivedData(m_input, r.count);
    m_lastError = r.error;
    if (r.error == EBADF) {
        invalidHandle();
        return false;
    }
    LogSystemError(r.error, "Unexpected GetOverlappedResult Read Error: ");
    PostHangupRequest();
    return false;
}

bool SerialReader::PostReceivedData(const char* bytes, uint32_t count) {
    // A read should complete only with at least one byte, so an empty one ends the reader: the
    // callers stop on false.
    if (count == 0)
        return false;
    LogLine("Got something from Comm port!!!");
    // The next read reuses m_input, possibly before the owner has handled the event, so the event
    // needs its own copy. The extra byte holds a closing zero that the count leaves out.
    std::unique_ptr<char[]> copy(new (std::nothrow) char[count + 1]);
    if (!copy) {
        m_lastError = ENOMEM;
        LogSystemError(ENOMEM, "LocalAlloc: ");
        return false;
    }
    std::memcpy(copy.get(), bytes, count);
    copy[count] = '\0';
    postNotification(m_notify, new CommDataEvent(std::move(copy), count));
    return true;
}

// Works like SetupReadEvent: errors that are already waiting are reported one after another until
// a wait stays pending, which is the only case that returns true.
bool SerialReader::SetupCommEvent() {
    for (;;) {
        if (stopSet())
            return false;
        const IoResult r = m_device.startLineWait(m_eventMask);
        if (r.status == IoResult::Done) {
            LogLine("Event (Error) waiting before WaitCommEvent.");
            if (!HandleCommEvent(false))
                return false;
            continue;
        }
        if (r.status == IoResult::Pending) {
            LogLine("Waiting for a CommEvent (Error) to occur.");
            return true;
        }
        m_lastError = r.error;
        if (r.error == EBADF) {
            invalidHandle();
            return false;
        }
        LogSystemError(r.error, "Unexpected WaitCommEvent error: ");
        return false;
    }
}

// Reports a line error as text through the same event as received data, so OnReceiveData gets, for
// example, "Comm Event: CE_FRAME, EvtMask = 8" among the bytes. `retrieve` is true when a pending
// wait has completed and its mask must be fetched, and false when startLineWait has just filled
// the mask in.
bool SerialReader::HandleCommEvent(bool retrieve) {
    if (retrieve) {
        const IoResult r = m_device.lineWaitResult(m_eventMask);
        if (r.status == IoResult::Failed) {
            m_lastError = r.error;
            if (r.error == EBADF)
                invalidHandle();
            else
                LogSystemError(r.error, "Unexpected GetOverlappedResult for WaitCommEvent: ");
            return false;
        }
    }
    if (!(m_eventMask & serial::kLineErrorEvent)) {
        LogLine("Unexpected comm event " + std::to_string(m_eventMask));
        return false;
    }
    uint32_t flags = 0;
    if (const int e = m_device.clearLineErrors(flags)) {
        m_lastError = e;
        if (e == EBADF)
            invalidHandle();
        else
            LogSystemError(e, "ClearCommError: ");
        return false;
    }
    const std::string text = lineErrorText(flags);
    std::unique_ptr<char[]> copy(new (std::nothrow) char[text.size() + 1]);
    if (!copy) {
        m_lastError = ENOMEM;
        LogSystemError(ENOMEM, "LocalAlloc: ");
        return false;
    }
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    postNotification(m_notify,
                     new CommDataEvent(std::move(copy), static_cast<uint32_t>(text.size())));
    return true;
}

// ---------------------------------------------------------------- writer

void SerialWriter::body() {
    // The queue is asked before any wait, so blocks posted before the thread started or during a
    // write go out without a sleep. A wake-up leads back to take(), which may find nothing and
    // lead to another wait.
    for (;;) {
        WriteQueue::Request request;
        if (!m_queue.take(request)) {
            const int w = m_device.waitWriterIdle(m_stop, m_queue.fd());
            if (w == serial::WaitFailed) {
                m_lastError = errno;
                LogSystemError(m_lastError, "Write WAIT_FAILED: ");
                PostHangupRequest();
                break;
            }
            if (w == serial::WaitStop)
                break;
            if (w == serial::WaitWriterInput)
                continue;
            LogLine("Unexpected Wait return value " + std::to_string(w));
            PostHangupRequest();
            break;
        }
        // A request taken after the stop is dropped unwritten.
        if (stopSet())
            break;
        LogLine("Writing to comm port");
        const bool written = WriteBlock(request.data.get(), request.length);
        request.data.reset();
        // Must follow the write, since drain() takes a cleared busy flag to mean that the device
        // has been given the bytes.
        m_queue.requestDone();
        if (!written)
            break;
    }
    LogLine("Write thread shutting down");
    m_device.purge(serial::AbortWrites | serial::ClearOutput);
    // Also releases drain() when the loop was left with a request taken but never marked done, as
    // happens when the stop is found after take().
    m_queue.close();
}

// Repeats until the whole block is written: if the first write of a 100-byte block takes 60,
// position becomes 60, remaining 40, and the next write starts at byte 60. An empty block succeeds
// without touching the device. False makes body() end the thread.
bool SerialWriter::WriteBlock(const char* bytes, uint32_t count) {
    uint32_t position = 0;
    int64_t remaining = count;
    while (remaining > 0) {
        IoResult r = m_device.startWrite(bytes + position, static_cast<uint32_t>(remaining));
        if (r.status == IoResult::Failed) {
            m_lastError = r.error;
            // With the port gone the writer just ends, without a hang-up request of its own.
            if (r.error == EBADF) {
                LogLine(kInvalidHandle);
                return false;
            }
            LogSystemError(r.error, "Error to writing to CommFile");
            LogLine("Closing TAPI");
            PostHangupRequest();
            return false;
        }
        // A port that takes nothing now is waited on like a pending write
        // instead of being asked again at once.
        if (r.status == IoResult::Pending || r.count == 0) {
            const int w = m_device.waitWriter(m_stop);
            if (w == serial::WaitFailed) {
                m_lastError = errno;
                LogSystemError(m_lastError, "Write WAIT_FAILED: ");
                PostHangupRequest();
                return false;
            }
            if (w == serial::WaitStop)
                return false;
            if (w != serial::WaitWriterDone) {
                LogLine("Unexpected Wait return value " + std::to_string(w));
                PostHangupRequest();
                return false;
            }
            // Replaces the result of startWrite, so the sums below use what the finished write
            // reports. A count of zero changes nothing there and leads to another startWrite.
            r = m_device.writeResult();
            if (r.status == IoResult::Failed) {
                m_lastError = r.error;
                if (r.error == EBADF) {
                    LogLine(kInvalidHandle);
                    return false;
                }
                LogSystemError(r.error, "Error writing to CommFile while waiting");
                LogLine("Closing TAPI");
                PostHangupRequest();
                return false;
            }
        }
        remaining -= r.count;
        position += r.count;
    }
    return true;
}
