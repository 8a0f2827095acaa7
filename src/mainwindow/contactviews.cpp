#include "mainwindow/contactviews.h"

// Qt's item views give the first contact the focus mark when they get the
// focus without one (after a message box closes, for instance), by asking
// moveCursor for the first item. While the focus arrives that question gets
// no answer, so no contact is marked; the next key in the list still starts
// from the top, as moveCursor answers then.

void ContactIconView::focusInEvent(QFocusEvent* e) {
    m_focusingIn = true;
    QListView::focusInEvent(e);
    m_focusingIn = false;
}

QModelIndex ContactIconView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    if (m_focusingIn)
        return {};
    return QListView::moveCursor(action, modifiers);
}

void ContactDetailsView::focusInEvent(QFocusEvent* e) {
    m_focusingIn = true;
    QTreeView::focusInEvent(e);
    m_focusingIn = false;
}

QModelIndex ContactDetailsView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    if (m_focusingIn)
        return {};
    return QTreeView::moveCursor(action, modifiers);
}
