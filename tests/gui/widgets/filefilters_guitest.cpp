// SPDX-License-Identifier: GPL-3.0-or-later
// The filters of the program's file dialogs: every platform dialog gets
// patterns that match their letters in either case (GTK and the desktop
// portal match a pattern as it is written, with regard to case), and each
// entry is shown by the program's own description.
#include <gtest/gtest.h>

#include <fnmatch.h>
#include <QComboBox>
#include <QFileDialog>

#include "gui/widgets/prompts.h"

namespace {

const char* const kImport =
    "Comma Separated Values Files|*.CSV|Tab Separated Values Files|*.TSV|All Files|*.*";
const char* const kExport =
    "Comma Seprated Values File|*.CSV|Tab Separated Values File|*.TSV|All Files|*.*";

// The patterns of a Qt name filter, as the platform dialogs take them out.
QStringList patternsOf(const QString& nameFilter) {
    const qsizetype open = nameFilter.lastIndexOf(QLatin1Char('('));
    return nameFilter.mid(open + 1).chopped(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Whether any pattern takes the file name, matched with regard to case as
// fnmatch(3) and GTK's file filters do.
bool matches(const QString& nameFilter, const char* fileName) {
    for (const QString& p : patternsOf(nameFilter))
        if (fnmatch(p.toUtf8().constData(), fileName, 0) == 0)
            return true;
    return false;
}

TEST(FileFilters, EveryEntryMatchesEitherCaseOnCaseSensitiveDialogs) {
    struct Case {
        int entry;  // from 0
        const char* file;
        bool listed;
    };
    const Case cases[] = {
        {0, "contacts.csv", true},  {0, "CONTACTS.CSV", true},      {0, "Contacts.Csv", true},
        {0, "contacts.tsv", false}, {0, "contacts.csv.bak", false}, {1, "list.tsv", true},
        {1, "LIST.TSV", true},      {1, "list.csv", false},         {2, "any.thing", true},
        {2, "README.txt", true},
    };
    for (const char* classic : {kImport, kExport}) {
        const QStringList filters = prompts::qtNameFilters(QString::fromLatin1(classic));
        ASSERT_EQ(filters.size(), 3);
        for (const Case& c : cases)
            EXPECT_EQ(matches(filters[c.entry], c.file), c.listed)
                << classic << " entry " << c.entry << " " << c.file;
    }
}

TEST(FileFilters, TheDialogShowsTheProgramsDescriptions) {
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    prompts::applyNameFilters(dialog, QString::fromLatin1(kImport));
    auto* types = dialog.findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(types, nullptr);
    QStringList shown;
    for (int i = 0; i < types->count(); ++i)
        shown << types->itemText(i);
    EXPECT_EQ(shown, (QStringList{"Comma Separated Values Files", "Tab Separated Values Files",
                                  "All Files"}));
    // The entry offered and the entry chosen are known by their number.
    dialog.selectNameFilter(dialog.nameFilters().at(1));
    EXPECT_EQ(types->currentIndex(), 1);
    EXPECT_EQ(prompts::chosenFilterIndex(dialog), 2);
    types->setCurrentIndex(2);
    emit types->activated(2);
    EXPECT_EQ(prompts::chosenFilterIndex(dialog), 3);
}

TEST(FileFilters, PatternsKeepTheirOtherCharacters) {
    EXPECT_EQ(prompts::anyCasePattern("*.CSV"), "*.[cC][sS][vV]");
    EXPECT_EQ(prompts::anyCasePattern("*.*"), "*.*");
    EXPECT_EQ(prompts::anyCasePattern("*"), "*");
    EXPECT_EQ(prompts::anyCasePattern("data?[0-9].Tv1"), "[dD][aA][tT][aA]?[0-9].[tT][vV]1");
}

}  // namespace
