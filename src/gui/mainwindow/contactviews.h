// SPDX-License-Identifier: GPL-3.0-or-later
// The two views of the phonebook list: the icon view (Large Icons, Small
// Icons and List) and the Details view. Both show the one model and its one
// selection model. A view that gets the keyboard focus does not hand the
// focus mark to a contact by itself: only a command or the user's own click
// or key gives it one.
//
// A change of the selection repaints only the changed contacts that are on
// screen: Qt's icon view asks for the place of every changed item, which for
// half a million scattered contacts costs far more than the change itself;
// these views find the contacts on screen in logarithmic time and look at
// those alone.
//
// The selection lives in the list's own selection model (rowselection.h),
// which Qt's views do not read: the delegate paints from it, and for the
// moment of a mouse press or release the pressed contact's state is shown
// where Qt's mouse handling asks for it.
//
// A screen reader walks the icon view one contact at a time, each named by
// its caption; the Details view shows it the column titles and the six cells
// of every row, as Qt's tree does.
//
// Return and the keypad's Enter in either view ask for the selected contacts'
// properties (enterPressed), as a double click does; the views leave it to
// the command to see whether any contact is selected.
#pragma once

#include <QAccessible>
#include <QElapsedTimer>
#include <QHash>
#include <QListView>
#include <QTreeView>
#include <utility>

class PhonebookList;
class RowSelectionModel;

// While an assistive technology listens, `selection` also keeps Qt's own
// record of the selection, which Qt's accessible tables read.
void keepSelectionReadableByAssistiveTechnology(RowSelectionModel* selection);

// What the two views do alike with the focus, the mouse and Return; `View`
// is the Qt view a contact view builds on, `ContactView` the contact view
// itself, whose enterPressed() signal Return sends.
template <typename ContactView, typename View>
class ContactViewInput : public View {
public:
    using View::View;

protected:
    void focusInEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    QModelIndex moveCursor(QAbstractItemView::CursorAction action,
                           Qt::KeyboardModifiers modifiers) override;

private:
    bool m_focusingIn = false;
};

class ContactIconView : public ContactViewInput<ContactIconView, QListView> {
    Q_OBJECT
public:
    explicit ContactIconView(QWidget* parent = nullptr);
    ~ContactIconView() override;
    void setModel(QAbstractItemModel* model) override;

    // The screen reader's item for contact `row`, made on first use and kept
    // until the list's rows change.
    QAccessibleInterface* accessibleItem(int row);

    // First and last row with a place on screen; {0, -1} when there is none.
    std::pair<int, int> visibleRows() const;
    // What a change of `selection` repaints: the places of its contacts on screen.
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;

    // Large Icons: each contact's icon above its centred name, in a grid
    // that fills lines left to right. Qt's icon mode would give that too,
    // but it keeps a record and a place in a search tree per item and lays
    // out a million of them for far longer than the list takes to load; the
    // list mode that the other styles use lays out a grid of equal cells
    // from the cell size alone, so this style draws its items the icon way
    // in list mode.
    void setIconsAboveNames(bool on);
    bool iconsAboveNames() const { return m_iconsAboveNames; }

    // Lays the contacts out as the view style `style` shows them: 0 Large
    // Icons, 1 Small Icons, 2 List. The view's delegate is a ListItemDelegate.
    void showStyle(int style);

signals:
    void enterPressed();

protected:
    void initViewItemOption(QStyleOptionViewItem* option) const override;

private:
    void forgetAccessibleItems();

    bool m_iconsAboveNames = false;
    QHash<int, QAccessible::Id> m_accessibleItems;
};

// The Details view: one line per contact, in the columns of a header. It
// is a tree view to its users (its header, column widths and the tree's
// settings are the tree's own), but it keeps no record per line as Qt's
// tree does: with every line as high as the first, a line's place follows
// from its row, so the view lays out, paints, hit-tests, scrolls and moves
// the cursor from the row number alone, and draws each line as Qt's tree
// draws a line of a flat list. Its columns are as wide as their widest
// entries: fitted once per burst of changes to the list while the view is
// in use, and when it comes into use after changes.
class ContactDetailsView : public ContactViewInput<ContactDetailsView, QTreeView> {
    Q_OBJECT
public:
    explicit ContactDetailsView(QWidget* parent = nullptr);
    ~ContactDetailsView() override;
    void setModel(QAbstractItemModel* model) override;

    // First and last row with a place on screen; {0, -1} when there is none.
    std::pair<int, int> visibleRows() const;
    // What a change of `selection` repaints: the lines of its contacts on screen.
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;

    // Keeps the columns fitted to the contacts of `list`, the view's model;
    // called once.
    void fitColumnsTo(const PhonebookList* list);
    // Whether the window shows the list in this view now.
    void setInUse(bool inUse);

    // The screen reader's cell (or column title, for `row` -1) at `row`,
    // `column`, made on first use and kept until the list's rows change.
    QAccessibleInterface* accessibleCell(int row, int column);

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void doItemsLayout() override;
    void keyboardSearch(const QString& search) override;
    void selectAll() override;
    int sizeHintForColumn(int column) const override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

    // The cursor movement of the keys, as Qt's tree moves it over a flat list.
    QModelIndex moveCursorOverRows(CursorAction action, Qt::KeyboardModifiers modifiers);

signals:
    void enterPressed();

protected:
    void paintEvent(QPaintEvent* e) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    int verticalOffset() const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;
    bool viewportEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    QSize viewportSizeHint() const override;

private:
    void columnsChanged();
    void fitColumns();
    void forgetAccessibleCells();

    int rows() const;
    // The line of `row` in the viewport: its top and the row at a height.
    int rowTop(int row) const;
    int rowAt(int y) const;
    int firstRowOnScreen() const;
    QRect lineRect(int row) const;
    void updateScrollBars();
    void selectRows(int top, int bottom, int left, int right,
                    QItemSelectionModel::SelectionFlags command);
    void paintEmptyLines(QPainter* painter, QStyleOptionViewItem* option, int y, int bottom) const;
    // The screen reader's number of a cell: the column titles come first.
    int accessibleChildIndex(const QModelIndex& index) const;

    const PhonebookList* m_list = nullptr;
    bool m_inUse = false;
    bool m_fitPending = false;
    // The columns need fitting again: the contacts changed since.
    bool m_columnsStale = true;

    // The height of every line, from the first contact; -1 before there is one.
    int m_rowHeight = -1;
    bool m_inGeometries = false;
    // What the line being painted needs to know.
    mutable std::pair<int, int> m_paintColumns{0, 0};
    mutable int m_paintRow = 0;
    QPersistentModelIndex m_hover;
    QPersistentModelIndex m_pressed;
    QString m_keyboardInput;
    QElapsedTimer m_keyboardInputTime;
    QHash<int, QAccessible::Id> m_accessibleCells;
};

extern template class ContactViewInput<ContactIconView, QListView>;
extern template class ContactViewInput<ContactDetailsView, QTreeView>;
