// SPDX-License-Identifier: GPL-3.0-or-later
// CSV and TSV exchange: how lines split into values (quotes, separators, the
// quoted state that runs on between lines), where lines end, UTF-8 files,
// the original texts an import keeps on request, the exact bytes of an
// export, the trip through Python's csv module in both directions, and real
// failures of the file system.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/exchange/csvexchange.h"
#include "core/model/fileerror.h"
#include "core/model/phonebooklist.h"
#include "core/model/statusreporter.h"
#include "support/childprocess.h"
#include "support/filebytes.h"
#include "support/utf16bytes.h"

namespace {

using Values = std::vector<std::string>;  // six values in file order

// Keeps status updates instead of showing them, so that a test can compare the whole sequence:
// which panel, which text, in which order, and whether the last update emptied the line again.
class RecordingReporter : public StatusReporter {
public:
    void UpdateStatusLine(int panel, const QString& text) override {
        calls.emplace_back(panel, text.toStdString());
    }
    // Panel and text as UTF-8, in order of arrival. Nothing clears the list, so a test that
    // compares a full sequence makes a new reporter for each import or export.
    std::vector<std::pair<int, std::string>> calls;
};

// A contact's six texts in file order: Name, Company, Address, Phone, Fax, EMail.
Values fileOrder(const Contact& c) {
    // Address comes third here, before Phone, as in the exchange file; listOrder() further down
    // puts it last. Mixing up the two makes a right result look wrong. The texts are copied into
    // strings, so they stay usable after the contact is gone.
    return {std::string(c.name()),  std::string(c.company()), std::string(c.address()),
            std::string(c.phone()), std::string(c.fax()),     std::string(c.email())};
}

// Reads a whole text in one go and returns the six values of each contact. The check on the
// category runs for every contact read, so each test that uses this helper also proves that
// imported contacts land in category 0. A mismatch is reported but does not stop the reading.
std::vector<Values> read(std::string_view text, char sep = ',') {
    std::vector<Values> out;
    for (const Contact& c : readExchangeFile(text, sep)) {
        EXPECT_EQ(c.category(), 0);
        out.push_back(fileOrder(c));
    }
    return out;
}

// Gives each test a fresh temporary folder that goes away with the fixture, so files of one test
// cannot reach another. When the folder cannot be made, the fatal check in SetUp() keeps the test
// body from running.
class ExchangeFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir;
};

TEST(ExchangeReadTest, LinesSplitIntoSixValues) {
    struct Case {
        const char* what;
        char sep;
        std::string line;
        Values values;
    };
    // Five separators split a line and any further one is text of the sixth value:
    // "1,2,3,4,5,6,7,8" ends in "6,7,8". A quote switches the quoted state and is dropped, so
    // d"e"f gives def. Inside a quoted value a doubled quote stands for one, so """" gives a
    // single quote. Missing values come out empty, and blanks around a value stay.
    const Case cases[] = {
        {"plain CSV", ',', "a,b,c,d,e,f", {"a", "b", "c", "d", "e", "f"}},
        {"exported CSV", ',', R"("a","b","c","d","e","f")", {"a", "b", "c", "d", "e", "f"}},
        {"exported TSV",
         '\t',
         "\"a\"\t\"b\"\t\"\"\t\"d\"\t\"e\"\t\"f\"",
         {"a", "b", "", "d", "e", "f"}},
        {"a comma in a TSV line is text", '\t', "a,b\tc", {"a,b", "c", "", "", "", ""}},
        {"two separators side by side",
         ',',
         "w1,,w3,w4,w5,w6,w7",
         {"w1", "", "w3", "w4", "w5", "w6,w7"}},
        {"empty fields at the start", ',', ",,,x", {"", "", "", "x", "", ""}},
        {"three values", ',', "a,b,c", {"a", "b", "c", "", "", ""}},
        {"eight values end in the last",
         ',',
         "1,2,3,4,5,6,7,8",
         {"1", "2", "3", "4", "5", "6,7,8"}},
        {"a quoted separator stays",
         ',',
         R"("Smith, John",Acme)",
         {"Smith, John", "Acme", "", "", "", ""}},
        {"doubled quotes in a quoted value",
         ',',
         R"("say ""hi""",x)",
         {"say \"hi\"", "x", "", "", "", ""}},
        {"a quoted value of one quote", ',', R"("""",x)", {"\"", "x", "", "", "", ""}},
        {"quotes outside a quoted value vanish",
         ',',
         R"(ab""c,d"e"f)",
         {"abc", "def", "", "", "", ""}},
        {"quoted separators in the last field",
         ',',
         R"(1,2,3,4,5,"6,7",8)",
         {"1", "2", "3", "4", "5", "6,7,8"}},
        {"a line of blanks", ',', "   ", {"   ", "", "", "", "", ""}},
        {"nothing is trimmed", ',', " a , b ", {" a ", " b ", "", "", "", ""}},
        {"a separator at the end", ',', "a,b,c,d,e,", {"a", "b", "c", "d", "e", ""}},
        {"bytes above 127 pass", ',', "M\xFCller,\x80", {"M\xFCller", "\x80", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto got = read(c.line, c.sep);
        // Stops here when the line gave no contact, since the next check reads got[0].
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], c.values);
    }
}

TEST(ExchangeReadTest, AnOddQuoteCarriesTheQuotedStateIntoTheNextLine) {
    // The value with one quote leaves the quoted state on: the rest of its
    // line and the next line up to its first quote read separators as text.
    auto got = read("a\"b,c,d\r\ne,f\"g,h\r\ni,j\r\n");
    // Three lines give three contacts although the quoted state is on at the first line end: in
    // files read by position a line break ends the contact even between quotes.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], (Values{"ab,c,d", "", "", "", "", ""}));
    // The line starts in the quoted state, so "e," is text. The quote after f ends that state, g
    // still belongs to the same value, and the comma after it separates again: "e,fg" and "h".
    EXPECT_EQ(got[1], (Values{"e,fg", "h", "", "", "", ""}));
    EXPECT_EQ(got[2], (Values{"i", "j", "", "", "", ""}));

    // A field that begins with the separator is empty also in the quoted state.
    got = read("\"\r\n,x,y\"z,w");
    // The first line holds nothing but a quote and still counts as a contact, unlike a line with
    // no characters. In the second, the leading comma closes an empty first value, "x,y" is then
    // quoted text up to the quote, and z joins it.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], (Values{"", "x,yz", "w", "", "", ""}));
}

TEST(ExchangeReadTest, LineEnds) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> names;
    };
    // Only the first value of each contact is compared, so an empty line shows by its absence: in
    // "a\n\rb" the line between LF and CR is empty and adds no contact. Text before 0x1A counts as
    // a finished line, while 0x1A right after a break adds nothing. The literal is split after
    // \x1A because the c that follows would be read as part of the hex escape.
    const Case cases[] = {
        {"CR LF", "a\r\nb\r\n", {"a", "b"}},
        {"LF alone", "a\nb\nc", {"a", "b", "c"}},
        {"CR alone", "a\rb\r", {"a", "b"}},
        {"LF CR is two breaks", "a\n\rb", {"a", "b"}},
        {"empty lines add nothing", "\r\n\r\na\r\n\n\r\n", {"a"}},
        {"last line without a break", "a\r\nb", {"a", "b"}},
        {"0x1A ends the file",
         "a\r\nb\x1A"
         "c\r\nd\r\n",
         {"a", "b"}},
        {"0x1A at the start of a line",
         "a\r\n\x1A"
         "b",
         {"a"}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> names;
        for (const Values& v : read(c.text))
            names.push_back(v[0]);
        EXPECT_EQ(names, c.names);
    }
}

TEST(ExchangeReadTest, Utf8FilesAreConvertedAndOthersReadAsBytes) {
    struct Case {
        const char* what;
        std::string text;
        std::string name;
    };
    // Without a mark the file as a whole decides: one invalid byte makes all of it Windows-1252,
    // so C3 BC FC stays three characters. With a mark the file is UTF-8 and a broken sequence
    // becomes "?". In CE"",x only CE may be replaced; if it swallowed a quote, the one left over
    // would turn the comma into text and the name would be "?,x".
    const Case cases[] = {
        {"byte-order mark", "\xEF\xBB\xBFName,x", "Name"},
        {"UTF-8 without a mark", "M\xC3\xBCller \xE2\x82\xAC,x", "M\xFCller \x80"},
        {"characters outside the code page", "\xD0\x96 \xF0\x9F\x98\x80 \xC3\xA9,x", "Z ? \xE9"},
        {"a mark before bytes that are not UTF-8", "\xEF\xBB\xBF\xFC,x", "?"},
        {"quotes after a broken sequence", "\xEF\xBB\xBF\xCE\"\",x", "?"},
        {"Windows-1252 bytes", "M\xFCller \xE9t\xE9,x", "M\xFCller \xE9t\xE9"},
        {"valid sequence beside an invalid one", "\xC3\xBC\xFC,x", "\xC3\xBC\xFC"},
        {"overlong form is not UTF-8", "\xC0\xAF,x", "\xC0\xAF"},
        {"encoded surrogate is not UTF-8", "\xED\xA0\x80,x", "\xED\xA0\x80"},
        {"cut-off sequence is not UTF-8", "ab\xC3", "ab\xC3"},
        {"plain ASCII", "abc,x", "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto got = read(c.text);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0][0], c.name);
    }
}

// Feeds files holding UTF-16 or NUL characters in pieces of several sizes and checks both the
// contacts and the count of changed ones. Dropping a NUL does not count as a change.
TEST(ExchangeReadTest, Utf16FilesAreReadAsTheirTextAndNoNulIsKept) {
    using namespace std::string_literals;
    struct Case {
        const char* what;
        char sep;
        std::string file;
        std::vector<Values> contacts;
        int changed;
    };
    // Given in UTF-8 and turned into both byte orders below. The euro sign has a place in
    // Windows-1252, 0x80, but the emoji has none and becomes "?". That makes the second contact
    // the one changed contact expected.
    const std::string text =
        "Name,Company\r\n\"M\xC3\xBCller\",\"\xE2\x82\xAC \xF0\x9F\x98\x80\"\r\n";
    const std::vector<Values> contacts = {{"Name", "Company", "", "", "", ""},
                                          {"M\xFCller", "\x80 ?", "", "", "", ""}};
    // The s suffix matters for the literals with NULs: a plain literal would end at the first one.
    // In the last case the second line holds a lone NUL, so it is empty once that is dropped and
    // gives no contact, and the third line reads as "",d.
    const Case cases[] = {
        {"UTF-16, little-endian", ',', utf16Bytes(text, Utf16Order::Little), contacts, 1},
        {"UTF-16, big-endian", ',', utf16Bytes(text, Utf16Order::Big), contacts, 1},
        {"UTF-16 with tabs and a NUL unit",
         '\t',
         utf16Bytes("a\0b\t\xC3\xA9\r\n\0\r\n"s, Utf16Order::Big),
         {{"ab", "\xE9", "", "", "", ""}},
         0},
        {"NULs in a file of bytes",
         ',',
         "a\0b,c\0\r\n\0\r\n\"\0\"\0,\0d"s,
         {{"ab", "c", "", "", "", ""}, {"", "d", "", "", "", ""}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The odd sizes cut UTF-16 units in half, so the reader has to carry a single left-over
        // byte from one feed() to the next. The full size is the reference run without any cut.
        for (size_t piece : {c.file.size(), size_t(1), size_t(3), size_t(5)}) {
            SCOPED_TRACE(piece);
            ExchangeFileReader reader(c.sep);
            for (size_t at = 0; at < c.file.size(); at += piece)
                reader.feed(std::string_view(c.file).substr(at, piece));
            std::vector<Values> got;
            for (const Contact& contact : reader.finish())
                got.push_back(fileOrder(contact));
            // Every piece size must give the same contacts and the same count, so neither may
            // depend on where the cuts fall.
            EXPECT_EQ(got, c.contacts);
            EXPECT_EQ(reader.changedContacts(), c.changed);
        }
    }
}

TEST(ExchangeReadTest, PiecesGiveTheSameAsTheWholeFile) {
    // Cuts inside CR LF, inside a UTF-8 sequence, inside the byte-order mark
    // and right before the 0x1A must not change what is read.
    const std::string files[] = {
        "\xEF\xBB\xBF\"Na\"\"me\",x\r\n\r\nM\xC3\xBCller,\"a\r\nb,c\"\r\nend\x1A"
        "after\r\n",
        "a\r\nb\rc\nd\n\re\r",
        "M\xFCller,\xC3\xBC\r\nx",
        "\xC3\xA9t\xC3\xA9\n\xE2\x82\xAC",
    };
    for (const std::string& file : files) {
        // The pieces are compared with the result of a single read of the same text, not with
        // values written out here. What the values should be is checked by the tests for lines,
        // line ends and encodings.
        const auto whole = readExchangeFile(file, ',');
        for (size_t piece = 1; piece <= 4; ++piece) {
            SCOPED_TRACE(piece);
            ExchangeFileReader reader(',');
            // The loop also ends when feed() returns false, and finish() must still give
            // everything read up to then. Each piece is a temporary string that is gone after the
            // call, so the reader has to copy whatever it still needs.
            for (size_t at = 0; at < file.size() && reader.feed(file.substr(at, piece));
                 at += piece) {
            }
            EXPECT_EQ(reader.finish(), whole);
        }
    }

    // A failed read keeps only the lines that came to their end.
    ExchangeFileReader cut(',');
    // The break after "second,x" is spread over two pieces, CR in one and LF in the next. It must
    // end that line once, and "third, half", which has no break behind it, must be dropped.
    cut.feed("first\r\nsecond,x\r");
    cut.feed("\nthird, half");
    auto kept = cut.finishAtLastLineBreak();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1].name(), "second");
}

// List order: Name, Company, Phone, Fax, EMail, Address.
using Fields = std::vector<std::string>;

// The order in which Contact::make() takes its texts, with Address last. The tests for exports of
// other programs use it for their expected values, while the file order of fileOrder() has Address
// third.
Fields listOrder(const Contact& c) {
    return {std::string(c.name()), std::string(c.company()), std::string(c.phone()),
            std::string(c.fax()),  std::string(c.email()),   std::string(c.address())};
}

// A header that is recognised sets the columns and is not itself a contact. In such files a line
// break between quotes belongs to the value, so one record may run over several lines, unlike in
// files read by position.
TEST(ExchangeReadTest, ExportsOfOtherAddressBooksAreReadByColumnName) {
    struct Case {
        const char* what;
        char sep;
        std::string file;
        std::vector<Fields> contacts;
    };
    // The name is last, first, middle, and the display name steps in when those are empty. A
    // phone's label decides between Phone and Fax: "Work Fax" goes to Fax, "Mobile" to Phone. Of
    // "a ::: b" the first address is taken. A formatted address has its line breaks turned into ",
    // "; without one the parts are joined the same way. Empty business columns give way to the
    // home ones, as with "Am Hang 3, Bonn", and an empty first mail address to the second.
    const Case cases[] = {
        {"Google Contacts, current form: a formatted address over three lines, a labelled fax",
         ',',
         "\xEF\xBB\xBF"
         "First Name,Middle Name,Last Name,Phonetic First Name,Phonetic Middle Name,Phonetic "
         "Last Name,Name Prefix,Name Suffix,Nickname,File As,Organization Name,Organization "
         "Title,Organization Department,Birthday,Notes,Photo,Labels,E-mail 1 - Label,E-mail 1 - "
         "Value,Phone 1 - Label,Phone 1 - Value,Phone 2 - Label,Phone 2 - Value,Address 1 - "
         "Label,Address 1 - Formatted,Address 1 - Street,Address 1 - City,Address 1 - PO "
         "Box,Address 1 - Region,Address 1 - Postal Code,Address 1 - Country,Address 1 - "
         "Extended Address\n"
         "Jane,Q.,Doe,,,,Dr.,,,,Acme,,,,,,* myContacts,* Work,jane@acme.example ::: "
         "j@home.example,Work Fax,+1 555 0111,Mobile,+1 555 0100,Work,\"1 Main St\nSuite 5\n"
         "Springfield, IL 62701\",1 Main St,Springfield,,IL,62701,,\n"
         "\xC5\x81ukasz,,\xC5\xBB\xC3\xB3\xC5\x82\xC4\x87,,,,,,,,,,,,,,,,,,,,,Home,,Krucza "
         "1,Warszawa,,,00-001,Polska,\n"
         "Nobody,,,,,,,,,,,,,,\"a note\nover lines, with a comma\",,,,,,,,,,,,,,,,,\n",
         {{"Doe Jane Q.", "Acme", "+1 555 0100", "+1 555 0111", "jane@acme.example",
           "1 Main St, Suite 5, Springfield, IL 62701"},
          {"Z\xF3lc Lukasz", "", "", "", "", "Krucza 1, Warszawa, 00-001, Polska"},
          {"Nobody", "", "", "", "", ""}}},
        {"Google Contacts, older form",
         ',',
         "Name,Given Name,Additional Name,Family Name,Yomi Name,Given Name Yomi,Additional "
         "Name Yomi,Family Name Yomi,Name Prefix,Name Suffix,Initials,Nickname,Short "
         "Name,Maiden Name,Birthday,Gender,Location,Billing Information,Directory "
         "Server,Mileage,Occupation,Hobby,Sensitivity,Priority,Subject,Notes,Language,Photo,"
         "Group Membership,E-mail 1 - Type,E-mail 1 - Value,Phone 1 - Type,Phone 1 - "
         "Value,Phone 2 - Type,Phone 2 - Value,Address 1 - Type,Address 1 - Formatted,Address "
         "1 - Street,Address 1 - City,Address 1 - PO Box,Address 1 - Region,Address 1 - "
         "Postal Code,Address 1 - Country,Address 1 - Extended Address,Organization 1 - "
         "Type,Organization 1 - Name\r\n"
         "John Smith,John,,Smith,,,,,,,,,,,,,,,,,,,,,,,,,* My Contacts,* ,js@example.com,Home "
         "Fax,555-2,Home,555-1,,,,,,,,,,,Smith & Sons\r\n"
         "Only Display,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,\r\n",
         {{"Smith John", "Smith & Sons", "555-1", "555-2", "js@example.com", ""},
          {"Only Display", "", "", "", "", ""}}},
        {"Outlook, with semicolons as a European locale writes it",
         ';',
         "\"Title\";\"First Name\";\"Middle Name\";\"Last Name\";\"Suffix\";\"Company\";"
         "\"Department\";\"Job Title\";\"Business Street\";\"Business Street 2\";\"Business "
         "City\";\"Business State\";\"Business Postal Code\";\"Business Country/Region\";\"Home "
         "Street\";\"Home City\";\"Business Fax\";\"Business Phone\";\"Home Phone\";\"Mobile "
         "Phone\";\"E-mail Address\";\"E-mail Type\";\"E-mail 2 Address\"\r\n"
         "\"\";\"Hans\";\"\";\"M\xFCller\";\"\";\"M\xFCller \"\"&\"\" Co; KG\";\"\";\"\";\"\";"
         "\"\";\"\";\"\";\"\";\"\";\"Am Hang 3\";\"Bonn\";\"\";\"\";\"0228 1\";\"0170 2\";\"\";"
         "\"SMTP\";\"hm@example.de\"\r\n",
         {{"M\xFCller Hans", "M\xFCller \"&\" Co; KG", "0228 1", "", "hm@example.de",
           "Am Hang 3, Bonn"}}},
        {"Thunderbird",
         ',',
         "First Name,Last Name,Display Name,Nickname,Primary Email,Secondary Email,Screen "
         "Name,Work Phone,Home Phone,Fax Number,Pager Number,Mobile Number,Home Address,Home "
         "Address 2,Home City,Home State,Home ZipCode,Home Country,Work Address,Work Address "
         "2,Work City,Work State,Work ZipCode,Work Country,Job Title,Department,Organization,Web "
         "Page 1,Web Page 2,Birth Year,Birth Month,Birth Day,Custom 1,Custom 2,Custom 3,Custom "
         "4,Notes,\n"
         ",,Anna Display,,anna@example.org,,,,555 7,555 8,,,,,,,,,Work Rd 1,Floor 2,Town,,12345,"
         "Land,,,Firm,,,,,,,,,,,\n",
         {{"Anna Display", "Firm", "555 7", "555 8", "anna@example.org",
           "Work Rd 1, Floor 2, Town, 12345, Land"}}},
        {"Outlook in UTF-16, as it saves for other programs",
         ',',
         utf16Bytes("\"First Name\",\"Last Name\",\"E-mail Address\",\"Business Phone\"\r\n"
                    "\"J\xC3\xBCrgen\",\"\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xC3\xB6\",\"j@x\","
                    "\"555\"\r\n",
                    Utf16Order::Little),
         {{"Ivan\xF6 J\xFCrgen", "", "555", "", "j@x", ""}}},
        {"a header of no known export stays a contact, read by position",
         ',',
         "First Name,Last Name,Phone\r\n\"a\nb\",c\r\n",
         {{"First Name", "Last Name", "", "", "", "Phone"},
          {"a", "", "", "", "", ""},
          {"b", "c", "", "", "", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Pieces of 1 and 7 bytes cut through the header and through quoted line breaks, so the
        // kind of file must be recognised without having the header in one piece.
        for (size_t piece : {c.file.size(), size_t(1), size_t(7)}) {
            SCOPED_TRACE(piece);
            ExchangeFileReader reader(c.sep);
            for (size_t at = 0; at < c.file.size(); at += piece)
                reader.feed(std::string_view(c.file).substr(at, piece));
            std::vector<Fields> got;
            for (const Contact& contact : reader.finish())
                got.push_back(listOrder(contact));
            EXPECT_EQ(got, c.contacts);
        }
    }
}

TEST(ExchangeReadTest, ARecordCutOffByAFailedReadIsNotImported) {
    ExchangeFileReader reader(',');
    // The last record has a line break in it, but inside an open quote. That break ends no record
    // here, so finishAtLastLineBreak() must go back to the one before C and keep a single contact.
    reader.feed("First Name,Last Name,Display Name,Primary Email\nA,B,,a@x\nC,\"D\nstill");
    auto kept = reader.finishAtLastLineBreak();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].name(), "B A");
}

// What an import keeps of a contact's fields: the texts as the file gave
// them, in UTF-8, of the fields the contact does not hold that way.
using Originals = std::vector<std::pair<ContactField, std::string>>;

// Turns the short list of a test case into the form the reader returns: one slot per ContactField,
// filled where an original is expected and left without a value elsewhere. An unset slot means
// that the contact holds the field as the file gave it.
FieldOriginals fieldOriginals(const Originals& kept) {
    FieldOriginals out;
    for (const auto& [field, text] : kept)
        out[static_cast<size_t>(field)] = text;
    return out;
}

// The two lists run in parallel: origins[i] belongs to contacts[i]. With keeping switched off,
// origins is empty as a whole.
struct KeptRead {
    std::vector<Fields> contacts;
    std::vector<FieldOriginals> origins;
};

// Reads a file in pieces the way an import with kept originals does. keepOrigins() and
// expectBytes() come before the first feed(), and takeOrigins() after finish(), when the contacts
// are complete. The piece must not be 0, or the loop would not move on; an empty file feeds
// nothing.
KeptRead readKeeping(std::string_view file, char sep, size_t piece, bool keep = true) {
    ExchangeFileReader reader(sep);
    reader.keepOrigins(keep);
    reader.expectBytes(file.size());
    for (size_t at = 0; at < file.size(); at += piece)
        reader.feed(file.substr(at, piece));
    KeptRead got;
    for (const Contact& c : reader.finish())
        got.contacts.push_back(listOrder(c));
    got.origins = reader.takeOrigins();
    return got;
}

// A field gets an original when its text had characters Windows-1252 lacks, when it is longer than
// the phonebook file keeps, or when it was cut at import. Other fields stay unset, also for a
// contact that has an original in some other field.
TEST(ExchangeReadTest, KeptOriginalsAreTheFileTextsOfFieldsNotHeldAsGiven) {
    using F = ContactField;
    // The expected contacts hold all 60 characters, and an original is expected all the same. The
    // length is measured against what the phonebook file keeps of a Company, not against what a
    // Contact can hold in memory.
    const std::string company60 = "Internationale Gesellschaft fuer Rueckversicherung und Recht";
    ASSERT_EQ(company60.size(), 60u);
    const std::string phone = "+1-418-656-9254;ext=102";
    // 88 bytes of Windows-1252; the phonebook file keeps 80 of an Address.
    const std::string address1252 =
        "Hauptstra\xDF"
        "e 1, Hinterhaus, dritter Stock links, bei M\xFCller, 12345 "
        "Gro\xDF"
        "stadt, Deutschland";
    // The same address as the Windows-1252 text above. Originals are kept in UTF-8 whatever the
    // file was written in, so this is the form expected for it.
    const std::string addressUtf8 =
        "Hauptstraße 1, Hinterhaus, dritter Stock links, bei Müller, "
        "12345 Großstadt, Deutschland";
    // 1512 characters. The contact gets the first kMaxImportedValue of them and the original must
    // have them all, so the original has to be taken before the value is cut.
    const std::string hugeEmail = std::string(1500, 'x') + "@example.org";
    const std::string googleHeader =
        "First Name,Middle Name,Last Name,Organization Name,Labels,E-mail 1 - Value,Phone 1 - "
        "Label,Phone 1 - Value,Address 1 - Formatted\r\n";
    struct Case {
        const char* what;
        char sep;
        std::string file;
        std::vector<Fields> contacts;
        std::vector<Originals> origins;
    };
    // "Zoë Müller" gets no original, because Windows-1252 holds it exactly, but "Łukasz" does,
    // because it became "Lukasz". In the tab-separated Windows-1252 case the first line alone
    // would pass as UTF-8; the 0xFC in the second line makes the whole file Windows-1252, so the
    // first line must stay two characters, C3 A9, even when fed byte by byte. For a known export
    // the original is the text as mapped, such as "Żółć Łukasz", put together from two columns.
    const Case cases[] = {
        {"UTF-8 behind the program's own header",
         ',',
         std::string(kExchangeHeader) + "\r\n" + "\"Łukasz Żółć\",\"" + company60 + "\",\"\",\"" +
             phone + "\",\"\",\"\"\r\n" +
             "최유림,,,,,yu@example.kr\r\n"
             "Zoë Müller,Café am Markt,Am Markt 1,555 1,,\r\n"
             "Ann Lee,Acme,Main St 1,555 2,555 3,ann@acme.example\r\n",
         {{"Name", "Company", "Phone", "Fax", "EMail", "Address"},
          {"Lukasz Z\xF3lc", company60, phone, "", "", ""},
          {"choeyulim", "", "", "", "yu@example.kr", ""},
          {"Zo\xEB M\xFCller", "Caf\xE9 am Markt", "555 1", "", "", "Am Markt 1"},
          {"Ann Lee", "Acme", "555 2", "555 3", "ann@acme.example", "Main St 1"}},
         {{},
          {{F::Name, "Łukasz Żółć"}, {F::Company, company60}, {F::Phone, phone}},
          {{F::Name, "최유림"}},
          {},
          {}}},
        {"a byte-order mark is no part of the first value",
         ',',
         "\xEF\xBB\xBF"
         "Łukasz,x\r\n",
         {{"Lukasz", "x", "", "", "", ""}},
         {{{F::Name, "Łukasz"}}}},
        {"bytes that are not UTF-8 behind a mark are kept as Windows-1252",
         ',',
         "\xEF\xBB\xBF\xFC,x\r\n",
         {{"?", "x", "", "", "", ""}},
         {{{F::Name, "ü"}}}},
        {"UTF-16 is kept as its UTF-8",
         '\t',
         utf16Bytes("최유림\tAcme\r\n", Utf16Order::Little),
         {{"choeyulim", "Acme", "", "", "", ""}},
         {{{F::Name, "최유림"}}}},
        {"Windows-1252: only values longer than the field keeps, converted",
         '\t',
         "Caf\xC3\xA9\r\nM\xFCller\t\t" + address1252 + "\r\n",
         {{"Caf\xC3\xA9", "", "", "", "", ""}, {"M\xFCller", "", "", "", "", address1252}},
         {{}, {{F::Address, addressUtf8}}}},
        {"a value cut at import is kept whole",
         ',',
         "Big,,,,," + hugeEmail + "\r\n",
         {{"Big", "", "", "", hugeEmail.substr(0, kMaxImportedValue), ""}},
         {{{F::EMail, hugeEmail}}}},
        {"a known export keeps its mapped fields' texts",
         ',',
         googleHeader + "Łukasz,,Żółć," + company60 + ",* myContacts,lz@example.pl,Mobile,\"" +
             phone + "\",\"1 Main St\nSuite 5\"\r\n" + "Jane,,Doe,Acme,," + hugeEmail +
             ",,555 4,\r\n",
         {{"Z\xF3lc Lukasz", company60, phone, "", "lz@example.pl", "1 Main St, Suite 5"},
          {"Doe Jane", "Acme", "555 4", "", hugeEmail.substr(0, kMaxImportedValue), ""}},
         {{{F::Name, "Żółć Łukasz"}, {F::Company, company60}, {F::Phone, phone}},
          {{F::EMail, hugeEmail}}}},
        {"a known export in Windows-1252",
         ';',
         "\"First Name\";\"Last Name\";\"Company\";\"E-mail Address\";\"Home Phone\";\"Home "
         "Street\"\r\n"
         "\"Hans\";\"M\xFCller\";\"M\xFCller & Co\";\"\";\"\";\"" +
             address1252 + "\"\r\n",
         {{"M\xFCller Hans", "M\xFCller & Co", "", "", "", address1252}},
         {{{F::Address, addressUtf8}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<FieldOriginals> origins;
        for (const Originals& o : c.origins)
            origins.push_back(fieldOriginals(o));
        for (size_t piece : {c.file.size(), size_t(1), size_t(7), size_t(64)}) {
            SCOPED_TRACE(piece);
            const KeptRead got = readKeeping(c.file, c.sep, piece);
            EXPECT_EQ(got.contacts, c.contacts);
            EXPECT_EQ(got.origins, origins);
        }
        // Keeping originals must not alter what is imported: the contacts are the same with it
        // off, and no list of empty entries is returned.
        const KeptRead off = readKeeping(c.file, c.sep, c.file.size(), false);
        EXPECT_EQ(off.contacts, c.contacts);
        EXPECT_TRUE(off.origins.empty());
    }
}

TEST(ExchangeReadTest, AFailedReadKeepsTheOriginsOfTheContactsItKeeps) {
    // One file is read by position and one by its header, as the two drop an unfinished end
    // differently: "half" has no line break, while the last record of the second file is inside an
    // open quote.
    const std::string files[] = {
        "Łukasz,x\r\n최유림,y\r\nhalf",
        "First Name,Last Name,Display Name,Primary Email\nŁukasz,Żółć,,\n\"최유림,still",
    };
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        ExchangeFileReader reader(',');
        reader.keepOrigins(true);
        reader.feed(file);
        const auto contacts = reader.finishAtLastLineBreak();
        const auto origins = reader.takeOrigins();
        // An origin left over from the dropped end would shift or lengthen the list and tie texts
        // to the wrong contacts.
        ASSERT_EQ(origins.size(), contacts.size());
        ASSERT_FALSE(origins.empty());
        EXPECT_TRUE(origins[0][static_cast<size_t>(ContactField::Name)].has_value());
    }
}

TEST_F(ExchangeFileTest, SemicolonFilesUseTheSemicolonThroughout) {
    PhonebookList list;
    list.append(Contact::make("Smith; John", "Acme", "1", "", "", "", 0));
    NullStatusReporter quiet;
    ExportContacts(list, path("semi.csv"), ';', quiet);
    // The header uses the semicolon too. That differs from a tab export, whose header line keeps
    // its commas.
    EXPECT_EQ(fileText(path("semi.csv")),
              "Name;Company;Address;Phone;Fax;EMail\r\n"
              "\"Smith; John\";\"Acme\";\"\";\"1\";\"\";\"\"\r\n");
    PhonebookList back;
    ImportContacts(back, path("semi.csv"), ';', quiet);
    // The program's own header is read as an ordinary contact, so one exported contact comes back
    // as two. The comparison below may be exact because the contact is in category 0, which is
    // what an import gives.
    ASSERT_EQ(back.count(), 2);
    EXPECT_EQ(fileOrder(*back.contactAt(0)),
              (Values{"Name", "Company", "Address", "Phone", "Fax", "EMail"}));
    EXPECT_EQ(*back.contactAt(1), *list.contactAt(0));
}

TEST_F(ExchangeFileTest, ExportWritesTheHeaderAndQuotedValues) {
    PhonebookList list;
    // The categories 3 and 1 do not appear in the expected bytes: the exchange file has six texts
    // and no place for a category.
    list.append(Contact::make("Smith, John", "Acme \"Best\"", "555", "", "j@x", "Main St", 3));
    list.append(Contact::make("M\xFCller", "", "", "", "", "", 1));
    for (char sep : {',', '\t'}) {
        SCOPED_TRACE(int(sep));
        RecordingReporter status;
        ExportContacts(list, path("out.txt"), sep, status);
        const std::string s(1, sep);
        EXPECT_EQ(fileText(path("out.txt")),
                  "Name,Company,Address,Phone,Fax,EMail\r\n"
                  "\"Smith, John\"" +
                      s + "\"Acme \"\"Best\"\"\"" + s + "\"Main St\"" + s + "\"555\"" + s + "\"\"" +
                      s +
                      "\"j@x\"\r\n"
                      "\"M\xFC"
                      "ller\"" +
                      s + "\"\"" + s + "\"\"" + s + "\"\"" + s + "\"\"" + s + "\"\"\r\n");
        using Calls = std::vector<std::pair<int, std::string>>;
        // Panel 0 starts at 0 and counts up after each contact, so two contacts give three
        // updates. The empty text for panel 1 comes last and takes the message away.
        EXPECT_EQ(status.calls, (Calls{{1, "Exporting record(s) to file"},
                                       {0, "0 object(s)"},
                                       {0, "1 object(s)"},
                                       {0, "2 object(s)"},
                                       {1, ""}}));
    }

    // An empty phonebook gives the header alone, replacing the old content.
    PhonebookList empty;
    NullStatusReporter quiet;
    ExportContacts(empty, path("out.txt"), '\t', quiet);
    EXPECT_EQ(fileText(path("out.txt")), "Name,Company,Address,Phone,Fax,EMail\r\n");
}

TEST_F(ExchangeFileTest, ExportedFilesImportBack) {
    // Texts that a careless writer or reader would lose: separators, doubled quotes, a lone quote,
    // a tab, a contact with nothing in it, and 300 characters. The empty contact survives because
    // it is written as six pairs of quotes, so its line is not empty. The byte 0xC0 cannot occur
    // in UTF-8, so the file is read as Windows-1252 bytes.
    PhonebookList list;
    list.append(Contact::make("Smith, John", "Acme", "555-1", "555-2", "j@x", "Main St 1", 4));
    list.append(Contact::make("O\"Neil", "say \"\"hi\"\"", "", "", "", "\"", 2));
    list.append(Contact::make("tab\there", "", "", "", "", "", 0));
    list.append(Contact::make("", "", "", "", "", "", 0));
    list.append(Contact::make("\xC0\xFF\x80", std::string(300, 'c'), "", "", "", "", 5));
    NullStatusReporter quiet;

    for (char sep : {',', '\t'}) {
        SCOPED_TRACE(int(sep));
        ExportContacts(list, path("round.txt"), sep, quiet);
        PhonebookList back;
        // A contact already in the list shows that an import adds behind what is there and
        // replaces nothing. This one and the header are the 2 added to the count, and the offset
        // in contactAt(i + 2).
        back.append(Contact::make("already here", "", "", "", "", "", 2));
        RecordingReporter status;
        ImportContacts(back, path("round.txt"), sep, status);
        using Calls = std::vector<std::pair<int, std::string>>;
        EXPECT_EQ(status.calls, (Calls{{1, "Importing record(s) from file..."}, {1, ""}}));
        ASSERT_EQ(back.count(), list.count() + 2);
        EXPECT_EQ(back.contactAt(0)->name(), "already here");
        // The header comes in as a contact of its own.
        if (sep == ',')
            EXPECT_EQ(fileOrder(*back.contactAt(1)),
                      (Values{"Name", "Company", "Address", "Phone", "Fax", "EMail"}));
        else
            EXPECT_EQ(fileOrder(*back.contactAt(1)),
                      (Values{std::string(kExchangeHeader), "", "", "", "", ""}));
        for (int i = 0; i < list.count(); ++i) {
            SCOPED_TRACE(i);
            Contact expected = *list.contactAt(i);
            // The category is lost on the way through the file, so the expected copy is put into
            // category 0, where imported contacts go.
            expected.setCategory(0);
            // A tab inside a value is an ordinary character in CSV; in TSV it
            // sits inside quotes and so stays text too.
            EXPECT_EQ(*back.contactAt(i + 2), expected);
        }
    }
}

TEST_F(ExchangeFileTest, ExportReadsBackThroughPythonCsv) {
    PhonebookList list;
    list.append(
        Contact::make("Smith, John", "Acme \"Best\"", "555\t1", "", "a\"b\"\"c", "Main", 0));
    // Fields made of nothing but quotes or separators, and bytes above 127. Latin-1 gives each
    // byte a character of its own, so Python can turn them back into the same bytes.
    list.append(Contact::make("\"", "\"\"", "\x80\xE9\xFF", ",", "\t", "end\"", 1));
    list.append(Contact::make("", "", "", "", "", "", 0));
    NullStatusReporter quiet;
    // Python prints every value as hex, so no byte is lost on the way.
    const QString script = QStringLiteral(
        "import csv, sys\n"
        "with open(sys.argv[1], newline='', encoding='latin-1') as f:\n"
        "    for row in csv.reader(f, delimiter=sys.argv[2]):\n"
        "        print(' '.join(v.encode('latin-1').hex() or '-' for v in row))\n");
    for (char sep : {',', '\t'}) {
        SCOPED_TRACE(int(sep));
        ExportContacts(list, path("py.csv"), sep, quiet);
        QProcess py;
        py.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), script, path("py.csv"), QString(QChar::fromLatin1(sep))});
        // Also false when python3 cannot be started or needs more than 30 seconds. The test then
        // fails; it is not skipped.
        ASSERT_TRUE(py.waitForFinished(30000));
        ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
        QStringList rows = QString::fromLatin1(py.readAllStandardOutput())
                               .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // One row more than there are contacts, for the header, which is why row i + 1 is compared
        // below. Empty parts are skipped when splitting, but an empty value prints as "-", so the
        // row of an empty contact is still counted.
        ASSERT_EQ(rows.size(), list.count() + 1);
        for (int i = 0; i < list.count(); ++i) {
            SCOPED_TRACE(i);
            QStringList expected;
            for (const std::string& v : fileOrder(*list.contactAt(i)))
                expected << (v.empty() ? QStringLiteral("-")
                                       : QString::fromLatin1(QByteArray::fromStdString(v).toHex()));
            EXPECT_EQ(rows[i + 1], expected.join(QLatin1Char(' ')));
        }
    }
}

TEST_F(ExchangeFileTest, ImportReadsWhatPythonCsvWrites) {
    // Python writes values with quotes or separators quoted and the quotes
    // doubled, others bare, and here ends its lines with LF alone.
    const QString script = QStringLiteral(
        "import csv, sys\n"
        "rows = [['Name','Company','Address','Phone','Fax','EMail'],\n"
        "        ['Smith, John', 'Acme \"Best\"', 'Main St', '555', '', 'j@x'],\n"
        "        ['M\\u00fcller', '', '', '', '', '\"'],\n"
        "        ['short', 'row']]\n"
        "with open(sys.argv[1], 'w', newline='', encoding=sys.argv[2]) as f:\n"
        "    csv.writer(f, lineterminator='\\n').writerows(rows)\n");
    for (const char* encoding : {"cp1252", "utf-8", "utf-8-sig"}) {
        SCOPED_TRACE(encoding);
        QProcess py;
        py.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), script, path("py.csv"), QString::fromLatin1(encoding)});
        ASSERT_TRUE(py.waitForFinished(30000));
        ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
        PhonebookList list;
        NullStatusReporter quiet;
        ImportContacts(list, path("py.csv"), ',', quiet);
        ASSERT_EQ(list.count(), 4);
        EXPECT_EQ(fileOrder(*list.contactAt(0)),
                  (Values{"Name", "Company", "Address", "Phone", "Fax", "EMail"}));
        EXPECT_EQ(fileOrder(*list.contactAt(1)),
                  (Values{"Smith, John", "Acme \"Best\"", "Main St", "555", "", "j@x"}));
        // Python writes the value of one quote as four quotes, which must come back as one.
        EXPECT_EQ(fileOrder(*list.contactAt(2)), (Values{"M\xFCller", "", "", "", "", "\""}));
        EXPECT_EQ(fileOrder(*list.contactAt(3)), (Values{"short", "row", "", "", "", ""}));
    }
}

TEST_F(ExchangeFileTest, ImportFailures) {
    PhonebookList list;
    list.append(Contact::make("kept", "", "", "", "", "", 0));
    RecordingReporter status;
    try {
        // Has to throw. If it returns, FAIL() ends the test at once, so the checks below run only
        // after the expected error.
        ImportContacts(list, path("missing.csv"), ',', status);
        FAIL() << "no error";
    } catch (const FileError& e) {
        EXPECT_EQ(e.code(), FileError::FileNotFound);
        EXPECT_EQ(e.message(), QStringLiteral("File not found"));
    }
    // The list is as it was before the failed import.
    EXPECT_EQ(list.count(), 1);
    ASSERT_FALSE(status.calls.empty());
    // Panel 1 is emptied on failure too, so no message about a running import stays behind.
    EXPECT_EQ(status.calls.back(), std::make_pair(1, std::string()));

    // A directory in the file's place cannot be read.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.csv")));
    // The path exists, so the error must be AccessDenied and not FileNotFound as for the missing
    // file.
    try {
        ImportContacts(list, path("folder.csv"), ',', status);
        FAIL() << "no error";
    } catch (const FileError& e) {
        EXPECT_EQ(e.code(), FileError::AccessDenied);
    }
    EXPECT_EQ(list.count(), 1);

    // A file the user may not read.
    writeFile(path("secret.csv"), "a,b\r\n");
    // Leaves the owner the right to write but not to read. Permission bits do not hold back root,
    // so the import has to run as an ordinary user for this to fail.
    ASSERT_TRUE(QFile::setPermissions(path("secret.csv"), QFile::WriteOwner));
    PhonebookList* l = &list;
    const QString secret = path("secret.csv");
    int code = fileErrorCodeInChild(
        [&] {
            NullStatusReporter quiet;
            ImportContacts(*l, secret, ',', quiet);
        },
        true);
    EXPECT_EQ(code, FileError::AccessDenied);
}

TEST_F(ExchangeFileTest, ExportFailures) {
    PhonebookList list;
    // Each line takes at least 32 bytes, so the 5000 contacts need more than 160000, far beyond
    // the limit of 4096 bytes set below.
    for (int i = 0; i < 5000; ++i)
        list.append(Contact::make("Name " + std::to_string(i), "Company", "", "", "", "", 0));
    RecordingReporter status;
    try {
        // The file itself would be new; what is missing is the folder it should go into, and that
        // is reported as FileNotFound.
        ExportContacts(list, path("no/such/dir.csv"), ',', status);
        FAIL() << "no error";
    } catch (const FileError& e) {
        EXPECT_EQ(e.code(), FileError::FileNotFound);
    }
    EXPECT_EQ(status.calls.back(), std::make_pair(1, std::string()));

    // A full disk: the file keeps the lines written before the failure.
    const QString out = path("full.csv");
    int code = fileErrorCodeInChild(
        [&] {
            NullStatusReporter quiet;
            ExportContacts(list, out, ',', quiet);
        },
        false,
        [] {
            ::signal(SIGXFSZ, SIG_IGN);
            // Limits the size of any file the process writes. Going beyond it raises SIGXFSZ,
            // which would end the process, so the signal is ignored and the write fails with an
            // error instead. An ordinary process cannot raise a hard limit again, so this must not
            // run in the test's own process.
            struct rlimit limit {
                4096, 4096
            };
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
    EXPECT_EQ(code, FileError::DiskFull);
    std::string written = fileText(out);
    // The limit is used up to the last byte: the header takes 38 bytes and some 120 contacts
    // follow, the last of them cut within its line.
    EXPECT_EQ(written.size(), 4096u);
    EXPECT_TRUE(written.starts_with("Name,Company,Address,Phone,Fax,EMail\r\n\"Name 0\""));
}

}  // namespace
