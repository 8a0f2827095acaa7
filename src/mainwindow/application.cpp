#include "mainwindow/application.h"

#include <QApplication>
#include <QFont>

#include "mainwindow/apppaths.h"
#include "mainwindow/tform1.h"

Application::~Application() = default;

void prepareApplication(QApplication& app) {
    // No display name: Qt would append it to every window's caption on X11
    // and Wayland ("Options — Telvario"), and the captions are the program's
    // own. The name alone is what the desktop and the task bar show.
    app.setApplicationName(QStringLiteral("Telvario"));
    // The common dialog font: 8 points at 96 dots per inch, 11 pixels high.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Nimbus Sans"),
                                QStringLiteral("DejaVu Sans")});
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    app.setFont(font);
}

std::unique_ptr<Application> startTelvario(const AppPaths& paths) {
    auto a = std::make_unique<Application>();
    // The window makes its dialogs itself, in their order.
    a->Form1 = std::make_unique<TForm1>(paths);
    return a;
}

int runTelvario(QApplication& app, const AppPaths& paths) {
    prepareApplication(app);
    auto a = startTelvario(paths);
    // A wrong password at start-up has closed the never-shown window.
    if (a->Form1->ClosingAfterWrongPassword)
        return 0;
    if (!a->Form1->isVisible())
        a->Form1->show();
    app.setQuitOnLastWindowClosed(true);
    return app.exec();
}
