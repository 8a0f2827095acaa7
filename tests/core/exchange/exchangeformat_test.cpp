// SPDX-License-Identifier: GPL-3.0-or-later
// Telling an exchange file's format by its content, and the decoding step
// every reader shares: UTF-16 with a byte-order mark and the NULs that never
// reach a contact.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <optional>
#include <string>
#include <vector>

#include "core/exchange/exchangeformat.h"
#include "core/exchange/exchangetext.h"
#include "core/model/fileerror.h"
#include "support/filebytes.h"
#include "support/utf16bytes.h"

namespace {

using namespace std::string_literals;
using Kind = ExchangeFormat::Kind;

// The expected result for content that is neither a vCard nor separated values.
constexpr std::optional<ExchangeFormat> kNone = std::nullopt;
// The ',' only fills the separator slot: describe() leaves it out for a vCard, but the file test
// compares the whole optional, so there it takes part in the comparison.
constexpr std::optional<ExchangeFormat> kVCard = ExchangeFormat{Kind::VCard, ','};
// The expected result for separated values. Being constexpr, it serves both in the case table and
// directly in an EXPECT_EQ.
constexpr std::optional<ExchangeFormat> delimited(char sep) {
    return ExchangeFormat{Kind::Delimited, sep};
}

// Turns a result into words, so that a failed comparison prints for instance "delimited ';'"
// against "none" and not the raw bytes of an optional. It accepts an empty optional.
std::string describe(const std::optional<ExchangeFormat>& f) {
    if (!f)
        return "none";
    // The separator has no meaning for a vCard, so two vCard results read the same here whatever
    // separator they carry.
    if (f->kind == Kind::VCard)
        return "vCard";
    return std::string("delimited '") + f->separator + "'";
}

// Each row gives the first bytes of a file and the format they must be told as. Rows that look
// alike but differ in one point, such as a NUL in a CSV and in a vCard, pin down where the line
// between the formats runs.
TEST(ExchangeFormatTest, ContentTellsTheFormat) {
    struct Case {
        const char* what;
        std::string head;
        std::optional<ExchangeFormat> format;
    };
    // The header is unquoted while the values are quoted, and two of the values hold a comma of
    // their own. Counting raw commas would give 5 in the header and 7 in the record.
    const std::string exportCsv =
        "Name,Company,Address,Phone,Fax,EMail\r\n"
        "\"Smith, John\",\"Acme\",\"Main St 1, Berlin\",\"555\",\"\",\"j@x\"\r\n";
    // Literals with a NUL inside carry the s suffix; without it the string would end at the first
    // NUL and the row would test something else. In "a;b;c,d" and "e;f;g,h" both separators agree
    // from line to line, one comma and two semicolons each, so the semicolon has to win.
    const Case cases[] = {
        {"vCard behind a mark and blank lines, in small letters",
         "\xEF\xBB\xBF\r\n  \r\n\nbegin:vcard\r\nVERSION:3.0\r\nFN:A\r\nEND:VCARD\r\n", kVCard},
        {"vCard with blanks around its words", " BEGIN : VCARD \nFN:A\n", kVCard},
        {"vCard in UTF-16, little-endian",
         utf16Bytes("BEGIN:VCARD\r\nFN:\xC3\xA9\r\nEND:VCARD\r\n", Utf16Order::Little), kVCard},
        {"vCard in UTF-16, big-endian",
         utf16Bytes("\r\nBEGIN:VCARD\r\nEND:VCARD\r\n", Utf16Order::Big), kVCard},
        {"vCard with a control character further on", "BEGIN:VCARD\r\nNOTE:\x1B[0m\r\n", kVCard},
        {"the program's CSV export", exportCsv, delimited(',')},
        {"the program's semicolon export",
         "Name;Company;Address;Phone;Fax;EMail\r\n\"M\xFCller\";\"\";\"Hauptstr. 1, Berlin\";"
         "\"\";\"\";\"\"\r\n",
         delimited(';')},
        {"the program's TSV export, its header with commas",
         "Name,Company,Address,Phone,Fax,EMail\r\n\"a\"\t\"b\"\t\"\"\t\"1\"\t\"\"\t\"\"\r\n",
         delimited('\t')},
        {"the export header alone", "Name,Company,Address,Phone,Fax,EMail\r\n", delimited(',')},
        {"a value with an odd quote after the export header",
         "Name,Company,Address,Phone,Fax,EMail\r\n\"O\"Neil, Pat\",\"\",\"\",\"\",\"\",\"\"\r\n"
         "\"b\",\"\",\"\",\"\",\"\",\"\"\r\n",
         delimited(',')},
        {"a known address-book header (Thunderbird)",
         "First Name,Last Name,Display Name,Nickname,Primary Email,Work Phone\r\n", delimited(',')},
        {"a known address-book header with semicolons (Outlook)",
         "\"First Name\";\"Last Name\";\"E-mail Address\";\"Business Phone\"\r\n", delimited(';')},
        {"TSV lines", "Smith\tAcme\t555\nDoe\t\t556\n", delimited('\t')},
        {"semicolon lines whose addresses hold commas",
         "M\xFCller;Hauptstr. 1, Berlin;030 1\nSchmidt;Ring 2;040 2\n", delimited(';')},
        {"a quoted field running over a line break",
         "name,address\r\n\"Anna\",\"Main St 1\r\nBerlin\"\r\n\"Ben\",\"Ring 2\"\r\n",
         delimited(',')},
        {"one line of three values without a line break", "Smith,Acme,555-1", delimited(',')},
        {"CSV in UTF-16", utf16Bytes("a,b\r\nc,\xE2\x82\xAC\r\n", Utf16Order::Little),
         delimited(',')},
        {"the same count of commas and semicolons: the more frequent wins", "a;b;c,d\ne;f;g,h\n",
         delimited(';')},
        {"prose notes", "Buy milk, eggs.\nCall Anna at 5.\n", kNone},
        {"one line of prose", "Buy milk, eggs.", kNone},
        {"lines without any separator", "Anna\nBen\n", kNone},
        {"an iCalendar file", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n", kNone},
        {"binary bytes", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, kNone},
        {"CSV with a NUL", "a,b\0,c\nd,e,f\n"s, kNone},
        {"vCard with a NUL", "BEGIN:VCARD\r\nFN:a\0\r\n"s, kVCard},
        {"UTF-16 with a NUL", utf16Bytes("a,b\0\nc,d\n"s, Utf16Order::Big), kNone},
        {"UTF-16 vCard with a NUL", utf16Bytes("BEGIN:VCARD\r\nFN:a\0\r\n"s, Utf16Order::Big),
         kVCard},
        {"UTF-16 without a mark", utf16Bytes("a,b\nc,d\n", Utf16Order::Little, false), kNone},
        {"control characters", "a,b\x02\nc,d\x03\n", kNone},
        {"empty", "", kNone},
        {"a mark alone", "\xEF\xBB\xBF", kNone},
        {"blank lines alone", "\r\n \t\r\n\n", kNone},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since the loop goes on to the next row after a
        // failed EXPECT.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(describe(sniffExchangeFormat(c.head)), describe(c.format));
    }
}

// Covers the two places where the last line must not be judged: after an end-of-text byte, and
// where the head was cut by its size limit.
TEST(ExchangeFormatTest, TheEndOfTheHeadAndOfTheFile) {
    // A 0x1A ends the text: what follows it is no part of the file.
    EXPECT_EQ(sniffExchangeFormat("a,b,c\nd,e,f\n\x1A\x02\x03 and so on"), delimited(','));
    // The last line of a head that stops short of the whole file may be cut
    // anywhere; it does not count.
    std::string head = "a,b,c\r\n";
    // Both kinds of line are 7 bytes long, so the text grows past the limit in whole lines and is
    // then cut back to exactly the limit.
    while (head.size() < kExchangeSniffBytes)
        head += "d,e,f\r\n";
    head.resize(kExchangeSniffBytes);
    // Checks the setup itself: if the limit fell right behind a line break, no line would be cut
    // and the next check would prove nothing.
    EXPECT_NE(head.back(), '\n');
    EXPECT_EQ(sniffExchangeFormat(head), delimited(','));
}

// Goes through real files, where the reading of the head and the error for a file that can't be
// opened come into play as well.
TEST(ExchangeFormatTest, FilesAreToldByTheirFirstBytes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString big = dir.filePath(QStringLiteral("big.txt"));
    // Lines that agree for far longer than the head, then prose.
    std::string text;
    // A line is 16 bytes, and the text runs to four times the head, so the prose added below lies
    // far beyond the bytes the format is told by.
    while (text.size() < 4 * kExchangeSniffBytes)
        text += "Smith;Acme;555\r\n";
    text += "Buy milk, eggs.\r\n";
    writeFile(big, text);
    EXPECT_EQ(exchangeFormatOfFile(big), delimited(';'));

    // The name says CSV and the content is a vCard; the content must win.
    const QString vcf = dir.filePath(QStringLiteral("card.csv"));
    writeFile(vcf, "BEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\n");
    EXPECT_EQ(exchangeFormatOfFile(vcf), kVCard);

    // The call must throw, so reaching the line after it is itself a failure.
    try {
        exchangeFormatOfFile(dir.filePath(QStringLiteral("missing.csv")));
        ADD_FAILURE() << "no error for a missing file";
    } catch (const FileError& e) {
        EXPECT_EQ(e.message(), "File not found");
    }
}

// The decoder's text for `bytes` fed in pieces of `piece` bytes.
std::string decodeInPieces(std::string_view bytes, size_t piece) {
    // The decoder keeps state between calls, so each run needs a new one. finish() must come last:
    // it delivers what was held back, such as the U+FFFD for an odd byte at the end.
    ExchangeTextDecoder decoder;
    std::string out;
    // The piece size must not be 0, or the loop would never advance. substr() shortens the last
    // piece to what is left.
    for (size_t at = 0; at < bytes.size(); at += piece)
        out += decoder.feed(bytes.substr(at, piece));
    out += decoder.finish();
    return out;
}

// Each row is decoded in several piece sizes and must give the same text, so a cut inside a code
// unit, a surrogate pair or the mark may not show.
TEST(ExchangeTextTest, Utf16IsDecodedWhereverThePiecesEnd) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
    };
    // ASCII, two-byte and three-byte letters, a surrogate pair, a NUL.
    const std::string mixed = "Ab \xC3\xA9\xE2\x82\xAC \xF0\x9F\x98\x80,\0x\r\n"s;
    // The UTF-16 mark comes out as a UTF-8 one and the NUL before the x is gone. The literal is
    // split after the mark because the A and b that follow would otherwise be read as further hex
    // digits of \xBF.
    const std::string mixedText =
        "\xEF\xBB\xBF"
        "Ab \xC3\xA9\xE2\x82\xAC \xF0\x9F\x98\x80,x\r\n";
    // In the first surrogate row 3D D8 is the little-endian unit D83D; 0041 follows it and not a
    // low surrogate, so the result is U+FFFD (EF BF BD) and then the A, which must not be
    // swallowed.
    const Case cases[] = {
        {"little-endian", utf16Bytes(mixed, Utf16Order::Little), mixedText},
        {"big-endian", utf16Bytes(mixed, Utf16Order::Big), mixedText},
        {"a lone high surrogate, then a letter", "\xFF\xFE\x3D\xD8\x41\x00"s,
         "\xEF\xBB\xBF\xEF\xBF\xBD"
         "A"},
        {"a lone low surrogate", "\xFE\xFF\xDE\x00\x00\x41"s,
         "\xEF\xBB\xBF\xEF\xBF\xBD"
         "A"},
        {"a high surrogate at the end", "\xFF\xFE\x41\x00\x3D\xD8"s,
         "\xEF\xBB\xBF"
         "A\xEF\xBF\xBD"},
        {"an odd byte at the end", "\xFF\xFE\x41\x00\x42"s,
         "\xEF\xBB\xBF"
         "A\xEF\xBF\xBD"},
        {"a mark alone", "\xFE\xFF", "\xEF\xBB\xBF"},
        {"bytes that begin like a mark",
         "\xFF"
         "A\0B"s,
         "\xFF"
         "AB"},
        {"a lone 0xFE", "\xFE", "\xFE"},
        {"UTF-8 with its mark passes as it is", "\xEF\xBB\xBF\xC3\xA9\0"s, "\xEF\xBB\xBF\xC3\xA9"},
        {"Windows-1252 bytes pass, their NULs go", "\0M\xFCller\0,\0\0x"s, "M\xFCller,x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One more than the length feeds the whole at once. The small sizes cut at odd and even
        // places: with 5, the 6 bytes of a lone surrogate and a letter are split between the two
        // bytes of the letter.
        for (size_t piece : {c.bytes.size() + 1, size_t{1}, size_t{2}, size_t{3}, size_t{5}}) {
            SCOPED_TRACE(piece);
            EXPECT_EQ(decodeInPieces(c.bytes, piece), c.text);
        }
    }
}

}  // namespace
