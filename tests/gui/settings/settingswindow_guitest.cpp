// SPDX-License-Identifier: GPL-3.0-or-later
// The settings across a restart of the real main window: placement, state,
// view style and bars come back as they were left (on the screen), and a
// settings file that cannot be written is reported without losing the
// phonebook.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "core/model/phonebooklist.h"
#include "core/settings/profilefile.h"
#include "core/settings/settings.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/widgets/prompts.h"
#include "gui/widgets/toolbarpanel.h"
#include "support/programdirtest.h"
#include "support/windowparts.h"

namespace {

class SettingsWindowTest : public ProgramDirTest {
protected:
    ProfileFile file() const { return ProfileFile::load(paths.settingsFile); }
};

TEST_F(SettingsWindowTest, FirstCloseWritesEveryKey) {
    auto w = start();
    ASSERT_TRUE(w->close());
    const ProfileFile f = file();
    EXPECT_EQ(f.readInteger("Window", "Status", 0), 1);
    EXPECT_EQ(f.readInteger("Window", "Left", 0), 349);
    EXPECT_EQ(f.readInteger("Window", "Top", 0), 239);
    EXPECT_EQ(f.readInteger("Window", "Width", 0), 444);
    EXPECT_EQ(f.readInteger("Window", "Height", 0), 353);
    EXPECT_EQ(f.readInteger("Window", "Toolbar", 0), 1);
    EXPECT_EQ(f.readString("Print", "Name", ""), "Courier New");
    EXPECT_EQ(f.readInteger("Modem", "Dial", 0), 1);
    EXPECT_EQ(f.keys("Password"), (std::vector<std::string>{"Enabled", "Minimize", "Code"}));
    EXPECT_FALSE(QFile::exists(dir.path() + "/TELVA.TVD")) << "an unchanged list is not written";
}

TEST_F(SettingsWindowTest, WindowAndRecordSurviveARestart) {
    {
        auto w = start();
        w->move(100, 120);  // the outer frame's place, as the file keeps it
        w->resize(500, 400);
        action(*w, "Details1")->trigger();
        action(*w, "Toolbar1")->trigger();
        action(*w, "AutoArrange1")->trigger();
        w->settings().DialEnabled = true;
        w->settings().OutsideLine = "0W";
        w->settings().GivenNameFirst = false;
        ASSERT_TRUE(w->close());
    }
    auto w = start();
    EXPECT_EQ(w->windowBounds(), QRect(100, 120, 500, 400));
    EXPECT_EQ(w->currentViewStyle(), MainWindow::Details);
    EXPECT_TRUE(action(*w, "Details1")->isChecked());
    EXPECT_FALSE(action(*w, "Toolbar1")->isChecked());
    EXPECT_FALSE(control<ToolbarPanel>(*w, "Toolbar")->isVisible());
    EXPECT_TRUE(action(*w, "StatusBar1")->isChecked());
    EXPECT_TRUE(action(*w, "AutoArrange1")->isChecked());
    EXPECT_TRUE(w->settings().DialEnabled);
    EXPECT_EQ(w->settings().OutsideLine, "0W");
    EXPECT_FALSE(w->settings().GivenNameFirst);
}

TEST_F(SettingsWindowTest, MaximizedAtCloseKeepsTheNormalBounds) {
    {
        auto w = start();
        w->setGeometry(QRect(50, 60, 480, 360));
        ASSERT_TRUE(w->close());
    }
    {
        auto w = start();
        w->showMaximized();
        ASSERT_TRUE(w->close());
    }
    const ProfileFile f = file();
    EXPECT_EQ(f.readInteger("Window", "Status", 0), 3);
    EXPECT_EQ(f.readInteger("Window", "Width", 0), 480);
    EXPECT_EQ(f.readInteger("Window", "Height", 0), 360);
    auto w = start();
    EXPECT_TRUE(w->windowState() & Qt::WindowMaximized);
    w->showNormal();
    EXPECT_EQ(w->size(), QSize(480, 360));
}

// A settings file that cannot be written is reported, and the phonebook is
// saved all the same; the failed settings write alone does not keep the
// window open.
TEST_F(SettingsWindowTest, UnwritableSettingsFileStillSavesThePhonebook) {
    // A file where the settings directory should be: the directory cannot be made.
    QFile blocker(dir.path() + "/config");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto w = start();
    w->list().append(Contact::make("Kept", "", "", "", "", ""));
    w->setModified(true);
    EXPECT_TRUE(w->close());
    ASSERT_EQ(prompts::shownMessages().size(), 1u);
    EXPECT_EQ(prompts::shownMessages()[0].caption, "Telvario");
    EXPECT_EQ(prompts::shownMessages()[0].icon, prompts::Icon::Error);
    EXPECT_EQ(prompts::shownMessages()[0].text, "Unable to write to " + paths.settingsFile + ".");
    EXPECT_EQ(QFileInfo(dir.path() + "/TELVA.TVD").size(), 247);
}

// Bounds in the file are kept where they fit the available screen area;
// anything else is moved and shrunk onto it.
TEST_F(SettingsWindowTest, WindowBoundsStayOnTheScreen) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* name;
        int left, top, width, height;  // as the file holds them
        QRect expected;
    };
    const Case cases[] = {
        {"fits", 100, 120, 500, 400, QRect(100, 120, 500, 400)},
        {"far left", -99999, 120, 500, 400, QRect(area.left(), 120, 500, 400)},
        {"beyond the bottom right", area.right() + 500, area.bottom() + 500, 500, 400,
         QRect(area.left() + area.width() - 500, area.top() + area.height() - 400, 500, 400)},
        {"huge", 0, 0, 999999999, 999999999, area},
        {"huge and far off", 2147483000, -2147483000, 2147483647, 300,
         QRect(area.left(), area.top(), area.width(), 300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProfileFile f;
        f.writeInteger("Window", "Status", 1);
        f.writeInteger("Window", "Left", c.left);
        f.writeInteger("Window", "Top", c.top);
        f.writeInteger("Window", "Width", c.width);
        f.writeInteger("Window", "Height", c.height);
        f.save(paths.settingsFile);
        auto w = start();
        EXPECT_EQ(w->windowBounds(), c.expected);
        w->grab();  // paints every control at that size
        w->close();
    }
}

}  // namespace
