// SPDX-License-Identifier: GPL-3.0-or-later
// The collation behind the three sorts, the sort keys, and the order they
// give a phonebook: stable, with selection and focus travelling along.
#include "core/commands/sortkeys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <random>

#include "core/model/phonebooklist.h"

namespace {

// Checks sorting from the bottom up: how Collation ranks two texts, which locale the environment
// selects, which text sortKeyText builds from a contact, and the order sortedOrder derives from
// both. That order is a list of old row numbers in their new sequence, which
// PhonebookList::reorder then applies. The two long-list tests build a reference order from
// Collation::appendKey and std::stable_sort and demand the same result. Before is one row of the
// pairwise table: first must rank ahead of second, and why is printed on failure.
struct Before {
    const char* first;
    const char* second;
    const char* why;
};

// Holds no state of its own; it turns each Before row into a separate test, so one wrong pair does
// not hide the others.
class CollationOrder : public ::testing::TestWithParam<Before> {};

TEST_P(CollationOrder, PutsTheFirstBeforeTheSecond) {
    // Static, so the rows run in one process share a single collation instead of building one per
    // row.
    static const Collation collation("en_US");
    const Before& c = GetParam();
    // Both directions are asked: a compare that returned a negative number whatever its arguments
    // would pass the first check but not the second.
    EXPECT_LT(collation.compare(c.first, c.second), 0) << c.why;
    EXPECT_GT(collation.compare(c.second, c.first), 0) << c.why;
}

// Texts are Windows-1252 bytes: \xC9 is É, \xE9 é, \xC5 Å, \xFF ÿ.
INSTANTIATE_TEST_SUITE_P(
    Properties, CollationOrder,
    ::testing::Values(Before{"smith", "Smith", "lower case first when otherwise equal"},
                      Before{"Smith", "smithers", "letters decide before case"},
                      Before{"apple", "Banana", "alphabetical, not by character code"},
                      Before{"Smithers", "Smith-Jones", "a hyphen weighs less than letters"},
                      Before{"Oliver", "O'Neil", "an apostrophe weighs less than letters"},
                      Before{"O'Neil", "Orson", "an apostrophe weighs less than letters"},
                      Before{"cook", "co-op", "the hyphen does not put co-op before cook"},
                      Before{"co-op", "copper", "nor after copper"},
                      Before{"Ann Lee", "Anna", "a blank before letters"},
                      Before{"A 9", "A1", "a blank before digits"},
                      Before{"9 Lives", "Acme", "digits before letters"},
                      Before{"Route 66", "Route A", "digits before letters inside a key"},
                      Before{"", "A", "the empty text first"},
                      Before{"Emile", "\xC9mile", "the accent only breaks the tie"},
                      Before{"\xC9mile", "Erik", "letters decide before accents"},
                      Before{"\xE9mile", "\xC9mile", "lower case accented first"},
                      Before{"\xC5ngstr\xF6m", "Berg",
                             "an accented letter files under its base letter"},
                      Before{"Acme \xFF"
                             "Zoe",
                             "Acmf \xFF"
                             "Adam",
                             "the company decides before the name"},
                      Before{" \xFF"
                             "Zoe",
                             "3M \xFF"
                             "Adam",
                             "an empty company before digits"}));

// Only inequality is demanded here, not which spelling comes first. If such keys compared equal,
// the sort would leave them mixed in whatever order the list had.
TEST(Collation, TellsApartKeysThatDifferOnlyByHyphenOrApostrophe) {
    const Collation collation("en_US");
    EXPECT_NE(collation.compare("coop", "co-op"), 0);
    EXPECT_NE(collation.compare("OBrien", "O'Brien"), 0);
    EXPECT_EQ(collation.compare("O'Brien", "O'Brien"), 0);
}

TEST(Collation, KeepsItsPropertiesInLocalesThatDefaultOtherwise) {
    // Danish sorts upper case first by default, Thai treats blanks and
    // punctuation as ignorable.
    for (const char* locale : {"da_DK", "th_TH", "", "xx_NOWHERE"}) {
        // The empty name and one that matches no locale must also give a working collation with
        // the same properties.
        const Collation collation(locale);
        EXPECT_LT(collation.compare("smith", "Smith"), 0) << locale;
        EXPECT_LT(collation.compare("Ann Lee", "Anna"), 0) << locale;
        // An empty company still leaves a blank in front of the \xFF, and that blank must rank
        // before "A". The literals are split after \xFF because a hex escape swallows the hex
        // digits that follow it, here the "Ad" of "Adam".
        EXPECT_LT(collation.compare(" \xFF"
                                    "Zoe",
                                    "A \xFF"
                                    "Adam"),
                  0)
            << locale;
    }
}

TEST(SortKeys, AreBuiltFromTheFieldsWithoutChangingThem) {
    const Contact c = Contact::make("Zoe", "Acme", "1", "2", "z@x", "Road", 4);
    EXPECT_EQ(sortKeyText(c, SortKind::Name), "Zoe");
    // The company key is the company, a blank, the byte \xFF and the name. The name therefore only
    // matters between equal companies.
    EXPECT_EQ(sortKeyText(c, SortKind::Company), "Acme \xFFZoe");
    EXPECT_EQ(sortKeyText(c, SortKind::Category), "4Zoe");
    Contact damaged = c;
    // The category is written out as a decimal number directly before the name, and a two-digit
    // value is neither clipped nor reduced to one digit.
    damaged.setCategory(12);
    EXPECT_EQ(sortKeyText(damaged, SortKind::Category), "12Zoe");
}

// Puts the three locale variables back when it goes out of scope. The environment belongs to the
// whole process, so values set by one test would otherwise reach the tests after it.
class EnvironmentGuard {
public:
    EnvironmentGuard() {
        // The value is copied into a string because the pointer from getenv may not survive a
        // later setenv. An unset variable leaves its slot without a value, which keeps it distinct
        // from one set to the empty text.
        for (int i = 0; i < 3; ++i)
            if (const char* v = std::getenv(kVars[i]))
                m_saved[i] = v;
    }
    ~EnvironmentGuard() {
        for (int i = 0; i < 3; ++i)
            set(kVars[i], m_saved[i] ? m_saved[i]->c_str() : nullptr);
    }
    // A null value removes the variable. The 1 makes setenv replace an existing value; with 0 the
    // old one would stay.
    static void set(const char* var, const char* value) {
        if (value != nullptr)
            setenv(var, value, 1);
        else
            unsetenv(var);
    }
    // m_saved runs parallel to this array by index, so both sizes and the loop bounds of 3 must
    // change together.
    static constexpr const char* kVars[3] = {"LC_ALL", "LC_COLLATE", "LANG"};

private:
    std::optional<std::string> m_saved[3];
};

TEST(CollationLocale, ComesFromTheFirstSetVariable) {
    // Must be created before the first set call, or it would save the test's values instead of the
    // real ones.
    EnvironmentGuard guard;
    struct Case {
        const char* lcAll;
        const char* lcCollate;
        const char* lang;
        const char* expected;
    };
    // An empty variable counts as unset, so the third row falls through to LANG, where the
    // encoding and the modifier are cut off. "C" and "POSIX" give the empty name, and they end the
    // search: in the fifth row LANG is not consulted although it holds de_DE.
    const Case cases[] = {
        {"de_DE.UTF-8", "sv_SE.UTF-8", "fr_FR.UTF-8", "de_DE"},
        {nullptr, "sv_SE.UTF-8", "fr_FR.UTF-8", "sv_SE"},
        {"", "", "fr_FR.ISO-8859-15@euro", "fr_FR"},
        {nullptr, nullptr, "C", ""},
        {"POSIX", nullptr, "de_DE", ""},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        // All three are written in each round, nulls included, so nothing is left over from the
        // row before.
        EnvironmentGuard::set("LC_ALL", c.lcAll);
        EnvironmentGuard::set("LC_COLLATE", c.lcCollate);
        EnvironmentGuard::set("LANG", c.lang);
        // Null pointers are replaced by "-" because streaming a null char pointer is undefined.
        EXPECT_EQ(collationLocaleFromEnvironment(), c.expected)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcCollate ? c.lcCollate : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}

// Entry k of order is the old index of the contact that comes k-th. Translating it to names makes
// a failure readable; the indices must be valid for contacts.
std::vector<std::string> namesInOrder(const std::vector<Contact>& contacts,
                                      const std::vector<int>& order) {
    std::vector<std::string> names;
    for (int i : order)
        names.emplace_back(contacts[static_cast<size_t>(i)].name());
    return names;
}

using Names = std::vector<std::string>;

TEST(SortedOrder, ByCompanyThenName) {
    const Collation collation("en_US");
    const std::vector<Contact> contacts = {
        Contact::make("Adam", "B", "", "", "", ""),  Contact::make("Zoe", "A", "", "", "", ""),
        Contact::make("Nemo", "", "", "", "", ""),   Contact::make("Bea", "A", "", "", "", ""),
        Contact::make("Kai", "7Up", "", "", "", ""),
    };
    // Nemo has no company and leads, "7Up" precedes the letters, and within company A Bea comes
    // before Zoe. Adam is last despite the earliest name, because B follows A.
    EXPECT_EQ(namesInOrder(contacts, sortedOrder(contacts, SortKind::Company, collation)),
              (Names{"Nemo", "Kai", "Bea", "Zoe", "Adam"}));
}

TEST(SortedOrder, ByCategoryThenNameWhateverTheNames) {
    const Collation collation("en_US");
    const std::vector<Contact> contacts = {
        Contact::make("Aaron", "", "", "", "", "", 1), Contact::make("Zed", "", "", "", "", "", 0),
        Contact::make("Mia", "", "", "", "", "", 5),   Contact::make("Abe", "", "", "", "", "", 0),
        Contact::make("Bob", "", "", "", "", "", 1),
    };
    // Aaron would be first by name, but category 1 puts him behind Abe and Zed of category 0.
    EXPECT_EQ(namesInOrder(contacts, sortedOrder(contacts, SortKind::Category, collation)),
              (Names{"Abe", "Zed", "Aaron", "Bob", "Mia"}));
}

TEST(SortedOrder, KeepsThePreviousOrderOfEqualKeys) {
    const Collation collation("en_US");
    // Equal names, told apart by their phone; also a pair equal but for a hyphen.
    const std::vector<Contact> contacts = {
        Contact::make("Lee", "", "3", "", "", ""), Contact::make("co-op", "", "1", "", "", ""),
        Contact::make("Lee", "", "1", "", "", ""), Contact::make("Abe", "", "", "", "", ""),
        Contact::make("Lee", "", "2", "", "", ""), Contact::make("co-op", "", "2", "", "", ""),
        Contact::make("coop", "", "", "", "", ""),
    };
    const std::vector<int> order = sortedOrder(contacts, SortKind::Name, collation);
    // Index 3 is Abe, the only name that ranks before the rest.
    EXPECT_EQ(order[0], 3);
    // The "Lee" contacts in the order they had.
    std::vector<int> lees, coops;
    for (int i : order) {
        if (contacts[static_cast<size_t>(i)].name() == "Lee")
            lees.push_back(i);
        if (contacts[static_cast<size_t>(i)].name() == "co-op")
            coops.push_back(i);
    }
    // The phones in this order are 3, 1, 2, so a sort that looked at them would give 2, 4, 0
    // instead.
    EXPECT_EQ(lees, (std::vector<int>{0, 2, 4}));
    EXPECT_EQ(coops, (std::vector<int>{1, 5}));
    // Sorting the sorted list again moves nothing.
    std::vector<Contact> sorted;
    for (int i : order)
        sorted.push_back(contacts[static_cast<size_t>(i)]);
    // The input is already in order, so the result must be the identity 0, 1, 2 and so on, equal
    // names included.
    const std::vector<int> again = sortedOrder(sorted, SortKind::Name, collation);
    for (size_t k = 0; k < again.size(); ++k)
        EXPECT_EQ(again[k], static_cast<int>(k));
}

TEST(SortedOrder, AppliedToTheListCarriesSelectionAndFocus) {
    const Collation collation("en_US");
    PhonebookList list;
    // The company is the very byte that separates company and name in a key; it must come through
    // the sort untouched, which the last check confirms.
    for (const char* name : {"d", "b", "e", "a", "c"})
        list.append(Contact::make(name, "\xFF", "", "", "", ""));
    list.setSelected(0, true);   // d
    list.setSelected(2, true);   // e
    list.setSelected(3, true);   // a
    list.setFocusMark(1, true);  // b
    // The order refers to the rows as they stand now, so nothing may be added or moved between
    // computing and applying it.
    list.reorder(sortedOrder(list.contacts(), SortKind::Name, collation));
    std::string names;
    for (const Contact& c : list.contacts())
        names += c.name();
    EXPECT_EQ(names, "abcde");
    // The marks follow the contacts, not the rows: a, d and e were at 3, 0 and 2 and are now at 0,
    // 3 and 4.
    EXPECT_EQ(list.selectedRows(), (std::vector<int>{0, 3, 4}));
    EXPECT_EQ(list.focusIndex(), 1);
    EXPECT_EQ(list.contactAt(0)->company(), "\xFF");
}

}  // namespace

namespace {

// Long lists are keyed on several threads and merged; the order must be the
// one a plain stable sort by the collation gives, ties and hyphens included.
TEST(SortedOrder, ALongListSortsAsAShortOneWould) {
    const Collation collation("en_US");
    // The fixed seed gives the same contacts on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    // Three draws from eight parts allow at most 512 names for 30000 contacts, so equal keys are
    // plentiful and stability is really put to work.
    const char* parts[] = {"a", "B", "c-", "'d", "E", "\xE9", " ", "1"};
    std::vector<Contact> contacts;
    for (int i = 0; i < 30000; ++i) {
        std::string name, company;
        for (int k = 0; k < 3; ++k)
            name += parts[rng() % std::size(parts)];
        company = parts[rng() % std::size(parts)];
        contacts.push_back(Contact::make(name, company, std::to_string(i), "", "", "",
                                         static_cast<int>(rng() % 6)));
    }
    for (SortKind kind : {SortKind::Name, SortKind::Company, SortKind::Category}) {
        // A pair compares its first string, and the second only when the first ones are equal. The
        // light key thus decides and the full key breaks ties.
        std::vector<std::pair<std::string, std::string>> keys;
        for (const Contact& c : contacts) {
            std::string light, full;
            collation.appendKey(sortKeyText(c, kind), false, light);
            collation.appendKey(sortKeyText(c, kind), true, full);
            keys.emplace_back(std::move(light), std::move(full));
        }
        std::vector<int> expected(contacts.size());
        // Starting from ascending indices lets the stable sort leave contacts with equal keys in
        // list order.
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] = static_cast<int>(i);
        std::stable_sort(expected.begin(), expected.end(), [&keys](int a, int b) {
            return keys[static_cast<size_t>(a)] < keys[static_cast<size_t>(b)];
        });
        EXPECT_EQ(sortedOrder(contacts, kind, collation), expected) << static_cast<int>(kind);
    }
}

}  // namespace

namespace {

// Keys longer than what a comparison sees at once, sharing long beginnings
// (one long company name for many contacts, family names told apart only
// at their ends), with equal keys that meet where one thread's stretch ends
// and the next begins, and ties broken by hyphens and apostrophes.
TEST(SortedOrder, LongKeysWithLongCommonBeginningsSortAsAStableSortWould) {
    const Collation collation("en_US");
    std::mt19937 rng(11);
    // The first three share their first 48 characters. The first two differ only in a hyphen
    // against a blank, the first and third only in the last letter.
    const char* companies[] = {"Nordlicht Versicherung AG, Niederlassung Hamburg-Altona",
                               "Nordlicht Versicherung AG, Niederlassung Hamburg Altona",
                               "Nordlicht Versicherung AG, Niederlassung Hamburg-Altonb", ""};
    const char* ends[] = {"a", "b", "-a", "'a", "A", "\xE1"};
    std::vector<Contact> contacts;
    for (int i = 0; i < 40000; ++i) {
        // Forty numbers and six endings allow at most 240 names for 40000 contacts, so long runs
        // of equal keys arise. Endings such as "a", "-a" and "'a" differ only in punctuation.
        const std::string name = "Schwarzenberger-Wittelsbach, Maximiliane Friederike " +
                                 std::to_string(rng() % 40) + ends[rng() % std::size(ends)];
        contacts.push_back(Contact::make(name, companies[rng() % std::size(companies)],
                                         std::to_string(i), "", "", "",
                                         static_cast<int>(rng() % 2)));
    }
    // The same contacts are sorted by each kind, so the long common beginning lies in the name, in
    // the company or behind the category digit.
    for (SortKind kind : {SortKind::Name, SortKind::Company, SortKind::Category}) {
        std::vector<std::pair<std::string, std::string>> keys;
        for (const Contact& c : contacts) {
            std::string light, full;
            collation.appendKey(sortKeyText(c, kind), false, light);
            collation.appendKey(sortKeyText(c, kind), true, full);
            keys.emplace_back(std::move(light), std::move(full));
        }
        std::vector<int> expected(contacts.size());
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] = static_cast<int>(i);
        // Compares whole strings, however late they differ, and so gives the reference for keys
        // with long common beginnings.
        std::stable_sort(expected.begin(), expected.end(), [&keys](int a, int b) {
            return keys[static_cast<size_t>(a)] < keys[static_cast<size_t>(b)];
        });
        EXPECT_EQ(sortedOrder(contacts, kind, collation), expected) << static_cast<int>(kind);
    }
}

}  // namespace
