// SPDX-License-Identifier: GPL-3.0-or-later
// The serial device over a POSIX terminal device: a non-blocking descriptor
// opened exclusively, raw input and output, and the port's waits built on
// poll(2) with the stop signal listed first.
#pragma once

#include <chrono>
#include <string>

#include "core/dial/serialdevice.h"

namespace serial {

class PosixSerialDevice : public SerialDevice {
public:
    PosixSerialDevice() = default;
    ~PosixSerialDevice() override;

    OpenResult open(const std::string& path) override;
    bool setSpeed(int baud) override;
    bool setReadInterval(int milliseconds) override;
    void purge(unsigned flags) override;
    void drainOutput(std::chrono::milliseconds limit) override;
    void close() override;

    int setLineErrorMask() override;
    IoResult startLineWait(uint32_t& mask) override;
    IoResult startRead(char* buffer, uint32_t size) override;
    int waitReader(const StopSignal& stop) override;
    IoResult lineWaitResult(uint32_t& mask) override;
    IoResult readResult() override;
    int clearLineErrors(uint32_t& flags) override;

    IoResult startWrite(const char* data, uint32_t size) override;
    int waitWriter(const StopSignal& stop) override;
    IoResult writeResult() override;

    // termios speed constant for a bit rate, or 0 when there is none.
    static unsigned speedConstant(int baud);

private:
    struct Counters {
        int frame = 0, overrun = 0, parity = 0, bufOverrun = 0;
    };
    int outputQueued() const;
    bool readCounters(Counters& c, int& err) const;
    static uint32_t flagsBetween(const Counters& before, const Counters& now);
    // Reads what the port has into the pending read; false at end of input
    // or on an error, which is kept for readResult().
    bool readMore();

    int m_fd = -1;
    int m_intervalMs = 0;

    // Reader side.
    bool m_haveCounters = false;
    Counters m_baseline;
    bool m_lineWaitPending = false;
    char* m_readBuffer = nullptr;
    uint32_t m_readSize = 0;
    uint32_t m_readCount = 0;
    bool m_readPending = false;
    int m_readError = 0;
    std::chrono::steady_clock::time_point m_lastByte;

    // Writer side.
    const char* m_writeData = nullptr;
    uint32_t m_writeSize = 0;
    IoResult m_writeResult;
};

}  // namespace serial
