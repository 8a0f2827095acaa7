// The three Arrange Icons commands and the column-title clicks of the
// Details view. Each sort reorders the phonebook once by a locale collation;
// selection and focus mark travel with their contacts, and the list is
// hidden meanwhile so that it is not redrawn while the contacts move.
#include <QApplication>
#include <QStackedWidget>

#include "mainwindow/sortkeys.h"
#include "mainwindow/tform1.h"
#include "model/phonebooklist.h"

namespace {

const Collation& userCollation() {
    static const Collation collation;
    return collation;
}

void sortPhonebook(TForm1& w, SortKind kind) {
    // Events let through by the status line take no user input meanwhile.
    TForm1::FileOperation op(w);
    w.UpdateStatusLine(1, QStringLiteral("Sorting Phonebook"));
    {
        QWidget* focus = QApplication::focusWidget();
        const bool listHadFocus = focus != nullptr && w.ListView1->isAncestorOf(focus);
        w.ListView1->hide();
        struct ShowAgain {
            TForm1& w;
            bool refocus;
            ~ShowAgain() {
                w.ListView1->show();
                if (refocus)
                    w.currentView()->setFocus();
            }
        } showAgain{w, listHadFocus};
        PhonebookList& list = w.list();
        list.reorder(sortedOrder(list.contacts(), kind, userCollation()));
    }
    w.UpdateStatusLine(1, QString());
    w.Modified = true;
}

}  // namespace

void TForm1::byName1Click() {
    sortPhonebook(*this, SortKind::Name);
}

void TForm1::byCompany1Click() {
    sortPhonebook(*this, SortKind::Company);
}

void TForm1::byCategory1Click() {
    sortPhonebook(*this, SortKind::Category);
}

void TForm1::ListView1ColumnClick(int column) {
    if (column == PhonebookList::NameColumn)
        byName1Click();
    else if (column == PhonebookList::CompanyColumn)
        byCompany1Click();
}
