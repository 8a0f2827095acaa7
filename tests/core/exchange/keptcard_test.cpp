// SPDX-License-Identifier: GPL-3.0-or-later
// Cards kept whole: what the reader keeps of the cards a phone, a web
// address book and a mail program write, read whole or in pieces; each of
// them written back after one field changed gives that field's properties
// the new value and every other property as it came in, converted to 3.0,
// with its UID; Python's vobject reads every written card as 3.0 with the
// same properties.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "core/exchange/keptcard.h"
#include "core/exchange/vcard.h"
#include "core/model/ansicodec.h"
#include "support/filebytes.h"
#include "support/fixturecards.h"
#include "support/utf16bytes.h"
#include "support/vcardlines.h"

namespace {

using Lines = std::vector<std::string>;
using fixturecards::cardOf;
using fixturecards::kMailCard;
using fixturecards::kPhoneCard;
using fixturecards::kWebCard;

// What each is written as when nothing changed, unfolded.
const Lines kPhoneAs30 = {
    "BEGIN:VCARD",
    "VERSION:3.0",
    "N:\xC5\xBB\xC3\xB3\xC5\x82\xC4\x87;\xC5\x81ukasz;;;",
    "FN:\xC5\x81ukasz \xC5\xBB\xC3\xB3\xC5\x82\xC4\x87",
    "TEL;TYPE=HOME,VOICE:+48 22 100 200",
    "TEL;TYPE=CELL,PREF:+48 600 100 200",
    "TEL;TYPE=FAX,WORK:+48 22 999",
    "EMAIL;TYPE=INTERNET:lz@example.pl",
    "ADR;TYPE=HOME:;;ul. Kr\xC3\xB3lewska 1;Warszawa;;00-001;Polska",
    "NOTE:Call after 6\\, not before\\nweekends too",
    "X-ANDROID-CUSTOM:vnd.android.cursor.item/nickname;Lukas;1;;;",
    "PHOTO;TYPE=JPEG;ENCODING=b:/9j/4AABAgMEBQYHCAkKCwwNDg8QERITFBUWFxgZGhscHR4fICEiIyQlJicoKSor"
    "LC0uLzAx",
    "UID:made-1",
    "END:VCARD",
};
// The order matters beyond the comparison: changes() picks lines out of this list by index, for
// instance 2 for N, 4 for FN and 13 for CATEGORIES, so a line put in or taken out here shifts
// those. The "Qu\xC3\xA9" literals are split because b, e and c are hex digits too.
const Lines kMailAs30 = {
    "BEGIN:VCARD",
    "VERSION:3.0",
    "N:\xEC\xB5\x9C\xEC\x9C\xA0\xEB\xA6\xBC;;;;",
    "UID:urn:uuid:4fbe8971-0bc3-424c-9c26-36c3e1eff6b1",
    "FN:\xEC\xB5\x9C\xEC\x9C\xA0\xEB\xA6\xBC",
    "KIND:individual",
    "TEL;TYPE=\"voice,work\";TYPE=PREF:+1-418-656-9254;ext=102",
    "TEL;TYPE=fax:+1-418-555-0100",
    "EMAIL;TYPE=work:yurim.choi@example.com",
    "ADR;TYPE=work;LABEL=\"2875 boul. Laurier; Qu\xC3\xA9"
    "bec\":;;2875 boul. Laurier;Qu\xC3\xA9"
    "bec;QC;G1V 2M2;Canada",
    "GEO:46.772673;-71.282945",
    "ANNIVERSARY:20090808",
    "PHOTO;ENCODING=b;TYPE=PNG:iVBORw0KGgo=",
    "CATEGORIES:Personal",
    "END:VCARD",
};

// Splits a card into its unfolded lines, so that comparisons don't depend on where a long line was
// folded. Line ends are lost as well, which is why the write tests check them separately with
// expectVCardLineBreaks().
Lines linesOf(const std::string& card) {
    Lines lines;
    VCardLines split(card);
    std::string_view line, raw;
    // The view is copied into a string at once, so the result doesn't depend on the splitter or
    // the card. The raw form of the line is not needed here.
    while (split.next(line, raw))
        lines.emplace_back(line);
    return lines;
}

// A source card together with what reading it must give: the contact and the parts of its
// CardOrigin.
struct Fixture {
    const char* what;
    // A reference, so the string it is bound to must live as long as the fixture.
    const std::string& card;
    // Texts are in the contact's 8-bit encoding, not UTF-8: \xF3 is one byte here and \xC3\xB3 in
    // the card. Letters that encoding lacks appear in a Latin form, as Z for \xC5\xBB.
    Contact contact;
    // Empty for a card that brings no UID; readKept() then supplies one.
    const char* uid;
    // The version the card came in, not the 3.0 it is written as.
    const char* version;
    // The fields whose text in the card must be kept beside the contact, in UTF-8. A field not
    // listed here must have no kept text.
    std::vector<std::pair<ContactField, std::string>> originals;
};

// The position is the fixture's number: 0 phone, 1 web, 2 mail. Change::fixture, expectedLines()
// and the checks on origins rely on this order.
const std::vector<Fixture>& fixtures() {
    static const std::vector<Fixture> all = {
        {"phone",
         kPhoneCard,
         Contact::make("Z\xF3lc Lukasz", "", "+48 600 100 200", "+48 22 999", "lz@example.pl",
                       "ul. Kr\xF3lewska 1, Warszawa, 00-001, Polska", 0),
         "",
         "2.1",
         {{ContactField::Name, "\xC5\xBB\xC3\xB3\xC5\x82\xC4\x87 \xC5\x81ukasz"}}},
        {"web",
         kWebCard,
         Contact::make("Doe Jane Q.", "Doe, Smith & Co.", "+1 555 0199", "+1 555 0111",
                       "jane@example.com", "Suite 5, 200 Work Ave, Springfield, IL, 62702, USA", 2),
         "web-4711",
         "3.0",
         {}},
        {"mail",
         kMailCard,
         Contact::make("choeyulim", "", "+1-418-656-9254;ext=102", "+1-418-555-0100",
                       "yurim.choi@example.com",
                       "2875 boul. Laurier, Qu\xE9"
                       "bec, QC, G1V 2M2, Canada",
                       1),
         "urn:uuid:4fbe8971-0bc3-424c-9c26-36c3e1eff6b1",
         "4.0",
         {{ContactField::Name, "\xEC\xB5\x9C\xEC\x9C\xA0\xEB\xA6\xBC"},
          {ContactField::Phone, "+1-418-656-9254;ext=102"}}},
    };
    return all;
}

// One file with five cards is read whole, then in pieces, and both must give the same contacts and
// origins. Smaller files then cover UTF-16 and values too long for their field.
TEST(KeptCardReadTest, EachCardIsKeptWithItsContact) {
    std::string file;
    for (const Fixture& f : fixtures())
        file += f.card;
    // A card cut off by the next BEGIN, and one by the end of the file.
    const std::string cut1 = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Cut\r\n";
    // Has neither an END nor a final line break, so nothing but the end of the input can close it.
    // That makes finish() responsible for the last card.
    const std::string cut2 = "BEGIN:VCARD\nUID:last\nFN:End";
    file += cut1 + cut2;
    const KeptCards whole = readVCardsKeeping(file);
    // ASSERT and not EXPECT, because the lines below index into origins up to 4.
    ASSERT_EQ(whole.origins.size(), fixtures().size() + 2);
    // Keeping the cards must not change what is read from them.
    EXPECT_EQ(whole.contacts, readVCards(file));
    for (size_t i = 0; i < fixtures().size(); ++i) {
        const Fixture& f = fixtures()[i];
        SCOPED_TRACE(f.what);
        const CardOrigin& o = whole.origins[i];
        EXPECT_EQ(whole.contacts[i], f.contact);
        EXPECT_EQ(o.card, f.card);
        EXPECT_EQ(o.uid, f.uid);
        EXPECT_EQ(o.version, f.version);
        // Spreads the short list over one slot per field. The slots left empty are compared too,
        // so a text kept without need fails the test just as a missing one does.
        std::array<std::optional<std::string>, kContactFieldCount> originals;
        for (const auto& [field, text] : f.originals)
            originals[static_cast<size_t>(field)] = text;
        EXPECT_EQ(o.originals, originals);
    }
    // The cut card is kept up to the BEGIN of the next one and gets no END added.
    EXPECT_EQ(whole.origins[3].card, cut1);
    EXPECT_EQ(whole.origins[4].card, cut2);
    EXPECT_EQ(whole.origins[4].uid, "last");

    // In pieces that cut through lines, folds and soft line breaks, the same.
    for (size_t piece : {1, 7, 64}) {
        // Size 1 cuts at every possible place, between CR and LF too; 7 and 64 give pieces that
        // hold parts of lines or several of them.
        SCOPED_TRACE(piece);
        VCardReader reader;
        // Set before the first feed(), so that the first card is kept from its first byte.
        reader.keepOrigins(true);
        for (size_t at = 0; at < file.size(); at += piece)
            reader.feed(std::string_view(file).substr(at, piece));
        EXPECT_EQ(reader.finish(), whole.contacts);
        // Taken after finish(), since the last card has no END and is closed there. Earlier its
        // origin could not be complete.
        EXPECT_EQ(reader.takeOrigins(), whole.origins);
    }

    // A UTF-16 file's card is kept in UTF-8.
    const KeptCards utf16 = readVCardsKeeping(utf16Bytes(kMailCard, Utf16Order::Little));
    ASSERT_EQ(utf16.origins.size(), 1u);
    // The whole origin is compared with the one read from the UTF-8 file, so neither the
    // byte-order mark nor the other encoding may leave a trace in the kept card.
    EXPECT_EQ(utf16.origins[0], whole.origins[2]);

    // A value longer than its field is kept, as is one cut at import.
    const std::string longOrg(kMaxImportedValue + 10, 'o');
    // The company goes 10 past the import limit, and the e-mail address has 41 characters. Both
    // must come back from the origin in full length, whatever the contact could hold.
    const KeptCards cut =
        readVCardsKeeping("BEGIN:VCARD\r\nORG:" + longOrg + "\r\nEMAIL:" + std::string(41, 'e') +
                          "\r\nEND:VCARD\r\n");
    ASSERT_EQ(cut.origins.size(), 1u);
    EXPECT_EQ(cut.origins[0].originals[static_cast<size_t>(ContactField::Company)], longOrg);
    EXPECT_EQ(cut.origins[0].originals[static_cast<size_t>(ContactField::EMail)],
              std::string(41, 'e'));

    // Not asked for, nothing is kept.
    VCardReader plain;
    plain.feed(file);
    EXPECT_EQ(plain.finish(), whole.contacts);
    EXPECT_TRUE(plain.takeOrigins().empty());
}

// One field changed, and what the card's unchanged lines become.
struct Change {
    // An index into fixtures().
    size_t fixture;
    ContactField field;  // or kCategory
    // In the contact's 8-bit encoding. For kCategory it is a single character whose value is the
    // category's number, so "\3" means category 3 and not the digit.
    const char* text;
    // The old line must match a line of the expected card exactly. An empty new line means that
    // the property disappears.
    std::vector<std::pair<std::string, std::string>> replaced;  // old line, new line
    Lines added;                                                // before the UID and END
};

// One past the last field, so it can't collide with a real one. It must not reach setText();
// changed() branches off before that. As a number it also selects the last name in the key list of
// the vobject test.
constexpr auto kCategory = static_cast<ContactField>(kContactFieldCount);

// A row for Name has to give FN as its second replacement, because the vobject test takes the
// expected name from replaced[1]. Rows for the web card spell out the old lines, while the others
// take them by index from the lists above.
const std::vector<Change>& changes() {
    static const std::vector<Change> all = {
        // The family name stays where the new Name begins with its Latin form.
        {0,
         ContactField::Name,
         "Z\xF3lc Lukas",
         {{kPhoneAs30[2], "N:\xC5\xBB\xC3\xB3\xC5\x82\xC4\x87;Lukas;;;"},
          {kPhoneAs30[3], "FN:Lukas \xC5\xBB\xC3\xB3\xC5\x82\xC4\x87"}},
         {}},
        {0, ContactField::Company, "Acme", {}, {"ORG:Acme"}},
        {0,
         ContactField::Phone,
         "+48 601 000 000",
         {{kPhoneAs30[5], "TEL;TYPE=CELL,PREF:+48 601 000 000"}},
         {}},
        {0, ContactField::Fax, "+48 22 998", {{kPhoneAs30[6], "TEL;TYPE=FAX,WORK:+48 22 998"}}, {}},
        {0, ContactField::EMail, "", {{kPhoneAs30[7], ""}}, {}},
        {0,
         ContactField::Address,
         "ul. Kr\xF3lewska 2, Warszawa, 00-001, Polska",
         {{kPhoneAs30[8], "ADR;TYPE=HOME:;;ul. Kr\xC3\xB3lewska 2;Warszawa;;00-001;Polska"}},
         {}},
        {0, kCategory, "\3", {}, {"CATEGORIES:Restaurants"}},

        {1,
         ContactField::Name,
         "Doe Janet Q.",
         {{"N:Doe;Jane;Q.;Dr.;PhD", "N:Doe;Janet;Q.;Dr.;PhD"},
          {"FN:Dr. Jane Q. Doe PhD", "FN:Dr. Janet Q. Doe PhD"}},
         {}},
        {1,
         ContactField::Company,
         "Doe; Partners",
         {{"ORG:Doe\\, Smith & Co.;Research", "ORG:Doe\\; Partners;Research"}},
         {}},
        {1,
         ContactField::Phone,
         "+1 555 0100",
         {{"TEL;TYPE=CELL:+1 555 0199", "TEL;TYPE=CELL:+1 555 0100"}},
         {}},
        {1,
         ContactField::Fax,
         "+1 555 0112",
         {{"TEL;TYPE=WORK,FAX:+1 555 0111", "TEL;TYPE=WORK,FAX:+1 555 0112"}},
         {}},
        {1,
         ContactField::EMail,
         "janet@example.com",
         {{"item1.EMAIL;TYPE=INTERNET:jane@example.com",
           "item1.EMAIL;TYPE=INTERNET:janet@example.com"}},
         {}},
        {1,
         ContactField::Address,
         "Suite 6, 200 Work Ave, Springfield, IL, 62702, USA",
         {{"ADR;TYPE=WORK:;Suite 5;200 Work Ave;Springfield;IL;62702;USA",
           "ADR;TYPE=WORK:;Suite 6;200 Work Ave;Springfield;IL;62702;USA"}},
         {}},
        {1,
         kCategory,
         "\3",
         {{"CATEGORIES:friends,Business,Book club", "CATEGORIES:friends,Restaurants,Book club"}},
         {}},

        // The Name came from FN: FN is the Name as it stands, and the N
        // added reads back as the same Name.
        {2,
         ContactField::Name,
         "Choi Yurim",
         {{kMailAs30[2], "N:Choi;Yurim;;;"}, {kMailAs30[4], "FN:Choi Yurim"}},
         {}},
        {2, ContactField::Company, "Universit\xE9 Laval", {}, {"ORG:Universit\xC3\xA9 Laval"}},
        {2,
         ContactField::Phone,
         "+1 418 656 0000",
         {{kMailAs30[6], "TEL;TYPE=\"voice,work\";TYPE=PREF:+1 418 656 0000"}},
         {}},
        {2,
         ContactField::Fax,
         "+1-418-555-0101",
         {{kMailAs30[7], "TEL;TYPE=fax:+1-418-555-0101"}},
         {}},
        {2,
         ContactField::EMail,
         "yurim@example.org",
         {{kMailAs30[8], "EMAIL;TYPE=work:yurim@example.org"}},
         {}},
        // Not as many parts as the card's address: the whole is the street.
        {2,
         ContactField::Address,
         "Pavillon Pollack, 2305 rue de l'Universit\xE9, Qu\xE9"
         "bec",
         {{kMailAs30[9],
           "ADR;TYPE=work;LABEL=\"2875 boul. Laurier; Qu\xC3\xA9"
           "bec\":;;Pavillon Pollack\\, 2305 rue de l'Universit\xC3\xA9\\, Qu\xC3\xA9"
           "bec;;;;"}},
         {}},
        {2, kCategory, "\6", {{kMailAs30[13], ""}}, {}},
    };
    return all;
}

// Builds the expected card from the unchanged one: lines are first replaced or dropped, then new
// ones put in near the end. The web card is already 3.0 in written form, so its own lines are the
// starting point.
Lines expectedLines(const Change& c) {
    const size_t i = c.fixture;
    Lines lines = i == 0 ? kPhoneAs30 : i == 1 ? linesOf(kWebCard) : kMailAs30;
    for (const auto& [from, to] : c.replaced) {
        auto at = std::find(lines.begin(), lines.end(), from);
        EXPECT_NE(at, lines.end()) << from;
        // A row that names a line the card lacks is reported above and skipped, because erasing or
        // writing through end() would be undefined.
        if (at == lines.end())
            continue;
        if (to.empty())
            lines.erase(at);
        else
            *at = to;
    }
    // Added lines come before the UID that the phone's card is given.
    auto end = lines.end() - (i == 0 ? 2 : 1);
    // The place is worked out after the loop, since an erase invalidates end(). For the phone it
    // is two from the end, so ORG:Acme lands before UID:made-1 and END; for the others it is just
    // before END.
    lines.insert(end, c.added.begin(), c.added.end());
    return lines;
}

// The fixture's card read, as the caller keeps it: with a UID made for a
// card without one.
std::pair<Contact, CardOrigin> readKept(size_t fixture) {
    // Each call reads the card anew, so a test may alter the pair it gets without touching
    // another's.
    KeptCards kept = readVCardsKeeping(fixtures()[fixture].card);
    // ASSERT can't be used in a function that returns a value. Should there be no card, at(0)
    // below throws and doesn't read past the end.
    EXPECT_EQ(kept.origins.size(), 1u);
    CardOrigin origin = std::move(kept.origins.at(0));
    // The same text stands in kPhoneAs30, which is how a written phone card can be compared line
    // by line.
    if (origin.uid.empty())
        origin.uid = "made-1";
    return {kept.contacts.at(0), std::move(origin)};
}

// Works on a copy, because the writer needs both the contact as read and the contact as it is now
// to see which field differs.
Contact changed(const Contact& base, const Change& c) {
    Contact now = base;
    // The category is a number and not a text field, so it has its own setter.
    if (c.field == kCategory)
        now.setCategory(c.text[0]);
    else
        now.setText(c.field, c.text);
    return now;
}

TEST(KeptCardWriteTest, UnchangedCardsComeBackAsTheyCame) {
    for (size_t i = 0; i < fixtures().size(); ++i) {
        SCOPED_TRACE(fixtures()[i].what);
        const auto [contact, origin] = readKept(i);
        std::string out;
        // The same contact is given as the new and the old state, so no field counts as changed
        // and any difference comes from the conversion to 3.0.
        appendKeptCard(origin, contact, contact, out);
        expectVCardLineBreaks(out);
        // A change without replacements and additions leaves the base list as it is; the field
        // named here plays no part, since expectedLines() doesn't look at it.
        EXPECT_EQ(linesOf(out), expectedLines(Change{i, ContactField::Name, "", {}, {}}));
    }
    // A 3.0 card written as it should be comes back byte for byte.
    const auto [contact, origin] = readKept(1);
    std::string out;
    appendKeptCard(origin, contact, contact, out);
    // Compares bytes and not unfolded lines, so folding and line ends must be the same as well.
    EXPECT_EQ(out, kWebCard);
    // A copy's own UID replaces the card's.
    CardOrigin copy = origin;
    copy.uid = "copy-2";
    // The writer appends, so the card written before must be cleared away first.
    out.clear();
    appendKeptCard(copy, contact, contact, out);
    // The new UID is expected in the place of the old one, not as a second UID line or at the end.
    Lines lines = linesOf(kWebCard);
    *std::find(lines.begin(), lines.end(), "UID:web-4711") = "UID:copy-2";
    EXPECT_EQ(linesOf(out), lines);
}

// An unchanged 3.0 card is copied as it is exactly when the writer would
// give it back byte for byte; one thing out of the written form, and the
// writer takes it apart and mends it.
TEST(KeptCardWriteTest, OnlyCardsAsWrittenComeBackByteForByte) {
    const std::string head = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    // Already has a UID, an FN and a final CRLF, so a row built from it is out of form only by the
    // line put before it.
    const std::string rest = "N:Doe;Jane;;;\r\nFN:Jane Doe\r\nUID:u-1\r\nEND:VCARD\r\n";
    // asItIs states whether the output must equal the input byte for byte.
    const struct {
        const char* what;
        std::string card;
        bool asItIs;
    } cases[] = {
        {"as written", head + "item1.EMAIL;TYPE=INTERNET:j@x\r\nPHOTO;ENCODING=b:QUJD\r\n" + rest,
         true},
        {"folded at 75",
         head + "NOTE:" + std::string(70, 'a') + "\r\n " + std::string(60, 'b') + "\r\n" + rest,
         true},
        {"a bare type", head + "TEL;CELL:555\r\n" + rest, false},
        {"a charset", head + "NOTE;CHARSET=UTF-8:x\r\n" + rest, false},
        {"quoted-printable", head + "NOTE;ENCODING=QUOTED-PRINTABLE:a=3Db\r\n" + rest, false},
        {"a line too long", head + "NOTE:" + std::string(80, 'a') + "\r\n" + rest, false},
        {"LF line ends",
         "BEGIN:VCARD\nVERSION:3.0\nN:Doe;Jane;;;\nFN:Jane Doe\nUID:u-1\nEND:VCARD\n", false},
        {"no UID", head + "N:Doe;Jane;;;\r\nFN:Jane Doe\r\nEND:VCARD\r\n", false},
        {"no FN", head + "N:Doe;Jane;;;\r\nUID:u-1\r\nEND:VCARD\r\n", false},
        {"VERSION not second", "BEGIN:VCARD\r\nPRODID:x\r\nVERSION:3.0\r\n" + rest, false},
        {"a line without a colon", head + "junk\r\n" + rest, false},
        {"Latin-1 bytes", head + "NOTE:caf\xE9\r\n" + rest, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KeptCards kept = readVCardsKeeping(c.card);
        ASSERT_EQ(kept.origins.size(), 1u);
        CardOrigin origin = kept.origins[0];
        // Applies to the row without a UID. The writer then has a UID to put in, so the output
        // can't equal the input.
        if (origin.uid.empty())
            origin.uid = "u-1";
        std::string out;
        appendKeptCard(origin, kept.contacts[0], kept.contacts[0], out);
        expectVCardLineBreaks(out);
        // Compares a comparison with the flag, so a row fails both when a good card was altered
        // and when a card out of form was passed through. The output is printed because the two
        // booleans alone would say little.
        EXPECT_EQ(out == c.card, c.asItIs) << out;
    }
}

// Puts one property at a time through the writer in a card of the given version, so that a failure
// points to a single rule of the conversion.
TEST(KeptCardWriteTest, PropertiesOfOtherVersionsAreWrittenAs30) {
    struct Case {
        // The version decides how the line is read: a bare WORK is a type in 2.1, for example, and
        // PREF=1 is a parameter of 4.0.
        const char* version;
        const char* line;
        const char* as30;
    };
    // In the Gr=FC=DFe row the bytes are first decoded from quoted-printable and Latin-1 to UTF-8;
    // then the semicolon, plain text in a 2.1 note, gets a backslash, and the CR LF becomes \n. X-
    // properties keep their semicolons and commas, since their structure is not known. An ORG
    // keeps the semicolon between its parts but has the comma escaped.
    const Case cases[] = {
        {"2.1", "TEL;WORK;FAX:1", "TEL;TYPE=WORK,FAX:1"},
        {"2.1", "NOTE;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:Gr=FC=DFe; bis=0D=0Abald",
         "NOTE:Gr\xC3\xBC\xC3\x9F"
         "e\\; bis\\nbald"},
        {"2.1", "ORG;QUOTED-PRINTABLE;CHARSET=UTF-8:A, B=C3=A9;Dept", "ORG:A\\, B\xC3\xA9;Dept"},
        {"2.1", "CATEGORIES:a,b;c", "CATEGORIES:a,b\\;c"},
        {"2.1", "NOTE:C:\\dir\\; more", "NOTE:C:\\\\dir\\; more"},
        {"2.1", "URL;VALUE=URL:http://example.com/a,b", "URL;VALUE=uri:http://example.com/a\\,b"},
        {"2.1", "X-FOO;ENCODING=QUOTED-PRINTABLE:a;b,=0D=0Ac\\d", "X-FOO:a;b,\\nc\\d"},
        {"2.1", "KEY;BASE64:\r\n  QUJD\r\n  REVG\r\n", "KEY;ENCODING=b:QUJDREVG"},
        {"2.1", "EMAIL;INTERNET;8BIT:a@b", "EMAIL;TYPE=INTERNET:a@b"},
        {"3.0", "NOTE:M\xFCller", "NOTE:M\xC3\xBCller"},
        {"3.0", "item3.X-ABDATE;type=pref:2000-01-01", "item3.X-ABDATE;type=pref:2000-01-01"},
        {"4.0", "TEL;VALUE=uri;PREF=1:tel:+1-555", "TEL;TYPE=PREF:+1-555"},
        {"4.0", "EMAIL;PREF=2;PID=1.1:a@b", "EMAIL;PREF=2;PID=1.1:a@b"},
        {"4.0", "LOGO:http://example.com/logo.png", "LOGO;VALUE=uri:http://example.com/logo.png"},
        {"4.0", "GENDER:F", "GENDER:F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The line under test stands right behind VERSION. The KEY row ends in a line break of its
        // own, so an empty line follows its data, which is how base64 ends in a 2.1 card.
        const std::string card = std::string("BEGIN:VCARD\r\nVERSION:") + c.version + "\r\n" +
                                 c.line + "\r\nN:A;;;;\r\nFN:A\r\nEND:VCARD\r\n";
        const KeptCards kept = readVCardsKeeping(card);
        ASSERT_EQ(kept.origins.size(), 1u);
        std::string out;
        // The origin goes in as read, with an empty UID, and the lines expected below contain
        // none: the writer doesn't make one up.
        appendKeptCard(kept.origins[0], kept.contacts[0], kept.contacts[0], out);
        expectVCardLineBreaks(out);
        EXPECT_EQ(linesOf(out),
                  (Lines{"BEGIN:VCARD", "VERSION:3.0", c.as30, "N:A;;;;", "FN:A", "END:VCARD"}));
    }
}

// Checks each change from both sides: the written card has just the expected lines altered, and
// reading it back gives the changed contact.
TEST(KeptCardWriteTest, AChangedFieldRewritesOnlyItsProperties) {
    for (const Change& c : changes()) {
        SCOPED_TRACE(std::string(fixtures()[c.fixture].what) + " " +
                     std::to_string(static_cast<int>(c.field)));
        const auto [base, origin] = readKept(c.fixture);
        std::string out;
        // The contact as it is now comes before the contact as read; the difference between the
        // two tells the writer which properties to rewrite.
        appendKeptCard(origin, changed(base, c), base, out);
        expectVCardLineBreaks(out);
        EXPECT_EQ(linesOf(out), expectedLines(c));
        // Read again, the card gives the contact as changed (a category
        // without a name as none).
        Contact again = changed(base, c);
        // Category 6 in the last row has no name to write, so its CATEGORIES line is dropped and
        // the card reads back with category 0.
        if (again.category() >= kCategoryCount)
            again.setCategory(0);
        // Compares with a list of one, so an extra card in the output fails as well.
        EXPECT_EQ(readVCards(out), std::vector<Contact>{again});
    }
}

// Has an independent parser read the cards, so a mistake that our own reader and writer share can
// still show.
TEST(KeptCardWriteTest, VobjectReadsWrittenCardsAs30WithTheSameProperties) {
    // A missing interpreter skips the test. A missing vobject module doesn't: the import fails,
    // and the exit code below reports it.
    if (!QFile::exists(QStringLiteral("/usr/bin/python3")))
        GTEST_SKIP() << "python3 is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::string file;
    std::vector<Lines> written;
    // The cards go into one file in the order of changes(), so that Python starts once and row i
    // of its output belongs to change i.
    for (const Change& c : changes()) {
        const auto [base, origin] = readKept(c.fixture);
        std::string out;
        appendKeptCard(origin, changed(base, c), base, out);
        // Our own view of each card is kept for the comparison of property names further down.
        written.push_back(linesOf(out));
        file += out;
    }
    const QString path = dir.filePath(QStringLiteral("kept.vcf"));
    writeFile(path, file);

    // Each card's version and property names (with their groups), and the
    // values of the properties that stand for fields.
    const QString script = QStringLiteral(
        "import sys, json, vobject\n"
        "def flat(v):\n"
        "    return [x for i in v for x in flat(i)] if isinstance(v, list) else [v]\n"
        "def adr(a):\n"
        "    keys = ('box', 'extended', 'street', 'city', 'region', 'code', 'country')\n"
        "    return ', '.join(p for k in keys for p in flat(getattr(a, k)) if p)\n"
        "with open(sys.argv[1], encoding='utf-8', newline='') as f:\n"
        "    for card in vobject.readComponents(f.read()):\n"
        "        c = card.contents\n"
        "        vals = lambda k: [l.value for l in c.get(k, [])]\n"
        "        print(json.dumps({'version': card.version.value,\n"
        "            'names': sorted((l.group + '.' if l.group else '') + l.name.upper()\n"
        "                            for k in c for l in c[k]),\n"
        "            'fn': vals('fn'), 'org': [v[0] for v in vals('org')], 'tel': vals('tel'),\n"
        "            'email': vals('email'), 'adr': [adr(a) for a in vals('adr')],\n"
        "            'categories': [x for v in vals('categories') for x in v]}))\n");
    QProcess py;
    // The arguments go to the process as a list without a shell in between, so the script's quotes
    // and line breaks need no escaping.
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    // False after 30 seconds, and also when the process could not be started.
    ASSERT_TRUE(py.waitForFinished(30000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    const QList<QByteArray> rows = py.readAllStandardOutput().split('\n');
    // The output ends with a line break, so split() gives one empty row more than there are cards.
    // This check keeps the index in the loop below within the list.
    ASSERT_GE(rows.size(), static_cast<qsizetype>(changes().size()));
    for (size_t i = 0; i < changes().size(); ++i) {
        const Change& c = changes()[i];
        SCOPED_TRACE(std::string(fixtures()[c.fixture].what) + " " +
                     std::to_string(static_cast<int>(c.field)));
        const QJsonObject card = QJsonDocument::fromJson(rows[static_cast<qsizetype>(i)]).object();
        EXPECT_EQ(card.value(QStringLiteral("version")).toString(), QStringLiteral("3.0"));
        QStringList names;
        for (const std::string& line : written[i]) {
            const std::string head = line.substr(0, line.find_first_of(";:"));
            // Without a dot rfind() returns npos, and npos + 1 wraps to 0, so the whole head is
            // the name. With "item1.EMAIL" the name is "EMAIL", and "item1." is put back in front
            // of it below.
            std::string name = head.substr(head.rfind('.') + 1);
            // The script writes names in capitals and leaves groups as they are, so the same is
            // done here.
            std::transform(name.begin(), name.end(), name.begin(), ::toupper);
            // vobject takes BEGIN and END as the frame of the card and doesn't list them among its
            // contents.
            if (name != "BEGIN" && name != "END")
                names << QString::fromStdString(head.substr(0, head.rfind('.') + 1) + name);
        }
        // The script sorts its names too, so the order of the properties in the card doesn't count
        // here, but a property lost or doubled does.
        names.sort();
        QStringList read;
        for (const QJsonValue& v : card.value(QStringLiteral("names")).toArray())
            read << v.toString();
        EXPECT_EQ(read, names);
        // The new value, as vobject reads it.
        // The new value as vobject reads it; the Name as FN has it.
        const QString text = c.field == kCategory ? QString::fromLatin1(categoryName(c.text[0]))
                             : c.field == ContactField::Name
                                 ? QString::fromStdString(c.replaced[1].second.substr(3))
                                 : ansi::decode(c.text);
        // Indexed by the number of the field, so the order must follow ContactField, with
        // kCategory last. Phone and Fax both look under "tel".
        const char* key[] = {"fn", "org", "tel", "tel", "email", "adr", "categories"};
        const QJsonArray values =
            card.value(QLatin1String(key[static_cast<int>(c.field)])).toArray();
        // An emptied field, such as the phone card's e-mail address, must have left no property
        // behind. Otherwise one match is enough, since a card may hold several numbers under
        // "tel".
        if (text.isEmpty())
            EXPECT_TRUE(values.isEmpty());
        else
            EXPECT_TRUE(values.contains(QJsonValue(text))) << text.toStdString();
    }
}

}  // namespace
