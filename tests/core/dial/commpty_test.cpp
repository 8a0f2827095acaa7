// SPDX-License-Identifier: GPL-3.0-or-later
// SerialPort on a real pseudo-terminal: the exact bytes on the
// line, raw input, chunking of a burst, the far side going away mid-call,
// exclusive open, and many calls in a row without leaving anything behind.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>

#include "core/dial/serialport.h"
#include "support/commfixture.h"
#include "support/ptymodem.h"

using namespace commtest;

namespace {

class CommPty : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(modem.valid());
        ASSERT_TRUE(dir.isValid());
        logPath = dir.filePath("serial.log");
        comm.CommPort = "COM3";
        comm.BaudRate = 19200;
        comm.setPortDevices({{3, modem.path()}});
        rec.attach(comm);
    }
    void TearDown() override { comm.ClosePort(); }

    PtyModem modem{[](const std::string& cmd) {
        return cmd.rfind("AT", 0) == 0 ? std::string("\r\nOK\r\n") : std::string();
    }};
    QTemporaryDir dir;
    QString logPath;
    SerialPort comm;
    Recorder rec;
};

TEST_F(CommPty, SendsExactBytesAndDeliversTheAnswer) {
    ASSERT_TRUE(comm.OpenPort());
    // Bytes above 127 and a lone LF go out untouched: the port is raw.
    const std::string dial = "ATL2DT9,555 0123 \xE9\n-()\r";
    ASSERT_TRUE(comm.SendData(dial.data(), static_cast<uint16_t>(dial.size())));
    EXPECT_TRUE(modem.waitReceived(dial));
    // The echo and the answer come back as one chunk once the line is quiet.
    EXPECT_TRUE(QTest::qWaitFor([&] { return rec.joined() == dial + "\r\nOK\r\n"; }, 20000))
        << rec.joined();
    EXPECT_EQ(rec.chunks.size(), 1u);
    EXPECT_EQ(rec.lengths.front(), static_cast<int>(rec.chunks.front().size()));

    termios t{};
    const int fd = ::open(modem.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {  // root may open an exclusive port
        ASSERT_EQ(::tcgetattr(fd, &t), 0);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_iflag & ICRNL, 0u);
        EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B19200));
        ::close(fd);
    }
}

TEST_F(CommPty, PortIsExclusiveWhileOpenAndFreeAfterwards) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "exclusive mode does not hold against root";
    ASSERT_TRUE(comm.OpenPort());
    const int busy = ::open(modem.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_LT(busy, 0);
    EXPECT_EQ(errno, EBUSY);
    if (busy >= 0)
        ::close(busy);
    SerialPort second;
    second.CommPort = "COM3";
    second.setPortDevices({{3, modem.path()}});
    EXPECT_THROW(second.OpenPort(), ECommsError);
    comm.ClosePort();
    const int free = ::open(modem.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(free, 0);
    if (free >= 0)
        ::close(free);
}

TEST_F(CommPty, BurstArrivesInChunksOfAtMost2048Bytes) {
    modem.setEcho(false);
    ASSERT_TRUE(comm.OpenPort());
    std::string burst;
    for (int i = 0; i < 5000; ++i)
        burst += static_cast<char>('A' + i % 26);
    modem.send(burst);
    EXPECT_TRUE(QTest::qWaitFor([&] { return rec.joined().size() >= burst.size(); }, 20000));
    EXPECT_EQ(rec.joined(), burst);
    EXPECT_GE(rec.chunks.size(), 3u);
    for (size_t i = 0; i < rec.lengths.size(); ++i) {
        EXPECT_LE(rec.lengths[i], 2048);
        EXPECT_EQ(rec.lengths[i], static_cast<int>(rec.chunks[i].size()));
    }
}

TEST_F(CommPty, FarSideClosingEndsTheReaderWithAHangupRequest) {
    comm.setCommsLogFileName(logPath);
    ASSERT_TRUE(comm.OpenPort());
    ASSERT_TRUE(comm.SendData("AT\r", 3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rec.chunks.empty(); }, 20000));
    modem.hangUpFarSide();
    EXPECT_TRUE(QTest::qWaitFor([&] { return rec.hangups >= 1; }, 20000));
    // The writer notices at its next write, without a hang-up of its own.
    comm.SendData("ATH\r", 4);
    comm.ClosePort();
    EXPECT_FALSE(comm.isOpen());
    EXPECT_TRUE(logHas(logPath, "Read thread shutting down"));
    // And the next call starts cleanly on a fresh line.
    PtyModem next;
    comm.setPortDevices({{3, next.path()}});
    ASSERT_TRUE(comm.OpenPort());
    ASSERT_TRUE(comm.SendData("ATH\r", 4));
    EXPECT_TRUE(next.waitReceived("ATH\r"));
}

TEST(CommPtyOpen, ObjectsThatAreNotPortsAreRefused) {
    QTemporaryDir dir;
    const std::string file = dir.filePath("plain").toStdString();
    ASSERT_TRUE(QFile(QString::fromStdString(file)).open(QIODevice::WriteOnly));
    const std::pair<std::string, const char*> cases[] = {
        {"/dev/null", "File handle is not a comm handle. "},
        {file, "File handle is not a comm handle. "},
        {dir.path().toStdString(), "Error opening com port"},
        {"/dev/telvario-no-such-port", "Error opening com port"},
    };
    for (const auto& [path, text] : cases) {
        SerialPort comm;
        comm.CommPort = "COM1";
        comm.setPortDevices({{1, path}});
        try {
            comm.OpenPort();
            ADD_FAILURE() << path << " opened";
        } catch (const ECommsError& e) {
            EXPECT_STREQ(e.what(), text) << path;
        }
        EXPECT_FALSE(comm.isOpen());
    }
}

TEST_F(CommPty, ManyCallsLeaveNothingBehind) {
    const int fds = countEntries("/proc/self/fd");
    const int threads = countEntries("/proc/self/task");

    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(comm.OpenPort()) << i;
        ASSERT_TRUE(comm.SendData("AT\r", 3));
        if (i % 100 == 0)
            modem.send("RING\r\n");
        QCoreApplication::processEvents();
        comm.ClosePort();
    }
    settle();
    EXPECT_EQ(countEntries("/proc/self/fd"), fds);
    EXPECT_TRUE(threadsBackTo(threads)) << countEntries("/proc/self/task");
    // Every command went out before its port closed.
    const auto sent = [&] {
        const std::string got = modem.received();
        size_t n = 0;
        for (size_t at = got.find("AT\r"); at != std::string::npos; at = got.find("AT\r", at + 1))
            ++n;
        return n;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return sent() == 1000u; }, 10000)) << sent();
    // A close that comes before the reader got going is no port failure.
    EXPECT_EQ(rec.hangups, 0);
}

}  // namespace
