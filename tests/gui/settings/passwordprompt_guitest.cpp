// SPDX-License-Identifier: GPL-3.0-or-later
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
#include <QWindow>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/model/phonebookfile.h"
#include "core/model/phonebooklist.h"
#include "core/settings/password.h"
#include "core/settings/profilefile.h"
#include "core/settings/settings.h"
#include "gui/mainwindow/application.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/settings/passwordprompt.h"
#include "gui/widgets/prompts.h"
#include "support/filebytes.h"
#include "support/programdirtest.h"
#include "support/windowparts.h"

namespace {

MainWindow* mainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<MainWindow*>(w))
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

// Answers the password prompt that comes up while it exists: types `text`
// and presses Enter, or closes the prompt as the window manager would when
// `text` is null. Made for one step of a test and gone with it, so that it
// cannot answer a later step's prompt. A second prompt in its step fails the
// test and is closed, instead of waiting for an answer that never comes.
class PromptAnswer {
public:
    explicit PromptAnswer(const char* text, bool tryEscFirst = false)
        : m_text(text), m_tryEscFirst(tryEscFirst) {
        QObject::connect(&m_poll, &QTimer::timeout, [this] { answerIfAsked(); });
        m_poll.start(10);
    }
    const Seen& seen() const { return m_seen; }

private:
    void answerIfAsked() {
        auto* p = qobject_cast<PasswordPrompt*>(QApplication::activeModalWidget());
        if (!p)
            return;
        if (m_seen.prompted) {
            ADD_FAILURE() << "asked a second time";
            p->close();
            return;
        }
        m_seen.prompted = true;
        if (MainWindow* w = mainWindow()) {
            m_seen.mainVisible =
                w->isVisible() && control<QStackedWidget>(*w, "ListView1")->isVisible();
            m_seen.contacts = w->list().count();
        }
        m_seen.title = p->windowTitle();
        m_seen.picture = p->picture->pixmap().toImage();
        m_seen.hasCloseBox = p->windowFlags() & Qt::WindowCloseButtonHint;
        if (m_tryEscFirst) {
            QTest::keyClick(p->passwordEdit, Qt::Key_Escape);
            m_seen.stillOpenAfterEsc = p->isVisible();
        }
        if (!m_text) {
            p->close();
            return;
        }
        QTest::keyClicks(p->passwordEdit, m_text);
        QTest::keyClick(p->passwordEdit, Qt::Key_Return);
    }

    const char* m_text;
    bool m_tryEscFirst;
    QTimer m_poll;
    Seen m_seen;
};

// Runs what has been posted so far, a restore's password check among it:
// a call queued now runs after all of it, and the wait returns only once no
// prompt that it opened is still on the stack.
void runPostedEvents() {
    QObject context;
    bool done = false;
    QMetaObject::invokeMethod(
        &context, [&done] { done = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(QTest::qWaitFor([&done] { return done; }, 20000));
}

// Changes the window's state as the window manager does, and waits for the
// platform's own report of the change. That report comes after the change,
// through the event loop; one that arrived only after a later change (say the
// minimize's after the restore) would flip the window back and forth again.
void changeWindowState(QWidget& w, Qt::WindowStates state) {
    QWindow* window = w.windowHandle();
    ASSERT_NE(window, nullptr);
    // The reports of earlier changes (those of the start-up) come first.
    QCoreApplication::processEvents();
    struct Reported : QObject {
        Qt::WindowStates state;
        bool seen = false;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::WindowStateChange && e->spontaneous() &&
                static_cast<QWindow*>(o)->windowStates() == state)
                seen = true;
            return false;
        }
    } reported;
    reported.state = state;
    window->installEventFilter(&reported);
    w.setWindowState(state);
    EXPECT_TRUE(QTest::qWaitFor([&] { return reported.seen; }, 20000));
    window->removeEventFilter(&reported);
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
    // As the password prompt would store it, with fewer rounds for speed.
    static std::string hashed(const char* pw) {
        return HashPasswordWithSalt(pw, std::vector<unsigned char>(16, 0x5a), 1000);
    }

    std::unique_ptr<Application> app;
};

TEST_F(PasswordGateTest, RightPasswordTypedInLowerCaseOpensTheProgram) {
    writeSettings(true, false, hashed("OPEN SESAME"));
    writeContacts(3);
    PromptAnswer answer("open sesame", true);
    app = startTelvario(paths);
    const Seen& seen = answer.seen();
    ASSERT_TRUE(seen.prompted);
    EXPECT_FALSE(seen.mainVisible) << "nothing is shown before the password";
    EXPECT_EQ(seen.contacts, 0) << "the phonebook is not read before the password";
    EXPECT_EQ(seen.title, "Telvario");
    // The program's own icon, the one its main window shows.
    EXPECT_FALSE(seen.picture.isNull());
    EXPECT_EQ(seen.picture, app->mainWindow->windowIcon().pixmap(32, 32).toImage());
    EXPECT_FALSE(seen.hasCloseBox);
    EXPECT_TRUE(seen.stillOpenAfterEsc) << "Esc does nothing";
    EXPECT_TRUE(app->mainWindow->isVisible());
    EXPECT_FALSE(app->mainWindow->startupPending());
    EXPECT_EQ(app->mainWindow->list().count(), 3);
    EXPECT_FALSE(app->mainWindow->closingAfterWrongPassword());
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
        PromptAnswer answer(c.typed);
        app = startTelvario(paths);
        ASSERT_TRUE(answer.seen().prompted);
        EXPECT_TRUE(app->mainWindow->closingAfterWrongPassword());
        EXPECT_FALSE(app->mainWindow->isVisible());
        EXPECT_EQ(app->mainWindow->list().count(), 0) << "the phonebook was never read";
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
    PromptAnswer answer("");
    app = startTelvario(paths);
    ASSERT_TRUE(answer.seen().prompted);
    EXPECT_TRUE(app->mainWindow->isVisible());
    EXPECT_FALSE(app->mainWindow->closingAfterWrongPassword());
}

TEST_F(PasswordGateTest, PlainStoredPasswordIsCaseSensitiveAndSavedHashed) {
    // Typed letters become upper case, so a lower-case plain password can
    // never be entered; an upper-case one can, and is hashed at exit.
    writeSettings(true, false, "lower");
    {
        PromptAnswer answer("lower");
        app = startTelvario(paths);
        ASSERT_TRUE(answer.seen().prompted);
        EXPECT_TRUE(app->mainWindow->closingAfterWrongPassword());
        app.reset();
    }

    writeSettings(true, false, "UPPER");
    PromptAnswer again("upper");
    app = startTelvario(paths);
    ASSERT_TRUE(again.seen().prompted);
    ASSERT_FALSE(app->mainWindow->closingAfterWrongPassword());
    app->mainWindow->close();
    const std::string code =
        ProfileFile::load(paths.settingsFile).readString("Password", "Code", "");
    EXPECT_TRUE(IsHashedPassword(code)) << code;
    EXPECT_TRUE(CheckPassword("UPPER", code));
}

TEST_F(PasswordGateTest, NoPromptWithoutPasswordProtection) {
    writeSettings(false, true, hashed("X"));
    writeContacts(1);
    app = startTelvario(paths);
    EXPECT_TRUE(app->mainWindow->isVisible());
    EXPECT_EQ(app->mainWindow->list().count(), 1);
    // Minimize on without Enabled: restoring asks nothing and shows the list.
    PromptAnswer answer("X");
    changeWindowState(*app->mainWindow, Qt::WindowMinimized);
    changeWindowState(*app->mainWindow, Qt::WindowNoState);
    runPostedEvents();
    EXPECT_FALSE(answer.seen().prompted);
    EXPECT_TRUE(control<QStackedWidget>(*app->mainWindow, "ListView1")->isVisible());
}

class RestoreGateTest : public PasswordGateTest {
protected:
    // Starts with protection on, restore protection as given, right password.
    void startUnlocked(bool minimize) {
        writeSettings(true, minimize, hashed("PW"));
        writeContacts(2);
        PromptAnswer answer("pw");
        app = startTelvario(paths);
        ASSERT_TRUE(answer.seen().prompted);
        ASSERT_TRUE(app->mainWindow->isVisible());
    }
    // Minimizes and restores the window as the window manager does; the
    // prompt (if any) is answered with `typed`.
    Seen minimizeAndRestore(const char* typed, bool* hiddenWhileMinimized = nullptr) {
        MainWindow& w = *app->mainWindow;
        changeWindowState(w, Qt::WindowMinimized);
        if (hiddenWhileMinimized)
            *hiddenWhileMinimized = !control<QStackedWidget>(w, "ListView1")->isVisible();
        PromptAnswer answer(typed);
        changeWindowState(w, Qt::WindowNoState);
        runPostedEvents();
        return answer.seen();
    }
};

TEST_F(RestoreGateTest, RightPasswordShowsTheContactsAgain) {
    startUnlocked(true);
    bool hidden = false;
    Seen seen = minimizeAndRestore("pw", &hidden);
    EXPECT_TRUE(hidden) << "no contacts while minimized";
    ASSERT_TRUE(seen.prompted);
    EXPECT_FALSE(seen.mainVisible) << "no contacts until the password is accepted";
    EXPECT_TRUE(control<QStackedWidget>(*app->mainWindow, "ListView1")->isVisible());
    EXPECT_FALSE(app->mainWindow->closingAfterWrongPassword());
    EXPECT_EQ(app->mainWindow->list().count(), 2) << "nothing is loaded twice";
}

TEST_F(RestoreGateTest, WrongPasswordEndsTheProgramAndSavesChanges) {
    startUnlocked(true);
    app->mainWindow->list().append(Contact::make("Added", "", "", "", "", "", 0));
    app->mainWindow->setModified(true);
    Seen seen = minimizeAndRestore("nope");
    ASSERT_TRUE(seen.prompted);
    EXPECT_TRUE(app->mainWindow->closingAfterWrongPassword());
    EXPECT_FALSE(app->mainWindow->isVisible());
    EXPECT_FALSE(control<QStackedWidget>(*app->mainWindow, "ListView1")->isVisible());
    PhonebookList back;
    NullStatusReporter quiet;
    LoadPhonebook(back, tvd(), quiet);
    EXPECT_EQ(back.count(), 3) << "the changed phonebook was written by the close";
}

TEST_F(RestoreGateTest, TurningRestoreProtectionOnActsAtTheNextRestore) {
    startUnlocked(false);
    Seen before = minimizeAndRestore("pw");
    EXPECT_FALSE(before.prompted);
    EXPECT_TRUE(control<QStackedWidget>(*app->mainWindow, "ListView1")->isVisible());

    app->mainWindow->settings().PasswordOnRestore = true;  // as the options dialog's OK does
    Seen after = minimizeAndRestore("pw");
    EXPECT_TRUE(after.prompted);
    EXPECT_TRUE(control<QStackedWidget>(*app->mainWindow, "ListView1")->isVisible());
}

TEST_F(RestoreGateTest, StartedMinimizedShowsNoContactsUntilTheRestoreIsAccepted) {
    writeSettings(true, true, hashed("PW"));
    ProfileFile f = ProfileFile::load(paths.settingsFile);
    f.writeInteger("Window", "Status", 2);
    f.save(paths.settingsFile);
    writeContacts(2);
    {
        PromptAnswer atStart("pw");
        app = startTelvario(paths);
        ASSERT_TRUE(atStart.seen().prompted);
    }
    MainWindow& w = *app->mainWindow;
    ASSERT_TRUE(w.windowState() & Qt::WindowMinimized);
    EXPECT_EQ(w.list().count(), 2);
    EXPECT_FALSE(control<QStackedWidget>(w, "ListView1")->isVisible())
        << "loaded, but not shown while minimized";

    PromptAnswer answer("pw");
    changeWindowState(w, Qt::WindowNoState);
    runPostedEvents();
    EXPECT_TRUE(answer.seen().prompted);
    EXPECT_FALSE(answer.seen().mainVisible);
    EXPECT_TRUE(control<QStackedWidget>(w, "ListView1")->isVisible());
}

}  // namespace
