// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/mainwindow/listdelegate.h"

#include <QAbstractItemView>
#include <QFontMetrics>

#include "core/model/rowselection.h"

void ContactItemDelegate::initStyleOption(QStyleOptionViewItem* option,
                                          const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    const auto* view = qobject_cast<const QAbstractItemView*>(option->widget);
    if (const auto* selection = view != nullptr
                                    ? qobject_cast<const RowSelectionModel*>(view->selectionModel())
                                    : nullptr)
        option->state.setFlag(QStyle::State_Selected, selection->contains(index.row()));
}

QSize ListItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    // A Large Icons item fills its grid cell, and is drawn in the middle of it.
    if (option.decorationPosition == QStyleOptionViewItem::Top) {
        const QFontMetrics fm(option.font);
        return {kLargeCellWidth, option.decorationSize.height() + 6 + 2 * fm.lineSpacing()};
    }
    // With uniform item sizes the view asks the first contact only; its
    // Name must not decide how much of every other Name shows.
    QSize size = ContactItemDelegate::sizeHint(option, index);
    if (m_cellWidth > 0)
        size.setWidth(m_cellWidth);
    return size;
}

void ListItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    if (option.decorationPosition != QStyleOptionViewItem::Top ||
        option.rect.width() <= kLargeItemWidth) {
        ContactItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem centred(option);
    const int margin = (option.rect.width() - kLargeItemWidth) / 2;
    centred.rect.adjust(margin, 0, -(option.rect.width() - kLargeItemWidth - margin), 0);
    ContactItemDelegate::paint(painter, centred, index);
}
