// SPDX-License-Identifier: GPL-3.0-or-later
// The matching rules of quick find and Find: a-z/A-Z folding only, prefix
// against one field, text anywhere in the six fields.
#include "core/commands/contactsearch.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

std::vector<Contact> people() {
    return {
        Contact::make("Smith", "Acme", "555-1234", "", "smith@acme.com", "Main St"),
        Contact::make("smithers", "Burns", "", "0555", "", ""),
        Contact::make("\xE9mile", "\xC4rzte AG", "", "", "", "Rue 5"),  // émile, Ärzte
        Contact::make("", "", "", "", "", ""),
    };
}

TEST(FirstWithPrefix, FoldsOnlyAsciiLetters) {
    const auto contacts = people();
    struct Case {
        ContactField field;
        const char* prefix;
        int expected;
    };
    const Case cases[] = {
        {ContactField::Name, "sm", 0},
        {ContactField::Name, "SMITHE", 1},
        {ContactField::Name, "smithersx", -1},  // longer than every name
        {ContactField::Name, "\xC9", -1},       // É does not fold onto é
        {ContactField::Name, "\xE9M", 2},
        {ContactField::Company, "bur", 1},
        {ContactField::Company, "\xE4", -1},  // ä does not fold onto Ä
        {ContactField::Company, "Acme Corporation", -1},
        {ContactField::Name, "", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(firstWithPrefix(contacts, c.field, c.prefix), c.expected) << c.prefix;
}

TEST(ContactsHolding, LooksInAllSixFields) {
    const auto contacts = people();
    using Ranges = std::vector<PhonebookList::RowRange>;
    // Phone of the first, Fax of the second.
    EXPECT_EQ(contactsHolding(contacts, "555", false), (Ranges{{0, 1}}));
    EXPECT_EQ(contactsHolding(contacts, "ACME.COM", false), (Ranges{{0, 0}}));
    EXPECT_EQ(contactsHolding(contacts, "rue", false), (Ranges{{2, 2}}));
    EXPECT_EQ(contactsHolding(contacts, "ST", false), (Ranges{{0, 0}}));
    EXPECT_EQ(contactsHolding(contacts, "nowhere", false), Ranges{});
    EXPECT_EQ(contactsHolding(contacts, "", false), Ranges{});
}

TEST(ContactsHolding, MatchCaseFindsOnlyExactText) {
    const auto contacts = people();
    using Ranges = std::vector<PhonebookList::RowRange>;
    EXPECT_EQ(contactsHolding(contacts, "smith", false), (Ranges{{0, 1}}));
    EXPECT_EQ(contactsHolding(contacts, "SMITH", false), (Ranges{{0, 1}}));
    // "smith" exactly: in the first one's e-mail and the second one's name.
    EXPECT_EQ(contactsHolding(contacts, "smith", true), (Ranges{{0, 1}}));
    EXPECT_EQ(contactsHolding(contacts, "Smith", true), (Ranges{{0, 0}}));
    EXPECT_EQ(contactsHolding(contacts, "SMITH", true), Ranges{});
    // Accented letters never fold, with or without Match case.
    EXPECT_EQ(contactsHolding(contacts, "\xE4rzte", false), Ranges{});
    EXPECT_EQ(contactsHolding(contacts, "\xC4RZTE", false), (Ranges{{2, 2}}));
}

}  // namespace

namespace {

// Beyond its head a long list is searched in slices side by side; the first
// match in list order must still win.
TEST(FirstWithPrefix, FindsTheFirstMatchOfALongList) {
    std::vector<Contact> contacts(400000, Contact::make("Miller", "", "", "", "", ""));
    for (size_t i : {399999u, 250000u, 160000u, 300000u})
        contacts[i] = Contact::make("Zed " + std::to_string(i), "", "", "", "", "");
    EXPECT_EQ(firstWithPrefix(contacts, ContactField::Name, "zed"), 160000);
    EXPECT_EQ(firstWithPrefix(contacts, ContactField::Name, "ZED 3"), 300000);
    EXPECT_EQ(firstWithPrefix(contacts, ContactField::Name, "nobody"), -1);
    contacts[7] = Contact::make("Zed", "", "", "", "", "");
    EXPECT_EQ(firstWithPrefix(contacts, ContactField::Name, "zed"), 7);
}

// A long list is searched in stretches side by side: the runs are the
// ones a search from the top finds, also a run that crosses from one
// stretch into the next.
TEST(ContactsHolding, ALongListGivesTheRunsInOrder) {
    using Ranges = std::vector<PhonebookList::RowRange>;
    const size_t n = 300000;
    const std::vector<std::pair<const char*, std::function<bool(size_t)>>> patterns = {
        {"every contact", [](size_t) { return true; }},
        {"every third", [](size_t i) { return i % 3 == 0; }},
        {"long runs", [](size_t i) { return (i / 9973) % 2 == 0; }},
        {"the last one", [n](size_t i) { return i == n - 1; }},
    };
    for (const auto& [what, holds] : patterns) {
        std::vector<Contact> contacts;
        contacts.reserve(n);
        Ranges expected;
        for (size_t i = 0; i < n; ++i) {
            const bool hit = holds(i);
            contacts.push_back(
                Contact::make("Person", "", hit ? "+1 555 NEEDLE" : "+1 555", "", "", ""));
            const int row = static_cast<int>(i);
            if (!hit)
                continue;
            if (!expected.empty() && expected.back().second + 1 == row)
                expected.back().second = row;
            else
                expected.emplace_back(row, row);
        }
        EXPECT_EQ(contactsHolding(contacts, "needle", false), expected) << what;
    }
}

}  // namespace
