// SPDX-License-Identifier: GPL-3.0-or-later
// One running copy per phonebook: this test process is the running copy, and
// the real program, started as a second copy, must bring its window forward
// (through the password of a guarded restore) and end with status 0 without
// writing anything; a copy that hangs or dies must not lock the phonebook
// away for good. A later start may hand over a file to import, and nobody
// but the user may stand in the way or be listened to: what others leave at
// the lock's name is cleared, a folder that others can write is not used,
// and a peer of another user on the socket is neither answered nor asked.
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QSysInfo>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstring>
#include <future>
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
#include "support/phonebooknames.h"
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
                  if (auto* f = qobject_cast<MainWindow*>(w)) {
                      contactsVisible = control<QStackedWidget>(*f, "ListView1")->isVisible();
                      contactsInList = f->list().count();
                  }
              QTest::keyClicks(p.passwordEdit, text);
              QTest::keyClick(p.passwordEdit, Qt::Key_Return);
          }) {}
    bool prompted() const { return answer.acted(); }

    bool contactsVisible = true;
    int contactsInList = -1;
    WhenShown<PasswordPrompt> answer;
};

// The user that root's tests use as somebody else.
constexpr uid_t kOtherUser = 65534;

// In a forked child of this (threaded) process only calls that are safe
// there: becomes `uid`, or ends with status 100.
void becomeInChild(uid_t uid) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
        ::_exit(100);
}

sockaddr_un socketAddress(const QString& path) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(),
                std::min<size_t>(size_t(name.size()), sizeof address.sun_path - 1));
    return address;
}

// Reads from `fd` until the other end closes it, for at most a minute:
// the number of bytes, or -1 when it did not close.
int readToEnd(int fd) {
    int total = 0;
    char buffer[256];
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        if (::poll(&p, 1, 60000) != 1)
            return -1;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return total;
        total += int(n);
    }
}

// Lets this process's events run until the child `pid` has ended; its exit
// status, or -1.
int waitForChild(pid_t pid) {
    QDeadlineTimer deadline(60000);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (deadline.hasExpired()) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A later start on another thread of this process, while this thread's
// events run (this thread is the running copy).
SingleInstance::Claim claimFromElsewhere(const QString& runtimeDir, const QString& phonebook,
                                         const QString& importFile = {}) {
    auto claim = std::async(std::launch::async, [=] {
        SingleInstance later(runtimeDir, phonebook);
        return later.claim(std::chrono::seconds(30), importFile);
    });
    QDeadlineTimer deadline(60000);
    while (claim.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
           !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return claim.get();
}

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
    // Both password settings on, with the password "PW", and a phonebook of
    // one contact, "Ada".
    void guardWithPassword() {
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
    }
    // Minimized as the window manager does it, down to the platform's own
    // report, so that no late report can undo a restore after.
    static void minimize(MainWindow& w) {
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
    }
    // This copy takes the phonebook, asks for the password at start ("pw"),
    // answers later starts and goes to the task bar.
    void runGuardedAndMinimize(SingleInstance& instance) {
        ASSERT_EQ(instance.claim(), SingleInstance::Claim::First);
        PromptSeen atStart("pw");
        app = startTelvario(paths);
        ASSERT_TRUE(atStart.prompted());
        MainWindow& w = *app->mainWindow;
        answerLaterStarts(instance, [&w] { return &w; });
        ASSERT_NO_FATAL_FAILURE(minimize(w));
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
    guardWithPassword();
    const QByteArray phonebook = fileBytes(dir.path() + "/TELVA.TVD");
    const QByteArray ini = fileBytes(paths.settingsFile);

    SingleInstance instance(paths.runtimeDir, phonebookPlace(paths).file);
    ASSERT_NO_FATAL_FAILURE(runGuardedAndMinimize(instance));
    MainWindow& w = *app->mainWindow;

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

TEST_F(SingleInstanceTest, FileHandedOverIsImportedOnlyOnceThePasswordLetTheWindowBack) {
    guardWithPassword();
    const QString cards = dir.path() + "/cards.vcf";
    const QByteArray vcard = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Zoe\r\nEND:VCARD\r\n";
    writeFile(cards, vcard.toStdString());

    SingleInstance instance(paths.runtimeDir, phonebookPlace(paths).file);
    ASSERT_NO_FATAL_FAILURE(runGuardedAndMinimize(instance));
    MainWindow& w = *app->mainWindow;

    PromptSeen onRestore("pw");
    EXPECT_EQ(claimFromElsewhere(paths.runtimeDir, phonebookPlace(paths).file, cards),
              SingleInstance::Claim::Forwarded);
    ASSERT_TRUE(QTest::qWaitFor([&] { return onRestore.prompted(); }, 30000));
    EXPECT_EQ(onRestore.contactsInList, 1) << "nothing imported before the password";
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.list().count() == 2; }, 30000));
    EXPECT_TRUE(w.isModified());
    EXPECT_EQ(fileBytes(cards), vcard) << "the handed file is only read";
    ASSERT_TRUE(w.close());
    EXPECT_EQ(namesIn(dir.path() + "/TELVA.TVD"), (std::vector<std::string>{"Ada", "Zoe"}));
}

TEST_F(SingleInstanceTest, RequestCarriesTheFileToImportWhateverItsName) {
    SingleInstance instance(paths.runtimeDir, dir.path() + "/TELVA.TVD");
    ASSERT_EQ(instance.claim(), SingleInstance::Claim::First);
    QSignalSpy requests(&instance, &SingleInstance::activationRequested);
    const QString cwd = QDir::currentPath();
    const struct {
        const char* what;
        QString file;
        QString handed;
    } cases[] = {
        {"none", "", ""},
        {"plain", dir.path() + "/cards.vcf", dir.path() + "/cards.vcf"},
        {"spaces, percent signs, a line break", dir.path() + "/a b%41%\nc.csv",
         dir.path() + "/a b%41%\nc.csv"},
        {"letters beyond ASCII", dir.path() + "/Adressbuch \u00C4\u260E.vcf",
         dir.path() + "/Adressbuch \u00C4\u260E.vcf"},
        {"relative: to the later start's folder", "rel.vcf", cwd + "/rel.vcf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        requests.clear();
        EXPECT_EQ(claimFromElsewhere(paths.runtimeDir, dir.path() + "/TELVA.TVD", c.file),
                  SingleInstance::Claim::Forwarded);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !requests.isEmpty(); }, 30000));
        EXPECT_EQ(requests.takeFirst().at(0).toString(), c.handed);
    }
}

TEST_F(SingleInstanceTest, FolderThatOthersCanChangeHoldsNoLock) {
    const QString target = dir.path() + "/private";
    ASSERT_EQ(::mkdir(QFile::encodeName(target).constData(), 0700), 0);
    const struct {
        const char* what;
        mode_t mode;  // 0: a link to the private folder instead
        bool otherOwner;
    } cases[] = {
        {"anyone may write", 01777, false},
        {"its group may write", 0770, false},
        {"a link to a private folder", 0, false},
        {"another user's", 0700, true},
    };
    bool skipped = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.otherOwner && ::geteuid() != 0) {
            skipped = true;
            continue;
        }
        const QString folder = dir.path() + "/" + QString::fromLatin1(c.what);
        const QByteArray name = QFile::encodeName(folder);
        if (c.mode == 0) {
            ASSERT_TRUE(QFile::link(target, folder));
        } else {
            ASSERT_EQ(::mkdir(name.constData(), 0700), 0);
            ASSERT_EQ(::chmod(name.constData(), c.mode), 0);
        }
        if (c.otherOwner) {
            ASSERT_EQ(::lchown(name.constData(), kOtherUser, kOtherUser), 0);
        }
        EXPECT_FALSE(SingleInstance::isPrivateFolder(folder));
        SingleInstance instance(folder, dir.path() + "/TELVA.TVD");
        EXPECT_EQ(instance.claim(std::chrono::milliseconds(300)), SingleInstance::Claim::Unguarded);
        EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            << "nothing made there";
    }
    EXPECT_TRUE(SingleInstance::isPrivateFolder(target));
    if (skipped)
        GTEST_SKIP() << "a folder of another user needs root to make";
}

TEST_F(SingleInstanceTest, WhatOthersLeftAtTheLocksNameIsClearedAway) {
    const QString phonebook = dir.path() + "/TELVA.TVD";
    const QString lock = SingleInstance(paths.runtimeDir, phonebook).lockFileName();
    // A lock's content as this process, alive, would write it: a lock that
    // counted would hold the phonebook.
    QByteArray liveLock;
    {
        QLockFile held(dir.path() + "/sample.lock");
        ASSERT_TRUE(held.tryLock(0));
        liveLock = fileBytes(held.fileName());
    }
    const QByteArray deadLock =
        "999999999\ntelvario\n" + QSysInfo::machineHostName().toUtf8() + "\n";
    const struct {
        const char* what;
        bool otherOwner;
        std::function<void()> plant;
        QStringList planted;  // what is handed to the other user
    } cases[] = {
        {"another user's lock naming a live copy",
         true,
         [&] { writeFile(lock, liveLock.toStdString()); },
         {lock}},
        {"another user's folder with a file in it",
         true,
         [&] {
             ASSERT_TRUE(QDir().mkpath(lock));
             writeFile(lock + "/x", "x");
         },
         {lock + "/x", lock}},
        {"another user's removal lock beside a stale lock",
         true,
         [&] {
             writeFile(lock, deadLock.toStdString());
             writeFile(lock + ".rmlock", liveLock.toStdString());
         },
         {lock + ".rmlock"}},
        {"a folder of the user's own", false, [&] { ASSERT_TRUE(QDir().mkpath(lock)); }, {}},
    };
    bool skipped = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.otherOwner && ::geteuid() != 0) {
            skipped = true;
            continue;
        }
        ASSERT_NO_FATAL_FAILURE(c.plant());
        for (const QString& p : c.planted) {
            ASSERT_EQ(::lchown(QFile::encodeName(p).constData(), kOtherUser, kOtherUser), 0);
        }
        {
            SingleInstance instance(paths.runtimeDir, phonebook);
            EXPECT_EQ(instance.claim(std::chrono::milliseconds(300)), SingleInstance::Claim::First);
            struct stat st;
            ASSERT_EQ(::lstat(QFile::encodeName(lock).constData(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_uid, ::geteuid());
        }
        EXPECT_FALSE(QFileInfo::exists(lock)) << "the lock goes with its copy";
    }
    if (skipped)
        GTEST_SKIP() << "files of another user need root to make";
}

TEST_F(SingleInstanceTest, PeerOfAnotherUserIsNeitherAnsweredNorObeyed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a peer of another user needs root to start";
    SingleInstance instance(paths.runtimeDir, dir.path() + "/TELVA.TVD");
    ASSERT_EQ(instance.claim(), SingleInstance::Claim::First);
    QSignalSpy requests(&instance, &SingleInstance::activationRequested);
    // Let the other user reach the socket (root may reach any), while the
    // folder stays closed to writes.
    for (const QString& d : {dir.path(), paths.runtimeDir}) {
        ASSERT_EQ(::chmod(QFile::encodeName(d).constData(), 0711), 0);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(instance.socketName()).constData(), 0777), 0);
    const sockaddr_un address = socketAddress(instance.socketName());

    // Exit status: 0 connected and got no answer, 1 got one, 2 could not
    // connect or send.
    const pid_t peer = ::fork();
    ASSERT_GE(peer, 0);
    if (peer == 0) {
        becomeInChild(kOtherUser);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 ||
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            ::_exit(2);
        const char request[] = "activate /tmp/planted.vcf\n";
        if (::write(fd, request, sizeof request - 1) != ssize_t(sizeof request - 1))
            ::_exit(2);
        const int answer = readToEnd(fd);
        ::_exit(answer == 0 ? 0 : 1);
    }
    EXPECT_EQ(waitForChild(peer), 0);

    // The user's own later start, after: its request is the only one.
    EXPECT_EQ(
        claimFromElsewhere(paths.runtimeDir, dir.path() + "/TELVA.TVD", dir.path() + "/a.vcf"),
        SingleInstance::Claim::Forwarded);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !requests.isEmpty(); }, 30000));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().at(0).toString(), dir.path() + "/a.vcf");
}

TEST_F(SingleInstanceTest, CopyOfAnotherUserOnTheSocketIsNotAsked) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a listener of another user needs root to start";
    const QString phonebook = dir.path() + "/TELVA.TVD";
    SingleInstance holder(paths.runtimeDir, phonebook);
    ASSERT_EQ(holder.claim(), SingleInstance::Claim::First);
    // In the holder's place on the socket: a listener that answers "ok" to
    // everyone. Its socket file is the user's own (made before it turned
    // into the other user), so only the user id on the socket gives it away.
    ASSERT_TRUE(QFile::remove(holder.socketName()));
    const sockaddr_un address = socketAddress(holder.socketName());
    int stop[2];
    int report[2];
    ASSERT_EQ(::pipe(stop), 0);
    ASSERT_EQ(::pipe(report), 0);
    const pid_t listener = ::fork();
    ASSERT_GE(listener, 0);
    if (listener == 0) {
        ::close(stop[1]);
        ::close(report[0]);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            ::_exit(2);
        becomeInChild(kOtherUser);
        if (::listen(fd, 8) != 0)
            ::_exit(2);
        int seen[2] = {0, 0};  // connections, bytes sent to it
        for (;;) {
            pollfd p[2] = {{fd, POLLIN, 0}, {stop[0], POLLIN, 0}};
            if (::poll(p, 2, 60000) <= 0 || p[1].revents)
                break;
            const int peer = ::accept(fd, nullptr, nullptr);
            if (peer < 0)
                break;
            ++seen[0];
            const bool answered = ::write(peer, "ok\n", 3) == 3;
            const int bytes = answered ? readToEnd(peer) : 0;
            seen[1] += bytes > 0 ? bytes : 0;
            ::close(peer);
        }
        const bool sent = ::write(report[1], seen, sizeof seen) == ssize_t(sizeof seen);
        ::_exit(sent ? 0 : 2);
    }
    ::close(stop[0]);
    ::close(report[1]);
    // The socket is there once the listener has bound it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            struct stat st;
            return ::lstat(QFile::encodeName(holder.socketName()).constData(), &st) == 0;
        },
        30000));

    SingleInstance later(paths.runtimeDir, phonebook);
    EXPECT_EQ(later.claim(std::chrono::milliseconds(300)), SingleInstance::Claim::NoAnswer);
    ::close(stop[1]);
    int seen[2] = {-1, -1};
    EXPECT_EQ(::read(report[0], seen, sizeof seen), ssize_t(sizeof seen));
    ::close(report[0]);
    EXPECT_EQ(waitForChild(listener), 0);
    EXPECT_GE(seen[0], 1) << "the later start connected";
    EXPECT_EQ(seen[1], 0) << "and told it nothing";
}

TEST_F(SingleInstanceTest, LaterStartThatGetsNoAnswerSaysSoInABoxWithoutAWindow) {
    // A copy that holds the lock but never answers: this process.
    SingleInstance probe(paths.runtimeDir, phonebookPlace(paths).file);
    QLockFile held(probe.lockFileName());
    ASSERT_TRUE(held.tryLock(0));

    auto& application = static_cast<QApplication&>(*QCoreApplication::instance());
    EXPECT_EQ(runTelvario(application, paths), 1);
    ASSERT_EQ(prompts::shownMessages().size(), 1u);
    const prompts::ShownMessage& box = prompts::shownMessages().front();
    EXPECT_EQ(box.caption, "Telvario");
    EXPECT_EQ(box.icon, prompts::Icon::Warning);
    EXPECT_EQ(box.buttons, prompts::Buttons::Ok);
    EXPECT_TRUE(box.text.contains(QDir::toNativeSeparators(dir.path() + "/TELVA.TVD")))
        << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(
        QStringLiteral("end it (process %1)").arg(QCoreApplication::applicationPid())))
        << box.text.toStdString();
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<MainWindow*>(w), nullptr) << "no window was made";
}

}  // namespace
