// SPDX-License-Identifier: GPL-3.0-or-later
// The card store on SQLite's C API. It keeps a rollback journal (not WAL):
// a phonebook folder may be a network share, where WAL's shared memory does
// not work, or a USB stick, where WAL's two extra files would stay beside the
// store; the store is written once per save and read once per load, so WAL's
// readers beside a writer bring nothing. Every write is one transaction with
// synchronous=FULL, so a kill or a power cut leaves the store as it was
// before the save or as the save left it.
#include "core/cards/cardstore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// "TVCD" in the database header marks a store of this program.
constexpr int kApplicationId = 0x54564344;
// The version of the tables; a store with a higher one is left alone.
constexpr int kSchemaVersion = 1;

// The entry's columns after its id, in the order of the statements' values.
constexpr const char* kColumns[] = {"uid",
                                    "version",
                                    "card",
                                    "places",
                                    "original_name",
                                    "original_company",
                                    "original_phone",
                                    "original_fax",
                                    "original_email",
                                    "original_address",
                                    "base_name",
                                    "base_company",
                                    "base_phone",
                                    "base_fax",
                                    "base_email",
                                    "base_address",
                                    "base_category",
                                    "href",
                                    "etag"};
// Indexes into kColumns; a SELECT of "id, " and the columns has them one
// further on, and a statement's parameters (?1 the id) two further.
constexpr int kFirstOriginal = 4;
constexpr int kFirstBase = kFirstOriginal + kContactFieldCount;
constexpr int kCategoryColumn = kFirstBase + kContactFieldCount;
constexpr int kColumnCount = static_cast<int>(std::size(kColumns));
constexpr int kHrefColumn = kCategoryColumn + 1;
constexpr int kEtagColumn = kCategoryColumn + 2;
static_assert(kColumnCount == kEtagColumn + 1);

// The placement's rows: the current one, and after it the pending one. A
// pending placement becomes the current one by the deletion of the row
// before it, so that a commit never copies the places (a row that changed
// its key would be written anew, and two megabytes journalled at every save).
// A place in the placement's blob: the id (8 bytes), the position (4) and
// the hash (8), little-endian, one after the other.
constexpr size_t kPlaceBytes = 20;

// "id, uid, version, ..."
std::string allColumns() {
    std::string s = "id";
    for (const char* c : kColumns)
        s += std::string(", ") + c;
    return s;
}
// "uid = ?2, version = ?3, ..."
std::string columnsSetFromParameters() {
    std::string s;
    for (int i = 0; i < kColumnCount; ++i)
        s += (i ? ", " : "") + std::string(kColumns[i]) + " = ?" + std::to_string(i + 2);
    return s;
}
// "?1, ?2, ..." for the id and every column.
std::string allParameters() {
    std::string s = "?1";
    for (int i = 0; i < kColumnCount; ++i)
        s += ", ?" + std::to_string(i + 2);
    return s;
}

// The places of the properties (CardPlaces) as the store keeps them: eight
// numbers with a blank between them.
std::string placesText(const CardPlaces& p) {
    std::string s;
    for (int v : {p.n, p.fn, p.org, p.tel, p.fax, p.email, p.adr, p.categories}) {
        if (!s.empty())
            s.push_back(' ');
        s.append(std::to_string(v));
    }
    return s;
}
bool parsePlaces(std::string_view text, CardPlaces& p) {
    int* const fields[] = {&p.n, &p.fn, &p.org, &p.tel, &p.fax, &p.email, &p.adr, &p.categories};
    size_t at = 0;
    for (size_t k = 0; k < std::size(fields); ++k) {
        if (k > 0) {
            if (at >= text.size() || text[at] != ' ')
                return false;
            ++at;
        }
        const auto [end, ec] =
            std::from_chars(text.data() + at, text.data() + text.size(), *fields[k]);
        if (ec != std::errc() || *fields[k] < -1)
            return false;
        at = static_cast<size_t>(end - text.data());
    }
    return at == text.size();
}

void putLittle(char* at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
uint64_t getLittle(const unsigned char* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= uint64_t{p[i]} << (8 * i);
    return v;
}

CardStoreWriteSeam g_writeSeam = nullptr;

QString shownName(const QString& fileName) {
    return QDir::toNativeSeparators(fileName);
}

// Whether this process may not write the store or make its journal beside
// it. SQLite's own errno does not tell: a store it cannot make in a
// read-only folder fails with the ENOENT of its second try, read-only.
bool mayNotWrite(const QString& fileName) {
    const QByteArray file = QFile::encodeName(fileName);
    const QByteArray folder = QFile::encodeName(QFileInfo(fileName).absolutePath());
    struct stat st {};
    if (::access(folder.constData(), W_OK | X_OK) != 0)
        return true;
    return ::stat(file.constData(), &st) == 0 && ::access(file.constData(), W_OK) != 0;
}

CardStoreError errorFor(sqlite3* db, int rc, const QString& fileName) {
    using Kind = CardStoreError::Kind;
    const QString name = shownName(fileName);
    const int sysErr = db ? sqlite3_system_errno(db) : 0;
    const bool denied = sysErr == EACCES || sysErr == EPERM || sysErr == EROFS;
    switch (rc & 0xFF) {
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
        case SQLITE_FORMAT:
            return {Kind::Damaged, QStringLiteral("The card store %1 is damaged").arg(name)};
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return {Kind::Locked,
                    QStringLiteral("The card store %1 is in use by another program").arg(name)};
        case SQLITE_READONLY:
        case SQLITE_PERM:
            return {Kind::ReadOnly,
                    QStringLiteral("The card store %1 may not be written").arg(name)};
        case SQLITE_CANTOPEN:
            if (denied || mayNotWrite(fileName))
                return {Kind::ReadOnly,
                        QStringLiteral("The card store %1 may not be written").arg(name)};
            break;
        case SQLITE_IOERR:
            if (denied)
                return {Kind::ReadOnly,
                        QStringLiteral("The card store %1 may not be written").arg(name)};
            break;
        default:
            break;
    }
    const char* detail = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return {Kind::Other, QStringLiteral("The card store %1 could not be used: %2")
                             .arg(name, QString::fromUtf8(detail))};
}

// One prepared statement, finalized when it goes out of scope.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql, const QString& fileName) {
        const int rc =
            sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size() + 1), &m_stmt, nullptr);
        if (rc != SQLITE_OK) {
            // A store of ours whose tables do not have the columns we ask for
            // is damaged, not a failure of the disk.
            if ((rc & 0xFF) == SQLITE_ERROR)
                throw CardStoreError(
                    CardStoreError::Kind::Damaged,
                    QStringLiteral("The card store %1 is damaged").arg(shownName(fileName)));
            throw errorFor(db, rc, fileName);
        }
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    operator sqlite3_stmt*() const { return m_stmt; }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

std::string columnText(sqlite3_stmt* s, int col) {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(s, col));
    const int n = sqlite3_column_bytes(s, col);
    return p && n > 0 ? std::string(p, static_cast<size_t>(n)) : std::string();
}

void bindText(sqlite3_stmt* s, int param, const std::string& text) {
    sqlite3_bind_text(s, param, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

// Binds the entry's columns (kColumns) from parameter 2 on; parameter 1 is the id.
// `places` keeps the text of the places until the statement has run.
void bindEntry(sqlite3_stmt* s, const CardEntry& e, std::string& places) {
    bindText(s, 2, e.origin.uid);
    bindText(s, 3, e.origin.version);
    bindText(s, 4, e.origin.card);
    places = placesText(e.origin.places);
    bindText(s, 5, places);
    for (int f = 0; f < kContactFieldCount; ++f) {
        const auto& original = e.origin.originals[static_cast<size_t>(f)];
        if (original)
            bindText(s, 2 + kFirstOriginal + f, *original);
        else
            sqlite3_bind_null(s, 2 + kFirstOriginal + f);
        const std::string& base = e.baseTexts[static_cast<size_t>(f)];
        sqlite3_bind_blob(s, 2 + kFirstBase + f, base.data(), static_cast<int>(base.size()),
                          SQLITE_STATIC);
    }
    sqlite3_bind_int(s, 2 + kCategoryColumn, e.baseCategory);
    bindText(s, 2 + kHrefColumn, e.href);
    bindText(s, 2 + kEtagColumn, e.etag);
}

}  // namespace

CardStoreError::CardStoreError(Kind kind, const QString& message)
    : std::runtime_error(message.toStdString()), m_kind(kind) {}

QString cardStoreFileFor(const QString& phonebookFile) {
    const qsizetype slash = phonebookFile.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = phonebookFile.lastIndexOf(QLatin1Char('.'));
    // A dot that starts the file's name (".tvd") begins no suffix.
    QString store = dot > slash + 1 ? phonebookFile.left(dot) + QStringLiteral(".cards")
                                    : phonebookFile + QStringLiteral(".cards");
    // A phonebook named "x.cards" gets "x.cards.cards", also on a file
    // system that does not tell upper from lower case.
    if (store.compare(phonebookFile, Qt::CaseInsensitive) == 0)
        store = phonebookFile + QStringLiteral(".cards");
    return store;
}

CardStore::CardStore(const QString& fileName, Open mode, std::chrono::milliseconds busyTimeout)
    : m_fileName(fileName) {
    // SQLite counts every allocation under one lock for the whole process
    // unless told not to: an export reading the store on every core would
    // wait on it. Only possible before SQLite's first use in the process.
    static const bool uncounted = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)uncounted;
    const QByteArray path = QFile::encodeName(fileName);
    struct stat st {};
    if (mode == Open::Existing && ::stat(path.constData(), &st) != 0 && errno == ENOENT)
        throw CardStoreError(
            CardStoreError::Kind::NotFound,
            QStringLiteral("The card store %1 does not exist").arg(shownName(fileName)));
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (mode == Open::CreateIfMissing)
        flags |= SQLITE_OPEN_CREATE;
#ifdef SQLITE_OPEN_EXRESCODE
    flags |= SQLITE_OPEN_EXRESCODE;
#endif
    try {
        const int rc = sqlite3_open_v2(path.constData(), &m_db, flags, nullptr);
        if (rc != SQLITE_OK)
            fail(rc);
        sqlite3_extended_result_codes(m_db, 1);
        sqlite3_busy_timeout(m_db, static_cast<int>(busyTimeout.count()));
        checkSchema();
    } catch (...) {
        sqlite3_close_v2(m_db);
        throw;
    }
}

CardStore::~CardStore() {
    sqlite3_close_v2(m_db);
}

void CardStore::fail(int rc) const {
    throw errorFor(m_db, rc, m_fileName);
}

void CardStore::exec(const char* sql) {
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(rc);
}

void CardStore::checkSchema() {
    // The journal mode is a property of the connection (and of the file only
    // for WAL): asked for on every open, so that a store someone switched to
    // WAL comes back to a rollback journal.
    exec("PRAGMA journal_mode=DELETE");
    exec("PRAGMA synchronous=FULL");
    // One read transaction, so that the three answers belong together.
    exec("BEGIN");
    try {
        auto number = [&](const char* sql) {
            Statement s(m_db, sql, m_fileName);
            const int rc = sqlite3_step(s);
            if (rc != SQLITE_ROW)
                fail(rc);
            return sqlite3_column_int64(s, 0);
        };
        const int64_t applicationId = number("PRAGMA application_id");
        const int64_t version = number("PRAGMA user_version");
        const int64_t objects = number("SELECT count(*) FROM sqlite_master");
        exec("COMMIT");
        if (applicationId == 0 && version == 0 && objects == 0)
            return;  // a new store: its tables come with the first write
        const QString name = shownName(m_fileName);
        if (applicationId != kApplicationId || version < 1)
            throw CardStoreError(CardStoreError::Kind::Damaged,
                                 QStringLiteral("The file %1 is not a card store").arg(name));
        if (version > kSchemaVersion)
            throw CardStoreError(
                CardStoreError::Kind::NewerVersion,
                QStringLiteral("The card store %1 was written by a newer version of Telvario")
                    .arg(name));
        // Every column this version reads and writes is there.
        Statement probe(m_db, "SELECT " + allColumns() + " FROM entry LIMIT 0", m_fileName);
        Statement placement(m_db, "SELECT slot, places FROM placement LIMIT 0", m_fileName);
        Statement state(m_db, "SELECT slot, url, token, cards FROM sync_state LIMIT 0", m_fileName);
        Statement tombstone(m_db, "SELECT href, etag FROM tombstone LIMIT 0", m_fileName);
        Statement outgoing(m_db, "SELECT href, uid, card FROM outgoing LIMIT 0", m_fileName);
        m_hasSchema = true;
    } catch (...) {
        if (!sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void CardStore::createSchema() {
    // STRICT: a value of the wrong type is refused, not stored as it comes.
    // AUTOINCREMENT: an id once given never names another entry.
    exec(
        "CREATE TABLE entry ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " uid TEXT NOT NULL,"
        " version TEXT NOT NULL,"
        " card TEXT NOT NULL,"
        " places TEXT NOT NULL,"
        " original_name TEXT, original_company TEXT, original_phone TEXT,"
        " original_fax TEXT, original_email TEXT, original_address TEXT,"
        " base_name BLOB NOT NULL, base_company BLOB NOT NULL, base_phone BLOB NOT NULL,"
        " base_fax BLOB NOT NULL, base_email BLOB NOT NULL, base_address BLOB NOT NULL,"
        " base_category INTEGER NOT NULL,"
        " href TEXT NOT NULL DEFAULT '',"
        " etag TEXT NOT NULL DEFAULT ''"
        ") STRICT");
    // The places of all entries in one row, read at every load in one go:
    // a row per entry would cost a load of 100,000 cards more than reading
    // the phonebook file itself.
    exec(
        "CREATE TABLE placement ("
        " slot INTEGER PRIMARY KEY CHECK (slot >= 0),"
        " places BLOB NOT NULL"
        ") STRICT");
    // The last sync with the address book (one row at most), the server
    // cards whose contacts were deleted here, and the new cards recorded
    // before they were sent.
    exec(
        "CREATE TABLE sync_state ("
        " slot INTEGER PRIMARY KEY CHECK (slot = 0),"
        " url TEXT NOT NULL,"
        " token BLOB NOT NULL,"
        " cards INTEGER NOT NULL"
        ") STRICT");
    exec("CREATE TABLE tombstone (href TEXT PRIMARY KEY, etag TEXT NOT NULL) STRICT");
    exec(
        "CREATE TABLE outgoing (href TEXT PRIMARY KEY, uid TEXT NOT NULL, card TEXT NOT NULL)"
        " STRICT");
    exec(("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str());
    exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
}

CardEntry CardStore::entryOfRow(sqlite3_stmt* s) const {
    CardEntry e;
    e.id = sqlite3_column_int64(s, 0);
    e.origin.uid = columnText(s, 1);
    e.origin.version = columnText(s, 2);
    e.origin.card = columnText(s, 3);
    if (!parsePlaces(columnText(s, 4), e.origin.places))
        throw CardStoreError(
            CardStoreError::Kind::Damaged,
            QStringLiteral("The card store %1 is damaged").arg(shownName(m_fileName)));
    for (int f = 0; f < kContactFieldCount; ++f) {
        if (sqlite3_column_type(s, 1 + kFirstOriginal + f) != SQLITE_NULL)
            e.origin.originals[static_cast<size_t>(f)] = columnText(s, 1 + kFirstOriginal + f);
        e.baseTexts[static_cast<size_t>(f)] = columnText(s, 1 + kFirstBase + f);
    }
    e.baseCategory = sqlite3_column_int(s, 1 + kCategoryColumn);
    e.href = columnText(s, 1 + kHrefColumn);
    e.etag = columnText(s, 1 + kEtagColumn);
    return e;
}

std::vector<CardEntry> CardStore::readAll() {
    std::vector<CardEntry> entries;
    if (!m_hasSchema)
        return entries;
    Statement s(m_db, "SELECT " + allColumns() + " FROM entry ORDER BY id", m_fileName);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        entries.push_back(entryOfRow(s));
    if (rc != SQLITE_DONE)
        fail(rc);
    return entries;
}

std::optional<CardEntry> CardStore::read(int64_t id) {
    if (!m_hasSchema)
        return std::nullopt;
    Statement s(m_db, "SELECT " + allColumns() + " FROM entry WHERE id = ?1", m_fileName);
    sqlite3_bind_int64(s, 1, id);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW)
        return entryOfRow(s);
    if (rc != SQLITE_DONE)
        fail(rc);
    return std::nullopt;
}

void CardStore::readPlacementPieces(
    const std::function<void(int row, size_t total, std::span<const StoredPlace>)>& take) {
    if (!m_hasSchema)
        return;
    // Each row's places read a piece at a time straight from the file into
    // a small buffer: a whole blob taken as a value would be copied into
    // two megabytes of SQLite's own first, at every start.
    Statement s(m_db, "SELECT slot, length(places) FROM placement ORDER BY slot", m_fileName);
    struct Blob {
        sqlite3_blob* b = nullptr;
        ~Blob() { sqlite3_blob_close(b); }
    };
    constexpr size_t kPiece = 1024;
    std::vector<unsigned char> bytes(kPlaceBytes * kPiece);
    std::vector<StoredPlace> piece(kPiece);
    int rc;
    int row = 0;
    for (; (rc = sqlite3_step(s)) == SQLITE_ROW; ++row) {
        const int64_t slot = sqlite3_column_int64(s, 0);
        const int64_t n = sqlite3_column_int64(s, 1);
        if (n < 0 || n % static_cast<int64_t>(kPlaceBytes) != 0 ||
            n > std::numeric_limits<int>::max())
            throw CardStoreError(
                CardStoreError::Kind::Damaged,
                QStringLiteral("The card store %1 is damaged").arg(shownName(m_fileName)));
        Blob blob;
        if (const int brc =
                sqlite3_blob_open(m_db, "main", "placement", "places", slot, 0, &blob.b);
            brc != SQLITE_OK)
            fail(brc);
        const size_t total = static_cast<size_t>(n) / kPlaceBytes;
        if (total == 0)
            take(row, 0, {});
        for (size_t k = 0; k < total;) {
            const size_t count = std::min(total - k, kPiece);
            if (const int brc =
                    sqlite3_blob_read(blob.b, bytes.data(), static_cast<int>(count * kPlaceBytes),
                                      static_cast<int>(k * kPlaceBytes));
                brc != SQLITE_OK)
                fail(brc);
            for (size_t i = 0; i < count; ++i) {
                const unsigned char* at = bytes.data() + i * kPlaceBytes;
                piece[i].id = static_cast<int64_t>(getLittle(at, 8));
                piece[i].position =
                    static_cast<int32_t>(static_cast<uint32_t>(getLittle(at + 8, 4)));
                piece[i].recordHash = getLittle(at + 12, 8);
            }
            take(row, total, std::span<const StoredPlace>(piece.data(), count));
            k += count;
        }
    }
    if (rc != SQLITE_DONE)
        fail(rc);
}

Placements CardStore::readPlacements() {
    Placements p;
    int last = -1;
    readPlacementPieces([&](int row, size_t total, std::span<const StoredPlace> piece) {
        // The first row is the current placement, a later one the pending.
        if (row != last) {
            if (row > 0)
                p.pending.emplace();
            (row > 0 ? *p.pending : p.current).reserve(total);
            last = row;
        }
        std::vector<StoredPlace>& to = row > 0 ? *p.pending : p.current;
        to.insert(to.end(), piece.begin(), piece.end());
    });
    return p;
}

CardSyncState CardStore::readSyncState() {
    CardSyncState state;
    if (!m_hasSchema)
        return state;
    Statement s(m_db, "SELECT url, token, cards FROM sync_state WHERE slot = 0", m_fileName);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        state.url = columnText(s, 0);
        state.token = columnText(s, 1);
        state.cards = sqlite3_column_int64(s, 2);
    } else if (rc != SQLITE_DONE) {
        fail(rc);
    }
    return state;
}

std::vector<CardTombstone> CardStore::readTombstones() {
    std::vector<CardTombstone> all;
    if (!m_hasSchema)
        return all;
    Statement s(m_db, "SELECT href, etag FROM tombstone ORDER BY href", m_fileName);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        all.push_back(CardTombstone{columnText(s, 0), columnText(s, 1)});
    if (rc != SQLITE_DONE)
        fail(rc);
    return all;
}

std::vector<OutgoingCard> CardStore::readOutgoing() {
    std::vector<OutgoingCard> all;
    if (!m_hasSchema)
        return all;
    Statement s(m_db, "SELECT href, uid, card FROM outgoing ORDER BY href", m_fileName);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        all.push_back(OutgoingCard{columnText(s, 0), columnText(s, 1), columnText(s, 2)});
    if (rc != SQLITE_DONE)
        fail(rc);
    return all;
}

// While one lives, what is deleted is not overwritten first. A placement
// holds no text of a contact, only ids, positions and hashes: its old rows
// go without the zeros that SQLite's secure delete (on in Debian's build)
// writes over every deleted row, which would write and journal two
// megabytes more at every save. Deleted entries stay overwritten.
class CardStore::PlacementDeletes {
public:
    explicit PlacementDeletes(CardStore& store) : m_store(store) {
        Statement s(store.m_db, "PRAGMA secure_delete", store.m_fileName);
        if (sqlite3_step(s) == SQLITE_ROW)
            m_was = sqlite3_column_int(s, 0);
        if (m_was != 0)
            store.exec("PRAGMA secure_delete=0");
    }
    ~PlacementDeletes() {
        if (m_was != 0)
            sqlite3_exec(m_store.m_db, ("PRAGMA secure_delete=" + std::to_string(m_was)).c_str(),
                         nullptr, nullptr, nullptr);
    }
    PlacementDeletes(const PlacementDeletes&) = delete;
    PlacementDeletes& operator=(const PlacementDeletes&) = delete;

private:
    CardStore& m_store;
    int m_was = 0;
};

void CardStore::write(const CardStoreChange& change) {
    using Places = CardStoreChange::Places;
    if (change.entries.empty() && change.removed.empty() && change.places == Places::Keep &&
        !change.syncState && change.buried.empty() && change.outgoing.empty() &&
        change.tombstones.empty())
        return;
    // IMMEDIATE: the write lock is taken (or waited for) now, not half-way.
    exec("BEGIN IMMEDIATE");
    std::vector<int64_t> newIds(change.entries.size(), 0);
    try {
        if (!m_hasSchema)
            createSchema();
        Statement insert(
            m_db, "INSERT INTO entry (" + allColumns() + ") VALUES (" + allParameters() + ")",
            m_fileName);
        Statement update(m_db, "UPDATE entry SET " + columnsSetFromParameters() + " WHERE id = ?1",
                         m_fileName);
        Statement erase(m_db, "DELETE FROM entry WHERE id = ?1", m_fileName);
        // An entry whose card is on the server leaves a tombstone behind.
        Statement bury(m_db,
                       "INSERT OR REPLACE INTO tombstone (href, etag)"
                       " SELECT href, etag FROM entry WHERE id = ?1 AND href != ''",
                       m_fileName);
        auto run = [&](sqlite3_stmt* s) {
            const int rc = sqlite3_step(s);
            sqlite3_reset(s);
            if (rc != SQLITE_DONE)
                fail(rc);
        };
        size_t done = 0;
        for (int64_t id : change.removed) {
            sqlite3_bind_int64(bury, 1, id);
            run(bury);
            sqlite3_bind_int64(erase, 1, id);
            run(erase);
            if (g_writeSeam)
                g_writeSeam(++done);
        }
        std::string places;
        for (size_t i = 0; i < change.entries.size(); ++i) {
            const CardEntry& e = change.entries[i];
            bool stored = false;
            if (e.id > 0) {
                sqlite3_bind_int64(update, 1, e.id);
                bindEntry(update, e, places);
                run(update);
                stored = sqlite3_changes(m_db) == 1;
            }
            // A new entry, or one whose row is gone: added under its id if it has one.
            if (!stored) {
                if (e.id > 0)
                    sqlite3_bind_int64(insert, 1, e.id);
                else
                    sqlite3_bind_null(insert, 1);
                bindEntry(insert, e, places);
                run(insert);
                if (e.id <= 0)
                    newIds[i] = sqlite3_last_insert_rowid(m_db);
            }
            if (g_writeSeam)
                g_writeSeam(++done);
        }
        if (change.places == Places::SetPending) {
            // A place that names a new entry by its negative number gets its id.
            std::unordered_map<int64_t, int64_t> idOfNew;
            for (size_t i = 0; i < change.entries.size(); ++i)
                if (change.entries[i].id < 0)
                    idOfNew.emplace(change.entries[i].id, newIds[i]);
            std::string blob;
            blob.reserve(change.pendingPlaces.size() * kPlaceBytes);
            for (const StoredPlace& p : change.pendingPlaces) {
                int64_t id = p.id;
                if (id < 0) {
                    const auto it = idOfNew.find(id);
                    if (it == idOfNew.end())
                        continue;  // an entry this write does not add
                    id = it->second;
                }
                char place[kPlaceBytes];
                putLittle(place, static_cast<uint64_t>(id), 8);
                putLittle(place + 8, static_cast<uint32_t>(p.position), 4);
                putLittle(place + 12, p.recordHash, 8);
                blob.append(place, kPlaceBytes);
            }
            // A second row replaces a pending one; a first row goes after the current.
            const PlacementDeletes quick(*this);
            Statement put(m_db,
                          "INSERT OR REPLACE INTO placement (slot, places) VALUES ("
                          "(SELECT CASE WHEN count(*) >= 2 THEN max(slot)"
                          " ELSE coalesce(max(slot) + 1, 0) END FROM placement), ?2)",
                          m_fileName);
            sqlite3_bind_blob(put, 2, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
            run(put);
        } else if (change.places == Places::Commit) {
            const PlacementDeletes quick(*this);
            exec("DELETE FROM placement WHERE slot < (SELECT max(slot) FROM placement)");
        }
        if (change.syncState) {
            Statement put(m_db,
                          "INSERT OR REPLACE INTO sync_state (slot, url, token, cards)"
                          " VALUES (0, ?1, ?2, ?3)",
                          m_fileName);
            bindText(put, 1, change.syncState->url);
            sqlite3_bind_blob(put, 2, change.syncState->token.data(),
                              static_cast<int>(change.syncState->token.size()), SQLITE_STATIC);
            sqlite3_bind_int64(put, 3, change.syncState->cards);
            run(put);
        }
        if (!change.tombstones.empty()) {
            Statement put(m_db, "INSERT OR REPLACE INTO tombstone (href, etag) VALUES (?1, ?2)",
                          m_fileName);
            for (const CardTombstone& t : change.tombstones) {
                bindText(put, 1, t.href);
                bindText(put, 2, t.etag);
                run(put);
            }
        }
        if (!change.buried.empty()) {
            Statement unbury(m_db, "DELETE FROM tombstone WHERE href = ?1", m_fileName);
            for (const std::string& href : change.buried) {
                bindText(unbury, 1, href);
                run(unbury);
            }
        }
        if (!change.outgoing.empty()) {
            Statement put(m_db,
                          "INSERT OR REPLACE INTO outgoing (href, uid, card) VALUES (?1, ?2, ?3)",
                          m_fileName);
            for (const OutgoingCard& o : change.outgoing) {
                bindText(put, 1, o.href);
                bindText(put, 2, o.uid);
                bindText(put, 3, o.card);
                run(put);
            }
        }
        // Only while cards are outgoing: the look into the entries' tags reads
        // every entry, and most saves have none outgoing.
        {
            Statement any(m_db, "SELECT EXISTS (SELECT 1 FROM outgoing)", m_fileName);
            const int rc = sqlite3_step(any);
            if (rc != SQLITE_ROW)
                fail(rc);
            if (sqlite3_column_int64(any, 0) != 0)
                exec(
                    "DELETE FROM outgoing WHERE href IN (SELECT href FROM entry WHERE etag != '')");
        }
        if (g_writeSeam)
            g_writeSeam(++done);
        exec("COMMIT");
    } catch (...) {
        if (!sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    m_hasSchema = true;
    for (size_t i = 0; i < change.entries.size(); ++i)
        if (newIds[i] != 0)
            change.entries[i].id = newIds[i];
}

namespace {

// Gives `from` the name `to` unless a file has that name: 0, or the errno.
int moveWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    int err = errno;
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP)
        return err;
    // A file system that cannot rename without replacing (NFS): a second
    // name, then the first one goes.
    if (::link(from.c_str(), to.c_str()) == 0)
        return ::unlink(from.c_str()) == 0 ? 0 : errno;
    err = errno;
    if (err != EPERM && err != EOPNOTSUPP && err != EMLINK)
        return err;
    // Neither (some FUSE file systems): the new name is checked first.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0)
        return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

QString keepDamagedCardStore(const QString& fileName) {
    return keepCardStoreAside(fileName, "damaged");
}

QString keepCardStoreAside(const QString& fileName, const char* why) {
    const QFileInfo info(fileName);
    const QString target = info.isSymLink() ? info.canonicalFilePath() : info.absoluteFilePath();
    if (target.isEmpty())
        return {};
    const std::string from = QFile::encodeName(target).toStdString();
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    // What SQLite may have left beside the store belongs to it: a journal
    // left here would be played into the next store of this name.
    static const char* const kCompanions[] = {"-journal", "-wal", "-shm"};
    const std::string stem =
        from + "." + why + "-" +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
    auto failure = [&](int err) {
        const bool denied = err == EACCES || err == EPERM || err == EROFS;
        return CardStoreError(
            denied ? CardStoreError::Kind::ReadOnly : CardStoreError::Kind::Other,
            QStringLiteral("The card store %1 could not be kept under a new name: %2")
                .arg(shownName(fileName), QString::fromLocal8Bit(std::strerror(err))));
    };
    for (int n = 1;; ++n) {
        const std::string name = n == 1 ? stem : stem + "-" + std::to_string(n);
        bool taken = false;
        for (const char* c : kCompanions)
            taken = taken || ::lstat((name + c).c_str(), &st) == 0;
        if (taken)
            continue;
        const int err = moveWithoutReplacing(from, name);
        if (err == EEXIST)
            continue;
        if (err != 0)
            throw failure(err);
        for (const char* c : kCompanions) {
            if (::lstat((from + c).c_str(), &st) != 0)
                continue;
            const int e = moveWithoutReplacing(from + c, name + c);
            if (e != 0)
                throw failure(e);
        }
        return QFile::decodeName(QByteArray::fromStdString(name));
    }
}

std::optional<std::pair<int64_t, int64_t>> CardStore::idRange() {
    if (!m_hasSchema)
        return std::nullopt;
    // Two lookups at the ends of the ids; min() and max() in one SELECT would
    // read every entry.
    Statement s(m_db, "SELECT (SELECT min(id) FROM entry), (SELECT max(id) FROM entry)",
                m_fileName);
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW)
        fail(rc);
    if (sqlite3_column_type(s, 0) == SQLITE_NULL)
        return std::nullopt;
    return std::make_pair(sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1));
}

void CardStore::readEach(const std::function<void(const CardEntryView&)>& take, int64_t first,
                         int64_t last) {
    if (!m_hasSchema)
        return;
    Statement s(m_db,
                "SELECT " + allColumns() + " FROM entry WHERE id >= ?1 AND id <= ?2 ORDER BY id",
                m_fileName);
    sqlite3_bind_int64(s, 1, first);
    sqlite3_bind_int64(s, 2, last);
    auto text = [&s](int col) {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(s, col));
        const int n = sqlite3_column_bytes(s, col);
        return p && n > 0 ? std::string_view(p, static_cast<size_t>(n)) : std::string_view();
    };
    CardEntryView e;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        e.id = sqlite3_column_int64(s, 0);
        e.uid = text(1);
        e.version = text(2);
        e.card = text(3);
        e.places = CardPlaces();
        if (!parsePlaces(text(4), e.places))
            throw CardStoreError(
                CardStoreError::Kind::Damaged,
                QStringLiteral("The card store %1 is damaged").arg(shownName(m_fileName)));
        for (int f = 0; f < kContactFieldCount; ++f) {
            auto& original = e.originals[static_cast<size_t>(f)];
            original.reset();
            if (sqlite3_column_type(s, 1 + kFirstOriginal + f) != SQLITE_NULL)
                original = text(1 + kFirstOriginal + f);
            e.baseTexts[static_cast<size_t>(f)] = text(1 + kFirstBase + f);
        }
        e.baseCategory = sqlite3_column_int(s, 1 + kCategoryColumn);
        e.href = text(1 + kHrefColumn);
        e.etag = text(1 + kEtagColumn);
        take(e);
    }
    if (rc != SQLITE_DONE)
        fail(rc);
}

void setCardStoreWriteSeam(CardStoreWriteSeam seam) {
    g_writeSeam = seam;
}
