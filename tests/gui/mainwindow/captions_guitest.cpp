// SPDX-License-Identifier: GPL-3.0-or-later
// The captions of the program's windows as the window system shows them:
// Qt's X11 and Wayland platform layers format every title through
// QPlatformWindow::formatWindowTitle, which appends an application display
// name when one is set. The program sets none, so each caption reads as the
// program gives it.
#include <gtest/gtest.h>

#include <qpa/qplatformwindow.h>
#include <QApplication>

#include "gui/mainwindow/aboutbox.h"
#include "gui/mainwindow/application.h"
#include "gui/mainwindow/helpviewer.h"
#include "gui/mainwindow/mainwindow.h"
#include "support/programdirtest.h"
#include "support/windowparts.h"

namespace {

// Reaches the formatting the platform plugins use.
struct PlatformTitle : QPlatformWindow {
    using QPlatformWindow::formatWindowTitle;
};

QString asShown(const QString& title) {
    // The separator of the xcb and Wayland plugins.
    return PlatformTitle::formatWindowTitle(title, QStringLiteral(" \u2014 "));
}

class CaptionsTest : public ProgramDirTest {};

TEST_F(CaptionsTest, EveryCaptionReadsAsTheProgramGivesIt) {
    prepareApplication(*qApp);
    EXPECT_EQ(QCoreApplication::applicationName(), "Telvario");
    auto app = startTelvario(paths);
    AboutBox about(app->mainWindow.get());
    HelpViewer help(app->mainWindow.get());

    std::vector<QString> titles;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!w->windowTitle().isEmpty())
            titles.push_back(w->windowTitle());
    // Titles set as each window or box is used.
    for (const char* t : {"Telvario", "New Contact", "Edit Contact", "Edit Multiple Contacts",
                          "Options", "About...", "Telvario Help", "Confirm", "Information", "Error",
                          "Import File", "Export File", "Find", "Now Dialing..."})
        titles.push_back(QString::fromLatin1(t));
    ASSERT_GT(titles.size(), 14u) << "the program's windows are there";
    for (const QString& t : titles)
        EXPECT_EQ(asShown(t).toStdString(), t.toStdString());
    app->mainWindow->setModified(false);
}

}  // namespace
