// SPDX-License-Identifier: GPL-3.0-or-later
// The phonebook file of the run: the start-up load, the File menu's Save and
// Open, and the write at exit. A phonebook that the start-up could not read
// to its end is kept under a new name before the first write replaces it, so
// that the contacts the load did not reach are not lost.
#pragma once

#include <QString>

#include "gui/mainwindow/apppaths.h"

class CommandContext;

class FileCommands {
public:
    FileCommands(CommandContext& context, const AppPaths& paths);

    // Where the phonebook is written (`PhonebookFileName`).
    const QString& phonebookFileName() const { return m_place.file; }
    // The folder that holds the phonebook, where the file dialogs start; the
    // home folder while the data folder is still to be made.
    QString phonebookFolder() const;

    // There is a phonebook to read at start-up.
    bool hasStartupPhonebook() const;
    // Reads it into the list. Throws FileError; any failure marks the file
    // to be kept at the first write.
    void loadAtStartup();

    void save();
    void open();
    // The write of a changed phonebook at exit, with its own error box; a kept
    // damaged file is named in a box of its own. True when the window may
    // close: written, or the user agreed to lose the changes (`mustClose`
    // asks nothing).
    bool writeAtExit(bool mustClose);

private:
    // Binds the kept cards to the contacts just loaded; a store that cannot
    // be read is named in a box of its own.
    void bindCards();
    // SavePhonebook with PhonebookFileName; a damaged file is kept under a
    // new name first (returned, and named in the status line). Throws
    // FileError.
    QString writePhonebook();

    CommandContext& m_context;
    QString m_dataDir;
    QString m_homeDir;
    QString m_programDir;
    // `loadFrom` is the file the contacts in the list came from: the
    // phonebook itself, or the read-only copy beside an installed program
    // until the first save.
    PhonebookPlace m_place;
    // The start-up load ended with an error: the file is kept before the
    // first write replaces it.
    bool m_phonebookIncomplete = false;
};
