#include "mainwindow/application.h"

#include <QApplication>

#include "mainwindow/apppaths.h"

int runTelvario(QApplication& app, const AppPaths&) {
    app.setApplicationName(QStringLiteral("Telvario"));
    return 0;
}
