// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/dial/posixserialdevice.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace serial {

namespace {
// Repeats a call that a signal interrupted; any other failure goes back at once with errno
// untouched for the caller to read.
int retryIoctl(int fd, unsigned long request, void* arg) {
    int r;
    do {
        r = ::ioctl(fd, request, arg);
    } while (r < 0 && errno == EINTR);
    return r;
}
}  // namespace

PosixSerialDevice::~PosixSerialDevice() {
    close();
}

// Works on a local descriptor until the port is checked and set up. Every failing path closes it
// and leaves m_fd at -1, which the other methods take as "not open".
SerialDevice::OpenResult PosixSerialDevice::open(const std::string& path) {
    close();
    // O_NONBLOCK keeps open() from waiting for a carrier and makes an empty read or a full write
    // return EAGAIN, on which readMore() and startWrite() depend. O_NOCTTY keeps the port from
    // becoming the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return OpenResult::Failed;
    struct stat st {};
    // The character-device test alone is not enough: /dev/null passes it and is turned away only
    // by isatty().
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !::isatty(fd)) {
        ::close(fd);
        return OpenResult::NotCommDevice;
    }
    // Nobody else may open the port while we hold it (root excepted).
    if (retryIoctl(fd, TIOCEXCL, nullptr) != 0) {
        // close() may overwrite errno, and the caller would then lose the reason for the failure.
        const int err = errno;
        ::close(fd);
        errno = err;
        return OpenResult::Failed;
    }
    // A modem port carries bytes, not lines: no echo, no line editing, no
    // signal characters and no CR/LF translation. Byte size, parity, stop
    // bits and flow control stay as the port has them.
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
        t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL);
        t.c_oflag &= ~OPOST;
        t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        // With VMIN 0 a read from an empty queue may return 0 instead of EAGAIN, and readMore()
        // would take that for end of input.
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        ::tcsetattr(fd, TCSANOW, &t);
    }
    m_fd = fd;
    return OpenResult::Ok;
}

unsigned PosixSerialDevice::speedConstant(int baud) {
    switch (baud) {
        case 50:
            return B50;
        case 75:
            return B75;
        case 110:
            return B110;
        case 134:
            return B134;
        case 150:
            return B150;
        case 200:
            return B200;
        case 300:
            return B300;
        case 600:
            return B600;
        case 1200:
            return B1200;
        case 1800:
            return B1800;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
        case 460800:
            return B460800;
        case 921600:
            return B921600;
        default:
            return 0;  // B0 would hang the line up: never "a speed"
    }
}

bool PosixSerialDevice::setSpeed(int baud) {
    const speed_t s = speedConstant(baud);
    termios t{};
    // A rate without a constant, such as 14400, ends here before the port is touched.
    if (s == 0 || ::tcgetattr(m_fd, &t) != 0)
        return false;
    if (::cfsetispeed(&t, s) != 0 || ::cfsetospeed(&t, s) != 0)
        return false;
    return ::tcsetattr(m_fd, TCSANOW, &t) == 0;
}

bool PosixSerialDevice::setReadInterval(int milliseconds) {
    // Nothing is set on the port itself: waitReader() turns this value into its poll timeout once
    // a read has its first byte.
    m_intervalMs = milliseconds;
    return true;
}

int PosixSerialDevice::outputQueued() const {
    int n = 0;
    // A port that cannot report its queue counts as empty, so purge() skips the output flush and
    // drainOutput() returns at once.
    if (::ioctl(m_fd, TIOCOUTQ, &n) != 0)
        return 0;
    return n;
}

void PosixSerialDevice::purge(unsigned flags) {
    if (m_fd < 0)
        return;
    if (flags & ClearInput)
        ::tcflush(m_fd, TCIFLUSH);
    // A pseudo-terminal's "output" is already the other side's input, and
    // flushing it would take back bytes that were delivered: flush only
    // what the driver reports as not yet sent.
    if ((flags & ClearOutput) && outputQueued() > 0)
        ::tcflush(m_fd, TCOFLUSH);
}

// Looks at the queue every 2 ms instead of calling tcdrain(), which has no time limit and could
// hang on a line held by flow control. Bytes still queued at the deadline stay queued.
void PosixSerialDevice::drainOutput(std::chrono::milliseconds limit) {
    if (m_fd < 0)
        return;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (outputQueued() > 0 && std::chrono::steady_clock::now() < deadline)
        ::usleep(2000);
}

// Harmless on a closed device, so open() and the destructor call it unconditionally. The flags are
// reset because counters and waits belong to the old port and must not carry over to the next one.
void PosixSerialDevice::close() {
    if (m_fd < 0)
        return;
    // Give the port back to everybody before closing it.
    retryIoctl(m_fd, TIOCNXCL, nullptr);
    ::close(m_fd);
    m_fd = -1;
    m_haveCounters = false;
    m_lineWaitPending = false;
    m_readPending = false;
}

// The driver's counts are running totals, so a single reading says nothing; only the difference
// from m_baseline does. On failure `c` keeps its old contents.
bool PosixSerialDevice::readCounters(Counters& c, int& err) const {
    serial_icounter_struct ic{};
    if (retryIoctl(m_fd, TIOCGICOUNT, &ic) != 0) {
        err = errno;
        return false;
    }
    c.frame = ic.frame;
    c.overrun = ic.overrun;
    c.parity = ic.parity;
    c.bufOverrun = ic.buf_overrun;
    return true;
}

// Gives one flag per kind of error, however many occurred: frame going from 3 to 5 with the rest
// unchanged yields just Frame. Testing for "different" rather than "greater" also holds when a
// counter wraps.
uint32_t PosixSerialDevice::flagsBetween(const Counters& before, const Counters& now) {
    uint32_t f = 0;
    if (now.frame != before.frame)
        f |= Frame;
    if (now.overrun != before.overrun)
        f |= Overrun;
    if (now.parity != before.parity)
        f |= RxParity;
    if (now.bufOverrun != before.bufOverrun)
        f |= RxOver;
    return f;
}

int PosixSerialDevice::setLineErrorMask() {
    if (m_fd < 0)
        return EBADF;
    int err = 0;
    // Errors counted before this moment become part of the baseline and are not reported.
    m_haveCounters = readCounters(m_baseline, err);
    // Drivers without error counters (pseudo-terminals, many USB adapters)
    // simply never report a line error.
    if (!m_haveCounters && err != ENOTTY && err != EINVAL)
        return err;
    return 0;
}

// Completes at once if errors have come in since the baseline. The baseline does not move here, so
// until clearLineErrors() is called each further wait completes immediately as well.
IoResult PosixSerialDevice::startLineWait(uint32_t& mask) {
    if (m_fd < 0)
        return IoResult::failed(EBADF);
    if (m_haveCounters) {
        Counters now;
        int err = 0;
        if (readCounters(now, err) && flagsBetween(m_baseline, now) != 0) {
            mask = kLineErrorEvent;
            return IoResult::done(0);
        }
    }
    m_lineWaitPending = true;
    return IoResult::pending();
}

// Collects the event after waitReader() has returned WaitReaderLineEvent; the counters are not
// read again.
IoResult PosixSerialDevice::lineWaitResult(uint32_t& mask) {
    m_lineWaitPending = false;
    mask = kLineErrorEvent;
    return IoResult::done(0);
}

int PosixSerialDevice::clearLineErrors(uint32_t& flags) {
    if (m_fd < 0)
        return EBADF;
    flags = 0;
    if (!m_haveCounters)
        return 0;
    Counters now;
    int err = 0;
    if (!readCounters(now, err))
        return err;
    flags = flagsBetween(m_baseline, now);
    // Stores the same reading the flags came from, so an error that arrives in between shows up in
    // the next call instead of getting lost.
    m_baseline = now;
    return 0;
}

// Appends to the pending read until the buffer is full or the port has no more for now; both
// return true, and the caller tells them apart by m_readCount.
bool PosixSerialDevice::readMore() {
    while (m_readCount < m_readSize) {
        const ssize_t n = ::read(m_fd, m_readBuffer + m_readCount, m_readSize - m_readCount);
        if (n > 0) {
            m_readCount += static_cast<uint32_t>(n);
            // Restarts the quiet interval that waitReader() measures.
            m_lastByte = std::chrono::steady_clock::now();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        // End of input (0) or a failing port: keep the error for the caller.
        m_readError = n == 0 ? 0 : errno;
        return false;
    }
    return true;
}

// Only notes the request; no byte is taken before waitReader() has checked the counters. The
// buffer must therefore stay valid until the read has ended.
IoResult PosixSerialDevice::startRead(char* buffer, uint32_t size) {
    if (m_fd < 0)
        return IoResult::failed(EBADF);
    m_readBuffer = buffer;
    m_readSize = size;
    m_readCount = 0;
    m_readError = 0;
    m_readPending = true;
    return IoResult::pending();
}

// Serves the pending read and the pending line wait in one loop. A read ends when its buffer is
// full, when the line falls quiet after at least one byte, or at end of input or an error.
int PosixSerialDevice::waitReader(const StopSignal& stop) {
    using namespace std::chrono;
    for (;;) {
        // No time limit before the first byte: an empty read waits as long as it takes.
        int timeout = -1;
        if (m_readPending && m_readCount > 0) {
            const auto quiet = duration_cast<milliseconds>(steady_clock::now() - m_lastByte);
            // With an interval of 50 ms and the last byte 20 ms ago, 30 ms remain; after 70 ms the
            // result is held at 0, since a negative timeout would mean waiting forever.
            timeout = static_cast<int>(std::max<int64_t>(0, m_intervalMs - quiet.count()));
        }
        const int r = pollStopAnd(stop, m_fd, POLLIN | POLLPRI, timeout);
        if (r == WaitStop || r == WaitFailed)
            return r;
        if (r == 2) {  // the line has been quiet for the interval
            m_readPending = false;
            return WaitReaderRead;
        }
        // Line errors come with the bytes they spoiled: look at the counters
        // before taking the bytes.
        if (m_lineWaitPending && m_haveCounters) {
            Counters now;
            int err = 0;
            if (readCounters(now, err) && flagsBetween(m_baseline, now) != 0)
                return WaitReaderLineEvent;
        }
        // Bytes that nobody reads would keep the port ready and make this loop spin, so from here
        // on only the stop signal ends the wait.
        if (!m_readPending) {
            // Nothing to read into: only a line wait is pending.
            pollfd p{stop.fd(), POLLIN, 0};
            ::poll(&p, 1, -1);
            return WaitStop;
        }
        const bool more = readMore();
        if (!more || m_readCount == m_readSize) {
            m_readPending = false;
            return WaitReaderRead;
        }
    }
}

// Received bytes take precedence over an error: 5 bytes followed by a failure give done(5). A
// result of 0 bytes means end of input.
IoResult PosixSerialDevice::readResult() {
    if (m_readCount > 0)
        return IoResult::done(m_readCount);
    if (m_readError != 0)
        return IoResult::failed(m_readError);
    return IoResult::done(0);
}

IoResult PosixSerialDevice::startWrite(const char* data, uint32_t size) {
    if (m_fd < 0)
        return IoResult::failed(EBADF);
    for (;;) {
        const ssize_t n = ::write(m_fd, data, size);
        // The driver may accept only part of the data; the count tells the caller how much went
        // out.
        if (n > 0 || size == 0)
            return IoResult::done(static_cast<uint32_t>(n));
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
            // Only the pointer is kept, so the data must stay in place until waitWriter() has
            // finished.
            m_writeData = data;
            m_writeSize = size;
            return IoResult::pending();
        }
        return IoResult::failed(errno);
    }
}

// Makes the write that startWrite() had to put off. WaitWriterDone covers failure as well as
// success; writeResult() tells which, and its count may be below the requested size.
int PosixSerialDevice::waitWriter(const StopSignal& stop) {
    for (;;) {
        const int r = pollStopAnd(stop, m_fd, POLLOUT);
        if (r != 1)
            return r;
        const ssize_t n = ::write(m_fd, m_writeData, m_writeSize);
        if (n >= 0) {
            m_writeResult = IoResult::done(static_cast<uint32_t>(n));
            return WaitWriterDone;
        }
        // Being ready is no promise that the write succeeds, so the loop goes back to waiting.
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
            continue;
        m_writeResult = IoResult::failed(errno);
        return WaitWriterDone;
    }
}

IoResult PosixSerialDevice::writeResult() {
    return m_writeResult;
}

}  // namespace serial
