// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/mainwindow/apppaths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "gui/mainwindow/singleinstance.h"

namespace {

// An XDG base directory: the variable when it holds an absolute path (the
// XDG rules ignore relative ones), else the default below the home folder.
QString xdgDir(const char* variable, const QString& fallbackBelowHome) {
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::homePath() + fallbackBelowHome;
}

// A folder for the lock and the socket of the running copy that no other
// user can write, so that nobody can plant a lock there to keep the program
// from starting, or a socket that answers for it: $XDG_RUNTIME_DIR when it is
// such a folder; else the private folder "runtime-<user>" in the temporary
// folder, where Qt keeps its runtime files without $XDG_RUNTIME_DIR; and when
// another user has taken that name, one below the user's own cache folder.
// Empty when none of them is private: the program then runs without the lock.
// (Qt's own choice is not asked: it would take a relative $XDG_RUNTIME_DIR
// and make that folder wherever the program was started.)
QString privateRuntimeDir() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (SingleInstance::isPrivateFolder(runtime))
        return QDir::cleanPath(runtime);
    const passwd* user = ::getpwuid(::geteuid());
    const QString inTemp =
        QDir::tempPath() + QStringLiteral("/runtime-") +
        (user ? QString::fromLocal8Bit(user->pw_name) : QString::number(::geteuid()));
    ::mkdir(QFile::encodeName(inTemp).constData(), 0700);
    if (SingleInstance::isPrivateFolder(inTemp))
        return inTemp;
    const QString cache = xdgDir("XDG_CACHE_HOME", QStringLiteral("/.cache"));
    const QString inCache = cache + QStringLiteral("/telvario");
    if (QDir().mkpath(cache))
        ::mkdir(QFile::encodeName(inCache).constData(), 0700);
    return SingleInstance::isPrivateFolder(inCache) ? inCache : QString();
}

}  // namespace

AppPaths AppPaths::fromSystem() {
    AppPaths p;
    p.programDir = QCoreApplication::applicationDirPath();
    p.settingsFile = xdgDir("XDG_CONFIG_HOME", QStringLiteral("/.config")) +
                     QStringLiteral("/telvario/TELVA.INI");
    p.dataDir =
        xdgDir("XDG_DATA_HOME", QStringLiteral("/.local/share")) + QStringLiteral("/telvario");
    p.runtimeDir = privateRuntimeDir();
    p.homeDir = QDir::homePath();
    return p;
}

PhonebookPlace phonebookPlace(const AppPaths& paths) {
    if (paths.place)
        return *paths.place;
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
