// SPDX-License-Identifier: GPL-3.0-or-later
// Quick find and the Find dialog on the running main window.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "gui/mainwindow/finddialog.h"
#include "support/grab.h"
#include "support/windowfixture.h"

namespace {

// Drives quick find with real key events, so every typed character changes the text of Edit3 and
// the tests read the outcome back from the list's selection and focus mark. Text typed in several
// calls accumulates until the field is cleared.
class QuickFindTest : public WindowTest {
protected:
    void type(const QString& text) { QTest::keyClicks(control<QLineEdit>(*w, "Edit3"), text); }
    void backspace(int n) {
        for (int i = 0; i < n; ++i)
            QTest::keyClick(control<QLineEdit>(*w, "Edit3"), Qt::Key_Backspace);
    }
};

TEST_F(QuickFindTest, SelectsAndFocusesTheFirstPrefixMatch) {
    list().append(Contact::make("Smith", "Zeta", "", "", "", ""));
    list().append(Contact::make("smithers", "Smithfield", "", "", "", ""));
    list().append(Contact::make("Ann", "", "", "", "", ""));
    // Start from another row, so the search has to replace an existing selection rather than fill
    // an empty one.
    select({2});
    // Both "Smith" and "smithers" begin with "sm" when case is ignored; the lower row wins.
    type("sm");
    EXPECT_EQ(list().selectedRows(), std::vector<int>{0});
    EXPECT_EQ(list().focusIndex(), 0);
    // The field now holds "smithe", which is longer than "Smith", so the match moves on to row 1.
    type("ithe");
    EXPECT_EQ(list().selectedRows(), std::vector<int>{1});
    EXPECT_EQ(list().focusIndex(), 1);
    type("x");
    EXPECT_EQ(list().selectedCount(), 0);
    // Seven keys remove "smithex" completely. On the way back "smithe" and the shorter prefixes
    // could match again, and an empty text, though a prefix of every name, must still end with
    // nothing selected.
    backspace(7);
    EXPECT_EQ(control<QLineEdit>(*w, "Edit3")->text(), "");
    EXPECT_EQ(list().selectedCount(), 0);
    EXPECT_FALSE(w->isModified());
}

TEST_F(QuickFindTest, SearchesTheCompanyUnlessTheComboSaysExactlyName) {
    list().append(Contact::make("Nash", "Acme", "", "", "", ""));
    list().append(Contact::make("Acton", "Nadir", "", "", "", ""));
    struct Case {
        const char* in;
        const char* text;
        int expected;
    };
    // Row 0 is Nash of Acme and row 1 is Acton of Nadir, so each text gives a different row for
    // name and company. Lower-case "name" finds Nadir, row 1, which shows that only the exact
    // spelling "Name" selects the name search.
    const Case cases[] = {
        {"Name", "na", 0}, {"Company", "na", 1},
        {"name", "na", 1}, {"Company", "acmee", -1},  // longer than every company
        {"Name", "ac", 1},
    };
    for (const Case& c : cases) {
        control<QComboBox>(*w, "ComboBox1")->setCurrentText(c.in);
        // Without clearing, the next text would be appended to the previous one, as in "nana".
        control<QLineEdit>(*w, "Edit3")->clear();
        type(c.text);
        EXPECT_EQ(list().selectedRows(),
                  c.expected < 0 ? std::vector<int>{} : std::vector<int>{c.expected})
            << c.in << " " << c.text;
    }
    // Choosing another entry does not search again.
    control<QComboBox>(*w, "ComboBox1")->setCurrentText("Company");
    // Edit3 still holds "ac" from the last case; a company search would have moved the selection
    // to Acme in row 0.
    EXPECT_EQ(list().selectedRows(), std::vector<int>{1});
}

TEST_F(QuickFindTest, TheInBoxTakesTypedTextAndNeitherTypingNorChoosingSearches) {
    list().append(Contact::make("Nash", "Acme", "", "", "", ""));
    list().append(Contact::make("Acton", "Nadir", "", "", "", ""));
    QComboBox* in = control<QComboBox>(*w, "ComboBox1");
    ASSERT_TRUE(in->isEditable());
    EXPECT_EQ(in->currentText(), "Name");
    EXPECT_EQ(in->count(), 2);
    EXPECT_EQ(in->itemText(0), "Name");
    EXPECT_EQ(in->itemText(1), "Company");

    type("na");
    EXPECT_EQ(list().selectedRows(), std::vector<int>{0});
    // Typed over, with Enter: the text stays as typed, nothing is searched
    // and no entry is added.
    in->lineEdit()->selectAll();
    // A search of the company for the "na" still in Edit3 would select row 1. The lower-case
    // spelling also matters because the default completer of an editable QComboBox ignores case
    // and could turn it into the entry "Name".
    QTest::keyClicks(in->lineEdit(), "name");
    QTest::keyClick(in->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(in->currentText(), "name");
    EXPECT_EQ(in->count(), 2);
    EXPECT_EQ(list().selectedRows(), std::vector<int>{0}) << "typing into the box searched";
    // The next change of the quick-find text searches the Company.
    control<QLineEdit>(*w, "Edit3")->clear();
    type("na");
    EXPECT_EQ(list().selectedRows(), std::vector<int>{1});
    // Choosing an entry from the list does not search again.
    in->setCurrentIndex(0);
    // setCurrentIndex() does not emit activated(), which Qt reserves for a choice by the user, so
    // the test emits it to imitate one.
    emit in->activated(0);
    EXPECT_EQ(in->currentText(), "Name");
    EXPECT_EQ(list().selectedRows(), std::vector<int>{1});
}

TEST_F(QuickFindTest, FoldsOnlyAsciiLetters) {
    // The contact holds Latin-1 bytes, one per character, while the search field holds Unicode
    // text.
    list().append(Contact::make("\xE9mile", "", "", "", "", ""));  // émile
    list().append(Contact::make("EMIL", "", "", "", "", ""));
    // Folding accented letters as well would make É match émile in row 0.
    control<QLineEdit>(*w, "Edit3")->setText(QString::fromUtf8("\u00C9"));  // É
    EXPECT_EQ(list().selectedCount(), 0);
    // The é has to match exactly, while the ASCII M still folds to the m of émile.
    control<QLineEdit>(*w, "Edit3")->setText(QString::fromUtf8("\u00E9M"));
    EXPECT_EQ(list().selectedRows(), std::vector<int>{0});
    // An unaccented e does not stand for é, so émile in row 0 is passed over and EMIL is found.
    control<QLineEdit>(*w, "Edit3")->setText("emi");
    EXPECT_EQ(list().selectedRows(), std::vector<int>{1});
    // A character the phonebook cannot hold matches nothing.
    control<QLineEdit>(*w, "Edit3")->setText(QString::fromUtf8("\u03A9"));
    EXPECT_EQ(list().selectedCount(), 0);
}

TEST_F(QuickFindTest, OtherLettersSearchInTheirLatinForm) {
    // The contacts hold what an import or the editor made of "Łukasz Żółć".
    list().append(Contact::make("Ann", "", "", "", "", ""));
    list().append(Contact::make("Lukasz Z\xF3lc", "", "", "", "", ""));
    // insert() passes the result through the field's validator, which setText() does not do. "Łuk"
    // has to match the stored "Luk".
    control<QLineEdit>(*w, "Edit3")->insert(QString::fromUtf8("\u0141uk"));
    EXPECT_EQ(list().selectedRows(), std::vector<int>{1});
}

TEST_F(QuickFindTest, ScrollsTheMatchIntoView) {
    std::vector<Contact> many;
    for (int i = 0; i < 2000; ++i)
        many.push_back(Contact::make("Person " + std::to_string(i), "", "", "", "", ""));
    // The loop fills rows 0 to 1999, so this contact is row 2000, far below the first screenful.
    many.push_back(Contact::make("Zed", "", "", "", "", ""));
    list().appendMany(std::move(many));
    for (int style : {MainWindow::Details, MainWindow::LargeIcons}) {
        chooseViewStyle(*w, style);
        QApplication::processEvents();  // the view lays itself out before the next key
        control<QLineEdit>(*w, "Edit3")->clear();
        type("zed");
        QApplication::processEvents();
        auto* view = qobject_cast<QAbstractItemView*>(w->currentView());
        ASSERT_NE(view, nullptr);
        const QRect rect = view->visualRect(list().index(2000, 0));
        EXPECT_TRUE(view->viewport()->rect().contains(rect)) << style;
        // Otherwise the match could already be in sight when the next style is tried.
        view->scrollToTop();
    }
}

class FindTest : public WindowTest {
protected:
    FindDialog* open() {
        trigger(action(*w, "Find1"));
        auto* d = w->findChild<FindDialog*>("FindDialog1");
        EXPECT_NE(d, nullptr);
        EXPECT_TRUE(d->isVisible());
        EXPECT_FALSE(d->isModal());
        return d;
    }
    template <typename T>
    T* part(FindDialog* d, const char* name) {
        T* p = d->findChild<T*>(name);
        EXPECT_NE(p, nullptr) << name;
        return p;
    }
    // Presses Find Next and returns the one message box it showed.
    prompts::ShownMessage findNext(FindDialog* d) {
        // Dropping earlier records makes the size check below count this press alone.
        prompts::clearTestRecords();
        QTest::mouseClick(part<QPushButton>(d, "FindNext"), Qt::LeftButton);
        EXPECT_EQ(prompts::shownMessages().size(), 1u);
        // EXPECT_EQ does not stop the test, so an empty message is returned when no box appeared;
        // front() on an empty vector would be undefined.
        return prompts::shownMessages().empty() ? prompts::ShownMessage{}
                                                : prompts::shownMessages().front();
    }

    // "555" occurs in rows 0 and 2, the second time in the middle of "0555". "Bob" occurs in rows
    // 1 and 3, and row 1 holds it in two fields with different case.
    void addPhones() {
        list().append(Contact::make("Ann", "Acme", "555-1", "", "", ""));
        list().append(Contact::make("Bob", "", "", "", "BOB@x", ""));
        list().append(Contact::make("Cy", "", "", "0555", "", ""));
        list().append(Contact::make("Dee", "", "", "", "", "Bobby Lane"));
    }
};

TEST_F(FindTest, TheDialogShowsMatchCaseOnly) {
    FindDialog* d = open();
    EXPECT_TRUE(part<QCheckBox>(d, "MatchCase")->isVisible());
    EXPECT_FALSE(part<QCheckBox>(d, "MatchCase")->isChecked());
    EXPECT_FALSE(part<QCheckBox>(d, "WholeWord")->isVisible());
    EXPECT_FALSE(part<QGroupBox>(d, "Direction")->isVisible());
    EXPECT_TRUE(d->searchDown());
    // Nothing to find yet: Find Next waits for a text.
    EXPECT_FALSE(part<QPushButton>(d, "FindNext")->isEnabled());
    if (!testgrab::directory().isEmpty()) {
        QTest::keyClicks(part<QLineEdit>(d, "FindWhat"), "555");
        testgrab::save(*d, "find.png");
    }
}

TEST_F(FindTest, FindNextSelectsEveryHolderAndCounts) {
    addPhones();
    // Row 3 does not contain "555", so a focus mark that followed the matches would be noticed.
    list().setFocusMark(3, true);
    FindDialog* d = open();
    QTest::keyClicks(part<QLineEdit>(d, "FindWhat"), "555");
    // The second press must give the same rows and count, since each search covers the whole list
    // instead of continuing after the last match.
    for (int press = 0; press < 2; ++press) {
        const prompts::ShownMessage m = findNext(d);
        EXPECT_EQ(m.caption, "Information");
        EXPECT_EQ(m.text, "2 Item(s) found.");
        EXPECT_EQ(m.icon, prompts::Icon::Information);
        EXPECT_EQ(m.buttons, prompts::Buttons::Ok);
        EXPECT_EQ(list().selectedRows(), (std::vector<int>{0, 2}));
    }
    // The focus mark does not move, and nothing is modified.
    EXPECT_EQ(list().focusIndex(), 3);
    EXPECT_FALSE(w->isModified());
}

TEST_F(FindTest, MatchCaseDecidesHowLettersCompare) {
    addPhones();
    FindDialog* d = open();
    QLineEdit* what = part<QLineEdit>(d, "FindWhat");
    struct Case {
        const char* text;
        bool matchCase;
        std::vector<int> found;
    };
    // With case respected, "BOB" fits only the "BOB@x" of row 1, "Bob" fits the name in row 1 and
    // "Bobby Lane" in row 3, and "bob" fits nothing.
    const Case cases[] = {
        {"bob", false, {1, 3}}, {"BOB", false, {1, 3}}, {"BOB", true, {1}},
        {"Bob", true, {1, 3}},  {"bob", true, {}},
    };
    for (const Case& c : cases) {
        what->setText(c.text);
        part<QCheckBox>(d, "MatchCase")->setChecked(c.matchCase);
        const prompts::ShownMessage m = findNext(d);
        EXPECT_EQ(list().selectedRows(), c.found) << c.text << " " << c.matchCase;
        if (c.found.empty()) {
            EXPECT_EQ(m.caption, "Error");
            EXPECT_EQ(m.text, "No Item found.");
            EXPECT_EQ(m.icon, prompts::Icon::Error);
        } else {
            // The number counts contacts, not occurrences: "bob" without case appears in two
            // fields of row 1, yet the message says 2 for rows 1 and 3.
            EXPECT_EQ(m.text, QString("%1 Item(s) found.").arg(c.found.size()));
        }
    }
}

TEST_F(FindTest, OtherLettersAreFoundInTheirLatinForm) {
    list().append(Contact::make("Petrov Ivan", "", "", "", "", ""));
    list().append(Contact::make("Zolc", "Z\xF3lc & Co", "", "", "", ""));
    FindDialog* d = open();
    struct Case {
        const char* typed;
        const char* shows;
        std::vector<int> found;
    };
    // The Cyrillic text becomes "Ivan", found in the middle of row 0's name. In the Polish word
    // only the letters outside Latin-1 are reduced and ó stays, so row 1 matches by its company
    // and not by the name "Zolc".
    const Case cases[] = {
        {"\u0418\u0432\u0430\u043D", "Ivan", {0}},
        {"\u017B\u00F3\u0142\u0107", "Z\u00F3lc", {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        QLineEdit* what = part<QLineEdit>(d, "FindWhat");
        what->clear();
        what->insert(QString::fromUtf8(c.typed));
        // The conversion already shows in the field, before any search is made.
        EXPECT_EQ(what->text(), QString::fromUtf8(c.shows));
        findNext(d);
        EXPECT_EQ(list().selectedRows(), c.found);
    }
}

TEST_F(FindTest, NothingFoundDeselectsEverything) {
    addPhones();
    // With every row selected beforehand, an empty selection afterwards can only come from the
    // failed search.
    select({0, 1, 2, 3});
    FindDialog* d = open();
    QTest::keyClicks(part<QLineEdit>(d, "FindWhat"), "zzz");
    EXPECT_EQ(findNext(d).text, "No Item found.");
    EXPECT_EQ(list().selectedCount(), 0);
}

TEST_F(FindTest, TextAndMatchCaseStayForTheRun) {
    FindDialog* d = open();
    QTest::keyClicks(part<QLineEdit>(d, "FindWhat"), "Lane");
    part<QCheckBox>(d, "MatchCase")->setChecked(true);
    QTest::mouseClick(part<QPushButton>(d, "Cancel"), Qt::LeftButton);
    EXPECT_FALSE(d->isVisible());
    // Cancel hides the dialog without destroying it; the next command shows the same object, which
    // is how the text and the check box keep their state.
    EXPECT_EQ(open(), d);
    EXPECT_EQ(d->findText(), "Lane");
    EXPECT_TRUE(d->matchCase());
    // The main window still takes commands while the dialog is open.
    addPhones();
    trigger(action(*w, "SelectAll1"));
    EXPECT_EQ(list().selectedCount(), 4);
    // The kept "Lane" with Match Case fits only "Bobby Lane", so the search also narrows the four
    // selected rows to one.
    EXPECT_EQ(findNext(d).text, "1 Item(s) found.");
}

}  // namespace
