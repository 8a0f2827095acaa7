// SPDX-License-Identifier: GPL-3.0-or-later
// Contacts to and from vCard files, the one format that phones, web address
// books and mail programs all read and write.
//
// Reading takes versions 2.1, 3.0 and 4.0: several cards per file, folded
// lines, LF or CR LF, a byte-order mark (UTF-16 files are decoded, see
// exchangetext.h), property groups, names and parameters in any case, bare
// 2.1 types, quoted-printable values with their soft line breaks and a
// CHARSET, the escapes of 3.0 and 4.0; whatever the program does not keep
// (photos included) is skipped. A NUL, in the file or decoded, is no text
// and goes. Of a part of a value (a component of N, ADR or ORG, a whole FN)
// the reader keeps at most 64 KiB, far more than a contact keeps, so that a
// huge value costs no copies of its size; converting one from its CHARSET
// takes room for its UTF-8 alone. Writing gives 3.0 in
// UTF-8 with CR LF, lines folded at 75 octets.
//
// On request the reader also keeps each card whole with what it needs to
// write the card back (CardOrigin, keptcard.h): its text, UID and version,
// the property each field came from and the fields' texts before they became
// the program's bytes.
#pragma once

#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/exchange/exchangefile.h"
#include "core/model/contact.h"

class PhonebookList;
class StatusReporter;

// A file that holds no card at all.
class NoVCardError : public std::runtime_error {
public:
    NoVCardError() : std::runtime_error("No vCard found in the file") {}
};

// Where each field of a contact came from in its card: the place of the
// property among the card's logical lines (BEGIN:VCARD is 0, see
// VCardLines), -1 where the card gave the field nothing. The Name has two,
// its N and its FN.
struct CardPlaces {
    int n = -1, fn = -1;
    int org = -1;         // the first ORG with a name
    int tel = -1;         // the telephone taken for the Phone
    int fax = -1;         // and the one taken for the Fax
    int email = -1;       // the e-mail address taken
    int adr = -1;         // the address taken
    int categories = -1;  // the CATEGORIES that named the category
    bool operator==(const CardPlaces&) const = default;
};

// What the import keeps of a card besides its contact, so that the card can
// be written back whole (keptcard.h).
struct CardOrigin {
    // The card as it came in, BEGIN:VCARD to END:VCARD with its line breaks:
    // a UTF-16 file's card decoded to UTF-8, the bytes of any other file as
    // they stood.
    std::string card;
    std::string uid;      // its UID value; empty when it has none
    std::string version;  // "2.1", "3.0", "4.0" as the card says
    CardPlaces places;
    // The texts of the fields as the card gave them, where the contact's
    // differ.
    FieldOriginals originals;
    // The card's contact as the phonebook file keeps it (keptForm()): the
    // base against which later edits are told.
    Contact base;
    bool operator==(const CardOrigin&) const = default;
};

// Reads a vCard file as it arrives, piece by piece, with the same result as
// readVCards() of the whole file.
class VCardReader {
public:
    VCardReader();
    ~VCardReader();
    VCardReader(const VCardReader&) = delete;
    VCardReader& operator=(const VCardReader&) = delete;

    // Room for the contacts of a file of about this size.
    void expectBytes(size_t size);
    // The next bytes of the file.
    void feed(std::string_view bytes);
    // The contacts of every card, in file order.
    std::vector<Contact> finish();
    // After finish: how many contacts had a letter put in its Latin form.
    int changedContacts() const;
    // Whether the reader keeps each card's origin; off unless asked for
    // before the first feed, and then nothing extra is kept.
    void keepOrigins(bool keep);
    // After finish: the origin of each contact, one to one.
    std::vector<CardOrigin> takeOrigins();
    // Instead of keeping them, hands each card's contact and origin to
    // `take` as the card ends (keepOrigins(true) with it); takeOrigins()
    // then has none.
    void handOriginsTo(std::function<void(const Contact&, CardOrigin&&)> take);
    // The cards read to their end so far.
    size_t cardsRead() const;

private:
    struct State;
    std::unique_ptr<State> m;
};

// The contacts of every card in the file's bytes, in file order; a card cut
// off before its END:VCARD at the end of the file counts too. `changed`,
// when given, receives how many had a letter put in its Latin form.
std::vector<Contact> readVCards(std::string_view bytes, int* changed = nullptr);

// The contacts of every card with their origins, one to one.
struct KeptCards {
    std::vector<Contact> contacts;
    std::vector<CardOrigin> origins;
};
KeptCards readVCardsKeeping(std::string_view bytes);

// The logical lines of a card's text as the reader splits them: a folded
// line joined, a quoted-printable value with its soft line breaks in it.
class VCardLines {
public:
    explicit VCardLines(std::string_view text);
    ~VCardLines();
    VCardLines(const VCardLines&) = delete;
    VCardLines& operator=(const VCardLines&) = delete;

    // The next logical line (valid until the next call) and its bytes as
    // the text holds them, line breaks included; false at the end.
    bool next(std::string_view& line, std::string_view& raw);

private:
    struct Cursor;
    std::unique_ptr<Cursor> m;
};

// A value in UTF-8 as the reader takes it: quoted-printable decoded, then
// converted from its CHARSET when it names one, else kept when it is UTF-8
// and taken as Windows-1252 when it is not; a NUL decoded goes.
std::string vCardValueUtf8(std::string_view value, bool quotedPrintable, std::string_view charset);

// Ends the line that begins at `start` of `out` as every written card's
// line ends: folded at 75 octets without cutting a UTF-8 sequence, CR LF.
void endVCardLine(std::string& out, size_t start);

// One card, version 3.0, each line folded at 75 octets and ended by CR LF.
void appendVCard(const Contact& c, std::string& out);

// Appends the contacts of every card in the file to the end of the list.
// With `kept`, each card is handed to it whole and its contact is added with
// the key it gives. Throws FileError, or NoVCardError when the file holds no
// card; after a failed read the cards before it stay in the list.
ImportSummary ImportVCards(PhonebookList& list, const QString& fileName, StatusReporter& status,
                           KeptCardSink* kept = nullptr);

// Appends the card kept for the contact in `row` and gives true; false
// when the contact has none.
using KeptCardSource = std::function<bool(int row, const Contact& c, std::string& out)>;

// Writes every contact of the list as a card, creating the file or
// replacing its content: a contact `kept` has a card for as that card, any
// other as appendVCard() writes it. Throws FileError; the file then holds
// what was written before the failure.
void ExportVCards(const PhonebookList& list, const QString& fileName, StatusReporter& status,
                  const KeptCardSource& kept = {});
