// SPDX-License-Identifier: GPL-3.0-or-later
// Binding of card store entries to the records of a phonebook file, and the
// record hash they are bound by.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "core/cards/cardbinding.h"
#include "core/model/phonebookfile.h"

namespace {

// A record's hash stands for its content: one letter a record.
std::vector<uint64_t> hashesOf(const std::string& records) {
    return {records.begin(), records.end()};
}

struct EntryAt {
    char record;
    int position;
    // Where a save that was cut short meant the record to go, tried
    // first; none when `later` is 0.
    char later = 0;
    int laterPosition = -1;
};

struct BindingCase {
    const char* what;
    std::string records;  // the file now, one letter a record
    std::vector<EntryAt> entries;
    std::vector<int> entryOfRecord;
    std::vector<size_t> aside;
};

class BindingTest : public ::testing::TestWithParam<BindingCase> {};

TEST_P(BindingTest, BindsEachEntryToItsRecord) {
    const BindingCase& c = GetParam();
    std::vector<EntryPlace> places;
    for (size_t i = 0; i < c.entries.size(); ++i)
        if (const EntryAt& at = c.entries[i]; at.later != 0)
            places.push_back({i, at.laterPosition, static_cast<unsigned char>(at.later)});
    for (size_t i = 0; i < c.entries.size(); ++i) {
        const EntryAt& at = c.entries[i];
        places.push_back({i, at.position, static_cast<unsigned char>(at.record)});
    }
    const Binding b = bindEntries(hashesOf(c.records), places, c.entries.size());
    EXPECT_EQ(b.entryOfRecord, c.entryOfRecord);
    EXPECT_EQ(b.aside, c.aside);
}

const BindingCase kBindingCases[] = {
    {"nothing changed", "ABCD", {{'A', 0}, {'B', 1}, {'C', 2}, {'D', 3}}, {0, 1, 2, 3}, {}},
    {"sorted elsewhere", "DBCA", {{'A', 0}, {'B', 1}, {'C', 2}, {'D', 3}}, {3, 1, 2, 0}, {}},
    {"one record deleted", "ABD", {{'A', 0}, {'B', 1}, {'C', 2}, {'D', 3}}, {0, 1, 3}, {2}},
    {"one record changed", "ABXD", {{'A', 0}, {'B', 1}, {'C', 2}, {'D', 3}}, {0, 1, -1, 3}, {2}},
    {"a record added in front", "XABC", {{'A', 0}, {'B', 1}, {'C', 2}}, {-1, 0, 1, 2}, {}},
    // Equal records go to the entries in the order of their old positions,
    // after an entry still at its place has taken its own.
    {"equal records, sorted elsewhere", "BAA", {{'A', 0}, {'A', 1}, {'B', 2}}, {2, 1, 0}, {}},
    {"equal records, positions out of order", "AXA", {{'A', 9}, {'A', 7}}, {1, -1, 0}, {}},
    {"more equal entries than records", "A", {{'A', 0}, {'A', 1}, {'A', 2}}, {0}, {1, 2}},
    {"two entries name one position", "AA", {{'A', 0}, {'A', 0}}, {0, 1}, {}},
    {"position past the end", "BA", {{'A', 7}}, {-1, 0}, {}},
    {"position never saved", "BA", {{'A', -1}}, {-1, 0}, {}},
    {"empty file", "", {{'A', 0}, {'B', 1}}, {}, {0, 1}},
    {"no entries", "AB", {}, {-1, -1}, {}},
    // A save cut short between the card store and the phonebook file: the
    // file is the old one or the new one, and each entry finds its record
    // in either, also the one whose contact was changed.
    {"cut short, old file",
     "ABC",
     {{'A', 0, 'A', 1}, {'B', 1, 'X', 0}, {'C', 2, 'C', 2}},
     {0, 1, 2},
     {}},
    {"cut short, new file",
     "XAC",
     {{'A', 0, 'A', 1}, {'B', 1, 'X', 0}, {'C', 2, 'C', 2}},
     {1, 0, 2},
     {}},
    {"cut short, new file sorted again elsewhere",
     "CXA",
     {{'A', 0, 'A', 1}, {'B', 1, 'X', 0}, {'C', 2, 'C', 2}},
     {2, 1, 0},
     {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, BindingTest, ::testing::ValuesIn(kBindingCases),
                         [](const auto& param) {
                             std::string name;
                             for (const char* p = param.param.what; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

std::array<unsigned char, kRecordSize> patternRecord() {
    std::array<unsigned char, kRecordSize> r{};
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = static_cast<unsigned char>(i * 7 + 3);
    return r;
}

// The hash is stored in the card store: a change of its value on another
// machine or in another version would send every entry aside. The values
// are XXH64's with seed 0.
TEST(RecordHashTest, IsTheStoredValue) {
    const auto r = patternRecord();
    EXPECT_EQ(recordHash(r.data()), 0x763878230A163B6FULL);
    std::array<unsigned char, kRecordSize> zeros{};
    EXPECT_EQ(recordHash(zeros.data()), 0x04220BE8458FC95BULL);
}

TEST(RecordHashTest, EveryByteCounts) {
    const auto r = patternRecord();
    const uint64_t h = recordHash(r.data());
    for (size_t i = 0; i < kRecordSize; ++i) {
        auto changed = r;
        changed[i] ^= 0x01;
        EXPECT_NE(recordHash(changed.data()), h) << "byte " << i;
    }
}

}  // namespace
