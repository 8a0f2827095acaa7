// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's menus, pop-up menu and toolbar as data: one entry per
// item, in the order the user sees them, with its component name, caption,
// shortcut, hint and command; the window builds its actions from these
// tables (commandtable.cpp holds them), so a new item is one more entry.
#pragma once

#include <QKeyCombination>
#include <functional>
#include <span>

class MainWindow;
class QAction;
class QMenu;
class QWidget;

struct MenuEntry {
    enum Kind { Item, Submenu, End, Separator };
    // Who turns a checkable item's tick: Qt as the item is chosen, or the
    // item's command alone.
    enum Tick { NoTick, QtTicks, CommandTicks };
    // A step of a command unit or of the window, run guarded.
    using Command = void (*)(MainWindow&);

    Kind kind = Item;
    const char* name = nullptr;  // the component name, the objectName
    const char* caption = nullptr;
    const char* hint = nullptr;  // the status tip
    QKeyCombination shortcut{};
    Command command = nullptr;
    int style = -1;  // a view-style item: the style it shows, also its data
    Tick tick = NoTick;
    bool ticked = false;  // at start
    bool hidden = false;
    // The command changes the list or the kept cards (or writes or closes
    // them): it waits while a sync runs.
    bool changing = false;

    bool hasShortcut() const { return shortcut.key() != Qt::Key_unknown; }
};

// The entries, as the tables write them.
namespace menu {

// A submenu: the entries up to its end() are its items.
constexpr MenuEntry submenu(const char* name, const char* caption, const char* hint = nullptr) {
    return {MenuEntry::Submenu, name, caption, hint};
}
constexpr MenuEntry end() {
    return {MenuEntry::End};
}
constexpr MenuEntry separator(const char* name) {
    return {MenuEntry::Separator, name};
}
constexpr MenuEntry item(const char* name, const char* caption, QKeyCombination shortcut,
                         const char* hint, MenuEntry::Command command) {
    return {MenuEntry::Item, name, caption, hint, shortcut, command};
}
constexpr MenuEntry item(const char* name, const char* caption, const char* hint,
                         MenuEntry::Command command) {
    return {MenuEntry::Item, name, caption, hint, {}, command};
}
constexpr MenuEntry item(const char* name, const char* caption, MenuEntry::Command command) {
    return {MenuEntry::Item, name, caption, nullptr, {}, command};
}
// A checkable item whose command turns its tick.
constexpr MenuEntry toggle(const char* name, const char* caption, const char* hint,
                           MenuEntry::Command command) {
    return {MenuEntry::Item, name, caption, hint, {}, command, -1, MenuEntry::CommandTicks};
}
// An item that shows the list in view style `style`.
constexpr MenuEntry styleItem(const char* name, const char* caption, const char* hint, int style) {
    return {MenuEntry::Item, name, caption, hint, {}, nullptr, style, MenuEntry::QtTicks};
}
constexpr MenuEntry styleItem(const char* name, const char* caption, int style) {
    return styleItem(name, caption, nullptr, style);
}
// An item that Qt ticks and unticks as it is chosen.
constexpr MenuEntry checkable(MenuEntry e) {
    e.tick = MenuEntry::QtTicks;
    return e;
}
constexpr MenuEntry ticked(MenuEntry e) {
    e.ticked = true;
    return e;
}
constexpr MenuEntry hidden(MenuEntry e) {
    e.hidden = true;
    return e;
}
constexpr MenuEntry changing(MenuEntry e) {
    e.changing = true;
    return e;
}

}  // namespace menu

// A toolbar button: it runs the command of the menu bar item `command`
// and a screen reader names it by that item's caption.
struct ToolButtonEntry {
    const char* command;
    int left;
    const char* hint;  // the tool tip and the status tip
    const char* picture;
};

// Adds `entries` to `root`, a menu bar or a menu, each submenu with its
// items; `makeItem` makes the action of an item for the menu it goes in.
void addMenuEntries(QWidget* root, std::span<const MenuEntry> entries,
                    const std::function<QAction*(const MenuEntry&, QMenu*)>& makeItem);
