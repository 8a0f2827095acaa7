// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/cards/cardbook.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <exception>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <unordered_set>

#include "core/cards/cardbinding.h"
#include "core/commands/parallel.h"
#include "core/exchange/keptcard.h"
#include "core/model/fdcloser.h"
#include "core/model/phonebookfile.h"
#include "core/model/phonebooklist.h"

namespace {

// The hash of the record a contact is written as: what a save stores and
// what the phonebook file holds after it, also when the file that was read
// had other bytes behind its texts.
uint64_t hashOf(const Contact& c) {
    unsigned char record[kRecordSize];
    encodeRecord(c, record);
    return recordHash(record);
}

}  // namespace

// A random UID (a version 4 UUID), from the program's generator, which the
// system seeds: an import of a million cards without UIDs makes a million.
namespace {

// The bits of new UIDs: a generator of each thread's own, seeded by the
// system, so that a million cards without a UID take no lock a million times.
uint64_t nextRandom() {
    struct Generator {
        uint64_t s[4];
        Generator() {
            QRandomGenerator::system()->fillRange(s);
            if ((s[0] | s[1] | s[2] | s[3]) == 0)
                s[0] = 1;
        }
        // xoshiro256**
        uint64_t next() {
            const uint64_t result = std::rotl(s[1] * 5, 7) * 9;
            const uint64_t t = s[1] << 17;
            s[2] ^= s[0];
            s[3] ^= s[1];
            s[1] ^= s[2];
            s[0] ^= s[3];
            s[2] ^= t;
            s[3] = std::rotl(s[3], 45);
            return result;
        }
    };
    thread_local Generator g;
    return g.next();
}

}  // namespace

std::string newCardUid() {
    uint64_t bits[2] = {nextRandom(), nextRandom()};
    unsigned char b[16];
    std::memcpy(b, bits, sizeof b);
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string uid;
    uid.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            uid.push_back('-');
        uid.push_back(kHex[b[i] >> 4]);
        uid.push_back(kHex[b[i] & 0x0F]);
    }
    return uid;
}

namespace {

// The hashes of the list's records (only of those with a card key when
// `keyedOnly`, 0 for the others), a long list's shared out over a few threads.
std::vector<uint64_t> recordHashesOf(const PhonebookList& list, bool keyedOnly) {
    const size_t records = static_cast<size_t>(list.count());
    std::vector<uint64_t> hashes(records);
    const size_t shares =
        records >= 20000 ? std::min(parallelThreads(), records / 10000) : size_t{1};
    runInParallel(shares, [&](size_t t) {
        for (size_t r = records * t / shares, end = records * (t + 1) / shares; r < end; ++r)
            if (!keyedOnly || list.cardKey(static_cast<int>(r)) != 0)
                hashes[r] = hashOf(*list.contactAt(static_cast<int>(r)));
    });
    return hashes;
}

// The hashes of the records of `file` as its bytes stand, read on a few
// threads; empty when it does not hold `records` whole records (a trailing
// part, or a file changed since it was loaded) or cannot be read. Where a
// record's bytes have the hash its entry's place names, they are the bytes
// a save wrote for that very contact: hashOf() of the contact loaded gives
// the same, without the record being made again from the list.
std::vector<uint64_t> fileRecordHashes(const QString& file, size_t records) {
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    FdCloser closer(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) != records * kRecordSize)
        return {};
    std::vector<uint64_t> hashes(records);
    const size_t shares =
        records >= 20000 ? std::min(parallelThreads(), records / 10000) : size_t{1};
    std::vector<char> failed(shares, 0);
    runInParallel(shares, [&](size_t t) {
        constexpr size_t kPiece = 64;  // records a read: 16 KB, soon in the caches
        std::vector<unsigned char> buffer(kPiece * kRecordSize);
        for (size_t r = records * t / shares, end = records * (t + 1) / shares; r < end;) {
            const size_t n = std::min(kPiece, end - r);
            const size_t want = n * kRecordSize;
            size_t got = 0;
            while (got < want) {
                const ssize_t k = ::pread(fd, buffer.data() + got, want - got,
                                          static_cast<off_t>(r * kRecordSize + got));
                if (k <= 0) {
                    if (k < 0 && errno == EINTR)
                        continue;
                    failed[t] = 1;
                    return;
                }
                got += static_cast<size_t>(k);
            }
            for (size_t i = 0; i < n; ++i)
                hashes[r + i] = recordHash(buffer.data() + i * kRecordSize);
            r += n;
        }
    });
    if (std::find(failed.begin(), failed.end(), 1) != failed.end())
        return {};
    return hashes;
}

std::string newUid() {
    return newCardUid();
}

bool exists(const QString& file) {
    return QFileInfo::exists(file) || QFileInfo(file).isSymLink();
}

}  // namespace

Contact baseOf(const CardEntry& e) {
    const auto& t = e.baseTexts;
    return Contact::make(t[0], t[1], t[2], t[3], t[4], t[5], e.baseCategory);
}

Contact baseOf(const CardEntryView& e) {
    const auto& t = e.baseTexts;
    return Contact::make(t[0], t[1], t[2], t[3], t[4], t[5], e.baseCategory);
}

void UnsavedEntries::Entry::setTexts(std::string_view card, std::string_view uid,
                                     std::string_view version, std::string_view href,
                                     std::string_view etag) {
    const std::array<std::string_view, 5> texts{card, uid, version, href, etag};
    size_t size = 0;
    for (std::string_view t : texts)
        size += t.size();
    if (size > std::numeric_limits<uint32_t>::max())
        throw std::length_error("card entry too long");
    auto block = std::make_unique_for_overwrite<char[]>(std::max<size_t>(size, 1));
    uint32_t at = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        std::copy(texts[i].begin(), texts[i].end(), block.get() + at);
        at += static_cast<uint32_t>(texts[i].size());
        m_end[i] = at;
    }
    m_texts = std::move(block);
}

UnsavedEntries::Entry UnsavedEntries::compact(CardEntry&& e) {
    Entry c;
    c.id = e.id;
    c.setTexts(e.origin.card, e.origin.uid, e.origin.version, e.href, e.etag);
    c.places = e.origin.places;
    const FieldOriginals& o = e.origin.originals;
    if (std::any_of(o.begin(), o.end(), [](const auto& t) { return t.has_value(); }))
        c.originals = std::make_unique<FieldOriginals>(std::move(e.origin.originals));
    c.base = baseOf(e);
    return c;
}

CardOrigin UnsavedEntries::originOf(const Entry& e) {
    CardOrigin o;
    o.card = e.card();
    o.uid = e.uid();
    o.version = e.version();
    o.places = e.places;
    if (e.originals)
        o.originals = *e.originals;
    return o;
}

CardEntry UnsavedEntries::expand(const Entry& e) {
    CardEntry full;
    full.id = e.id;
    full.origin = originOf(e);
    for (int f = 0; f < kContactFieldCount; ++f)
        full.baseTexts[static_cast<size_t>(f)] =
            std::string(e.base.text(static_cast<ContactField>(f)));
    full.baseCategory = e.base.category();
    full.href = e.href();
    full.etag = e.etag();
    return full;
}

bool UnsavedEntries::replace(CardEntry&& e) {
    Entry* at = findEntry(e.id);
    if (!at)
        return false;
    *at = compact(std::move(e));
    return true;
}

int64_t UnsavedEntries::addNew(CardOrigin&& origin, Contact&& base) {
    const int64_t key = nextNewKey();
    Entry& c = m_new.emplace_back();
    c.id = key;
    c.setTexts(origin.card, origin.uid, origin.version, {}, {});
    c.places = origin.places;
    const FieldOriginals& o = origin.originals;
    if (std::any_of(o.begin(), o.end(), [](const auto& t) { return t.has_value(); }))
        c.originals = std::make_unique<FieldOriginals>(std::move(origin.originals));
    c.base = std::move(base);
    ++m_newLive;
    return key;
}

int64_t UnsavedEntries::addNew(CardEntry&& e) {
    const int64_t key = nextNewKey();
    e.id = key;
    m_new.push_back(compact(std::move(e)));
    ++m_newLive;
    return key;
}

void UnsavedEntries::addStored(CardEntry&& e) {
    const int64_t id = e.id;
    m_stored.insert_or_assign(id, compact(std::move(e)));
}

UnsavedEntries::Entry* UnsavedEntries::findEntry(int64_t key) {
    if (key > 0) {
        const auto it = m_stored.find(key);
        return it == m_stored.end() ? nullptr : &it->second;
    }
    const int64_t i = -key - 1 - m_newBefore;
    if (key == 0 || i < 0 || i >= static_cast<int64_t>(m_new.size()))
        return nullptr;
    Entry& e = m_new[static_cast<size_t>(i)];
    return e.id == key ? &e : nullptr;
}

const UnsavedEntries::Entry* UnsavedEntries::find(int64_t key) const {
    return const_cast<UnsavedEntries*>(this)->findEntry(key);
}

bool UnsavedEntries::erase(int64_t key) {
    if (key > 0)
        return m_stored.erase(key) > 0;
    Entry* e = findEntry(key);
    if (!e)
        return false;
    *e = Entry();
    if (--m_newLive == 0) {
        // Every new entry is written or gone: the array starts afresh.
        m_newBefore += static_cast<int64_t>(m_new.size());
        std::vector<Entry>().swap(m_new);
    }
    return true;
}

void CardBook::setPhonebookFile(const QString& phonebookFile) {
    m_storeFile = cardStoreFileFor(phonebookFile);
}

void CardBook::bind(PhonebookList& list, const QString& loadedFrom) {
    const QString store = cardStoreFileFor(loadedFrom);
    if (!exists(store))
        return;
    if (!QFileInfo::exists(loadedFrom))
        return;  // a store without its phonebook file: left alone
    try {
        CardStore s(store);
        std::vector<int64_t> ids;
        std::vector<EntryPlace> places;
        std::vector<uint64_t> lastHash;
        bool pendingThere = false;
        // The usual store: one placement, each entry once. Its places go
        // straight into the tables below as they are read.
        bool oneRow = true;
        int64_t lowest = std::numeric_limits<int64_t>::max();
        int64_t highest = std::numeric_limits<int64_t>::min();
        s.readPlacementPieces([&](int row, size_t total, std::span<const StoredPlace> piece) {
            if (row > 0 || !oneRow) {
                oneRow = false;
                return;
            }
            if (ids.empty()) {
                ids.reserve(total);
                lastHash.reserve(total);
                places.reserve(total);
            }
            for (const StoredPlace& sp : piece) {
                places.push_back(EntryPlace{ids.size(), sp.position, sp.recordHash});
                ids.push_back(sp.id);
                lastHash.push_back(sp.recordHash);
                lowest = std::min(lowest, sp.id);
                highest = std::max(highest, sp.id);
            }
        });
        if (oneRow && !ids.empty()) {
            // An id twice (a damaged placement) goes the general way.
            const uint64_t span = static_cast<uint64_t>(highest) - static_cast<uint64_t>(lowest);
            if (span < 4 * ids.size() + 1024) {
                std::vector<char> seen(static_cast<size_t>(span) + 1, 0);
                for (int64_t id : ids) {
                    char& slot = seen[static_cast<size_t>(static_cast<uint64_t>(id) -
                                                          static_cast<uint64_t>(lowest))];
                    oneRow = oneRow && slot == 0;
                    slot = 1;
                }
            } else {
                std::unordered_set<int64_t> seen(ids.begin(), ids.end());
                oneRow = seen.size() == ids.size();
            }
        }
        if (!oneRow) {
            ids.clear();
            places.clear();
            lastHash.clear();
            Placements p = s.readPlacements();
            pendingThere = p.pending.has_value();
            // Each entry once, with its places: where its record was to go
            // first, then where it was. The ids are the store's row ids, handed
            // out in turn: unless they lie far apart, one array finds an entry
            // already seen by its id (a map of 100,000 costs more than the rest).
            const size_t placeCount = p.current.size() + (p.pending ? p.pending->size() : 0);
            ids.reserve(p.current.size());
            lastHash.reserve(p.current.size());
            places.reserve(placeCount);
            lowest = std::numeric_limits<int64_t>::max();
            highest = std::numeric_limits<int64_t>::min();
            auto widen = [&](const std::vector<StoredPlace>& from) {
                for (const StoredPlace& sp : from) {
                    lowest = std::min(lowest, sp.id);
                    highest = std::max(highest, sp.id);
                }
            };
            widen(p.current);
            if (p.pending)
                widen(*p.pending);
            // The distance in unsigned arithmetic: exact for any two ids.
            const uint64_t span = static_cast<uint64_t>(highest) - static_cast<uint64_t>(lowest);
            const bool dense = placeCount > 0 && span < 4 * placeCount + 1024;
            // One more than the entry's index, 0 for an id not seen yet.
            std::vector<uint32_t> seen(dense ? static_cast<size_t>(span) + 1 : 0);
            std::unordered_map<int64_t, size_t> indexOf;
            if (!dense)
                indexOf.reserve(placeCount);
            auto add = [&](const std::vector<StoredPlace>& from) {
                for (const StoredPlace& sp : from) {
                    size_t index = ids.size();
                    bool added = true;
                    if (dense) {
                        uint32_t& slot = seen[static_cast<size_t>(static_cast<uint64_t>(sp.id) -
                                                                  static_cast<uint64_t>(lowest))];
                        added = slot == 0;
                        if (added)
                            slot = static_cast<uint32_t>(index + 1);
                        else
                            index = slot - 1;
                    } else {
                        const auto [it, inserted] = indexOf.emplace(sp.id, index);
                        added = inserted;
                        index = it->second;
                    }
                    if (added) {
                        ids.push_back(sp.id);
                        lastHash.push_back(sp.recordHash);
                    }
                    places.push_back(EntryPlace{index, sp.position, sp.recordHash});
                }
            };
            if (p.pending)
                add(*p.pending);
            add(p.current);
        }
        // The file's own bytes where they are what the last save wrote
        // (the usual case: nothing to make again), the records made from the
        // list for the others, which the content decides.
        const size_t records = static_cast<size_t>(list.count());
        std::vector<uint64_t> hashes = fileRecordHashes(loadedFrom, records);
        if (hashes.empty()) {
            hashes = recordHashesOf(list, false);
        } else {
            std::vector<char> asSaved(records, 0);
            for (const EntryPlace& at : places)
                if (at.position >= 0 && static_cast<size_t>(at.position) < records &&
                    hashes[static_cast<size_t>(at.position)] == at.recordHash)
                    asSaved[static_cast<size_t>(at.position)] = 1;
            const size_t others =
                static_cast<size_t>(std::count(asSaved.begin(), asSaved.end(), char{0}));
            if (others > records / 8) {
                hashes = recordHashesOf(list, false);  // most of them, on a few threads
            } else {
                for (size_t r = 0; r < records; ++r)
                    if (!asSaved[r])
                        hashes[r] = hashOf(*list.contactAt(static_cast<int>(r)));
            }
        }
        const Binding b = bindEntries(hashes, places, ids.size());

        std::unordered_map<int64_t, CardEntry> copies;
        if (store != m_storeFile) {
            // The first save writes them into the phonebook file's own store.
            std::unordered_set<int64_t> bound;
            for (int e : b.entryOfRecord)
                if (e >= 0)
                    bound.insert(ids[static_cast<size_t>(e)]);
            for (CardEntry& e : s.readAll())
                if (bound.count(e.id))
                    copies.emplace(e.id, std::move(e));
        }
        for (size_t r = 0; r < b.entryOfRecord.size(); ++r)
            if (const int e = b.entryOfRecord[r]; e >= 0)
                list.setCardKey(static_cast<int>(r), ids[static_cast<size_t>(e)]);
        if (store == m_storeFile) {
            m_storeKnown = true;
            for (size_t e : b.aside)
                m_aside.push_back(StoredPlace{ids[e], -1, lastHash[e]});
            // The placement a cut-short save left is settled by the next one.
            m_pendingWritten = pendingThere;
        }
        for (auto& [id, e] : copies)
            m_unsaved.addStored(std::move(e));
    } catch (const CardStoreError& e) {
        if (e.kind() == CardStoreError::Kind::Damaged) {
            m_keptAside = keepDamagedCardStore(store);
        } else if (store == m_storeFile) {
            m_blocked = true;
            m_blockedKind = e.kind();
            m_blockedMessage = e.message();
        }
        throw;
    }
}

int64_t CardBook::keepNew(const Contact& contact, CardOrigin&& origin) {
    if (origin.uid.empty())
        origin.uid = newUid();
    Contact base = std::move(origin.base);
    Q_ASSERT(base == keptForm(contact));
    (void)contact;
    return m_unsaved.addNew(std::move(origin), std::move(base));
}

int64_t CardBook::keepCard(const Contact& contact, CardOrigin&& origin) {
    // The reader made the card's base on its thread.
    return keepNew(contact, std::move(origin));
}

int64_t CardBook::keepOriginals(const Contact& contact, FieldOriginals&& originals) {
    // The card written for the contact with its original texts, read back
    // for the places of its properties.
    KeptCards read = readVCardsKeeping(cardOfFields(contact, originals));
    if (read.origins.size() != 1)
        return 0;
    CardOrigin origin = std::move(read.origins.front());
    origin.base = keptForm(contact);
    origin.originals = std::move(originals);
    return keepNew(contact, std::move(origin));
}

int64_t CardBook::copyEntry(int64_t key) {
    if (key == 0)
        return 0;
    CardEntry copy;
    if (const UnsavedEntries::Entry* unsaved = m_unsaved.find(key)) {
        copy = UnsavedEntries::expand(*unsaved);
    } else {
        if (m_blocked || !exists(m_storeFile))
            return 0;
        CardStore s(m_storeFile);
        std::optional<CardEntry> stored = s.read(key);
        if (!stored)
            return 0;
        copy = std::move(*stored);
    }
    copy.origin.uid = newUid();
    return m_unsaved.addNew(std::move(copy));
}

KeptCardSource CardBook::exportSource(const PhonebookList& list) {
    if (!list.hasCardKeys())
        return {};
    // The entries by key: those not saved yet are looked up where they are,
    // the stored ones read in one pass, in the order of their ids, in
    // stretches side by side. A stretch keeps its entries' texts back to
    // back in one block of its own, so that a hundred thousand cards cost
    // a few blocks to make and to free, not a few hundred thousand.
    struct Stored {
        int64_t id = 0;
        size_t at = 0;  // where its texts start in its stretch's block
        uint32_t stretch = 0;
        uint32_t cardLength = 0, uidLength = 0, versionLength = 0;
        std::array<uint32_t, kContactFieldCount> baseLengths{};
        int baseCategory = 0;
        int originals = -1;  // index into its stretch's originals; -1: none
        CardPlaces places;
    };
    struct Stretch {
        std::vector<Stored> stored;
        std::string texts;
        std::vector<FieldOriginals> originals;
    };
    struct Cards {
        std::vector<Stretch> stretches;
        std::vector<Stored> stored;  // in the order of their ids
        // Where the id first + i stands in `stored` (+1; 0: nowhere), when
        // the ids lie close enough together; else they are searched.
        int64_t first = 0;
        std::vector<uint32_t> indexOfId;
        const UnsavedEntries* unsaved = nullptr;
        const Stored* find(int64_t key) const {
            if (key <= 0)
                return nullptr;
            if (!indexOfId.empty()) {
                const uint64_t i = static_cast<uint64_t>(key) - static_cast<uint64_t>(first);
                if (key < first || i >= indexOfId.size() || indexOfId[i] == 0)
                    return nullptr;
                return &stored[indexOfId[i] - 1];
            }
            const auto it = std::lower_bound(stored.begin(), stored.end(), key,
                                             [](const Stored& s, int64_t k) { return s.id < k; });
            return it == stored.end() || it->id != key ? nullptr : &*it;
        }
        // Appends the kept card of the entry with this key; false for none.
        bool write(int64_t key, const Contact& now, std::string& out) const {
            if (const UnsavedEntries::Entry* e = unsaved->find(key)) {
                const KeptCardParts parts{e->card(), e->uid(), e->version(), e->places,
                                          e->originals.get()};
                appendKeptCard(parts, now, FieldBase::of(e->base), out);
                return true;
            }
            const Stored* it = find(key);
            if (!it)
                return false;
            const Stretch& from = stretches[it->stretch];
            const char* text = from.texts.data() + it->at;
            auto next = [&text](uint32_t length) {
                const std::string_view t(text, length);
                text += length;
                return t;
            };
            KeptCardParts parts;
            parts.card = next(it->cardLength);
            parts.uid = next(it->uidLength);
            parts.version = next(it->versionLength);
            parts.places = it->places;
            if (it->originals >= 0)
                parts.originals = &from.originals[static_cast<size_t>(it->originals)];
            FieldBase base;
            for (size_t f = 0; f < base.texts.size(); ++f)
                base.texts[f] = next(it->baseLengths[f]);
            base.category = it->baseCategory;
            appendKeptCard(parts, now, base, out);
            return true;
        }
    };
    auto cards = std::make_shared<Cards>();
    cards->unsaved = &m_unsaved;
    if (!m_blocked && exists(m_storeFile)) {
        // Stretches of ids read side by side, each on a connection of its own.
        const std::optional<std::pair<int64_t, int64_t>> range = CardStore(m_storeFile).idRange();
        const uint64_t span =
            range ? static_cast<uint64_t>(range->second) - static_cast<uint64_t>(range->first) : 0;
        const size_t threads = !range ? 0 : span < 20000 ? 1 : parallelThreads();
        cards->stretches.resize(threads);
        std::vector<std::exception_ptr> failures(threads);
        runInParallel(threads, [&](size_t t) {
            const int64_t first = static_cast<int64_t>(static_cast<uint64_t>(range->first) +
                                                       span * t / threads + (t > 0 ? 1 : 0));
            const int64_t last = static_cast<int64_t>(static_cast<uint64_t>(range->first) +
                                                      span * (t + 1) / threads);
            Stretch& stretch = cards->stretches[t];
            try {
                CardStore s(m_storeFile);
                s.readEach(
                    [&](const CardEntryView& e) {
                        Stored& c = stretch.stored.emplace_back();
                        c.id = e.id;
                        c.stretch = static_cast<uint32_t>(t);
                        c.at = stretch.texts.size();
                        auto keep = [&stretch](std::string_view text) {
                            stretch.texts.append(text);
                            return static_cast<uint32_t>(text.size());
                        };
                        c.cardLength = keep(e.card);
                        c.uidLength = keep(e.uid);
                        c.versionLength = keep(e.version);
                        for (size_t f = 0; f < c.baseLengths.size(); ++f)
                            c.baseLengths[f] = keep(e.baseTexts[f]);
                        c.baseCategory = e.baseCategory;
                        c.places = e.places;
                        if (std::any_of(e.originals.begin(), e.originals.end(),
                                        [](const auto& o) { return o.has_value(); })) {
                            FieldOriginals& o = stretch.originals.emplace_back();
                            for (size_t f = 0; f < o.size(); ++f)
                                if (e.originals[f])
                                    o[f].emplace(*e.originals[f]);
                            c.originals = static_cast<int>(stretch.originals.size() - 1);
                        }
                    },
                    first, last);
            } catch (...) {
                failures[t] = std::current_exception();
            }
        });
        for (const std::exception_ptr& f : failures)
            if (f)
                std::rethrow_exception(f);
        size_t n = 0;
        for (const Stretch& stretch : cards->stretches)
            n += stretch.stored.size();
        cards->stored.reserve(n);
        for (Stretch& stretch : cards->stretches) {
            cards->stored.insert(cards->stored.end(), stretch.stored.begin(), stretch.stored.end());
            std::vector<Stored>().swap(stretch.stored);
        }
        // Ids given in turn by the store lie close together unless most
        // entries were deleted: then a table by id costs at most four
        // times the room of the entries themselves.
        if (!cards->stored.empty() && cards->stored.size() < std::numeric_limits<uint32_t>::max()) {
            const uint64_t idSpan = static_cast<uint64_t>(cards->stored.back().id) -
                                    static_cast<uint64_t>(cards->stored.front().id) + 1;
            if (idSpan <= 4 * static_cast<uint64_t>(cards->stored.size()) + 1024) {
                cards->first = cards->stored.front().id;
                cards->indexOfId.assign(idSpan, 0);
                for (size_t i = 0; i < cards->stored.size(); ++i)
                    cards
                        ->indexOfId[static_cast<size_t>(static_cast<uint64_t>(cards->stored[i].id) -
                                                        static_cast<uint64_t>(cards->first))] =
                        static_cast<uint32_t>(i + 1);
            }
        }
    }
    return [cards, &list](int row, const Contact& c, std::string& out) {
        return cards->write(list.cardKey(row), c, out);
    };
}

void CardBook::collectLetGo(PhonebookList& list) {
    for (int64_t k : list.takeRemovedCardKeys()) {
        // An entry not stored yet just goes; a stored one goes once the
        // phonebook file no longer holds its contact.
        if (const UnsavedEntries::Entry* e = m_unsaved.find(k); e && !e->href().empty())
            m_letGoUnsaved.push_back(CardTombstone{std::string(e->href()), std::string(e->etag())});
        const bool unsaved = m_unsaved.erase(k);
        if (k > 0 && (!unsaved || m_syncStored.erase(k)))
            m_letGo.push_back(k);
    }
}

void CardBook::writeBeforeSave(PhonebookList& list) {
    collectLetGo(list);
    if (m_blocked) {
        // The store is left as it is; that is worth a word only when this
        // run has cards for it.
        if (!m_unsaved.empty())
            throw CardStoreError(m_blockedKind, m_blockedMessage);
        return;
    }
    const bool storeThere = exists(m_storeFile);
    if (!list.hasCardKeys() && !storeThere && !m_syncState && m_letGoUnsaved.empty())
        return;  // no store, and nothing to keep in one
    if (storeThere && !m_storeKnown) {
        // A store this run never read belongs to no contact of the list (its
        // phonebook file was gone at the start): left alone, and kept under
        // a new name once there are cards to keep, so that they do not mix.
        if (!list.hasCardKeys())
            return;
        m_keptAside = keepCardStoreAside(m_storeFile, "orphaned");
    }
    std::vector<CardEntry> added;
    added.reserve(m_unsaved.size());
    std::vector<StoredPlace> places;
    places.reserve(static_cast<size_t>(list.count()) + m_aside.size());
    const std::vector<uint64_t> hashes = recordHashesOf(list, true);
    for (int r = 0; r < list.count(); ++r) {
        const int64_t k = list.cardKey(r);
        if (k == 0)
            continue;
        places.push_back(StoredPlace{k, r, hashes[static_cast<size_t>(r)]});
        if (const UnsavedEntries::Entry* e = m_unsaved.find(k))
            added.push_back(UnsavedEntries::expand(*e));
    }
    places.insert(places.end(), m_aside.begin(), m_aside.end());
    CardStore s(m_storeFile, CardStore::Open::CreateIfMissing);
    CardStoreChange change{added, {}, CardStoreChange::Places::SetPending, places};
    if (m_syncState)
        change.syncState = &*m_syncState;
    change.tombstones = m_letGoUnsaved;
    s.write(change);
    m_syncState.reset();
    m_letGoUnsaved.clear();
    m_pendingWritten = true;
    m_storeKnown = true;
    // The new entries have their ids now, in the order of their contacts.
    size_t next = 0;
    for (int r = 0; r < list.count() && next < added.size(); ++r) {
        const int64_t k = list.cardKey(r);
        if (k == 0 || !m_unsaved.erase(k))
            continue;
        if (k < 0)
            list.setCardKey(r, added[next].id);
        ++next;
    }
    // Keys replaced here were never stored: nothing to delete for them.
    collectLetGo(list);
}

void CardBook::writeAfterSave(PhonebookList& list) {
    collectLetGo(list);
    if (m_blocked || !m_pendingWritten)
        return;
    CardStore s(m_storeFile);
    CardStoreChange change{{}, m_letGo, CardStoreChange::Places::Commit, {}};
    change.buried = m_buried;
    s.write(change);
    m_letGo.clear();
    m_buried.clear();
    m_pendingWritten = false;
}

std::unordered_map<int64_t, CardSyncFacts> CardBook::storedSyncFacts(const PhonebookList& list) {
    std::unordered_map<int64_t, CardSyncFacts> facts;
    std::unordered_set<int64_t> wanted;
    for (int r = 0; r < list.count(); ++r)
        if (const int64_t k = list.cardKey(r); k != 0 && !m_unsaved.find(k))
            wanted.insert(k);
    if (wanted.empty() || m_blocked || !exists(m_storeFile))
        return facts;
    CardStore s(m_storeFile);
    s.readEach([&](const CardEntryView& e) {
        if (!wanted.count(e.id))
            return;
        facts.emplace(e.id, CardSyncFacts{std::string(e.uid), std::string(e.href),
                                          std::string(e.etag), baseOf(e)});
    });
    return facts;
}

std::optional<CardEntry> CardBook::entry(int64_t key) {
    if (const UnsavedEntries::Entry* e = m_unsaved.find(key))
        return UnsavedEntries::expand(*e);
    if (key <= 0 || m_blocked || !exists(m_storeFile))
        return std::nullopt;
    CardStore s(m_storeFile);
    return s.read(key);
}

int64_t CardBook::storeEntry(CardEntry&& e) {
    if (e.id <= 0 && !m_unsaved.find(e.id))
        return m_unsaved.addNew(std::move(e));
    const int64_t key = e.id;
    if (key < 0) {
        m_unsaved.replace(std::move(e));
    } else {
        m_unsaved.addStored(std::move(e));
        m_syncStored.insert(key);
    }
    return key;
}

CardSyncState CardBook::syncState() {
    if (m_syncState)
        return *m_syncState;
    if (m_blocked || !exists(m_storeFile) || !m_storeKnown)
        return {};
    CardStore s(m_storeFile);
    return s.readSyncState();
}

void CardBook::setSyncState(const CardSyncState& state) {
    m_syncState = state;
}

std::vector<CardTombstone> CardBook::tombstones(PhonebookList& list) {
    collectLetGo(list);
    std::vector<CardTombstone> all = m_letGoUnsaved;
    if (!m_blocked && exists(m_storeFile) && m_storeKnown) {
        CardStore s(m_storeFile);
        for (CardTombstone& t : s.readTombstones())
            all.push_back(std::move(t));
        for (int64_t id : m_letGo)
            if (std::optional<CardEntry> e = s.read(id); e && !e->href.empty())
                all.push_back(CardTombstone{e->href, e->etag});
    }
    std::erase_if(all, [&](const CardTombstone& t) {
        return std::find(m_buried.begin(), m_buried.end(), t.href) != m_buried.end();
    });
    return all;
}

void CardBook::bury(const std::string& href) {
    std::erase_if(m_letGoUnsaved, [&](const CardTombstone& t) { return t.href == href; });
    m_buried.push_back(href);
}

std::vector<OutgoingCard> CardBook::outgoing() {
    if (m_blocked || !exists(m_storeFile) || !m_storeKnown)
        return {};
    CardStore s(m_storeFile);
    return s.readOutgoing();
}

void CardBook::recordOutgoing(std::span<const OutgoingCard> cards) {
    if (m_blocked)
        throw CardStoreError(m_blockedKind, m_blockedMessage);
    const bool storeThere = exists(m_storeFile);
    if (storeThere && !m_storeKnown)
        m_keptAside = keepCardStoreAside(m_storeFile, "orphaned");
    CardStore s(m_storeFile, CardStore::Open::CreateIfMissing);
    CardStoreChange change;
    change.outgoing = cards;
    s.write(change);
    m_storeKnown = true;
}
