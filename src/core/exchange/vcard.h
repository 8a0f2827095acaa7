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
#pragma once

#include <QString>
#include <memory>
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

private:
    struct State;
    std::unique_ptr<State> m;
};

// The contacts of every card in the file's bytes, in file order; a card cut
// off before its END:VCARD at the end of the file counts too. `changed`,
// when given, receives how many had a letter put in its Latin form.
std::vector<Contact> readVCards(std::string_view bytes, int* changed = nullptr);

// One card, version 3.0, each line folded at 75 octets and ended by CR LF.
void appendVCard(const Contact& c, std::string& out);

// Appends the contacts of every card in the file to the end of the list.
// Throws FileError, or NoVCardError when the file holds no card; after a
// failed read the cards before it stay in the list.
ImportSummary ImportVCards(PhonebookList& list, const QString& fileName, StatusReporter& status);

// Writes every contact of the list as a card, creating the file or
// replacing its content. Throws FileError; the file then holds what was
// written before the failure.
void ExportVCards(const PhonebookList& list, const QString& fileName, StatusReporter& status);
