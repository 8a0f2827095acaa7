// The two views of the phonebook list: the icon view (Large Icons, Small
// Icons and List) and the Details view. Both show the one model and its one
// selection model. A view that gets the keyboard focus does not hand the
// focus mark to a contact by itself: only a command or the user's own click
// or key gives it one.
#pragma once

#include <QListView>
#include <QTreeView>

class ContactIconView : public QListView {
    Q_OBJECT
public:
    using QListView::QListView;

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

protected:
    void focusInEvent(QFocusEvent* e) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    bool m_focusingIn = false;
};
