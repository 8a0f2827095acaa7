// SPDX-License-Identifier: GPL-3.0-or-later
// New, Properties, Delete, Duplicate, Select All and Invert Selection on the
// running main window, with the real editor and the Confirm question.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include "support/windowfixture.h"

namespace {

using Names = std::vector<std::string>;

// A double click as the window system delivers it: press, release, press,
// double click, release.
void doubleClick(QWidget* w, QPoint pos) {
    QTest::mouseClick(w, Qt::LeftButton, {}, pos);
    QTest::mousePress(w, Qt::LeftButton, {}, pos);
    // A mouse event carries the position twice, in the widget's own coordinates and in the
    // screen's. Both must mean the same point, so the second is mapped from the first.
    const QPointF local(pos), global(w->mapToGlobal(pos));
    // The button stands both as the one that caused the event and as the one held down, because
    // the release comes later.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, local, global, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    // sendEvent runs the handlers before it returns and does not take ownership, so the event can
    // live on the stack. The release below is therefore sent after whatever the double click set
    // off has returned.
    QApplication::sendEvent(w, &dbl);
    QTest::mouseRelease(w, Qt::LeftButton, {}, pos);
}

// Looks the button up by object name among all descendants of the editor. The result is null if no
// QPushButton has that name, and callers pass it on unchecked.
QPushButton* okOf(ContactEditor& f) {
    return f.findChild<QPushButton*>("Button1");
}

TEST_F(WindowTest, NewAppendsTheTypedContactAndKeepsSelectionAndFocus) {
    add({"a", "b"});
    select({0});
    // Selection on 0 and focus mark on 1 differ on purpose: if New moved either one, or set one
    // from the other, the checks below would tell which.
    list().setFocusMark(1, true);
    // The first callable sets off whatever should open the editor, the second works in the open
    // editor and ends by closing it. The result tells whether an editor came up at all.
    const bool shown = withEditor([&] { trigger(action(*w, "New1")); },
                                  [](ContactEditor& f) {
                                      EXPECT_EQ(f.windowTitle(), "New Contact");
                                      QTest::keyClicks(f.findChild<QLineEdit*>("Edit1"), "Ann");
                                      QTest::mouseClick(okOf(f), Qt::LeftButton);
                                  });
    EXPECT_TRUE(shown);
    EXPECT_EQ(names(), (Names{"a", "b", "Ann"}));
    EXPECT_EQ(list().contactAt(2)->category(), 0);
    EXPECT_EQ(list().selectedRows(), std::vector<int>{0});
    EXPECT_EQ(list().focusIndex(), 1);
    EXPECT_TRUE(w->isModified());
    EXPECT_EQ(w->statusText(0), "3 object(s), 1 selected");
}

// Text is typed before Escape so that there is real input to throw away; cancelling an untouched
// editor would prove less.
TEST_F(WindowTest, NewCancelledChangesNothing) {
    add({"a"});
    select({0});
    withEditor([&] { trigger(action(*w, "New1")); },
               [](ContactEditor& f) {
                   QTest::keyClicks(f.findChild<QLineEdit*>("Edit1"), "Ann");
                   QTest::keyClick(&f, Qt::Key_Escape);
               });
    EXPECT_EQ(names(), Names{"a"});
    EXPECT_EQ(list().selectedRows(), std::vector<int>{0});
    EXPECT_FALSE(w->isModified());
}

// The number of selected contacts decides: none gives no editor, two give the one for multiple
// contacts, one gives the ordinary editor. The categories start as 1, 0 and 3, so setting 2 is a
// visible change for both selected contacts.
TEST_F(WindowTest, PropertiesOpensTheEditorByTheSelectedCount) {
    add({"a", "b", "c"});
    list().setCategory(0, 1);
    list().setCategory(2, 3);
    // Nothing selected: no editor, nothing changes.
    EXPECT_FALSE(withEditor([&] { triggerAnyway(action(*w, "Edit2")); }, [](ContactEditor&) {}));
    EXPECT_FALSE(w->isModified());

    select({0, 2});
    list().setFocusMark(1, true);
    // A copy taken before the edit, so that names and phones can be compared with their old values
    // afterwards.
    const std::vector<Contact> before = list().contacts();
    EXPECT_TRUE(withEditor([&] { trigger(action(*w, "Edit2")); },
                           [](ContactEditor& f) {
                               EXPECT_EQ(f.windowTitle(), "Edit Multiple Contacts");
                               f.findChild<QComboBox*>("ComboBox1")->setCurrentIndex(2);
                               QTest::mouseClick(okOf(f), Qt::LeftButton);
                           }));
    for (int i : {0, 2}) {
        EXPECT_EQ(list().contactAt(i)->category(), 2);
        EXPECT_EQ(list().contactAt(i)->name(), before[static_cast<size_t>(i)].name());
        EXPECT_EQ(list().contactAt(i)->phone(), before[static_cast<size_t>(i)].phone());
    }
    // Contact 1 has the focus mark but is not selected, so its unchanged category shows that the
    // edit goes by selection.
    EXPECT_EQ(list().contactAt(1)->category(), 0);
    EXPECT_EQ(list().selectedRows(), (std::vector<int>{0, 2}));
    EXPECT_EQ(list().focusIndex(), 1);
    EXPECT_TRUE(w->isModified());

    // One selected: its own fields, reached by a double click in the list.
    w->setModified(false);
    select({1});
    auto* view = qobject_cast<QAbstractItemView*>(w->currentView());
    ASSERT_NE(view, nullptr);
    // Lets pending layout and paint work run first, so that visualRect below gives the contact's
    // final place.
    QApplication::processEvents();
    const QRect item = view->visualRect(list().index(1, 0));
    ASSERT_TRUE(item.isValid());
    // visualRect is in viewport coordinates, so the clicks go to the viewport and not to the view
    // around it.
    EXPECT_TRUE(withEditor([&] { doubleClick(view->viewport(), item.center()); },
                           [](ContactEditor& f) {
                               EXPECT_EQ(f.windowTitle(), "Edit Contact");
                               EXPECT_EQ(f.findChild<QLineEdit*>("Edit1")->text(), "b");
                               // The Name comes up selected, as the first field of a dialog does.
                               QTest::keyClick(f.findChild<QLineEdit*>("Edit1"), Qt::Key_End);
                               QTest::keyClicks(f.findChild<QLineEdit*>("Edit1"), "ee");
                               QTest::mouseClick(okOf(f), Qt::LeftButton);
                           }));
    // "b" with "ee" typed at its end gives "bee". Without the End key the typing would replace the
    // selected text and leave "ee".
    EXPECT_EQ(names(), (Names{"a", "bee", "c"}));
    EXPECT_TRUE(w->isModified());
}

TEST_F(WindowTest, DeleteAsksAndRemovesBySelection) {
    struct Case {
        const char* what;
        // How many names to take from the front of the six in the loop below, so it must not
        // exceed 6.
        int count;
        std::vector<int> selected;
        prompts::Answer answer;
        const char* question;
        Names remaining;
        // The expected focus mark afterwards, -1 for none. The mark passes to the contact that
        // followed the deleted one: deleting 1, 3 and 4 of six leaves a, c, f with the mark on 1,
        // now "c". After deleting the last contact nothing follows, hence -1.
        int focus;
    };
    const Case cases[] = {
        {"first of three",
         3,
         {0},
         prompts::Answer::Yes,
         "Are you sure you want to delete \"a\"?",
         {"b", "c"},
         0},
        {"the last one",
         3,
         {2},
         prompts::Answer::Yes,
         "Are you sure you want to delete \"c\"?",
         {"a", "b"},
         -1},
        {"four answered No",
         6,
         {0, 1, 3, 5},
         prompts::Answer::No,
         "Are you sure you want to delete these 4 items?",
         {"a", "b", "c", "d", "e", "f"},
         0},
        {"three of six",
         6,
         {1, 3, 4},
         prompts::Answer::Yes,
         "Are you sure you want to delete these 3 items?",
         {"a", "c", "f"},
         1},
        {"all of them",
         3,
         {0, 1, 2},
         prompts::Answer::Yes,
         "Are you sure you want to delete these 3 items?",
         {},
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list().clear();
        const Names all = {"a", "b", "c", "d", "e", "f"};
        add(Names(all.begin(), all.begin() + c.count));
        select(c.selected);
        // As after a click: the focus mark on the (first) selected contact.
        list().setFocusMark(c.selected[0], true);
        w->setModified(false);
        // The records outlast a single case, so they are emptied for the count of one message
        // below to mean this case's question.
        prompts::clearTestRecords();
        // Has to be in place before the command runs, since the question is answered while Delete
        // is still working.
        prompts::queueAnswer(c.answer);
        trigger(action(*w, "Delete1"));
        // An assertion that stops the test, because the next line reads element 0.
        ASSERT_EQ(prompts::shownMessages().size(), 1u);
        const prompts::ShownMessage& m = prompts::shownMessages()[0];
        EXPECT_EQ(m.caption, "Confirm");
        EXPECT_EQ(m.text, c.question);
        EXPECT_EQ(m.icon, prompts::Icon::Question);
        EXPECT_EQ(m.buttons, prompts::Buttons::YesNo);
        EXPECT_EQ(names(), c.remaining);
        EXPECT_EQ(list().focusIndex(), c.focus);
        if (c.answer == prompts::Answer::Yes) {
            EXPECT_EQ(list().selectedCount(), 0);
            EXPECT_TRUE(w->isModified());
        } else {
            EXPECT_EQ(list().selectedRows(), c.selected);
            EXPECT_FALSE(w->isModified());
        }
    }
}

TEST_F(WindowTest, NoFocusMarkAfterDeletingTheLastContactEvenWhenTheListRegainsFocus) {
    // The Confirm box takes the keyboard focus while it is open; when it
    // closes, the list gets it back and must not mark a contact by itself.
    for (int style : {MainWindow::LargeIcons, MainWindow::Details}) {
        SCOPED_TRACE(style);
        chooseViewStyle(*w, style);
        list().clear();
        add({"a", "b", "c"});
        auto* view = qobject_cast<QAbstractItemView*>(w->currentView());
        w->activateWindow();
        // Window activation is asynchronous, and a widget has keyboard focus only in the active
        // window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        view->setFocus();
        select({2});
        list().setFocusMark(2, true);
        prompts::queueAnswer(prompts::Answer::Yes);
        trigger(action(*w, "Delete1"));
        EXPECT_EQ(names(), (Names{"a", "b"}));
        // Focus goes elsewhere first, because setFocus on a widget that already has it sends no
        // focus event. Qt's item views make the first item current when they gain focus without
        // one, unless by mouse; the -1 below rules that out here.
        control<QLineEdit>(*w, "Edit3")->setFocus();
        view->setFocus(Qt::ActiveWindowFocusReason);
        ASSERT_TRUE(view->hasFocus());
        EXPECT_EQ(list().focusIndex(), -1);
        // The next key in the list starts from the top.
        QTest::keyClick(view, Qt::Key_Down);
        // Had the view marked contact 0 by itself, Down would have gone on to 1.
        EXPECT_EQ(list().focusIndex(), 0);
    }
}

TEST_F(WindowTest, CommandsCheckTheirPreconditionThemselves) {
    add({"a", "b", "c"});
    // Delete with nothing selected asks nothing, even run while disabled.
    triggerAnyway(action(*w, "Delete1"));
    EXPECT_TRUE(prompts::shownMessages().empty());
    // Duplicate needs exactly one selected.
    triggerAnyway(action(*w, "Duplicate1"));
    select({0, 1});
    EXPECT_FALSE(action(*w, "Duplicate1")->isEnabled());
    triggerAnyway(action(*w, "Duplicate1"));
    // Still three after Duplicate ran with none and then with two selected.
    EXPECT_EQ(list().count(), 3);
    EXPECT_FALSE(w->isModified());
}

TEST_F(WindowTest, DuplicatePutsTheCopyBeforeItsSource) {
    add({"a", "b", "c", "d"});
    list().setCategory(2, 4);
    select({2});
    for (int focus : {0, 2}) {
        SCOPED_TRACE(focus);
        list().setFocusMark(focus, true);
        // Copied by value, because after the insertion row 2 holds the duplicate and the source is
        // at 3.
        const Contact source = *list().contactAt(2);
        trigger(action(*w, "Duplicate1"));
        // The rounds build on each other: four contacts become five, then six.
        ASSERT_EQ(list().count(), focus == 0 ? 5 : 6);
        EXPECT_EQ(*list().contactAt(2), source);
        EXPECT_EQ(*list().contactAt(3), source);
        // The source moved one down and is still the selected one.
        EXPECT_EQ(list().selectedRows(), std::vector<int>{3});
        // The focus mark stays with the contact that had it.
        EXPECT_EQ(list().focusIndex(), focus == 0 ? 0 : 3);
        EXPECT_TRUE(w->isModified());
        // The selection followed the source to 3, so row 2 is selected again for the next round.
        // There the focus mark is on the source too and must move with it from 2 to 3.
        select({2});
    }
}

TEST_F(WindowTest, SelectAllAndInvertSelectionLeaveFocusAndModifiedAlone) {
    // On the empty list Select All has nothing to select and must cope with that.
    trigger(action(*w, "SelectAll1"));
    EXPECT_EQ(list().selectedCount(), 0);
    add({"a", "b", "c", "d", "e"});
    select({1, 2});
    // Contact 3 is outside the first selection, so the commands below select, deselect and select
    // it again while the mark has to stay on it.
    list().setFocusMark(3, true);
    trigger(action(*w, "InvertSelection1"));
    EXPECT_EQ(list().selectedRows(), (std::vector<int>{0, 3, 4}));
    trigger(action(*w, "InvertSelection1"));
    EXPECT_EQ(list().selectedRows(), (std::vector<int>{1, 2}));
    trigger(action(*w, "SelectAll1"));
    EXPECT_EQ(list().selectedCount(), 5);
    EXPECT_EQ(w->statusText(0), "5 object(s), 5 selected");
    EXPECT_EQ(list().focusIndex(), 3);
    EXPECT_FALSE(w->isModified());
}

}  // namespace
