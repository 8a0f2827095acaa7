// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/mainwindow/application.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QTimer>
#include <chrono>
#include <cstdio>

#include "core/model/phonebookfile.h"
#include "gui/mainwindow/apppaths.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/mainwindow/singleinstance.h"
#include "gui/widgets/prompts.h"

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

// The options that Qt's application object takes for itself, with whether
// each takes a value: known here so that an unknown option is refused before
// anything needs a display.
struct QtOption {
    const char* name;
    bool takesValue;
};
constexpr QtOption kQtOptions[] = {
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"geometry", true},
    {"qwindowtitle", true},
    {"title", true},
    {"qwindowicon", true},
    {"icon", true},
    {"session", true},
    {"display", true},
    {"name", true},
    {"visual", true},
    {"style", true},
    {"stylesheet", true},
    {"qmljsdebugger", true},
    {"reverse", false},
    {"widgetcount", false},
    {"testability", false},
    {"sync", false},
    {"nograb", false},
    {"dograb", false},
};

void addQtOptions(QCommandLineParser& parser) {
    for (const QtOption& o : kQtOptions) {
        QCommandLineOption option(QString::fromLatin1(o.name));
        if (o.takesValue)
            option.setValueName(QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

int failWith(const QString& message) {
    printTo(
        stderr,
        QStringLiteral("telvario: %1\nTry 'telvario --help' for more information.\n").arg(message));
    return 1;
}

// More than one file, or a folder: named on standard error, status 1.
std::optional<int> refuseFiles(const QStringList& files) {
    if (files.size() > 1)
        return failWith(QStringLiteral("only one phonebook file can be given."));
    if (files.size() == 1 && QFileInfo(files.first()).isDir())
        return failWith(QStringLiteral("%1 is a folder, not a phonebook file.")
                            .arg(QDir::toNativeSeparators(files.first())));
    return std::nullopt;
}

}  // namespace

std::optional<int> answerWithoutWindow(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    Options o;
    // Qt's own options are known here too, so that anything else is named
    // and refused before the application object would need a display.
    addQtOptions(o.parser);
    const bool parsed = o.parser.parse(args);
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
    if (!parsed)
        return failWith(o.parser.errorText());
    return refuseFiles(o.parser.positionalArguments());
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
    if ((line.exitCode = refuseFiles(files)))
        return line;
    if (files.size() == 1) {
        const QFileInfo file(files.first());
        const QString path = QDir::cleanPath(file.absoluteFilePath());
        // A file that is not a phonebook (a vCard or CSV file opened with
        // the program, say) is never taken as one: written at exit, it would
        // be lost. It is imported into the usual phonebook instead.
        if (recognizePhonebookFile(path) == PhonebookFileKind::Other)
            line.importFile = path;
        else
            line.phonebookFile = path;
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

namespace {

// Files that later starts handed over, imported in their order once the
// window is free to take them: shown, not minimized, with no dialog open
// (the password of a guarded restore, say) and no command at work (its wait
// cursor is up; a file operation lets the socket's events through). While a
// file waits, the window is looked at again a few times a second.
class HandedFiles : public QObject {
public:
    HandedFiles(std::function<MainWindow*()> mainWindow, QObject* parent)
        : QObject(parent), m_mainWindow(std::move(mainWindow)) {
        m_again.setInterval(200);
        connect(&m_again, &QTimer::timeout, this, [this] { importWhenFree(); });
    }
    // Not at once: a guarded restore opens its password prompt from a posted
    // event, after the request that restored the window.
    void add(const QString& file) {
        m_files << file;
        m_again.start();
    }

private:
    static bool isFree(const MainWindow& w) {
        return w.isVisible() && !(w.windowState() & Qt::WindowMinimized) && !w.startupPending() &&
               !QApplication::activeModalWidget() && !QApplication::overrideCursor();
    }
    void importWhenFree() {
        if (m_importing)
            return;
        MainWindow* w = m_mainWindow();
        if (w && w->closingAfterWrongPassword()) {
            m_files.clear();
        } else if (w) {
            m_importing = true;
            while (!m_files.isEmpty() && isFree(*w))
                w->importNamedFile(m_files.takeFirst());
            m_importing = false;
        }
        if (m_files.isEmpty())
            m_again.stop();
    }

    std::function<MainWindow*()> m_mainWindow;
    QStringList m_files;
    QTimer m_again;
    bool m_importing = false;
};

// What the user is told when a copy holds the phonebook but does not answer,
// and what to do about it.
QString noAnswerText(const QString& phonebook, qint64 holder) {
    const QString end =
        holder > 0 ? QStringLiteral("If it does not respond, end it (process %1)").arg(holder)
                   : QStringLiteral("If it does not respond, end it");
    return QStringLiteral(
               "Telvario already runs on %1 but does not answer.\n\nSwitch to its "
               "window: it may be waiting for you in a dialog. %2, then start "
               "Telvario again.")
        .arg(QDir::toNativeSeparators(phonebook), end);
}

}  // namespace

void answerLaterStarts(SingleInstance& instance, const std::function<MainWindow*()>& mainWindow) {
    auto* handed = new HandedFiles(mainWindow, &instance);
    QObject::connect(&instance, &SingleInstance::activationRequested, &instance,
                     [mainWindow, handed](const QString& importFile) {
                         if (!importFile.isEmpty())
                             handed->add(importFile);
                         if (QWidget* modal = QApplication::activeModalWidget()) {
                             modal->raise();
                             modal->activateWindow();
                             return;
                         }
                         // While the main window is still being made, it
                         // comes up by itself.
                         MainWindow* w = mainWindow();
                         if (w && !w->closingAfterWrongPassword())
                             bringToFront(*w);
                     });
}

int runTelvario(QApplication& app, const AppPaths& pathsOfTheSystem) {
    prepareApplication(app);
    std::unique_ptr<Application> a;
    std::unique_ptr<SingleInstance> instance;
    // The lock is on the phonebook of this run (the usual one when the
    // command line named a file to import), worked out once: the file
    // commands get the same.
    AppPaths paths = pathsOfTheSystem;
    paths.place = phonebookPlace(paths);
    const QString phonebook = paths.place->file;
    SingleInstance::Claim claim = SingleInstance::Claim::Unguarded;
    if (!paths.runtimeDir.isEmpty()) {
        instance = std::make_unique<SingleInstance>(paths.runtimeDir, phonebook);
        claim = instance->claim(std::chrono::seconds(10), paths.importFile);
    }
    switch (claim) {
        case SingleInstance::Claim::Forwarded:
            return 0;
        case SingleInstance::Claim::NoAnswer: {
            // Also in a box: a start from the desktop's menu has no
            // standard error, and no window yet.
            const QString text = noAnswerText(phonebook, instance->lockHolder());
            printTo(stderr, QStringLiteral("telvario: %1\n")
                                .arg(text)
                                .replace(QStringLiteral("\n\n"), QStringLiteral(" ")));
            prompts::message(nullptr, QStringLiteral("Telvario"), text, prompts::Icon::Warning);
            return 1;
        }
        case SingleInstance::Claim::Unguarded:
            printTo(stderr,
                    QStringLiteral("telvario: no folder of this user's own holds the lock of the "
                                   "running copy; another copy may run on %1 too.\n")
                        .arg(QDir::toNativeSeparators(phonebook)));
            break;
        case SingleInstance::Claim::First:
            answerLaterStarts(*instance, [&a] { return a ? a->mainWindow.get() : nullptr; });
            break;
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
