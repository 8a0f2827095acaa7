// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the command line, builds the application object and hands it the
// paths of its files: the only place that asks the environment.
#include <QApplication>

#include "gui/mainwindow/application.h"
#include "gui/mainwindow/apppaths.h"

int main(int argc, char** argv) {
    if (const auto status = answerWithoutWindow(argc, argv))
        return *status;
    QApplication app(argc, argv);
    const CommandLine line = parseCommandLine(QCoreApplication::arguments());
    if (line.exitCode)
        return *line.exitCode;
    AppPaths paths = AppPaths::fromSystem();
    paths.phonebookFile = line.phonebookFile;
    paths.importFile = line.importFile;
    return runTelvario(app, paths);
}
