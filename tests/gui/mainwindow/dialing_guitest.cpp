// SPDX-License-Identifier: GPL-3.0-or-later
// The Dial command of the main window, end to end: [Modem] and [Ports] from
// the settings file, the selected contact's number on a modem played on a
// pseudo-terminal, the modal dial dialog, and open failures in the
// application's error box.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "core/settings/settings.h"
#include "gui/dial/dialdialog.h"
#include "support/ptymodem.h"
#include "support/whenshown.h"
#include "support/windowfixture.h"

using commtest::PtyModem;

namespace {

class DialCommand : public WindowTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(modem.valid());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(paths.settingsFile).path()));
        QFile ini(paths.settingsFile);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(
            "[Modem]\r\nEnabled=1\r\nCOM=1\r\nSpeaker=1\r\nPrefix=\r\nDial=0\r\nOut=\r\n"
            "[Ports]\r\nCOM2=" +
            QByteArray::fromStdString(devicePath()) + "\r\n");
        ini.close();
        WindowTest::SetUp();
        list().append(Contact::make("Ada Lovelace", "Engines Ltd", "555-0199", "", "", ""));
        list().append(Contact::make("Bob", "", "555 0100", "", "", ""));
        list().append(Contact::make("Nobody", "", "", "", "", ""));
    }
    virtual std::string devicePath() { return modem.path(); }

    // Runs the Dial command; `inDialog` runs once the dial dialog is shown
    // and must close it.
    bool dialWith(const std::function<void(DialDialog&)>& inDialog) {
        return interactWith<DialDialog>(
            *w->findChild<DialDialog*>(), [this] { trigger(action(*w, "Dial1")); }, inDialog,
            [](DialDialog& d) { d.hangUpButton->click(); });
    }

    PtyModem modem{[](const std::string& cmd) {
        return cmd.rfind("ATL", 0) == 0 ? std::string("\r\nBUSY\r\n") : std::string("\r\nOK\r\n");
    }};
};

TEST_F(DialCommand, DialsTheSelectedContactAndHangsUpOnOk) {
    select({0});
    const bool shown = dialWith([&](DialDialog& f) {
        EXPECT_EQ(w->statusText(1), "Dialing...");
        EXPECT_EQ(f.nameLabel->text(), "Ada Lovelace");
        EXPECT_EQ(f.companyLabel->text(), "at");
        EXPECT_EQ(f.numberLabel->text(), "Engines Ltd");
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return f.statusLabel->text() == "The line is busy"; }, 20000));
        f.hangUpButton->click();
    });
    EXPECT_TRUE(shown);
    EXPECT_TRUE(modem.waitReceived("ATL1DP555-0199\rATH\r")) << modem.received();
    EXPECT_FALSE(w->findChild<DialDialog*>()->dialer->isOpen());
    EXPECT_EQ(w->statusText(1), "");
    EXPECT_TRUE(prompts::shownMessages().empty());
}

TEST_F(DialCommand, EnabledOnlyForOneContactWithAPhone) {
    select({0});
    EXPECT_TRUE(action(*w, "Dial1")->isEnabled());
    select({0, 1});
    EXPECT_FALSE(action(*w, "Dial1")->isEnabled());
    select({2});
    EXPECT_FALSE(action(*w, "Dial1")->isEnabled());
    select({});
    EXPECT_FALSE(action(*w, "Dial1")->isEnabled());
    // Run anyway with nothing selected, it does nothing.
    triggerAnyway(action(*w, "Dial1"));
    EXPECT_FALSE(w->findChild<DialDialog*>()->dialer->isOpen());
    EXPECT_EQ(modem.received(), "");
}

TEST_F(DialCommand, DialogNamesTheContactDialledWhenTheSelectionMovesDuringThePause) {
    select({0});
    QTimer::singleShot(300, [&] { select({1}); });
    dialWith([&](DialDialog& f) {
        EXPECT_EQ(f.nameLabel->text(), "Ada Lovelace");
        f.hangUpButton->click();
    });
    EXPECT_TRUE(modem.waitReceived("ATL1DP555-0199\rATH\r")) << modem.received();
}

TEST_F(DialCommand, DialAgainDuringThePauseReportsThePortInUse) {
    select({0});
    QTimer::singleShot(300, [&] { action(*w, "Dial1")->trigger(); });
    dialWith([&](DialDialog& f) {
        ASSERT_EQ(prompts::shownMessages().size(), 1u);
        EXPECT_EQ(prompts::shownMessages().front().caption, "Telvario");
        EXPECT_EQ(prompts::shownMessages().front().text, "Already have a comm file open.");
        f.hangUpButton->click();
    });
    EXPECT_TRUE(modem.waitReceived("ATL1DP555-0199\rATH\r")) << modem.received();
}

class DialCommandNoPort : public DialCommand {
protected:
    std::string devicePath() override { return dir.path().toStdString() + "/no-such-port"; }
};

TEST_F(DialCommandNoPort, OpenFailureReachesTheErrorBox) {
    select({1});
    const bool shown = dialWith([](DialDialog& f) { f.hangUpButton->click(); });
    EXPECT_FALSE(shown);
    ASSERT_EQ(prompts::shownMessages().size(), 1u);
    const auto& box = prompts::shownMessages().front();
    EXPECT_EQ(box.caption, "Telvario");
    EXPECT_EQ(box.text, "Error opening com port.");
    EXPECT_EQ(box.icon, prompts::Icon::Error);
    EXPECT_EQ(w->statusText(1), "Initializing communication port...");
    EXPECT_FALSE(w->findChild<DialDialog*>()->dialer->isOpen());
}

}  // namespace
