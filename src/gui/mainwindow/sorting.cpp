// SPDX-License-Identifier: GPL-3.0-or-later
// Each sort reorders the phonebook once by a locale collation; selection and
// focus mark travel with their contacts, and the list is hidden meanwhile so
// that it is not redrawn while the contacts move.
#include "gui/mainwindow/sorting.h"

#include <QString>

#include "core/model/phonebooklist.h"
#include "core/model/statusreporter.h"
#include "gui/mainwindow/commandcontext.h"

namespace {

const Collation& userCollation() {
    static const Collation collation;
    return collation;
}

}  // namespace

SortCommands::SortCommands(CommandContext& context) : m_context(context) {}

void SortCommands::sortPhonebook(SortKind kind) {
    // Events let through by the status line take no user input meanwhile.
    FileOperationScope op(m_context);
    m_context.status().UpdateStatusLine(1, QStringLiteral("Sorting Phonebook"));
    m_context.withListHidden([this, kind] {
        PhonebookList& list = m_context.list();
        list.reorder(sortedOrder(list.contacts(), kind, userCollation()));
    });
    m_context.status().UpdateStatusLine(1, QString());
    m_context.markModified();
}

void SortCommands::byName() {
    sortPhonebook(SortKind::Name);
}

void SortCommands::byCompany() {
    sortPhonebook(SortKind::Company);
}

void SortCommands::byCategory() {
    sortPhonebook(SortKind::Category);
}

void SortCommands::columnClicked(int column) {
    if (column == PhonebookList::NameColumn)
        byName();
    else if (column == PhonebookList::CompanyColumn)
        byCompany();
}
