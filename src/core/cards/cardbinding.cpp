// SPDX-License-Identifier: GPL-3.0-or-later
// Binding of card store entries to phonebook records, and the record hash.
#include "core/cards/cardbinding.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>

#include "core/model/phonebookfile.h"

namespace {

constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr uint64_t kPrime3 = 0x165667B19E3779F9ULL;
constexpr uint64_t kPrime4 = 0x85EBCA77C2B2AE63ULL;
constexpr uint64_t kPrime5 = 0x27D4EB2F165667C5ULL;

// The hash reads the bytes as little-endian words on every machine, so the
// stored hashes mean the same everywhere.
uint64_t read64(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    return v;
}
uint32_t read32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    return v;
}

uint64_t round(uint64_t acc, uint64_t input) {
    acc += input * kPrime2;
    acc = std::rotl(acc, 31);
    return acc * kPrime1;
}
uint64_t mergeRound(uint64_t acc, uint64_t value) {
    acc ^= round(0, value);
    return acc * kPrime1 + kPrime4;
}

uint64_t xxh64(const unsigned char* p, size_t len) {
    const unsigned char* const end = p + len;
    uint64_t h;
    if (len >= 32) {
        uint64_t v1 = kPrime1 + kPrime2, v2 = kPrime2, v3 = 0, v4 = 0 - kPrime1;
        for (; end - p >= 32; p += 32) {
            v1 = round(v1, read64(p));
            v2 = round(v2, read64(p + 8));
            v3 = round(v3, read64(p + 16));
            v4 = round(v4, read64(p + 24));
        }
        h = std::rotl(v1, 1) + std::rotl(v2, 7) + std::rotl(v3, 12) + std::rotl(v4, 18);
        h = mergeRound(h, v1);
        h = mergeRound(h, v2);
        h = mergeRound(h, v3);
        h = mergeRound(h, v4);
    } else {
        h = kPrime5;
    }
    h += len;
    for (; end - p >= 8; p += 8)
        h = std::rotl(h ^ round(0, read64(p)), 27) * kPrime1 + kPrime4;
    if (end - p >= 4) {
        h = std::rotl(h ^ (uint64_t{read32(p)} * kPrime1), 23) * kPrime2 + kPrime3;
        p += 4;
    }
    for (; p < end; ++p)
        h = std::rotl(h ^ (uint64_t{*p} * kPrime5), 11) * kPrime1;
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    h *= kPrime3;
    h ^= h >> 32;
    return h;
}

}  // namespace

uint64_t recordHash(const unsigned char* record) {
    return xxh64(record, kRecordSize);
}

Binding bindEntries(const std::vector<uint64_t>& recordHashes, std::span<const EntryPlace> places,
                    size_t entryCount) {
    const size_t records = recordHashes.size();
    Binding b;
    b.entryOfRecord.assign(records, -1);
    std::vector<bool> bound(entryCount, false);

    // Entries whose record is still where it was.
    std::vector<size_t> unbound;
    for (size_t k = 0; k < places.size(); ++k) {
        const EntryPlace& p = places[k];
        if (p.entry >= entryCount || bound[p.entry])
            continue;
        if (p.position >= 0 && static_cast<size_t>(p.position) < records &&
            recordHashes[static_cast<size_t>(p.position)] == p.recordHash &&
            b.entryOfRecord[static_cast<size_t>(p.position)] < 0) {
            b.entryOfRecord[static_cast<size_t>(p.position)] = static_cast<int>(p.entry);
            bound[p.entry] = true;
        } else {
            unbound.push_back(k);
        }
    }

    // The rest by content: grouped by hash, each group in the order of the
    // places' positions (their order given breaks ties), and handed out to
    // the unbound records of that hash as they come in the file.
    std::erase_if(unbound, [&](size_t k) { return bound[places[k].entry]; });
    if (!unbound.empty()) {
        std::sort(unbound.begin(), unbound.end(), [&](size_t x, size_t y) {
            const EntryPlace& a = places[x];
            const EntryPlace& c = places[y];
            if (a.recordHash != c.recordHash)
                return a.recordHash < c.recordHash;
            if (a.position != c.position)
                return a.position < c.position;
            return x < y;
        });
        // For each hash, the next of its places still to try and the end of its group.
        std::unordered_map<uint64_t, std::pair<size_t, size_t>> groups;
        groups.reserve(unbound.size());
        for (size_t k = 0; k < unbound.size();) {
            const uint64_t h = places[unbound[k]].recordHash;
            size_t end = k + 1;
            while (end < unbound.size() && places[unbound[end]].recordHash == h)
                ++end;
            groups.emplace(h, std::make_pair(k, end));
            k = end;
        }
        for (size_t r = 0; r < records; ++r) {
            if (b.entryOfRecord[r] >= 0)
                continue;
            const auto it = groups.find(recordHashes[r]);
            if (it == groups.end())
                continue;
            auto& [next, end] = it->second;
            // A place of an entry that another place has bound meanwhile is passed by.
            while (next < end && bound[places[unbound[next]].entry])
                ++next;
            if (next == end)
                continue;
            const size_t entry = places[unbound[next++]].entry;
            b.entryOfRecord[r] = static_cast<int>(entry);
            bound[entry] = true;
        }
    }
    for (size_t e = 0; e < entryCount; ++e)
        if (!bound[e])
            b.aside.push_back(e);
    return b;
}
