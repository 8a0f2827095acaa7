#include "gui/mainwindow/apppaths.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// An XDG base directory: the variable when it holds an absolute path (the
// XDG rules ignore relative ones), else the default below the home folder.
QString xdgDir(const char* variable, const QString& fallbackBelowHome) {
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::homePath() + fallbackBelowHome;
}

}  // namespace

AppPaths AppPaths::fromSystem() {
    AppPaths p;
    p.programDir = QCoreApplication::applicationDirPath();
    p.settingsFile = xdgDir("XDG_CONFIG_HOME", QStringLiteral("/.config")) +
                     QStringLiteral("/telvario/TELVA.INI");
    p.dataDir =
        xdgDir("XDG_DATA_HOME", QStringLiteral("/.local/share")) + QStringLiteral("/telvario");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    p.runtimeDir = !runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir()
                       ? QDir::cleanPath(runtime)
                       : QDir::tempPath();
    p.homeDir = QDir::homePath();
    return p;
}

PhonebookPlace phonebookPlace(const AppPaths& paths) {
    if (!paths.phonebookFile.isEmpty())
        return {paths.phonebookFile, paths.phonebookFile};
    const QString besideProgram = paths.programDir + QStringLiteral("/TELVA.TVD");
    // access(2) rather than the permission bits: it answers for this user,
    // its groups and a read-only mount alike.
    if (paths.dataDir.isEmpty() ||
        ::access(QFile::encodeName(paths.programDir).constData(), W_OK) == 0)
        return {besideProgram, besideProgram};
    const QString inDataDir = paths.dataDir + QStringLiteral("/TELVA.TVD");
    if (!QFileInfo::exists(inDataDir) &&
        ::access(QFile::encodeName(besideProgram).constData(), R_OK) == 0)
        return {inDataDir, besideProgram};
    return {inDataDir, inDataDir};
}

QString helpFilePath(const AppPaths& paths) {
    const QString beside = paths.programDir + QStringLiteral("/TELVA.HLP");
    if (QFileInfo::exists(beside))
        return beside;
    const QString shared =
        QDir::cleanPath(paths.programDir + QStringLiteral("/../share/telvario/TELVA.HLP"));
    return QFileInfo::exists(shared) ? shared : beside;
}
