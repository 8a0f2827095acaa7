// What the views repaint for a change of the selection: exactly the places
// of the changed contacts that are on screen, in every view style, wherever
// the list is scrolled to.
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
    QListView qts;
    qts.setModel(&list());
    qts.setSelectionModel(list().selectionModel());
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
