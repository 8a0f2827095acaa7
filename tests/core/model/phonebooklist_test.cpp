// SPDX-License-Identifier: GPL-3.0-or-later
// The phonebook list: its operations, the change event and the selection
// model that the views share.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <utility>

#include "core/model/phonebookfile.h"
#include "core/model/phonebooklist.h"
#include "core/model/statusreporter.h"

namespace {

// Only the first text is filled in, so tests that use this helper tell contacts apart by name
// alone.
Contact named(const char* name) {
    return Contact::make(name, "", "", "", "", "");
}

// The caller owns the returned list. Names count up from "0", so a name still tells a contact's
// starting row after it has moved; filled(3) holds "0", "1" and "2".
PhonebookList* filled(int n) {
    auto* list = new PhonebookList;
    for (int i = 0; i < n; ++i)
        list->append(named(std::to_string(i).c_str()));
    return list;
}

// Copies the names out as strings, so a result taken before a change can still be compared after
// it.
std::vector<std::string> names(const PhonebookList& l) {
    std::vector<std::string> out;
    for (int i = 0; i < l.count(); ++i)
        out.emplace_back(l.contactAt(i)->name());
    return out;
}

}  // namespace

// There are no expectations here because the tester does the checking: it listens to the model's
// signals and, in Fatal mode, aborts the program on the first one that does not fit the model's
// contents.
TEST(PhonebookList, PassesTheModelTester) {
    PhonebookList list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    list.append(named("a"));
    list.insertAt(0, named("b"));
    // The list is b, a before this line and b, a, c, d, e after it. The reorder turns it into e,
    // d, c, a, b, the edit puts x in place of d, and the removal leaves x, a for clear() to take.
    list.appendMany({named("c"), named("d"), named("e")});
    list.reorder({4, 3, 2, 1, 0});
    list.setContact(1, named("x"));
    list.removeMany({0, 2, 4});
    list.clear();
}

TEST(PhonebookList, InsertAndDeleteMoveTheOthers) {
    std::unique_ptr<PhonebookList> l(filled(3));
    // count() is a valid place to insert and means the end, so "end" lands in row 3.
    l->insertAt(l->count(), named("end"));
    l->insertAt(0, named("first"));
    EXPECT_EQ(names(*l), (std::vector<std::string>{"first", "0", "1", "2", "end"}));
    l->remove(1);
    EXPECT_EQ(names(*l), (std::vector<std::string>{"first", "1", "2", "end"}));
    // Rows outside the list give null instead of failing. Four contacts are left, so 4 is the
    // first row past the end.
    EXPECT_EQ(l->contactAt(-1), nullptr);
    EXPECT_EQ(l->contactAt(4), nullptr);
}

TEST(PhonebookList, SelectionCountAndFirstSelected) {
    std::unique_ptr<PhonebookList> l(filled(8));
    EXPECT_EQ(l->firstSelected(), -1);
    // The higher row is selected first, so that firstSelected() has to answer with the lowest row
    // and not with the one selected earliest.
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
    // The list has a single focus mark: giving it to row 3 takes it from row 1 without a call to
    // clear it there.
    l->setFocusMark(3, true);
    EXPECT_FALSE(l->hasFocusMark(1));
    EXPECT_TRUE(l->hasFocusMark(3));
    // The marked contact itself goes, so the mark goes with it and does not pass to a neighbour;
    // -1 stands for no mark.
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
    // Contacts "1" and "4" are the selected ones. With rows 0 and 2 gone they sit in rows 0 and 2,
    // so a selection that stayed at its old row numbers would be caught.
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
    // Entry i of the order is the old row of the contact that moves to row i. Reversing four rows
    // takes the selected contact from row 0 to row 3 and the marked one from row 1 to row 2.
    l->reorder({3, 2, 1, 0});
    EXPECT_EQ(names(*l), (std::vector<std::string>{"3", "2", "1", "0"}));
    EXPECT_EQ(l->selectedRows(), (std::vector<int>{3}));
    EXPECT_EQ(l->focusIndex(), 2);
}

TEST(PhonebookList, RaisesTheChangeEventForFieldsSelectionAndFocus) {
    std::unique_ptr<PhonebookList> l(filled(3));
    // The spy is attached after the list is filled, so those appends are not counted. The checks
    // ask for at least one signal, which leaves the list free to raise several for one change.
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
    // A text of 300 characters must come back whole, and the category must come back as it was
    // given.
    std::string longName(300, 'x');
    Contact c = Contact::make(longName, "co", "", "", "", "addr", 9);
    EXPECT_EQ(c.name(), longName);
    EXPECT_EQ(c.category(), 9);
    // Changing one text must leave the others alone, which the unchanged address shows.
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
    // Both lengths lose every even row. That makes 6 separate one-row blocks in the short list and
    // 3000 in the long one, enough to send the long list the other way.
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
        // Connected after the selection and the mark are set, so the counter sees the removal
        // alone. However many blocks go, the views must be told once.
        int changes = 0;
        QObject::connect(&list, &PhonebookList::changed, [&changes] { ++changes; });
        list.removeMany(doomed);
        ASSERT_EQ(list.count(), n / 2) << n;
        // With the even rows gone, row i holds the contact that was in row 2 * i + 1. The selected
        // contacts 3 and 5 are therefore in rows 1 and 2, and the marked contact 7 is in row 3.
        for (int i = 0; i < list.count(); ++i)
            ASSERT_EQ(list.contactAt(i)->name(), std::to_string(2 * i + 1)) << n;
        EXPECT_EQ(list.selectedRows(), (std::vector<int>{1, 2})) << n;
        EXPECT_EQ(list.focusIndex(), 3) << n;
        EXPECT_EQ(changes, 1) << n;
    }
}

// All five contacts start in category 1. Rows 1, 3 and 4 must change to 5 while rows 0 and 2 keep
// their category, and the other fields of a changed contact must survive.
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

// The rows a selection model holds, as runs, asked row by row.
std::vector<PhonebookList::RowRange> runsOf(const QItemSelectionModel& sm, int rows) {
    std::vector<PhonebookList::RowRange> runs;
    for (int r = 0; r < rows; ++r) {
        // A row counts as selected when its first column is, so a selection that covers just the
        // second column adds no run.
        if (!sm.isSelected(sm.model()->index(r, 0)))
            continue;
        // Both ends of a run are inclusive. Row r lengthens the last run if it follows directly
        // and otherwise starts a new one: rows 1, 2 and 6 give {1, 2} and {6, 6}.
        if (!runs.empty() && runs.back().second == r - 1)
            runs.back().second = r;
        else
            runs.emplace_back(r, r);
    }
    return runs;
}

QItemSelection selectionOf(const PhonebookList& l,
                           const std::vector<PhonebookList::RowRange>& runs) {
    // Each run becomes one range over all columns, so that Qt's model holds whole rows, as after a
    // command with the Rows flag.
    QItemSelection s;
    for (const auto& [a, b] : runs)
        s.append(QItemSelectionRange(l.index(a, 0), l.index(b, PhonebookList::kColumnCount - 1)));
    return s;
}

}  // namespace

// The list's selection model keeps the selection as runs of rows; driven as
// the views drive it (clicks, Ctrl+clicks, Shift+drags that are extended and
// then settled, on the first column or on whole rows) and through inserts,
// removals, sorts and the list's own commands, it must select exactly the
// rows that Qt's own selection model selects when it is given the same.
TEST(PhonebookList, SelectionAgreesWithQtsSelectionModel) {
    using SM = QItemSelectionModel;
    std::unique_ptr<PhonebookList> l(filled(40));
    RowSelectionModel* ours = l->selectionModel();
    // A plain Qt model on the same list serves as the reference. It follows insertions, removals
    // and sorts through the list's own signals, so it also tests that those are announced
    // correctly.
    QItemSelectionModel qts(l.get());
    // The seed is fixed, so a failing step number leads to the same step on the next run.
    std::mt19937 rng(1);
    // Needs a list that is not empty, because of the modulo. Removals run only above 10 contacts
    // and name at most three rows, so at least 8 always remain.
    auto row = [&] { return static_cast<int>(rng() % static_cast<unsigned>(l->count())); };
    auto rangeSel = [&](int columns) {
        int a = row(), b = row();
        if (a > b)
            std::swap(a, b);
        // A one-column selection starts in column 0 or column 1, while a wider one covers the row
        // from column 0. Column 1 matters because, without the Rows flag, Qt leaves the first
        // column unselected there.
        const int left = columns == 1 ? static_cast<int>(rng() % 2) : 0;
        return QItemSelection(l->index(a, left), l->index(b, left + columns - 1));
    };
    const SM::SelectionFlags viewCommands[] = {
        SM::ClearAndSelect | SM::Rows,
        SM::ClearAndSelect,
        SM::Toggle,
        SM::Select | SM::Current,
        SM::Deselect | SM::Current,
        SM::Clear | SM::Select | SM::Current,
        SM::Select,
        SM::Toggle | SM::Rows,
        SM::Deselect,
        SM::Current | SM::Toggle,
        SM::NoUpdate | SM::Rows,
        SM::Clear,
    };
    // The list's own commands (removals and sorts too) clear the selection
    // and select their outcome, which a later Shift+click replaces.
    auto settleQts = [&] {
        // Clearing first drops what Qt's model remembers as its current selection. The rows
        // selected next become the current one, which a later command with the Current flag
        // replaces, just as it does in the list's model.
        qts.select(QItemSelection(), SM::Clear);
        qts.select(selectionOf(*l, l->selectedRanges()), SM::Select);
    };
    for (int step = 0; step < 2000; ++step) {
        const int op = static_cast<int>(rng() % 14);
        std::vector<PhonebookList::RowRange> expected;
        if (op < 7) {
            // A click, Ctrl+click or Shift+drag of the icon view (one
            // column, the first or the second) or of the Details view.
            const QItemSelection sel = rangeSel(rng() % 2 ? 1 : PhonebookList::kColumnCount);
            // The same selection and flags go to both models. The range and the command are drawn
            // independently, so odd pairs come up too, such as a toggle of column 1 alone.
            const SM::SelectionFlags command = viewCommands[rng() % std::size(viewCommands)];
            ours->select(sel, command);
            qts.select(sel, command);
        } else if (op == 7) {
            l->insertAt(row(), named("new"));
        } else if (op == 8 && l->count() > 10) {
            // The three rows come in no order and may repeat; the list has to cope with both.
            l->removeMany({row(), row(), row()});
            // Compare before settling. settleQts() copies the list's runs into Qt's model, and
            // after that the two would agree whatever the removal had done.
            ASSERT_EQ(l->selectedRanges(), runsOf(qts, l->count())) << "step " << step;
            settleQts();
        } else if (op == 9) {
            std::vector<int> order(static_cast<size_t>(l->count()));
            std::iota(order.begin(), order.end(), 0);
            std::shuffle(order.begin(), order.end(), rng);
            l->reorder(order);
            ASSERT_EQ(l->selectedRanges(), runsOf(qts, l->count())) << "step " << step;
            settleQts();
        } else if (op == 10) {
            const int r = row();
            const bool on = rng() % 2 == 0;
            l->setSelected(r, on);
            // setSelected() is mirrored as an ordinary whole-row command, so this step needs no
            // settling.
            qts.select(l->index(r, 0), (on ? SM::Select : SM::Deselect) | SM::Rows);
        } else if (op == 11) {
            // Builds the inverse from the gaps between Qt's runs, with next as the first row not
            // yet accounted for. For 40 rows and the runs {1, 2} and {6, 6} that gives {0, 0}, {3,
            // 5} and {7, 39}.
            int next = 0;
            for (const auto& [a, b] : runsOf(qts, l->count())) {
                if (a > next)
                    expected.emplace_back(next, a - 1);
                next = b + 1;
            }
            if (next < l->count())
                expected.emplace_back(next, l->count() - 1);
            l->invertSelection();
            ASSERT_EQ(l->selectedRanges(), expected) << "step " << step;
            settleQts();
        } else {
            // The ends are not put in order, so a run may be backwards, which selects nothing, and
            // the two runs may overlap. This branch also takes the removals skipped on a short
            // list.
            l->setSelectedRanges({{row(), row()}, {row(), row()}});
            settleQts();
        }
        // After each step the runs, the count, the first row and the answer for each single row
        // are checked against Qt's model, so that no two of the list's own answers can drift
        // apart.
        expected = runsOf(qts, l->count());
        ASSERT_EQ(l->selectedRanges(), expected) << "step " << step << " op " << op;
        int n = 0;
        for (const auto& [a, b] : expected)
            n += b - a + 1;
        ASSERT_EQ(l->selectedCount(), n) << "step " << step;
        ASSERT_EQ(l->firstSelected(), expected.empty() ? -1 : expected.front().first);
        for (int r = 0; r < l->count(); ++r)
            ASSERT_EQ(l->isSelected(r), qts.isSelected(l->index(r, 0))) << "step " << step;
    }
    l->clear();
    EXPECT_EQ(l->selectedCount(), 0);
    EXPECT_TRUE(l->selectedRanges().empty());
}

TEST(PhonebookList, SelectedRangesAreClippedSortedAndMerged) {
    std::unique_ptr<PhonebookList> l(filled(10));
    // {8, 20} is cut to {8, 9} and {-3, 1} to {0, 1}, which then joins its neighbour {2, 3} as {0,
    // 3}. The backwards {6, 5} is dropped and {5, 5} stays, for 4 + 1 + 2 = 7 rows.
    l->setSelectedRanges({{8, 20}, {-3, 1}, {2, 3}, {6, 5}, {5, 5}});
    EXPECT_EQ(l->selectedRanges(), (std::vector<PhonebookList::RowRange>{{0, 3}, {5, 5}, {8, 9}}));
    EXPECT_EQ(l->selectedCount(), 7);
    // A contact put inside a selected run is not selected; the run's rows move on.
    l->insertAt(2, named("in"));
    // The run 0 to 3 is split around the new row 2 into 0, 1 and 3, 4. Row 5 moves to 6, and rows
    // 8 and 9 move to 9 and 10.
    EXPECT_EQ(l->selectedRows(), (std::vector<int>{0, 1, 3, 4, 6, 9, 10}));
}

// While a screen reader listens, Qt's own record of the selection (which its
// accessible tables read) must say what the runs say; otherwise it stays
// empty, whatever is selected.
TEST(PhonebookList, KeepsQtsRecordOfTheSelectionOnlyWhenAsked) {
    std::unique_ptr<PhonebookList> l(filled(12));
    RowSelectionModel* s = l->selectionModel();
    // runsOf() takes the Qt base class, whose isSelected() is not virtual. The lambda therefore
    // reads Qt's own record even though the object is a RowSelectionModel.
    auto qtsRecord = [&] { return runsOf(*s, l->count()); };
    l->setSelectedRanges({{1, 2}, {6, 6}});
    EXPECT_TRUE(qtsRecord().empty());

    // Switching it on must fill the record at once from the rows already selected, without waiting
    // for the next change.
    s->setKeepsQtSelection(true);
    EXPECT_EQ(qtsRecord(), l->selectedRanges());
    // From here on each change must reach both records. The toggle gives {1, 2}, {4, 5}, {7, 7};
    // the inversion gives {0, 0}, {3, 3}, {6, 6}, {8, 11}. The insertion moves those down by one,
    // and removing the unselected row 3 leaves {1, 1}, {3, 3}, {6, 6}, {8, 11}.
    s->select(QItemSelection(l->index(4, 0), l->index(7, 0)), QItemSelectionModel::Toggle);
    l->invertSelection();
    l->insertAt(0, named("new"));
    l->removeMany({3});
    EXPECT_EQ(qtsRecord(), l->selectedRanges());
    // Guards the comparison above, which two empty selections would also pass.
    EXPECT_FALSE(l->selectedRanges().empty());

    // Switching it off empties Qt's record but must not touch the selection itself.
    s->setKeepsQtSelection(false);
    EXPECT_TRUE(qtsRecord().empty());
    EXPECT_FALSE(l->selectedRanges().empty());
}

namespace {

// Runs `during` once from inside a load's status report, where the window
// would let events (and so commands) through, after some contacts are in.
class MeddlingReporter : public StatusReporter {
public:
    // The list is held by reference and must outlive the reporter. A null function is allowed and
    // makes a reporter that never interferes.
    MeddlingReporter(PhonebookList& list, std::function<void(PhonebookList&)> during)
        : m_list(list), m_during(std::move(during)) {}
    void UpdateStatusLine(int panel, const QString&) override {
        // Waits until the list has contacts, so that a command such as remove(0) has something to
        // act on. The exchange empties m_during before the call, so a status report raised from
        // inside the command cannot start it again.
        if (panel == 0 && m_during && m_list.count() > 0)
            std::exchange(m_during, nullptr)(m_list);
    }
    // Tells the load at each question that events are waiting.
    bool eventsDue() const override { return true; }
    // True once the function has been taken out to run, and from the start if none was given.
    bool meddled() const { return !m_during; }

private:
    PhonebookList& m_list;
    std::function<void(PhonebookList&)> m_during;
};

struct PhonebookFixture {
    // Must stay declared before path, whose initialiser asks it for the file's name. The directory
    // and the saved file go when the fixture does.
    QTemporaryDir dir;
    QString path;
    // Entry i is the name in record i, kept for comparison with what a load brings back.
    std::vector<std::string> written;

    // Enough records for several hand-overs, and for the one large text block.
    explicit PhonebookFixture(int n = 20000) : path(dir.filePath("TELVA.TVD")) {
        PhonebookList l;
        for (int i = 0; i < n; ++i) {
            written.push_back("Name " + std::to_string(i));
            // The category runs from 0 to 5 by row, so a loaded contact can be checked without
            // keeping a second list.
            l.append(Contact::make(written.back(), "Firm", "555", "", "", "Street", i % 6));
        }
        // The list used for writing ends with the constructor, so tests get the contacts from the
        // file alone.
        NullStatusReporter quiet;
        SavePhonebook(l, path, quiet);
    }
};

}  // namespace

TEST(PhonebookList, LoadPassesTheModelTester) {
    PhonebookFixture file(2000);
    PhonebookList list;
    // A load adds to what is there: one contact before and 2000 from the file make 2001, with
    // "Name 1999" in row 2000.
    list.append(named("before"));
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    // No command is run here; the reporter is used because its eventsDue() always says yes.
    MeddlingReporter status(list, nullptr);
    LoadPhonebook(list, file.path, status);
    EXPECT_EQ(list.count(), 2001);
    EXPECT_GT(inserted.count(), 1) << "the load showed its contacts in several steps";
    EXPECT_EQ(list.contactAt(2000)->name(), "Name 1999");
    EXPECT_FALSE(list.loading());
}

// A command that ran while a load let events through would change the list
// under it: a clear would free the text blocks the load still fills. Every
// change of the contacts is refused then (a debug build stops on it), and
// the load ends with exactly the file's contacts.
TEST(PhonebookList, NothingChangesTheContactsWhileALoadRuns) {
    // In this style the child process of a death test starts the program afresh and runs this test
    // up to the statement, where the fast style would simply fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    PhonebookFixture file;
    const std::pair<const char*, std::function<void(PhonebookList&)>> mutators[] = {
        {"clear", [](PhonebookList& l) { l.clear(); }},
        {"remove", [](PhonebookList& l) { l.remove(0); }},
        {"removeSelected",
         [](PhonebookList& l) {
             // Something has to be selected first, or removeSelected() would have nothing to
             // remove and its refusal would not show.
             l.selectAll();
             l.removeSelected();
         }},
        {"append", [](PhonebookList& l) { EXPECT_EQ(l.append(named("x")), -1); }},
        {"insertAt", [](PhonebookList& l) { EXPECT_EQ(l.insertAt(0, named("x")), -1); }},
        {"appendMany",
         [](PhonebookList& l) {
             l.appendMany({named("x"), named("y")});
         }},
        {"setContact", [](PhonebookList& l) { l.setContact(0, named("x")); }},
        {"setCardKey", [](PhonebookList& l) { l.setCardKey(0, 5); }},
        {"setCategory", [](PhonebookList& l) { l.setCategory(0, 5); }},
        {"setCategoryOfSelected",
         [](PhonebookList& l) {
             l.selectAll();
             l.setCategoryOfSelected(5);
         }},
        {"reorder",
         [](PhonebookList& l) {
             std::vector<int> backwards(static_cast<size_t>(l.count()));
             // Counting up from the back gives the order n - 1 down to 0, which moves nearly every
             // contact if it is let through.
             std::iota(backwards.rbegin(), backwards.rend(), 0);
             l.reorder(backwards);
         }},
    };
    for (const auto& [what, mutate] : mutators) {
        SCOPED_TRACE(what);
        // Each command gets its own list and its own load of the same file. In a build without
        // debug checks this runs to the end, and its assertions show that the command changed
        // nothing.
        auto load = [&file, &mutate = mutate] {
            PhonebookList list;
            MeddlingReporter status(list, mutate);
            LoadPhonebook(list, file.path, status);
            // Without this, a load that never gave the command a chance to run would pass as well.
            ASSERT_TRUE(status.meddled());
            ASSERT_EQ(list.count(), static_cast<int>(file.written.size()));
            // The file brings no keys, so a key here could only come from a setCardKey() that was
            // let through.
            ASSERT_FALSE(list.hasCardKeys());
            for (int i = 0; i < list.count(); ++i) {
                ASSERT_EQ(list.contactAt(i)->name(), file.written[static_cast<size_t>(i)]);
                ASSERT_EQ(list.contactAt(i)->category(), i % 6);
            }
        };
        // A debug build must die with this message. With NDEBUG defined the macro just runs the
        // statement, so the checks inside the lambda decide.
        EXPECT_DEBUG_DEATH(load(), "while a load runs");
    }
}

TEST(PhonebookList, ClearAfterALoadEmptiesItWhole) {
    PhonebookFixture file(100);
    PhonebookList list;
    NullStatusReporter quiet;
    LoadPhonebook(list, file.path, quiet);
    list.clear();
    EXPECT_EQ(list.count(), 0);
    // The second load must give 100 contacts, not 200, and must work on a list that has been
    // cleared after a load.
    LoadPhonebook(list, file.path, quiet);
    EXPECT_EQ(list.count(), 100);
}

namespace {

// The key the card-key cases give contact "c<i>" of their starting list:
// every third has none.
int64_t startingKey(int i) {
    // Contacts 0 and 1 get 1000000 and 1000007, and contact 2 gets 0, which means no key. The keys
    // are distinct and far above the small ones the cases hand out, so the two kinds cannot
    // collide.
    return i % 3 == 2 ? 0 : 1'000'000 + 7 * static_cast<int64_t>(i);
}

// The caller owns the list. The keys are passed beside the contacts, one for each and in the same
// order, because a key belongs to the list's row and not to the Contact.
PhonebookList* keyed(int n) {
    auto* list = new PhonebookList;
    std::vector<Contact> batch;
    std::vector<int64_t> keys;
    for (int i = 0; i < n; ++i) {
        batch.push_back(named(("c" + std::to_string(i)).c_str()));
        keys.push_back(startingKey(i));
    }
    list->appendMany(std::move(batch), keys);
    return list;
}

std::vector<std::pair<std::string, int64_t>> namesAndKeys(const PhonebookList& l) {
    std::vector<std::pair<std::string, int64_t>> out;
    for (int i = 0; i < l.count(); ++i)
        out.emplace_back(l.contactAt(i)->name(), l.cardKey(i));
    return out;
}

// Leaves out the zeros, since they are not keys, and sorts because set_difference and
// adjacent_find below rely on it.
std::vector<int64_t> sortedKeysOf(const std::vector<std::pair<std::string, int64_t>>& entries) {
    std::vector<int64_t> keys;
    for (const auto& [name, key] : entries)
        if (key != 0)
            keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

}  // namespace

// Every operation that moves contacts moves their card keys with them: each
// contact that was there keeps its key (names are unique, so a name tells
// which contact is which), a new one has the key it was given, and the keys
// that no contact holds any more are reported as let go, each once.
TEST(PhonebookList, CardKeysTravelWithTheirContacts) {
    constexpr int n = 6000;  // long enough for the compacting removal
    struct Case {
        const char* what;
        std::function<void(PhonebookList&)> change;
        // Contacts the change adds or renames, with the key each must have.
        std::vector<std::pair<std::string, int64_t>> added;
    };
    // Contact 7 starts with the key 1000049. An edit that replaces the whole contact, name
    // included, must leave that key in place.
    const int64_t keyOf7 = startingKey(7);
    const std::vector<int64_t> batchKeys = {0, 51, 0, 52};
    const Case cases[] = {
        {"append with a key", [](PhonebookList& l) { l.append(named("new"), 42); }, {{"new", 42}}},
        {"append without", [](PhonebookList& l) { l.append(named("new")); }, {{"new", 0}}},
        {"insert in the middle with a key",
         [](PhonebookList& l) { l.insertAt(n / 2, named("new"), 42); },
         {{"new", 42}}},
        {"insert in the middle without",
         [](PhonebookList& l) { l.insertAt(n / 2, named("new")); },
         {{"new", 0}}},
        // The copy is renamed only so that its name tells it from its source.
        {"duplicate",
         [](PhonebookList& l) {
             // The copy is taken before the insertion moves any rows. It carries the texts but no
             // key, so the new contact must have 0 while its source, now in row 8, keeps its own.
             Contact copy = *l.contactAt(7);
             copy.setText(ContactField::Name, "copy");
             l.insertAt(7, std::move(copy));
         },
         {{"copy", 0}}},
        {"remove one", [](PhonebookList& l) { l.remove(7); }, {}},
        {"remove a few blocks",
         [](PhonebookList& l) {
             // Out of order on purpose; the rows make three blocks, 3 to 5, 9 to 10 and 5000.
             l.removeMany({9, 3, 4, 5, 5000, 10});
         },
         {}},
        {"remove every other",
         [](PhonebookList& l) {
             // 3000 separate one-row blocks, for the compacting removal.
             std::vector<int> rows;
             for (int i = 1; i < l.count(); i += 2)
                 rows.push_back(i);
             l.removeMany(rows);
         },
         {}},
        {"remove selected",
         [](PhonebookList& l) {
             // Takes the start, a single row in the middle and the end of the list in one removal.
             l.setSelectedRanges({{0, 2}, {100, 100}, {n - 3, n - 1}});
             l.removeSelected();
         },
         {}},
        {"remove every other selected",
         [](PhonebookList& l) {
             std::vector<PhonebookList::RowRange> runs;
             for (int i = 0; i < l.count(); i += 2)
                 runs.emplace_back(i, i);
             l.setSelectedRanges(runs);
             l.removeSelected();
         },
         {}},
        {"sort",
         [](PhonebookList& l) {
             std::vector<int> order(static_cast<size_t>(l.count()));
             std::iota(order.begin(), order.end(), 0);
             std::shuffle(order.begin(), order.end(), std::mt19937(3));
             l.reorder(order);
         },
         {}},
        {"clear", [](PhonebookList& l) { l.clear(); }, {}},
        {"edit",
         [](PhonebookList& l) { l.setContact(7, named("c7 edited")); },
         {{"c7 edited", keyOf7}}},
        {"append many with keys",
         [&batchKeys](PhonebookList& l) {
             l.appendMany({named("b0"), named("b1"), named("b2"), named("b3")}, batchKeys);
         },
         {{"b0", 0}, {"b1", 51}, {"b2", 0}, {"b3", 52}}},
        {"append many without",
         [](PhonebookList& l) {
             l.appendMany({named("b0"), named("b1")});
         },
         {{"b0", 0}, {"b1", 0}}},
        {"give a key", [](PhonebookList& l) { l.setCardKey(2, 42); }, {{"c2", 42}}},
        {"replace a key", [](PhonebookList& l) { l.setCardKey(7, 42); }, {{"c7", 42}}},
        {"take a key away", [](PhonebookList& l) { l.setCardKey(7, 0); }, {{"c7", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<PhonebookList> l(keyed(n));
        QAbstractItemModelTester tester(l.get(),
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        const auto before = namesAndKeys(*l);
        // Building the list must not let any key go, so whatever is reported later comes from the
        // change.
        ASSERT_TRUE(l->takeRemovedCardKeys().empty());
        c.change(*l);
        // Starts from the old keys and lets the added entries override them, as for a contact
        // whose key is replaced. Removed contacts stay in the map, but just the names still in the
        // list are looked up.
        std::map<std::string, int64_t> expected(before.begin(), before.end());
        for (const auto& [name, key] : c.added)
            expected[name] = key;
        const auto after = namesAndKeys(*l);
        for (const auto& [name, key] : after) {
            ASSERT_TRUE(expected.contains(name)) << name;
            ASSERT_EQ(key, expected[name]) << name;
        }
        // The keys let go are those held before and by no contact after.
        std::vector<int64_t> letGo;
        const std::vector<int64_t> held = sortedKeysOf(before), still = sortedKeysOf(after);
        // When contact 7 has its key replaced, 1000049 is in held but not in still and counts as
        // let go. The new key 42 is in still alone and does not.
        std::set_difference(held.begin(), held.end(), still.begin(), still.end(),
                            std::back_inserter(letGo));
        std::vector<int64_t> reported = l->takeRemovedCardKeys();
        std::sort(reported.begin(), reported.end());
        EXPECT_EQ(reported, letGo);
        // Taking the keys empties the report, so a second call has nothing left to give.
        EXPECT_TRUE(l->takeRemovedCardKeys().empty()) << "reported once";
        EXPECT_EQ(std::adjacent_find(still.begin(), still.end()), still.end())
            << "no key is held twice";
        EXPECT_EQ(l->hasCardKeys(), !still.empty());
    }
}

// Against a plain vector of name and key pairs, through a long random run of
// every operation, on a list long enough that some removals take the
// compacting pass.
TEST(PhonebookList, CardKeysAgreeWithAPlainModelThroughARandomRun) {
    using Entry = std::pair<std::string, int64_t>;
    // The reference: entry i is the name and key that row i must have.
    std::vector<Entry> model;
    PhonebookList list;
    std::mt19937 rng(7);
    int64_t nextKey = 1;  // as the store, never reuses a key
    int nextName = 0;
    // About a third of the contacts get no key. The others get a number never used before, so a
    // key that turns up twice in the reports is an error of the list.
    auto freshKey = [&] { return rng() % 3 == 0 ? 0 : nextKey++; };
    auto freshName = [&] { return "n" + std::to_string(nextName++); };
    // Gives 0 to size inclusive, which suits an insertion. Callers that need an existing row pass
    // the size less one, so the model must not be empty then.
    auto position = [&](size_t size) { return static_cast<int>(rng() % (size + 1)); };
    std::vector<int64_t> expectedGone;
    auto letGo = [&](int64_t key) {
        if (key != 0)
            expectedGone.push_back(key);
    };
    std::set<int64_t> everReported;
    // A compacting removal announces itself by a model reset, and that is how the test can tell
    // which way a removal went.
    QSignalSpy resets(&list, &QAbstractItemModel::modelReset);
    qsizetype compactingRemovals = 0;
    for (int step = 0; step < 3000; ++step) {
        const int op = static_cast<int>(rng() % 12);
        const int size = static_cast<int>(model.size());
        // A short list always gets a batch, so the operations below can count on at least 10
        // contacts.
        if (op == 0 || size < 10) {
            // A batch, large enough now and then to outgrow the budget of
            // the blockwise removal.
            const int n = rng() % 8 == 0 ? 5000 : 1 + static_cast<int>(rng() % 5);
            std::vector<Contact> batch;
            std::vector<int64_t> keys;
            const bool withKeys = rng() % 2 == 0;
            for (int k = 0; k < n; ++k) {
                const std::string name = freshName();
                batch.push_back(named(name.c_str()));
                keys.push_back(withKeys ? freshKey() : 0);
                model.emplace_back(name, keys.back());
            }
            // An empty span of keys means that no contact of the batch has one, which the model
            // records as zeros.
            list.appendMany(std::move(batch),
                            withKeys ? std::span<const int64_t>(keys) : std::span<const int64_t>());
        } else if (op == 1) {
            const int at = position(model.size());
            const std::string name = freshName();
            const int64_t key = freshKey();
            list.insertAt(at, named(name.c_str()), key);
            model.insert(model.begin() + at, {name, key});
        } else if (op == 2) {
            const int at = position(model.size() - 1);
            list.remove(at);
            // The key has to be noted before the entry is erased.
            letGo(model[static_cast<size_t>(at)].second);
            model.erase(model.begin() + at);
        } else if (op == 3 || op == 4) {
            // A few contacts or, now and then, nearly every other.
            std::vector<int> rows;
            // Otherwise each row is taken with a chance of 3 in size, about three rows in all and
            // sometimes none. A large removal takes each row with a chance of one half, leaving
            // thousands of blocks.
            const bool many = op == 4 && size > 4500;
            for (int r = 0; r < size; ++r)
                if (many ? rng() % 2 == 0 : rng() % static_cast<unsigned>(size) < 3)
                    rows.push_back(r);
            std::vector<Entry> kept;
            // The search needs rows in ascending order, as the loop above built them; they are
            // shuffled only after the model is done.
            for (int r = 0; r < size; ++r) {
                if (std::binary_search(rows.begin(), rows.end(), r))
                    letGo(model[static_cast<size_t>(r)].second);
                else
                    kept.push_back(model[static_cast<size_t>(r)]);
            }
            model = std::move(kept);
            const qsizetype resetsBefore = resets.count();
            // The same rows go either through removeMany() in random order or through the
            // selection, and both ways must match the model.
            if (rng() % 2 == 0) {
                std::shuffle(rows.begin(), rows.end(), rng);
                list.removeMany(rows);
            } else {
                std::vector<PhonebookList::RowRange> runs;
                for (int r : rows)
                    runs.emplace_back(r, r);
                list.setSelectedRanges(runs);
                list.removeSelected();
            }
            // Counts the resets of this removal alone, since clear and other operations may reset
            // the model too.
            compactingRemovals += resets.count() - resetsBefore;
        } else if (op == 5) {
            std::vector<int> order(model.size());
            std::iota(order.begin(), order.end(), 0);
            std::shuffle(order.begin(), order.end(), rng);
            list.reorder(order);
            std::vector<Entry> sorted;
            // Applies the order as the list must: entry i names the old row of the contact that
            // ends up in row i.
            for (int old : order)
                sorted.push_back(model[static_cast<size_t>(old)]);
            model = std::move(sorted);
        } else if (op == 6) {
            const int at = position(model.size() - 1);
            const std::string name = freshName();
            list.setContact(at, named(name.c_str()));
            model[static_cast<size_t>(at)].first = name;
        } else if (op == 7 || op == 8) {
            const int at = position(model.size() - 1);
            // Operation 7 gives a fresh key and operation 8 takes the key away.
            const int64_t key = op == 7 ? nextKey++ : 0;
            list.setCardKey(at, key);
            // The exchange stores the new key and hands back the old one, which letGo() ignores if
            // it was 0.
            letGo(std::exchange(model[static_cast<size_t>(at)].second, key));
        } else if (op == 9 && rng() % 20 == 0) {
            // Kept rare so that the list can grow long enough for large removals. When the draw
            // fails, operation 9 falls through to the duplicate at the end.
            list.clear();
            for (const Entry& e : model)
                letGo(e.second);
            model.clear();
        } else if (op == 10) {
            const std::string name = freshName();
            list.append(named(name.c_str()));
            model.emplace_back(name, 0);
        } else {
            // A duplicate: a new contact, without its source's key.
            const int at = position(model.size() - 1);
            const std::string name = freshName();
            Contact copy = *list.contactAt(at);
            copy.setText(ContactField::Name, name);
            list.insertAt(at, std::move(copy));
            model.insert(model.begin() + at, {name, 0});
        }
        ASSERT_EQ(namesAndKeys(list), model) << "step " << step << " op " << op;
        // Taken after each step, so a missing or extra key is pinned to the operation that caused
        // it.
        std::vector<int64_t> reported = list.takeRemovedCardKeys();
        std::sort(reported.begin(), reported.end());
        std::sort(expectedGone.begin(), expectedGone.end());
        ASSERT_EQ(reported, expectedGone) << "step " << step << " op " << op;
        // insert() says whether the key is new to the set, which catches a key reported again many
        // steps later.
        for (int64_t key : reported)
            ASSERT_TRUE(everReported.insert(key).second) << "reported twice: " << key;
        expectedGone.clear();
        const bool anyKey =
            std::any_of(model.begin(), model.end(), [](const Entry& e) { return e.second != 0; });
        ASSERT_EQ(list.hasCardKeys(), anyKey) << "step " << step;
        // The memory for keys must exist exactly while some contact has one, not merely shrink
        // when the last key goes.
        ASSERT_EQ(list.cardKeyBytes() > 0, anyKey) << "step " << step;
    }
    // If no removal had gone that way, the checks above would pass without having tested it.
    EXPECT_GT(compactingRemovals, 0) << "the run took the compacting removal too";
}

// A phonebook without cards keeps nothing for keys, whatever is done to it;
// once the last keyed contact is gone, the keys' memory is given back.
TEST(PhonebookList, KeepsNothingForKeysWhileNoContactHasOne) {
    std::unique_ptr<PhonebookList> l(filled(5000));
    // Keys that are all zero must count as no keys at all and must not make the list set memory
    // aside.
    std::vector<int64_t> none(3, 0);
    l->appendMany({named("a"), named("b"), named("c")}, none);
    l->insertAt(10, named("x"), 0);
    l->setCardKey(3, 0);
    std::vector<int> everyOther;
    for (int i = 0; i < l->count(); i += 2)
        everyOther.push_back(i);
    // 5004 contacts become 2502, by way of 2502 separate blocks.
    l->removeMany(everyOther);
    std::vector<int> backwards(static_cast<size_t>(l->count()));
    std::iota(backwards.rbegin(), backwards.rend(), 0);
    l->reorder(backwards);
    EXPECT_FALSE(l->hasCardKeys());
    EXPECT_EQ(l->cardKeyBytes(), 0u);
    EXPECT_EQ(l->cardKey(0), 0);

    // One key is enough for room for all rows: 2502 contacts at 8 bytes make at least 20016 bytes.
    l->setCardKey(100, 9);
    EXPECT_GE(l->cardKeyBytes(), static_cast<size_t>(l->count()) * sizeof(int64_t));
    // The last key can go in three ways, and each must free the memory: its contact is removed,
    // the key is set to 0, or the list is cleared.
    l->remove(100);
    EXPECT_EQ(l->cardKeyBytes(), 0u);
    l->setCardKey(5, 10);
    l->setCardKey(5, 0);
    EXPECT_EQ(l->cardKeyBytes(), 0u);
    l->append(named("y"), 11);
    l->clear();
    EXPECT_EQ(l->cardKeyBytes(), 0u);
    // The report outlives the memory for the keys and gives them in the order in which they were
    // let go.
    EXPECT_EQ(l->takeRemovedCardKeys(), (std::vector<int64_t>{9, 10, 11}));
}

// A load may give the contacts it stages their keys; the contacts that were
// in the list before keep theirs, and those staged without one have none.
TEST(PhonebookList, StagedContactsBringTheirKeys) {
    // Tried with and without a key on the contact already there, because in the second case the
    // first staged key is also the first key of the list.
    for (bool keyedBefore : {false, true}) {
        SCOPED_TRACE(keyedBefore);
        PhonebookList list;
        QAbstractItemModelTester tester(&list,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        list.append(named("before"), keyedBefore ? 5 : 0);
        {
            // The block sets how long the load lasts: s2 and s3 are staged after the last
            // showStaged() and must appear when it ends.
            PhonebookList::Loading loading(list);
            list.stage(named("s0"));
            list.stage(named("s1"), 7);
            // Staged contacts are not rows yet, so row 1 does not exist and its key reads as 0,
            // not as one of the staged keys.
            EXPECT_EQ(list.cardKey(1), 0) << "not shown yet";
            list.showStaged();
            list.stage(named("s2"));
            list.stage(named("s3"), 8);
        }
        EXPECT_EQ(
            namesAndKeys(list),
            (std::vector<std::pair<std::string, int64_t>>{
                {"before", keyedBefore ? 5 : 0}, {"s0", 0}, {"s1", 7}, {"s2", 0}, {"s3", 8}}));
    }
}
