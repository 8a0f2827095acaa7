// The password prompt and its two gates, run through the program's real
// start-up in a temporary directory: nothing is shown and the phonebook is
// not read before the right password; a wrong one, or closing the prompt,
// ends the program through the main window's close.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>
#include <sstream>

#include "mainwindow/application.h"
#include "mainwindow/tform1.h"
#include "model/phonebookfile.h"
#include "model/phonebooklist.h"
#include "settings/password.h"
#include "settings/passwordform.h"
#include "settings/profilefile.h"
#include "settings/settings.h"
#include "support/programdirtest.h"
#include "widgets/prompts.h"

namespace {

TForm1* mainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<TForm1*>(w))
            return f;
    return nullptr;
}

// What the test saw while the prompt was up.
struct Seen {
    bool prompted = false;
    bool mainVisible = true;
    int contacts = -1;
    QString title;
    bool hasCloseBox = true;
    bool stillOpenAfterEsc = false;
    QImage picture;
};

// Answers the next password prompt: types `text` and presses Enter, or
// closes the prompt as the window manager would when `text` is null.
void answerPrompt(Seen& seen, const char* text, bool tryEscFirst = false) {
    auto* poll = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [=, &seen] {
        auto* p = qobject_cast<TPasswordForm*>(QApplication::activeModalWidget());
        if (!p) {
            if (++*tries > 500) {
                poll->stop();
                poll->deleteLater();
            }
            return;
        }
        poll->stop();
        poll->deleteLater();
        seen.prompted = true;
        if (TForm1* w = mainWindow()) {
            seen.mainVisible = w->isVisible() && w->ListView1->isVisible();
            seen.contacts = w->list().count();
        }
        seen.title = p->windowTitle();
        seen.picture = p->Image2->pixmap().toImage();
        seen.hasCloseBox = p->windowFlags() & Qt::WindowCloseButtonHint;
        if (tryEscFirst) {
            QTest::keyClick(p->Edit1, Qt::Key_Escape);
            seen.stillOpenAfterEsc = p->isVisible();
        }
        if (!text) {
            p->close();
            return;
        }
        QTest::keyClicks(p->Edit1, text);
        QTest::keyClick(p->Edit1, Qt::Key_Return);
    });
    poll->start(10);
}

class PasswordGateTest : public ProgramDirTest {
protected:
    void TearDown() override {
        app.reset();
        ProgramDirTest::TearDown();
    }

    void writeSettings(bool enabled, bool minimize, const std::string& code) {
        ProfileFile f;
        f.writeInteger("Password", "Enabled", enabled);
        f.writeInteger("Password", "Minimize", minimize);
        f.writeString("Password", "Code", code);
        f.save(paths.settingsFile);
    }
    QString tvd() const { return dir.path() + "/TELVA.TVD"; }
    void writeContacts(int n) {
        PhonebookList l;
        for (int i = 0; i < n; ++i)
            l.append(Contact::make("Name " + std::to_string(i), "", "", "", "", "", 1));
        NullStatusReporter quiet;
        SavePhonebook(l, tvd(), quiet);
    }
    QByteArray fileBytes(const QString& path) const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // As the password prompt would store it, with fewer rounds for speed.
    static std::string hashed(const char* pw) {
        return HashPasswordWithSalt(pw, std::vector<unsigned char>(16, 0x5a), 1000);
    }

    std::unique_ptr<Application> app;
};

TEST_F(PasswordGateTest, RightPasswordTypedInLowerCaseOpensTheProgram) {
    writeSettings(true, false, hashed("OPEN SESAME"));
    writeContacts(3);
    Seen seen;
    answerPrompt(seen, "open sesame", true);
    app = startTelvario(paths);
    ASSERT_TRUE(seen.prompted);
    EXPECT_FALSE(seen.mainVisible) << "nothing is shown before the password";
    EXPECT_EQ(seen.contacts, 0) << "the phonebook is not read before the password";
    EXPECT_EQ(seen.title, "Telvario");
    // The program's own icon, the one its main window shows.
    EXPECT_FALSE(seen.picture.isNull());
    EXPECT_EQ(seen.picture, app->Form1->windowIcon().pixmap(32, 32).toImage());
    EXPECT_FALSE(seen.hasCloseBox);
    EXPECT_TRUE(seen.stillOpenAfterEsc) << "Esc does nothing";
    EXPECT_TRUE(app->Form1->isVisible());
    EXPECT_FALSE(app->Form1->StartupPending);
    EXPECT_EQ(app->Form1->list().count(), 3);
    EXPECT_FALSE(app->Form1->ClosingAfterWrongPassword);
}

TEST_F(PasswordGateTest, WrongOrClosedPromptEndsTheProgramUnread) {
    const struct {
        const char* what;
        const char* typed;  // nullptr: closed by the window manager
    } cases[] = {{"wrong password", "OPEN"}, {"empty field", ""}, {"prompt closed", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeSettings(true, false, hashed("OPEN SESAME"));
        writeContacts(2);
        const QByteArray phonebook = fileBytes(tvd());
        const QDateTime stamp = QFileInfo(tvd()).lastModified();
        Seen seen;
        answerPrompt(seen, c.typed);
        app = startTelvario(paths);
        ASSERT_TRUE(seen.prompted);
        EXPECT_TRUE(app->Form1->ClosingAfterWrongPassword);
        EXPECT_FALSE(app->Form1->isVisible());
        EXPECT_EQ(app->Form1->list().count(), 0) << "the phonebook was never read";
        EXPECT_EQ(fileBytes(tvd()), phonebook);
        EXPECT_EQ(QFileInfo(tvd()).lastModified(), stamp) << "and not written";
        // The close wrote the settings: the window keys are there now.
        EXPECT_EQ(ProfileFile::load(paths.settingsFile).readInteger("Window", "Status", 0), 1);
        EXPECT_TRUE(prompts::shownMessages().empty()) << "the prompt shows no message";
        app.reset();
    }
}

TEST_F(PasswordGateTest, EmptyStoredPasswordOpensOnEnter) {
    writeSettings(true, false, "");
    Seen seen;
    answerPrompt(seen, "");
    app = startTelvario(paths);
    ASSERT_TRUE(seen.prompted);
    EXPECT_TRUE(app->Form1->isVisible());
    EXPECT_FALSE(app->Form1->ClosingAfterWrongPassword);
}

TEST_F(PasswordGateTest, PlainStoredPasswordIsCaseSensitiveAndSavedHashed) {
    // Typed letters become upper case, so a lower-case plain password can
    // never be entered; an upper-case one can, and is hashed at exit.
    writeSettings(true, false, "lower");
    Seen seen;
    answerPrompt(seen, "lower");
    app = startTelvario(paths);
    EXPECT_TRUE(app->Form1->ClosingAfterWrongPassword);
    app.reset();

    writeSettings(true, false, "UPPER");
    Seen again;
    answerPrompt(again, "upper");
    app = startTelvario(paths);
    ASSERT_FALSE(app->Form1->ClosingAfterWrongPassword);
    app->Form1->close();
    const std::string code =
        ProfileFile::load(paths.settingsFile).readString("Password", "Code", "");
    EXPECT_TRUE(IsHashedPassword(code)) << code;
    EXPECT_TRUE(CheckPassword("UPPER", code));
}

TEST_F(PasswordGateTest, NoPromptWithoutPasswordProtection) {
    writeSettings(false, true, hashed("X"));
    writeContacts(1);
    app = startTelvario(paths);
    EXPECT_TRUE(app->Form1->isVisible());
    EXPECT_EQ(app->Form1->list().count(), 1);
    // Minimize on without Enabled: restoring asks nothing and shows the list.
    app->Form1->setWindowState(Qt::WindowMinimized);
    app->Form1->setWindowState(Qt::WindowNoState);
    QTest::qWait(50);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(app->Form1->ListView1->isVisible());
}

class RestoreGateTest : public PasswordGateTest {
protected:
    // Starts with protection on, restore protection as given, right password.
    void startUnlocked(bool minimize) {
        writeSettings(true, minimize, hashed("PW"));
        writeContacts(2);
        Seen seen;
        answerPrompt(seen, "pw");
        app = startTelvario(paths);
        ASSERT_TRUE(app->Form1->isVisible());
    }
    // Minimizes and restores the window as the window manager does; the
    // prompt (if any) is answered with `typed`.
    Seen minimizeAndRestore(const char* typed, bool* hiddenWhileMinimized = nullptr) {
        TForm1& w = *app->Form1;
        w.setWindowState(Qt::WindowMinimized);
        if (hiddenWhileMinimized)
            *hiddenWhileMinimized = !w.ListView1->isVisible();
        Seen seen;
        answerPrompt(seen, typed);
        w.setWindowState(Qt::WindowNoState);
        QTest::qWait(100);
        return seen;
    }
};

TEST_F(RestoreGateTest, RightPasswordShowsTheContactsAgain) {
    startUnlocked(true);
    bool hidden = false;
    Seen seen = minimizeAndRestore("pw", &hidden);
    EXPECT_TRUE(hidden) << "no contacts while minimized";
    ASSERT_TRUE(seen.prompted);
    EXPECT_FALSE(seen.mainVisible) << "no contacts until the password is accepted";
    EXPECT_TRUE(app->Form1->ListView1->isVisible());
    EXPECT_FALSE(app->Form1->ClosingAfterWrongPassword);
    EXPECT_EQ(app->Form1->list().count(), 2) << "nothing is loaded twice";
}

TEST_F(RestoreGateTest, WrongPasswordEndsTheProgramAndSavesChanges) {
    startUnlocked(true);
    app->Form1->list().append(Contact::make("Added", "", "", "", "", "", 0));
    app->Form1->Modified = true;
    Seen seen = minimizeAndRestore("nope");
    ASSERT_TRUE(seen.prompted);
    EXPECT_TRUE(app->Form1->ClosingAfterWrongPassword);
    EXPECT_FALSE(app->Form1->isVisible());
    EXPECT_FALSE(app->Form1->ListView1->isVisible());
    PhonebookList back;
    NullStatusReporter quiet;
    LoadPhonebook(back, tvd(), quiet);
    EXPECT_EQ(back.count(), 3) << "the changed phonebook was written by the close";
}

TEST_F(RestoreGateTest, TurningRestoreProtectionOnActsAtTheNextRestore) {
    startUnlocked(false);
    Seen before = minimizeAndRestore("pw");
    EXPECT_FALSE(before.prompted);
    EXPECT_TRUE(app->Form1->ListView1->isVisible());

    app->Form1->settings().PasswordOnRestore = true;  // as the options dialog's OK does
    Seen after = minimizeAndRestore("pw");
    EXPECT_TRUE(after.prompted);
    EXPECT_TRUE(app->Form1->ListView1->isVisible());
}

TEST_F(RestoreGateTest, StartedMinimizedShowsNoContactsUntilTheRestoreIsAccepted) {
    writeSettings(true, true, hashed("PW"));
    ProfileFile f = ProfileFile::load(paths.settingsFile);
    f.writeInteger("Window", "Status", 2);
    f.save(paths.settingsFile);
    writeContacts(2);
    Seen atStart;
    answerPrompt(atStart, "pw");
    app = startTelvario(paths);
    ASSERT_TRUE(atStart.prompted);
    TForm1& w = *app->Form1;
    ASSERT_TRUE(w.windowState() & Qt::WindowMinimized);
    EXPECT_EQ(w.list().count(), 2);
    EXPECT_FALSE(w.ListView1->isVisible()) << "loaded, but not shown while minimized";

    Seen seen;
    answerPrompt(seen, "pw");
    w.setWindowState(Qt::WindowNoState);
    QTest::qWait(100);
    EXPECT_TRUE(seen.prompted);
    EXPECT_FALSE(seen.mainVisible);
    EXPECT_TRUE(w.ListView1->isVisible());
}

}  // namespace
