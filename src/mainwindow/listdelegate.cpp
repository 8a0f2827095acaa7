#include "mainwindow/listdelegate.h"

#include <QFontMetrics>

QSize ListItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    if (option.decorationPosition == QStyleOptionViewItem::Top) {
        const QFontMetrics fm(option.font);
        return {kLargeItemWidth, option.decorationSize.height() + 6 + 2 * fm.lineSpacing()};
    }
    return QStyledItemDelegate::sizeHint(option, index);
}
