// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/mainwindow/commandtable.h"

#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <vector>

#include "gui/mainwindow/clips.h"
#include "gui/mainwindow/contactcommands.h"
#include "gui/mainwindow/dialing.h"
#include "gui/mainwindow/exchange.h"
#include "gui/mainwindow/filecommands.h"
#include "gui/mainwindow/finding.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/mainwindow/printing.h"
#include "gui/mainwindow/settingscommands.h"
#include "gui/mainwindow/sorting.h"
#include "gui/mainwindow/synccommand.h"

namespace {

// The unit whose step `Step` is.
template <typename Step>
struct UnitOf;
template <typename Unit>
struct UnitOf<void (Unit::*)()> {
    using type = Unit;
};

}  // namespace

// The units are made after the menus: a command finds its unit as it runs.
template <typename Unit>
Unit& MainWindow::commandUnit() {
    if constexpr (std::is_same_v<Unit, MainWindow>) {
        return *this;
    } else {
        auto units = std::tie(m_fileCommands, m_contactCommands, m_sortCommands, m_findCommands,
                              m_exchangeCommands, m_clipCommands, m_printCommand, m_dialCommand,
                              m_settingsCommands, m_syncCommand);
        return *std::get<std::unique_ptr<Unit>&>(units);
    }
}

template <auto step>
void MainWindow::run(MainWindow& w) {
    (w.commandUnit<typename UnitOf<decltype(step)>::type>().*step)();
}

std::span<const MenuEntry> MainWindow::menuBarEntries() {
    using namespace menu;
    static const MenuEntry entries[] = {
        submenu("File1", "&File", "Contains commands for working on the selected items"),
        changing(item("New1", "&New", Qt::Key_Insert, "Insert a new item",
                      run<&ContactCommands::newContact>)),
        changing(item("Delete1", "&Delete", Qt::Key_Delete, "Deletes the selected item(s)",
                      run<&ContactCommands::deleteSelected>)),
        changing(item("Duplicate1", "D&uplicate", Qt::CTRL | Qt::Key_D,
                      "Copy the content of the selected item in a new item",
                      run<&ContactCommands::duplicateSelected>)),
        item("Edit2", "&Properties", "Displays the properties for the selected item(s)",
             run<&ContactCommands::editSelected>),
        separator("N6"),
        hidden(changing(item("Open1", "&Open", nullptr, run<&FileCommands::open>))),
        changing(item("Save1", "&Save", Qt::CTRL | Qt::Key_S,
                      "Writes the content of the phonebook to disk", run<&FileCommands::save>)),
        separator("N1"),
        item("Print1", "&Print", Qt::CTRL | Qt::Key_P, "Prints the content of the phonebook",
             run<&PrintCommand::print>),
        separator("N3"),
        item("Close1", "E&xit", Qt::ALT | Qt::Key_F4, "Closes the windows",
             run<&MainWindow::onExitTriggered>),
        end(),

        submenu("Edit1", "&Edit", "Contains command for selecting and handling items"),
        item("Dial1", "&Dial", Qt::CTRL | Qt::Key_Z, "Dial the phone number of the selected item",
             run<&DialCommand::dialSelected>),
        item("CopyccMailformat1", "&Mail Clip", Qt::CTRL | Qt::Key_X,
             "Copies the Email address to the clipboard", run<&ClipCommands::copyMailClip>),
        item("CopyccFaxformat1", "&Fax Clip", Qt::CTRL | Qt::Key_C,
             "Copies the Fax number to the clipboard", run<&ClipCommands::copyFaxClip>),
        separator("N7"),
        item("SelectAll1", "Select &All", "Selects all items in the windows",
             run<&ContactCommands::selectAll>),
        item("InvertSelection1", "&Invert Selection",
             "Reverts which items are selected and which are not",
             run<&ContactCommands::invertSelection>),
        end(),

        submenu("View1", "&View", "Contains commands for customizing this windows"),
        ticked(toggle("Toolbar1", "&Toolbar", "Shows or hides the Toolbar",
                      run<&MainWindow::onToolbarToggled>)),
        ticked(toggle("StatusBar1", "Status &Bar", "Shows or hides the Status Bar",
                      run<&MainWindow::onStatusBarToggled>)),
        ticked(toggle("QuickFindBar1", "&Quick Find Bar", nullptr,
                      run<&MainWindow::onQuickFindBarToggled>)),
        separator("N2"),
        styleItem("LargeIcons1", "Lar&ge Icons", "Display items by using large icons", LargeIcons),
        styleItem("SmallIcons1", "S&mall Icons", "Display items by using small icons", SmallIcons),
        styleItem("List1", "&List", "Display items in a list", ListStyle),
        styleItem("Details1", "&Details", "Displays informations about each item in the list",
                  Details),
        separator("N4"),
        submenu("ArrangeIcons1", "Arrange &Icons",
                "Contains command for arranigng items in the windows"),
        changing(item("byName1", "by &Name", "Sorts items  alphabetically by name",
                      run<&SortCommands::byName>)),
        changing(item("byCompany1", "by &Company", "Sorts items  alphabetically by company",
                      run<&SortCommands::byCompany>)),
        changing(item("byCategory1", "by C&ategory", "Sorts items by category",
                      run<&SortCommands::byCategory>)),
        separator("N5"),
        toggle("AutoArrange1", "&Auto Arrange", "Arrange the icons automatically",
               run<&MainWindow::onAutoArrangeToggled>),
        end(),
        end(),

        submenu("Tools1", "&Tools", "Contains extra commands for the phonebook"),
        item("Find1", "&Find", Qt::CTRL | Qt::Key_F, "Finds text in the phonebook",
             run<&FindCommands::showFindDialog>),
        separator("N8"),
        changing(item("Import1", "&Import", "Import items from an external file",
                      run<&ExchangeCommands::importFile>)),
        item("Export1", "&Export", "Export items to an external file",
             run<&ExchangeCommands::exportFile>),
        separator("N11"),
        item("Options1", "&Options", Qt::CTRL | Qt::Key_O, "Displays severe configuration options",
             run<&SettingsCommands::showOptions>),
        separator("N12"),
        changing(item("Synchronize1", "S&ynchronize",
                      "Synchronizes the phonebook with the address book on the server",
                      run<&SyncCommand::synchronize>)),
        end(),

        submenu("Help1", "&Help", "Contains command for displaying help"),
        item("HelpTopics1", "&Help Topics", Qt::Key_F1, "Opens help",
             run<&MainWindow::onHelpTopicsTriggered>),
        separator("N10"),
        item("About1", "&About Telvario",
             "Display program informations, version numbers, and copyrights",
             run<&SettingsCommands::showAbout>),
        end(),
    };
    return entries;
}

// Without a selection the pop-up offers New, the view styles and the
// arrangement; with one, the commands on the selected contacts.
std::span<const MenuEntry> MainWindow::popupEntries() {
    using namespace menu;
    static const MenuEntry entries[] = {
        changing(item("New2", "&New", run<&ContactCommands::newContact>)),
        changing(item("Delete2", "&Delete", run<&ContactCommands::deleteSelected>)),
        changing(item("Duplicate2", "D&uplicate", run<&ContactCommands::duplicateSelected>)),
        item("Properties1", "&Properties", run<&ContactCommands::editSelected>),
        submenu("ViewSub", "&View"),
        styleItem("LargeIcons3", "Lar&ge Icons", LargeIcons),
        styleItem("SmallIcons2", "S&mall Icons", SmallIcons),
        styleItem("List2", "&List", ListStyle),
        styleItem("Details2", "&Details", Details),
        end(),
        submenu("ArrangeSub", "Arrange &Icons"),
        changing(item("byName2", "by &Name", run<&SortCommands::byName>)),
        changing(item("byCompany2", "by &Company", run<&SortCommands::byCompany>)),
        changing(item("byCategory2", "by C&ategory", run<&SortCommands::byCategory>)),
        separator("N9"),
        checkable(item("AutoArrange2", "&Auto Arrange", run<&MainWindow::onAutoArrangeToggled>)),
        end(),
    };
    return entries;
}

std::span<const ToolButtonEntry> MainWindow::toolButtonEntries() {
    static const ToolButtonEntry entries[] = {
        {"New1", 2, "New contact", "new"},
        {"Delete1", 27, "Delete contact", "delete"},
        {"Save1", 52, "Save phonebook", "save"},
        {"Print1", 77, "Print phonebook", "print"},
        {"LargeIcons1", 110, "Large icons", "largeicons"},
        {"SmallIcons1", 135, "Small icons", "smallicons"},
        {"List1", 160, "List", "list"},
        {"Details1", 185, "Details", "details"},
    };
    return entries;
}

const MenuEntry& MainWindow::menuBarEntry(const char* name) {
    for (const MenuEntry& e : menuBarEntries())
        if (e.name != nullptr && std::strcmp(e.name, name) == 0)
            return e;
    Q_ASSERT_X(false, "menuBarEntry", name);
    return menuBarEntries().front();
}

void addMenuEntries(QWidget* root, std::span<const MenuEntry> entries,
                    const std::function<QAction*(const MenuEntry&, QMenu*)>& makeItem) {
    std::vector<QWidget*> open{root};
    for (const MenuEntry& e : entries) {
        QWidget* into = open.back();
        auto* intoMenu = qobject_cast<QMenu*>(into);
        switch (e.kind) {
            case MenuEntry::Submenu: {
                const QString caption = QCoreApplication::translate("MainWindow", e.caption);
                QMenu* m = intoMenu != nullptr ? intoMenu->addMenu(caption)
                                               : static_cast<QMenuBar*>(into)->addMenu(caption);
                m->setObjectName(QString::fromLatin1(e.name));
                m->menuAction()->setObjectName(QString::fromLatin1(e.name));
                if (e.hint != nullptr)
                    m->menuAction()->setStatusTip(
                        QCoreApplication::translate("MainWindow", e.hint));
                m->setToolTipsVisible(false);
                open.push_back(m);
                break;
            }
            case MenuEntry::End:
                open.pop_back();
                break;
            case MenuEntry::Separator:
                intoMenu->addSeparator()->setObjectName(QString::fromLatin1(e.name));
                break;
            case MenuEntry::Item:
                into->addAction(makeItem(e, intoMenu));
                break;
        }
    }
}
