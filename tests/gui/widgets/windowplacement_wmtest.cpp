// SPDX-License-Identifier: GPL-3.0-or-later
// The program's windows on a real X server under a real window manager
// (Xvfb and openbox, started by this test for itself alone): every window the
// program places lies wholly on the screen's available area, the frame that
// the window manager draws included. CTest runs it at scale 1 and again with
// QT_SCALE_FACTOR=2, where the screen of 1280 by 1024 pixels is 640 by 512.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gui/mainwindow/application.h"
#include "gui/mainwindow/helpviewer.h"
#include "gui/mainwindow/mainwindow.h"
#include "support/filebytes.h"
#include "support/programdirtest.h"
#include "support/whenshown.h"
#include "support/windowparts.h"

namespace {

constexpr int kWaitMs = 30000;

// A program started for the test, ended with it (also when the test dies),
// with `environment` added to the test's own.
pid_t spawn(const std::vector<std::string>& args, int outputFd = -1,
            const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int devNull = ::open("/dev/null", O_RDWR);
    ::dup2(outputFd >= 0 ? outputFd : devNull, STDOUT_FILENO);
    ::dup2(devNull, STDERR_FILENO);
    for (const auto& [name, value] : environment)
        ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

// Xvfb on a display it picks itself, with openbox managing its windows.
class XSession {
public:
    // Empty when the session is up, else what went wrong.
    std::string start() {
        if (!m_home.isValid())
            return "no temporary folder";
        int fd[2];
        if (::pipe(fd) != 0)
            return "no pipe";
        m_server = spawn(
            {"Xvfb", "-displayfd", "1", "-ac", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"},
            fd[1]);
        ::close(fd[1]);
        std::string number;
        pollfd p{fd[0], POLLIN, 0};
        while (number.find('\n') == std::string::npos && ::poll(&p, 1, kWaitMs) == 1) {
            char c;
            if (::read(fd[0], &c, 1) != 1)
                break;
            number += c;
        }
        ::close(fd[0]);
        if (number.find('\n') == std::string::npos)
            return "Xvfb gave no display (package xvfb)";
        ::setenv("DISPLAY", (":" + number.substr(0, number.find('\n'))).c_str(), 1);

        // Openbox runs its start-up command once it manages windows, not
        // before: a window mapped while it still starts may stay unmanaged.
        // Its own settings are its defaults, not those of the user running
        // the test.
        const std::string home = m_home.path().toStdString();
        const std::string ready = home + "/ready";
        m_manager = spawn({"openbox", "--sm-disable", "--startup", "touch " + ready}, -1,
                          {{"XDG_CONFIG_HOME", home}});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (std::chrono::steady_clock::now() < deadline) {
            if (::access(ready.c_str(), F_OK) == 0)
                return {};
            int status = 0;
            if (::waitpid(m_manager, &status, WNOHANG) == m_manager)
                return "openbox ended at once (package openbox)";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return "openbox did not start managing windows";
    }
    ~XSession() {
        for (pid_t pid : {m_manager, m_server}) {
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
        }
    }

private:
    QTemporaryDir m_home;
    pid_t m_server = -1, m_manager = -1;
};

// Waits until the window manager has framed `w` and the whole frame lies on
// the available area of the screen the window is on.
void expectFramedOnScreen(QWidget& w) {
    auto frameKnown = [&w] {
        return w.isVisible() && w.windowHandle() != nullptr &&
               !w.windowHandle()->frameMargins().isNull();
    };
    auto onScreen = [&w] {
        return w.screen() != nullptr && w.screen()->availableGeometry().contains(w.frameGeometry());
    };
    const bool placed = QTest::qWaitFor([&] { return frameKnown() && onScreen(); }, kWaitMs);
    const QRect frame = w.frameGeometry();
    const QRect area = w.screen() != nullptr ? w.screen()->availableGeometry() : QRect();
    EXPECT_TRUE(frameKnown()) << w.objectName().toStdString() << " was never framed";
    EXPECT_TRUE(placed) << w.objectName().toStdString() << ": frame " << frame.x() << ","
                        << frame.y() << " " << frame.width() << "x" << frame.height()
                        << " outside the area " << area.x() << "," << area.y() << " "
                        << area.width() << "x" << area.height();
}

class Placement : public ProgramDirTest {
protected:
    void TearDown() override {
        if (app != nullptr)
            app->mainWindow->setModified(false);
        app.reset();
        ProgramDirTest::TearDown();
    }
    // The program started with `windowKeys` in the [Window] section of its
    // settings (none: no settings file, a first start).
    MainWindow& start(const QByteArray& windowKeys) {
        if (!windowKeys.isEmpty()) {
            QDir().mkpath(QFileInfo(paths.settingsFile).path());
            writeFile(paths.settingsFile, "[Window]\nStatus=1\n" + windowKeys);
        }
        app = startTelvario(paths);
        MainWindow& w = *app->mainWindow;
        if (!w.isVisible())
            w.show();
        return w;
    }
    std::unique_ptr<Application> app;
};

TEST_F(Placement, MainWindowStaysOnTheScreenWithItsFrame) {
    const struct {
        const char* what;
        QByteArray keys;
    } cases[] = {
        {"first start", {}},
        {"huge width", "Width=999999999\n"},
        {"huge height at the bottom right", "Left=5000\nTop=5000\nHeight=999999999\n"},
        {"above and left of the screen", "Left=-3000\nTop=-3000\n"},
        {"largest numbers", "Left=2147483647\nTop=2147483647\nWidth=2147483647\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectFramedOnScreen(start(c.keys));
        app.reset();
    }
}

TEST_F(Placement, BoundsThatFitAreKept) {
    MainWindow& w = start("Left=100\nTop=80\nWidth=400\nHeight=300\n");
    expectFramedOnScreen(w);
    EXPECT_EQ(w.frameGeometry().topLeft(), QPoint(100, 80));
    EXPECT_EQ(w.size(), QSize(400, 300));
}

TEST_F(Placement, HelpWindowBesideAMainWindowAtTheBottomRight) {
    MainWindow& w = start("Left=5000\nTop=5000\n");
    expectFramedOnScreen(w);
    action(w, "HelpTopics1")->trigger();
    auto* help = w.findChild<HelpViewer*>();
    ASSERT_NE(help, nullptr);
    expectFramedOnScreen(*help);
}

// The dialogs centre themselves, whatever the main window's place.
TEST_F(Placement, DialogsOpenOnTheScreen) {
    MainWindow& w = start("Left=5000\nTop=5000\n");
    expectFramedOnScreen(w);
    for (const char* command : {"New1", "Options1", "About1"}) {
        SCOPED_TRACE(command);
        WhenShown<QDialog> shown(modalDialog<QDialog>, [](QDialog& d) {
            expectFramedOnScreen(d);
            d.reject();
        });
        action(w, command)->trigger();
        EXPECT_TRUE(shown.acted());
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    XSession session;
    const std::string failed = session.start();
    if (!failed.empty()) {
        fprintf(stderr, "%s\n", failed.c_str());
        return 1;
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Telvario");
    return RUN_ALL_TESTS();
}
