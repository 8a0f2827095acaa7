// SPDX-License-Identifier: GPL-3.0-or-later
// A file named on the command line (or opened with the program from a file
// manager): a phonebook is used as the phonebook of the run; a file of vCards
// or of delimited text is imported into the usual phonebook; anything else is
// named in an error box. Only a phonebook is ever written.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>
#include <string>
#include <vector>

#include "core/model/phonebookfile.h"
#include "core/model/phonebooklist.h"
#include "core/model/statusreporter.h"
#include "gui/mainwindow/application.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/widgets/prompts.h"
#include "support/filebytes.h"
#include "support/phonebooknames.h"
#include "support/programdirtest.h"

namespace {

class NamedFileTest : public ProgramDirTest {
protected:
    QString usualPhonebook() const { return dir.path() + "/TELVA.TVD"; }

    static std::string twoRecords() {
        PhonebookList l;
        l.append(Contact::make("Ann", "Firm", "555", "", "", "", 1));
        l.append(Contact::make("Bob", "", "556", "", "", "", 2));
        QTemporaryDir scratch;
        NullStatusReporter quiet;
        SavePhonebook(l, scratch.filePath("x.tvd"), quiet);
        return fileText(scratch.filePath("x.tvd"));
    }

    // Starts the program as `telvario <file>` would.
    std::unique_ptr<MainWindow> startWith(const QString& file) {
        const CommandLine line = parseCommandLine({"telvario", file});
        EXPECT_FALSE(line.exitCode.has_value());
        paths.phonebookFile = line.phonebookFile;
        paths.importFile = line.importFile;
        return start();
    }
};

TEST_F(NamedFileTest, OnlyAPhonebookIsWrittenAndTheRestIsImportedOrNamed) {
    // Two lines of CSV that happen to be two records long.
    std::string csv494 = "\"Name\",\"Company\",\"Address\",\"Phone\",\"Fax\",\"EMail\"\r\n";
    csv494 += "\"Ann\",\"Firm\",\"" + std::string(411, 'x') + "\",\"1\",\"2\",\"a@b.c\"\r\n";
    ASSERT_EQ(csv494.size(), 2 * kRecordSize);
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> names;  // the list after the start
        bool errorBox;                   // that names the file
        bool isPhonebook;                // the named file is the phonebook of the run
    };
    const Case cases[] = {
        {"contacts.vcf",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Lee\r\nORG:Firm\r\nTEL:555\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Bob\r\nEND:VCARD\r\n",
         {"Ann Lee", "Bob"},
         false,
         false},
        {"list.csv",
         "\"Ann\",\"Firm\",\"Street\",\"555\",\"\",\"\"\r\nBob,,,556,,\r\n",
         {"Ann", "Bob"},
         false,
         false},
        {"export.csv", csv494, {"Name", "Ann"}, false, false},
        {"notes.txt", "Buy milk, eggs.\nCall Anna at 5.\n", {}, true, false},
        {"empty.txt", "", {}, true, false},
        {"book.tvd", twoRecords(), {"Ann", "Bob"}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts::clearTestRecords();
        QFile::remove(usualPhonebook());
        const QString named = dir.filePath(QString::fromLatin1(c.name));
        writeFile(named, c.bytes);

        auto w = startWith(named);
        EXPECT_EQ(namesOf(w->list()), c.names);
        ASSERT_EQ(prompts::shownMessages().size(), c.errorBox ? 1u : 0u);
        if (c.errorBox) {
            EXPECT_EQ(prompts::shownMessages()[0].caption, "Telvario");
            EXPECT_EQ(prompts::shownMessages()[0].icon, prompts::Icon::Error);
            EXPECT_TRUE(prompts::shownMessages()[0].text.contains(named))
                << prompts::shownMessages()[0].text.toStdString();
        }
        // An import changed the list as Tools > Import does.
        EXPECT_EQ(w->isModified(), !c.isPhonebook && !c.names.empty());
        EXPECT_EQ(w->phonebookFileName(), c.isPhonebook ? named : usualPhonebook());

        w->list().append(Contact::make("Typed", "", "", "", "", ""));
        w->setModified(true);
        ASSERT_TRUE(w->close());
        w.reset();

        std::vector<std::string> saved = c.names;
        saved.push_back("Typed");
        PhonebookList back;
        NullStatusReporter quiet;
        if (c.isPhonebook) {
            LoadPhonebook(back, named, quiet);
            EXPECT_FALSE(QFileInfo::exists(usualPhonebook()));
        } else {
            EXPECT_EQ(fileText(named), c.bytes) << "the named file is never written";
            LoadPhonebook(back, usualPhonebook(), quiet);
        }
        EXPECT_EQ(namesOf(back), saved);
        EXPECT_TRUE(QDir(dir.path()).entryList({"*.damaged-*"}, QDir::Files).isEmpty());
    }
}

// The usual phonebook is read first; the named file's contacts follow it.
TEST_F(NamedFileTest, ImportFollowsTheUsualPhonebook) {
    writeFile(usualPhonebook(), twoRecords());
    const QString named = dir.filePath("contacts.vcf");
    writeFile(named, "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Cy\r\nEND:VCARD\r\n");
    auto w = startWith(named);
    EXPECT_EQ(namesOf(w->list()), (std::vector<std::string>{"Ann", "Bob", "Cy"}));
    EXPECT_TRUE(w->isModified());
    w->setModified(false);
}

}  // namespace
