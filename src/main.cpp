// Builds the application object and hands it the paths of its files.
#include <QApplication>

#include "mainwindow/application.h"
#include "mainwindow/apppaths.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return runTelvario(app, AppPaths::fromSystem());
}
