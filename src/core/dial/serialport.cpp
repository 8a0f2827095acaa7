// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/dial/serialport.h"

#include <QCoreApplication>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

#include "core/dial/posixserialdevice.h"
#include "core/dial/seriallog.h"
#include "core/dial/serialthreads.h"
#include "core/model/fileerror.h"

// Opens a port, runs a reader and a writer thread on it and takes both down again. OpenPort turns
// the port name into a device path, opens the device, then creates the stop signal, the reader,
// the queue and the writer in that order, because the threads hold references to what was made
// before them. SendData copies bytes into the queue for the writer; received bytes and hang-up
// requests come back as posted events, which event() turns into callbacks. ClosePort drains the
// output, sets the stop signal, ends the threads and only then frees what they refer to.
std::string devicePathForPort(const QString& commPort, const std::map<int, std::string>& devices) {
    if (!commPort.startsWith(QLatin1String("COM")))
        return {};
    bool ok = false;
    const QStringView digits = QStringView(commPort).mid(3);
    const int n = digits.toInt(&ok);
    // toInt alone would accept a sign, as in "COM-3", so the first character must be a digit as
    // well.
    if (!ok || digits.isEmpty() || !digits.front().isDigit())
        return {};
    // The map is asked before the range check, so COM0 works if it has an entry; without one COM0
    // is refused, while COM2 becomes /dev/ttyS1.
    if (const auto it = devices.find(n); it != devices.end())
        return it->second;
    if (n < 1)
        return {};
    return "/dev/ttyS" + std::to_string(n - 1);
}

SerialPort::SerialPort(QObject* owner)
    : QObject(owner), m_device(std::make_unique<serial::PosixSerialDevice>()) {
    setSharedLogName(QString());
}

SerialPort::~SerialPort() {
    ClosePort();
}

void SerialPort::setCommsLogFileName(const QString& name) {
    m_logFileName = name;
    setSharedLogName(name);
}

void SerialPort::setDevice(std::unique_ptr<serial::SerialDevice> device) {
    // The threads hold a reference to the old device, so they must have ended before it is
    // destroyed.
    ClosePort();
    m_device = std::move(device);
}

bool SerialPort::OpenPort() {
    if (m_open)
        throw ECommsError("Already have a comm file open");
    if (!m_logFileName.isEmpty())
        startLog(m_logFileName);

    const std::string path = devicePathForPort(CommPort, m_portDevices);
    if (path.empty())
        throw ECommsError("Error opening com port");
    switch (m_device->open(path)) {
        case serial::SerialDevice::OpenResult::Ok:
            break;
        case serial::SerialDevice::OpenResult::Failed:
            throw ECommsError("Error opening com port");
        case serial::SerialDevice::OpenResult::NotCommDevice:
            throw ECommsError("File handle is not a comm handle. ");
    }
    m_open = true;

    // A port that refuses these still opens with what it had.
    m_device->setReadInterval(250);
    m_device->setSpeed(BaudRate);

    // A signal that has been set is never cleared, so each open needs a new one; a reused one
    // would end both threads at once.
    m_stop = std::make_unique<serial::StopSignal>();
    if (!m_stop->valid()) {
        LogSystemError(errno, "Unable to CreateEvent: ");
        m_stop.reset();
        m_device->close();
        m_open = false;
        return false;
    }

    try {
        m_reader = std::make_unique<SerialReader>(*m_device, *m_stop, this);
        m_reader->start();
    } catch (const std::system_error& e) {
        // With the reader gone, abandonOpen skips its wait. A thread that never ran would never
        // report its end, and the wait would last the full ten seconds.
        m_reader.reset();
        LogSystemError(e.code().value(), "Unable to create Read thread");
        abandonOpen();
        throw ECommsError("Unable to create Read thread");
    }

    std::optional<int> writerError;
    m_queue = std::make_unique<WriteQueue>();
    if (!m_queue->valid()) {
        writerError = errno;
    } else {
        try {
            m_writer = std::make_unique<SerialWriter>(*m_device, *m_stop, this, *m_queue);
            m_writer->start();
        } catch (const std::system_error& e) {
            writerError = e.code().value();
        }
    }
    if (writerError) {
        // The writer refers to the queue, so it goes first. The reader is already running at this
        // point and is ended by abandonOpen.
        m_writer.reset();
        m_queue.reset();
        LogSystemError(*writerError, "Unable to create Write thread");
        abandonOpen();
        throw ECommsError("Unable to create Write thread");
    }
    return true;
}

void SerialPort::abandonOpen() {
    // A half-opened port is taken down completely, so that the next
    // OpenPort starts afresh instead of finding it still open.
    if (m_reader) {
        m_stop->set();
        m_device->purge(serial::AbortReads | serial::ClearInput);
        m_reader->waitFinished(std::chrono::milliseconds(10000));
        m_reader.reset();
    }
    m_stop.reset();
    m_device->close();
    m_open = false;
    if (!m_logFileName.isEmpty())
        endLog();
}

void SerialPort::ClosePort() {
    // A repeated call does nothing, which lets the destructor and setDevice call this without
    // asking whether a port is open.
    if (!m_open)
        return;
    LogLine("Stopping the Comm");
    // What was queued before the close (the hang-up command) still goes
    // out, unless the port will not take it within two seconds.
    if (m_writer) {
        // Both drains share one budget: if the queue takes 1500 ms to empty, the device gets the
        // remaining 500 ms.
        const auto start = std::chrono::steady_clock::now();
        const auto limit = std::chrono::milliseconds(2000);
        m_queue->drain(limit);
        m_device->drainOutput(limit - std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start));
    }

    if (m_reader) {
        LogLine("Closing Read Thread ");
        // Set before the purge, so that a reader on its way back to SetupReadEvent finds the stop
        // and starts no new read.
        m_stop->set();
        m_device->purge(serial::AbortReads | serial::ClearInput);
        if (!m_reader->waitFinished(std::chrono::milliseconds(10000)))
            LogLine("Read thread not exiting.  Terminating it.");
        // Destroying the object joins the thread, so the reader no longer uses the device or the
        // stop signal after this.
        m_reader.reset();
    }
    if (m_writer) {
        LogLine("Closing Write Thread");
        m_stop->set();
        m_device->purge(serial::AbortWrites | serial::ClearOutput);
        if (!m_writer->waitFinished(std::chrono::milliseconds(10000)))
            LogLine("Write thread not exiting.  Terminating it.");
        m_writer.reset();
    }
    m_queue.reset();
    m_stop.reset();
    m_device->close();
    m_open = false;
    if (!m_logFileName.isEmpty())
        endLog();
}

bool SerialPort::SendData(const char* data, uint16_t length) {
    if (!m_writer) {
        LogLine("Write thread not created");
        return false;
    }
    WriteQueue::Request request;
    // One byte more than the data, for a closing zero that request.length does not count. The
    // largest length, 65535, gives 65536 bytes and does not wrap round to zero.
    request.data.reset(new (std::nothrow) char[length + 1u]);
    if (!request.data) {
        LogSystemError(ENOMEM, "LocalAlloc: ");
        return false;
    }
    // An empty block may come with a null pointer, which memcpy must not be given.
    if (length)
        std::memcpy(request.data.get(), data, length);
    request.data[length] = '\0';
    request.length = length;
    // Refused once the writer thread has ended and closed the queue, which can happen while the
    // port still counts as open.
    if (!m_queue->post(std::move(request))) {
        LogLine("Failed to Post to Write thread. ");
        return false;
    }
    return true;
}

bool SerialPort::event(QEvent* e) {
    // Before the event is looked at: it may have been made on a port thread.
    notificationArrived();
    if (e->type() == CommDataEvent::kType) {
        auto* data = static_cast<CommDataEvent*>(e);
        if (OnReceiveData)
            OnReceiveData(data->data.get(), static_cast<uint16_t>(data->length));
        data->data.reset();
        return true;
    }
    if (e->type() == HangupRequestEvent::kType) {
        if (OnRequestHangup)
            OnRequestHangup(this);
        return true;
    }
    return QObject::event(e);
}
