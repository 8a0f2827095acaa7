// Quick find, which jumps to the first contact whose Name or Company begins
// with the typed text, and the Find dialog, which selects every contact
// holding a text in any field and says how many it found. Neither changes a
// contact, the order or Modified.
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <string>

#include "mainwindow/contactsearch.h"
#include "mainwindow/finddialog.h"
#include "mainwindow/tform1.h"
#include "model/ansicodec.h"
#include "model/phonebooklist.h"
#include "widgets/prompts.h"

namespace {

// The typed text as the contacts' bytes, a letter Windows-1252 cannot hold
// in the Latin form an imported or typed contact would have got.
std::string asBytes(const QString& text) {
    return ansi::encode(text);
}

}  // namespace

void TForm1::Edit3Change() {
    PhonebookList& l = list();
    l.clearSelection();
    const QString text = Edit3->text();
    if (text.isEmpty())
        return;
    const ContactField field = ComboBox1->currentText() == QLatin1String("Name")
                                   ? ContactField::Name
                                   : ContactField::Company;
    const int found = firstWithPrefix(l.contacts(), field, asBytes(text));
    if (found < 0)
        return;
    l.setSelected(found, true);
    l.setFocusMark(found, true);
    if (auto* view = qobject_cast<QAbstractItemView*>(currentView()))
        view->scrollTo(l.index(found, 0), QAbstractItemView::EnsureVisible);
}

void TForm1::Find1Click() {
    if (FindDialog1 == nullptr) {
        FindDialog1 = new FindDialog(this);
        connect(FindDialog1, &FindDialog::findNext, this,
                [this] { guarded([this] { FindDialog1Find(); }); });
    }
    FindDialog1->execute();
}

void TForm1::FindDialog1Find() {
    PhonebookList& l = list();
    std::vector<PhonebookList::RowRange> found;
    if (FindDialog1 != nullptr)
        found = contactsHolding(l.contacts(), asBytes(FindDialog1->findText()),
                                FindDialog1->matchCase());
    l.setSelectedRanges(found);
    int count = 0;
    for (const auto& [a, b] : found)
        count += b - a + 1;
    QWidget* parent = FindDialog1 != nullptr && FindDialog1->isVisible()
                          ? static_cast<QWidget*>(FindDialog1)
                          : this;
    if (count > 0)
        prompts::message(parent, QStringLiteral("Information"),
                         QStringLiteral("%1 Item(s) found.").arg(count),
                         prompts::Icon::Information);
    else
        prompts::message(parent, QStringLiteral("Error"), QStringLiteral("No Item found."),
                         prompts::Icon::Error);
}
