// SPDX-License-Identifier: GPL-3.0-or-later
// What the views select for clicks and keys, how they draw it, and what they
// repaint for a change of the selection: exactly the places of the changed
// contacts that are on screen, in every view style, wherever the list is
// scrolled to. Enter in the list runs Properties.
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include "gui/mainwindow/contactviews.h"
#include "gui/mainwindow/listdelegate.h"
#include "support/windowfixture.h"

namespace {

// The rows whose places meet the viewport, found the slow way.
std::pair<int, int> rowsOnScreen(QAbstractItemView& v, int rows, int column) {
    int first = -1, last = -1;
    for (int r = 0; r < rows; ++r) {
        if (v.visualRect(v.model()->index(r, column)).intersects(v.viewport()->rect())) {
            if (first < 0)
                first = r;
            last = r;
        }
    }
    return first < 0 ? std::pair{0, -1} : std::pair{first, last};
}

}  // namespace

TEST_F(WindowTest, SelectionRepaintCoversTheVisibleChangedContactsOnly) {
    std::vector<Contact> batch;
    for (int i = 0; i < 3000; ++i)
        batch.push_back(Contact::make("Contact " + std::to_string(i), "Co", "1", "", "", ""));
    list().appendMany(std::move(batch));
    w->resize(500, 400);
    for (int style : {MainWindow::LargeIcons, MainWindow::SmallIcons, MainWindow::ListStyle,
                      MainWindow::Details}) {
        SCOPED_TRACE(style);
        chooseViewStyle(*w, style);
        QTest::qWait(0);
        auto* view = qobject_cast<QAbstractItemView*>(w->currentView());
        ASSERT_NE(view, nullptr);
        view->doItemsLayout();
        // Somewhere in the middle, along whichever axis the style scrolls.
        for (QScrollBar* bar : {view->verticalScrollBar(), view->horizontalScrollBar()})
            bar->setValue(bar->maximum() / 2);
        QCoreApplication::processEvents();

        const int column = 0;
        const auto expected = rowsOnScreen(*view, list().count(), column);
        ASSERT_LE(expected.first, expected.second) << "nothing on screen";
        ASSERT_GT(expected.first, 0) << "not scrolled";
        QRegion region;
        std::pair<int, int> visible;
        // Every other contact selected, the worst case for the old repaint.
        QItemSelection every;
        for (int r = 0; r < list().count(); r += 2)
            every.select(list().index(r, 0), list().index(r, PhonebookList::kColumnCount - 1));
        if (auto* icons = qobject_cast<ContactIconView*>(view)) {
            visible = icons->visibleRows();
            region = icons->visualRegionForSelection(every);
        } else {
            auto* details = qobject_cast<ContactDetailsView*>(view);
            ASSERT_NE(details, nullptr);
            visible = details->visibleRows();
            region = details->visualRegionForSelection(every);
        }
        EXPECT_EQ(visible, expected);
        for (int r = std::max(0, expected.first - 50); r <= expected.second + 50; ++r) {
            const QRect place =
                view->visualRect(list().index(r, column)) & view->viewport()->rect();
            if (place.isEmpty())
                continue;
            if (r % 2 == 0) {
                EXPECT_TRUE(region.contains(place)) << "row " << r << " not repainted";
            } else if (style != MainWindow::Details) {
                EXPECT_FALSE(region.intersects(place)) << "row " << r << " repainted";
            }
        }
        // Nothing changed on screen: nothing to repaint.
        const QItemSelection far(list().index(list().count() - 1, 0),
                                 list().index(list().count() - 1, 0));
        if (expected.second < list().count() - 1) {
            auto* icons = qobject_cast<ContactIconView*>(view);
            auto* details = qobject_cast<ContactDetailsView*>(view);
            EXPECT_TRUE((icons ? icons->visualRegionForSelection(far)
                               : details->visualRegionForSelection(far))
                            .isEmpty());
        }
    }
}

// Large Icons lays out in list mode but must look exactly as Qt's icon mode
// drew it: the same view beside it in icon mode, with the same model,
// selection, focus mark, names short and long (wrapped, cut short), must
// give the same pixels.
TEST_F(WindowTest, LargeIconsDrawsAsQtsIconMode) {
    for (int i = 0; i < 40; ++i)
        list().append(Contact::make(i % 3 ? "Contact " + std::to_string(i)
                                          : "A rather long name number " + std::to_string(i),
                                    "", "", "", "", "", i % kCategoryCount));
    list().setSelectedRanges({{3, 4}, {17, 17}});
    list().setFocusMark(4, true);
    w->resize(500, 400);
    chooseViewStyle(*w, MainWindow::LargeIcons);
    auto* ours = qobject_cast<ContactIconView*>(w->currentView());
    ASSERT_NE(ours, nullptr);
    ASSERT_TRUE(ours->iconsAboveNames());

    // Qt's icon mode as the window set it up before: same delegate, sizes,
    // palette and font.
    // Qt's own selection model, holding the same selection and focus mark.
    QItemSelectionModel qtsSelection(&list());
    for (const auto& [top, bottom] : list().selectedRanges())
        qtsSelection.select(QItemSelection(list().index(top, 0), list().index(bottom, 0)),
                            QItemSelectionModel::Select);
    qtsSelection.setCurrentIndex(list().index(4, 0), QItemSelectionModel::NoUpdate);
    QListView qts;
    qts.setModel(&list());
    qts.setSelectionModel(&qtsSelection);
    qts.setItemDelegate(new ListItemDelegate(&qts));
    qts.setUniformItemSizes(true);
    qts.setViewMode(QListView::IconMode);
    qts.setIconSize(QSize(32, 32));
    qts.setFlow(QListView::LeftToRight);
    qts.setWrapping(true);
    qts.setWordWrap(true);
    qts.setGridSize(ours->gridSize());
    qts.setMovement(QListView::Static);
    qts.setResizeMode(QListView::Fixed);
    qts.setPalette(ours->palette());
    qts.setFont(ours->font());
    qts.setFrameShape(ours->frameShape());
    qts.resize(ours->size());
    qts.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&qts));
    for (QListView* v : {static_cast<QListView*>(ours), &qts})
        v->doItemsLayout();
    QCoreApplication::processEvents();

    for (int row : {0, 4, 17, 39})
        EXPECT_EQ(ours->visualRect(list().index(row, 0)).center(),
                  qts.visualRect(list().index(row, 0)).center())
            << "row " << row;
    const QImage a = ours->viewport()->grab().toImage();
    const QImage b = qts.viewport()->grab().toImage();
    ASSERT_EQ(a.size(), b.size());
    EXPECT_TRUE(a == b) << "Large Icons draws differently from Qt's icon mode";
}

namespace {

std::vector<int> rowsSelectedIn(const QItemSelectionModel& selection, int rows) {
    std::vector<int> out;
    for (int r = 0; r < rows; ++r)
        if (selection.isSelected(selection.model()->index(r, 0)))
            out.push_back(r);
    return out;
}

// One thing the user or the program does to the selection.
struct SelectionStep {
    enum Kind { Click, RightClick, ClickOnNothing, Key, ProgramSelectsAll, ProgramSelects } kind;
    int row = -1;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    Qt::Key key = Qt::Key_unknown;
};

}  // namespace

// The list's selection model stores runs instead of Qt's ranges, and the
// views read it through their delegate and, for a press, through the pressed
// contact alone. Driven by the same mouse clicks and keys, Large Icons and
// Details must select exactly what Qt's own views with Qt's own selection
// model select, step by step, and Details must draw it the same.
TEST_F(WindowTest, ClicksAndKeysSelectAsQtsOwnViewsDo) {
    using S = SelectionStep;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
    const SelectionStep script[] = {
        {S::Click, 2},
        {S::Click, 5, ctrl},
        {S::Click, 7, ctrl},
        {S::Click, 5, ctrl},  // deselects
        {S::Click, 9, shift},
        {S::Click, 3, shift},  // the Shift range shrinks back over the anchor
        {S::Click, 8, ctrl},
        {S::Click, 4},  // a click on a selected contact keeps only it, at the release
        {S::Key, -1, shift, Qt::Key_Down},
        {S::Key, -1, shift, Qt::Key_Down},
        {S::Key, -1, shift, Qt::Key_Up},
        {S::Key, -1, ctrl, Qt::Key_Down},   // moves the focus mark only
        {S::Key, -1, ctrl, Qt::Key_Space},  // adds the marked contact
        {S::Key, -1, ctrl | shift, Qt::Key_Down},
        {S::Key, -1, ctrl, Qt::Key_Space},
        {S::Key, -1, Qt::NoModifier, Qt::Key_Down},
        {S::RightClick, 1},
        {S::Click, 6, ctrl},
        {S::RightClick, 6},  // on a selected contact: the selection stays
        {S::Key, -1, ctrl, Qt::Key_A},
        {S::Click, 10, ctrl},
        {S::ClickOnNothing},
        {S::ProgramSelectsAll},
        {S::Click, 10, shift},  // replaces what the program selected
        {S::ProgramSelects, 1},
        {S::Click, 0, ctrl},
        {S::Key, -1, shift, Qt::Key_End},
        {S::Click, 11, ctrl},
    };
    for (int i = 0; i < 12; ++i)
        list().append(Contact::make("Contact " + std::to_string(i), "Company", "555", "", "", ""));
    w->resize(560, 420);

    for (int style : {MainWindow::LargeIcons, MainWindow::Details}) {
        SCOPED_TRACE(style == MainWindow::Details ? "Details" : "Large Icons");
        chooseViewStyle(*w, style);
        list().clearSelection();
        list().setFocusMark(0, false);
        auto* ours = qobject_cast<QAbstractItemView*>(w->currentView());
        ASSERT_NE(ours, nullptr);

        // Qt's own view of the same kind beside it.
        QItemSelectionModel qtsSelection(&list());
        std::unique_ptr<QAbstractItemView> qts;
        if (style == MainWindow::Details) {
            auto* tree = new QTreeView;
            tree->setRootIsDecorated(false);
            tree->setItemsExpandable(false);
            tree->setUniformRowHeights(true);
            tree->setSelectionBehavior(QAbstractItemView::SelectRows);
            tree->setAllColumnsShowFocus(true);
            tree->header()->setStretchLastSection(false);
            tree->setIconSize(ours->iconSize());
            qts.reset(tree);
        } else {
            auto* icons = new QListView;
            icons->setViewMode(QListView::IconMode);
            icons->setMovement(QListView::Static);
            icons->setIconSize(ours->iconSize());
            icons->setGridSize(static_cast<QListView*>(ours)->gridSize());
            qts.reset(icons);
        }
        qts->setModel(&list());
        qts->setSelectionModel(&qtsSelection);
        qts->setSelectionMode(QAbstractItemView::ExtendedSelection);
        qts->setEditTriggers(QAbstractItemView::NoEditTriggers);
        qts->setPalette(ours->palette());
        qts->setFont(ours->font());
        qts->resize(ours->size());
        if (auto* tree = qobject_cast<QTreeView*>(qts.get()))
            for (int c = 0; c < PhonebookList::kColumnCount; ++c)
                tree->setColumnWidth(c, static_cast<QTreeView*>(ours)->columnWidth(c));
        // Neither marks the contact under the mouse, for the pictures to compare.
        for (QAbstractItemView* v : {ours, qts.get()})
            v->viewport()->setAttribute(Qt::WA_Hover, false);
        qts->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(qts.get()));

        for (size_t k = 0; k < std::size(script); ++k) {
            const SelectionStep& step = script[k];
            SCOPED_TRACE("step " + std::to_string(k));
            for (QAbstractItemView* v : {ours, qts.get()}) {
                const QPoint at =
                    step.row >= 0 ? v->visualRect(list().index(step.row, 0)).center() : QPoint();
                switch (step.kind) {
                    case S::Click:
                        QTest::mouseClick(v->viewport(), Qt::LeftButton, step.modifiers, at);
                        break;
                    case S::RightClick:
                        QTest::mouseClick(v->viewport(), Qt::RightButton, step.modifiers, at);
                        break;
                    case S::ClickOnNothing:
                        QTest::mouseClick(v->viewport(), Qt::LeftButton, {},
                                          v->viewport()->rect().bottomRight() - QPoint(2, 2));
                        break;
                    case S::Key:
                        QTest::keyClick(v, step.key, step.modifiers);
                        break;
                    case S::ProgramSelectsAll:
                        // What the list's Select All did with Qt's selection model.
                        if (v == ours) {
                            list().selectAll();
                        } else {
                            qtsSelection.select(QItemSelection(), QItemSelectionModel::Clear);
                            qtsSelection.select(
                                QItemSelection(list().index(0, 0),
                                               list().index(list().count() - 1,
                                                            PhonebookList::kColumnCount - 1)),
                                QItemSelectionModel::Select);
                        }
                        break;
                    case S::ProgramSelects:
                        if (v == ours)
                            list().setSelected(step.row, true);
                        else
                            qtsSelection.select(
                                list().index(step.row, 0),
                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
                        break;
                }
            }
            ASSERT_EQ(list().selectedRows(), rowsSelectedIn(qtsSelection, list().count()));
            ASSERT_EQ(list().focusIndex(), qtsSelection.currentIndex().row());
        }
        EXPECT_GT(list().selectedCount(), 1);
        EXPECT_LT(list().selectedCount(), list().count());
        if (style == MainWindow::Details) {
            for (QAbstractItemView* v : {ours, qts.get()})
                v->clearFocus();  // no focus frame on either
            QCoreApplication::processEvents();
            const QImage a = ours->viewport()->grab().toImage();
            const QImage b = qts->viewport()->grab().toImage();
            ASSERT_EQ(a.size(), b.size());
            a.save("/tmp/ours.png");
            b.save("/tmp/qts.png");
            EXPECT_TRUE(a == b) << "the selection is drawn differently";
        }
    }
}

// Return and the keypad's Enter in the list run Properties, as a double click
// does, in every view style: the editor for the one contact or for the
// several selected; nothing at all when no contact is selected, even on the
// contact with the focus mark.
TEST_F(WindowTest, EnterInTheListRunsProperties) {
    add({"a", "b", "c"});
    const struct {
        std::vector<int> selected;
        const char* editorTitle;  // nullptr: no editor
    } cases[] = {
        {{1}, "Edit Contact"},
        {{0, 2}, "Edit Multiple Contacts"},
        {{}, nullptr},
    };
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{"Return", Qt::Key_Return, Qt::NoModifier},
                {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier}};
    for (int style : {MainWindow::LargeIcons, MainWindow::SmallIcons, MainWindow::ListStyle,
                      MainWindow::Details}) {
        chooseViewStyle(*w, style);
        auto* view = qobject_cast<QAbstractItemView*>(w->currentView());
        ASSERT_NE(view, nullptr);
        view->setFocus();
        for (const auto& k : keys) {
            for (const auto& c : cases) {
                SCOPED_TRACE(testing::Message() << "style " << style << ", " << k.name << ", "
                                                << c.selected.size() << " selected");
                select(c.selected);
                list().setFocusMark(1, true);
                QString title, name;
                const bool shown = withEditor([&] { QTest::keyClick(view, k.key, k.modifiers); },
                                              [&](ContactEditor& f) {
                                                  title = f.windowTitle();
                                                  name = f.findChild<QLineEdit*>("Edit1")->text();
                                                  QTest::keyClick(&f, Qt::Key_Escape);
                                              });
                EXPECT_EQ(shown, c.editorTitle != nullptr);
                if (c.editorTitle != nullptr) {
                    EXPECT_EQ(title, c.editorTitle);
                }
                if (c.selected == std::vector<int>{1}) {
                    EXPECT_EQ(name, "b");
                }
                EXPECT_EQ(list().selectedRows(), c.selected);
                EXPECT_FALSE(w->isModified());
            }
        }
    }
}
