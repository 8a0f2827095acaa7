// SPDX-License-Identifier: GPL-3.0-or-later
// The dial dialog and the dial sequence against a modem played on a
// pseudo-terminal (or a scripted port for the failures a real line cannot
// be made to show): the bytes on the line, the dialog's texts, the status
// line, the error boxes, and the hang-up that frees the port.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <mutex>

#include "core/model/statusreporter.h"
#include "core/settings/settings.h"
#include "gui/dial/dialdialog.h"
#include "gui/widgets/prompts.h"
#include "support/commfixture.h"
#include "support/grab.h"
#include "support/ptymodem.h"
#include "support/scriptedserialdevice.h"

using namespace commtest;

namespace {

// Keeps the texts of panel 1 in the order they arrive and drops those of other panels, so a test
// can compare the whole sequence or just the last entry.
struct RecordingStatus : StatusReporter {
    std::vector<QString> panel1;
    void UpdateStatusLine(int panel, const QString& text) override {
        if (panel == 1)
            panel1.push_back(text);
    }
};

// Answers the dial command with a chosen text and the hang-up with OK. The
// modem's thread asks, the test sets.
class Answers {
public:
    // Call this before dialing: the modem answers with the text held at the moment it reads the
    // command.
    void setToDial(std::string s) {
        std::lock_guard<std::mutex> g(m_mutex);
        m_toDial = std::move(s);
    }
    // Runs on the modem's thread. rfind with position 0 is a prefix test, so "ATL2DT9,1" counts as
    // a dial command whatever number follows. A command that starts with neither ATH nor ATL gets
    // an empty answer.
    std::string operator()(const std::string& cmd) const {
        if (cmd.rfind("ATH", 0) == 0)
            return "\r\nOK\r\n";
        // The hang-up answer is fixed and returns above without the lock; the lock is needed from
        // here on because m_toDial is shared with the test's thread.
        std::lock_guard<std::mutex> g(m_mutex);
        if (cmd.rfind("ATL", 0) == 0)
            return m_toDial;
        return {};
    }

private:
    mutable std::mutex m_mutex;
    std::string m_toDial;
};

// Wires the dialog to a modem on a pseudo-terminal. The usual path is dial(), which opens the port
// and queues the command, then showFor(), then a button or the close box, which hangs up and
// closes the port.
class DialFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        prompts::enableTestMode();
        prompts::clearTestRecords();
        ASSERT_TRUE(modem.valid());
        settings.DialEnabled = true;
        // ModemPort counts from zero while the keys of PortDevices are COM numbers, so 2 here and
        // key 3 below name the same port.
        settings.ModemPort = 2;  // COM3
        // These settings build the command the tests look for: volume 2 gives "L2", tone dialing
        // gives "DT" and the outside line goes before the number, so "555 0123" becomes
        // "ATL2DT9,555 0123" and a carriage return.
        settings.SpeakerVolume = 2;
        settings.ToneDialing = true;
        settings.OutsideLine = "9,";
        settings.PortDevices = {{3, modem.path()}};
        // Everything the dialog is given also reaches the test.
        auto dialogs = form.dialer->OnReceiveData;
        // The dialog's own handler runs first and the bytes are recorded after it. Once a test
        // sees the text in received, the status label has already been updated for that chunk. The
        // block is appended as a zero-terminated string; n goes only to the dialog's handler.
        form.dialer->OnReceiveData = [this, dialogs](const char* b, uint16_t n) {
            dialogs(b, n);
            received += b;
        };
    }
    void TearDown() override {
        // Closes the port while received still exists. That member is declared after form and so
        // is destroyed before it, yet the receive handler writes to it. Tests that end with the
        // port open rely on this call.
        form.dialer->ClosePort();
        prompts::clearTestRecords();
    }

    // Dials without the settle pause of a real modem; the pause itself is
    // the first test's.
    bool dial(
        const std::string& phone = "555 0123",
        const std::function<void()>& settle = [] { QCoreApplication::processEvents(); }) {
        // Returns false when the command cannot be queued, and lets ECommsError through when the
        // port cannot be opened. The default settle handles the pending events once and returns at
        // once.
        return DialContact(*form.dialer, settings, phone, status, &form, settle);
    }
    // Shows the dialog the way Dial does once the command is queued.
    void showFor(const char* name, const char* company) {
        form.setContact(name, company);
        // open() returns immediately, unlike exec(), so the test keeps control and can click, send
        // and wait while the dialog is up.
        form.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }

    // Declared before modem, whose callback reads it from another thread, so it is built first and
    // destroyed last. status stands before form for the same reason: the dialog is constructed
    // with it.
    Answers answers;
    PtyModem modem{[this](const std::string& c) { return answers(c); }};
    Settings settings;
    RecordingStatus status;
    DialDialog form{status, nullptr};
    std::string received;
};

TEST_F(DialFormTest, DialSendsTheCommandAndOkHangsUp) {
    bool respondedDuringPause = false;
    // The timer can fire only if the settle pause runs the event loop, and for longer than 300 ms.
    // A pause that blocked the thread would leave the flag false.
    QTimer::singleShot(300, [&] { respondedDuringPause = true; });
    ASSERT_TRUE(dial("555 0123", settlePause));
    EXPECT_TRUE(respondedDuringPause) << "the settle pause lets events through";
    // The whole list is compared, so an extra, missing or swapped status text fails as well.
    EXPECT_EQ(status.panel1,
              (std::vector<QString>{"Initializing communication port...", "Dialing..."}));
    EXPECT_EQ(form.dialer->BaudRate, 19200);
    EXPECT_EQ(form.dialer->CommPort, "COM3");
    EXPECT_TRUE(modem.waitReceived("ATL2DT9,555 0123\r"));

    showFor("Ada Lovelace", "Analytical Engines");
    EXPECT_EQ(form.statusLabel->text(), "Dialing in progress...");
    QTest::mouseClick(form.hangUpButton, Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_FALSE(form.dialer->isOpen());
    // The hang-up reached the modem before the port closed.
    EXPECT_TRUE(modem.waitReceived("ATL2DT9,555 0123\rATH\r")) << modem.received();
    // Hanging up blanks the panel; otherwise "Dialing..." would remain after the call.
    EXPECT_EQ(status.panel1.back(), "");
    EXPECT_TRUE(prompts::shownMessages().empty());

    // The port is free for the next call.
    ASSERT_TRUE(dial("1"));
    // The modem's record runs on across calls, so the expected text holds both dial commands with
    // the hang-up between them.
    EXPECT_TRUE(modem.waitReceived("ATL2DT9,555 0123\rATH\rATL2DT9,1\r"));
}

// One modem answer and the label text it must lead to. The name becomes the suffix of the test's
// name, for which GoogleTest accepts only letters, digits and underscores.
struct AnswerCase {
    const char* name;
    std::string answer;
    QString status;
};

class DialAnswers : public DialFormTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(DialAnswers, StatusFollowsTheModem) {
    // Set before dialing, since the modem may answer as soon as the command reaches it.
    answers.setToDial(GetParam().answer);
    ASSERT_TRUE(dial());
    showFor("Ada Lovelace", "");
    // The modem echoes the command, then answers; both must have arrived.
    const std::string expected = "ATL2DT9,555 0123\r" + GetParam().answer;
    // Waiting for the exact text makes the label check below meaningful even where the label must
    // not change: for "Silent" and "LowerCase" the bytes are known to have been handled before the
    // label is read.
    EXPECT_TRUE(QTest::qWaitFor([&] { return received == expected; }, 20000)) << received;
    EXPECT_EQ(form.statusLabel->text(), GetParam().status);
    EXPECT_TRUE(form.isVisible()) << "the dialog stays open whatever the modem says";
    QTest::keyClick(&form, Qt::Key_Return);  // OK is the default button
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.dialer->isOpen());
}

// The label follows whole upper-case words: "busy" changes nothing, both spellings of the missing
// dial tone give the same text, and BUSY wins even when it comes after NO DIAL TONE.
INSTANTIATE_TEST_SUITE_P(
    Modem, DialAnswers,
    ::testing::Values(AnswerCase{"Ok", "\r\nOK\r\n", "Dialing in progress..."},
                      AnswerCase{"Silent", "", "Dialing in progress..."},
                      AnswerCase{"Busy", "\r\nBUSY\r\n", "The line is busy"},
                      AnswerCase{"NoDialTone", "\r\nNO DIAL TONE\r\n", "No dial tone"},
                      AnswerCase{"NoDialtoneVerbose", "\r\nNO DIALTONE\r\n", "No dial tone"},
                      AnswerCase{"LowerCase", "\r\nbusy\r\n", "Dialing in progress..."},
                      AnswerCase{"BothBusyWins", "\r\nNO DIAL TONE\r\nBUSY\r\n",
                                 "The line is busy"}),
    [](const auto& p) { return std::string(p.param.name); });

// The dialog looks for its words in one received chunk at a time and does not join chunks, so "BU"
// followed by "SY" leaves the label as it was.
TEST_F(DialFormTest, WordSplitOverTwoChunksIsNotRecognised) {
    ASSERT_TRUE(dial());
    showFor("Ada", "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return received == "ATL2DT9,555 0123\r"; }, 20000));
    modem.send("\r\nBU");
    // The second half is sent only after the first has been delivered. Sent together, the two
    // could arrive as one chunk and be recognised as BUSY.
    ASSERT_TRUE(QTest::qWaitFor([&] { return received == "ATL2DT9,555 0123\r\r\nBU"; }, 20000))
        << received;
    modem.send("SY\r\n");
    // 25 is the 17 characters of the echoed command with its carriage return, 4 for "\r\nBU" and 4
    // for "SY\r\n".
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 25; }, 20000)) << received;
    EXPECT_EQ(form.statusLabel->text(), "Dialing in progress...");
    form.hangUpButton->click();
}

TEST_F(DialFormTest, LabelsNameTheContact) {
    ASSERT_TRUE(dial());
    // The contact's texts are single-byte strings, with \xE9 for é and \xE8 for è; the labels must
    // show them as the matching Unicode letters.
    showFor("Ren\xE9 Dubois", "Caf\xE9 Lumi\xE8re");
    EXPECT_EQ(form.nameLabel->text(), QString::fromUtf8("René Dubois"));
    // With a company the three labels read name, "at", company, so numberLabel holds the company.
    // Without one, as in the second half of this test, the name moves to the middle label and the
    // outer two are empty.
    EXPECT_EQ(form.companyLabel->text(), "at");
    EXPECT_EQ(form.numberLabel->text(), QString::fromUtf8("Café Lumière"));
    EXPECT_EQ(form.windowTitle(), "Now Dialing...");
    EXPECT_EQ(form.size(), QSize(242, 142));
    EXPECT_FALSE(form.picture->pixmap().isNull());
    testgrab::save(form, "dialdialog.png");
    form.hangUpButton->click();

    // The same dialog is used again, so this also checks that the texts of the previous contact
    // are cleared.
    ASSERT_TRUE(dial());
    showFor("Solo", "");
    EXPECT_EQ(form.nameLabel->text(), "");
    EXPECT_EQ(form.companyLabel->text(), "Solo");
    EXPECT_EQ(form.numberLabel->text(), "");
    form.hangUpButton->click();
}

TEST_F(DialFormTest, CloseBoxHangsUpLikeOk) {
    ASSERT_TRUE(dial());
    showFor("Ada", "");
    EXPECT_TRUE(modem.waitReceived("ATL2DT9,555 0123\r"));
    // The close box must take the same route as the button: ATH goes out first, then the port
    // closes and the status panel is blanked.
    form.close();
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.dialer->isOpen());
    EXPECT_TRUE(modem.waitReceived("ATL2DT9,555 0123\rATH\r")) << modem.received();
    EXPECT_EQ(status.panel1.back(), "");
}

TEST_F(DialFormTest, FarSideGoneMidCallStillHangsUpCleanly) {
    int hangupRequests = 0;
    // Replaces the handler rather than chaining to it, as SetUp does for received data, so the
    // request is only counted. The counter is a local; the click further down closes the port
    // before it goes out of scope.
    form.dialer->OnRequestHangup = [&](QObject*) { ++hangupRequests; };
    ASSERT_TRUE(dial());
    showFor("Ada", "");
    EXPECT_TRUE(modem.waitReceived("ATL2DT9,555 0123\r"));
    modem.hangUpFarSide();
    // The reader has seen the line drop once its hang-up request is here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return hangupRequests > 0; }, 20000));
    EXPECT_TRUE(form.isVisible()) << "the dialog waits for the user";
    EXPECT_EQ(form.statusLabel->text(), "Dialing in progress...");
    EXPECT_TRUE(form.dialer->isOpen());
    form.hangUpButton->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.dialer->isOpen());
    EXPECT_TRUE(prompts::shownMessages().empty()) << "the hang-up was queued";
    EXPECT_EQ(status.panel1.back(), "");
}

TEST_F(DialFormTest, PortThatCannotBeOpenedRaises) {
    // Key 3 is the port the settings select, so only the path behind COM3 changes and the failure
    // comes from opening it.
    settings.PortDevices = {{3, "/dev/telvario-no-such-port"}};
    try {
        dial();
        FAIL() << "no exception";
    } catch (const ECommsError& e) {
        EXPECT_STREQ(e.what(), "Error opening com port");
    }
    // The failure comes before "Dialing..." is reported, so the first text stands alone.
    EXPECT_EQ(status.panel1, (std::vector<QString>{"Initializing communication port..."}));
    EXPECT_FALSE(form.dialer->isOpen());
}

TEST_F(DialFormTest, SecondDialWhileOpenRaisesAndTheFirstCarriesOn) {
    ASSERT_TRUE(dial());
    try {
        // The second call is refused because the port is already open. The refusal must leave the
        // first call's port open, which the checks after the catch block confirm.
        dial("777");
        FAIL() << "no exception";
    } catch (const ECommsError& e) {
        EXPECT_STREQ(e.what(), "Already have a comm file open");
    }
    EXPECT_TRUE(form.dialer->isOpen());
    EXPECT_TRUE(modem.waitReceived("ATL2DT9,555 0123\r"));
}

// Failures of the writer need a port that fails on cue.
class DialScripted : public DialFormTest {
protected:
    // The base SetUp runs first, then the scripted device is put in before a test dials. The
    // dialer owns the device; dev is only a borrowed pointer for scripting it, valid as long as
    // the dialer keeps that device.
    void SetUp() override {
        DialFormTest::SetUp();
        auto d = std::make_unique<serial::ScriptedSerialDevice>();
        dev = d.get();
        form.dialer->setDevice(std::move(d));
    }
    serial::ScriptedSerialDevice* dev = nullptr;
};

TEST_F(DialScripted, DialCommandThatCannotBeQueuedClosesThePort) {
    dev->pushIdleWait(serial::WaitFailed, EIO);  // the writer ends at once
    // The pause lasts until the writer has ended: an empty block is refused.
    bool writerEnded = false;
    // The settle callback runs after the port is opened and before the command is queued. Holding
    // it until the writer has gone makes the queueing fail every time instead of depending on
    // thread timing.
    EXPECT_FALSE(dial("555 0123", [&] {
        writerEnded = QTest::qWaitFor([&] { return !form.dialer->SendData("", 0); }, 20000);
    }));
    ASSERT_TRUE(writerEnded);
    ASSERT_EQ(prompts::shownMessages().size(), 1u);
    const auto& box = prompts::shownMessages().front();
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.text, "Unable to write to the communication port");
    EXPECT_EQ(box.icon, prompts::Icon::Error);
    EXPECT_EQ(box.buttons, prompts::Buttons::Ok);
    EXPECT_FALSE(form.dialer->isOpen());
    // "Dialing..." is reported only once the command has been queued, so the first text is still
    // the last one here.
    EXPECT_EQ(status.panel1.back(), "Initializing communication port...");
}

TEST_F(DialScripted, HangUpThatCannotBeQueuedStillClosesThePort) {
    // Here the failure comes one step later than in the test above: the command is queued, so
    // dial() succeeds, and the writer fails when it tries to send it.
    dev->pushWrite({serial::IoResult::failed(EIO), {}, 0});  // the dial write fails
    ASSERT_TRUE(dial());
    showFor("Ada", "");
    // An empty block is accepted while the writer lives and refused once it has ended. Without
    // this wait the hang-up might still be queued and no error box would appear.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.dialer->SendData("", 0); }, 20000));
    // Drops whatever was recorded so far, so that the single box counted below is the one the
    // hang-up raised.
    prompts::clearTestRecords();
    form.hangUpButton->click();
    ASSERT_EQ(prompts::shownMessages().size(), 1u);
    EXPECT_EQ(prompts::shownMessages().front().text, "Unable to hang up the modem");
    EXPECT_EQ(prompts::shownMessages().front().caption, "Error");
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.dialer->isOpen());
}

}  // namespace
