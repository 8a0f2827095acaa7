// SPDX-License-Identifier: GPL-3.0-or-later
// Program start: reads the command line, makes sure one copy runs per
// phonebook, creates the windows in their order and runs the event loop.
#pragma once

#include <QApplication>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class SingleInstance;
class MainWindow;
struct AppPaths;

// The windows of one run, made in the order the program needs them.
struct Application {
    std::unique_ptr<MainWindow> mainWindow;
    // The single dialogs (editor, options, dial, password prompt) are
    // children of the main window, made by it.
    ~Application();
};

// What the command line asks of this run.
struct CommandLine {
    // Set when the run ends at once (help, version, an error): its status.
    std::optional<int> exitCode;
    // The phonebook named on the command line, absolute; empty for TELVA.TVD.
    QString phonebookFile;
    // A file named on the command line that is not a phonebook, absolute:
    // imported into the usual phonebook, never written.
    QString importFile;
};
// Before the application object exists: --help and --version print to
// standard output and give the status to end with, and an unknown option is
// named on standard error with status 1, all without needing a display.
// Qt's own options pass unremarked.
std::optional<int> answerWithoutWindow(int argc, char** argv);
// After the application object has taken Qt's own options out of
// `arguments`: an unknown option or a second file is named on standard error
// and ends the run with status 1.
CommandLine parseCommandLine(const QStringList& arguments);

// Sets the application's title, version, desktop entry and common font.
void prepareApplication(QApplication& app);
// Answers later starts on the same phonebook: the open modal dialog (a
// password prompt, say) comes to the front, else the main window, restored
// from the task bar.
void answerLaterStarts(SingleInstance& instance, const std::function<MainWindow*()>& mainWindow);
// Brings the main window to the front, restoring it when it is minimized;
// a guarded restore asks for the password first.
void bringToFront(MainWindow& w);
// Makes the main window (which reads the settings and loads the phonebook)
// and then the dialogs, in their order.
std::unique_ptr<Application> startTelvario(const AppPaths& paths);
// Starts, shows the main window and runs the event loop to the end; with a
// copy running on the same phonebook, brings that one forward instead and
// returns 0 at once.
int runTelvario(QApplication& app, const AppPaths& paths);
