// Where the program finds its files. main() fills it once from the system;
// tests fill it with a temporary directory.
#pragma once

#include <QString>

struct AppPaths {
    QString programDir;    // holds TELVA.TVD and TELVA.HLP
    QString settingsFile;  // full path of TELVA.INI

    // The program's directory and $XDG_CONFIG_HOME/telvario/TELVA.INI.
    static AppPaths fromSystem();
};
