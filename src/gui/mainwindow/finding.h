// SPDX-License-Identifier: GPL-3.0-or-later
// Quick find, which jumps to the first contact whose Name or Company begins
// with the typed text, and the Find dialog, which selects every contact
// holding a text in any field and says how many it found. Neither changes a
// contact, the order or the modified mark.
#pragma once

#include <QString>

class CommandContext;
class FindDialog;

class FindCommands {
public:
    explicit FindCommands(CommandContext& context);

    // `text` as typed into the quick-find field; `field` is the text of the
    // "In:" box: the Name is searched only while it reads exactly "Name".
    void quickFind(const QString& text, const QString& field);
    // Find: shows the modeless Find dialog, made at its first use and kept.
    void showFindDialog();
    // The dialog's Find Next: selects every contact that holds its text.
    void findAll();

private:
    CommandContext& m_context;
    FindDialog* m_dialog = nullptr;
};
