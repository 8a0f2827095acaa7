#include "mainwindow/contactviews.h"

#include <algorithm>

namespace {

// The rows of `selection` from `first` to `last`, one call of `add` per
// piece of a range that lies there.
template <typename Add>
void forVisibleParts(const QItemSelection& selection, std::pair<int, int> visible, Add add) {
    const auto [first, last] = visible;
    if (first > last)
        return;
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid())
            continue;
        const int top = std::max(range.top(), first), bottom = std::min(range.bottom(), last);
        if (top <= bottom)
            add(top, bottom);
    }
}

}  // namespace

std::pair<int, int> ContactIconView::visibleRows() const {
    const QAbstractItemModel* m = model();
    if (m == nullptr)
        return {0, -1};
    const int rows = m->rowCount(rootIndex());
    const int column = modelColumn();
    // Places grow with the row along the axis across the flow's lines: down
    // the screen when items fill lines left to right, rightwards when they
    // fill columns top to bottom. Rows not laid out yet (a batched layout
    // still running) have no place and come after all that do.
    const bool vertical = (flow() == LeftToRight) == isWrapping();
    const int extent = vertical ? viewport()->height() : viewport()->width();
    auto rectOf = [&](int row) { return visualRect(m->index(row, column, rootIndex())); };
    auto before = [&](int row) {
        const QRect r = rectOf(row);
        return r.isValid() && (vertical ? r.bottom() : r.right()) < 0;
    };
    auto notAfter = [&](int row) {
        const QRect r = rectOf(row);
        return r.isValid() && (vertical ? r.top() : r.left()) < extent;
    };
    auto partition = [rows](auto pred) {
        int lo = 0, hi = rows;  // pred holds for [0, lo), fails from hi on
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (pred(mid))
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    };
    return {partition(before), partition(notAfter) - 1};
}

QRegion ContactIconView::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    if (selection.isEmpty() || model() == nullptr)
        return region;
    const QRect area = viewport()->rect();
    const int column = modelColumn();
    forVisibleParts(selection, visibleRows(), [&](int top, int bottom) {
        for (int row = top; row <= bottom; ++row) {
            const QRect r = visualRect(model()->index(row, column, rootIndex()));
            if (r.intersects(area))
                region += r;
        }
    });
    return region;
}

std::pair<int, int> ContactDetailsView::visibleRows() const {
    const QAbstractItemModel* m = model();
    if (m == nullptr || m->rowCount(rootIndex()) == 0)
        return {0, -1};
    const QModelIndex top = indexAt(QPoint(0, 0));
    if (!top.isValid())
        return {0, -1};
    const QModelIndex bottom = indexAt(QPoint(0, viewport()->height() - 1));
    return {top.row(), bottom.isValid() ? bottom.row() : m->rowCount(rootIndex()) - 1};
}

QRegion ContactDetailsView::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    if (selection.isEmpty() || model() == nullptr)
        return region;
    // Whole lines: the Details view shows a selected contact across all columns.
    const int width = viewport()->width();
    forVisibleParts(selection, visibleRows(), [&](int top, int bottom) {
        const QRect a = visualRect(model()->index(top, 0, rootIndex()));
        const QRect b = visualRect(model()->index(bottom, 0, rootIndex()));
        region += QRect(0, a.top(), width, b.bottom() - a.top() + 1);
    });
    return region;
}

// Qt's item views give the first contact the focus mark when they get the
// focus without one (after a message box closes, for instance), by asking
// moveCursor for the first item. While the focus arrives that question gets
// no answer, so no contact is marked; the next key in the list still starts
// from the top, as moveCursor answers then.

void ContactIconView::focusInEvent(QFocusEvent* e) {
    m_focusingIn = true;
    QListView::focusInEvent(e);
    m_focusingIn = false;
}

QModelIndex ContactIconView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    if (m_focusingIn)
        return {};
    return QListView::moveCursor(action, modifiers);
}

void ContactDetailsView::focusInEvent(QFocusEvent* e) {
    m_focusingIn = true;
    QTreeView::focusInEvent(e);
    m_focusingIn = false;
}

QModelIndex ContactDetailsView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    if (m_focusingIn)
        return {};
    return QTreeView::moveCursor(action, modifiers);
}
