// SPDX-License-Identifier: GPL-3.0-or-later
// The CSV exports of other address books (Google Contacts in its current and
// its older form, Outlook, Thunderbird): their header line tells them apart
// from any other CSV file, and their columns are taken by name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/exchange/foreigncontact.h"

enum class ColumnRole {
    None,
    Given,
    Additional,
    Family,
    FullName,
    Company,
    Phone,
    Fax,
    PhoneLabel,  // Google's "Phone n - Label" / "Phone n - Type": a fax when it says so
    PhoneValue,  // Google's "Phone n - Value", a phone or a fax by its label
    Email,
    Formatted,  // the whole address, lines and all
    Street,
    Street2,
    City,
    Region,
    PostalCode,
    Country,
};

struct ColumnMeaning {
    ColumnRole role = ColumnRole::None;
    int group = 0;  // which address, or which Google phone, the column belongs to
};

// The meanings of a header line's columns when it is the header of a known
// export; none for any other line. Names are compared without regard to case
// or surrounding blanks.
std::optional<std::vector<ColumnMeaning>> knownHeaderColumns(const std::vector<std::string>& names);

// One record of such a file: phone, fax and e-mail are the first non-empty
// ones in column order; the address is the first one that has anything, from
// its formatted column when that is filled, else from its parts in street,
// city, region, postal code, country order joined by ", ".
ForeignContact mapKnownRecord(const std::vector<ColumnMeaning>& columns,
                              const std::vector<std::string>& values);
