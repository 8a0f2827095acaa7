/*
 * Builds the paths as strings and creates no directory; the application object must exist first,
 * since applicationDirPath() depends on it.
 */
#include "mainwindow/apppaths.h"

#include <QCoreApplication>
#include <QDir>

AppPaths AppPaths::fromSystem() {
    AppPaths p;
    p.programDir = QCoreApplication::applicationDirPath();
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative value is ignored like an unset one, as the XDG specification asks.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    p.settingsFile = config + QStringLiteral("/telvario/TELVA.INI");
    return p;
}
