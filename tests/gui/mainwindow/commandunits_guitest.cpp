// SPDX-License-Identifier: GPL-3.0-or-later
// The command units run against a context of the test's own: a phonebook
// list, the settings and a widget that owns the boxes, with no main window.
// What the window's tests cannot see is checked here: which of the
// context's steps a command takes, and in which order.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QWidget>
#include <string>
#include <utility>
#include <vector>

#include "core/cards/cardbook.h"
#include "core/model/fileerror.h"
#include "core/model/phonebooklist.h"
#include "core/model/statusreporter.h"
#include "core/settings/settings.h"
#include "gui/editor/contacteditor.h"
#include "gui/mainwindow/commandcontext.h"
#include "gui/mainwindow/contactcommands.h"
#include "gui/mainwindow/filecommands.h"
#include "gui/mainwindow/finding.h"
#include "gui/mainwindow/sorting.h"
#include "gui/widgets/imagelists.h"
#include "gui/widgets/prompts.h"
#include "support/phonebooknames.h"

namespace {

using Names = std::vector<std::string>;

// Runs the sort, save, find and contact commands on a context that records what they ask for, then
// checks the list, the counters and the order of the steps. TestContext is both the commands'
// context and their status reporter, so status texts, hiding and showing the list and the saved
// mark land in one sequence, steps. Its public fields are set up and read by the tests directly,
// and contacts added that way leave no modified mark. CommandUnitTest gives each test a new
// context and puts the prompts in test mode, where answers are queued and messages recorded.
class TestContext : public CommandContext, public StatusReporter {
public:
    PhonebookList& list() override { return phonebook; }
    CardBook& cards() override { return keptCards; }
    Settings& settings() override { return values; }
    // The context reports to itself, which is how status texts come to stand among the other
    // steps.
    StatusReporter& status() override { return *this; }
    QWidget* boxParent() override { return &owner; }
    QString fileDialogDir() const override { return QString(); }
    // Counted, not just flagged, so a test can tell one mark per command from one per contact;
    // markSaved sets the count back to 0.
    void markModified() override { ++modifiedMarks; }
    void markSaved() override {
        modifiedMarks = 0;
        steps.push_back("saved");
    }
    // A depth, so operations may nest; a command that closes what it opened leaves it at 0.
    void beginFileOperation() override { ++fileOperations; }
    void endFileOperation() override { --fileOperations; }
    // listHidden is true just while reorder runs, so a slot called from inside the reordering can
    // check it.
    void withListHidden(const std::function<void()>& reorder) override {
        steps.push_back("hide");
        listHidden = true;
        reorder();
        listHidden = false;
        steps.push_back("show");
    }
    void scrollToContact(int row) override { scrolledTo = row; }
    void updateCommandStates() override {}

    // StatusReporter: each report with whether a file operation was open.
    void UpdateStatusLine(int panel, const QString& text) override {
        // Gives entries such as "1:Sorting Phonebook (in file operation)"; an empty text in panel
        // 1 becomes "1: (in file operation)".
        steps.push_back(std::to_string(panel) + ":" + text.toStdString() +
                        (fileOperations > 0 ? " (in file operation)" : ""));
    }

    Names names() const { return namesOf(phonebook); }
    // Contacts are appended in the order given, so a pair's position is its row in a list that was
    // empty.
    void add(const std::vector<std::pair<std::string, std::string>>& nameAndCompany) {
        for (const auto& [name, company] : nameAndCompany)
            phonebook.append(Contact::make(name, company, "", "", "", ""));
    }

    PhonebookList phonebook;
    CardBook keptCards;
    Settings values;
    QWidget owner;
    int modifiedMarks = 0;
    int fileOperations = 0;
    bool listHidden = false;
    // Rows count from 0, so -1 means that no contact was scrolled to.
    int scrolledTo = -1;
    std::vector<std::string> steps;
};

class CommandUnitTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come before any command runs, since deleting asks a question that the test
        // answers from the queue.
        prompts::enableTestMode();
        prompts::clearTestRecords();
    }
    void TearDown() override { prompts::clearTestRecords(); }

    TestContext context;
};

TEST_F(CommandUnitTest, SortReordersWithTheListHiddenInsideOneFileOperation) {
    context.add({{"c", "X"}, {"a", "Z"}, {"b", "Y"}});
    context.phonebook.setSelected(1, true);  // "a"
    // The list must already be hidden when the contacts move.
    QObject::connect(&context.phonebook, &QAbstractItemModel::layoutChanged,
                     [this] { EXPECT_TRUE(context.listHidden); });
    SortCommands sort(context);
    sort.byName();
    EXPECT_EQ(context.names(), (Names{"a", "b", "c"}));
    // "a" was selected at row 1 and sorts to row 0; the selection has to move with the contact and
    // not stay with the row.
    EXPECT_EQ(context.phonebook.selectedRows(), std::vector<int>{0});
    // The status text is cleared only after the list is shown again, and still inside the file
    // operation.
    EXPECT_EQ(context.steps, (std::vector<std::string>{"1:Sorting Phonebook (in file operation)",
                                                       "hide", "show", "1: (in file operation)"}));
    EXPECT_EQ(context.fileOperations, 0);
    EXPECT_EQ(context.modifiedMarks, 1);
}

// A save that fails must leave the phonebook marked changed, or the exit
// would not try again and the changes would be lost.
TEST_F(CommandUnitTest, SaveMarksThePhonebookSavedOnlyOnceTheFileIsWritten) {
    QTemporaryDir dir;
    AppPaths paths;
    paths.programDir = dir.path();
    context.add({{"Ada", "X"}});
    // Stands for an unsaved change; a failed save must leave this 1 as it is.
    context.modifiedMarks = 1;

    paths.phonebookFile = dir.filePath("gone/TELVA.TVD");  // no such folder
    EXPECT_THROW(FileCommands(context, paths).save(), FileError);
    EXPECT_EQ(context.modifiedMarks, 1);
    // The operation opened for the save must be closed on the way out of the exception too.
    EXPECT_EQ(context.fileOperations, 0);

    paths.phonebookFile = dir.filePath("TELVA.TVD");
    // Drops the steps of the failed attempt, so that the checks below see the second save alone.
    context.steps.clear();
    FileCommands(context, paths).save();
    EXPECT_EQ(context.modifiedMarks, 0);
    EXPECT_EQ(context.fileOperations, 0);
    EXPECT_EQ(namesIn(paths.phonebookFile), Names{"Ada"});
    ASSERT_FALSE(context.steps.empty());
    EXPECT_EQ(context.steps.back(), "saved");
    // Leaves out the last step, "saved". Each step before it must have been reported while the
    // file operation was open.
    for (size_t i = 0; i + 1 < context.steps.size(); ++i)
        EXPECT_NE(context.steps[i].find("(in file operation)"), std::string::npos)
            << context.steps[i];
}

TEST_F(CommandUnitTest, OnlyTheNameAndCompanyTitlesSort) {
    struct Case {
        int column;
        Names order;
        int modifiedMarks;
    };
    const Case cases[] = {
        {PhonebookList::NameColumn, {"a", "b", "c"}, 1},
        {PhonebookList::CompanyColumn, {"b", "c", "a"}, 1},
        {PhonebookList::NameColumn + 2, {"c", "a", "b"}, 0},  // Phone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        // A new context for each case, because a sort would leave its order and its modified mark
        // to the next one.
        TestContext fresh;
        fresh.add({{"c", "N"}, {"a", "P"}, {"b", "M"}});
        // The companies N, P and M belong to c, a and b, so sorting by company gives b, c, a. The
        // phone column leaves c, a, b and sets no mark.
        SortCommands(fresh).columnClicked(c.column);
        EXPECT_EQ(fresh.names(), c.order);
        EXPECT_EQ(fresh.modifiedMarks, c.modifiedMarks);
    }
}

TEST_F(CommandUnitTest, QuickFindSearchesTheNameOnlyWhenTheBoxReadsExactlyName) {
    struct Case {
        const char* typed;
        const char* in;
        int found;
    };
    // "be" fits Bert by name, row 1, and Best by company, row 2, so the row found tells which
    // field was searched. "name" in lower case therefore lands on row 2, and typing "BE" shows
    // that the case of the typed text does not matter.
    const Case cases[] = {
        {"be", "Name", 1}, {"be", "Company", 2}, {"be", "name", 2},
        {"BE", "Name", 1}, {"zz", "Name", -1},   {"", "Name", -1},
    };
    context.add({{"Alpha", "Acme"}, {"Bert", "Cork"}, {"Cole", "Best"}});
    FindCommands find(context);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " in " + c.in);
        // Row 0 is no expected result, so its selection must be gone afterwards: replaced by the
        // contact found, or cleared when nothing is found.
        context.phonebook.setSelected(0, true);
        // Reset so that a scroll from the case before cannot pass for one of this case.
        context.scrolledTo = -1;
        find.quickFind(QString::fromLatin1(c.typed), QString::fromLatin1(c.in));
        if (c.found < 0) {
            EXPECT_EQ(context.phonebook.selectedCount(), 0);
        } else {
            EXPECT_EQ(context.phonebook.selectedRows(), std::vector<int>{c.found});
            EXPECT_EQ(context.phonebook.focusIndex(), c.found);
        }
        EXPECT_EQ(context.scrolledTo, c.found);
    }
    // Finding changes selection and focus, which do not count as changes to the phonebook.
    EXPECT_EQ(context.modifiedMarks, 0);
}

TEST_F(CommandUnitTest, ContactCommandsChangeTheContextListAndMarkItModified) {
    const QList<QPixmap> images = imagelists::smallImages();
    ContactEditor editor(images, context.phonebook, &context.owner);
    ContactCommands commands(context, editor);
    context.add({{"a", ""}, {"b", ""}, {"c", ""}});

    // Nothing selected: Delete and Duplicate do nothing and ask nothing.
    commands.deleteSelected();
    commands.duplicateSelected();
    EXPECT_TRUE(prompts::shownMessages().empty());
    EXPECT_EQ(context.modifiedMarks, 0);

    // With nothing selected, inverting selects all three; taking row 0 out again leaves "b" and
    // "c", the 2 items of the question below.
    commands.invertSelection();
    EXPECT_EQ(context.phonebook.selectedCount(), 3);
    context.phonebook.setSelected(0, false);
    // The answer must be queued before the command, which asks and goes on within the same call.
    prompts::queueAnswer(prompts::Answer::Yes);
    commands.deleteSelected();
    ASSERT_EQ(prompts::shownMessages().size(), 1u);
    EXPECT_EQ(prompts::shownMessages()[0].text, "Are you sure you want to delete these 2 items?");
    EXPECT_EQ(context.names(), (Names{"a"}));
    // Two contacts were deleted but the count rose by one: the mark is set per command.
    EXPECT_EQ(context.modifiedMarks, 1);

    commands.selectAll();
    commands.duplicateSelected();
    EXPECT_EQ(context.names(), (Names{"a", "a"}));
    // The copy at row 1 is selected in place of the original at row 0.
    EXPECT_EQ(context.phonebook.selectedRows(), std::vector<int>{1});
    EXPECT_EQ(context.modifiedMarks, 2);
}

}  // namespace
