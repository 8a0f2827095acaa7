// SPDX-License-Identifier: GPL-3.0-or-later
// Sort keys of the three Arrange Icons commands and the locale collation that
// orders them. The keys are built from a contact's Windows-1252 bytes and are
// decoded only for the comparison; no contact changes. Core only: no widgets.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/contact.h"

enum class SortKind { Name, Company, Category };

// The bytes a contact is ordered by: the Name; the Company, a blank, the byte
// 0xFF and the Name; or the category digit and the Name.
std::string sortKeyText(const Contact& c, SortKind kind);

// The user's collation locale as ICU names it, from the first of LC_ALL,
// LC_COLLATE and LANG that is set ("de_DE.UTF-8@euro" gives "de_DE"); empty
// (the root collation) for C, POSIX or nothing set.
std::string collationLocaleFromEnvironment();

// A locale collation that compares letters alphabetically first and looks at
// accents and case only between keys that are otherwise equal (lower case
// before upper case then), lets hyphens and apostrophes weigh less than every
// other character, and puts a blank before digits and digits before letters.
class Collation {
public:
    explicit Collation(const std::string& locale = collationLocaleFromEnvironment());
    ~Collation();
    Collation(const Collation&) = delete;
    Collation& operator=(const Collation&) = delete;

    // <0, 0 or >0 for two Windows-1252 texts.
    int compare(std::string_view a, std::string_view b) const;

    // Appends a binary key of the text to `out`; two texts compare as their
    // keys compare bytewise. `full` includes the hyphens and apostrophes,
    // which otherwise do not count at all.
    void appendKey(std::string_view text, bool full, std::string& out) const;

private:
    friend std::vector<int> sortedOrder(const std::vector<Contact>&, SortKind, const Collation&);
    // A copy of the collator for another thread; null when it cannot be made.
    struct UCollator* cloneCollator() const;

    struct Impl;
    std::unique_ptr<Impl> d;
};

// The order in which the contacts go: element k is the index of the contact
// that belongs at place k. Contacts with equal keys keep their order.
std::vector<int> sortedOrder(const std::vector<Contact>& contacts, SortKind kind,
                             const Collation& collation);
