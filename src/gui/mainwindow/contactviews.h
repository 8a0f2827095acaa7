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
// its caption; the Details view shows it the six cells of every row, as Qt's
// tree does.
//
// Return and the keypad's Enter in either view ask for the selected contacts'
// properties (enterPressed), as a double click does; the views leave it to
// the command to see whether any contact is selected.
#pragma once

#include <QAccessible>
#include <QHash>
#include <QListView>
#include <QTreeView>
#include <utility>

class RowSelectionModel;

// While an assistive technology listens, `selection` also keeps Qt's own
// record of the selection, which Qt's accessible tables read.
void keepSelectionReadableByAssistiveTechnology(RowSelectionModel* selection);

class ContactIconView : public QListView {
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

signals:
    void enterPressed();

protected:
    void initViewItemOption(QStyleOptionViewItem* option) const override;
    void focusInEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    void forgetAccessibleItems();

    bool m_focusingIn = false;
    bool m_iconsAboveNames = false;
    QHash<int, QAccessible::Id> m_accessibleItems;
};

class ContactDetailsView : public QTreeView {
    Q_OBJECT
public:
    using QTreeView::QTreeView;

    // First and last row with a place on screen; {0, -1} when there is none.
    std::pair<int, int> visibleRows() const;
    // What a change of `selection` repaints: the lines of its contacts on screen.
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;

signals:
    void enterPressed();

protected:
    void focusInEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    bool m_focusingIn = false;
};
