// SPDX-License-Identifier: GPL-3.0-or-later
// SerialPort and its threads against a scripted device: what each
// port failure logs, how many hang-up requests it posts, what reaches the
// owner, and SerialPort's own rules for open, close and send.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QThread>
#include <cerrno>
#include <exception>
#include <functional>
#include <set>

#include "core/dial/seriallog.h"
#include "core/dial/serialthreads.h"
#include "core/model/fileerror.h"
#include "support/childprocess.h"
#include "support/commfixture.h"
#include "support/scriptedserialdevice.h"

using namespace commtest;
using serial::IoResult;
using Scripted = serial::ScriptedSerialDevice;
using Step = Scripted::Step;
using Lines = std::vector<std::string>;

namespace {

// The reader logs this once its wait for a line error is set up, so a failure before that point
// leaves it out.
const std::string kIdleLine = "Waiting for a CommEvent (Error) to occur.";
// Logged when a read is left pending. A read that finishes at once does not log it.
const std::string kReadLine = "Waiting for data from comm connection.";
// The text expected for EBADF. It takes the place of the "Unexpected ..." line that other error
// numbers such as EIO produce.
const std::string kInvalid =
    "ERROR_INVALID_HANDLE, Likely that the Service Provider has closed the port.";
const std::string kEio = "GetLastError returned: \"Input/output error\"";
const std::string kEbadf = "GetLastError returned: \"Bad file descriptor\"";
// Error number 0. The reader can give up without a failed call, as after a read of zero bytes or
// an event that lacks the line error bit, and its last message then ends in "Success".
const std::string kSuccess = "GetLastError returned: \"Success\"";

// Gives `comm` a scripted device on `port` and its log at `logPath`;
// returns the device.
Scripted* attachScripted(SerialPort& comm, const QString& logPath, const char* port = "COM1") {
    auto d = std::make_unique<Scripted>();
    // Taken before the move below empties `d`. The port owns the device from then on, so the
    // pointer is good only while the port keeps it.
    Scripted* dev = d.get();
    comm.setDevice(std::move(d));
    comm.CommPort = port;
    comm.setCommsLogFileName(logPath);
    return dev;
}

// Fixture with one SerialPort on a scripted device, a log in a temporary directory and a recorder
// for what reaches the owner. The port is set up but not open, so a test can still queue device
// steps before the threads run.
class CommTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Has to be set before attachScripted, which hands the path to the port.
        logPath = dir.filePath("serial.log");
        dev = attachScripted(comm, logPath);
        comm.BaudRate = 19200;
        rec.attach(comm);
    }

    // The lines of one side: the port's own close lines and the other
    // thread's lines are left out, since their order against this thread's
    // lines is up to the scheduler.
    Lines linesOf(const std::set<std::string>& others) {
        // Lines are compared whole, so the blank at the end of "Closing Read Thread " counts.
        static const std::set<std::string> closing = {"Stopping the Comm", "Closing Read Thread ",
                                                      "Closing Write Thread"};
        Lines out;
        for (const auto& l : readLog(logPath))
            if (!closing.count(l) && !others.count(l))
                out.push_back(l);
        return out;
    }
    // Enough for tests that send nothing, where the writer's one line is its shutdown. After a
    // send, "Writing to comm port" would show up here too.
    Lines readerLines() { return linesOf({"Write thread shutting down"}); }
    // Fits a reader that gets no data. "Got something from Comm port!!!" is not filtered and would
    // show up among the writer's lines.
    Lines writerLines() { return linesOf({kIdleLine, kReadLine, "Read thread shutting down"}); }

    // Declared before `comm` and so destroyed after it: the port's destructor closes a port left
    // open and still writes to the log in this directory.
    QTemporaryDir dir;
    QString logPath;
    SerialPort comm;
    // Owned by `comm`; the tests use it to queue steps and to look at what the port did.
    Scripted* dev = nullptr;
    Recorder rec;
};

// ------------------------------------------------------------------ reader

struct ReaderCase {
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters, digits or underscores.
    const char* name;
    // Runs before the port opens and queues the device's answers.
    std::function<void(Scripted&)> script;
    Lines lines;  // the reader's log, in order
    // The exact number of hang-up requests that should reach the owner; 0 means that the reader
    // goes on until the close.
    int hangups;
    // What the owner should receive, in order. Line error texts arrive here in the same way as
    // data from the line.
    std::vector<std::string> chunks;
};

class ReaderTable : public CommTest, public ::testing::WithParamInterface<ReaderCase> {};

TEST_P(ReaderTable, LogsHangupsAndData) {
    const ReaderCase& c = GetParam();
    // The threads start inside OpenPort and may ask the device at once, so the answers have to be
    // queued first.
    c.script(*dev);
    ASSERT_TRUE(comm.OpenPort());
    // Either the reader ends on its own with a hang-up request, or it
    // delivers what it was given and goes on until the close.
    if (c.hangups > 0)
        EXPECT_TRUE(QTest::qWaitFor([&] { return rec.hangups >= c.hangups; }, 20000));
    else
        EXPECT_TRUE(QTest::qWaitFor([&] { return rec.chunks.size() >= c.chunks.size(); }, 20000));
    // The chunks alone do not show how far the reader has got. In LineErrorAtOnce the text comes
    // from an event found before the first read, and a close at that moment could cut off the log
    // lines still expected.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return logHas(logPath, c.hangups ? "Read thread shutting down" : kReadLine); },
        5000));
    // The threads have ended when ClosePort returns, so after settle() the log, the hang-up count
    // and the chunks are final and can be compared exactly.
    comm.ClosePort();
    settle();
    EXPECT_EQ(readerLines(), c.lines);
    EXPECT_EQ(rec.hangups, c.hangups);
    EXPECT_EQ(rec.chunks, c.chunks);
    // The reader always throws its input away on the way out.
    const auto purges = dev->purges();
    // Counts just the purges with exactly these two flags; a purge with other flags does not add
    // to the number.
    EXPECT_EQ(std::count(purges.begin(), purges.end(), serial::AbortReads | serial::ClearInput), 2)
        << "one purge by the reader, one by the close";
}

const std::string kEnd = "Read thread shutting down";

// In a Step the first field is the outcome of the call, the second the bytes a read brings and the
// third the event mask of a line wait. Steps of one kind are used up in the order they were
// pushed.
INSTANTIATE_TEST_SUITE_P(
    Failures, ReaderTable,
    ::testing::Values(
        ReaderCase{"DataThenStop",
                   [](Scripted& d) { d.deliver("OK\r\n"); },
                   {kIdleLine, kReadLine, "Got something from Comm port!!!", kReadLine, kEnd},
                   0,
                   {"OK\r\n"}},
        ReaderCase{"DataAtOnce",
                   [](Scripted& d) {
                       // The read finishes at once instead of staying pending, so "Data waiting
                       // for ReadFile: " comes first and kReadLine follows only for the next read.
                       // In DataThenStop the order is the other way round.
                       d.pushRead(Step{IoResult::done(0), "RING", 0});
                   },
                   {kIdleLine, "Data waiting for ReadFile: ", "Got something from Comm port!!!",
                    kReadLine, kEnd},
                   0,
                   {"RING"}},
        ReaderCase{"ReadOfZeroBytes",
                   [](Scripted& d) { d.pushReaderWait(serial::WaitReaderRead); },
                   {kIdleLine, kReadLine, "Unable to HandleReadEvent: " + kSuccess, kEnd},
                   1,
                   {}},
        ReaderCase{"MaskRefused",
                   [](Scripted& d) { d.pushLineMask(EIO); },
                   {"Unable to SetCommMask: " + kEio, kEnd},
                   1,
                   {}},
        ReaderCase{
            "FirstLineWaitFails",
            [](Scripted& d) {
                // Fails before the wait is set up, hence no kIdleLine. Two lines are logged, one
                // for the failed call and one for the step that gave up because of it.
                d.pushLineWait(Step{IoResult::failed(EIO), {}, 0});
            },
            {"Unexpected WaitCommEvent error: " + kEio, "Unable to SetupCommEvent1: " + kEio, kEnd},
            1,
            {}},
        ReaderCase{"FirstReadFailsUnexpectedly",
                   [](Scripted& d) {
                       // An unexpected read error leads to two hang-up requests. The same failure
                       // with EBADF, in the next row, leads to one.
                       d.pushRead(Step{IoResult::failed(EIO), {}, 0});
                   },
                   {kIdleLine, "Unexpected ReadFile error: " + kEio,
                    "Unable to SetupReadEvent: " + kEio, kEnd},
                   2,
                   {}},
        ReaderCase{"FirstReadInvalidHandle",
                   [](Scripted& d) {
                       d.pushRead(Step{IoResult::failed(EBADF), {}, 0});
                   },
                   {kIdleLine, kInvalid, "Unable to SetupReadEvent: " + kEbadf, kEnd},
                   1,
                   {}},
        ReaderCase{"WaitFails",
                   [](Scripted& d) { d.pushReaderWait(serial::WaitFailed, EIO); },
                   {kIdleLine, kReadLine, "Read WAIT_FAILED: " + kEio, kEnd},
                   1,
                   {}},
        ReaderCase{"WaitAnswersNonsense",
                   [](Scripted& d) { d.pushReaderWait(7); },
                   {kIdleLine, kReadLine, "Unexpected Wait return value 7", kEnd},
                   1,
                   {}},
        ReaderCase{"FramingAndOverrunGoOn",
                   [](Scripted& d) {
                       // Tells the reader that a line event woke it, while the read stays pending.
                       // That is why kIdleLine appears a second time afterwards but kReadLine does
                       // not.
                       d.pushReaderWait(serial::WaitReaderLineEvent);
                       // The first field is the error number of the call, 0 for success, and the
                       // second the line error flags. Frame is 8 and Overrun is 2, so the text
                       // ends in 10.
                       d.pushLineErrors({0, serial::Frame | serial::Overrun});
                   },
                   {kIdleLine, kReadLine, kIdleLine, kEnd},
                   0,
                   {"Comm Event: CE_FRAME and CE_OVERRUN, EvtMask = 10"}},
        ReaderCase{"LineErrorAtOnce",
                   [](Scripted& d) {
                       // The event is already there when the wait is set up. No error flags are
                       // queued, so the owner gets the "NULL Error" text with mask 0, and the
                       // reader sets up its wait again.
                       d.pushLineWait(Step{IoResult::done(0), {}, serial::kLineErrorEvent});
                   },
                   {"Event (Error) waiting before WaitCommEvent.", kIdleLine, kReadLine, kEnd},
                   0,
                   {"Comm Event: NULL Error, EvtMask = 0"}},
        ReaderCase{"EventWithoutLineErrorBit",
                   [](Scripted& d) {
                       d.pushReaderWait(serial::WaitReaderLineEvent);
                       // Mask 4 does not hold the line error bit. The reader takes that as a
                       // reason to stop and asks for a hang-up, though no call failed.
                       d.pushLineWaitResult(Step{IoResult::done(0), {}, 0x4});
                   },
                   {kIdleLine, kReadLine, "Unexpected comm event 4",
                    "Unable HandleCommEvent: " + kSuccess, kEnd},
                   1,
                   {}},
        ReaderCase{
            "LineWaitResultFails",
            [](Scripted& d) {
                d.pushReaderWait(serial::WaitReaderLineEvent);
                // Here fetching the result of the line wait fails, before the reader gets to the
                // error flags, so the owner receives no text.
                d.pushLineWaitResult(Step{IoResult::failed(EIO), {}, 0});
            },
            {kIdleLine, kReadLine, "Unexpected GetOverlappedResult for WaitCommEvent: " + kEio,
             "Unable HandleCommEvent: " + kEio, kEnd},
            1,
            {}},
        ReaderCase{"ClearingErrorsFails",
                   [](Scripted& d) {
                       d.pushReaderWait(serial::WaitReaderLineEvent);
                       // The event itself is in order, but reading the error flags fails with
                       // EBADF: no text for the owner and one hang-up.
                       d.pushLineErrors({EBADF, 0});
                   },
                   {kIdleLine, kReadLine, kInvalid, "Unable HandleCommEvent: " + kEbadf, kEnd},
                   1,
                   {}},
        ReaderCase{"SecondLineWaitFails",
                   [](Scripted& d) {
                       // Uses up the first wait, so that the failure pushed next falls on the wait
                       // set up after the event has been handled.
                       d.pushLineWait(Step{IoResult::pending(), {}, 0});
                       d.pushLineWait(Step{IoResult::failed(EIO), {}, 0});
                       d.pushReaderWait(serial::WaitReaderLineEvent);
                       // RxOver is 1, a flag without a name of its own in the text. The chunk
                       // still reaches the owner, since it is sent before the second wait fails.
                       d.pushLineErrors({0, serial::RxOver});
                   },
                   {kIdleLine, kReadLine, "Unexpected WaitCommEvent error: " + kEio,
                    "Unable to SetupCommEvent2: " + kEio, kEnd},
                   1,
                   {"Comm Event: EV_ERR Unknown EvtMask, EvtMask = 1"}},
        ReaderCase{"ReadCompletionFails",
                   [](Scripted& d) {
                       // The wait reports a finished read and the failure shows only when its
                       // result is fetched. As with a read that fails at the start, EIO leads to
                       // two hang-up requests.
                       d.pushReaderWait(serial::WaitReaderRead);
                       d.pushReadResult(Step{IoResult::failed(EIO), {}, 0});
                   },
                   {kIdleLine, kReadLine, "Unexpected GetOverlappedResult Read Error: " + kEio,
                    "Unable to HandleReadEvent: " + kEio, kEnd},
                   2,
                   {}},
        ReaderCase{"ReadCompletionInvalidHandle",
                   [](Scripted& d) {
                       d.pushReaderWait(serial::WaitReaderRead);
                       // With EBADF the same path asks for one hang-up and logs kInvalid in place
                       // of the read error.
                       d.pushReadResult(Step{IoResult::failed(EBADF), {}, 0});
                   },
                   {kIdleLine, kReadLine, kInvalid, "Unable to HandleReadEvent: " + kEbadf, kEnd},
                   1,
                   {}},
        ReaderCase{"RenewedReadInvalidHandle",
                   [](Scripted& d) {
                       // Uses up the first read, so that EBADF meets the one started after "x" has
                       // arrived. The data is still delivered, and in this place no "Unable to
                       // ..." line follows kInvalid.
                       d.pushRead(Step{IoResult::pending(), {}, 0});
                       d.pushRead(Step{IoResult::failed(EBADF), {}, 0});
                       d.deliver("x");
                   },
                   {kIdleLine, kReadLine, "Got something from Comm port!!!", kInvalid, kEnd},
                   1,
                   {"x"}}),
    [](const auto& p) { return std::string(p.param.name); });

// The names are joined with "and" in a fixed order, and a bit without a name adds the "Unknown"
// part at the end. Flags 9 are 8 for CE_FRAME plus 1 for the unknown bit; 14 is 8 + 2 + 4. The
// number is printed in decimal.
TEST(LineErrorText, NamesEachFlag) {
    const std::pair<uint32_t, const char*> cases[] = {
        {10, "Comm Event: CE_FRAME and CE_OVERRUN, EvtMask = 10"},
        {1, "Comm Event: EV_ERR Unknown EvtMask, EvtMask = 1"},
        {0, "Comm Event: NULL Error, EvtMask = 0"},
        {4, "Comm Event: CE_RXPARITY, EvtMask = 4"},
        {14, "Comm Event: CE_FRAME and CE_OVERRUN and CE_RXPARITY, EvtMask = 14"},
        {9, "Comm Event: CE_FRAME and EV_ERR Unknown EvtMask, EvtMask = 9"},
    };
    for (const auto& [flags, text] : cases)
        EXPECT_EQ(SerialReader::lineErrorText(flags), text) << flags;
}

// ------------------------------------------------------------------ writer

struct WriterCase {
    const char* name;
    std::function<void(Scripted&)> script;
    Lines lines;  // the writer's log, in order
    int hangups;
    // The bytes the device should have taken by the end; empty where the write fails before taking
    // a byte.
    std::string written;
    // False for the rows whose idle wait fails. The writer may have ended by then, and SendData
    // would refuse the request and fail the test for the wrong reason.
    bool send = true;
};

class WriterTable : public CommTest, public ::testing::WithParamInterface<WriterCase> {};

const std::string kWriteEnd = "Write thread shutting down";
const std::string kWriting = "Writing to comm port";

// Counterpart of the reader table: one command goes out while the device answers as scripted, and
// the writer's lines, the hang-ups and the bytes are compared after the close.
TEST_P(WriterTable, LogsHangupsAndBytes) {
    const WriterCase& c = GetParam();
    c.script(*dev);
    ASSERT_TRUE(comm.OpenPort());
    // 17 bytes with the carriage return, the figure to keep in mind for the InParts row.
    const std::string payload = "ATL2DT9,555 0123\r";
    if (c.send) {
        ASSERT_TRUE(comm.SendData(payload.data(), static_cast<uint16_t>(payload.size())));
    }
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // A row without a hang-up can end in two ways: the whole command is out, or the writer
            // has stopped quietly, as it does on EBADF.
            return c.hangups ? rec.hangups >= c.hangups
                             : (logHas(logPath, kWriteEnd) || dev->written() == payload);
        },
        5000));
    comm.ClosePort();
    settle();
    EXPECT_EQ(writerLines(), c.lines);
    EXPECT_EQ(rec.hangups, c.hangups);
    EXPECT_EQ(dev->written(), c.written);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, WriterTable,
    ::testing::Values(
        WriterCase{"WholeAtOnce", [](Scripted&) {}, {kWriting, kWriteEnd}, 0, "ATL2DT9,555 0123\r"},
        WriterCase{"InParts",
                   [](Scripted& d) {
                       // The device takes 3 bytes at once, then 5 through a pending write, then
                       // none. The writer has to go on from byte 8 each time, and the unscripted
                       // write after that takes the remaining 9 of 17. A write of zero bytes is
                       // not an error.
                       d.pushWrite(Step{IoResult::done(3), {}, 0});
                       d.pushWrite(Step{IoResult::pending(), {}, 0});
                       d.pushWriteResult(Step{IoResult::done(5), {}, 0});
                       d.pushWrite(Step{IoResult::done(0), {}, 0});
                   },
                   {kWriting, kWriteEnd},
                   0,
                   "ATL2DT9,555 0123\r"},
        WriterCase{"WriteFails",
                   [](Scripted& d) {
                       // The message and the system text are joined with nothing between them, as
                       // they stand in the log.
                       d.pushWrite(Step{IoResult::failed(EIO), {}, 0});
                   },
                   {kWriting, "Error to writing to CommFile" + kEio, "Closing TAPI", kWriteEnd},
                   1,
                   ""},
        WriterCase{"WriteInvalidHandle",
                   [](Scripted& d) {
                       // Unlike the reader, the writer asks for no hang-up when the handle is
                       // invalid; it logs kInvalid and ends.
                       d.pushWrite(Step{IoResult::failed(EBADF), {}, 0});
                   },
                   {kWriting, kInvalid, kWriteEnd},
                   0,
                   ""},
        WriterCase{"PendingWaitFails",
                   [](Scripted& d) {
                       d.pushWrite(Step{IoResult::pending(), {}, 0});
                       // The write has been started but the wait for it fails, so its result is
                       // not fetched and nothing counts as written.
                       d.pushWriterWait(serial::WaitFailed, EIO);
                   },
                   {kWriting, "Write WAIT_FAILED: " + kEio, kWriteEnd},
                   1,
                   ""},
        WriterCase{"PendingWaitNonsense",
                   [](Scripted& d) {
                       d.pushWrite(Step{IoResult::pending(), {}, 0});
                       // Not one of the answers the writer knows. The number goes into the log
                       // line as it is.
                       d.pushWriterWait(5);
                   },
                   {kWriting, "Unexpected Wait return value 5", kWriteEnd},
                   1,
                   ""},
        WriterCase{
            "PendingResultFails",
            [](Scripted& d) {
                d.pushWrite(Step{IoResult::pending(), {}, 0});
                // The wait succeeds and the error comes with the result, so the text differs from
                // that of a write that fails at once.
                d.pushWriteResult(Step{IoResult::failed(EIO), {}, 0});
            },
            {kWriting, "Error writing to CommFile while waiting" + kEio, "Closing TAPI", kWriteEnd},
            1,
            ""},
        WriterCase{"PendingResultInvalidHandle",
                   [](Scripted& d) {
                       d.pushWrite(Step{IoResult::pending(), {}, 0});
                       // Again no hang-up: EBADF is treated alike whether it comes from starting
                       // the write or from its result.
                       d.pushWriteResult(Step{IoResult::failed(EBADF), {}, 0});
                   },
                   {kWriting, kInvalid, kWriteEnd},
                   0,
                   ""},
        WriterCase{"IdleWaitFails",
                   [](Scripted& d) { d.pushIdleWait(serial::WaitFailed, EIO); },
                   {"Write WAIT_FAILED: " + kEio, kWriteEnd},
                   1,
                   "",
                   false},
        WriterCase{"IdleWaitNonsense",
                   [](Scripted& d) { d.pushIdleWait(3); },
                   {"Unexpected Wait return value 3", kWriteEnd},
                   1,
                   "",
                   false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(CommTest, StopDuringPendingWriteEndsItWithoutHangup) {
    dev->pushWrite(Step{IoResult::pending(), {}, 0});
    // The wait for the write lasts until the stop signal, as with a modem that takes no more data.
    dev->pushWriterWait(Scripted::kUntilStop);
    ASSERT_TRUE(comm.OpenPort());
    ASSERT_TRUE(comm.SendData("ATH\r", 4));
    // The close must find the write already under way; otherwise it might arrive before the writer
    // has taken the request.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dev->writeStarts() == 1; }, 20000));
    comm.ClosePort();  // gives the stuck write its two seconds, then stops it
    settle();
    // Being stopped is not a failure, so there is no error line between the two.
    EXPECT_EQ(writerLines(), (Lines{kWriting, kWriteEnd}));
    EXPECT_EQ(rec.hangups, 0);
    EXPECT_EQ(dev->written(), "");
}

TEST_F(CommTest, RequestTakenAfterStopIsDropped) {
    // The idle wait holds the writer until the stop is signalled and only then answers that a
    // request is there.
    dev->pushIdleWait(Scripted::kInputAfterStop);
    ASSERT_TRUE(comm.OpenPort());
    // Makes sure that the writer already sits in the scripted wait when the request is queued.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dev->idleWaitCalls() == 1; }, 20000));
    ASSERT_TRUE(comm.SendData("ATH\r", 4));
    comm.ClosePort();
    settle();
    // No "Writing to comm port": the writer takes the request but checks for the stop before it
    // starts to write.
    EXPECT_EQ(writerLines(), (Lines{kWriteEnd}));
    EXPECT_EQ(dev->writeStarts(), 0);
}

TEST_F(CommTest, EndedWriterRefusesFurtherRequests) {
    // One failed write ends the writer thread for good, while the reader goes on.
    dev->pushWrite(Step{IoResult::failed(EIO), {}, 0});
    ASSERT_TRUE(comm.OpenPort());
    ASSERT_TRUE(comm.SendData("AT\r", 3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.hangups == 1; }, 20000));
    // The hang-up request can arrive before the thread has finished, so the next send waits for
    // the thread's last line.
    ASSERT_TRUE(QTest::qWaitFor([&] { return logHas(logPath, kWriteEnd); }, 20000));
    EXPECT_FALSE(comm.SendData("ATH\r", 4));
    EXPECT_TRUE(logHas(logPath, "Failed to Post to Write thread. "));
    EXPECT_TRUE(comm.isOpen()) << "an ended thread leaves the port open until the close";
    comm.ClosePort();
    EXPECT_FALSE(comm.isOpen());
}

// ClosePort lets the writer finish a queued command before it stops it. Without that, an ATH sent
// just before the close would be lost and the modem would stay on the line.
TEST_F(CommTest, HangupQueuedBeforeCloseStillGoesOut) {
    ASSERT_TRUE(comm.OpenPort());
    ASSERT_TRUE(comm.SendData("ATH\r", 4));
    comm.ClosePort();
    EXPECT_EQ(dev->written(), "ATH\r");
}

// --------------------------------------------------------------- the port itself

TEST_F(CommTest, OpenAndCloseLogInOrder) {
    ASSERT_TRUE(comm.OpenPort());
    EXPECT_EQ(dev->openedPath(), "/dev/ttyS0");
    EXPECT_EQ(dev->speed(), 19200);
    EXPECT_EQ(dev->readInterval(), 250);
    // Lets the reader get through its first round, so that the close meets a running port.
    ASSERT_TRUE(QTest::qWaitFor([&] { return logHas(logPath, kReadLine); }, 20000));
    comm.ClosePort();
    const Lines all = readLog(logPath);
    // Both threads see the one stop signal; only the close lines keep order.
    const Lines ends = linesOf({kIdleLine, kReadLine});
    EXPECT_THAT(ends, ::testing::UnorderedElementsAre("Read thread shutting down",
                                                      "Write thread shutting down"));
    // Position of the first line equal to `l` in the log.
    auto at = [&](const std::string& l) {
        return std::find(all.begin(), all.end(), l) - all.begin();
    };
    EXPECT_LT(at("Stopping the Comm"), at("Closing Read Thread "));
    EXPECT_LT(at("Closing Read Thread "), at("Read thread shutting down"));
    // The close waits for the reader to end before it turns to the writer.
    EXPECT_LT(at("Read thread shutting down"), at("Closing Write Thread"));
    EXPECT_EQ(dev->closeCount(), 1);

    // Closing again does nothing at all.
    comm.ClosePort();
    EXPECT_EQ(dev->closeCount(), 1);
    // Not even a log line is added by the second close.
    EXPECT_EQ(readLog(logPath), all);
}

TEST_F(CommTest, SecondOpenRaisesAndKeepsThePortRunning) {
    ASSERT_TRUE(comm.OpenPort());
    try {
        // Has to raise before it touches the device or the threads; the send, the delivery and the
        // single close below show that the first open is still intact.
        comm.OpenPort();
        FAIL() << "no exception";
    } catch (const ECommsError& e) {
        EXPECT_STREQ(e.what(), "Already have a comm file open");
    }
    EXPECT_TRUE(comm.SendData("AT\r", 3));
    dev->deliver("OK");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !rec.chunks.empty(); }, 20000));
    comm.ClosePort();
    EXPECT_EQ(dev->written(), "AT\r");
    EXPECT_EQ(dev->closeCount(), 1);
}

// One way for an open to fail: the port name, the answer of the device and the text of the
// exception.
struct OpenFailure {
    const char* name;
    QString port;
    Scripted::OpenResult result;
    const char* text;
};

class OpenFailures : public CommTest, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(OpenFailures, RaiseAndLeaveThePortClosed) {
    const OpenFailure& c = GetParam();
    // Replaces the COM1 of the fixture. For COM0 and LPT1 the device itself would answer Ok, so
    // there the failure comes from the name alone.
    comm.CommPort = c.port;
    dev->openResult = c.result;
    try {
        comm.OpenPort();
        FAIL() << "no exception";
    } catch (const ECommsError& e) {
        EXPECT_STREQ(e.what(), c.text);
    }
    EXPECT_FALSE(comm.isOpen());
    // The log was started before the open failed, so the refused send shows.
    EXPECT_FALSE(comm.SendData("AT\r", 3));
    // The one line comes from the send. The reason for the failed open is in the exception and not
    // in the log.
    EXPECT_EQ(readLog(logPath), Lines{"Write thread not created"});
    comm.ClosePort();
    // A device that did not open is not closed either, neither by the failed open nor by
    // ClosePort.
    EXPECT_EQ(dev->closeCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFailures,
    ::testing::Values(
        OpenFailure{"Absent", "COM1", Scripted::OpenResult::Failed, "Error opening com port"},
        OpenFailure{"NotATerminal", "COM1", Scripted::OpenResult::NotCommDevice,
                    "File handle is not a comm handle. "},
        OpenFailure{"PortZero", "COM0", Scripted::OpenResult::Ok, "Error opening com port"},
        OpenFailure{"NotAComName", "LPT1", Scripted::OpenResult::Ok, "Error opening com port"}),
    [](const auto& p) { return std::string(p.param.name); });

// COMn maps to ttyS(n-1), so COM12 gives ttyS11, unless the map has an entry for n, as for 5 here.
// An empty path means no such port; numbers below 1, a missing number, trailing characters and
// lower case all give it.
TEST(DevicePath, MapsComNamesOntoDevices) {
    const std::map<int, std::string> ports = {{5, "/dev/ttyACM0"}};
    EXPECT_EQ(devicePathForPort("COM1", {}), "/dev/ttyS0");
    EXPECT_EQ(devicePathForPort("COM5", {}), "/dev/ttyS4");
    EXPECT_EQ(devicePathForPort("COM5", ports), "/dev/ttyACM0");
    EXPECT_EQ(devicePathForPort("COM12", ports), "/dev/ttyS11");
    EXPECT_EQ(devicePathForPort("COM0", {}), "");
    EXPECT_EQ(devicePathForPort("COM-1", {}), "");
    EXPECT_EQ(devicePathForPort("COM", {}), "");
    EXPECT_EQ(devicePathForPort("COM1x", {}), "");
    EXPECT_EQ(devicePathForPort("com1", {}), "");
}

TEST_F(CommTest, LogThatCannotBeCreatedRaisesBeforeThePortOpens) {
    // The directory "missing" does not exist, so the file cannot be created.
    comm.setCommsLogFileName(dir.filePath("missing/serial.log"));
    EXPECT_THROW(comm.OpenPort(), FileError);
    EXPECT_FALSE(comm.isOpen());
    // The log is created before the device is touched, so this failure leaves nothing to undo.
    EXPECT_EQ(dev->openedPath(), "");
}

TEST_F(CommTest, RefusedSpeedStillOpens) {
    // A speed the device refuses is not an error for OpenPort; the port opens and runs all the
    // same.
    dev->speedAccepted = false;
    comm.BaudRate = 0;
    EXPECT_TRUE(comm.OpenPort());
    EXPECT_TRUE(comm.isOpen());
    comm.ClosePort();
}

TEST_F(CommTest, EachOpenStartsTheLogAfresh) {
    ASSERT_TRUE(comm.OpenPort());
    // Goes into the log of the open port. The second open must empty the file, not append to it.
    LogLine("first call");
    comm.ClosePort();
    ASSERT_TRUE(logHas(logPath, "first call"));
    ASSERT_TRUE(comm.OpenPort());
    comm.ClosePort();
    EXPECT_FALSE(logHas(logPath, "first call"));
    EXPECT_TRUE(logHas(logPath, "Stopping the Comm"));
}

TEST_F(CommTest, ChunksArriveInOrderAndDataQueuedAtCloseIsStillDelivered) {
    ASSERT_TRUE(comm.OpenPort());
    dev->deliver("one");
    dev->deliver("two");
    dev->deliver("three");
    // Nothing is delivered before the events are let through.
    ASSERT_TRUE(waitForLogLines(logPath, "Got something from Comm port!!!", 3));
    // The chunks wait as events for the owner's thread, and ClosePort does not run the event loop.
    // They survive the close because the SerialPort still exists; compare ClosesAPortLeftOpen,
    // where it does not.
    comm.ClosePort();
    EXPECT_TRUE(rec.chunks.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(rec.chunks, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(rec.lengths, (std::vector<int>{3, 3, 5}));
}

TEST_F(CommTest, DataWithoutHandlerIsDropped) {
    // Takes away the handler that the recorder had set, before the reader can deliver to it.
    comm.OnReceiveData = nullptr;
    ASSERT_TRUE(comm.OpenPort());
    dev->deliver("lost");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return logHas(logPath, "Got something from Comm port!!!"); }, 20000));
    comm.ClosePort();
    settle();  // the copy is freed with its event (the leak checker watches)
    EXPECT_TRUE(rec.chunks.empty());
}

TEST_F(CommTest, ConstructingAnotherPortSilencesTheLog) {
    ASSERT_TRUE(comm.OpenPort());
    ASSERT_TRUE(QTest::qWaitFor([&] { return logHas(logPath, kReadLine); }, 20000));
    { SerialPort other; }
    ASSERT_TRUE(comm.SendData("AT\r", 3));
    comm.ClosePort();
    EXPECT_EQ(dev->written(), "AT\r");
    // The log is shared by all ports of the process, and a new SerialPort resets it. From then on
    // neither the write nor the close is logged, though the first port keeps working.
    EXPECT_EQ(readLog(logPath), (Lines{kIdleLine, kReadLine}));
}

TEST(CommLog, SilentWithoutALogName) {
    QTemporaryDir dir;
    const QString cwd = QDir::currentPath();
    // With no log name set, a file created by mistake under a relative name would land in this
    // empty directory and be found below.
    QDir::setCurrent(dir.path());
    {
        SerialPort comm;
        comm.setDevice(std::make_unique<Scripted>());
        comm.CommPort = "COM1";
        ASSERT_TRUE(comm.OpenPort());
        comm.SendData("AT\r", 3);
        comm.ClosePort();
    }
    // Leaves the directory before it is removed, and restores the working directory for the tests
    // that follow.
    QDir::setCurrent(cwd);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(CommTest, SystemErrorLines) {
    ASSERT_TRUE(comm.OpenPort());
    // By now the reader sits in its wait, so its lines do not mix with those logged below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return logHas(logPath, kReadLine); }, 20000));
    LogSystemError(EACCES, "Unable to create Read thread");
    // No system error has this number, so the line reports the failed lookup instead; 22 is
    // EINVAL.
    LogSystemError(123456, "Unknown: ");
    // A line is cut at 1023 characters. The message alone is longer, so nothing of the system text
    // is left.
    LogSystemError(EIO, std::string(2000, 'x'));
    // Percent signs in the message are plain text and must not be read as a format.
    LogSystemError(EIO, "%s%n ");
    comm.ClosePort();
    const Lines l = linesOf({kIdleLine, kReadLine, kEnd, kWriteEnd});
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[0], "Unable to create Read threadGetLastError returned: \"Permission denied\"");
    EXPECT_EQ(l[1],
              "Unknown: GetLastError returned: \"FormatMessage failed on error 123456 for the "
              "following reason: 22\"");
    EXPECT_EQ(l[2], std::string(1023, 'x'));
    EXPECT_EQ(l[3], "%s%n " + kEio);
}

TEST(CommDestruction, ClosesAPortLeftOpen) {
    QTemporaryDir dir;
    const QString logPath = dir.filePath("serial.log");
    // Counted before the port exists, as the number to get back to once its threads are gone.
    const int threads = countEntries("/proc/self/task");
    Recorder rec;
    auto comm = std::make_unique<SerialPort>();
    Scripted* dev = attachScripted(*comm, logPath, "COM3");
    rec.attach(*comm);
    ASSERT_TRUE(comm->OpenPort());
    dev->deliver("late");
    // The chunk has been posted but not handled, which is the state the destruction has to cope
    // with.
    ASSERT_TRUE(waitForLogLines(logPath, "Got something from Comm port!!!", 1));
    // Destroying the SerialPort closes the port and stops its threads before
    // they could post to it; what was already posted goes with it.
    comm.reset();
    EXPECT_TRUE(threadsBackTo(threads)) << countEntries("/proc/self/task");
    for (const char* line :
         {"Stopping the Comm", "Read thread shutting down", "Write thread shutting down"})
        EXPECT_TRUE(logHas(logPath, line)) << line;
    // Qt drops the events still queued for an object when it is destroyed, so the handler is not
    // called with "late".
    QCoreApplication::processEvents();
    EXPECT_TRUE(rec.chunks.empty());
}

// Takes every descriptor the process may still open (at most 1024), gives
// `spare` of them back and returns the others. For a child process only.
std::vector<int> takeDescriptorsBut(size_t spare) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // Keeps the loop below short where the limit is very high.
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 1024);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    std::vector<int> taken;
    // Copies descriptor 0 until the system refuses, so it needs standard input to be open.
    for (int fd; (fd = ::dup(0)) >= 0;)
        taken.push_back(fd);
    if (taken.size() <= spare)
        ::_exit(10);
    // The caller closes the descriptors that are returned; the ones closed here are free for the
    // code under test.
    for (size_t i = 0; i < spare; ++i) {
        ::close(taken.back());
        taken.pop_back();
    }
    return taken;
}

}  // namespace

// With no descriptor left for the stop signal, the open gives up quietly:
// the port is released and OpenPort answers false. Run in a child process,
// since it takes every descriptor the process may have.
TEST(CommOpen, NoStopSignalReleasesThePortAndReturnsFalse) {
    QTemporaryDir dir;
    const QString logPath = dir.filePath("serial.log");
    // Each check has its own exit code, so that the number seen by the parent tells which one
    // failed; takeDescriptorsBut uses 10.
    const int exitCode = exitCodeInChild([&] {
        SerialPort comm;
        Scripted* dev = attachScripted(comm, logPath);
        // One descriptor is left for the log.
        const std::vector<int> taken = takeDescriptorsBut(1);
        bool result = true;
        try {
            result = comm.OpenPort();
        } catch (...) {
            ::_exit(11);
        }
        // Given back before the checks, so that the close below does not run short of descriptors.
        for (int fd : taken)
            ::close(fd);
        // The device was opened before the stop signal failed, so it must have been closed exactly
        // once.
        if (result || comm.isOpen() || dev->closeCount() != 1)
            ::_exit(12);
        comm.ClosePort();
        // Still 1: closing after the failed open must not release the device a second time.
        if (dev->closeCount() != 1)
            ::_exit(13);
        return 0;
    });
    EXPECT_EQ(exitCode, 0);
    // The parent reads the log the child wrote; its directory was made before the child started.
    EXPECT_EQ(readLog(logPath),
              Lines{"Unable to CreateEvent: GetLastError returned: \"Too many open files\""});
}

// A thread that cannot be started leaves the port closed and the device
// released, so that the next open starts afresh instead of finding the port
// "already open". The writer's queue is the first thing that finds no
// descriptor left here (after the log and the stop signal); run in a child,
// as above.
TEST(CommOpen, FailedThreadStartLeavesThePortClosed) {
    QTemporaryDir dir;
    const QString logPath = dir.filePath("serial.log");
    const int exitCode = exitCodeInChild([&] {
        SerialPort comm;
        Scripted* dev = attachScripted(comm, logPath);
        // One for the log and one for the stop signal, so the open gets one step further than in
        // the test above.
        const std::vector<int> taken = takeDescriptorsBut(2);
        // Looked at once descriptors are free again: the sanitizers' checks
        // of a call need one.
        std::exception_ptr failure;
        try {
            comm.OpenPort();
        } catch (...) {
            // Only kept here and looked into after the descriptors are back.
            failure = std::current_exception();
        }
        for (int fd : taken)
            ::close(fd);
        try {
            if (failure)
                std::rethrow_exception(failure);
            ::_exit(11);
        } catch (const ECommsError& e) {
            // The type and the text both matter: another ECommsError would mean that the open
            // stopped at a different step.
            if (std::string(e.what()) != "Unable to create Write thread")
                ::_exit(12);
        }
        if (comm.isOpen() || dev->closeCount() != 1)
            ::_exit(13);
        try {
            // A thread, a queue or an open flag left over from the failed attempt would make this
            // open raise or return false.
            if (!comm.OpenPort() || !comm.isOpen())
                ::_exit(14);
        } catch (...) {
            ::_exit(15);
        }
        comm.ClosePort();
        // One close for the failed open and one for the good one.
        return dev->closeCount() == 2 ? 0 : 16;
    });
    EXPECT_EQ(exitCode, 0);
}
