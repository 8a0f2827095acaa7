// SPDX-License-Identifier: GPL-3.0-or-later
// The card store: one SQLite database beside a phonebook file that keeps
// what the phonebook's records cannot hold, one entry per contact that needs
// it: the card as it came in, its UID, the original texts of the fields an
// import changed, and the base (the record's texts when the card was last
// read or written). The store is derived from the phonebook; this unit never
// deletes one, and makes one only when asked to.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <QString>

#include "core/model/contact.h"

struct sqlite3;

struct CardEntry {
    int64_t id = 0;    // the store's row id; 0 for an entry not stored yet
    std::string uid;   // stable UID, UTF-8
    std::string card;  // the card as it came in, every property, as one text (UTF-8); may be empty
    // The original text (UTF-8) of each field, in ContactField order, that an
    // import changed (letters put in Latin form, cut); none: unchanged.
    std::array<std::optional<std::string>, kContactFieldCount> originals;
    // The base: the six texts (Windows-1252 bytes, as the list holds them)
    // and the category when the card was last read or written.
    std::array<std::string, kContactFieldCount> baseTexts;
    int baseCategory = 0;
    int position = -1;        // the record's index in the phonebook file at the last save
    uint64_t recordHash = 0;  // recordHash() of that record's 247 bytes
    bool aside = false;       // matched no record at a load: kept, never deleted silently

    bool operator==(const CardEntry&) const = default;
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

    // In one transaction: deletes the entries with the ids in `removed`,
    // stores each entry of `changed` (one with id 0 is added and gets its new
    // id once the transaction is committed; the others replace the entry
    // with their id) and touches no other entry. On a failure nothing of it
    // is in the store and the ids in `changed` are as they were. Throws
    // CardStoreError.
    void write(std::span<CardEntry> changed, std::span<const int64_t> removed = {});

private:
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

// Test seam: called inside the write's transaction after each entry deleted
// or written, with the number done so far; the last call comes just before
// the commit. nullptr: none.
using CardStoreWriteSeam = void (*)(size_t done);
void setCardStoreWriteSeam(CardStoreWriteSeam seam);
