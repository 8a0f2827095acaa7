// SPDX-License-Identifier: GPL-3.0-or-later
// What every exchange format shares, CSV and TSV as well as vCard: the file
// read in pieces as it arrives, an export written with its status texts, the
// bound on an imported value, the original texts an import keeps on
// request, and what an import reports besides its contacts. The readers and
// writers of each format build on it, never on each other.
#pragma once

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/contact.h"
#include "core/model/fileerror.h"

class PhonebookList;
class StatusReporter;

// The most bytes an imported value keeps: far more than any field of the
// phonebook file holds (which cuts it at the next save anyway), and little
// enough that no view slows down for a value of a huge line.
inline constexpr size_t kMaxImportedValue = 1024;
// The first kMaxImportedValue bytes of `value`, or a little fewer so as not
// to cut a UTF-8 sequence.
std::string_view boundedImportValue(std::string_view value);

// The text (UTF-8) of each field of an imported contact, in ContactField
// order, whose contact text differs from it: letters put in Latin form, a
// value cut, or one longer than the phonebook file keeps (fieldCapacity());
// none where the contact holds the field as the file gave it.
using FieldOriginals = std::array<std::optional<std::string>, kContactFieldCount>;

// The file's bytes as they arrive: `size` first, with the size of a regular
// file, then `piece` for each piece until it returns false or the file ends.
// Throws FileError when the file cannot be opened; gives the error of a read
// that failed later.
std::optional<FileError> readFileInPieces(const QString& fileName,
                                          const std::function<void(size_t)>& size,
                                          const std::function<bool(std::string_view)>& piece);

// Appends one record of a contact to an export's text; called for the
// contacts in list order, so `row` is the contact's index in the list.
using AppendRecord =
    std::function<void(int row, const Contact& c, char separator, std::string& out)>;

// An export: `header`, then a record of every contact in list order, with
// the status texts of an export. Throws FileError; the file then holds what
// was written before the failure.
void writeExchangeFile(const PhonebookList& list, const QString& fileName, std::string_view header,
                       const AppendRecord& append, char separator, StatusReporter& status);

struct CardOrigin;

// Where an import puts what a contact holds beyond the phonebook's fields
// (the card store): it gives the card key the contact is added with, 0 for
// none (PhonebookList::cardKey).
class KeptCardSink {
public:
    virtual ~KeptCardSink() = default;
    // A card of a vCard file, read whole (vcard.h), its base made by the
    // reader from `contact`.
    virtual int64_t keepCard(const Contact& contact, CardOrigin&& origin) = 0;
    // The original texts of a contact of a delimited file, of which at
    // least one field is given.
    virtual int64_t keepOriginals(const Contact& contact, FieldOriginals&& originals) = 0;
    // About this many cards are coming.
    virtual void expectCards(size_t) {}
};

// Shows the count of contacts an import has read so far, when events are
// due to run.
void reportImportProgress(int contacts, StatusReporter& status);
// Appends what an import read to the list, with their card keys (none, or
// one per contact), in parts with events let through between them, so that
// the window goes on painting while a million contacts go in.
void appendImported(PhonebookList& list, std::vector<Contact>&& contacts,
                    std::span<const int64_t> keys, StatusReporter& status);

// What an import did besides appending.
struct ImportSummary {
    int changedContacts = 0;  // contacts with a letter put in its Latin form
};
