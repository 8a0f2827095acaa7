#include "gui/mainwindow/listdelegate.h"

#include <QFontMetrics>

QSize ListItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    // A Large Icons item fills its grid cell, and is drawn in the middle of it.
    if (option.decorationPosition == QStyleOptionViewItem::Top) {
        const QFontMetrics fm(option.font);
        return {kLargeCellWidth, option.decorationSize.height() + 6 + 2 * fm.lineSpacing()};
    }
    // With uniform item sizes the view asks the first contact only; its
    // Name must not decide how much of every other Name shows.
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (m_cellWidth > 0)
        size.setWidth(m_cellWidth);
    return size;
}

void ListItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    if (option.decorationPosition != QStyleOptionViewItem::Top ||
        option.rect.width() <= kLargeItemWidth) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem centred(option);
    const int margin = (option.rect.width() - kLargeItemWidth) / 2;
    centred.rect.adjust(margin, 0, -(option.rect.width() - kLargeItemWidth - margin), 0);
    QStyledItemDelegate::paint(painter, centred, index);
}
