// SPDX-License-Identifier: GPL-3.0-or-later
// The Dial command of the main window, end to end: [Modem] and [Ports] from
// the settings file, the selected contact's number on a modem played on a
// pseudo-terminal, the modal dial dialog, and open failures in the
// application's error box; and the same command handing the number to the
// desktop's telephone program as a tel: link instead.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "core/settings/settings.h"
#include "gui/dial/dialdialog.h"
#include "support/linkhandler.h"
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

// With the telephone program chosen, the modem and its port stay out of it:
// the modem of the fixture would answer on its pseudo-terminal, and hears
// nothing.
class DialThroughTelephoneProgram : public DialCommand {
protected:
    void SetUp() override {
        ASSERT_TRUE(phone.valid());
        DialCommand::SetUp();
        w->settings().DialWithTelephoneProgram = true;
        // Modem settings, which a tel: link does not carry.
        w->settings().DialPrefix = "X1";
        w->settings().OutsideLine = "0,";
    }

    // Dials the contact with `number`; true when the dial dialog showed.
    bool dialNumber(const char* number) {
        list().append(Contact::make("Number", "", number, "", "", ""));
        select({list().count() - 1});
        // Dial is disabled for an empty Phone only: run anyway, then.
        EXPECT_EQ(action(*w, "Dial1")->isEnabled(), *number != '\0');
        const auto hangUp = [](DialDialog& f) { f.hangUpButton->click(); };
        return interactWith<DialDialog>(
            *w->findChild<DialDialog*>(), [this] { triggerAnyway(action(*w, "Dial1")); }, hangUp,
            hangUp);
    }

    linktest::FakeLinkHandler phone;
};

TEST_F(DialThroughTelephoneProgram, TheProgramReceivesTheNumberAsATelLink) {
    const struct {
        const char* number;
        const char* link;
    } cases[] = {
        {"555 0123", "tel:5550123"},
        {"+1 (555) 010-0199", "tel:+1(555)010-0199"},
        {"030.1234.5678", "tel:030.1234.5678"},
        {"1-800-FLOWERS", "tel:1-800-"},
        {"555-0100;phone-context=+1", "tel:555-0100-1"},
        {"0049 30;ext=7 'x'`y`$(z)", "tel:0049307()"},
    };
    QStringList expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_FALSE(dialNumber(c.number));
        expected << QString::fromLatin1(c.link);
        // One at a time, so that they arrive in this order.
        ASSERT_TRUE(phone.waitForLinks(expected.size())) << phone.links().join(' ').toStdString();
        EXPECT_EQ(w->statusText(1), "Number passed to the telephone program");
    }
    EXPECT_EQ(phone.links().join(' ').toStdString(), expected.join(' ').toStdString());
    EXPECT_TRUE(prompts::shownMessages().empty());
    EXPECT_FALSE(w->findChild<DialDialog*>()->dialer->isOpen());
    EXPECT_EQ(modem.received(), "");
}

TEST_F(DialThroughTelephoneProgram, ANumberWithoutDigitsIsNotDialled) {
    // An empty Phone keeps Dial disabled; run anyway, it is no number either.
    for (const char* number : {"n/a", "+", ""}) {
        SCOPED_TRACE(number);
        prompts::clearTestRecords();
        EXPECT_FALSE(dialNumber(number));
        ASSERT_EQ(prompts::shownMessages().size(), 1u);
        EXPECT_EQ(prompts::shownMessages()[0].caption, "Error");
        EXPECT_EQ(prompts::shownMessages()[0].text, "Unable to dial a number without digits");
        EXPECT_EQ(prompts::shownMessages()[0].icon, prompts::Icon::Error);
        EXPECT_EQ(w->statusText(1), "");
    }
    // The next number that can be dialled is the first link to arrive.
    prompts::clearTestRecords();
    dialNumber("12");
    ASSERT_TRUE(phone.waitForLinks(1));
    EXPECT_EQ(phone.links().join(' ').toStdString(), "tel:12");
    EXPECT_EQ(modem.received(), "");
}

TEST_F(DialThroughTelephoneProgram, WithTheModemChosenAgainTheModemDials) {
    w->settings().DialWithTelephoneProgram = false;
    select({1});
    EXPECT_TRUE(dialWith([&](DialDialog& f) {
        EXPECT_EQ(w->statusText(1), "Dialing...");
        f.hangUpButton->click();
    }));
    EXPECT_TRUE(modem.waitReceived("ATL1X1DP0,555 0100\rATH\r")) << modem.received();
    EXPECT_TRUE(phone.links().empty());
}

class DialWithoutTelephoneProgram : public DialCommand {
protected:
    void SetUp() override {
        ASSERT_TRUE(noPhone.valid());
        DialCommand::SetUp();
        w->settings().DialWithTelephoneProgram = true;
    }
    linktest::FakeLinkHandler noPhone{false};
};

TEST_F(DialWithoutTelephoneProgram, TheErrorBoxSaysHowToSetOne) {
    // What an earlier call left there does not stay.
    w->UpdateStatusLine(1, "Number passed to the telephone program");
    select({0});
    EXPECT_FALSE(dialWith([](DialDialog& f) { f.hangUpButton->click(); }));
    ASSERT_EQ(prompts::shownMessages().size(), 1u);
    const prompts::ShownMessage& box = prompts::shownMessages()[0];
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.icon, prompts::Icon::Error);
    EXPECT_EQ(box.buttons, prompts::Buttons::Ok);
    EXPECT_TRUE(box.text.startsWith("Unable to find a telephone program for tel: links."))
        << box.text.toStdString();
    EXPECT_TRUE(box.text.contains("xdg-mime default <program>.desktop x-scheme-handler/tel"));
    EXPECT_EQ(w->statusText(1), "");
    EXPECT_FALSE(w->findChild<DialDialog*>()->dialer->isOpen());
    EXPECT_EQ(modem.received(), "");
}

}  // namespace
