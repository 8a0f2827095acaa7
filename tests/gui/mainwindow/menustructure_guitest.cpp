// SPDX-License-Identifier: GPL-3.0-or-later
// The menus, the toolbar and the pop-up menu as a whole: every item in its
// place with its caption, shortcut, hint, tick and component name, the
// separators between them, which items are enabled or shown for a given
// selection, where the hints go, and what each item sets going.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QStatusTipEvent>
#include <QToolButton>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/model/phonebooklist.h"
#include "core/settings/settings.h"
#include "gui/mainwindow/commandcontext.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/mainwindow/statusline.h"
#include "gui/widgets/prompts.h"
#include "gui/widgets/toolbarpanel.h"
#include "support/programdirtest.h"
#include "support/whenshown.h"
#include "support/windowparts.h"

namespace {

// One line per item, submenus indented under their entry:
//   name "caption" shortcut [toggle] [on] [hidden] [style=n] | hint
// and "-name" for a separator.
std::string describe(const QAction* a) {
    // A separator gives its name alone, as in "-N6", and leaves before the other parts are looked
    // at.
    if (a->isSeparator())
        return "-" + a->objectName().toStdString();
    // The caption keeps its & sign, so a moved access key counts as a difference. Save1 becomes:
    // Save1 "&Save" Ctrl+S | Writes the content of the phonebook to disk.
    std::string line = a->objectName().toStdString() + " \"" + a->text().toStdString() + "\"";
    // PortableText gives the same key names on every platform and in every language, so the
    // expected text can be fixed.
    if (!a->shortcut().isEmpty())
        line += " " + a->shortcut().toString(QKeySequence::PortableText).toStdString();
    if (a->isCheckable())
        line += " toggle";
    if (a->isChecked())
        line += " on";
    if (!a->isVisible())
        line += " hidden";
    // The four view entries carry their style number as data, 0 for large icons up to 3 for
    // details. Other items have no data and print nothing.
    if (a->data().isValid())
        line += " style=" + a->data().toString().toStdString();
    // Printed only if a submenu's name differs from that of its entry. The expected lists have no
    // such part, so a differing name makes the test fail.
    if (a->menu() != nullptr && a->menu()->objectName() != a->objectName())
        line += " menu=" + a->menu()->objectName().toStdString();
    if (!a->statusTip().isEmpty())
        line += " | " + a->statusTip().toStdString();
    return line;
}

// Writes an entry first and then the items of its submenu two spaces further in. byName1 in
// Arrange Icons thus stands four spaces in, below View1 and ArrangeIcons1.
void describeItems(const QList<QAction*>& items, const std::string& indent, std::string& out) {
    for (const QAction* a : items) {
        out += indent + describe(a) + "\n";
        if (a->menu() != nullptr)
            describeItems(a->menu()->actions(), indent + "  ", out);
    }
}

// Ends the last line with a line break too, just as describeItems does. The two texts could not be
// equal otherwise.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    return out;
}

// Every item of the menu bar and the pop-up menu, submenus included.
std::vector<QAction*> allItems(MainWindow& w) {
    std::vector<QAction*> out;
    // A std::function and not a plain lambda, because the walk has to call itself for submenus.
    std::function<void(const QList<QAction*>&)> walk = [&](const QList<QAction*>& items) {
        for (QAction* a : items) {
            if (a->isSeparator())
                continue;
            // An entry that opens a submenu is listed as well, before its items. Callers that want
            // commands alone must leave out those with a menu.
            out.push_back(a);
            if (a->menu() != nullptr)
                walk(a->menu()->actions());
        }
    };
    walk(w.menuBar()->actions());
    walk(w.findChild<QMenu*>("PopupMenu1")->actions());
    return out;
}

std::vector<QToolButton*> toolButtons(MainWindow& w) {
    std::vector<QToolButton*> out;
    for (int i = 1; i <= 8; ++i)
        out.push_back(control<QToolButton>(w, QStringLiteral("SpeedButton%1").arg(i)));
    return out;
}

class MenuStructureTest : public ProgramDirTest {
protected:
    // Three contacts that each sort order puts in another order; the first
    // has every number, the third none.
    static void addContacts(MainWindow& w) {
        // The orders differ in each case. By name it is Alpha, Bravo, Charlie; by company Charlie,
        // Bravo, Alpha; by category 0, 1, 2 it is Bravo, Charlie, Alpha. None equals the order of
        // adding, so a sort that did nothing, or used another field, is noticed.
        w.list().append(Contact::make("Bravo", "Charlie Co", "555-1", "555-2", "b@x", "", 0));
        w.list().append(Contact::make("Alpha", "Zulu", "555-3", "555-4", "a@x", "", 2));
        w.list().append(Contact::make("Charlie", "Alpha", "", "", "", "", 1));
    }
};

TEST_F(MenuStructureTest, MenuBarPopupAndToolbarHoldEveryItemInItsPlace) {
    auto w = start();
    EXPECT_EQ(w->menuBar()->objectName(), "MainMenu");
    std::string menus;
    describeItems(w->menuBar()->actions(), "", menus);
    // The menus are compared as one text, so an item that is added, dropped, moved or renamed
    // shows up with its neighbours. The ticks are those of a first start: the three bars on, and
    // no view style.
    EXPECT_EQ(menus,
              joined({
                  "File1 \"&File\" | Contains commands for working on the selected items",
                  "  New1 \"&New\" Ins | Insert a new item",
                  "  Delete1 \"&Delete\" Del | Deletes the selected item(s)",
                  "  Duplicate1 \"D&uplicate\" Ctrl+D | Copy the content of the selected item "
                  "in a new item",
                  "  Edit2 \"&Properties\" | Displays the properties for the selected item(s)",
                  "  -N6",
                  "  Open1 \"&Open\" hidden",
                  "  Save1 \"&Save\" Ctrl+S | Writes the content of the phonebook to disk",
                  "  -N1",
                  "  Print1 \"&Print\" Ctrl+P | Prints the content of the phonebook",
                  "  -N3",
                  "  Close1 \"E&xit\" Alt+F4 | Closes the windows",
                  "Edit1 \"&Edit\" | Contains command for selecting and handling items",
                  "  Dial1 \"&Dial\" Ctrl+Z | Dial the phone number of the selected item",
                  "  CopyccMailformat1 \"&Mail Clip\" Ctrl+X | Copies the Email address to the "
                  "clipboard",
                  "  CopyccFaxformat1 \"&Fax Clip\" Ctrl+C | Copies the Fax number to the "
                  "clipboard",
                  "  -N7",
                  "  SelectAll1 \"Select &All\" | Selects all items in the windows",
                  "  InvertSelection1 \"&Invert Selection\" | Reverts which items are selected "
                  "and which are not",
                  "View1 \"&View\" | Contains commands for customizing this windows",
                  "  Toolbar1 \"&Toolbar\" toggle on | Shows or hides the Toolbar",
                  "  StatusBar1 \"Status &Bar\" toggle on | Shows or hides the Status Bar",
                  "  QuickFindBar1 \"&Quick Find Bar\" toggle on",
                  "  -N2",
                  "  LargeIcons1 \"Lar&ge Icons\" toggle style=0 | Display items by using large "
                  "icons",
                  "  SmallIcons1 \"S&mall Icons\" toggle style=1 | Display items by using small "
                  "icons",
                  "  List1 \"&List\" toggle style=2 | Display items in a list",
                  "  Details1 \"&Details\" toggle style=3 | Displays informations about each item "
                  "in the list",
                  "  -N4",
                  "  ArrangeIcons1 \"Arrange &Icons\" | Contains command for arranigng items in "
                  "the windows",
                  "    byName1 \"by &Name\" | Sorts items  alphabetically by name",
                  "    byCompany1 \"by &Company\" | Sorts items  alphabetically by company",
                  "    byCategory1 \"by C&ategory\" | Sorts items by category",
                  "    -N5",
                  "    AutoArrange1 \"&Auto Arrange\" toggle | Arrange the icons automatically",
                  "Tools1 \"&Tools\" | Contains extra commands for the phonebook",
                  "  Find1 \"&Find\" Ctrl+F | Finds text in the phonebook",
                  "  -N8",
                  "  Import1 \"&Import\" | Import items from an external file",
                  "  Export1 \"&Export\" | Export items to an external file",
                  "  -N11",
                  "  Options1 \"&Options\" Ctrl+O | Displays severe configuration options",
                  "  -N12",
                  "  Synchronize1 \"S&ynchronize\" | Synchronizes the phonebook with the address "
                  "book on the server",
                  "Help1 \"&Help\" | Contains command for displaying help",
                  "  HelpTopics1 \"&Help Topics\" F1 | Opens help",
                  "  -N10",
                  "  About1 \"&About Telvario\" | Display program informations, version numbers, "
                  "and copyrights",
              }));

    std::string popup;
    describeItems(w->findChild<QMenu*>("PopupMenu1")->actions(), "", popup);
    // The pop-up has items of its own and does not reuse those of the menu bar. They have no
    // shortcuts and no hints, so a second holder of a key such as Ctrl+D would show here.
    EXPECT_EQ(popup, joined({
                         "New2 \"&New\"",
                         "Delete2 \"&Delete\"",
                         "Duplicate2 \"D&uplicate\"",
                         "Properties1 \"&Properties\"",
                         "ViewSub \"&View\"",
                         "  LargeIcons3 \"Lar&ge Icons\" toggle style=0",
                         "  SmallIcons2 \"S&mall Icons\" toggle style=1",
                         "  List2 \"&List\" toggle style=2",
                         "  Details2 \"&Details\" toggle style=3",
                         "ArrangeSub \"Arrange &Icons\"",
                         "  byName2 \"by &Name\"",
                         "  byCompany2 \"by &Company\"",
                         "  byCategory2 \"by C&ategory\"",
                         "  -N9",
                         "  AutoArrange2 \"&Auto Arrange\" toggle",
                     }));

    // The menu bar's commands answer their shortcuts while no menu is open;
    // the pop-up's items have none.
    std::set<std::string> windowActions, menuBarItems;
    // A shortcut works with the menus closed because its action is added to the window itself.
    // This set holds those actions, and the next one the commands found by walking the menus.
    for (const QAction* a : w->actions())
        windowActions.insert(a->objectName().toStdString());
    for (const QAction* a : allItems(*w))
        if (a->menu() == nullptr && a->parent() == w.get())
            menuBarItems.insert(a->objectName().toStdString());
    EXPECT_EQ(windowActions, menuBarItems);
    // 8 commands in File, 5 in Edit, 11 in View with its submenu, 5 in Tools and 2 in Help. The
    // number also catches a command missing from both sets, which the comparison above would let
    // pass.
    EXPECT_EQ(windowActions.size(), 31u);
    for (const QAction* a : w->actions())
        EXPECT_EQ(a->shortcutContext(), Qt::WindowShortcut) << a->objectName().toStdString();

    std::string buttons;
    for (const QToolButton* b : toolButtons(*w)) {
        const QRect g = b->geometry();
        // Name, place, size and tip are printed for each button, while a missing icon, a raised
        // edge, keyboard focus or a differing status tip is added only where it occurs. A button
        // as it should be thus gives a short line.
        buttons += b->objectName().toStdString() + " " + std::to_string(g.x()) + "," +
                   std::to_string(g.y()) + " " + std::to_string(g.width()) + "x" +
                   std::to_string(g.height()) + (b->icon().isNull() ? " no icon" : "") +
                   (b->autoRaise() ? "" : " raised") +
                   (b->focusPolicy() == Qt::NoFocus ? "" : " takes focus") + " | " +
                   b->toolTip().toStdString() +
                   (b->statusTip() == b->toolTip() ? "" : " / " + b->statusTip().toStdString()) +
                   "\n";
    }
    // The buttons stand side by side, 25 pixels wide. The fourth ends at 77 + 25 = 102 and the
    // fifth starts at 110, which leaves a gap of 8 before the view buttons.
    EXPECT_EQ(buttons, joined({
                           "SpeedButton1 2,4 25x25 | New contact",
                           "SpeedButton2 27,4 25x25 | Delete contact",
                           "SpeedButton3 52,4 25x25 | Save phonebook",
                           "SpeedButton4 77,4 25x25 | Print phonebook",
                           "SpeedButton5 110,4 25x25 | Large icons",
                           "SpeedButton6 135,4 25x25 | Small icons",
                           "SpeedButton7 160,4 25x25 | List",
                           "SpeedButton8 185,4 25x25 | Details",
                       }));
}

// A highlighted item of the menu bar puts its hint in panel 1 (an item
// without one empties it); the pop-up's items have none to show and leave
// the panel as it was.
TEST_F(MenuStructureTest, HighlightedItemsShowTheirHintsInPanelOne) {
    auto w = start();
    std::function<void(QMenu*, bool)> hoverAll = [&](QMenu* menu, bool showsHints) {
        for (QAction* a : menu->actions()) {
            if (a->isSeparator())
                continue;
            SCOPED_TRACE(a->objectName().toStdString());
            // A known text is put in before each item. It tells a panel that was emptied from one
            // that was not touched, and keeps the hint of the item before from passing for this
            // one's.
            w->UpdateStatusLine(1, "before");
            emit menu->hovered(a);
            // QuickFindBar1 has no hint, so the panel must be empty after it. For the pop-up the
            // marker must still be there.
            EXPECT_EQ(w->statusText(1), showsHints ? a->statusTip() : QString("before"));
            if (a->menu() != nullptr)
                hoverAll(a->menu(), showsHints);
        }
    };
    // Each entry of the bar has a menu, so its menu is passed on without a check.
    for (QAction* top : w->menuBar()->actions())
        hoverAll(top->menu(), true);
    hoverAll(w->findChild<QMenu*>("PopupMenu1"), false);
}

// Which items are disabled, and which are hidden once the pop-up menu opens,
// for each kind of selection.
TEST_F(MenuStructureTest, EnabledAndShownItemsFollowTheSelection) {
    // One row for each kind of selection. The expected names are in alphabetical order with a
    // space between them, because they are gathered in sorted sets; a new name has to be put in
    // its sorted place.
    struct Case {
        const char* what;
        bool contacts;
        std::vector<int> selected;
        bool dialEnabled;
        const char* disabled;
        const char* hidden;
    };
    const Case cases[] = {
        {"empty phonebook",
         false,
         {},
         false,
         "CopyccFaxformat1 CopyccMailformat1 Delete1 Dial1 Duplicate1 Edit2 SpeedButton2",
         "Delete2 Duplicate2 Open1 Properties1"},
        {"nothing selected",
         true,
         {},
         true,
         "CopyccFaxformat1 CopyccMailformat1 Delete1 Dial1 Duplicate1 Edit2 SpeedButton2",
         "Delete2 Duplicate2 Open1 Properties1"},
        {"one with every number", true, {0}, false, "Dial1", "ArrangeSub New2 Open1 ViewSub"},
        {"one with every number, dialing on", true, {0}, true, "", "ArrangeSub New2 Open1 ViewSub"},
        {"one without numbers, dialing on",
         true,
         {2},
         true,
         "CopyccFaxformat1 CopyccMailformat1 Dial1",
         "ArrangeSub New2 Open1 ViewSub"},
        {"two",
         true,
         {0, 1},
         true,
         "CopyccFaxformat1 CopyccMailformat1 Dial1 Duplicate1 Duplicate2",
         "ArrangeSub New2 Open1 ViewSub"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto w = start();
        w->settings().DialEnabled = c.dialEnabled;
        // Synchronize follows the server settings, not the selection.
        w->settings().ServerAddress = "https://dav.example.org";
        w->settings().ServerAddressBook = "https://dav.example.org/anna/contacts/";
        // Settings written directly do not reach the commands by themselves, so their states are
        // worked out again by hand. Without this, Synchronize would not notice the address book.
        static_cast<CommandContext&>(*w).updateCommandStates();
        if (c.contacts)
            addContacts(*w);
        w->list().clearSelection();
        for (int row : c.selected)
            w->list().setSelected(row, true);
        // Opening the pop-up is what hides its items and disables Duplicate2, so the signal has to
        // come after the selection and before the states are read.
        emit w->findChild<QMenu*>("PopupMenu1")->aboutToShow();
        std::set<std::string> disabled, hidden;
        for (const QAction* a : allItems(*w)) {
            // Qt reports a hidden item as disabled too.
            if (a->isVisible() && !a->isEnabled())
                disabled.insert(a->objectName().toStdString());
            // Open1 is hidden whatever is selected, and so it stands in the hidden list of each
            // row.
            if (!a->isVisible())
                hidden.insert(a->objectName().toStdString());
        }
        // Tool buttons are no menu actions and are looked at separately. SpeedButton2, which
        // deletes, must go off together with Delete1.
        for (const QToolButton* b : toolButtons(*w))
            if (!b->isEnabled())
                disabled.insert(b->objectName().toStdString());
        std::string d, h;
        for (const std::string& n : disabled)
            d += (d.empty() ? "" : " ") + n;
        for (const std::string& n : hidden)
            h += (h.empty() ? "" : " ") + n;
        EXPECT_EQ(d, c.disabled);
        EXPECT_EQ(h, c.hidden);
        // Without an address book there is nothing to synchronize with.
        EXPECT_TRUE(action(*w, "Synchronize1")->isEnabled());
        // The server address stays set, so it is the missing address book alone that switches
        // Synchronize off.
        w->settings().ServerAddressBook.clear();
        static_cast<CommandContext&>(*w).updateCommandStates();
        EXPECT_FALSE(action(*w, "Synchronize1")->isEnabled());
        w->setModified(false);
    }
}

// What each item sets going, told by what it changes in the window, the
// list, the clipboard and the boxes it shows: a window of three contacts,
// the first one selected, before and after the item is chosen. A pop-up
// item ticks itself as well: the pop-up takes the View menu's ticks over
// only as it opens.
class ItemEffectTest : public MenuStructureTest {
protected:
    // Puts the state of the window into short texts, one for each fact. Two such sets can be
    // compared without knowing beforehand what an item touches, so a side effect nobody expected
    // shows up too.
    std::set<std::string> facts(MainWindow& w) {
        std::set<std::string> f;
        f.insert("style " + std::to_string(w.currentViewStyle()));
        for (const QAction* a : allItems(w))
            if (a->isChecked())
                f.insert("tick " + a->objectName().toStdString());
        // Asks whether the bar would be shown within the window, not whether it is on the screen.
        // Closing the window would otherwise report the bars as gone as well, and Close1 could not
        // have "-shown" as its one effect.
        for (const char* bar : {"Toolbar", "QuickFindBar"})
            if (control<ToolbarPanel>(w, bar)->isVisibleTo(&w))
                f.insert(std::string("bar ") + bar);
        if (control<StatusLine>(w, "StatusLine")->isVisibleTo(&w))
            f.insert("bar StatusLine");
        std::string order;
        for (int i = 0; i < w.list().count(); ++i)
            order += (i ? "," : "") + std::string(w.list().contactAt(i)->name());
        f.insert("order " + order);
        f.insert("selected " + std::to_string(w.list().selectedCount()));
        if (w.isModified())
            f.insert("modified");
        if (w.isVisible())
            f.insert("shown");
        const QString clip = QGuiApplication::clipboard()->text();
        if (!clip.isEmpty())
            f.insert("clipboard " + clip.toStdString());
        for (const prompts::ShownMessage& m : prompts::shownMessages())
            f.insert("box " + m.caption.toStdString());
        for (const prompts::FileDialog& d : prompts::shownFileDialogs())
            f.insert("file dialog " + d.title.toStdString());
        for (const std::string& d : m_dialogs)
            f.insert("dialog " + d);
        // Finds windows that stay open beside the main one, such as Find and the help. Modal
        // dialogs are closed by now and are reported through their recorded titles; menus are left
        // out.
        for (const QWidget* top : QApplication::topLevelWidgets())
            if (top != &w && top->isVisible() && qobject_cast<const QMenu*>(top) == nullptr)
                f.insert("window " + top->windowTitle().toStdString());
        const QFileInfo file(dir.path() + "/TELVA.TVD");
        // The size tells how much was written: three contacts give "written 741", which is 3 *
        // 247.
        if (file.exists())
            f.insert("written " + std::to_string(file.size()));
        return f;
    }

    // What `choose` changes: "+fact" for what is new, "-fact" for what is gone.
    std::string effect(MainWindow& w, const std::function<void()>& choose) {
        // Must be read before the choice is made. A value that changes gives two parts, the new
        // one first: selecting everything turns 1 into 3 and gives "+selected 3, -selected 1".
        const std::set<std::string> before = facts(w);
        {
            // A modal dialog the item opens is noted and closed at once.
            WhenShown<QWidget> watcher([] { return QApplication::activeModalWidget(); },
                                       [this](QWidget& d) {
                                           // The title is noted before the dialog is closed. The
                                           // watcher has to be there before the item is chosen,
                                           // since a modal dialog holds up the call until it is
                                           // gone.
                                           m_dialogs.push_back(d.windowTitle().toStdString());
                                           // Rejecting a dialog leaves it as Cancel would, so
                                           // opening it is the one effect that remains. Other
                                           // modal windows are simply closed.
                                           if (auto* dialog = qobject_cast<QDialog*>(&d))
                                               dialog->reject();
                                           else
                                               d.close();
                                       });
            choose();
        }
        const std::set<std::string> after = facts(w);
        std::string out;
        // Both loops go through sorted sets, which fixes the order of the parts. The expected
        // texts must keep it: what is new in alphabetical order, then what is gone.
        for (const std::string& f : after)
            if (!before.count(f))
                out += (out.empty() ? "+" : ", +") + f;
        for (const std::string& f : before)
            if (!after.count(f))
                out += (out.empty() ? "-" : ", -") + f;
        return out;
    }

    // Titles of the modal dialogs seen since the last clearing. They are facts like the others, so
    // one left from an earlier item would be there before and after, and would not be reported for
    // the next item that opens the same dialog.
    std::vector<std::string> m_dialogs;
};

TEST_F(ItemEffectTest, EachItemRunsItsOwnCommand) {
    struct Case {
        const char* item;
        const char* effect;
    };
    const char* const sortedByName =
        "+modified, +order Alpha,Bravo,Charlie, -order Bravo,Alpha,Charlie";
    const char* const sortedByCompany =
        "+modified, +order Charlie,Bravo,Alpha, -order Bravo,Alpha,Charlie";
    const char* const sortedByCategory =
        "+modified, +order Bravo,Charlie,Alpha, -order Bravo,Alpha,Charlie";
    // The window starts with large icons, so the entries for that style add a tick and leave the
    // style as it is. The delete items show their question and nothing else, as the contact stays.
    // Saving adds no "-modified", since the flag is cleared beforehand. Items that do the same in
    // the menu, the pop-up and the toolbar differ at most in the pop-up's own tick.
    const Case cases[] = {
        {"New1", "+dialog New Contact"},
        {"New2", "+dialog New Contact"},
        {"SpeedButton1", "+dialog New Contact"},
        {"Delete1", "+box Confirm"},
        {"Delete2", "+box Confirm"},
        {"SpeedButton2", "+box Confirm"},
        {"Duplicate1", "+modified, +order Bravo,Bravo,Alpha,Charlie, -order Bravo,Alpha,Charlie"},
        {"Duplicate2", "+modified, +order Bravo,Bravo,Alpha,Charlie, -order Bravo,Alpha,Charlie"},
        {"Edit2", "+dialog Edit Contact"},
        {"Properties1", "+dialog Edit Contact"},
        {"Open1", "+file dialog Open"},
        {"Save1", "+written 741"},
        {"SpeedButton3", "+written 741"},
        {"Print1", "+dialog Print"},
        {"SpeedButton4", "+dialog Print"},
        {"Close1", "-shown"},
        {"Dial1", ""},  // disabled while dialing is off
        {"CopyccMailformat1", "+clipboard mail"},
        {"CopyccFaxformat1", "+clipboard fax"},
        {"SelectAll1", "+selected 3, -selected 1"},
        {"InvertSelection1", "+selected 2, -selected 1"},
        {"Toolbar1", "-bar Toolbar, -tick Toolbar1"},
        {"StatusBar1", "-bar StatusLine, -tick StatusBar1"},
        {"QuickFindBar1", "-bar QuickFindBar, -tick QuickFindBar1"},
        {"LargeIcons1", "+tick LargeIcons1"},
        {"LargeIcons3", "+tick LargeIcons1, +tick LargeIcons3"},
        {"SpeedButton5", "+tick LargeIcons1"},
        {"SmallIcons1", "+style 1, +tick SmallIcons1, -style 0"},
        {"SmallIcons2", "+style 1, +tick SmallIcons1, +tick SmallIcons2, -style 0"},
        {"SpeedButton6", "+style 1, +tick SmallIcons1, -style 0"},
        {"List1", "+style 2, +tick List1, -style 0"},
        {"List2", "+style 2, +tick List1, +tick List2, -style 0"},
        {"SpeedButton7", "+style 2, +tick List1, -style 0"},
        {"Details1", "+style 3, +tick Details1, -style 0"},
        {"Details2", "+style 3, +tick Details1, +tick Details2, -style 0"},
        {"SpeedButton8", "+style 3, +tick Details1, -style 0"},
        {"byName1", sortedByName},
        {"byName2", sortedByName},
        {"byCompany1", sortedByCompany},
        {"byCompany2", sortedByCompany},
        {"byCategory1", sortedByCategory},
        {"byCategory2", sortedByCategory},
        {"AutoArrange1", "+tick AutoArrange1"},
        {"AutoArrange2", "+tick AutoArrange1, +tick AutoArrange2"},
        {"Find1", "+window Find"},
        {"Import1", "+file dialog Import File"},
        {"Export1", "+file dialog Export File"},
        {"Options1", "+dialog Options"},
        {"HelpTopics1", "+window Telvario Help"},
        {"About1", "+dialog About..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // Each item starts from the same files: none.
        QFile::remove(dir.path() + "/TELVA.TVD");
        // The window writes its settings when it closes. A view style or hidden bar from the item
        // before would otherwise be there at the start and change the effect.
        QFile::remove(paths.settingsFile);
        prompts::clearTestRecords();
        m_dialogs.clear();
        // The clipboard belongs to the whole application and outlives the window, so a text copied
        // in an earlier row would still be there.
        QGuiApplication::clipboard()->clear();
        auto w = start();
        // Fixed texts without any field of the contact, so what reaches the clipboard is known and
        // shows which of the two templates was used.
        w->settings().MailTemplate = "mail";
        w->settings().FaxTemplate = "fax";
        addContacts(*w);
        w->list().setSelected(0, true);
        // Cleared after the contacts are added. With the flag already set, "+modified" could not
        // show for sorting and duplicating.
        w->setModified(false);
        const QString name = QString::fromLatin1(c.item);
        std::function<void()> choose;
        // The tool buttons are widgets and are clicked, while the other names belong to menu
        // actions and are triggered.
        if (name.startsWith("SpeedButton"))
            choose = [&] { control<QToolButton>(*w, name)->click(); };
        else
            choose = [&] { action(*w, name)->trigger(); };
        EXPECT_EQ(effect(*w, choose), c.effect);
        // Find and the help stay open after the item has run. Left open, they would be among the
        // facts before the next item and could hide its effect.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top != w.get() && top->isVisible())
                top->close();
        w->setModified(false);
    }
}

}  // namespace
