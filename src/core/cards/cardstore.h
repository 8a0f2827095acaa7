// SPDX-License-Identifier: GPL-3.0-or-later
// The card store: one SQLite database beside a phonebook file that keeps
// what the phonebook's records cannot hold, one entry per contact that needs
// it: the card as it came in, its UID, the original texts of the fields an
// import changed, and the base (the record's texts when the card was last
// read or written), and where its card lies on the address book the
// phonebook synchronizes with; and, apart from the entries, where each
// entry's record lies in the phonebook file (the placement), the last
// sync's state, the server cards whose contacts were deleted here
// (tombstones) and the new cards recorded before they were sent. The store
// is derived from the phonebook; this unit never deletes one, and makes one
// only when asked to.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QString>

#include "core/exchange/vcard.h"
#include "core/model/contact.h"

struct sqlite3;
struct sqlite3_stmt;

struct CardEntry {
    // The store's row id. 0 or a negative number for an entry not stored
    // yet: it gets its id when the write that adds it is committed, and a
    // place (StoredPlace) of that write naming the negative number names it.
    int64_t id = 0;
    // The card as it came in with its UID (UTF-8), its version, the places
    // of the properties the fields came from and the original texts (UTF-8)
    // of the fields an import changed (letters put in Latin form, cut).
    CardOrigin origin;
    // The base: the six texts (Windows-1252 bytes, as the list holds them)
    // and the category when the card was last read or written.
    std::array<std::string, kContactFieldCount> baseTexts;
    int baseCategory = 0;
    // Where the card lies on the address book the phonebook synchronizes
    // with (its href, as CardDavEntry gives it) and its entity tag there
    // when it was last read or written; both empty for a card the server
    // has never had. An href with an empty tag: the card was sent as a new
    // one and no answer is recorded yet.
    std::string href;
    std::string etag;

    bool operator==(const CardEntry&) const = default;
};

// What the store keeps of the last sync with an address book: its URL, the
// sync token it gave (empty: list it whole next time) and how many cards it
// held then. All empty for a phonebook that has never synchronized.
struct CardSyncState {
    std::string url;
    std::string token;
    int64_t cards = 0;
    bool operator==(const CardSyncState&) const = default;
};

// A card on the server whose contact was deleted here: kept until the
// server's card is deleted too. Deleting an entry with an href makes one.
// An outgoing card is a new card with its href and UID, recorded before it
// is sent, until an entry records that href.
struct CardTombstone {
    std::string href;
    std::string etag;
    bool operator==(const CardTombstone&) const = default;
};
struct OutgoingCard {
    std::string href;
    std::string uid;
    std::string card;
    bool operator==(const OutgoingCard&) const = default;
};

// Where an entry's record lies in the phonebook file: its index and the
// recordHash() of its 247 bytes. Position -1: the entry is kept aside (it
// matched no record at a load); the hash is the one its record last had.
struct StoredPlace {
    int64_t id = 0;
    int position = -1;
    uint64_t recordHash = 0;
    bool operator==(const StoredPlace&) const = default;
};

// The places of the store's entries. A save writes where every record is to
// go before it writes the phonebook file (pending) and makes that the
// current placement once the file is written; pending places found at a
// load mean that a save was cut short between the two, and the phonebook
// file may be the old or the new one.
struct Placements {
    std::vector<StoredPlace> current;
    std::optional<std::vector<StoredPlace>> pending;
};

// One transaction of the store.
struct CardStoreChange {
    // Each stored: one whose id is 0 or negative is added, the others
    // replace the entry with their id (or are added under it).
    std::span<CardEntry> entries;
    std::span<const int64_t> removed;  // ids of the entries to delete
    enum class Places {
        Keep,        // the placement stays as it is
        SetPending,  // `pendingPlaces` become the pending placement
        Commit,      // the pending placement becomes the current one
    };
    Places places = Places::Keep;
    std::span<const StoredPlace> pendingPlaces;
    // The sync's state to store with the entries; none: it stays.
    const CardSyncState* syncState = nullptr;
    // Hrefs of tombstones whose server card is gone (after `removed` made
    // theirs), and outgoing cards to record.
    std::span<const std::string> buried = {};
    // Tombstones to add (of entries that were never stored).
    std::span<const CardTombstone> tombstones = {};
    std::span<const OutgoingCard> outgoing = {};
};

// An entry as the store holds it, its texts valid only during the call that
// shows it (CardStore::readEach).
struct CardEntryView {
    int64_t id = 0;
    std::string_view uid, version, card;
    CardPlaces places;
    std::array<std::optional<std::string_view>, kContactFieldCount> originals;
    std::array<std::string_view, kContactFieldCount> baseTexts;
    int baseCategory = 0;
    std::string_view href, etag;
};

class CardStoreError : public std::runtime_error {
public:
    enum class Kind {
        NotFound,      // no store there (opened without creating)
        Damaged,       // not a database, corrupt, or not a card store
        NewerVersion,  // written by a newer version of the program: left as it is
        Locked,        // another program holds it
        ReadOnly,      // the file or its folder may not be written
        Other,
    };

    CardStoreError(Kind kind, const QString& message);

    Kind kind() const { return m_kind; }
    // The text for the error box, without the final period.
    QString message() const { return QString::fromUtf8(what()); }

private:
    Kind m_kind;
};

// The store that belongs to a phonebook file: in its folder, its name with
// the last suffix replaced by ".cards" ("TELVA.TVD" gives "TELVA.cards"), or
// ".cards" appended when it has none or when that would name the phonebook
// file itself.
QString cardStoreFileFor(const QString& phonebookFile);

// One connection to a store, for one thread at a time.
class CardStore {
public:
    enum class Open {
        Existing,         // fails with NotFound when there is no store
        CreateIfMissing,  // makes an empty file at once; its tables come with the first write
    };
    static constexpr std::chrono::milliseconds kDefaultBusyTimeout{2000};

    // Opens the store and checks that it is one this program can read.
    // While another program holds the store, waits up to `busyTimeout`, then
    // fails with Locked. A read-only store opens and can be read. Throws
    // CardStoreError.
    explicit CardStore(const QString& fileName, Open mode = Open::Existing,
                       std::chrono::milliseconds busyTimeout = kDefaultBusyTimeout);
    ~CardStore();
    CardStore(const CardStore&) = delete;
    CardStore& operator=(const CardStore&) = delete;

    const QString& fileName() const { return m_fileName; }

    // Every entry, in the order of their ids. Throws CardStoreError.
    std::vector<CardEntry> readAll();
    // Every entry in the order of their ids, each shown to `take` without
    // being copied: for a reader that keeps less of an entry than a
    // CardEntry holds. Throws CardStoreError.
    // Only the entries whose ids lie from `first` to `last` when given.
    void readEach(const std::function<void(const CardEntryView&)>& take,
                  int64_t first = std::numeric_limits<int64_t>::min(),
                  int64_t last = std::numeric_limits<int64_t>::max());
    // The lowest and the highest id; none without entries. Throws
    // CardStoreError.
    std::optional<std::pair<int64_t, int64_t>> idRange();
    // The entry with this id; none when there is none. Throws CardStoreError.
    std::optional<CardEntry> read(int64_t id);
    // Where the entries' records lie, without reading the entries. Throws
    // CardStoreError.
    Placements readPlacements();
    // The same a piece at a time, for a reader that keeps less of them than
    // a vector of StoredPlace: each placement row in turn (0 the current, a
    // later one the pending) with its number of places. Throws
    // CardStoreError.
    void readPlacementPieces(
        const std::function<void(int row, size_t total, std::span<const StoredPlace>)>& take);
    // The last sync's state, the tombstones and the outgoing cards. Throw
    // CardStoreError.
    CardSyncState readSyncState();
    std::vector<CardTombstone> readTombstones();
    std::vector<OutgoingCard> readOutgoing();

    // In one transaction: deletes the entries with the ids in `removed`,
    // stores each entry of `entries` (one whose id is 0 or negative gets its
    // new id once the transaction is committed, and so does a pending place
    // that names that negative id) and writes the placement as asked,
    // touching no other entry, with the sync's state, tombstones and
    // outgoing cards as asked. An outgoing card whose href an entry records
    // with an entity tag is dropped. On a failure nothing of it is in the store
    // and the ids are as they were. Throws CardStoreError.
    void write(const CardStoreChange& change);
    // Stores `changed` and deletes `removed`, the placement kept.
    void write(std::span<CardEntry> changed, std::span<const int64_t> removed = {}) {
        write(CardStoreChange{changed, removed, CardStoreChange::Places::Keep, {}});
    }

private:
    class PlacementDeletes;
    CardEntry entryOfRow(sqlite3_stmt* s) const;
    void checkSchema();
    void createSchema();
    void exec(const char* sql);
    [[noreturn]] void fail(int rc) const;

    QString m_fileName;
    sqlite3* m_db = nullptr;
    bool m_hasSchema = false;
};

// Moves a damaged store (the file a link there leads to) aside, with the
// journal SQLite may have left beside it, under
// "<name>.damaged-<yyyyMMdd-HHmmss>" in its folder, adding "-2", "-3" and so
// on when that name is taken: no file is ever replaced or deleted, and the
// store's own name is free for a new store afterwards. Close every CardStore
// on the file first. Returns the new path, empty when there is no regular
// file to keep. Throws CardStoreError.
QString keepDamagedCardStore(const QString& fileName);
// The same under "<name>.<why>-<yyyyMMdd-HHmmss>".
QString keepCardStoreAside(const QString& fileName, const char* why);

// Test seam: called inside the write's transaction after each entry deleted
// or written, with the number done so far, and once more after the
// placement, just before the commit. nullptr: none.
using CardStoreWriteSeam = void (*)(size_t done);
void setCardStoreWriteSeam(CardStoreWriteSeam seam);
