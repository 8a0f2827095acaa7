// SPDX-License-Identifier: GPL-3.0-or-later
// Import and Export on the running main window: the dialogs, the separator
// that follows the filter entry and not the extension, the remembered entry,
// the Modified flag, the status line and the error box.
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include "core/exchange/csvexchange.h"
#include "support/filebytes.h"
#include "support/grab.h"
#include "support/utf16bytes.h"
#include "support/windowfixture.h"

namespace {

// Runs the Import1 and Export1 actions of a live window against files in the fixture's directory
// and checks what reaches the list, the disk, the status line and the error box. Each test queues
// the answer to the file dialog first, triggers the action, and then reads back the dialog that
// prompts recorded. The action has finished its work when trigger returns, so the results can be
// checked on the next line. Tests that run several cases in one window clear the list and the
// Modified flag between them, while the remembered filter entry deliberately carries over from one
// use to the next.
class ExchangeTest : public WindowTest {
protected:
    QString file(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // Must be called before the action is triggered, since the dialog takes its answer from this
    // queue. The filterIndex counts from 1 in the order of the filter string: 1 commas, 2 tabs, 3
    // all files, 4 vCard, 5 semicolons.
    static void choose(const QString& name, int filterIndex) {
        prompts::queueFileChoice(prompts::FileChoice{name, filterIndex});
    }
    const prompts::FileDialog& lastDialog() const {
        EXPECT_FALSE(prompts::shownFileDialogs().empty());
        return prompts::shownFileDialogs().back();
    }
};

TEST_F(ExchangeTest, ImportAppendsTheLinesWithTheSeparatorOfTheFilterEntry) {
    add({"old"});
    // The extension says CSV, but the second and third entries read tabs.
    writeFile(file("in.csv"), "a,b\tc\r\n\"Smith, John\",Acme\r\n");
    // The names alone show which separator was used. With tabs, the first line splits into "a,b"
    // and "c", while the second has no tab and becomes one name, its quotes dropped. With
    // semicolons neither line splits, so the tab stays inside "a,b\tc".
    struct Case {
        int filterIndex;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {1, {"a", "Smith, John"}},
        {2, {"a,b", "Smith, John,Acme"}},
        {3, {"a,b", "Smith, John,Acme"}},
        {5, {"a,b\tc", "Smith, John,Acme"}},
    };
    // A new window offers the first entry. The four rounds therefore expect the offers 1, 1, 2 and
    // 3, each being the choice of the round before.
    int expectedOffer = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filterIndex);
        list().clear();
        // Cleared in every round, so that the flag found set afterwards comes from this import and
        // not from the last one.
        w->setModified(false);
        choose(file("in.csv"), c.filterIndex);
        trigger(action(*w, "Import1"));
        const prompts::FileDialog& d = lastDialog();
        EXPECT_EQ(d.title, "Import File");
        // Entries 1 and 5 share the pattern *.CSV, so the extension could not tell commas from
        // semicolons; only the index can.
        EXPECT_EQ(d.filter,
                  "Comma Separated Values Files|*.CSV|Tab Separated Values "
                  "Files|*.TSV|All Files|*.*|vCard Files|*.vcf|Semicolon Separated Values "
                  "Files|*.CSV");
        EXPECT_EQ(d.initialDir, dir.path());
        EXPECT_FALSE(d.save);
        // The dialog lets a missing file through; the import itself then reports it, as
        // ImportCancelledOrFailingChangesNothing checks.
        EXPECT_TRUE(d.mayNotExist);
        // Each use offers the entry chosen the time before.
        EXPECT_EQ(d.filterIndex, expectedOffer);
        expectedOffer = c.filterIndex;
        EXPECT_EQ(names(), c.names);
        EXPECT_EQ(list().contactAt(1)->category(), 0);
        EXPECT_TRUE(w->isModified());
        EXPECT_EQ(w->statusText(1), "");
        EXPECT_EQ(w->statusText(0), "2 object(s)");
        // Qt returns null here when no override cursor is set, so a busy cursor left behind by the
        // import would fail the test.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    EXPECT_TRUE(prompts::shownMessages().empty());
}

// A close that comes while an import lets events through (a window
// manager's close is no input the import holds back) waits for its end: the
// phonebook is written once, with every contact, and the window closes then.
TEST_F(ExchangeTest, ACloseDuringAnImportFollowsItsEnd) {
    // Large enough that the import has to let events through before it reaches the last line.
    constexpr int kLines = 100000;
    std::string csv;
    for (int i = 0; i < kLines; ++i)
        csv.append("Person ").append(std::to_string(i)).append(",Co\r\n");
    writeFile(file("big.csv"), csv);
    choose(file("big.csv"), 1);
    // Both start values are ones the checks below reject, so a timer that did not fire during the
    // import cannot pass for a close that was put off.
    int countAtClose = -1;
    bool closeReturned = true;
    // Queued before the import starts, this runs from inside it, at the first moment events are
    // let through. It notes how far the list has grown and then asks the window to close.
    QTimer::singleShot(0, w, [&] {
        countAtClose = list().count();
        closeReturned = w->close();
    });
    trigger(action(*w, "Import1"));
    ASSERT_GE(countAtClose, 0) << "the import let no events through";
    EXPECT_LT(countAtClose, kLines);
    // The close is refused for now, not forgotten: the window goes away only in the processEvents
    // call below, once the import has returned.
    EXPECT_FALSE(closeReturned);
    EXPECT_EQ(list().count(), kLines);
    EXPECT_TRUE(w->isVisible()) << "the window stays until the import is done";
    QCoreApplication::processEvents();
    EXPECT_FALSE(w->isVisible());
    // The phonebook takes 247 bytes for each contact and nothing besides, so 100,000 contacts make
    // exactly 24,700,000 bytes. A save made in the middle of the import would leave a shorter
    // file.
    EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("TELVA.TVD"))).size(), kLines * 247);
}

TEST_F(ExchangeTest, ImportReadsWhatTheFileHoldsWhereItsEntrySaysOtherwise) {
    // The u-umlaut has a place in the single-byte text of a contact (\xFC) and is kept. The
    // Cyrillic company has none and is spelled "Ivan", so only the first of the two cards counts
    // as changed.
    const std::string card =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:M\xC3\xBCller;J\xC3\xBCrgen\r\n"
        "ORG:\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anna\r\nEND:VCARD\r\n";
    // The same contact as a CSV with a header line. The import reads that line as a contact too,
    // hence the "Name" in front of the expected names.
    const std::string csv =
        "Name,Company,Address,Phone,Fax,EMail\r\n"
        "\"M\xC3\xBCller "
        "J\xC3\xBCrgen\",\"\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\",\"\",\"\",\"\",\"\"\r\n";
    struct Case {
        const char* what;
        std::string bytes;
        int filterIndex;
        std::vector<std::string> names;
        std::string company;  // of the last contact read
        const char* status;
    };
    const char* const latinOne = "1 contact(s) with letters put in Latin form";
    // The bytes outweigh the entry in both directions: cards are found under the CSV, TSV,
    // semicolon and All Files entries, and separated lines under the vCard entry. In the semicolon
    // case the separator is found as well, since splitting "Smith;Acme, Sons" at the comma would
    // give the name "Smith;Acme".
    const Case cases[] = {
        {"a vCard under the CSV entry",
         "\xEF\xBB\xBF\r\n" + card,
         1,
         {"M\xFCller J\xFCrgen", "Anna"},
         "",
         latinOne},
        {"a vCard under the TSV entry", card, 2, {"M\xFCller J\xFCrgen", "Anna"}, "", latinOne},
        {"a vCard under the semicolon entry",
         card,
         5,
         {"M\xFCller J\xFCrgen", "Anna"},
         "",
         latinOne},
        {"a UTF-16 vCard, little-endian",
         utf16Bytes(card, Utf16Order::Little),
         4,
         {"M\xFCller J\xFCrgen", "Anna"},
         "",
         latinOne},
        {"a UTF-16 vCard, big-endian, under All Files",
         utf16Bytes(card, Utf16Order::Big),
         3,
         {"M\xFCller J\xFCrgen", "Anna"},
         "",
         latinOne},
        {"a UTF-16 CSV, little-endian",
         utf16Bytes(csv, Utf16Order::Little),
         1,
         {"Name", "M\xFCller J\xFCrgen"},
         "Ivan",
         latinOne},
        {"a UTF-16 CSV, big-endian, under the vCard entry",
         utf16Bytes(csv, Utf16Order::Big),
         4,
         {"Name", "M\xFCller J\xFCrgen"},
         "Ivan",
         latinOne},
        {"a CSV under the vCard entry",
         "Smith,Acme\r\nDoe,Bank\r\n",
         4,
         {"Smith", "Doe"},
         "Bank",
         ""},
        {"a semicolon file under the vCard entry",
         "Smith;Acme, Sons\r\nDoe;Bank\r\n",
         4,
         {"Smith", "Doe"},
         "Bank",
         ""},
        {"notes under the CSV entry: line by line, as ever",
         "Buy milk, eggs.\nCall Anna.\n",
         1,
         {"Buy milk", "Call Anna."},
         "",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list().clear();
        w->setModified(false);
        // The extension fits none of the specific entries, so the outcome rests on the entry and
        // the bytes.
        writeFile(file("in.dat"), c.bytes);
        choose(file("in.dat"), c.filterIndex);
        trigger(action(*w, "Import1"));
        EXPECT_EQ(names(), c.names);
        ASSERT_FALSE(list().contacts().empty());
        EXPECT_EQ(list().contacts().back().company(), c.company);
        // In UTF-16 every ASCII letter has a zero byte beside it, for example 4D 00 for M in
        // little-endian order. Text taken over without decoding would leave such zeros in the
        // fields.
        for (const Contact& contact : list().contacts())
            for (std::string_view text : {contact.name(), contact.company(), contact.address(),
                                          contact.phone(), contact.fax(), contact.email()})
                EXPECT_EQ(text.find('\0'), std::string_view::npos);
        EXPECT_TRUE(w->isModified());
        EXPECT_EQ(w->statusText(1), c.status);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    EXPECT_TRUE(prompts::shownMessages().empty());
}

TEST_F(ExchangeTest, ImportCancelledOrFailingChangesNothing) {
    add({"kept"});
    // An empty choice stands for a cancelled dialog. It is still recorded as shown, which proves
    // that the command got as far as asking.
    prompts::queueFileChoice(std::nullopt);
    trigger(action(*w, "Import1"));
    EXPECT_EQ(prompts::shownFileDialogs().size(), 1u);

    choose(file("missing.csv"), 1);
    trigger(action(*w, "Import1"));
    ASSERT_EQ(prompts::shownMessages().size(), 1u);
    const prompts::ShownMessage& m = prompts::shownMessages()[0];
    EXPECT_EQ(m.caption, "Telvario");
    EXPECT_EQ(m.text, "File not found.");
    EXPECT_EQ(m.icon, prompts::Icon::Error);
    EXPECT_EQ(names(), std::vector<std::string>{"kept"});
    EXPECT_FALSE(w->isModified());
    EXPECT_EQ(w->statusText(1), "");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ExchangeTest, ExportWritesEveryContactWithTheChosenSeparator) {
    add({"a", "b", "c"});
    select({1});
    w->setModified(false);
    choose(file("out.tsv"), 1);
    trigger(action(*w, "Export1"));
    const prompts::FileDialog& d = lastDialog();
    EXPECT_EQ(d.title, "Export File");
    EXPECT_EQ(d.filter,
              "Comma Seprated Values File|*.CSV|Tab Separated Values File|*.TSV|All "
              "Files|*.*|vCard Files|*.vcf|Semicolon Separated Values Files|*.CSV");
    EXPECT_EQ(d.initialDir, dir.path());
    EXPECT_TRUE(d.save);
    // The dialog neither asks before replacing a file nor adds an extension to the name.
    EXPECT_TRUE(d.replaceSilently);
    EXPECT_TRUE(d.defaultSuffix.isEmpty());
    EXPECT_EQ(d.filterIndex, 1);
    // All contacts, not only the selected one, with commas: the entry decides.
    EXPECT_EQ(fileText(file("out.tsv")),
              "Name,Company,Address,Phone,Fax,EMail\r\n"
              "\"a\",\"Co a\",\"\",\"555-a\",\"\",\"\"\r\n"
              "\"b\",\"Co b\",\"\",\"555-b\",\"\",\"\"\r\n"
              "\"c\",\"Co c\",\"\",\"555-c\",\"\",\"\"\r\n");
    EXPECT_FALSE(w->isModified());
    EXPECT_EQ(w->statusText(1), "");
    EXPECT_EQ(w->statusText(0), "3 object(s)");

    // The export dialog remembers its own entry; the import dialog still
    // offers the first.
    choose(file("out.csv"), 3);
    trigger(action(*w, "Export1"));
    // Entry 3 writes tabs even into a file named .csv, and the fields are quoted as they are with
    // commas.
    EXPECT_TRUE(
        fileText(file("out.csv")).ends_with("\"c\"\t\"Co c\"\t\"\"\t\"555-c\"\t\"\"\t\"\"\r\n"));
    // A cancelled dialog is enough to see which entry is offered, and it writes and reads nothing.
    prompts::queueFileChoice(std::nullopt);
    trigger(action(*w, "Export1"));
    EXPECT_EQ(lastDialog().filterIndex, 3);
    prompts::queueFileChoice(std::nullopt);
    trigger(action(*w, "Import1"));
    EXPECT_EQ(lastDialog().filterIndex, 1);
    EXPECT_TRUE(prompts::shownMessages().empty());
}

TEST_F(ExchangeTest, ExportFailureShowsTheErrorBox) {
    add({"a"});
    // The directories do not exist and the export does not create them; the failure has the same
    // wording as a missing import file.
    choose(file("no/such/dir/out.csv"), 1);
    trigger(action(*w, "Export1"));
    ASSERT_EQ(prompts::shownMessages().size(), 1u);
    EXPECT_EQ(prompts::shownMessages()[0].text, "File not found.");
    EXPECT_EQ(w->statusText(1), "");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ExchangeTest, ExportedPhonebookImportsBackBehindItsHeader) {
    // The name holds both a quote and a comma, so it survives only if the export escapes it and
    // the import undoes that. Contact::make takes phone, fax, email and address in that order,
    // whereas the file has the address third.
    list().append(Contact::make("O\"Neil, Pat", "Acme", "1", "2", "p@x", "Main St", 4));
    choose(file("round.csv"), 1);
    trigger(action(*w, "Export1"));
    list().clear();
    choose(file("round.csv"), 1);
    trigger(action(*w, "Import1"));
    ASSERT_EQ(list().count(), 2);
    EXPECT_EQ(list().contactAt(0)->name(), "Name");
    // The category 4 is not written to a CSV, so the contact comes back with the default one.
    EXPECT_EQ(*list().contactAt(1),
              Contact::make("O\"Neil, Pat", "Acme", "1", "2", "p@x", "Main St"));
}

TEST_F(ExchangeTest, VCardAndSemicolonEntriesExportAndImportBack) {
    // The semicolon in the company is the separator of both formats tried here, so each has to
    // protect it in its own way.
    list().append(
        Contact::make("Smith John", "Acme; Sons", "555 1", "555 2", "j@x", "Main St 1", 2));
    list().append(Contact::make("Madonna", "", "", "", "", "", 0));
    // A copy, needed because the list is emptied before the import and filled again from it for
    // the next case.
    const std::vector<Contact> original = list().contacts();
    struct Case {
        int filterIndex;
        const char* file;
        const char* begins;
        int headerContacts;  // a header the import reads as a contact
    };
    // The vCard splits "Smith John" at the space into family and given name, and the import joins
    // them again. The semicolon file comes back with its header as an extra contact, giving 3
    // contacts instead of 2.
    const Case cases[] = {
        {4, "out.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Smith;John;;;\r\n", 0},
        {5, "out.csv", "Name;Company;Address;Phone;Fax;EMail\r\n\"Smith John\";", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filterIndex);
        w->setModified(false);
        choose(file(c.file), c.filterIndex);
        trigger(action(*w, "Export1"));
        EXPECT_TRUE(fileText(file(c.file)).starts_with(c.begins));
        EXPECT_FALSE(w->isModified());
        EXPECT_EQ(w->statusText(0), "2 object(s)");
        EXPECT_EQ(w->statusText(1), "");

        list().clear();
        choose(file(c.file), c.filterIndex);
        trigger(action(*w, "Import1"));
        EXPECT_TRUE(w->isModified());
        EXPECT_EQ(w->statusText(1), "");
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        ASSERT_EQ(list().count(), 2 + c.headerContacts);
        for (int i = 0; i < 2; ++i) {
            Contact expected = original[static_cast<size_t>(i)];
            if (c.filterIndex != 4)
                expected.setCategory(0);  // only vCard carries the category
            // The offset skips the header contact: in the semicolon case the contacts 0 and 1 are
            // found at 1 and 2.
            EXPECT_EQ(*list().contactAt(i + c.headerContacts), expected) << i;
        }
        list().clear();
        // Restores the list, so that the next case exports the original contacts and not the
        // header and lost categories of this round. It hands over a fresh copy, as the original is
        // still needed.
        list().appendMany(std::vector<Contact>(original));
    }
    EXPECT_TRUE(prompts::shownMessages().empty());
}

TEST_F(ExchangeTest, ImportSaysHowManyContactsHadLettersChanged) {
    writeFile(file("in.vcf"),
              "BEGIN:VCARD\r\nVERSION:3.0\r\nN:\xC5\xBB\xC3\xB3\xC5\x82\xC4\x87;\xC5\x81ukasz\r\n"
              "END:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nFN:M\xC3\xBCller\r\nEND:VCARD\r\n"
              "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\r\nEND:VCARD\r\n");
    choose(file("in.vcf"), 4);
    trigger(action(*w, "Import1"));
    // The first name loses four accents or strokes but keeps its \xF3, which the single-byte text
    // can hold, and counts once. The second is stored unchanged and is not counted, which makes 2
    // of the 3 contacts.
    EXPECT_EQ(names(), (std::vector<std::string>{"Z\xF3lc Lukasz", "M\xFCller", "Ivan"}));
    EXPECT_EQ(w->statusText(1), "2 contact(s) with letters put in Latin form");
    testgrab::save(*w, "import-latin-form.png");
    EXPECT_TRUE(prompts::shownMessages().empty());
}

TEST_F(ExchangeTest, AFileWithoutACardIsAnError) {
    add({"kept"});
    w->setModified(false);
    // Almost the same notes are read line by line under the CSV entry. Under the vCard entry they
    // are refused, and the list, the flag and the status line stay as they were.
    writeFile(file("in.vcf"), "Buy milk, eggs.\nCall Anna at 5.\n");
    choose(file("in.vcf"), 4);
    trigger(action(*w, "Import1"));
    ASSERT_EQ(prompts::shownMessages().size(), 1u);
    EXPECT_EQ(prompts::shownMessages()[0].caption, "Telvario");
    EXPECT_EQ(prompts::shownMessages()[0].text, "No vCard found in the file.");
    EXPECT_EQ(prompts::shownMessages()[0].icon, prompts::Icon::Error);
    EXPECT_EQ(names(), std::vector<std::string>{"kept"});
    EXPECT_FALSE(w->isModified());
    EXPECT_EQ(w->statusText(1), "");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
