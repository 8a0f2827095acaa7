// SPDX-License-Identifier: GPL-3.0-or-later
// vCard files: the shapes phones, web address books and mail programs write
// read into the right contacts; what the export writes is read back by
// Python's vobject and by the import; a file without a card is an error.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "core/exchange/vcard.h"
#include "core/model/ansicodec.h"
#include "core/model/phonebooklist.h"
#include "core/model/statusreporter.h"
#include "support/filebytes.h"
#include "support/utf16bytes.h"
#include "support/vcardlines.h"

namespace {

using namespace std::string_literals;

// Name, Company, Phone, Fax, EMail, Address, Category.
Contact contact(const char* name, const char* company, const char* phone, const char* fax,
                const char* email, const char* address, int category = 0) {
    return Contact::make(name, company, phone, fax, email, address, category);
}

TEST(VCardReadTest, CardsAsOtherProgramsWriteThem) {
    struct Case {
        const char* what;
        std::string file;
        std::vector<Contact> contacts;
        int changed;
    };
    const Case cases[] = {
        {"a phone: 2.1, quoted-printable with a charset, soft line breaks, bare types, a photo",
         "BEGIN:VCARD\r\n"
         "VERSION:2.1\r\n"
         "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=C5=BB=C3=B3=C5=82=C4=87;=C5=81ukasz;;;\r\n"
         "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=C5=81ukasz =C5=BB=C3=B3=\r\n"
         "=C5=82=C4=87\r\n"
         "TEL;HOME:+48 22 100 200\r\n"
         "TEL;CELL;PREF:+48 600 100 200\r\n"
         "TEL;FAX;WORK:+48 22 999\r\n"
         "EMAIL;INTERNET:lz@example.pl\r\n"
         "ADR;HOME;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:;;ul. Kr=C3=B3lewska 1=0D=0Am. 5;=\r\n"
         "Warszawa;;00-001;Polska\r\n"
         "PHOTO;ENCODING=BASE64;TYPE=JPEG:\r\n"
         " /9j/4AAQSkZJRgABAQAAAQABAAD\r\n"
         " /2wBDAAgGBgcGBQgHBwcJCQgKDA0=\r\n"
         "\r\n"
         "END:VCARD\r\n"
         // An older phone: lower case, LF alone, Latin-1 quoted-printable,
         // plain Windows-1252 bytes without a charset.
         "begin:vcard\n"
         "version:2.1\n"
         "n;charset=iso-8859-1;encoding=quoted-printable:M=FCller;J=FCrgen\n"
         "tel;home:111\n"
         "tel;work;pref:222\n"
         "org:B\xE4"
         "ckerei Schmidt;Verkauf\n"
         "end:vcard\n",
         {contact("Z\xF3lc Lukasz", "", "+48 600 100 200", "+48 22 999", "lz@example.pl",
                  "ul. Kr\xF3lewska 1, m. 5, Warszawa, 00-001, Polska"),
          contact("M\xFCller J\xFCrgen",
                  "B\xE4"
                  "ckerei Schmidt",
                  "222", "", "", "")},
         1},
        {"a web address book: 3.0 with groups, folded lines, escapes, several addresses",
         "BEGIN:VCARD\r\n"
         "VERSION:3.0\r\n"
         "PRODID:-//Example//Web Book//EN\r\n"
         "N:Doe;Jane;Q.;Dr.;PhD\r\n"
         "FN:Dr. Jane Q. Doe PhD\r\n"
         "ORG:Doe\\, Smith & Co.;Research\r\n"
         "TEL;TYPE=CELL:+1 555 0199\r\n"
         "item1.TEL;type=pref:+1 555 0100\r\n"
         "item1.X-ABLabel:main\r\n"
         "item2.EMAIL;type=INTERNET:jane@ex\r\n"
         " ample.com\r\n"
         "ADR;TYPE=HOME:;;1 Home Rd;Springfield;IL;62701;USA\r\n"
         "ADR;TYPE=WORK:;Suite 5;200 Work Ave\\nFloor 3;Springfield;IL;62702;USA\r\n"
         "TEL;TYPE=FAX,WORK:+1 555 0111\r\n"
         "CATEGORIES:friends,Business\r\n"
         "NOTE:a note folded\r\n"
         "\twith a tab\r\n"
         "END:VCARD\r\n",
         {contact("Doe Jane Q.", "Doe, Smith & Co.", "+1 555 0100", "+1 555 0111",
                  "jane@example.com", "Suite 5, 200 Work Ave, Floor 3, Springfield, IL, 62702, USA",
                  2)},
         0},
        {"a mail program: 4.0 with a byte-order mark, tel: values, PREF=1, no N",
         "\xEF\xBB\xBF"
         "BEGIN:VCARD\r\n"
         "VERSION:4.0\r\n"
         "FN:\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2\r\n"
         "TEL;VALUE=uri;TYPE=\"voice,home\":tel:+7-495-000\r\n"
         "TEL;VALUE=uri;PREF=1;TYPE=\"voice,work\":tel:+7-495-111\r\n"
         "TEL;VALUE=uri;TYPE=fax:tel:+7-495-222\r\n"
         "EMAIL:other@example.ru\r\n"
         "EMAIL;PREF=1:ivan@example.ru\r\n"
         "CATEGORIES:sports\r\n"
         "END:VCARD\r\n"
         // The last card of the file ends without END:VCARD.
         "BEGIN:VCARD\r\n"
         "VERSION:4.0\r\n"
         "N:\xE7\x8E\x8B;\xE4\xBC\x9F;;;\r\n"
         "TEL:999",
         {contact("Ivan Petrov", "", "+7-495-111", "+7-495-222", "ivan@example.ru", "", 5),
          contact("wang wei", "", "999", "", "", "")},
         2},
        {"a mail program's export in UTF-16, little-endian",
         utf16Bytes("BEGIN:VCARD\r\nVERSION:3.0\r\nN:M\xC3\xBCller;J\xC3\xBCrgen\r\n"
                    "ORG:\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\\, \xF0\x9F\x98\x80 GmbH\r\n"
                    "TEL;TYPE=FAX:1\r\nEND:VCARD\r\n",
                    Utf16Order::Little),
         {contact("M\xFCller J\xFCrgen", "Ivan, ? GmbH", "", "1", "", "")},
         1},
        {"the same in UTF-16, big-endian, folded",
         utf16Bytes("BEGIN:VCARD\r\nN:M\xC3\xBC\r\n ller;J\xC3\xBCrgen\r\nEND:VCARD\r\n",
                    Utf16Order::Big),
         {contact("M\xFCller J\xFCrgen", "", "", "", "", "")},
         0},
        {"NULs, beside an escape, decoded from quoted-printable, in a line's head",
         "BEGIN:VCARD\r\nORG:A\\;B\0hidden;Dept\r\nFN;ENCODING=QUOTED-PRINTABLE:Jo=00hn\r\n"
         "TE\0L:\0 555\r\nEMAIL;ENCODING=QUOTED-PRINTABLE:=00\r\nEMAIL:a@x\r\nEND:VCARD\r\n"s,
         {contact("John", "A;Bhidden", "555", "", "a@x", "")},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int changed = -1;
        EXPECT_EQ(readVCards(c.file, &changed), c.contacts);
        EXPECT_EQ(changed, c.changed);
        // Read as the import reads it, in pieces that cut through the
        // byte-order mark, CR LF, folded and soft-broken lines.
        for (size_t piece : {1, 2, 7}) {
            SCOPED_TRACE(piece);
            VCardReader reader;
            for (size_t at = 0; at < c.file.size(); at += piece)
                reader.feed(std::string_view(c.file).substr(at, piece));
            EXPECT_EQ(reader.finish(), c.contacts);
            EXPECT_EQ(reader.changedContacts(), c.changed);
        }
    }
}

TEST(VCardReadTest, LongValuesWithACharsetConvertWhole) {
    // Long enough to be converted in many pieces and to pass the most bytes
    // the reader keeps of a part; the card after them reads as usual.
    const std::string longE(100 * 1024, '\xE9');  // é in ISO-8859-1
    const std::string longA(70 * 1024, '\xB1');   // ą in ISO-8859-2
    const std::string file = "BEGIN:VCARD\r\nFN;CHARSET=ISO-8859-1:" + longE +
                             "\r\nORG;CHARSET=ISO-8859-2:" + longA + "\\;x;Dept\r\n" +
                             "TEL;CHARSET=ISO-8859-1:\xBD 1\r\nEND:VCARD\r\n"
                             "BEGIN:VCARD\r\nFN;CHARSET=ISO-8859-2:\xA3\xF3"
                             "d\xBC\r\nEND:VCARD\r\n";
    // Contacts keep the first kMaxImportedValue bytes of a value's UTF-8.
    const std::vector<Contact> expected = {
        contact(std::string(kMaxImportedValue / 2, '\xE9').c_str(),
                std::string(kMaxImportedValue / 2, 'a').c_str(), "\xBD 1", "", "", ""),
        contact("L\xF3"
                "dz",
                "", "", "", "", "")};
    int changed = -1;
    EXPECT_EQ(readVCards(file, &changed), expected);
    EXPECT_EQ(changed, 2);
}

class VCardFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
    NullStatusReporter quiet;
};

// Contacts whose texts need escaping, conversion and folding.
std::vector<Contact> awkwardContacts() {
    std::vector<Contact> list;
    list.push_back(contact("M\xFCller J\xFCrgen Paul", "Caf\xE9 \x80 am Markt; Bar, Grill",
                           "+49 30 1234,5", "+49 30 999", "j\xFC@example.de",
                           "Stra\xDF"
                           "e des 17. Juni 135, 10623 Berlin, \xC9tage \\ 3 \x96 links",
                           3));
    list.push_back(contact("Madonna", "", "", "", "", "", 0));
    list.push_back(contact("", "Nameless Ltd", "1", "", "", "", 5));
    list.push_back(contact(std::string(40, '\xE9').c_str(), std::string(40, 'c').c_str(), "", "",
                           "", std::string(80, '\x80').c_str(), 1));
    return list;
}

TEST_F(VCardFileTest, ExportIsReadBackByVobject) {
    PhonebookList list;
    list.appendMany(awkwardContacts());
    ExportVCards(list, path("out.vcf"), quiet);
    const std::string bytes = fileText(path("out.vcf"));
    expectVCardLineBreaks(bytes);

    // vobject prints each card's values; Python reads the file as UTF-8.
    const QString script = QStringLiteral(
        "import sys, vobject\n"
        "with open(sys.argv[1], encoding='utf-8', newline='') as f:\n"
        "    for card in vobject.readComponents(f.read()):\n"
        "        c = card.contents\n"
        "        def one(k, f=lambda v: v.value):\n"
        "            return f(c[k][0]) if k in c else '-'\n"
        "        tels = {t.params['TYPE'][0]: t.value for t in c.get('tel', [])}\n"
        "        print('|'.join([card.version.value, one('n', lambda v: v.value.family),\n"
        "              one('n', lambda v: v.value.given), one('fn'), one('org', lambda v: "
        "v.value[0]),\n"
        "              one('adr', lambda v: v.value.street), tels.get('VOICE', '-'), "
        "tels.get('FAX', '-'),\n"
        "              one('email'), one('categories', lambda v: ','.join(v.value))]))\n");
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path("out.vcf")});
    ASSERT_TRUE(py.waitForFinished(30000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    const QStringList rows =
        QString::fromUtf8(py.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), list.count());
    for (int i = 0; i < list.count(); ++i) {
        SCOPED_TRACE(i);
        const Contact& c = *list.contactAt(i);
        auto text = [](std::string_view v) {
            return v.empty() ? QStringLiteral("-") : ansi::decode(v);
        };
        const std::string name(c.name());
        const size_t blank = name.find(' ');
        const std::string family = name.substr(0, blank);
        const std::string given = blank == std::string::npos ? "" : name.substr(blank + 1);
        const std::string fn =
            given.empty() || family.empty() ? given + family : given + " " + family;
        const QStringList expected = {
            QStringLiteral("3.0"), ansi::decode(family),
            ansi::decode(given),   ansi::decode(fn),
            text(c.company()),     text(c.address()),
            text(c.phone()),       text(c.fax()),
            text(c.email()),       QString::fromLatin1(categoryName(c.category())),
        };
        EXPECT_EQ(rows[i], expected.join(QLatin1Char('|')));
    }
}

TEST_F(VCardFileTest, ExportThenImportGivesTheSameContacts) {
    PhonebookList list;
    list.appendMany(awkwardContacts());
    ExportVCards(list, path("round.vcf"), quiet);
    PhonebookList back;
    back.append(contact("already here", "", "", "", "", "", 2));
    const ImportSummary summary = ImportVCards(back, path("round.vcf"), quiet);
    EXPECT_EQ(summary.changedContacts, 0);
    ASSERT_EQ(back.count(), list.count() + 1);
    for (int i = 0; i < list.count(); ++i)
        EXPECT_EQ(*back.contactAt(i + 1), *list.contactAt(i)) << i;

    // An empty phonebook gives an empty file, which holds no card.
    ExportVCards(PhonebookList(), path("empty.vcf"), quiet);
    EXPECT_EQ(fileText(path("empty.vcf")), "");
}

TEST_F(VCardFileTest, AFileWithoutACardIsAnError) {
    for (const char* bytes : {"", "Name,Company\r\nSmith,Acme\r\n", "END:VCARD\r\nFN:x\r\n"}) {
        SCOPED_TRACE(bytes);
        writeFile(path("none.vcf"), bytes);
        PhonebookList list;
        list.append(contact("kept", "", "", "", "", ""));
        EXPECT_THROW(ImportVCards(list, path("none.vcf"), quiet), NoVCardError);
        EXPECT_EQ(list.count(), 1);
    }
    PhonebookList list;
    EXPECT_THROW(ImportVCards(list, path("missing.vcf"), quiet), FileError);
}

// Keeps what an import hands over, as the card store does.
class RecordingSink : public KeptCardSink {
public:
    int64_t keepCard(const Contact&, CardOrigin&& origin) override {
        origins.push_back(std::move(origin));
        return static_cast<int64_t>(origins.size());
    }
    int64_t keepOriginals(const Contact&, FieldOriginals&&) override { return 0; }
    std::vector<CardOrigin> origins;
};

// A file of many megabytes is read in blocks whose cards several readers
// share: the contacts, the cards kept and the count of Latin forms are the
// ones a single reader gives, also where a card cannot be read apart from
// the one before it (no END, an END inside a quoted-printable value, junk
// and blank lines between cards, lower case) and when the file ends inside
// a card.
TEST_F(VCardFileTest, ALargeFileGivesWhatOneReaderGives) {
    const std::string pattern =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Jos\xC3\xA9 "
        "Garc\xC3\xAD"
        "a\r\nN:Garc\xC3\xAD"
        "a;Jos\xC3\xA9;;;\r\n"
        "TEL:+34 91 555\r\nNOTE:a note\\, long enough to fold over the line of seventy-\r\n"
        " five octets\r\nEND:VCARD\r\n"
        "\r\n\r\n"
        "begin:vcard\r\nversion:2.1\r\nfn;encoding=quoted-printable:Caf=C3=A9 =\r\n"
        "END:VCARD\r\nEND:VCARD\n"
        "BEGIN:VCARD\nVERSION:3.0\nFN:No End\nTEL:1\n"
        "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:\xEC\xB5\x9C\xEC\x9C\xA0\xEB\xA6\xBC\r\nUID:u\r\n"
        "END:VCARD\r\n"
        "junk between cards\r\n";
    std::string file;
    for (int i = 0; file.size() < (size_t{20} << 20); ++i)
        file += pattern + "BEGIN:VCARD\r\nFN:Person " + std::to_string(i) + "\r\nEND:VCARD\r\n";
    file += "BEGIN:VCARD\r\nFN:Cut off";
    writeFile(path("large.vcf"), file);

    int changed = 0;
    const std::vector<Contact> expected = readVCards(file, &changed);
    const KeptCards kept = readVCardsKeeping(file);
    PhonebookList list;
    RecordingSink sink;
    const ImportSummary summary = ImportVCards(list, path("large.vcf"), quiet, &sink);
    ASSERT_EQ(list.count(), static_cast<int>(expected.size()));
    EXPECT_TRUE(list.contacts() == expected);
    EXPECT_EQ(summary.changedContacts, changed);
    EXPECT_TRUE(sink.origins == kept.origins);
    EXPECT_EQ(list.cardKey(list.count() - 1), list.count());
}

// A long list is written a stretch at a time, each stretch's cards made on
// a few threads: the file is the cards one after the other in list order,
// each with its own kept card where the source has one.
TEST_F(VCardFileTest, ALongListIsWrittenInListOrder) {
    PhonebookList list;
    std::string expected;
    for (int i = 0; i < 150000; ++i) {
        list.append(
            contact(("Person " + std::to_string(i)).c_str(), "Firm", "555", "", "", "", i % 6));
        if (i % 1000 == 7)
            expected +=
                "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:kept " + std::to_string(i) + "\r\nEND:VCARD\r\n";
        else
            appendVCard(*list.contactAt(i), expected);
    }
    ExportVCards(list, path("long.vcf"), quiet, [](int row, const Contact&, std::string& out) {
        if (row % 1000 != 7)
            return false;
        out += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:kept " + std::to_string(row) + "\r\nEND:VCARD\r\n";
        return true;
    });
    EXPECT_TRUE(fileText(path("long.vcf")) == expected);
}

}  // namespace
