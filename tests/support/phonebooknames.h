// SPDX-License-Identifier: GPL-3.0-or-later
// The names of a phonebook's contacts in their order: what most tests of
// the list, its commands and its file compare.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "core/model/phonebookfile.h"
#include "core/model/phonebooklist.h"
#include "core/model/statusreporter.h"

inline std::vector<std::string> namesOf(const PhonebookList& list) {
    std::vector<std::string> names;
    for (const Contact& c : list.contacts())
        names.emplace_back(c.name());
    return names;
}

// As LoadPhonebook reads them from the file. Throws FileError.
inline std::vector<std::string> namesIn(const QString& phonebook) {
    PhonebookList list;
    NullStatusReporter quiet;
    LoadPhonebook(list, phonebook, quiet);
    return namesOf(list);
}
