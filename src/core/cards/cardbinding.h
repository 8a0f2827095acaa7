// SPDX-License-Identifier: GPL-3.0-or-later
// Which card store entry belongs to which phonebook record. A record has no
// room for an id, so an entry names its record by the record's position at
// the last save and a hash of its 247 bytes. At a load an entry whose record
// is still at its position binds at once; the others find their record by
// content, equal records in order; what is left over is kept aside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct CardEntry;

// A 64-bit hash of one record's 247 bytes (XXH64, seed 0). It is stored in
// the card store, so it is the same on every run and every machine.
uint64_t recordHash(const unsigned char* record);

struct Binding {
    // For each record, the index of its entry in the entries given; -1 for none.
    std::vector<int> entryOfRecord;
    // Indexes of the entries bound to no record, in increasing order.
    std::vector<size_t> aside;
};

// Binds `entries` to the records whose hashes `recordHashes` holds in file
// order. An entry binds at once when the record at its position has its
// hash. The rest go by content: for each hash, the unbound entries with that
// hash, in the order of their positions, pair with the unbound records with
// that hash in file order. Time linear in the records, n log n in the
// entries that did not bind at once.
Binding bindEntries(const std::vector<uint64_t>& recordHashes,
                    const std::vector<CardEntry>& entries);
