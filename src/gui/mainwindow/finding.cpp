// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/mainwindow/finding.h"

#include <string>

#include "core/commands/contactsearch.h"
#include "core/model/ansicodec.h"
#include "core/model/phonebooklist.h"
#include "gui/mainwindow/commandcontext.h"
#include "gui/mainwindow/finddialog.h"
#include "gui/widgets/commandguard.h"
#include "gui/widgets/prompts.h"

namespace {

// The typed text as the contacts' bytes, a letter Windows-1252 cannot hold
// in the Latin form an imported or typed contact would have got.
std::string asBytes(const QString& text) {
    // Both searches pass their text through here, so that it is compared in the same encoding as
    // the stored contacts.
    return ansi::encode(text);
}

}  // namespace

FindCommands::FindCommands(CommandContext& context) : m_context(context) {}

// Selects the first contact whose field starts with the text. Any `field` other than "Name"
// searches the company.
void FindCommands::quickFind(const QString& text, const QString& field) {
    PhonebookList& l = m_context.list();
    // Cleared before the early returns, so an emptied field or a text without a match leaves
    // nothing selected.
    l.clearSelection();
    if (text.isEmpty())
        return;
    const ContactField searched =
        field == QLatin1String("Name") ? ContactField::Name : ContactField::Company;
    const int found = firstWithPrefix(l.contacts(), searched, asBytes(text));
    // A negative index means no match; row 0 is a valid find.
    if (found < 0)
        return;
    l.setSelected(found, true);
    l.setFocusMark(found, true);
    m_context.scrollToContact(found);
}

void FindCommands::showFindDialog() {
    // Created at first use and then reused. The connection belongs inside this block: made at each
    // call, it would run findAll() several times per press.
    if (m_dialog == nullptr) {
        m_dialog = new FindDialog(m_context.boxParent());
        QObject::connect(m_dialog, &FindDialog::findNext, m_dialog,
                         [this] { runGuarded(m_context.boxParent(), [this] { findAll(); }); });
    }
    m_dialog->execute();
}

void FindCommands::findAll() {
    PhonebookList& l = m_context.list();
    std::vector<PhonebookList::RowRange> found;
    if (m_dialog != nullptr)
        found = contactsHolding(l.contacts(), asBytes(m_dialog->findText()), m_dialog->matchCase());
    l.setSelectedRanges(found);
    int count = 0;
    // Both ends of a range belong to it, hence the + 1: ranges 2 to 4 and 7 to 7 give 3 + 1 = 4
    // items.
    for (const auto& [a, b] : found)
        count += b - a + 1;
    // The box belongs to the Find dialog while that is on screen, otherwise to the usual parent.
    QWidget* parent = m_dialog != nullptr && m_dialog->isVisible() ? static_cast<QWidget*>(m_dialog)
                                                                   : m_context.boxParent();
    if (count > 0)
        prompts::message(parent, QStringLiteral("Information"),
                         QStringLiteral("%1 Item(s) found.").arg(count),
                         prompts::Icon::Information);
    else
        prompts::message(parent, QStringLiteral("Error"), QStringLiteral("No Item found."),
                         prompts::Icon::Error);
}
