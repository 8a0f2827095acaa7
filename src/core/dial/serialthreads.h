// SPDX-License-Identifier: GPL-3.0-or-later
// The reader and writer threads of an open port, and the queue that carries
// write requests from the user-interface thread to the writer. The threads
// see only what they are given at start: the device, the stop signal, the
// object their notifications are posted to (and the writer its queue).
#pragma once

#include <QEvent>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/dial/serialdevice.h"

class QObject;

// Notifications posted to the SerialPort; each event owns its payload.
class CommDataEvent : public QEvent {
public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 1);
    CommDataEvent(std::unique_ptr<char[]> copy, uint32_t count)
        : QEvent(kType), data(std::move(copy)), length(count) {}
    std::unique_ptr<char[]> data;  // length bytes and a zero byte
    uint32_t length;
};

class HangupRequestEvent : public QEvent {
public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 2);
    HangupRequestEvent() : QEvent(kType) {}
};

// Hands a notification made on a port thread to the user-interface thread.
// Qt's event queue does the handing over under its own lock; the release
// here and the acquire in notificationArrived() say the same in a way that
// ThreadSanitizer can see (it cannot look inside Qt's uninstrumented lock,
// and would report every notification as a race).
void postNotification(QObject* target, QEvent* e);
void notificationArrived();

// Write requests, each a zero-terminated copy. Exists before the writer
// starts, so a request is refused only once the writer has ended.
class WriteQueue {
public:
    struct Request {
        std::unique_ptr<char[]> data;
        uint16_t length = 0;
    };

    WriteQueue();  // check valid()
    ~WriteQueue();
    bool valid() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    bool post(Request r);
    // Next request without waiting; without one the descriptor is reset so
    // that the next post wakes the writer.
    bool take(Request& r);
    void requestDone();
    // The writer has ended: refuse further posts, drop what is queued.
    void close();
    // Waits until everything queued so far is written, the writer has
    // ended, or the time is up.
    void drain(std::chrono::milliseconds limit);

private:
    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::deque<Request> m_requests;
    bool m_busy = false;
    bool m_closed = false;
    int m_fd = -1;
};

// What both threads share: the thread itself and its end.
class PortThread {
public:
    PortThread(serial::SerialDevice& device, const serial::StopSignal& stop, QObject* notify);
    virtual ~PortThread();
    PortThread(const PortThread&) = delete;
    PortThread& operator=(const PortThread&) = delete;

    // Throws std::system_error when no thread can be made.
    void start();
    // True when the body has ended within the limit.
    bool waitFinished(std::chrono::milliseconds limit);
    void join();

protected:
    virtual void body() = 0;
    void PostHangupRequest();
    bool stopSet() const { return m_stop.isSet(); }

    serial::SerialDevice& m_device;
    const serial::StopSignal& m_stop;
    QObject* m_notify;
    int m_lastError = 0;

private:
    void run();
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_finished = false;
};

class SerialReader : public PortThread {
public:
    using PortThread::PortThread;
    static constexpr uint32_t kBufferSize = 2048;

    // The text a line error is reported with.
    static std::string lineErrorText(uint32_t flags);

protected:
    void body() override;

private:
    bool SetupCommEvent();
    bool HandleCommEvent(bool retrieve);
    bool SetupReadEvent();
    bool HandleReadEvent();
    bool PostReceivedData(const char* bytes, uint32_t count);
    void invalidHandle();

    char m_input[kBufferSize];
    uint32_t m_eventMask = 0;
};

class SerialWriter : public PortThread {
public:
    SerialWriter(serial::SerialDevice& device, const serial::StopSignal& stop, QObject* notify,
                 WriteQueue& queue)
        : PortThread(device, stop, notify), m_queue(queue) {}

protected:
    void body() override;

private:
    bool WriteBlock(const char* bytes, uint32_t count);
    WriteQueue& m_queue;
};
