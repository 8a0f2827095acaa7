// SPDX-License-Identifier: GPL-3.0-or-later
// The collation is ICU's for the user's locale with its attributes pinned, so
// that every locale keeps the properties the sorts rely on (some locales sort
// upper case first or treat blanks as ignorable by default). Hyphens and
// apostrophes are left out of the main key and only break ties between keys
// that are otherwise equal, as the classic word sort does: "O'Neil" files
// under "ONeil", not before every other name starting with O.
#include "core/commands/sortkeys.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/commands/parallel.h"
#include "core/model/ansicodec.h"

namespace {

bool weighsLess(unsigned char b) {
    return b == '-' || b == '\'';
}

}  // namespace

std::string sortKeyText(const Contact& c, SortKind kind) {
    std::string key;
    switch (kind) {
        case SortKind::Name:
            key = c.name();
            break;
        case SortKind::Company:
            key.reserve(c.company().size() + 2 + c.name().size());
            key.append(c.company());
            key.push_back(' ');
            key.push_back('\xFF');
            key.append(c.name());
            break;
        case SortKind::Category:
            // A damaged file can carry any byte value; it is written out in
            // full, as a number would be.
            key = std::to_string(c.category());
            key.append(c.name());
            break;
    }
    return key;
}

std::string collationLocaleFromEnvironment() {
    std::string value;
    for (const char* var : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* v = std::getenv(var);
        if (v != nullptr && *v != '\0') {
            value = v;
            break;
        }
    }
    value = value.substr(0, value.find_first_of(".@"));
    if (value == "C" || value == "POSIX")
        value.clear();
    return value;
}

namespace {

// Makes binary keys with one collator; not shareable between threads, so
// every thread that builds keys has one of its own.
class KeyMaker {
public:
    explicit KeyMaker(UCollator* coll) : m_coll(coll) {}

    void append(std::string_view text, bool full, std::string& out) {
        m_text.clear();
        for (unsigned char b : text)
            if (full || !weighsLess(b))
                m_text.push_back(static_cast<char16_t>(ansi::toUnicode(b)));
        const auto* u = reinterpret_cast<const UChar*>(m_text.data());
        const auto len = static_cast<int32_t>(m_text.size());
        int32_t n =
            ucol_getSortKey(m_coll, u, len, m_key.data(), static_cast<int32_t>(m_key.size()));
        if (n > static_cast<int32_t>(m_key.size())) {
            m_key.resize(static_cast<size_t>(n));
            n = ucol_getSortKey(m_coll, u, len, m_key.data(), static_cast<int32_t>(m_key.size()));
        }
        // The key's closing zero byte is left off; keys then compare as
        // byte strings, and no key holds a zero byte otherwise.
        if (n > 0)
            out.append(reinterpret_cast<const char*>(m_key.data()), static_cast<size_t>(n - 1));
    }

private:
    UCollator* m_coll;
    std::u16string m_text;
    std::vector<uint8_t> m_key = std::vector<uint8_t>(256);
};

}  // namespace

struct Collation::Impl {
    UCollator* coll = nullptr;
    std::unique_ptr<KeyMaker> keys;
};

Collation::Collation(const std::string& locale) : d(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    d->coll = ucol_open(locale.c_str(), &status);
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        d->coll = ucol_open("", &status);
    }
    ucol_setAttribute(d->coll, UCOL_STRENGTH, UCOL_TERTIARY, &status);
    ucol_setAttribute(d->coll, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    ucol_setAttribute(d->coll, UCOL_CASE_FIRST, UCOL_LOWER_FIRST, &status);
    ucol_setAttribute(d->coll, UCOL_NUMERIC_COLLATION, UCOL_OFF, &status);
    d->keys = std::make_unique<KeyMaker>(d->coll);
}

Collation::~Collation() {
    d->keys.reset();
    if (d->coll != nullptr)
        ucol_close(d->coll);
}

void Collation::appendKey(std::string_view text, bool full, std::string& out) const {
    d->keys->append(text, full, out);
}

int Collation::compare(std::string_view a, std::string_view b) const {
    for (bool full : {false, true}) {
        std::string ka, kb;
        appendKey(a, full, ka);
        appendKey(b, full, kb);
        if (int r = ka.compare(kb); r != 0)
            return r < 0 ? -1 : 1;
    }
    return 0;
}

UCollator* Collation::cloneCollator() const {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* c = ucol_clone(d->coll, &status);
    return U_SUCCESS(status) ? c : nullptr;
}

namespace {

// One contact's key as the sort sees it: its first eight bytes as a number,
// so that most comparisons touch no other memory, and the rest.
struct Entry {
    uint64_t head;
    const char* rest;
    uint32_t restLength;
    uint32_t row;
};

bool operator<(const Entry& a, const Entry& b) {
    if (a.head != b.head)
        return a.head < b.head;
    const uint32_t n = std::min(a.restLength, b.restLength);
    if (n > 0)
        if (int r = std::memcmp(a.rest, b.rest, n); r != 0)
            return r < 0;
    if (a.restLength != b.restLength)
        return a.restLength < b.restLength;
    // Equal keys keep the order they had: the sort is stable.
    return a.row < b.row;
}

bool sameKey(const Entry& a, const Entry& b) {
    return a.head == b.head && a.restLength == b.restLength &&
           std::memcmp(a.rest, b.rest, a.restLength) == 0;
}

// The keys of one slice of the list, built by one thread into one block.
struct Slice {
    size_t begin = 0, end = 0;
    std::string bytes;
    std::vector<uint32_t> offsets;  // end - begin + 1
    std::vector<Entry> entries;
};

// `light[i]` tells whether contact i's key text holds a hyphen or apostrophe;
// for those `full[i]` gets the key that counts them. Every slice writes only
// its own elements.
void buildSlice(const std::vector<Contact>& contacts, SortKind kind, KeyMaker& maker, Slice& slice,
                std::vector<uint8_t>& light, std::vector<std::string>& full) {
    const size_t n = slice.end - slice.begin;
    slice.offsets.reserve(n + 1);
    slice.bytes.reserve(n * 40);
    std::string text;
    for (size_t i = slice.begin; i < slice.end; ++i) {
        slice.offsets.push_back(static_cast<uint32_t>(slice.bytes.size()));
        text = sortKeyText(contacts[i], kind);
        light[i] = std::any_of(text.begin(), text.end(),
                               [](char c) { return weighsLess(static_cast<unsigned char>(c)); });
        maker.append(text, false, slice.bytes);
        if (light[i])
            maker.append(text, true, full[i]);
    }
    slice.offsets.push_back(static_cast<uint32_t>(slice.bytes.size()));
    // The block no longer grows: pointers into it stay valid.
    slice.entries.resize(n);
    for (size_t k = 0; k < n; ++k) {
        const char* key = slice.bytes.data() + slice.offsets[k];
        const uint32_t len = slice.offsets[k + 1] - slice.offsets[k];
        uint64_t head = 0;
        for (uint32_t b = 0; b < 8; ++b)
            head = (head << 8) | (b < len ? static_cast<unsigned char>(key[b]) : 0u);
        const uint32_t skip = std::min<uint32_t>(len, 8);
        slice.entries[k] = {head, key + skip, len - skip, static_cast<uint32_t>(slice.begin + k)};
    }
    std::sort(slice.entries.begin(), slice.entries.end());
}

// Merges two sorted runs on `threads` threads: each thread writes one stretch
// of the result, found by a binary search for where it starts in each run.
std::vector<Entry> parallelMerge(const std::vector<Entry>& a, const std::vector<Entry>& b,
                                 size_t threads) {
    const size_t total = a.size() + b.size();
    std::vector<Entry> out(total);
    // How many of the first d results come from a. No two entries are equal
    // (their rows differ), so the split is unique.
    auto split = [&a, &b](size_t d) {
        size_t lo = d > b.size() ? d - b.size() : 0, hi = std::min(d, a.size());
        while (lo < hi) {
            const size_t i = lo + (hi - lo) / 2;
            if (a[i] < b[d - i - 1])
                lo = i + 1;
            else
                hi = i;
        }
        return lo;
    };
    auto mergeStretch = [&](size_t t) {
        const size_t d0 = total * t / threads, d1 = total * (t + 1) / threads;
        const size_t i0 = split(d0), i1 = split(d1);
        std::merge(a.begin() + static_cast<std::ptrdiff_t>(i0),
                   a.begin() + static_cast<std::ptrdiff_t>(i1),
                   b.begin() + static_cast<std::ptrdiff_t>(d0 - i0),
                   b.begin() + static_cast<std::ptrdiff_t>(d1 - i1),
                   out.begin() + static_cast<std::ptrdiff_t>(d0));
    };
    runInParallel(threads, mergeStretch);
    return out;
}

// Below this many contacts one thread is quicker than starting others.
constexpr size_t kParallelFrom = 20000;

}  // namespace

std::vector<int> sortedOrder(const std::vector<Contact>& contacts, SortKind kind,
                             const Collation& collation) {
    const size_t n = contacts.size();
    size_t threads = 1;
    if (n >= kParallelFrom)
        threads = parallelThreads();

    std::vector<Slice> slices(threads);
    std::vector<uint8_t> light(n);
    std::vector<std::string> full(n);
    for (size_t t = 0; t < threads; ++t) {
        slices[t].begin = n * t / threads;
        slices[t].end = n * (t + 1) / threads;
    }
    if (threads == 1) {
        KeyMaker maker(collation.d->coll);
        buildSlice(contacts, kind, maker, slices[0], light, full);
    } else {
        std::vector<UCollator*> clones(threads, nullptr);
        for (size_t t = 0; t < threads; ++t)
            clones[t] = collation.cloneCollator();
        runInParallel(threads, [&](size_t t) {
            KeyMaker maker(clones[t] != nullptr ? clones[t] : collation.d->coll);
            buildSlice(contacts, kind, maker, slices[t], light, full);
        });
        for (UCollator* c : clones)
            if (c != nullptr)
                ucol_close(c);
        // If a clone failed, that slice used the shared collator at the same
        // time as another; only a failed allocation gets there.
    }

    // Merge the sorted slices pairwise, each merge shared by all threads.
    std::vector<std::vector<Entry>> runs;
    for (Slice& sl : slices)
        runs.push_back(std::move(sl.entries));
    while (runs.size() > 1) {
        std::vector<std::vector<Entry>> merged;
        for (size_t k = 0; k + 1 < runs.size(); k += 2)
            merged.push_back(parallelMerge(runs[k], runs[k + 1], threads));
        if (runs.size() % 2 == 1)
            merged.push_back(std::move(runs.back()));
        runs = std::move(merged);
    }
    std::vector<Entry> entries = runs.empty() ? std::vector<Entry>{} : std::move(runs.front());

    std::vector<int> order(n);
    for (size_t k = 0; k < n; ++k)
        order[k] = static_cast<int>(entries[k].row);
    // Keys equal without their hyphens and apostrophes are told apart by
    // them; such runs are short and few.
    for (size_t i = 0; i < n;) {
        size_t j = i + 1;
        bool anyLight = light[entries[i].row] != 0;
        while (j < n && sameKey(entries[j], entries[i]))
            anyLight |= light[entries[j++].row] != 0;
        if (j - i > 1 && anyLight) {
            // Without hyphens or apostrophes the full key is the one sorted by.
            std::vector<std::pair<std::string, int>> run;
            run.reserve(j - i);
            for (size_t m = i; m < j; ++m) {
                const Entry& e = entries[m];
                if (light[e.row]) {
                    run.emplace_back(std::move(full[e.row]), static_cast<int>(e.row));
                    continue;
                }
                std::string key;
                for (int b = 7; b >= 0; --b)
                    if (const char c = static_cast<char>((e.head >> (8 * b)) & 0xFF); c != 0)
                        key.push_back(c);
                key.append(e.rest, e.restLength);
                run.emplace_back(std::move(key), static_cast<int>(e.row));
            }
            std::stable_sort(run.begin(), run.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            for (size_t m = i; m < j; ++m)
                order[m] = run[m - i].second;
        }
        i = j;
    }
    return order;
}
