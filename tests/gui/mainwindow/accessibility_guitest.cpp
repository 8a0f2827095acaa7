// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader reads, through Qt's accessibility interface on the
// running program: the toolbar buttons, the quick-find bar, the fields of the
// dialogs, the status line's panels and the contacts of the list one by one.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QStatusTipEvent>
#include <QTest>
#include <QToolButton>

#include "gui/mainwindow/statusline.h"
#include "gui/settings/optionsdialog.h"
#include "gui/settings/passwordprompt.h"
#include "gui/widgets/toolbarpanel.h"
#include "support/windowfixture.h"

namespace {

// Looks up the accessibility interfaces of live widgets and compares their names, roles, label
// relations, children and states with the window's contents. The helpers go through a11y, which
// fails the running test with the object's name when there is no interface, yet still returns the
// null pointer, so a caller that goes on has to allow for null. The tests drive the window through
// its actions, events or contact list first and then read the interface. Child interfaces are
// compared by pointer, so the views have to give the same object for the same contact each time.
QAccessibleInterface* a11y(QObject* o) {
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(o);
    EXPECT_NE(i, nullptr) << o->objectName().toStdString();
    return i;
}

// A missing interface has already failed in a11y; the empty string lets the caller's comparison go
// on without a null dereference.
std::string nameOf(QObject* o) {
    QAccessibleInterface* i = a11y(o);
    return i ? i->text(QAccessible::Name).toStdString() : std::string();
}

// The labels a screen reader takes as the control's label.
std::vector<std::string> labelsOf(QObject* o) {
    // Each relation pairs another interface with the kind of link, and the Label filter keeps
    // those that act as a label for this object. A control without one gives an empty vector.
    std::vector<std::string> out;
    if (QAccessibleInterface* i = a11y(o))
        for (const auto& [other, relation] : i->relations(QAccessible::Label))
            out.push_back(other->text(QAccessible::Name).toStdString());
    return out;
}

TEST_F(WindowTest, ToolbarButtonsAreNamedByTheirCommandsAndDescribedByTheirHints) {
    // The button number completes the object name, so 1 looks up "SpeedButton1". Name and
    // description are checked separately: that button must read "New" as its name and "New
    // contact" as its description.
    struct Case {
        int button;
        const char* name;
        const char* description;
    };
    const Case cases[] = {
        {1, "New", "New contact"},
        {2, "Delete", "Delete contact"},
        {3, "Save", "Save phonebook"},
        {4, "Print", "Print phonebook"},
        {5, "Large Icons", "Large icons"},
        {6, "Small Icons", "Small icons"},
        {7, "List", "List"},
        {8, "Details", "Details"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        QAccessibleInterface* b =
            a11y(control<QToolButton>(*w, QStringLiteral("SpeedButton%1").arg(c.button)));
        // Stops the test here, since the checks below dereference the interface.
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->role(), QAccessible::Button);
        EXPECT_EQ(b->text(QAccessible::Name).toStdString(), c.name);
        EXPECT_EQ(b->text(QAccessible::Description).toStdString(), c.description);
    }
    QAccessibleInterface* bar = a11y(control<ToolbarPanel>(*w, "Toolbar"));
    EXPECT_EQ(bar->role(), QAccessible::ToolBar);
    EXPECT_EQ(bar->text(QAccessible::Name), "Toolbar");
    EXPECT_EQ(a11y(control<ToolbarPanel>(*w, "QuickFindBar"))->text(QAccessible::Name),
              "Quick Find Bar");
}

TEST_F(WindowTest, FieldsAreNamedOrLabelledByTheirLabels) {
    // Line edits take their label's text as their name; on Linux a combo
    // box's name is its text, and its label comes as the "labelled by"
    // relation.
    struct Named {
        QWidget* field;
        const char* name;
    };
    // The dialogs are found as children of the window by type, and the test reads their fields
    // without opening them itself.
    OptionsDialog* o = w->findChild<OptionsDialog*>();
    QWidget* editor = w->findChild<ContactEditor*>();
    // Searches below the editor only, because object names repeat in the window: "Edit3" is the
    // quick-find field when asked of the window and the address field when asked of the editor,
    // and "ComboBox1" occurs twice in the same way.
    auto editorField = [editor](const char* name) { return editor->findChild<QWidget*>(name); };
    const Named named[] = {
        {control<QLineEdit>(*w, "Edit3"), "Quick Find:"},
        {editorField("Edit1"), "Name"},
        {editorField("Edit2"), "Company"},
        {editorField("Edit3"), "Address"},
        {editorField("Edit4"), "Phone"},
        {editorField("Edit5"), "Fax"},
        {editorField("Edit6"), "E-Mail"},
        {o->passwordEdit, "Enter password:"},
        {o->passwordAgainEdit, "Reenter password:"},
        {o->dialPrefixEdit, "Dial Prefix:"},
        {o->outsideLineEdit, "Outside Line:"},
        {o->mailTemplateEdit, "Template for the \"Mail Clip\" menu command:"},
        {o->faxTemplateEdit, "Template for the \"Fax Clip\" menu command:"},
        {o->mailProgramEdit, "Run this mail program when \"Mail Clip\" is selected:"},
        {o->faxProgramEdit, "Run this fax program when \"Fax Clip\" is selected:"},
        {o->passwordCheck, "Enable password protection"},
        {o->givenNameFirstCheck, "Given name is displayed first"},
        {w->findChild<PasswordPrompt*>()->passwordEdit, "Please enter password:"},
    };
    for (const Named& n : named) {
        // findChild returns null for an unknown object name, so the expected label is printed to
        // tell which entry of the table failed.
        ASSERT_NE(n.field, nullptr) << n.name;
        EXPECT_EQ(nameOf(n.field), n.name);
    }
    struct Labelled {
        QWidget* box;
        const char* label;
    };
    const Labelled labelled[] = {
        {control<QComboBox>(*w, "ComboBox1"), "In:"},
        {editorField("ComboBox1"), "Category"},
        {o->portCombo, "Communication Port:"},
        {o->volumeCombo, "Speaker Volume:"},
    };
    for (const Labelled& l : labelled) {
        ASSERT_NE(l.box, nullptr) << l.label;
        // Comparing the whole vector also fails a box that has no label or a second one.
        EXPECT_EQ(labelsOf(l.box), std::vector<std::string>{l.label});
    }
}

TEST_F(WindowTest, TheStatusLineReadsAsOneChildPerPanel) {
    // Five contacts, all selected by the next command, give panel 0 its text "5 object(s), 5
    // selected".
    add({"a", "b", "c", "d", "e"});
    trigger(action(*w, "SelectAll1"));
    // The hint is sent to the window as the event Qt uses for status tips, so no menu has to be
    // opened; its text must end up in panel 1.
    QStatusTipEvent hint(QStringLiteral("Selects all items in the windows"));
    QApplication::sendEvent(w, &hint);
    QAccessibleInterface* line = a11y(control<StatusLine>(*w, "StatusLine"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->role(), QAccessible::StatusBar);
    // The loop below asks for children 0 and 1, so any other count ends the test first.
    ASSERT_EQ(line->childCount(), 2);
    const char* expected[] = {"5 object(s), 5 selected", "Selects all items in the windows"};
    for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE(p);
        QAccessibleInterface* panel = line->child(p);
        ASSERT_NE(panel, nullptr);
        // A screen reader walks the tree both ways: from the line to child p, and from that child
        // back to its index and its parent. Both directions must agree.
        EXPECT_EQ(line->indexOfChild(panel), p);
        EXPECT_EQ(panel->parent(), line);
        EXPECT_EQ(panel->role(), QAccessible::StaticText);
        EXPECT_EQ(panel->text(QAccessible::Name), expected[p]);
        // The same text must also come through the text interface. The end offset is exclusive, so
        // "5 object(s), 5 selected" needs a characterCount of 23; a smaller one would cut the text
        // short.
        QAccessibleTextInterface* text = panel->textInterface();
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text(0, text->characterCount()), expected[p]);
    }
}

TEST_F(WindowTest, PanelChangesAreAnnouncedOncePerPassOfTheEventLoop) {
    StatusPanel* counts = control<StatusLine>(*w, "StatusLine")->panel(0);
    // Lets announcements still waiting from the window's start go out before the recorder is
    // connected, so that they are not counted below.
    QCoreApplication::processEvents();
    // What a screen reader would read at each announcement.
    std::vector<QString> announced, readable;
    // Records the signal's text together with what the interface reads at that very moment; the
    // two lists differ if an announcement comes before the new text can be read.
    QObject::connect(counts, &StatusPanel::textAnnounced, [&](const QString& t) {
        announced.push_back(t);
        readable.push_back(a11y(counts)->text(QAccessible::Name));
    });
    // As during a load: thousands of texts before events are let through.
    for (int i = 1; i <= 5000; ++i)
        counts->setText(QStringLiteral("%1 object(s)").arg(i));
    EXPECT_TRUE(announced.empty()) << "announced before the events were let through";
    QCoreApplication::processEvents();
    EXPECT_EQ(announced, std::vector<QString>{"5000 object(s)"});
    EXPECT_EQ(readable, std::vector<QString>{"5000 object(s)"});
    // A text set back to the one last announced says nothing new.
    counts->setText("x");
    counts->setText("5000 object(s)");
    QCoreApplication::processEvents();
    // "x" was replaced before events ran, so the pass finds the text it announced last and the
    // count stays at 1.
    EXPECT_EQ(announced.size(), 1u);
    // A load through the status line announces far less often than it counts.
    announced.clear();
    {
        // The enclosing braces end the file operation before events are processed, so the last
        // text is checked after the load is over.
        MainWindow::FileOperation op(*w);
        for (int i = 1; i <= 20000; ++i)
            w->UpdateStatusLine(0, QStringLiteral("%1 object(s)").arg(i));
    }
    QCoreApplication::processEvents();
    ASSERT_FALSE(announced.empty());
    // However many texts are skipped on the way, the final one has to be announced.
    EXPECT_EQ(announced.back(), "20000 object(s)");
    // A bound instead of an exact number: 20000 texts must give fewer than one announcement for
    // every ten.
    EXPECT_LT(announced.size(), 2000u);
}

TEST_F(WindowTest, TheListShowsOneItemPerContactAndSixCellsPerRowInDetails) {
    list().append(Contact::make("Frank", "Acme", "555-1", "", "", ""));
    list().append(Contact::make("Jane", "Beta", "555-2", "", "", ""));
    list().append(Contact::make("Zoe", "Gamma", "555-3", "", "", ""));
    for (int style : {MainWindow::LargeIcons, MainWindow::SmallIcons, MainWindow::ListStyle}) {
        SCOPED_TRACE(style);
        chooseViewStyle(*w, style);
        // The current view is asked for anew after each change of style, so the checks do not
        // depend on one widget serving them all.
        QAccessibleInterface* view = a11y(w->currentView());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->role(), QAccessible::List);
        ASSERT_EQ(view->childCount(), 3);
        std::vector<std::string> names;
        for (int i = 0; i < view->childCount(); ++i) {
            QAccessibleInterface* item = view->child(i);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->role(), QAccessible::ListItem);
            EXPECT_EQ(item->parent(), view);
            EXPECT_EQ(view->indexOfChild(item), i);
            // The second call must return the same object, not an equal one; the focus test below
            // compares focusChild() and childAt() with child(1) by pointer.
            EXPECT_EQ(view->child(i), item) << "one item per contact, kept";
            names.push_back(item->text(QAccessible::Name).toStdString());
        }
        EXPECT_EQ(names, (std::vector<std::string>{"Frank", "Jane", "Zoe"}));
    }
    chooseViewStyle(*w, MainWindow::Details);
    QAccessibleInterface* details = a11y(w->currentView());
    ASSERT_NE(details, nullptr);
    QAccessibleTableInterface* table = details->tableInterface();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->columnCount(), 6);
    // Rows and columns count from 0, so cell (1, 1) is the second contact's company: Jane's
    // "Beta".
    EXPECT_EQ(table->cellAt(1, 1)->text(QAccessible::Name), "Beta");
}

TEST_F(WindowTest, ListItemsFollowTheSelectionTheFocusMarkAndTheRows) {
    add({"a", "b", "c"});
    chooseViewStyle(*w, MainWindow::ListStyle);
    w->activateWindow();
    // A widget has keyboard focus only in the active window, so the focused state below cannot be
    // checked before activation has arrived.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    w->currentView()->setFocus();
    select({1});
    // The focus mark is set apart from the selection, as the list keeps the two separately.
    list().setFocusMark(1, true);
    QAccessibleInterface* view = a11y(w->currentView());
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->child(0)->state().selected);
    EXPECT_TRUE(view->child(1)->state().selected);
    EXPECT_TRUE(view->child(1)->state().focused);
    EXPECT_EQ(view->focusChild(), view->child(1));
    // rect() and childAt() both use screen coordinates, so the centre of an item's rectangle must
    // lead back to that item.
    const QRect r = view->child(1)->rect();
    EXPECT_EQ(view->childAt(r.center().x(), r.center().y()), view->child(1));
    // After a deletion the items stand for the contacts now in the list.
    list().remove(0);
    // The view's interface is the one fetched before the deletion. With "a" gone, "b" moves from
    // row 1 to row 0, and the children must follow.
    ASSERT_EQ(view->childCount(), 2);
    EXPECT_EQ(view->child(0)->text(QAccessible::Name), "b");
    EXPECT_EQ(view->child(1)->text(QAccessible::Name), "c");
}

}  // namespace
