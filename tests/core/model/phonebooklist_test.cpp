// The phonebook list: its operations, the change event and the selection
// model that the views share.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <algorithm>
#include <numeric>
#include <random>

#include "core/model/phonebooklist.h"

namespace {

Contact named(const char* name) {
    return Contact::make(name, "", "", "", "", "");
}

PhonebookList* filled(int n) {
    auto* list = new PhonebookList;
    for (int i = 0; i < n; ++i)
        list->append(named(std::to_string(i).c_str()));
    return list;
}

std::vector<std::string> names(const PhonebookList& l) {
    std::vector<std::string> out;
    for (int i = 0; i < l.count(); ++i)
        out.emplace_back(l.contactAt(i)->name());
    return out;
}

}  // namespace

TEST(PhonebookList, PassesTheModelTester) {
    PhonebookList list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    list.append(named("a"));
    list.insertAt(0, named("b"));
    list.appendMany({named("c"), named("d"), named("e")});
    list.reorder({4, 3, 2, 1, 0});
    list.setContact(1, named("x"));
    list.removeMany({0, 2, 4});
    list.clear();
}

TEST(PhonebookList, InsertAndDeleteMoveTheOthers) {
    std::unique_ptr<PhonebookList> l(filled(3));
    l->insertAt(l->count(), named("end"));
    l->insertAt(0, named("first"));
    EXPECT_EQ(names(*l), (std::vector<std::string>{"first", "0", "1", "2", "end"}));
    l->remove(1);
    EXPECT_EQ(names(*l), (std::vector<std::string>{"first", "1", "2", "end"}));
    EXPECT_EQ(l->contactAt(-1), nullptr);
    EXPECT_EQ(l->contactAt(4), nullptr);
}

TEST(PhonebookList, SelectionCountAndFirstSelected) {
    std::unique_ptr<PhonebookList> l(filled(8));
    EXPECT_EQ(l->firstSelected(), -1);
    l->setSelected(5, true);
    l->setSelected(2, true);
    EXPECT_EQ(l->firstSelected(), 2);
    EXPECT_EQ(l->selectedCount(), 2);
    l->invertSelection();
    EXPECT_EQ(l->selectedCount(), 6);
    EXPECT_FALSE(l->isSelected(2));
    EXPECT_TRUE(l->isSelected(0));
    l->selectAll();
    EXPECT_EQ(l->selectedCount(), 8);
}

TEST(PhonebookList, FocusMarkIsUniqueAndDiesWithItsContact) {
    std::unique_ptr<PhonebookList> l(filled(4));
    l->setFocusMark(1, true);
    l->setFocusMark(3, true);
    EXPECT_FALSE(l->hasFocusMark(1));
    EXPECT_TRUE(l->hasFocusMark(3));
    l->remove(3);
    EXPECT_EQ(l->focusIndex(), -1);
    l->setFocusMark(2, true);
    l->remove(0);
    EXPECT_EQ(l->focusIndex(), 1);  // travels with its contact
}

TEST(PhonebookList, RemovingSelectedKeepsTheRestSelectedByContact) {
    std::unique_ptr<PhonebookList> l(filled(6));
    l->setSelected(1, true);
    l->setSelected(4, true);
    l->removeMany({0, 2});
    EXPECT_EQ(names(*l), (std::vector<std::string>{"1", "3", "4", "5"}));
    EXPECT_EQ(l->selectedRows(), (std::vector<int>{0, 2}));
    l->removeSelected();
    EXPECT_EQ(names(*l), (std::vector<std::string>{"3", "5"}));
    EXPECT_EQ(l->selectedCount(), 0);
}

TEST(PhonebookList, ReorderCarriesSelectionAndFocus) {
    std::unique_ptr<PhonebookList> l(filled(4));
    l->setSelected(0, true);
    l->setFocusMark(1, true);
    l->reorder({3, 2, 1, 0});
    EXPECT_EQ(names(*l), (std::vector<std::string>{"3", "2", "1", "0"}));
    EXPECT_EQ(l->selectedRows(), (std::vector<int>{3}));
    EXPECT_EQ(l->focusIndex(), 2);
}

TEST(PhonebookList, RaisesTheChangeEventForFieldsSelectionAndFocus) {
    std::unique_ptr<PhonebookList> l(filled(3));
    QSignalSpy spy(l.get(), &PhonebookList::changed);
    l->setContact(0, named("z"));
    EXPECT_GE(spy.count(), 1);
    spy.clear();
    l->setSelected(1, true);
    EXPECT_GE(spy.count(), 1);
    spy.clear();
    l->setFocusMark(2, true);
    EXPECT_GE(spy.count(), 1);
    spy.clear();
    l->append(named("new"));
    EXPECT_GE(spy.count(), 1);
}

TEST(Contact, KeepsLongTextsAndOddCategories) {
    std::string longName(300, 'x');
    Contact c = Contact::make(longName, "co", "", "", "", "addr", 9);
    EXPECT_EQ(c.name(), longName);
    EXPECT_EQ(c.category(), 9);
    c.setText(ContactField::Phone, "123");
    EXPECT_EQ(c.phone(), "123");
    EXPECT_EQ(c.address(), "addr");
    Contact empty;
    EXPECT_EQ(empty.name(), "");
    EXPECT_TRUE(Contact::make("", "", "", "", "", "") == empty);
}

namespace {

// Removing many scattered contacts of a long list goes another way than
// removing a few blocks; both must leave the same list behind.
TEST(PhonebookList, RemovingManyScatteredContactsKeepsOrderSelectionAndFocus) {
    for (int n : {12, 6000}) {
        PhonebookList list;
        QAbstractItemModelTester tester(&list,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        std::vector<Contact> batch;
        for (int i = 0; i < n; ++i)
            batch.push_back(Contact::make(std::to_string(i), "", "", "", "", ""));
        list.appendMany(std::move(batch));
        std::vector<int> doomed;
        for (int i = 0; i < n; i += 2)
            doomed.push_back(i);
        list.setSelected(3, true);
        list.setSelected(5, true);
        list.setFocusMark(7, true);
        int changes = 0;
        QObject::connect(&list, &PhonebookList::changed, [&changes] { ++changes; });
        list.removeMany(doomed);
        ASSERT_EQ(list.count(), n / 2) << n;
        for (int i = 0; i < list.count(); ++i)
            ASSERT_EQ(list.contactAt(i)->name(), std::to_string(2 * i + 1)) << n;
        EXPECT_EQ(list.selectedRows(), (std::vector<int>{1, 2})) << n;
        EXPECT_EQ(list.focusIndex(), 3) << n;
        EXPECT_EQ(changes, 1) << n;
    }
}

TEST(PhonebookList, RecategorisesTheSelectedOnly) {
    PhonebookList list;
    for (int i = 0; i < 5; ++i)
        list.append(Contact::make(std::to_string(i), "x", "", "", "", "", 1));
    list.setSelected(1, true);
    list.setSelected(3, true);
    list.setSelected(4, true);
    list.setCategoryOfSelected(5);
    std::vector<int> categories;
    for (const Contact& c : list.contacts())
        categories.push_back(c.category());
    EXPECT_EQ(categories, (std::vector<int>{1, 5, 1, 5, 5}));
    EXPECT_EQ(list.contactAt(3)->name(), "3");
    EXPECT_EQ(list.contactAt(3)->company(), "x");
}

}  // namespace

namespace {

// The selected runs as the selection model holds them, row by row.
std::vector<PhonebookList::RowRange> runsOfSelectionModel(const PhonebookList& l) {
    std::vector<PhonebookList::RowRange> runs;
    for (int r = 0; r < l.count(); ++r) {
        if (!l.selectionModel()->isSelected(l.index(r, 0)))
            continue;
        if (!runs.empty() && runs.back().second == r - 1)
            runs.back().second = r;
        else
            runs.emplace_back(r, r);
    }
    return runs;
}

}  // namespace

// The list keeps its own record of the selected rows; whatever changes the
// selection (its own commands, the selection model driven as the views drive
// it, inserts, removals, sorts), the record must say what the selection
// model says.
TEST(PhonebookList, SelectedRunsFollowEveryChangeOfTheSelectionModel) {
    using SM = QItemSelectionModel;
    std::unique_ptr<PhonebookList> l(filled(40));
    QItemSelectionModel* sm = l->selectionModel();
    std::mt19937 rng(1);
    auto row = [&] { return static_cast<int>(rng() % static_cast<unsigned>(l->count())); };
    auto rangeSel = [&](int columns) {
        int a = row(), b = row();
        if (a > b)
            std::swap(a, b);
        return QItemSelection(l->index(a, 0), l->index(b, columns - 1));
    };
    const SM::SelectionFlags viewCommands[] = {
        SM::ClearAndSelect | SM::Rows,
        SM::Toggle,
        SM::Select | SM::Current,
        SM::Deselect | SM::Current,
        SM::Select,
        SM::Toggle | SM::Rows,
        SM::Deselect,
        SM::Current | SM::Toggle,
    };
    for (int step = 0; step < 600; ++step) {
        const int op = static_cast<int>(rng() % 12);
        if (op < 6) {
            // A click, Ctrl+click or Shift+drag of the icon view (first
            // column only) or of the Details view (whole rows).
            sm->select(rangeSel(rng() % 2 ? 1 : PhonebookList::kColumnCount),
                       viewCommands[rng() % std::size(viewCommands)]);
        } else if (op == 6) {
            l->insertAt(row(), named("new"));
        } else if (op == 7 && l->count() > 10) {
            l->removeMany({row(), row(), row()});
        } else if (op == 8) {
            std::vector<int> order(static_cast<size_t>(l->count()));
            std::iota(order.begin(), order.end(), 0);
            std::shuffle(order.begin(), order.end(), rng);
            l->reorder(order);
        } else if (op == 9) {
            l->invertSelection();
        } else if (op == 10) {
            l->setSelected(row(), rng() % 2 == 0);
        } else {
            l->setSelectedRanges({{row(), row()}, {row(), row()}, {row(), row()}});
        }
        const auto expected = runsOfSelectionModel(*l);
        ASSERT_EQ(l->selectedRanges(), expected) << "step " << step << " op " << op;
        int n = 0;
        for (const auto& [a, b] : expected)
            n += b - a + 1;
        ASSERT_EQ(l->selectedCount(), n) << "step " << step;
        ASSERT_EQ(l->firstSelected(), expected.empty() ? -1 : expected.front().first);
        for (int r = 0; r < l->count(); ++r)
            ASSERT_EQ(l->isSelected(r), sm->isSelected(l->index(r, 0))) << "step " << step;
    }
    l->clear();
    EXPECT_EQ(l->selectedCount(), 0);
    EXPECT_TRUE(l->selectedRanges().empty());
}

TEST(PhonebookList, SelectedRangesAreClippedSortedAndMerged) {
    std::unique_ptr<PhonebookList> l(filled(10));
    l->setSelectedRanges({{8, 20}, {-3, 1}, {2, 3}, {6, 5}, {5, 5}});
    EXPECT_EQ(l->selectedRanges(), (std::vector<PhonebookList::RowRange>{{0, 3}, {5, 5}, {8, 9}}));
    EXPECT_EQ(l->selectedCount(), 7);
    // A contact put inside a selected run is not selected; the run's rows move on.
    l->insertAt(2, named("in"));
    EXPECT_EQ(l->selectedRows(), (std::vector<int>{0, 1, 3, 4, 6, 9, 10}));
}
