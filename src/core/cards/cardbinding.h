// SPDX-License-Identifier: GPL-3.0-or-later
// Which card store entry belongs to which phonebook record. A record has no
// room for an id, so an entry names its record by the record's position at
// the last save and a hash of its 247 bytes. At a load an entry whose record
// is still at its position binds at once; the others find their record by
// content, equal records in order; what is left over is kept aside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// A 64-bit hash of one record's 247 bytes (XXH64, seed 0). It is stored in
// the card store, so it is the same on every run and every machine.
uint64_t recordHash(const unsigned char* record);

// One place where an entry's record may lie: its index and hash as the
// store keeps them (StoredPlace), the entry named by its index among the
// entries bound.
struct EntryPlace {
    size_t entry = 0;
    int position = -1;
    uint64_t recordHash = 0;
};

struct Binding {
    // For each record, the index of its entry; -1 for none.
    std::vector<int> entryOfRecord;
    // Indexes of the entries bound to no record, in increasing order.
    std::vector<size_t> aside;
};

// Binds `entryCount` entries to the records whose hashes `recordHashes`
// holds in file order, each entry to one record at most. An entry may have
// more than one place (where its record was to go and where it was, after
// a save cut short), the likelier first. A place binds at once when the
// record at its position has its hash. The rest go by content: for each
// hash, the places of unbound entries with that hash, in the order of their
// positions, pair with the unbound records with that hash in file order.
// Time linear in the records, n log n in the places that did not bind at
// once.
Binding bindEntries(const std::vector<uint64_t>& recordHashes, std::span<const EntryPlace> places,
                    size_t entryCount);
