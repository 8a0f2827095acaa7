// SPDX-License-Identifier: GPL-3.0-or-later
// The three sort commands and the column-title clicks on the running main
// window: order, status texts, the hidden list, Modified, selection and focus.
#include <QHeaderView>
#include <QStackedWidget>
#include <QTest>
#include <QTreeView>

#include "support/windowfixture.h"

namespace {

using Names = std::vector<std::string>;

class SortingTest : public WindowTest {
protected:
    void SetUp() override {
        // The sorts collate by the user's locale; the tests fix one.
        setenv("LC_ALL", "en_US.UTF-8", 1);
        WindowTest::SetUp();
        // What the user sees while a sort runs: status texts and whether the
        // list is visible when the contacts move.
        QObject::connect(&list(), &QAbstractItemModel::layoutChanged, w, [this] {
            visibleWhileMoving.push_back(control<QStackedWidget>(*w, "ListView1")->isVisible());
        });
    }

    void addPeople() {
        list().append(Contact::make("Zoe", "A", "", "", "", "", 2));
        list().append(Contact::make("Adam", "B", "", "", "", "", 0));
        list().append(Contact::make("smith", "", "", "", "", "", 1));
        list().append(Contact::make("Smith",
                                    "\xFF"
                                    "Co",
                                    "", "", "", "", 0));
        list().append(Contact::make("Bea", "A", "", "", "", "", 1));
    }

    std::vector<bool> visibleWhileMoving;
};

TEST_F(SortingTest, EachCommandOrdersByItsKey) {
    struct Case {
        const char* action;
        Names expected;
    };
    const Case cases[] = {
        {"byName1", {"Adam", "Bea", "smith", "Smith", "Zoe"}},
        // Empty company first; at A, Bea before Zoe; then B; then the 0xFF company.
        {"byCompany1", {"smith", "Bea", "Zoe", "Adam", "Smith"}},
        {"byCategory1", {"Adam", "Smith", "Bea", "smith", "Zoe"}},
        {"byName2", {"Adam", "Bea", "smith", "Smith", "Zoe"}},
    };
    for (const Case& c : cases) {
        list().clear();
        addPeople();
        const std::vector<Contact> before = list().contacts();
        w->setModified(false);
        action(*w, c.action)->trigger();
        EXPECT_EQ(names(), c.expected) << c.action;
        EXPECT_TRUE(w->isModified());
        // Only the order changed: every contact still has its fields.
        for (const Contact& old : before)
            EXPECT_NE(std::find(list().contacts().begin(), list().contacts().end(), old),
                      list().contacts().end());
    }
    EXPECT_EQ(list().contactAt(3)->company(),
              "\xFF"
              "Co");
    EXPECT_EQ(visibleWhileMoving, std::vector<bool>(4, false));
    EXPECT_TRUE(control<QStackedWidget>(*w, "ListView1")->isVisible());
    EXPECT_EQ(w->statusText(1), "");
}

TEST_F(SortingTest, AnEmptyPhonebookIsSortedToo) {
    trigger(action(*w, "byCompany1"));
    EXPECT_TRUE(w->isModified());
    EXPECT_EQ(w->statusText(1), "");
    EXPECT_EQ(w->currentViewStyle(), MainWindow::LargeIcons);
}

TEST_F(SortingTest, SelectionFocusAndViewStyleStayAfterASort) {
    addPeople();
    chooseViewStyle(*w, MainWindow::Details);
    select({0, 2});                // Zoe, smith
    list().setFocusMark(1, true);  // Adam
    w->currentView()->setFocus();
    trigger(action(*w, "byName1"));
    EXPECT_EQ(list().selectedRows(), (std::vector<int>{2, 4}));
    EXPECT_EQ(list().focusIndex(), 0);
    EXPECT_EQ(w->currentViewStyle(), MainWindow::Details);
    EXPECT_TRUE(action(*w, "Details1")->isChecked());
    // The list keeps the keyboard focus it had although it was hidden.
    EXPECT_EQ(w->focusWidget(), w->currentView());
    // A contact added afterwards goes to the end, not to its sorted place.
    list().append(Contact::make("Aaron", "", "", "", "", ""));
    EXPECT_EQ(names().back(), "Aaron");
}

TEST_F(SortingTest, ColumnTitlesSortByNameAndCompanyOnly) {
    addPeople();
    chooseViewStyle(*w, MainWindow::Details);
    QHeaderView* header = control<QTreeView>(*w, "ListView1Details")->header();
    auto clickTitle = [&](int column) {
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, 5));
    };
    const Names unsorted = names();
    for (int column = PhonebookList::PhoneColumn; column <= PhonebookList::AddressColumn;
         ++column) {
        clickTitle(column);
        EXPECT_EQ(names(), unsorted) << column;
        EXPECT_FALSE(w->isModified()) << column;
    }
    clickTitle(PhonebookList::CompanyColumn);
    EXPECT_EQ(names(), (Names{"smith", "Bea", "Zoe", "Adam", "Smith"}));
    EXPECT_TRUE(w->isModified());
    clickTitle(PhonebookList::NameColumn);
    EXPECT_EQ(names(), (Names{"Adam", "Bea", "smith", "Smith", "Zoe"}));
}

}  // namespace
