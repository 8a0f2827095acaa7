// One running copy per phonebook: this test process is the running copy, and
// the real program, started as a second copy, must bring its window forward
// (through the password of a guarded restore) and end with status 0 without
// writing anything; a copy that hangs or dies must not lock the phonebook
// away for good.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <memory>

#include "core/model/phonebookfile.h"
#include "core/model/phonebooklist.h"
#include "core/settings/password.h"
#include "core/settings/profilefile.h"
#include "gui/mainwindow/application.h"
#include "gui/mainwindow/apppaths.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/mainwindow/singleinstance.h"
#include "gui/settings/passwordprompt.h"
#include "support/filebytes.h"
#include "support/programdirtest.h"
#include "support/whenshown.h"
#include "support/windowparts.h"

namespace {

// Types `text` into the next password prompt and presses Enter, noting what
// the main window showed meanwhile.
struct PromptSeen {
    explicit PromptSeen(const char* text)
        : answer(modalDialog<PasswordPrompt>, [this, text](PasswordPrompt& p) {
              for (QWidget* w : QApplication::topLevelWidgets())
                  if (auto* f = qobject_cast<MainWindow*>(w))
                      contactsVisible = control<QStackedWidget>(*f, "ListView1")->isVisible();
              QTest::keyClicks(p.passwordEdit, text);
              QTest::keyClick(p.passwordEdit, Qt::Key_Return);
          }) {}
    bool prompted() const { return answer.acted(); }

    bool contactsVisible = true;
    WhenShown<PasswordPrompt> answer;
};

class SingleInstanceTest : public ProgramDirTest {
protected:
    void SetUp() override {
        ProgramDirTest::SetUp();
        paths.runtimeDir = dir.path() + "/run";
        ASSERT_EQ(::mkdir(QFile::encodeName(paths.runtimeDir).constData(), 0700), 0);
        ASSERT_TRUE(QFile::link(dir.path(), dir.path() + "/link"));
    }
    void TearDown() override {
        if (copy.state() != QProcess::NotRunning) {
            copy.kill();
            copy.waitForFinished();
        }
        app.reset();
        ProgramDirTest::TearDown();
    }

    // Starts the program as another copy on `phonebook`, with folders of its
    // own for everything but the runtime directory, on Qt's -platform option
    // alone (no display, no QT_QPA_PLATFORM).
    void startCopy(const QString& phonebook) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.insert("XDG_RUNTIME_DIR", paths.runtimeDir);
        env.insert("XDG_CONFIG_HOME", dir.path() + "/copy-config");
        env.insert("XDG_DATA_HOME", dir.path() + "/copy-data");
        copy.setProcessEnvironment(env);
        copy.setWorkingDirectory(dir.path());
        copy.start(TELVARIO_EXECUTABLE, {"-platform", "offscreen", phonebook});
        ASSERT_TRUE(copy.waitForStarted());
    }
    // Lets this copy's events run until the other copy has ended.
    bool waitForCopyToEnd() {
        QDeadlineTimer deadline(60000);
        while (copy.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            copy.waitForFinished(10);
        }
        return copy.state() == QProcess::NotRunning;
    }

    QProcess copy;
    std::unique_ptr<Application> app;
};

TEST_F(SingleInstanceTest, SecondStartRestoresTheRunningWindowThroughItsPassword) {
    ProfileFile settings;
    settings.writeInteger("Password", "Enabled", 1);
    settings.writeInteger("Password", "Minimize", 1);
    settings.writeString("Password", "Code",
                         HashPasswordWithSalt("PW", std::vector<unsigned char>(16, 7), 1000));
    settings.save(paths.settingsFile);
    PhonebookList contacts;
    contacts.append(Contact::make("Ada", "", "", "", "", "", 1));
    NullStatusReporter quiet;
    SavePhonebook(contacts, dir.path() + "/TELVA.TVD", quiet);
    const QByteArray phonebook = fileBytes(dir.path() + "/TELVA.TVD");
    const QByteArray ini = fileBytes(paths.settingsFile);

    SingleInstance instance(paths.runtimeDir, phonebookPlace(paths).file);
    ASSERT_EQ(instance.claim(), SingleInstance::Claim::First);
    PromptSeen atStart("pw");
    app = startTelvario(paths);
    ASSERT_TRUE(atStart.prompted());
    MainWindow& w = *app->mainWindow;
    answerLaterStarts(instance, [&w] { return &w; });
    // Minimized as the window manager does it, down to the platform's own
    // report, so that no late report can undo the restore below.
    struct Reported : QObject {
        bool seen = false;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::WindowStateChange && e->spontaneous() &&
                (static_cast<QWindow*>(o)->windowStates() & Qt::WindowMinimized))
                seen = true;
            return false;
        }
    } minimized;
    ASSERT_NE(w.windowHandle(), nullptr);
    QCoreApplication::processEvents();
    w.windowHandle()->installEventFilter(&minimized);
    w.setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(QTest::qWaitFor([&] { return minimized.seen; }, 20000));
    w.windowHandle()->removeEventFilter(&minimized);

    PromptSeen onRestore("pw");
    // The same file, spelt through a link to its folder.
    startCopy(dir.path() + "/link/TELVA.TVD");
    ASSERT_TRUE(waitForCopyToEnd());
    EXPECT_EQ(copy.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(copy.exitCode(), 0) << copy.readAllStandardError().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return onRestore.prompted(); }, 30000));
    EXPECT_FALSE(onRestore.contactsVisible) << "no contacts before the password";
    EXPECT_FALSE(w.windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return control<QStackedWidget>(w, "ListView1")->isVisible(); }, 30000));
    EXPECT_FALSE(w.closingAfterWrongPassword());

    // The second copy touched nothing.
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/copy-config"));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/copy-data"));
    EXPECT_EQ(fileBytes(dir.path() + "/TELVA.TVD"), phonebook);
    EXPECT_EQ(fileBytes(paths.settingsFile), ini);
    EXPECT_EQ(w.list().count(), 1);
}

TEST_F(SingleInstanceTest, CopyThatHangsIsWaitedForAndOneThatDiedLeavesNoLock) {
    // A relative name for the copy, a name through the link for this process.
    startCopy("new.tvd");
    SingleInstance probe(paths.runtimeDir, dir.path() + "/link/new.tvd");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(probe.socketName()); }, 30000));

    ::kill(copy.processId(), SIGSTOP);
    EXPECT_EQ(probe.claim(std::chrono::milliseconds(300)), SingleInstance::Claim::NoAnswer);
    ::kill(copy.processId(), SIGCONT);
    EXPECT_EQ(SingleInstance(paths.runtimeDir, dir.path() + "/new.tvd").claim(),
              SingleInstance::Claim::Forwarded);

    copy.kill();
    ASSERT_TRUE(copy.waitForFinished());
    ASSERT_TRUE(QFileInfo::exists(probe.lockFileName())) << "a killed copy leaves its lock";
    EXPECT_EQ(probe.claim(std::chrono::milliseconds(300)), SingleInstance::Claim::First);
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/new.tvd")) << "nothing was saved";
}

}  // namespace
