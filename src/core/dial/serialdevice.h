// SPDX-License-Identifier: GPL-3.0-or-later
// The serial port as SerialPort sees it: exclusive open, line
// settings, and reads, writes and line-error waits that either complete at
// once or stay pending until a wait reports their completion. Every wait
// lists the stop signal first, so a stop always wins over pending work.
//
// The reader thread uses the read and line-error side, the writer thread the
// write side, the user-interface thread open, purge and close; the two
// sides keep separate state, so the threads never share anything but the
// descriptor.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace serial {

// Line-error flags, as the reader reports them.
enum LineError : uint32_t {
    RxOver = 0x1,    // input buffer overflow
    Overrun = 0x2,   // hardware overrun
    RxParity = 0x4,  // parity error
    Frame = 0x8,     // framing error
};
// The only port event the reader asks for.
inline constexpr uint32_t kLineErrorEvent = 0x80;

// Purge flags: what the closing threads throw away.
enum Purge : unsigned {
    AbortWrites = 0x1,
    AbortReads = 0x2,
    ClearOutput = 0x4,
    ClearInput = 0x8,
};

// Outcome of starting or finishing an operation. `error` is an errno value;
// EBADF is the port gone away under the program.
struct IoResult {
    enum Status { Done, Pending, Failed };
    Status status = Done;
    uint32_t count = 0;
    int error = 0;

    static IoResult done(uint32_t n) { return {Done, n, 0}; }
    static IoResult pending() { return {Pending, 0, 0}; }
    static IoResult failed(int err) { return {Failed, 0, err}; }
};

// Wait results. Any other non-negative value is an unexpected answer that
// the threads log with its number.
enum WaitResult : int {
    WaitFailed = -1,  // errno tells why
    WaitStop = 0,
    WaitReaderLineEvent = 1,
    WaitReaderRead = 2,
    WaitWriterDone = 1,
    WaitWriterInput = 1,
};

// The stop signal: an eventfd that stays readable once set.
class StopSignal {
public:
    StopSignal();  // check valid() and errno
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    bool valid() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    void set();
    bool isSet() const;

private:
    int m_fd = -1;
};

class SerialDevice {
public:
    enum class OpenResult { Ok, Failed, NotCommDevice };

    virtual ~SerialDevice() = default;

    // Opens the device exclusively for reading and writing, without making it
    // the controlling terminal. On Failed, errno tells why.
    virtual OpenResult open(const std::string& path) = 0;
    // Both may be refused; the port then keeps what it had.
    virtual bool setSpeed(int baud) = 0;
    virtual bool setReadInterval(int milliseconds) = 0;
    // Throws away what is still in the port's buffers. ClearOutput discards
    // only bytes the port has not sent yet.
    virtual void purge(unsigned flags) = 0;
    // Waits, at most `limit`, until the port has sent what it was given.
    virtual void drainOutput(std::chrono::milliseconds limit) { (void)limit; }
    virtual void close() = 0;

    // --- reader side ---
    // Asks for line-error events only. Returns 0 or an errno value.
    virtual int setLineErrorMask() = 0;
    // Starts waiting for a port event; on Done `mask` holds it.
    virtual IoResult startLineWait(uint32_t& mask) = 0;
    // Starts a read of up to `size` bytes into `buffer` (kept until the read
    // completes). It completes when the line has been quiet for the read
    // interval after at least one byte, or when the buffer is full.
    virtual IoResult startRead(char* buffer, uint32_t size) = 0;
    // Waits without a time limit: WaitStop, WaitReaderLineEvent (the pending
    // line wait completed), WaitReaderRead (the pending read completed), or
    // WaitFailed.
    virtual int waitReader(const StopSignal& stop) = 0;
    virtual IoResult lineWaitResult(uint32_t& mask) = 0;
    virtual IoResult readResult() = 0;
    // Reads and clears the line-error flags. Returns 0 or an errno value.
    virtual int clearLineErrors(uint32_t& flags) = 0;

    // --- writer side ---
    // Starts writing; Done may report fewer bytes than asked for.
    virtual IoResult startWrite(const char* data, uint32_t size) = 0;
    // Waits for the stop signal (WaitStop) or the pending write (WaitWriterDone).
    virtual int waitWriter(const StopSignal& stop) = 0;
    virtual IoResult writeResult() = 0;
    // The writer's idle wait: the stop signal (WaitStop) or new requests on
    // the queue's descriptor (WaitWriterInput).
    virtual int waitWriterIdle(const StopSignal& stop, int queueFd);
};

// poll(2) on the stop signal and one more descriptor. Returns WaitStop, 1
// when `fd` reported one of `events` (or an error condition), or WaitFailed;
// with a timeout (>= 0) a timeout returns 2.
int pollStopAnd(const StopSignal& stop, int fd, short events, int timeoutMs = -1);

}  // namespace serial
