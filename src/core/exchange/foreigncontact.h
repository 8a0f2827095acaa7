// SPDX-License-Identifier: GPL-3.0-or-later
// A contact as the address books of other programs hold it, in the pieces
// their files give (the parts of the name, the first phone, fax and e-mail,
// one address), turned into one of the program's contacts in one place, so
// that every reader of such files gives the same Name for the same pieces.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/exchange/exchangefile.h"
#include "core/model/contact.h"

struct ForeignContact {
    std::string family, given, additional;
    std::string formattedName;  // used when the parts of the name are all empty
    std::string company, phone, fax, email, address;
    // False when the reader knows that no value holds a line break, or a
    // byte above 0x7F.
    bool mayHoldBreaks = true;
    bool mayHoldHighBytes = true;

    // The contact, category 0. Name: "<family> <given>", then " <additional>"
    // when there is one (the program's names put the family name first);
    // without any part, the formatted name. Every value is one line: a run
    // of line breaks inside it becomes ", ". With `utf8` the pieces are
    // UTF-8 and are converted; otherwise they are the program's bytes
    // already. `changed` is set when a letter had to be put in its Latin
    // form. `originals`, when given, receives the fields' texts on one line
    // (keepOriginal()) where the contact's differ.
    Contact toContact(bool utf8, bool* changed = nullptr,
                      FieldOriginals* originals = nullptr) const;

    // The Name into `name`, as toContact() makes it: the parts of the name
    // that are not empty, each put on one line by `oneLine`, a blank between
    // them; without any part, the formatted name.
    template <class OneLine>
    void nameInto(std::string& name, OneLine&& oneLine) const {
        name.clear();
        for (const std::string* part : {&family, &given, &additional}) {
            const auto p = oneLine(*part);
            if (p.empty())
                continue;
            if (!name.empty())
                name.push_back(' ');
            name.append(p);
        }
        if (name.empty())
            name.assign(oneLine(formattedName));
    }
};

// Keeps in `slot` the value a file gave a field, in UTF-8, when the
// contact's text `held` differs from it or is longer than the phonebook file
// keeps of the field (fieldCapacity()); leaves `slot` empty otherwise.
// `value` is UTF-8 with `utf8` (a value that is not well-formed UTF-8 is
// taken as the program's bytes, as a vCard value is), else the program's
// bytes.
void keepOriginal(std::optional<std::string>& slot, ContactField field, std::string_view held,
                  std::string value, bool utf8);

// The value on one line: each run of CR and LF inside it becomes ", ", and
// line breaks at its ends go.
std::string oneLine(std::string_view value);
