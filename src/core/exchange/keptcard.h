// SPDX-License-Identifier: GPL-3.0-or-later
// A kept card written back (CardOrigin, vcard.h): as version 3.0, with only
// the properties rewritten that stand for a field changed since the card was
// read or last written, and every other property as the card holds it, so
// that a card goes through the program without losing what the phonebook
// file has no room for.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/exchange/vcard.h"
#include "core/model/contact.h"

// Appends the card of `origin` for the contact `now`, whose fields were
// `base` when the card was read or last written. A field that differs
// between the two rewrites its properties: FN and N for the Name, the first
// component of the ORG taken for the Company, the value of the TEL or EMAIL
// taken for the Phone, Fax and EMail, the ADR taken for the Address, and in
// CATEGORIES the category's name. A field emptied drops its property; a
// field the card had none for gets a new one before END. Every other
// property stays as the card holds it: byte for byte where it is 3.0 already
// (folded at 75 octets, CR LF, UTF-8), else converted to 3.0 (see
// keptcard.cpp). The UID is origin.uid: added when the card has none,
// rewritten when it differs from the card's. A card without N or FN gets the
// one 3.0 asks for.
void appendKeptCard(const CardOrigin& origin, const Contact& now, const Contact& base,
                    std::string& out);

// The same for a card whose parts lie elsewhere (in one block of many
// cards, say), with the base as its texts.
struct KeptCardParts {
    std::string_view card, uid, version;
    CardPlaces places;
    const FieldOriginals* originals = nullptr;  // none: no field was changed
};
struct FieldBase {
    std::array<std::string_view, kContactFieldCount> texts;  // Windows-1252
    int category = 0;
    static FieldBase of(const Contact& c);
};
void appendKeptCard(const KeptCardParts& card, const Contact& now, const FieldBase& base,
                    std::string& out);

// The card, version 3.0, that an export writes for `c` (as appendVCard
// does), with the original texts (UTF-8) where given: for a contact that
// came from a file of comma- or tab-separated values, so that its kept card
// gives those texts back.
std::string cardOfFields(const Contact& c, const FieldOriginals& originals);
