// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's actions and controls, found the way a reader of the code
// finds them: by their component names. The dialogs that the window owns have
// fields of the same names (the editor has an "Edit3" and a "ComboBox1"), so
// controls are looked for in the window's own area and status line first.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QMainWindow>
#include <QStatusBar>
#include <QString>

inline QAction* action(QMainWindow& w, const QString& name) {
    auto* a = w.findChild<QAction*>(name);
    EXPECT_NE(a, nullptr) << "no action " << name.toStdString();
    return a;
}

template <typename T>
T* control(QMainWindow& w, const QString& name) {
    T* found = nullptr;
    if (w.objectName() == name)
        found = qobject_cast<T*>(&w);
    if (found == nullptr && w.centralWidget() != nullptr)
        found = w.centralWidget()->findChild<T*>(name);
    if (found == nullptr && w.statusBar()->objectName() == name)
        found = qobject_cast<T*>(w.statusBar());
    if (found == nullptr)
        found = w.statusBar()->findChild<T*>(name);
    if (found == nullptr)
        found = w.findChild<T*>(name, Qt::FindDirectChildrenOnly);
    EXPECT_NE(found, nullptr) << "no control " << name.toStdString();
    return found;
}

// Shows the list in `style` (0 Large Icons to 3 Details) through its View
// menu item.
inline void chooseViewStyle(QMainWindow& w, int style) {
    static const char* const items[] = {"LargeIcons1", "SmallIcons1", "List1", "Details1"};
    ASSERT_TRUE(style >= 0 && style < 4) << style;
    QAction* a = action(w, QString::fromLatin1(items[style]));
    ASSERT_NE(a, nullptr);
    a->trigger();
}

// Runs what an action is wired to even while the action is disabled: the
// commands check their preconditions themselves rather than trust the
// enabled states (a double click in the list runs Properties whatever they
// say).
inline void triggerAnyway(QAction* a) {
    ASSERT_NE(a, nullptr);
    emit a->triggered(a->isChecked());
}
