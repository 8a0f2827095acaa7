#include "gui/mainwindow/application.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <cstdio>

#include "gui/mainwindow/apppaths.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/mainwindow/singleinstance.h"

Application::~Application() = default;

namespace {

const char* const kVersion = TELVARIO_VERSION;

// The options of the program; Qt's own (-platform, -style, ...) are taken by
// the application object.
struct Options {
    QCommandLineParser parser;
    QCommandLineOption help = parser.addHelpOption();
    QCommandLineOption version = parser.addVersionOption();

    Options() {
        parser.setApplicationDescription(
            QStringLiteral("Telvario %1, a desktop phonebook.").arg(QLatin1String(kVersion)));
        parser.addPositionalArgument(
            QStringLiteral("phonebook"),
            QStringLiteral("The phonebook file to use instead of TELVA.TVD. A file that does "
                           "not exist yet starts an empty phonebook, saved there."),
            QStringLiteral("[phonebook]"));
        // Single-dash words are whole options, as Qt's own are.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    }
};

void printTo(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

int failWith(const QString& message) {
    printTo(
        stderr,
        QStringLiteral("telvario: %1\nTry 'telvario --help' for more information.\n").arg(message));
    return 1;
}

}  // namespace

std::optional<int> answerWithoutWindow(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    Options o;
    // Unknown options may be Qt's own: only help and version count here.
    o.parser.parse(args);
    if (o.parser.isSet(QStringLiteral("help-all")))
        return std::nullopt;  // lists Qt's options too, which needs the application
    if (o.parser.isSet(o.help)) {
        const QString name =
            args.isEmpty() ? QStringLiteral("telvario") : QFileInfo(args.first()).fileName();
        QString text = o.parser.helpText();
        text.replace(QStringLiteral("<executable_name>"), name);
        printTo(stdout, text);
        return 0;
    }
    if (o.parser.isSet(o.version)) {
        printTo(stdout, QStringLiteral("Telvario %1\n").arg(QLatin1String(kVersion)));
        return 0;
    }
    return std::nullopt;
}

CommandLine parseCommandLine(const QStringList& arguments) {
    CommandLine line;
    Options o;
    if (!o.parser.parse(arguments)) {
        line.exitCode = failWith(o.parser.errorText());
        return line;
    }
    if (o.parser.isSet(QStringLiteral("help-all")))
        o.parser.process(arguments);  // prints the help with Qt's options and exits
    const QStringList files = o.parser.positionalArguments();
    if (files.size() > 1) {
        line.exitCode = failWith(QStringLiteral("only one phonebook file can be given."));
        return line;
    }
    if (files.size() == 1) {
        const QFileInfo file(files.first());
        if (file.isDir()) {
            line.exitCode = failWith(QStringLiteral("%1 is a folder, not a phonebook file.")
                                         .arg(QDir::toNativeSeparators(files.first())));
            return line;
        }
        line.phonebookFile = QDir::cleanPath(file.absoluteFilePath());
    }
    return line;
}

void prepareApplication(QApplication& app) {
    // No display name: Qt would append it to every window's caption on X11
    // and Wayland ("Options — Telvario"), and the captions are the program's
    // own. The name alone is what the desktop and the task bar show.
    app.setApplicationName(QStringLiteral("Telvario"));
    app.setApplicationVersion(QLatin1String(kVersion));
    // The name of the desktop entry, so that the task bar (and Wayland)
    // match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(TELVARIO_APP_ID));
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
    a->mainWindow = std::make_unique<MainWindow>(paths);
    return a;
}

void bringToFront(MainWindow& w) {
    if (w.windowState() & Qt::WindowMinimized)
        w.setWindowState((w.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    if (!w.isVisible())
        w.show();
    w.raise();
    w.activateWindow();
}

void answerLaterStarts(SingleInstance& instance, const std::function<MainWindow*()>& mainWindow) {
    QObject::connect(&instance, &SingleInstance::activationRequested, &instance, [mainWindow] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->raise();
            modal->activateWindow();
            return;
        }
        // While the main window is still being made, it comes up by itself.
        MainWindow* w = mainWindow();
        if (w && !w->closingAfterWrongPassword())
            bringToFront(*w);
    });
}

int runTelvario(QApplication& app, const AppPaths& paths) {
    prepareApplication(app);
    std::unique_ptr<Application> a;
    std::unique_ptr<SingleInstance> instance;
    if (!paths.runtimeDir.isEmpty()) {
        const QString phonebook = phonebookPlace(paths).file;
        instance = std::make_unique<SingleInstance>(paths.runtimeDir, phonebook);
        switch (instance->claim()) {
            case SingleInstance::Claim::Forwarded:
                return 0;
            case SingleInstance::Claim::NoAnswer:
                printTo(stderr, QStringLiteral("telvario: a copy of Telvario already runs on %1 "
                                               "but does not answer.\n")
                                    .arg(QDir::toNativeSeparators(phonebook)));
                return 1;
            case SingleInstance::Claim::First:
            case SingleInstance::Claim::Unguarded:
                break;
        }
        answerLaterStarts(*instance, [&a] { return a ? a->mainWindow.get() : nullptr; });
    }
    a = startTelvario(paths);
    // A wrong password at start-up has closed the never-shown window.
    if (a->mainWindow->closingAfterWrongPassword())
        return 0;
    if (!a->mainWindow->isVisible())
        a->mainWindow->show();
    app.setQuitOnLastWindowClosed(true);
    return app.exec();
}
