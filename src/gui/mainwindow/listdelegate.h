// SPDX-License-Identifier: GPL-3.0-or-later
// Item size of the icon styles: every item of a style has the same size (so
// that a hundred thousand contacts lay out at once). In Large Icons the Name
// may take two lines under its icon; in Small Icons and List every item is
// as wide as its cell, so that a Name shows whole wherever it fits the cell
// and is cut short only when it does not.
#pragma once

#include <QStyledItemDelegate>

// Draws a contact as selected when the view's selection model holds it: the
// list's selection model keeps its runs where Qt's views do not look.
class ContactItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

class ListItemDelegate : public ContactItemDelegate {
    Q_OBJECT
public:
    using ContactItemDelegate::ContactItemDelegate;
    // Width of one Large Icons item, and of the grid cell it is centred in.
    static constexpr int kLargeItemWidth = 72;
    static constexpr int kLargeCellWidth = kLargeItemWidth + 4;

    // The width of an item with its icon at the left; 0 for the width of
    // its own text.
    void setCellWidth(int width) { m_cellWidth = width; }
    int cellWidth() const { return m_cellWidth; }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    int m_cellWidth = 0;
};
