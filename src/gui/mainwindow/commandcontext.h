// SPDX-License-Identifier: GPL-3.0-or-later
// What a command unit needs of the program around it: the list it works on,
// the settings, the status line, the owner of its boxes, and a few steps that
// only the main window can take. The main window implements it; tests run a
// command unit against a context of their own, without any window.
#pragma once

#include <QString>
#include <functional>

class CardBook;
class PhonebookList;
class QWidget;
class StatusReporter;
struct Settings;

class CommandContext {
public:
    virtual ~CommandContext() = default;

    virtual PhonebookList& list() = 0;
    // The kept cards of the list's contacts.
    virtual CardBook& cards() = 0;
    virtual Settings& settings() = 0;
    virtual StatusReporter& status() = 0;
    // The owner of the command's message boxes and dialogs.
    virtual QWidget* boxParent() = 0;
    // The folder that the Import and Export file dialogs start in.
    virtual QString fileDialogDir() const = 0;
    // The phonebook has changed and is written at exit.
    virtual void markModified() = 0;
    // The phonebook file holds the list again.
    virtual void markSaved() = 0;
    // Counted: while any file operation runs, the events that the status line
    // lets through take no user input, so no command changes the list under it.
    virtual void beginFileOperation() = 0;
    virtual void endFileOperation() = 0;
    // Runs `reorder` with the list hidden, so that it is not redrawn while the
    // contacts move; a list that had the focus has it again afterwards.
    virtual void withListHidden(const std::function<void()>& reorder) = 0;
    // Scrolls the shown view until the contact in `row` is in sight.
    virtual void scrollToContact(int row) = 0;
    // Sets the enabled states of the commands that depend on the selection
    // and the settings.
    virtual void updateCommandStates() = 0;
};

// A file operation for as long as this lives.
class FileOperationScope {
public:
    explicit FileOperationScope(CommandContext& c) : m_c(c) { m_c.beginFileOperation(); }
    ~FileOperationScope() { m_c.endFileOperation(); }
    FileOperationScope(const FileOperationScope&) = delete;
    FileOperationScope& operator=(const FileOperationScope&) = delete;

private:
    CommandContext& m_c;
};
