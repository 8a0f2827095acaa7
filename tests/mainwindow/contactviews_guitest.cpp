// What the views repaint for a change of the selection: exactly the places
// of the changed contacts that are on screen, in every view style, wherever
// the list is scrolled to.
#include <QScrollBar>
#include <QTest>

#include "mainwindow/contactviews.h"
#include "windowfixture.h"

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
    for (int style : {TForm1::LargeIcons, TForm1::SmallIcons, TForm1::ListStyle, TForm1::Details}) {
        SCOPED_TRACE(style);
        w->ChangeView(style);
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
            } else if (style != TForm1::Details) {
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
