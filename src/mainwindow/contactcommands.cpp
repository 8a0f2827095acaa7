// The commands that make, change, copy, remove and select contacts: New,
// Properties, Delete, Duplicate, Select All and Invert Selection. Each checks
// the selected count itself, so an enabled menu item never runs a command
// whose precondition does not hold.
#include <QObject>

#include "editor/teditform.h"
#include "mainwindow/tform1.h"
#include "model/ansicodec.h"
#include "model/phonebooklist.h"
#include "widgets/prompts.h"

namespace {

// Runs one editor entry point with the window listening for its OK, which
// marks the phonebook as modified.
template <typename EntryPoint>
void runEditor(TForm1& w, EntryPoint entry) {
    if (w.EditForm == nullptr)
        return;
    QMetaObject::Connection c = QObject::connect(w.EditForm, &TEditForm::phonebookModified, &w,
                                                 [&w] { w.Modified = true; });
    struct Disconnect {
        QMetaObject::Connection& c;
        ~Disconnect() { QObject::disconnect(c); }
    } disconnectAtEnd{c};
    (w.EditForm->*entry)();
}

bool confirmed(TForm1& w, const QString& question) {
    return prompts::message(&w, QStringLiteral("Confirm"), question, prompts::Icon::Question,
                            prompts::Buttons::YesNo) == prompts::Answer::Yes;
}

}  // namespace

void TForm1::New1Click() {
    runEditor(*this, &TEditForm::EditNewContact);
}

void TForm1::Edit2Click() {
    const int selected = list().selectedCount();
    if (selected == 1)
        runEditor(*this, &TEditForm::EditContact);
    else if (selected >= 2)
        runEditor(*this, &TEditForm::EditMultipleContacts);
}

void TForm1::Delete1Click() {
    PhonebookList& l = list();
    const int selected = l.selectedCount();
    if (selected == 0)
        return;
    const int first = l.firstSelected();
    const QString question =
        selected == 1
            ? QStringLiteral("Are you sure you want to delete \"%1\"?")
                  .arg(ansi::decode(l.contactAt(first)->name()))
            : QStringLiteral("Are you sure you want to delete these %1 items?").arg(selected);
    if (!confirmed(*this, question))
        return;
    // All selected contacts go in one pass; the contacts that stay keep their
    // order, as when they are taken out one at a time from the top.
    l.removeSelected();
    Modified = true;
    if (first < l.count())
        l.setFocusMark(first, true);
}

void TForm1::Duplicate1Click() {
    PhonebookList& l = list();
    if (l.selectedCount() != 1)
        return;
    const int i = l.firstSelected();
    // The copy goes in front of its source; the selection model moves the
    // source's selection and any focus mark one place down with it.
    Contact copy = *l.contactAt(i);
    l.insertAt(i, std::move(copy));
    Modified = true;
}

void TForm1::SelectAll1Click() {
    list().selectAll();
}

void TForm1::InvertSelection1Click() {
    list().invertSelection();
}
