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
#include "core/cards/cardstore.h"
#include "core/model/phonebookfile.h"

namespace {

// A record's hash stands for its content: one letter a record.
std::vector<uint64_t> hashesOf(const std::string& records) {
    return {records.begin(), records.end()};
}

struct EntryAt {
    char record;
    int position;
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
    std::vector<CardEntry> entries;
    for (const EntryAt& at : c.entries) {
        CardEntry e;
        e.recordHash = static_cast<unsigned char>(at.record);
        e.position = at.position;
        entries.push_back(e);
    }
    const Binding b = bindEntries(hashesOf(c.records), entries);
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
