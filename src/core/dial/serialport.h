// SPDX-License-Identifier: GPL-3.0-or-later
// SerialPort: owns one open port, runs a reader and a writer
// thread for it, queues blocks of bytes to send, and hands received bytes and
// hang-up requests to its owner as calls on the user-interface thread.
// Also SerialPort's exception.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/dial/serialdevice.h"

// Failures to open a port; nothing else raises it.
class ECommsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    QString message() const { return QString::fromLatin1(what()); }
};

// Called with the received bytes followed by one zero byte; valid only
// during the call.
using TReceiveDataEvent = std::function<void(const char* Buffer, uint16_t BufferLength)>;
using TNotifyEvent = std::function<void(QObject* Sender)>;

class SerialReader;
class SerialWriter;
class WriteQueue;

class SerialPort : public QObject {
public:
    explicit SerialPort(QObject* owner = nullptr);
    // Closes a port that is still open: the threads post to this object.
    ~SerialPort() override;

    int BaudRate = 0;
    QString CommPort = QStringLiteral("COM2");
    TReceiveDataEvent OnReceiveData;
    TNotifyEvent OnRequestHangup;

    QString CommsLogFileName() const { return m_logFileName; }
    // Also names the log shared by all instances.
    void setCommsLogFileName(const QString& name);

    // Throws ECommsError, or FileError when the log cannot be created.
    // False only when the stop signal cannot be made.
    bool OpenPort();
    void ClosePort();
    // Queues a copy for the writer; true means queued, not yet written.
    bool SendData(const char* data, uint16_t length);
    bool isOpen() const { return m_open; }

    // Where COMn leads: the [Ports] entry, else /dev/ttyS<n-1>.
    void setPortDevices(std::map<int, std::string> devices) { m_portDevices = std::move(devices); }
    // The device opened by OpenPort (a POSIX terminal unless replaced).
    void setDevice(std::unique_ptr<serial::SerialDevice> device);
    serial::SerialDevice& device() { return *m_device; }

protected:
    bool event(QEvent* e) override;

private:
    // Undoes what a failed OpenPort did so far and leaves the port closed.
    void abandonOpen();

    std::unique_ptr<SerialReader> m_reader;
    std::unique_ptr<SerialWriter> m_writer;
    QString m_logFileName;
    bool m_open = false;
    std::unique_ptr<serial::StopSignal> m_stop;
    std::unique_ptr<WriteQueue> m_queue;
    std::unique_ptr<serial::SerialDevice> m_device;
    std::map<int, std::string> m_portDevices;
};

// Device path for a port name "COMn" (n from 1); empty for any other name.
std::string devicePathForPort(const QString& commPort, const std::map<int, std::string>& devices);
