// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as the user meets it: start-up with and without files, the
// status line, the views, bars and menus, saving and closing.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include "core/model/phonebookfile.h"
#include "core/model/phonebooklist.h"
#include "core/settings/settings.h"
#include "gui/mainwindow/application.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/mainwindow/statusline.h"
#include "gui/settings/optionsdialog.h"
#include "gui/widgets/prompts.h"
#include "gui/widgets/toolbarpanel.h"
#include "support/filebytes.h"
#include "support/grab.h"
#include "support/programdirtest.h"
#include "support/windowparts.h"

namespace {

// Fixture for tests that put files in place, start the window, and drive it by the object names of
// its actions and controls. Results are read back from the contact list, the status panels, the
// recorded message boxes and the size of the phonebook file, where one contact takes 247 bytes.
class MainWindowTest : public ProgramDirTest {
protected:
    QString tvd() const { return dir.path() + "/TELVA.TVD"; }

    // Has to run before start(), because the window loads the file while starting. The contacts
    // differ on purpose: odd ones have a fax, and those whose number is no multiple of 3 have a
    // mail address. So contact 0 has neither, 1 has both, 2 has mail alone and 3 has fax alone.
    // Tests that select by row depend on this pattern.
    void writeContacts(int n) {
        PhonebookList l;
        for (int i = 0; i < n; ++i)
            l.append(Contact::make("Name " + std::to_string(i), "Company",
                                   "555-" + std::to_string(i), i % 2 ? "fax" : "",
                                   i % 3 ? "mail@example.org" : "", "Street 1", i % 6));
        NullStatusReporter quiet;
        SavePhonebook(l, tvd(), quiet);
    }
};

TEST_F(MainWindowTest, FirstStartWithoutFiles) {
    auto w = start();
    EXPECT_EQ(w->windowTitle(), "Telvario");
    // Position and size come from the settings' defaults, as there is no settings file yet. The
    // test with the FIFOs expects the same rectangle, so a changed default has to be changed in
    // both.
    EXPECT_EQ(w->pos(), QPoint(349, 239));
    EXPECT_EQ(w->size(), QSize(444, 353));
    EXPECT_EQ(w->currentViewStyle(), MainWindow::LargeIcons);
    // Large icons are in effect at the start, yet none of the four entries is ticked. A tick
    // appears once a style has been chosen.
    for (QAction* a : {action(*w, "LargeIcons1"), action(*w, "SmallIcons1"), action(*w, "List1"),
                       action(*w, "Details1")})
        EXPECT_FALSE(a->isChecked());
    EXPECT_TRUE(control<ToolbarPanel>(*w, "Toolbar")->isVisible());
    EXPECT_TRUE(control<ToolbarPanel>(*w, "QuickFindBar")->isVisible());
    EXPECT_TRUE(control<StatusLine>(*w, "StatusLine")->isVisible());
    EXPECT_FALSE(action(*w, "AutoArrange1")->isChecked());
    // An empty phonebook leaves the panel blank instead of counting 0 objects.
    EXPECT_EQ(w->statusText(0), "");
    EXPECT_FALSE(action(*w, "Delete1")->isEnabled());
    EXPECT_FALSE(control<QToolButton>(*w, "SpeedButton2")->isEnabled());
    EXPECT_FALSE(action(*w, "Edit2")->isEnabled());
    // Nothing was changed, so closing must not create an empty phonebook file.
    ASSERT_TRUE(w->close());
    EXPECT_FALSE(QFile::exists(tvd()));
}

TEST_F(MainWindowTest, LoadsThePhonebookAtStartUp) {
    writeContacts(10);
    auto w = start();
    EXPECT_EQ(w->list().count(), 10);
    // The first contact gets the focus after a load but is not selected. That is why the panel
    // shows the count without a selected part.
    EXPECT_EQ(w->list().focusIndex(), 0);
    EXPECT_EQ(w->list().selectedCount(), 0);
    EXPECT_EQ(w->statusText(0), "10 object(s)");
    EXPECT_EQ(w->statusText(1), "");
    EXPECT_FALSE(w->isModified());
    // The panel has to follow each selection at once: no events are processed between these calls
    // and the check.
    w->list().setSelected(1, true);
    w->list().setSelected(3, true);
    w->list().setSelected(5, true);
    EXPECT_EQ(w->statusText(0), "10 object(s), 3 selected");
    testgrab::save(*w, "telvario-main.png");
}

TEST_F(MainWindowTest, EmptyFileLoadsWithoutErrorOrFocus) {
    {
        // Opening for writing creates a file of zero bytes, and the end of the block closes it
        // before the window reads it.
        QFile f(tvd());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    auto w = start();
    EXPECT_EQ(w->list().count(), 0);
    // With no row to focus the index is -1, where a load with contacts gives 0.
    EXPECT_EQ(w->list().focusIndex(), -1);
    EXPECT_TRUE(prompts::shownMessages().empty());
}

TEST_F(MainWindowTest, ExitWithoutChangesLeavesThePhonebookAlone) {
    writeContacts(3);
    // The file is dated an hour back so that a rewrite shows. With its real date, a write within
    // the same second would compare equal below.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-3600);
    {
        QFile f(tvd());
        // ReadWrite keeps the three records; opening with WriteOnly would cut the file to nothing.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(before, QFileDevice::FileModificationTime));
    }
    auto w = start();
    EXPECT_TRUE(w->close());
    // Compared in whole seconds, since a file system may store times less finely than QDateTime
    // holds them.
    EXPECT_EQ(QFileInfo(tvd()).lastModified().toSecsSinceEpoch(), before.toSecsSinceEpoch());
}

TEST_F(MainWindowTest, ExitAfterAChangeWritesThePhonebook) {
    writeContacts(3);
    auto w = start();
    w->list().remove(0);
    // The contact is removed straight from the list and not through a command, so the test sets
    // the flag itself. The flag is what makes closing write the file.
    w->setModified(true);
    EXPECT_TRUE(w->close());
    // Three records less the removed one: 2 * 247 = 494 bytes.
    EXPECT_EQ(QFileInfo(tvd()).size(), 2 * 247);
}

TEST_F(MainWindowTest, DamagedFileLoadsTheWholeRecordsAndReports) {
    writeContacts(3);
    {
        QFile f(tvd());
        ASSERT_TRUE(f.open(QIODevice::Append));
        // Ten bytes are less than a record, so the file becomes 3 * 247 + 10 = 751 bytes. The
        // three whole records must load and the rest must be reported.
        f.write(QByteArray(10, 'x'));
    }
    auto w = start();
    EXPECT_EQ(w->list().count(), 3);
    ASSERT_EQ(prompts::shownMessages().size(), 1u);
    EXPECT_EQ(prompts::shownMessages()[0].caption, "Telvario");
    EXPECT_EQ(prompts::shownMessages()[0].text, "Read beyond end of file.");
    EXPECT_EQ(prompts::shownMessages()[0].icon, prompts::Icon::Error);
    EXPECT_EQ(w->statusText(1), "");
    EXPECT_TRUE(control<QStackedWidget>(*w, "ListView1")->isVisible());
    EXPECT_FALSE(w->isModified());
}

TEST_F(MainWindowTest, ViewStylesFromToolbarMenuAndPopup) {
    writeContacts(4);
    auto w = start();
    // Details is shown by a tree view and the other styles by a list view. Both are pages of the
    // stacked widget, so the change of style shows as a change of its current page.
    control<QToolButton>(*w, "SpeedButton8")->click();
    EXPECT_EQ(w->currentViewStyle(), MainWindow::Details);
    EXPECT_EQ(control<QStackedWidget>(*w, "ListView1")->currentWidget(),
              control<QTreeView>(*w, "ListView1Details"));
    EXPECT_TRUE(action(*w, "Details1")->isChecked());
    EXPECT_FALSE(action(*w, "LargeIcons1")->isChecked());
    // The pop-up takes over the ticks and picks its visible items when it is about to open.
    // Sending the signal by hand does that work without putting a menu on the screen.
    emit w->findChild<QMenu*>("PopupMenu1")->aboutToShow();
    EXPECT_TRUE(action(*w, "Details2")->isChecked());
    EXPECT_FALSE(action(*w, "List2")->isChecked());
    EXPECT_TRUE(action(*w, "New2")->isVisible());
    EXPECT_FALSE(action(*w, "Delete2")->isVisible());
    // A style chosen in the pop-up has to move the tick in the View menu too, from Details1 to
    // List1.
    action(*w, "List2")->trigger();
    EXPECT_EQ(w->currentViewStyle(), MainWindow::ListStyle);
    EXPECT_TRUE(action(*w, "List1")->isChecked());
    EXPECT_FALSE(action(*w, "Details1")->isChecked());
    EXPECT_FALSE(w->isModified());

    // With contacts selected the pop-up swaps New and the two submenus for the commands on
    // contacts. Two are selected here, so Duplicate2 is shown but disabled, as it works on a
    // single contact.
    w->list().setSelected(0, true);
    w->list().setSelected(1, true);
    emit w->findChild<QMenu*>("PopupMenu1")->aboutToShow();
    EXPECT_FALSE(action(*w, "New2")->isVisible());
    EXPECT_TRUE(action(*w, "Delete2")->isVisible());
    EXPECT_TRUE(action(*w, "Duplicate2")->isVisible());
    EXPECT_FALSE(action(*w, "Duplicate2")->isEnabled());
    EXPECT_TRUE(action(*w, "Properties1")->isVisible());
    EXPECT_FALSE(action(*w, "ViewSub")->isVisible());
    EXPECT_FALSE(action(*w, "ArrangeSub")->isVisible());
}

TEST_F(MainWindowTest, BarsToggleAndKeepTheirOrder) {
    auto w = start();
    action(*w, "Toolbar1")->trigger();
    EXPECT_FALSE(control<ToolbarPanel>(*w, "Toolbar")->isVisible());
    EXPECT_FALSE(action(*w, "Toolbar1")->isChecked());
    // Hiding a bar only asks for a new layout. The positions are right once the pending events
    // have been handled.
    QApplication::processEvents();
    // With the toolbar gone, the quick find bar must move up to the lower edge of the menu bar.
    EXPECT_EQ(control<ToolbarPanel>(*w, "QuickFindBar")->mapTo(w.get(), QPoint(0, 0)).y(),
              w->menuBar()->height());
    action(*w, "Toolbar1")->trigger();
    EXPECT_TRUE(control<ToolbarPanel>(*w, "Toolbar")->isVisible());
    EXPECT_TRUE(action(*w, "Toolbar1")->isChecked());
    QApplication::processEvents();
    EXPECT_LT(control<ToolbarPanel>(*w, "Toolbar")->y(),
              control<ToolbarPanel>(*w, "QuickFindBar")->y());

    action(*w, "StatusBar1")->trigger();
    EXPECT_FALSE(control<StatusLine>(*w, "StatusLine")->isVisible());
    // Text written while the status line is hidden must be kept, and be there when the line is
    // shown again.
    w->UpdateStatusLine(1, "still written");
    action(*w, "StatusBar1")->trigger();
    EXPECT_EQ(w->statusText(1), "still written");

    action(*w, "AutoArrange1")->trigger();
    EXPECT_TRUE(action(*w, "AutoArrange1")->isChecked());
    emit w->findChild<QMenu*>("PopupMenu1")->aboutToShow();
    EXPECT_TRUE(action(*w, "AutoArrange2")->isChecked());
    action(*w, "AutoArrange2")->trigger();
    EXPECT_FALSE(action(*w, "AutoArrange1")->isChecked());
}

TEST_F(MainWindowTest, HiddenOpenCommandAppendsTheChosenFile) {
    writeContacts(3);
    auto w = start();
    // The answer is queued first because the file dialog is answered from the queue while
    // trigger() runs.
    prompts::queueFileChoice(prompts::FileChoice{tvd(), 1});
    action(*w, "Open1")->trigger();
    // Opening adds to the list instead of replacing it: the three contacts already loaded and the
    // same three again make 6.
    EXPECT_EQ(w->list().count(), 6);
    EXPECT_FALSE(w->isModified());
    ASSERT_EQ(prompts::shownFileDialogs().size(), 1u);
    EXPECT_EQ(prompts::shownFileDialogs()[0].filter, "Telvario Files|*.tvd");
    EXPECT_EQ(prompts::shownFileDialogs()[0].initialDir, dir.path());
    EXPECT_EQ(w->phonebookFileName(), tvd());
}

TEST_F(MainWindowTest, AutoArrangeRearrangesIconsOnResize) {
    writeContacts(30);
    auto w = start();
    chooseViewStyle(*w, MainWindow::LargeIcons);
    QApplication::processEvents();
    // The last of the 30 icons is watched, because the first ones can keep their place at any
    // width while the last one has to move when the rows get shorter.
    const QModelIndex last = w->list().index(29, 0);
    const QRect before = control<QListView>(*w, "ListView1Items")->visualRect(last);
    w->resize(300, 353);
    QApplication::processEvents();
    EXPECT_EQ(control<QListView>(*w, "ListView1Items")->visualRect(last), before)
        << "arranged without Auto Arrange";
    action(*w, "AutoArrange1")->trigger();
    w->resize(260, 353);
    QApplication::processEvents();
    EXPECT_NE(control<QListView>(*w, "ListView1Items")->visualRect(last), before);
}

TEST_F(MainWindowTest, SmallIconsAndListShowNamesWholeWhereTheyFitTheirCell) {
    // In the program's own font, the common dialog font.
    const QFont testFont = QApplication::font();
    // Sets the program's font for the whole process. The font saved above is put back at the end,
    // so that later tests measure with the one they expect.
    prepareApplication(*qApp);
    auto w = start();
    // Qt sizes all items like the last one: its short Name must not decide
    // how much of the others shows.
    const std::string fits = "Christopher Columbus";  // 20 characters
    const std::string tooLong = "Christopher Columbus of Genoa, Admiral of the Ocean Sea";
    // The short name goes in last on purpose, for the reason given above: a cell sized after it
    // would cut the first name.
    for (const std::string& n : {fits, tooLong, std::string("Li")})
        w->list().append(Contact::make(n, "", "", "", "", ""));
    for (int style : {MainWindow::SmallIcons, MainWindow::ListStyle}) {
        SCOPED_TRACE(style);
        chooseViewStyle(*w, style);
        QApplication::processEvents();
        QListView* view = control<QListView>(*w, "ListView1Items");
        // Room for the text as the style draws an item: the text rectangle
        // less the margins the text is drawn within.
        auto room = [view](int row) {
            // The option is filled in as for drawing an item, with the icon to the left and the
            // text beside it. The style can then tell which part of the cell the text gets.
            QStyleOptionViewItem opt;
            opt.initFrom(view);
            opt.rect = view->visualRect(view->model()->index(row, 0));
            opt.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
            opt.decorationSize = view->iconSize();
            opt.decorationPosition = QStyleOptionViewItem::Left;
            opt.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
            opt.text = view->model()->index(row, 0).data().toString();
            const QRect text =
                view->style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, view);
            // Qt's common style keeps this margin free on both sides of the text, so it is taken
            // off twice below.
            const int margin =
                view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, &opt, view) + 1;
            return text.width() - 2 * margin;
        };
        const QFontMetrics fm(view->font());
        EXPECT_GE(room(0), fm.horizontalAdvance(QString::fromStdString(fits)));
        // A Name wider than its cell is cut at the cell, not beyond it.
        EXPECT_LT(room(1), fm.horizontalAdvance(QString::fromStdString(tooLong)));
        // The cell itself must stay within 150 pixels, however long the name is.
        EXPECT_LE(view->visualRect(view->model()->index(1, 0)).width(), 150);
    }
    QApplication::setFont(testFont);
}

TEST_F(MainWindowTest, EnabledStatesFollowTheSelection) {
    writeContacts(4);  // contact 0: no fax, no mail; contact 1: fax and mail
    auto w = start();
    // Set before anything is selected, since the change of selection is what brings the commands
    // up to date here.
    w->settings().DialEnabled = true;
    w->list().setSelected(1, true);
    EXPECT_TRUE(action(*w, "Duplicate1")->isEnabled());
    EXPECT_TRUE(action(*w, "Dial1")->isEnabled());
    EXPECT_TRUE(action(*w, "CopyccMailformat1")->isEnabled());
    EXPECT_TRUE(action(*w, "CopyccFaxformat1")->isEnabled());
    // Contact 2 has a mail address as well, so the mail command goes off because two contacts are
    // selected, not because an address is missing. Delete and Properties work on several and stay
    // enabled.
    w->list().setSelected(2, true);
    EXPECT_FALSE(action(*w, "Duplicate1")->isEnabled());
    EXPECT_FALSE(action(*w, "Dial1")->isEnabled());
    EXPECT_FALSE(action(*w, "CopyccMailformat1")->isEnabled());
    EXPECT_TRUE(action(*w, "Delete1")->isEnabled());
    EXPECT_TRUE(action(*w, "Edit2")->isEnabled());
    // setSelected adds to the selection, so the two earlier rows have to be cleared before contact
    // 0 can be tested alone.
    w->list().clearSelection();
    w->list().setSelected(0, true);
    EXPECT_FALSE(action(*w, "CopyccMailformat1")->isEnabled());
    EXPECT_FALSE(action(*w, "CopyccFaxformat1")->isEnabled());
}

TEST_F(MainWindowTest, DialFollowsTheModemOptionAtOnce) {
    writeContacts(2);
    auto app = startTelvario(paths);
    MainWindow& w = *app->mainWindow;
    w.list().setSelected(0, true);
    ASSERT_FALSE(action(w, "Dial1")->isEnabled());
    // The click is queued before the dialog opens, because trigger() does not return until the
    // dialog is closed. The timer fires inside the dialog's own event loop.
    QTimer::singleShot(0, [] {
        auto* f = qobject_cast<OptionsDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(f, nullptr);
        f->dialUpCheck->click();
        f->okButton->click();
    });
    action(w, "Options1")->trigger();
    EXPECT_TRUE(w.settings().DialEnabled);
    // The selection has not changed since the check before the dialog, so accepting the options
    // must itself bring the command up to date.
    EXPECT_TRUE(action(w, "Dial1")->isEnabled());
    w.setModified(false);
}

TEST_F(MainWindowTest, SaveWritesAndClearsModified) {
    writeContacts(2);
    auto w = start();
    w->list().append(Contact::make("New", "", "", "", "", ""));
    w->setModified(true);
    action(*w, "Save1")->trigger();
    EXPECT_FALSE(w->isModified());
    EXPECT_EQ(QFileInfo(tvd()).size(), 3 * 247);
    EXPECT_EQ(w->statusText(1), "");
    // No cursor was set before the command, so none may be left after it.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// A command pops only the wait cursor it pushed itself, however it ends: a
// cursor someone else set (here the test) is still there afterwards.
TEST_F(MainWindowTest, SaveAndExitLeaveTheCursorAsTheyFoundIt) {
    const struct {
        const char* what;
        bool fails;
        bool atExit;
    } cases[] = {{"save", false, false},
                 {"failed save", true, false},
                 {"exit", false, true},
                 {"failed exit", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeContacts(2);
        auto w = start();
        w->setModified(true);
        // A directory in the phonebook's place cannot be replaced by the file.
        if (c.fails) {
            // The file has to go first, because a directory cannot be made under a name that is in
            // use.
            ASSERT_TRUE(QFile::remove(tvd()));
            ASSERT_TRUE(QDir(dir.path()).mkdir("TELVA.TVD"));
        }
        // Drops the boxes of the earlier rows, so that the count at the end belongs to this
        // command alone.
        prompts::clearTestRecords();
        QApplication::setOverrideCursor(Qt::PointingHandCursor);
        if (c.atExit)
            EXPECT_EQ(w->close(), !c.fails);
        else
            action(*w, "Save1")->trigger();
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
        // Takes off the test's own cursor. The check before it shows that no wait cursor was left
        // on top, and the one after it that none was left underneath.
        QApplication::restoreOverrideCursor();
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        // The error box, and at exit the question whether to close anyway.
        EXPECT_EQ(prompts::shownMessages().size(), c.fails ? (c.atExit ? 2u : 1u) : 0u);
        if (c.fails) {
            // The directory must make room again, or the next row could not write its phonebook
            // file.
            ASSERT_TRUE(QDir(dir.path()).rmdir("TELVA.TVD"));
        }
        w->setModified(false);
    }
}

// After the error box the user is asked once whether to close and lose the
// changes: No (the default) keeps the program running with the changes,
// Yes closes.
TEST_F(MainWindowTest, FailedSaveAtExitAsksWhetherToCloseAnyway) {
    writeContacts(2);
    auto w = start();
    w->setModified(true);
    // A directory in the phonebook's place cannot be replaced by the file.
    ASSERT_TRUE(QFile::remove(tvd()));
    ASSERT_TRUE(QDir(dir.path()).mkdir("TELVA.TVD"));
    // The answers are used in the order they are queued: Ok for the error box, then No for the
    // question.
    prompts::queueAnswer(prompts::Answer::Ok);
    prompts::queueAnswer(prompts::Answer::No);
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->isModified());
    // A reference to the growing record, not a copy. After the second attempt it therefore holds
    // four boxes, two from each close.
    const auto& shown = prompts::shownMessages();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "File access denied.");
    EXPECT_EQ(shown[1].caption, "Confirm");
    EXPECT_EQ(shown[1].icon, prompts::Icon::Question);
    EXPECT_EQ(shown[1].text,
              "The phonebook could not be saved. Close anyway and lose the changes?");
    EXPECT_EQ(shown[1].buttons, prompts::Buttons::YesNoDefaultNo);

    prompts::queueAnswer(prompts::Answer::Ok);
    prompts::queueAnswer(prompts::Answer::Yes);
    EXPECT_TRUE(w->close());
    EXPECT_EQ(shown.size(), 4u);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainWindowTest, SaveAtExitGoesThroughOnceTheFileCanBeWritten) {
    writeContacts(2);
    auto w = start();
    w->setModified(true);
    ASSERT_TRUE(QFile::remove(tvd()));
    ASSERT_TRUE(QDir(dir.path()).mkdir("TELVA.TVD"));
    EXPECT_FALSE(w->close()) << "the question is answered No";
    ASSERT_TRUE(QDir(dir.path()).rmdir("TELVA.TVD"));
    // The refused close kept the changes and the modified flag, so this one saves again, and now
    // the file can be written.
    EXPECT_TRUE(w->close());
    EXPECT_EQ(QFileInfo(tvd()).size(), 2 * 247);
}

// Reads of the phonebook file that fail once a number of bytes have come.
size_t g_bytesBeforeFailure = 0;
// Stands in for read() and hands out real data until the allowance is used up, then fails with
// EIO. A request larger than the rest is cut down to it, so the failure comes at an exact byte and
// not at the end of a buffer.
ssize_t readThatFailsPartWay(int fd, void* buf, size_t count) {
    if (g_bytesBeforeFailure == 0) {
        errno = EIO;
        return -1;
    }
    ssize_t n = ::read(fd, buf, std::min(count, g_bytesBeforeFailure));
    // At the end of the file n is 0 and on an error it is -1. Neither may change the unsigned
    // allowance, since taking off -1 would raise it.
    if (n > 0)
        g_bytesBeforeFailure -= static_cast<size_t>(n);
    return n;
}

// A start-up load that stopped early never leads to the file being saved
// over without keeping it; a trailing part of a record is all there was.
TEST_F(MainWindowTest, LoadThatEndedInAnErrorKeepsTheFileBeforeTheSaveOverIt) {
    struct Case {
        const char* name;
        bool failingRead;  // else a trailing part of 100 bytes
        const char* error;
        bool kept;
    };
    const Case cases[] = {
        {"read fails", true, "I/O error 5.", true},
        {"trailing partial record", false, "Read beyond end of file.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy kept in the previous row would be found by the search below and make two instead
        // of one.
        for (const QString& f : QDir(dir.path()).entryList(QDir::Files))
            QFile::remove(dir.filePath(f));
        prompts::clearTestRecords();
        writeContacts(100);
        if (!c.failingRead) {
            QFile file(tvd());
            ASSERT_TRUE(file.open(QIODevice::Append));
            file.write(QByteArray(100, 'x'));
        }
        // Read after the extra bytes are added, so the kept copy is compared with the damaged
        // file, tail included.
        const QByteArray original = fileBytes(tvd());
        if (c.failingRead) {
            // 20 * 247 + 100 = 5040 bytes: twenty whole records and a part of the next one. Twenty
            // contacts must load, and the read fails inside the twenty-first.
            g_bytesBeforeFailure = 20 * 247 + 100;
            setPhonebookReadFunction(&readThatFailsPartWay);
        }
        auto w = start();
        // Passing null brings the normal read back, so the failure is limited to the load at the
        // start.
        setPhonebookReadFunction(nullptr);
        const int loaded = c.failingRead ? 20 : 100;
        ASSERT_EQ(w->list().count(), loaded);
        ASSERT_EQ(prompts::shownMessages().size(), 1u);
        EXPECT_EQ(prompts::shownMessages()[0].text, c.error);
        // A load cut short is not a change by the user, so closing now would not write. The
        // contact added next is what leads to the save.
        EXPECT_FALSE(w->isModified());

        w->list().append(Contact::make("New", "", "", "", "", ""));
        w->setModified(true);
        ASSERT_TRUE(w->close());
        // The new file holds what was loaded and the added contact: 21 * 247 = 5187 bytes after
        // the failed read, 101 * 247 = 24947 with the trailing part.
        EXPECT_EQ(QFileInfo(tvd()).size(), (loaded + 1) * 247);
        const QStringList kept = QDir(dir.path()).entryList({"TELVA.TVD.damaged-*"}, QDir::Files);
        if (!c.kept) {
            EXPECT_TRUE(kept.isEmpty());
            EXPECT_EQ(prompts::shownMessages().size(), 1u);
            continue;
        }
        ASSERT_EQ(kept.size(), 1);
        QFile k(dir.filePath(kept[0]));
        ASSERT_TRUE(k.open(QIODevice::ReadOnly));
        EXPECT_EQ(k.readAll(), original) << "every byte of the file as it was";
        ASSERT_EQ(prompts::shownMessages().size(), 2u);
        EXPECT_EQ(prompts::shownMessages()[1].caption, "Information");
        EXPECT_TRUE(prompts::shownMessages()[1].text.contains(dir.filePath(kept[0])))
            << prompts::shownMessages()[1].text.toStdString();
    }
}

// A FIFO in the place of both files: the start-up neither waits on them nor
// fails; the phonebook is refused, the settings read as missing, and the
// settings write at exit fails without keeping the program from closing.
TEST_F(MainWindowTest, FifosInPlaceOfTheFilesDoNotHangTheProgram) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(paths.settingsFile).absolutePath()));
    // Opening a FIFO for reading normally waits until something opens it for writing. Nothing does
    // so here, so a plain open would hang the start.
    for (const QString& p : {tvd(), paths.settingsFile})
        ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0644), 0);
    auto w = start();
    ASSERT_EQ(prompts::shownMessages().size(), 1u);
    EXPECT_EQ(prompts::shownMessages()[0].text, "File access denied.");
    EXPECT_EQ(w->windowBounds(), QRect(349, 239, 444, 353)) << "the settings' defaults";
    w->list().append(Contact::make("New", "", "", "", "", ""));
    w->setModified(true);
    ASSERT_TRUE(w->close());
    ASSERT_EQ(prompts::shownMessages().size(), 2u);
    EXPECT_EQ(prompts::shownMessages()[1].text, "Unable to write to " + paths.settingsFile + ".");
    // A FIFO has no size, so 247 bytes show that a real file with the one new contact has taken
    // its place.
    EXPECT_EQ(QFileInfo(tvd()).size(), 247) << "the phonebook is saved all the same";
}

TEST_F(MainWindowTest, QuickFindFieldKeepsItsEditingKeys) {
    writeContacts(2);
    auto w = start();
    w->settings().DialEnabled = true;
    // Contact 1 is selected and dialing is on, so the Dial command is enabled. If its shortcut
    // Ctrl+Z got past the field, the counter would show it.
    w->list().setSelected(1, true);
    int dials = 0;
    QObject::connect(action(*w, "Dial1"), &QAction::triggered, [&] { ++dials; });
    control<QLineEdit>(*w, "Edit3")->setFocus();
    QTest::keyClicks(control<QLineEdit>(*w, "Edit3"), "abc");
    control<QLineEdit>(*w, "Edit3")->selectAll();
    // Ctrl+X is also the shortcut of the Mail Clip command. The field is emptied only if the key
    // reaches it as Cut.
    QTest::keyClick(control<QLineEdit>(*w, "Edit3"), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(control<QLineEdit>(*w, "Edit3")->text(), "");
    QTest::keyClick(control<QLineEdit>(*w, "Edit3"), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(control<QLineEdit>(*w, "Edit3")->text(), "abc");
    EXPECT_EQ(dials, 0);
}

TEST_F(MainWindowTest, MenuHintsGoToPanelOne) {
    auto w = start();
    // Qt sends this event to a window when a menu item is highlighted, so sending it by hand tests
    // the path without opening a menu.
    QStatusTipEvent tip(action(*w, "Save1")->statusTip());
    QApplication::sendEvent(w.get(), &tip);
    EXPECT_EQ(w->statusText(1), "Writes the content of the phonebook to disk");
    EXPECT_EQ(action(*w, "byName1")->statusTip(), "Sorts items  alphabetically by name");
    EXPECT_FALSE(action(*w, "Open1")->isVisible());
    EXPECT_EQ(control<QToolButton>(*w, "SpeedButton3")->toolTip(), "Save phonebook");
}

}  // namespace
