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
#pragma once

#include <QListView>
#include <QTreeView>
#include <utility>

class ContactIconView : public QListView {
    Q_OBJECT
public:
    using QListView::QListView;

    // First and last row with a place on screen; {0, -1} when there is none.
    std::pair<int, int> visibleRows() const;
    // What a change of `selection` repaints: the places of its contacts on screen.
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;

protected:
    void focusInEvent(QFocusEvent* e) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    bool m_focusingIn = false;
};

class ContactDetailsView : public QTreeView {
    Q_OBJECT
public:
    using QTreeView::QTreeView;

    // First and last row with a place on screen; {0, -1} when there is none.
    std::pair<int, int> visibleRows() const;
    // What a change of `selection` repaints: the lines of its contacts on screen.
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;

protected:
    void focusInEvent(QFocusEvent* e) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    bool m_focusingIn = false;
};
