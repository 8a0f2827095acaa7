// SPDX-License-Identifier: GPL-3.0-or-later
// Where the program finds its files. main() fills it once from the system;
// tests fill it with temporary directories. Nothing else in the program asks
// the environment.
#pragma once

#include <QString>
#include <optional>

// The phonebook of one run: where it is saved (`PhonebookFileName`) and the
// file its contacts come from at start-up. They differ only for an installed
// program whose data folder has no phonebook yet while a readable TELVA.TVD
// lies beside it: that one is loaded, and the first save goes to the data
// folder, leaving the program's directory untouched.
struct PhonebookPlace {
    QString file;
    QString loadFrom;
};

struct AppPaths {
    QString programDir;    // directory of the executable
    QString settingsFile;  // full path of TELVA.INI
    // $XDG_DATA_HOME/telvario: home of the phonebook when the program's
    // directory cannot be written (an installed program). Empty: the
    // phonebook always lives in the program's directory.
    QString dataDir;
    // The phonebook named on the command line, absolute; empty for TELVA.TVD
    // in its usual place.
    QString phonebookFile;
    // A file named on the command line that is not a phonebook (a vCard or
    // CSV file, say): imported into the usual phonebook after the start-up
    // load, and never written. Empty when there is none.
    QString importFile;
    // Holds the lock and the socket of the copy that runs on a phonebook.
    QString runtimeDir;
    // Where the file dialogs start while the phonebook's folder does not
    // exist yet; empty: the program's directory.
    QString homeDir;
    // The phonebook of the run once it was worked out (the start does it
    // before it takes the lock on it), so that the lock and the file commands
    // agree on it; none: phonebookPlace() works it out.
    std::optional<PhonebookPlace> place;

    // The program's directory and the XDG folders of the user who runs it.
    static AppPaths fromSystem();
};

// The phonebook of the run: `place` when it was worked out already.
PhonebookPlace phonebookPlace(const AppPaths& paths);

// TELVA.HLP beside the executable, else in ../share/telvario/ (the installed
// layout); the first place when neither holds it.
QString helpFilePath(const AppPaths& paths);
