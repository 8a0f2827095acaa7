// SPDX-License-Identifier: GPL-3.0-or-later
// The commands that make, change, copy, remove and select contacts: New,
// Properties, Delete, Duplicate, Select All and Invert Selection.
#pragma once

#include <QString>

class CommandContext;
class ContactEditor;

class ContactCommands {
public:
    // `editor` is the contact editor that New and Properties open.
    ContactCommands(CommandContext& context, ContactEditor& editor);

    void newContact();
    void editSelected();
    void deleteSelected();
    void duplicateSelected();
    void selectAll();
    void invertSelection();

private:
    template <typename EntryPoint>
    void runEditor(EntryPoint entry);
    bool confirmed(const QString& question);

    CommandContext& m_context;
    ContactEditor& m_editor;
};
