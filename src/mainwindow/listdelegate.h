// Item size of the icon styles: every item of a style has the same size (so
// that a hundred thousand contacts lay out at once), and in Large Icons the
// Name may take two lines under its icon.
#pragma once

#include <QStyledItemDelegate>

class ListItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Width of one Large Icons item.
    static constexpr int kLargeItemWidth = 72;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
