// SPDX-License-Identifier: GPL-3.0-or-later
// Mail Clip and Fax Clip on the running main window: the expanded text on the
// real clipboard, the configured program started as a real process without
// a shell or arguments, the error box for a program that cannot run, and,
// with no mail program set, a message to the contact in the desktop's mail
// program.
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTest>

#include "core/settings/settings.h"
#include "support/linkhandler.h"
#include "support/windowfixture.h"

namespace {

class ClipsTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        list().append(
            Contact::make("Caf\xE9 \x80uro", "Acme", "555-1", "555-2", "cafe@x", "Main St"));
        list().append(Contact::make("Other", "", "", "", "", ""));
        select({0});
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }

    static QString clipboard() { return QGuiApplication::clipboard()->text(); }

    // A program that writes the number of its arguments into `marker`.
    QString writeProgram(const QString& name, const QString& marker) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("#!/bin/sh\necho $# > '" + marker + "'\n").toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    Settings& settings() { return w->settings(); }

    // Mail Clip without a mail program turns to the desktop's: no test
    // reaches the mail program of the desktop it runs on.
    linktest::FakeLinkHandler ownDesktop{false};
};

TEST_F(ClipsTest, ClipboardGetsTheExpandedTemplate) {
    struct Case {
        const char* tmpl;
        bool givenNameFirst;
        QString text;
    };
    const Case cases[] = {
        {"To $1, $2 <$5>", false, QStringLiteral(u"To Café €uro, Acme <cafe@x>")},
        {"To $1, $2 <$5>", true, QStringLiteral(u"To €uro Café, Acme <cafe@x>")},
        {"$", false, QString()},
        {"", false, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tmpl);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        settings().MailTemplate = c.tmpl;
        settings().GivenNameFirst = c.givenNameFirst;
        trigger(action(*w, "CopyccMailformat1"));
        // Also an empty text replaces what the clipboard held.
        EXPECT_EQ(clipboard(), c.text);
    }
    settings().FaxTemplate = "Fax $4 for $1";
    settings().GivenNameFirst = false;
    trigger(action(*w, "CopyccFaxformat1"));
    EXPECT_EQ(clipboard(), QStringLiteral(u"Fax 555-2 for Café €uro"));
    EXPECT_TRUE(prompts::shownMessages().empty());
}

TEST_F(ClipsTest, TheProgramRunsWithoutShellOrArguments) {
    // A name a shell would read as two commands.
    const QString marker = dir.filePath("ran");
    const QString program = writeProgram("mail; touch injected", marker);
    settings().MailTemplate = "$5";
    settings().MailProgram = program.toStdString();
    trigger(action(*w, "CopyccMailformat1"));
    EXPECT_EQ(clipboard(), "cafe@x");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile(marker).size() > 0; }, 10000));
    QFile f(marker);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().trimmed(), "0");
    EXPECT_FALSE(QFile::exists(dir.filePath("injected")));
    EXPECT_FALSE(QFile::exists(QDir::current().filePath("injected")));
    EXPECT_TRUE(prompts::shownMessages().empty());

    // The fax program is its own setting.
    const QString faxMarker = dir.filePath("fax ran");
    settings().FaxTemplate = "$4";
    settings().FaxProgram = writeProgram("fax", faxMarker).toStdString();
    trigger(action(*w, "CopyccFaxformat1"));
    EXPECT_EQ(clipboard(), "555-2");
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile(faxMarker).size() > 0; }, 10000));
}

TEST_F(ClipsTest, AProgramThatCannotRunShowsTheErrorAndKeepsTheText) {
    const QString missing = dir.filePath("no such program");
    settings().FaxTemplate = "$1";
    settings().FaxProgram = missing.toStdString();
    trigger(action(*w, "CopyccFaxformat1"));
    EXPECT_EQ(clipboard(), QStringLiteral(u"Café €uro"));
    ASSERT_EQ(prompts::shownMessages().size(), 1u);
    const prompts::ShownMessage& m = prompts::shownMessages()[0];
    EXPECT_EQ(m.caption, "Error");
    EXPECT_EQ(m.text, "Unable to run \"" + missing + "\".");
    EXPECT_EQ(m.icon, prompts::Icon::Error);
    EXPECT_EQ(m.buttons, prompts::Buttons::Ok);
}

TEST_F(ClipsTest, WithoutASelectionNothingHappens) {
    settings().MailTemplate = "$1";
    settings().MailProgram = dir.filePath("no such program").toStdString();
    list().clearSelection();
    EXPECT_FALSE(action(*w, "CopyccMailformat1")->isEnabled());
    triggerAnyway(action(*w, "CopyccMailformat1"));
    triggerAnyway(action(*w, "CopyccFaxformat1"));
    EXPECT_EQ(clipboard(), "before");
    EXPECT_TRUE(prompts::shownMessages().empty());
}

// The desktop's mail program, set for mailto: links, records the messages
// it is asked to open.
class ClipsToTheDesktopsMailProgram : public ClipsTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(mail.valid());
        ClipsTest::SetUp();
        settings().MailTemplate = "Dear $1";
    }
    void mailTo(const char* email) {
        list().append(Contact::make("Ann", "", "", "", email, ""));
        select({list().count() - 1});
        trigger(action(*w, "CopyccMailformat1"));
    }
    std::string received() const { return mail.links().join(' ').toStdString(); }

    linktest::FakeLinkHandler mail;
};

TEST_F(ClipsToTheDesktopsMailProgram, WithoutAMailProgramAMessageToTheContactOpens) {
    const struct {
        const char* email;
        const char* link;
    } cases[] = {
        {"ann@example.org", "mailto:ann@example.org"},
        {" ann.o'neil+news@example.org ", "mailto:ann.o%27neil%2Bnews@example.org"},
        {"ann@x?subject=Hi&cc=eve@y", "mailto:ann@x%3Fsubject%3DHi%26cc%3Deve@y"},
        {"ann@x, eve@y", "mailto:ann@x%2C%20eve@y"},
        {"Jos\xE9@x", "mailto:Jos%C3%A9@x"},
    };
    QStringList expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.email);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        mailTo(c.email);
        // The text is on the clipboard before the mail program opens.
        EXPECT_EQ(clipboard(), "Dear Ann");
        expected << QString::fromLatin1(c.link);
        ASSERT_TRUE(mail.waitForLinks(expected.size())) << received();
    }
    EXPECT_EQ(received(), expected.join(' ').toStdString());
    EXPECT_TRUE(prompts::shownMessages().empty());
}

TEST_F(ClipsToTheDesktopsMailProgram, AMailProgramOfItsOwnOrAFaxClipOpensNoMessage) {
    const QString marker = dir.filePath("ran");
    settings().MailProgram = writeProgram("mail", marker).toStdString();
    mailTo("first@example.org");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile(marker).size() > 0; }, 10000));
    settings().MailProgram.clear();
    select({0});
    settings().FaxTemplate = "$4";
    trigger(action(*w, "CopyccFaxformat1"));
    EXPECT_EQ(clipboard(), "555-2");
    // The next message opened is the first one to arrive.
    mailTo("second@example.org");
    ASSERT_TRUE(mail.waitForLinks(1));
    EXPECT_EQ(received(), "mailto:second@example.org");
}

TEST_F(ClipsTest, WithoutAnyMailProgramTheClipboardHoldsTheTextAndNothingElseHappens) {
    ASSERT_TRUE(ownDesktop.valid());
    settings().MailTemplate = "$5";
    trigger(action(*w, "CopyccMailformat1"));
    EXPECT_EQ(clipboard(), "cafe@x");
    EXPECT_TRUE(prompts::shownMessages().empty());
}

}  // namespace
