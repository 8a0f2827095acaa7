// SPDX-License-Identifier: GPL-3.0-or-later
// The Details view keeps no record per line, yet must look and move exactly
// as Qt's own tree view over the same list: Qt's tree, set up as the window
// sets up its view, is the measure for the pixels, the scroll bars, the
// places of the cells and the keys. A screen reader finds the column titles
// and then the six cells of every row.
#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "gui/mainwindow/contactviews.h"
#include "gui/mainwindow/listdelegate.h"
#include "support/windowfixture.h"

namespace {

class DetailsViewTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        std::vector<Contact> batch;
        for (int i = 0; i < 400; ++i)
            batch.push_back(Contact::make(
                i % 7 ? "Contact " + std::to_string(i)
                      : "A rather long name for contact number " + std::to_string(i),
                i % 3 ? "Company " + std::to_string(i % 11) : "", "+49 30 " + std::to_string(i),
                i % 2 ? "" : "fax", "x@y.de", "Street " + std::to_string(i), i % kCategoryCount));
        list().appendMany(std::move(batch));
        w->resize(560, 420);
        chooseViewStyle(*w, MainWindow::Details);
        ours = qobject_cast<ContactDetailsView*>(w->currentView());
        ASSERT_NE(ours, nullptr);

        // Qt's tree as the window sets up its view, with Qt's own selection
        // model holding the same selection and focus mark.
        qtsSelection = std::make_unique<QItemSelectionModel>(&list());
        qts = std::make_unique<QTreeView>();
        qts->setModel(&list());
        qts->setSelectionModel(qtsSelection.get());
        qts->setItemDelegate(new ContactItemDelegate(qts.get()));
        qts->setRootIsDecorated(false);
        qts->setItemsExpandable(false);
        qts->setUniformRowHeights(true);
        qts->setSelectionMode(QAbstractItemView::ExtendedSelection);
        qts->setSelectionBehavior(QAbstractItemView::SelectRows);
        qts->setEditTriggers(QAbstractItemView::NoEditTriggers);
        qts->setAllColumnsShowFocus(true);
        qts->setIconSize(ours->iconSize());
        qts->header()->setStretchLastSection(false);
        qts->header()->setSectionsMovable(false);
        qts->setPalette(ours->palette());
        qts->setFont(ours->font());
        qts->resize(ours->size());
        for (int c = 0; c < PhonebookList::kColumnCount; ++c)
            qts->setColumnWidth(c, ours->columnWidth(c));
        for (QAbstractItemView* v :
             {static_cast<QAbstractItemView*>(ours), static_cast<QAbstractItemView*>(qts.get())})
            v->viewport()->setAttribute(Qt::WA_Hover, false);
        qts->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(qts.get()));
    }
    void TearDown() override {
        qts.reset();
        qtsSelection.reset();
        WindowTest::TearDown();
    }

    void selectOnBoth(int first, int last) {
        list().setSelectedRanges({{first, last}});
        qtsSelection->select(QItemSelection(list().index(first, 0),
                                            list().index(last, PhonebookList::kColumnCount - 1)),
                             QItemSelectionModel::ClearAndSelect);
    }
    void markOnBoth(int row) {
        list().setFocusMark(row, true);
        qtsSelection->setCurrentIndex(list().index(row, 0), QItemSelectionModel::NoUpdate);
    }
    std::vector<QAbstractItemView*> both() { return {ours, qts.get()}; }
    // The window, and Qt's tree to the size the window gives its view.
    void resizeWindow(QAbstractItemView& v, int width, int height) {
        if (&v == ours) {
            w->resize(width, height);
            QCoreApplication::processEvents();
        } else {
            qts->resize(ours->size());
        }
    }

    ContactDetailsView* ours = nullptr;
    std::unique_ptr<QItemSelectionModel> qtsSelection;
    std::unique_ptr<QTreeView> qts;
};

struct Measure {
    int current;
    int vValue, vMax, vPage;
    int hValue, hMax, hStep;
};

Measure measure(QAbstractItemView& v) {
    return {v.currentIndex().row(),
            v.verticalScrollBar()->value(),
            v.verticalScrollBar()->maximum(),
            v.verticalScrollBar()->pageStep(),
            v.horizontalScrollBar()->value(),
            v.horizontalScrollBar()->maximum(),
            v.horizontalScrollBar()->singleStep()};
}

std::string text(const Measure& m) {
    return "current " + std::to_string(m.current) + ", v " + std::to_string(m.vValue) + "/" +
           std::to_string(m.vMax) + " page " + std::to_string(m.vPage) + ", h " +
           std::to_string(m.hValue) + "/" + std::to_string(m.hMax) + " step " +
           std::to_string(m.hStep);
}

TEST_F(DetailsViewTest, LooksScrollsAndMovesAsQtsTreeDoes) {
    selectOnBoth(3, 5);
    markOnBoth(4);
    struct Step {
        const char* what;
        std::function<void(QAbstractItemView&)> apply;
    };
    auto key = [](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        return [k, m](QAbstractItemView& v) { QTest::keyClick(&v, k, m); };
    };
    const Step steps[] = {
        {"as shown", [](QAbstractItemView&) {}},
        {"Ctrl+PageDown", key(Qt::Key_PageDown, Qt::ControlModifier)},
        {"Ctrl+PageDown again", key(Qt::Key_PageDown, Qt::ControlModifier)},
        {"Ctrl+PageUp", key(Qt::Key_PageUp, Qt::ControlModifier)},
        {"Ctrl+Down", key(Qt::Key_Down, Qt::ControlModifier)},
        {"Right scrolls the columns", key(Qt::Key_Right)},
        {"and Right again", key(Qt::Key_Right)},
        {"Left", key(Qt::Key_Left)},
        {"Ctrl+End", key(Qt::Key_End, Qt::ControlModifier)},
        {"Ctrl+Up", key(Qt::Key_Up, Qt::ControlModifier)},
        {"scrolled to the middle",
         [](QAbstractItemView& v) {
             v.verticalScrollBar()->setValue(v.verticalScrollBar()->maximum() / 2);
         }},
        {"scrolled by a line",
         [](QAbstractItemView& v) {
             v.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
         }},
        {"scrolled by a page",
         [](QAbstractItemView& v) {
             v.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
         }},
        {"columns scrolled half way",
         [](QAbstractItemView& v) {
             v.horizontalScrollBar()->setValue(v.horizontalScrollBar()->maximum() / 2);
         }},
        {"Ctrl+Home", key(Qt::Key_Home, Qt::ControlModifier)},
        {"a narrow Company column",
         [](QAbstractItemView& v) { static_cast<QTreeView&>(v).setColumnWidth(1, 35); }},
        {"a wide Address column",
         [](QAbstractItemView& v) { static_cast<QTreeView&>(v).setColumnWidth(5, 400); }},
        {"a smaller window", [this](QAbstractItemView& v) { resizeWindow(v, 300, 260); }},
        {"scrolled to the end",
         [](QAbstractItemView& v) {
             v.verticalScrollBar()->setValue(v.verticalScrollBar()->maximum());
         }},
        {"the last contact shown at the top",
         [this](QAbstractItemView& v) {
             v.scrollTo(list().index(list().count() - 1, 2), QAbstractItemView::PositionAtTop);
         }},
        {"a contact in the centre",
         [this](QAbstractItemView& v) {
             v.scrollTo(list().index(200, 0), QAbstractItemView::PositionAtCenter);
         }},
        {"a contact made visible",
         [this](QAbstractItemView& v) {
             v.scrollTo(list().index(10, 4), QAbstractItemView::EnsureVisible);
         }},
        {"a taller window", [this](QAbstractItemView& v) { resizeWindow(v, 560, 640); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        for (QAbstractItemView* v : both())
            step.apply(*v);
        // No focus frame on either: the focus mark is drawn by the next test.
        for (QAbstractItemView* v : both())
            v->clearFocus();
        QCoreApplication::processEvents();
        ASSERT_EQ(text(measure(*ours)), text(measure(*qts)));
        for (int row : {0, 4, 150, 399})
            for (int column : {0, 3})
                EXPECT_EQ(ours->visualRect(list().index(row, column)),
                          qts->visualRect(list().index(row, column)))
                    << row << "," << column;
        for (const QPoint at : {QPoint(5, 5), QPoint(120, 40), QPoint(260, 131), QPoint(5, 2000)})
            EXPECT_EQ(ours->indexAt(at), qts->indexAt(at)) << at.x() << "," << at.y();
        const QImage a = ours->viewport()->grab().toImage();
        const QImage b = qts->viewport()->grab().toImage();
        ASSERT_EQ(a.size(), b.size());
        EXPECT_TRUE(a == b) << "drawn differently";
        EXPECT_EQ(ours->sizeHintForColumn(0),
                  static_cast<QAbstractItemView*>(qts.get())->sizeHintForColumn(0));
    }
}

// The focus frame runs across the whole line of the focus mark, wherever
// the columns are scrolled to, as in Qt's tree.
TEST_F(DetailsViewTest, DrawsTheFocusMarkAsQtsTreeDoes) {
    selectOnBoth(2, 2);
    markOnBoth(6);
    struct Case {
        const char* what;
        int hValue;
        int marked;
    };
    const Case cases[] = {
        {"an unselected contact", 0, 6}, {"a selected one", 0, 2}, {"columns scrolled", 120, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        markOnBoth(c.marked);
        std::vector<QImage> shots;
        for (QAbstractItemView* v : both()) {
            v->horizontalScrollBar()->setValue(c.hValue);
            v->window()->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(v->window()));
            v->setFocus();
            QCoreApplication::processEvents();
            ASSERT_TRUE(v->hasFocus());
            shots.push_back(v->viewport()->grab().toImage());
        }
        EXPECT_TRUE(shots[0] == shots[1]) << "drawn differently";
    }
}

// Typing the beginning of a Name moves the focus mark to the next contact
// with that Name, as in Qt's tree; the same letter again steps on.
TEST_F(DetailsViewTest, TypedLettersFindTheNextContactAsQtsTreeDoes) {
    // Every letter belongs to the one search, however slowly the test runs.
    const int interval = QApplication::keyboardInputInterval();
    QApplication::setKeyboardInputInterval(24 * 3600 * 1000);
    markOnBoth(30);
    const char* typed[] = {"A", "A", "C", "o", "n", "t", "a", "c", "t", " ", "3", "9", "Z"};
    for (const char* t : typed) {
        SCOPED_TRACE(t);
        for (QAbstractItemView* v : both())
            v->keyboardSearch(QString::fromLatin1(t));
        EXPECT_EQ(ours->currentIndex().row(), qts->currentIndex().row());
        EXPECT_EQ(list().selectedRows(), [&] {
            std::vector<int> rows;
            for (const QModelIndex& i : qtsSelection->selectedRows())
                rows.push_back(i.row());
            std::sort(rows.begin(), rows.end());
            return rows;
        }());
    }
    QApplication::setKeyboardInputInterval(interval);
}

TEST_F(DetailsViewTest, AScreenReaderFindsTitlesThenCellsRowByRow) {
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(ours);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->role(), QAccessible::Tree);
    const int columns = PhonebookList::kColumnCount;
    EXPECT_EQ(view->childCount(), (list().count() + 1) * columns);
    QAccessibleInterface* title = view->child(1);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->role(), QAccessible::ColumnHeader);
    EXPECT_EQ(title->text(QAccessible::Name), "Company");
    QAccessibleInterface* cell = view->child(columns + 2 * columns + 2);  // row 2, Phone
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->role(), QAccessible::TreeItem);
    EXPECT_EQ(cell->text(QAccessible::Name), "+49 30 2");
    EXPECT_EQ(view->indexOfChild(cell), columns + 2 * columns + 2);
    EXPECT_EQ(cell->parent(), view);
    QAccessibleTableCellInterface* place = cell->tableCellInterface();
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(place->rowIndex(), 2);
    EXPECT_EQ(place->columnIndex(), 2);
    ASSERT_EQ(place->columnHeaderCells().size(), 1);
    EXPECT_EQ(place->columnHeaderCells()[0]->text(QAccessible::Name), "Phone");

    QAccessibleTableInterface* table = view->tableInterface();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->cellAt(2, 2), cell) << "one cell per place, kept";
    EXPECT_EQ(table->cellAt(list().count(), 0), nullptr);
    EXPECT_EQ(table->columnDescription(4), "EMail");

    // The selection and the focus mark as the list holds them.
    list().setSelectedRanges({{2, 3}});
    list().setFocusMark(3, true);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    ours->setFocus();
    EXPECT_TRUE(cell->state().selected);
    EXPECT_FALSE(table->cellAt(4, 2)->state().selected);
    EXPECT_EQ(table->selectedRows(), (QList<int>{2, 3}));
    EXPECT_EQ(table->selectedCellCount(), 2 * columns);
    EXPECT_TRUE(table->isRowSelected(3));
    QAccessibleInterface* focused = view->focusChild();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->tableCellInterface()->rowIndex(), 3);
    const QRect r = table->cellAt(3, 1)->rect();
    EXPECT_EQ(view->childAt(r.center().x(), r.center().y()), table->cellAt(3, 1));

    // After a sort the cells stand for the contacts now at their places.
    trigger(action(*w, "byName1"));
    EXPECT_EQ(table->cellAt(0, 0)->text(QAccessible::Name).toStdString(),
              std::string(list().contactAt(0)->name()));
}

// The columns are as wide as their widest candidate: of each column's
// texts, the 24 longest are measured. Which texts exactly as long as the
// shortest candidate are measured is fixed, for any number of threads the
// scan is shared out over: among the first 24 rows with a text at least
// that long, the last ones of that length. A wide text among thin ones of
// the same length shows whether it was measured.
class DetailsColumnsTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        chooseViewStyle(*w, MainWindow::Details);
        ours = qobject_cast<ContactDetailsView*>(w->currentView());
        ASSERT_NE(ours, nullptr);
    }
    int nameColumnWidth(const std::vector<std::string>& names) {
        list().clear();
        std::vector<Contact> batch;
        batch.reserve(names.size());
        for (const std::string& n : names)
            batch.push_back(Contact::make(n, "", "", "", "", ""));
        list().appendMany(std::move(batch));
        QCoreApplication::processEvents();
        return ours->columnWidth(PhonebookList::NameColumn);
    }
    ContactDetailsView* ours = nullptr;
};

TEST_F(DetailsColumnsTest, MeasuresTheSameTextsAmongTiesForAnyNumberOfThreads) {
    const std::string thin(30, 'i'), longer(31, 'i'), wide(30, 'W');
    const int wideWidth = nameColumnWidth({wide});
    const int thinWidth = nameColumnWidth({thin});
    const int longerWidth = nameColumnWidth({longer});
    ASSERT_GT(wideWidth, longerWidth);
    ASSERT_GT(longerWidth, thinWidth);

    std::vector<int> longerRows23(23);
    std::iota(longerRows23.begin(), longerRows23.end(), 60000);
    // 100,000 rows are scanned in chunks of a few thousand over several
    // threads; the ties of the last cases begin just before the 32,768th
    // row, where one chunk ends. Up to `thinFrom` the names are short.
    struct Case {
        const char* what;
        int rows;
        int thinFrom;
        std::vector<int> longerRows;
        int wideRow;
        bool measured;
    };
    const Case cases[] = {
        {"fewer than 24 contacts: all", 10, 0, {}, 9, true},
        {"none longer: the first 24", 100000, 0, {}, 23, true},
        {"none longer: not the 25th", 100000, 0, {}, 24, false},
        {"one longer at the end drops the first", 100000, 0, {99999}, 0, false},
        {"one longer at the end keeps the second", 100000, 0, {99999}, 1, true},
        {"23 longer later keep the 24th", 100000, 0, longerRows23, 23, true},
        {"23 longer later drop the 23rd", 100000, 0, longerRows23, 22, false},
        {"5 longer first keep the rest of the first 24", 100000, 0, {0, 1, 2, 3, 4}, 5, true},
        {"5 longer first keep the 24th row", 100000, 0, {0, 1, 2, 3, 4}, 23, true},
        {"5 longer first: not the 25th row", 100000, 0, {0, 1, 2, 3, 4}, 24, false},
        {"ties only far down: the 24th", 100000, 50000, {}, 50023, true},
        {"ties only far down: not the 25th", 100000, 50000, {}, 50024, false},
        {"ties across chunks, longer later: drops the first", 100000, 32760, {90000}, 32760, false},
        {"ties across chunks, longer later: the second", 100000, 32760, {90000}, 32761, true},
        {"ties across chunks, longer later: the 24th", 100000, 32760, {90000}, 32783, true},
        {"ties across chunks, longer later: not the 25th", 100000, 32760, {90000}, 32784, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names(c.rows, "ii");
        std::fill(names.begin() + c.thinFrom, names.end(), thin);
        for (int r : c.longerRows)
            names[r] = longer;
        names[c.wideRow] = wide;
        const int expected = c.measured             ? wideWidth
                             : c.longerRows.empty() ? thinWidth
                                                    : longerWidth;
        EXPECT_EQ(nameColumnWidth(names), expected) << c.what;
    }
}

// Counts the paints of a widget.
class PaintCount : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// A view coming into use paints its lines once, at their fitted widths,
// with the scroll bars already set for them: the widths change before the
// first paint, and no repaint for the change follows.
TEST_F(WindowTest, DetailsComingIntoUsePaintsItsLinesOnceAtTheFittedWidths) {
    std::vector<Contact> batch;
    for (int i = 0; i < 400; ++i)
        batch.push_back(
            Contact::make("A name long enough to be wider than at first " + std::to_string(i),
                          "Company", "+49 30 " + std::to_string(i), "", "", ""));
    list().appendMany(std::move(batch));
    w->resize(560, 420);
    chooseViewStyle(*w, MainWindow::LargeIcons);
    QCoreApplication::processEvents();
    auto* details = w->findChild<ContactDetailsView*>();
    ASSERT_NE(details, nullptr);
    const int widthBefore = details->columnWidth(PhonebookList::NameColumn);

    PaintCount count;
    details->viewport()->installEventFilter(&count);
    chooseViewStyle(*w, MainWindow::Details);
    EXPECT_GT(details->columnWidth(PhonebookList::NameColumn), widthBefore);
    EXPECT_EQ(details->horizontalScrollBar()->maximum(),
              details->header()->length() - details->viewport()->width());
    ASSERT_TRUE(QTest::qWaitFor([&] { return count.paints > 0; }, 5000));
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(count.paints, 1);
    details->viewport()->removeEventFilter(&count);
}

}  // namespace
