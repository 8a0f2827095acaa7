// SPDX-License-Identifier: GPL-3.0-or-later
// The kept cards of the phonebook in memory: which contact of the list has
// which entry of the card store (the list's card keys), the entries that an
// import or a duplicate made and no save has written yet, and the steps that
// bring the store and the list together at a load, a save and an export.
//
// Only the placement is read at a load; an entry itself is read when an
// export or a duplicate needs it. A save writes the store in two
// transactions around the phonebook file: before it, the new entries and
// where every record is to go; after it, the entries the list let go are
// deleted and that placement becomes the current one. A kill or a failure
// at any point loses no entry and no binding: the next load tries where the
// records were to go, then where they were, then their content.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/cards/cardstore.h"
#include "core/exchange/exchangefile.h"
#include "core/exchange/vcard.h"

class PhonebookList;

// The entries no save has written yet, by key: new ones under the negative
// numbers handed out in turn, which index one array (a million imported
// cards cost no map), and copies of another store's entries under their ids.
// Each is kept in less room than a CardEntry: most cards have no original
// texts, and the base lies in one block as a contact's texts do.
class UnsavedEntries {
public:
    class Entry {
    public:
        int64_t id = 0;                             // 0 once erased
        std::unique_ptr<FieldOriginals> originals;  // none: no field changed
        CardPlaces places;
        Contact base;

        std::string_view card() const { return text(0); }
        std::string_view uid() const { return text(1); }
        std::string_view version() const { return text(2); }
        std::string_view href() const { return text(3); }
        std::string_view etag() const { return text(4); }
        void setTexts(std::string_view card, std::string_view uid, std::string_view version,
                      std::string_view href, std::string_view etag);

    private:
        std::string_view text(size_t i) const {
            const uint32_t from = i == 0 ? 0 : m_end[i - 1];
            return {m_texts.get() + from, m_end[i] - from};
        }
        // The five texts back to back in one block: most cards have a UID,
        // an href and a tag too long to sit inside a string of their own.
        std::unique_ptr<char[]> m_texts;
        std::array<uint32_t, 5> m_end{};
    };
    static Entry compact(CardEntry&& e);
    static CardEntry expand(const Entry& e);
    // The card's origin, as appendKeptCard() takes it.
    static CardOrigin originOf(const Entry& e);

    void reserveNew(size_t n) { m_new.reserve(m_new.size() + n); }
    int64_t addNew(CardEntry&& e);
    int64_t addNew(CardOrigin&& origin, Contact&& base);
    void addStored(CardEntry&& e);
    const Entry* find(int64_t key) const;
    // Replaces the entry with the key of `e`; false when there is none.
    bool replace(CardEntry&& e);
    bool erase(int64_t key);
    size_t size() const { return m_newLive + m_stored.size(); }
    // Every key a new entry gets from now on is this one or lower.
    int64_t nextNewKey() const { return -(m_newBefore + static_cast<int64_t>(m_new.size()) + 1); }
    bool empty() const { return size() == 0; }

private:
    Entry* findEntry(int64_t key);
    // m_new[i] has the key -(m_newBefore + i + 1).
    std::vector<Entry> m_new;
    int64_t m_newBefore = 0;
    size_t m_newLive = 0;
    std::unordered_map<int64_t, Entry> m_stored;
};

// What a sync looks at of an entry before it needs the card itself.
struct CardSyncFacts {
    std::string uid, href, etag;
    Contact base;
};

// A new random UID (a version 4 UUID).
std::string newCardUid();
// The base of an entry as a contact.
Contact baseOf(const CardEntry& e);
Contact baseOf(const CardEntryView& e);

class CardBook : public KeptCardSink {
public:
    CardBook() = default;
    CardBook(const CardBook&) = delete;
    CardBook& operator=(const CardBook&) = delete;

    // The phonebook file of the run, whose store (cardStoreFileFor) a save writes.
    void setPhonebookFile(const QString& phonebookFile);
    const QString& storeFile() const { return m_storeFile; }

    // After the start-up load of `loadedFrom` into the empty list: binds the
    // entries of that file's store to the list's contacts and gives each
    // contact bound the key of its entry; the entries bound to no record are
    // kept aside. Nothing is read without a store. A store this has not read
    // (its phonebook file was missing, or bind() was never called) is left
    // alone: a save that has cards to keep first keeps it under a new name
    // (takeKeptAside()). When `loadedFrom` is another
    // file than the phonebook file, the entries bound are read whole, for
    // the first save to copy them.
    // Throws CardStoreError when the store cannot be read: the list then
    // has no key, a damaged store has been kept under a new name
    // (takeKeptAside()), and any other is left as it is and not written in
    // this run.
    void bind(PhonebookList& list, const QString& loadedFrom);

    // KeptCardSink: the card or the original texts become an entry that
    // the next save adds; the UID is the card's, or a new one.
    int64_t keepCard(const Contact& contact, CardOrigin&& origin) override;
    int64_t keepOriginals(const Contact& contact, FieldOriginals&& originals) override;
    void expectCards(size_t n) override { m_unsaved.reserveNew(n); }
    // For a duplicate: a new entry with the card of the entry with this key
    // and a new UID, or 0 when the key is 0 or names no entry. Throws
    // CardStoreError when the store cannot be read.
    int64_t copyEntry(int64_t key);

    // The kept cards of an export of the list: each contact with a key is
    // written as its card, only the fields changed since the base rewritten
    // (keptcard.h). Reads the entries at once. Throws CardStoreError.
    KeptCardSource exportSource(const PhonebookList& list);

    // A save's two steps around the phonebook file (see above). Throw
    // CardStoreError; the phonebook file is written all the same, and what
    // was not written is tried again at the next save.
    void writeBeforeSave(PhonebookList& list);
    void writeAfterSave(PhonebookList& list);

    // The store that bind() or writeBeforeSave() kept under a new name since
    // the last call; empty for none.
    QString takeKeptAside() { return std::exchange(m_keptAside, {}); }

    // The entries no save has written yet.
    size_t unsavedEntries() const { return m_unsaved.size(); }

    // --- for the sync with an address book ---
    // Every change below is kept in memory and written by the next save with
    // the phonebook file, except recordOutgoing(), which is written at once.
    // All throw CardStoreError when the store cannot be read or written.

    // True when the store could not be read at the load: no sync then.
    bool blocked() const { return m_blocked; }
    // What the sync looks at of the stored entries of the list's keys that
    // no change since the last save has reached, by key; those among the
    // unsaved entries are found there (unsavedEntry()).
    std::unordered_map<int64_t, CardSyncFacts> storedSyncFacts(const PhonebookList& list);
    // The entry of this key among those no save has written yet; none when
    // it is not one of them. Valid until the next change of the book.
    const UnsavedEntries::Entry* unsavedEntry(int64_t key) const { return m_unsaved.find(key); }
    // The whole entry of this key, saved or not; none when there is none.
    std::optional<CardEntry> entry(int64_t key);
    // Every key a new entry gets from now on is this one or lower.
    int64_t nextNewKey() const { return m_unsaved.nextNewKey(); }
    // Lets go of an entry no save has written yet and no contact has (one
    // kept while the sync waited for the user's answer).
    void dropEntry(int64_t key) { m_unsaved.erase(key); }
    // Replaces the entry with the key of `e`, or keeps `e` as a new entry
    // (id 0 or negative) and gives its key.
    int64_t storeEntry(CardEntry&& e);
    // The last sync's state, as the next save is to write it.
    CardSyncState syncState();
    void setSyncState(const CardSyncState& state);
    // The server cards whose contacts the list let go (stored tombstones
    // and entries not deleted yet), without those buried since.
    std::vector<CardTombstone> tombstones(PhonebookList& list);
    // The server card of this href is gone: its tombstone goes.
    void bury(const std::string& href);
    // New cards recorded before they were sent (written at once).
    std::vector<OutgoingCard> outgoing();
    // In one transaction: a batch of cards about to be sent costs one
    // write to the disk, not one each.
    void recordOutgoing(std::span<const OutgoingCard> cards);

private:
    int64_t keepNew(const Contact& contact, CardOrigin&& origin);
    // Takes the keys the list let go since the last look.
    void collectLetGo(PhonebookList& list);

    QString m_storeFile;
    // Entries not in m_storeFile yet.
    UnsavedEntries m_unsaved;
    // Entries bound to no contact: kept, with the hash their record last had.
    std::vector<StoredPlace> m_aside;
    // Ids of stored entries that the list let go, to be deleted once the
    // phonebook file no longer holds their contacts.
    std::vector<int64_t> m_letGo;
    // The placement is pending in the store: the step after the phonebook
    // file is still to come.
    bool m_pendingWritten = false;
    // The sync's state and buried tombstones for the next save.
    std::optional<CardSyncState> m_syncState;
    std::vector<std::string> m_buried;
    // Server cards of entries not stored yet that the list let go.
    std::vector<CardTombstone> m_letGoUnsaved;
    // Stored entries the sync changed in memory: deleted like any stored
    // entry when the list lets them go.
    std::unordered_set<int64_t> m_syncStored;
    // The store could not be read at the load: not written in this run.
    bool m_blocked = false;
    CardStoreError::Kind m_blockedKind = CardStoreError::Kind::Other;
    QString m_blockedMessage;
    // The store at m_storeFile is the one this run read or wrote.
    bool m_storeKnown = false;
    QString m_keptAside;
};
