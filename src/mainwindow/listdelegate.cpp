#include "mainwindow/listdelegate.h"

#include <QFontMetrics>

QSize ListItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    if (option.decorationPosition == QStyleOptionViewItem::Top) {
        const QFontMetrics fm(option.font);
        return {kLargeItemWidth, option.decorationSize.height() + 6 + 2 * fm.lineSpacing()};
    }
    // With uniform item sizes the view asks the first contact only; its
    // Name must not decide how much of every other Name shows.
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (m_cellWidth > 0)
        size.setWidth(m_cellWidth);
    return size;
}
