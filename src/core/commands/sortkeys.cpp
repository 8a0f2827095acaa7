// SPDX-License-Identifier: GPL-3.0-or-later
// The collation is ICU's for the user's locale with its attributes pinned, so
// that every locale keeps the properties the sorts rely on (some locales sort
// upper case first or treat blanks as ignorable by default). Hyphens and
// apostrophes are left out of the main key and only break ties between keys
// that are otherwise equal, as the classic word sort does: "O'Neil" files
// under "ONeil", not before every other name starting with O.
#include "core/commands/sortkeys.h"

#include <sys/mman.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "core/commands/parallel.h"
#include "core/model/ansicodec.h"

namespace {

bool weighsLess(unsigned char b) {
    return b == '-' || b == '\'';
}

}  // namespace

namespace {

void appendSortKeyText(const Contact& c, SortKind kind, std::string& key) {
    switch (kind) {
        case SortKind::Name:
            key.append(c.name());
            break;
        case SortKind::Company:
            key.append(c.company());
            key.push_back(' ');
            key.push_back('\xFF');
            key.append(c.name());
            break;
        case SortKind::Category:
            // A damaged file can carry any byte value; it is written out in
            // full, as a number would be.
            key.append(std::to_string(c.category()));
            key.append(c.name());
            break;
    }
}

}  // namespace

std::string sortKeyText(const Contact& c, SortKind kind) {
    std::string key;
    key.reserve(c.company().size() + 2 + c.name().size());
    appendSortKeyText(c, kind, key);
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
    explicit KeyMaker(UCollator* coll) : m_coll(coll) {
        for (int b = 0; b < 256; ++b)
            m_unicode[b] = static_cast<char16_t>(ansi::toUnicode(static_cast<unsigned char>(b)));
    }

    void append(std::string_view text, bool full, std::string& out) {
        m_text.clear();
        for (unsigned char b : text)
            if (full || !weighsLess(b))
                m_text.push_back(m_unicode[b]);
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
    char16_t m_unicode[256];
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

// One contact's key as the sort sees it: its first bytes as numbers, so
// that most comparisons touch no other memory (the keys of a phonebook
// share long beginnings: many contacts of one company, many of one family),
// and the rest.
constexpr size_t kHeadWords = 6;
constexpr size_t kHeadBytes = kHeadWords * 8;

struct Entry {
    uint64_t head[kHeadWords];
    const char* rest;
    uint32_t restLength;
    uint32_t row;
};

// The key bytes alone decide; <0, 0 or >0.
int compareKeys(const Entry& a, const Entry& b) {
    for (size_t w = 0; w < kHeadWords; ++w)
        if (a.head[w] != b.head[w])
            return a.head[w] < b.head[w] ? -1 : 1;
    const uint32_t n = std::min(a.restLength, b.restLength);
    if (n > 0)
        if (int r = std::memcmp(a.rest, b.rest, n); r != 0)
            return r;
    if (a.restLength != b.restLength)
        return a.restLength < b.restLength ? -1 : 1;
    return 0;
}

bool operator<(const Entry& a, const Entry& b) {
    if (int r = compareKeys(a, b); r != 0)
        return r < 0;
    // Equal keys keep the order they had: the sort is stable.
    return a.row < b.row;
}

Entry entryFor(const char* key, uint32_t length, uint32_t row) {
    Entry e;
    const uint32_t inHead = std::min<uint32_t>(length, kHeadBytes);
    for (uint64_t& word : e.head)
        word = 0;
    for (uint32_t b = 0; b < inHead; ++b)
        e.head[b / 8] |= uint64_t{static_cast<unsigned char>(key[b])} << (8 * (7 - b % 8));
    e.rest = key + inHead;
    e.restLength = length - inHead;
    e.row = row;
    return e;
}

// The key an entry stands for, whole (no key holds a zero byte, so the zero
// bytes of the head are padding).
std::string wholeKey(const Entry& e) {
    std::string key;
    for (size_t b = 0; b < kHeadBytes; ++b)
        if (const char c = static_cast<char>((e.head[b / 8] >> (8 * (7 - b % 8))) & 0xFF); c != 0)
            key.push_back(c);
    key.append(e.rest, e.restLength);
    return key;
}

// An array that is not filled in on allocation: each thread first touches
// the part it writes, so the pages come in on every thread at once. A large
// one asks for large pages: a million entries in small pages are some
// sixteen thousand page faults, which cost more than sorting them.
template <typename T>
class RawArray {
public:
    static_assert(std::is_trivially_default_constructible_v<T> &&
                  std::is_trivially_destructible_v<T>);
    explicit RawArray(size_t n) {
        constexpr size_t kLargePage = size_t{2} << 20;
        size_t bytes = n * sizeof(T);
        if (bytes >= 2 * kLargePage) {
            bytes = (bytes + kLargePage - 1) / kLargePage * kLargePage;
            m_data = static_cast<T*>(std::aligned_alloc(kLargePage, bytes));
#ifdef MADV_HUGEPAGE
            if (m_data != nullptr)
                ::madvise(m_data, bytes, MADV_HUGEPAGE);
#endif
        } else if (bytes > 0) {
            m_data = static_cast<T*>(std::malloc(bytes));
        }
        if (bytes > 0 && m_data == nullptr)
            throw std::bad_alloc();
    }
    ~RawArray() {
        std::free(m_data);
    }
    RawArray(const RawArray&) = delete;
    RawArray& operator=(const RawArray&) = delete;

    T* data() {
        return m_data;
    }
    T& operator[](size_t i) {
        return m_data[i];
    }
    const T& operator[](size_t i) const {
        return m_data[i];
    }

private:
    T* m_data = nullptr;
};

// The contacts are keyed in chunks that the threads take in turn, so that
// a thread that is held up holds up nobody else. A chunk's keys lie in one
// block of its own, and so do the keys that count hyphens and apostrophes,
// made only for the contacts whose key text holds one.
constexpr size_t kChunk = 4096;

struct Chunk {
    std::string bytes;
    std::string fullBytes;
    struct Full {
        uint32_t row, begin, end;
    };
    std::vector<Full> full;  // by row

    std::string_view fullKey(uint32_t row) const {
        const auto it = std::lower_bound(full.begin(), full.end(), row,
                                         [](const Full& f, uint32_t r) { return f.row < r; });
        if (it == full.end() || it->row != row)
            return {};
        return std::string_view(fullBytes).substr(it->begin, it->end - it->begin);
    }
};

void keyChunk(const std::vector<Contact>& contacts, SortKind kind, KeyMaker& maker, size_t c,
              Chunk& chunk, RawArray<Entry>& entries) {
    const size_t begin = c * kChunk, end = std::min(contacts.size(), begin + kChunk);
    // Only what lies beyond the head goes into the block.
    std::vector<uint32_t> restAt;
    restAt.reserve(end - begin);
    std::string text, key;
    for (size_t i = begin; i < end; ++i) {
        text.clear();
        appendSortKeyText(contacts[i], kind, text);
        key.clear();
        maker.append(text, false, key);
        entries[i] =
            entryFor(key.data(), static_cast<uint32_t>(key.size()), static_cast<uint32_t>(i));
        restAt.push_back(static_cast<uint32_t>(chunk.bytes.size()));
        chunk.bytes.append(key, key.size() - entries[i].restLength, entries[i].restLength);
        if (std::any_of(text.begin(), text.end(),
                        [](char ch) { return weighsLess(static_cast<unsigned char>(ch)); })) {
            const auto from = static_cast<uint32_t>(chunk.fullBytes.size());
            maker.append(text, true, chunk.fullBytes);
            chunk.full.push_back(
                {static_cast<uint32_t>(i), from, static_cast<uint32_t>(chunk.fullBytes.size())});
        }
    }
    // The block no longer grows: pointers into it stay valid.
    for (size_t i = begin; i < end; ++i)
        entries[i].rest = chunk.bytes.data() + restAt[i - begin];
}

// Keys equal without their hyphens and apostrophes are told apart by them:
// the entries [i, j) are such a run, each sorted again by its full key
// (which is its key when it holds neither), keeping their order otherwise.
void breakLightTie(const Entry* run, size_t length, const std::vector<Chunk>& chunks, int* order) {
    std::vector<std::pair<std::string, int>> keys;
    keys.reserve(length);
    bool anyLight = false;
    for (size_t m = 0; m < length; ++m) {
        const Entry& e = run[m];
        const std::string_view full = chunks[e.row / kChunk].fullKey(e.row);
        anyLight |= !full.empty();
        keys.emplace_back(full.empty() ? wholeKey(e) : std::string(full), static_cast<int>(e.row));
    }
    if (!anyLight)
        return;
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t m = 0; m < length; ++m)
        order[m] = keys[m].second;
}

// Whether any contact of chunk range holds a hyphen or apostrophe in its key text.
bool anyLightKey(const std::vector<Chunk>& chunks) {
    return std::any_of(chunks.begin(), chunks.end(),
                       [](const Chunk& c) { return !c.full.empty(); });
}

// Sorts the entries and writes the rows in their order, on `threads`
// threads: each sorts one slice; then each merges one stretch of the result
// from the pieces of every slice that belong there. The stretches are cut
// by splitter keys sampled from the sorted slices, each piece beginning at
// the first entry whose key is not below its splitter: equal keys fall in
// one stretch, where their ties are broken.
void sortIntoOrder(RawArray<Entry>& entries, size_t n, size_t threads,
                   const std::vector<Chunk>& chunks, std::vector<int>& order) {
    auto sliceBegin = [n, threads](size_t t) { return n * t / threads; };
    Entry* all = entries.data();
    runInParallel(threads,
                  [&](size_t t) { std::sort(all + sliceBegin(t), all + sliceBegin(t + 1)); });

    // Evenly spaced samples of every slice, sorted; every so many of them
    // split the result.
    const size_t perSlice = 8 * threads;
    std::vector<Entry> samples;
    samples.reserve(threads * perSlice);
    for (size_t t = 0; t < threads; ++t) {
        const size_t b = sliceBegin(t), len = sliceBegin(t + 1) - b;
        for (size_t k = 0; k < perSlice && len > 0; ++k)
            samples.push_back(all[b + len * k / perSlice]);
    }
    std::sort(samples.begin(), samples.end());
    auto keyBelow = [](const Entry& a, const Entry& b) { return compareKeys(a, b) < 0; };

    // cut[t][j]: where stretch j begins in slice t; stretch `threads` is its end.
    std::vector<std::vector<size_t>> cut(threads, std::vector<size_t>(threads + 1));
    for (size_t t = 0; t < threads; ++t) {
        cut[t][0] = sliceBegin(t);
        for (size_t j = 1; j < threads; ++j)
            cut[t][j] = static_cast<size_t>(
                std::lower_bound(all + sliceBegin(t), all + sliceBegin(t + 1),
                                 samples[samples.size() * j / threads], keyBelow) -
                all);
        cut[t][threads] = sliceBegin(t + 1);
    }
    std::vector<size_t> outBegin(threads + 1, 0);
    for (size_t j = 0; j < threads; ++j) {
        size_t size = 0;
        for (size_t t = 0; t < threads; ++t)
            size += cut[t][j + 1] - cut[t][j];
        outBegin[j + 1] = outBegin[j] + size;
    }

    const bool ties = anyLightKey(chunks);
    runInParallel(threads, [&](size_t j) {
        // A tournament of the pieces by their next entry: each node holds
        // the piece whose entry is the smaller of its two children's, the
        // root the next of all; -1 is a piece run out.
        std::vector<const Entry*> next, last;
        for (size_t t = 0; t < threads; ++t) {
            next.push_back(all + cut[t][j]);
            last.push_back(all + cut[t][j + 1]);
        }
        size_t leaves = 1;
        while (leaves < threads)
            leaves *= 2;
        std::vector<int> tree(2 * leaves, -1);
        auto pick = [&](int a, int b) {
            if (a < 0 || b < 0)
                return a < 0 ? b : a;
            return *next[static_cast<size_t>(b)] < *next[static_cast<size_t>(a)] ? b : a;
        };
        for (size_t t = 0; t < threads; ++t)
            tree[leaves + t] = next[t] < last[t] ? static_cast<int>(t) : -1;
        for (size_t i = leaves - 1; i >= 1; --i)
            tree[i] = pick(tree[2 * i], tree[2 * i + 1]);
        int* out = order.data() + outBegin[j];
        // The run of equal keys that ends at the last entry taken.
        std::vector<Entry> run;
        auto endRun = [&](size_t at) {
            if (run.size() > 1)
                breakLightTie(run.data(), run.size(), chunks, out + at - run.size());
            run.clear();
        };
        const size_t size = outBegin[j + 1] - outBegin[j];
        for (size_t k = 0; k < size; ++k) {
            const auto winner = static_cast<size_t>(tree[1]);
            const Entry& e = *next[winner]++;
            out[k] = static_cast<int>(e.row);
            if (ties) {
                if (!run.empty() && compareKeys(run.front(), e) != 0)
                    endRun(k);
                run.push_back(e);
            }
            size_t i = leaves + winner;
            if (next[winner] == last[winner])
                tree[i] = -1;
            for (i /= 2; i >= 1; i /= 2)
                tree[i] = pick(tree[2 * i], tree[2 * i + 1]);
        }
        endRun(size);
    });
}

// Below this many contacts one thread is quicker than starting others.
constexpr size_t kParallelFrom = 20000;

}  // namespace

std::vector<int> sortedOrder(const std::vector<Contact>& contacts, SortKind kind,
                             const Collation& collation) {
    const size_t n = contacts.size();
    const size_t threads = n >= kParallelFrom ? parallelThreads() : 1;
    const size_t chunkCount = (n + kChunk - 1) / kChunk;

    std::vector<Chunk> chunks(chunkCount);
    RawArray<Entry> entries(n);
    if (threads == 1) {
        KeyMaker maker(collation.d->coll);
        for (size_t c = 0; c < chunkCount; ++c)
            keyChunk(contacts, kind, maker, c, chunks[c], entries);
    } else {
        std::vector<UCollator*> clones(threads, nullptr);
        for (size_t t = 0; t < threads; ++t)
            clones[t] = collation.cloneCollator();
        std::atomic<size_t> next{0};
        runInParallel(threads, [&](size_t t) {
            KeyMaker maker(clones[t] != nullptr ? clones[t] : collation.d->coll);
            for (size_t c; (c = next.fetch_add(1, std::memory_order_relaxed)) < chunkCount;)
                keyChunk(contacts, kind, maker, c, chunks[c], entries);
        });
        for (UCollator* c : clones)
            if (c != nullptr)
                ucol_close(c);
        // If a clone failed, that thread used the shared collator at the
        // same time as another; only a failed allocation gets there.
    }

    std::vector<int> order(n);
    sortIntoOrder(entries, n, threads, chunks, order);
    return order;
}
