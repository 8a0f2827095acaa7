// SPDX-License-Identifier: GPL-3.0-or-later
// Each command checks the selected count itself, so an enabled menu item
// never runs a command whose precondition does not hold.
#include "gui/mainwindow/contactcommands.h"

#include <QObject>

#include "core/cards/cardbook.h"
#include "core/model/ansicodec.h"
#include "core/model/phonebooklist.h"
#include "gui/editor/contacteditor.h"
#include "gui/mainwindow/commandcontext.h"
#include "gui/widgets/prompts.h"

ContactCommands::ContactCommands(CommandContext& context, ContactEditor& editor)
    : m_context(context), m_editor(editor) {}

// Runs one editor entry point listening for its OK, which marks the
// phonebook as modified.
template <typename EntryPoint>
void ContactCommands::runEditor(EntryPoint entry) {
    QMetaObject::Connection c = QObject::connect(&m_editor, &ContactEditor::phonebookModified,
                                                 [this] { m_context.markModified(); });
    struct Disconnect {
        QMetaObject::Connection& c;
        ~Disconnect() { QObject::disconnect(c); }
    } disconnectAtEnd{c};
    (m_editor.*entry)();
}

bool ContactCommands::confirmed(const QString& question) {
    return prompts::message(m_context.boxParent(), QStringLiteral("Confirm"), question,
                            prompts::Icon::Question,
                            prompts::Buttons::YesNo) == prompts::Answer::Yes;
}

void ContactCommands::newContact() {
    runEditor(&ContactEditor::EditNewContact);
}

void ContactCommands::editSelected() {
    const int selected = m_context.list().selectedCount();
    if (selected == 1)
        runEditor(&ContactEditor::EditContact);
    else if (selected >= 2)
        runEditor(&ContactEditor::EditMultipleContacts);
}

void ContactCommands::deleteSelected() {
    PhonebookList& l = m_context.list();
    const int selected = l.selectedCount();
    if (selected == 0)
        return;
    const int first = l.firstSelected();
    const QString question =
        selected == 1
            ? QStringLiteral("Are you sure you want to delete \"%1\"?")
                  .arg(ansi::decode(l.contactAt(first)->name()))
            : QStringLiteral("Are you sure you want to delete these %1 items?").arg(selected);
    if (!confirmed(question))
        return;
    // All selected contacts go in one pass; the contacts that stay keep their
    // order, as when they are taken out one at a time from the top.
    l.removeSelected();
    m_context.markModified();
    if (first < l.count())
        l.setFocusMark(first, true);
}

void ContactCommands::duplicateSelected() {
    PhonebookList& l = m_context.list();
    if (l.selectedCount() != 1)
        return;
    const int i = l.firstSelected();
    // The copy goes in front of its source; the selection model moves the
    // source's selection and any focus mark one place down with it.
    // A kept card goes with the copy as a card of its own, with a new UID.
    const int64_t key = m_context.cards().copyEntry(l.cardKey(i));
    Contact copy = *l.contactAt(i);
    l.insertAt(i, std::move(copy), key);
    m_context.markModified();
}

void ContactCommands::selectAll() {
    m_context.list().selectAll();
}

void ContactCommands::invertSelection() {
    m_context.list().invertSelection();
}
