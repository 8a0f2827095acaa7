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
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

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
                                    "card",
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
                                    "position",
                                    "record_hash",
                                    "aside"};
// Indexes into kColumns; a SELECT of "id, " and the columns has them one
// further on, and a statement's parameters (?1 the id) two further.
constexpr int kFirstOriginal = 2;
constexpr int kFirstBase = kFirstOriginal + kContactFieldCount;
constexpr int kCategoryColumn = kFirstBase + kContactFieldCount;
constexpr int kColumnCount = static_cast<int>(std::size(kColumns));
static_assert(kColumnCount == kCategoryColumn + 4);

// "id, uid, card, ..."
std::string allColumns() {
    std::string s = "id";
    for (const char* c : kColumns)
        s += std::string(", ") + c;
    return s;
}
// "uid = ?2, card = ?3, ..."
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
void bindEntry(sqlite3_stmt* s, const CardEntry& e) {
    bindText(s, 2, e.uid);
    bindText(s, 3, e.card);
    for (int f = 0; f < kContactFieldCount; ++f) {
        const auto& original = e.originals[static_cast<size_t>(f)];
        if (original)
            bindText(s, 2 + kFirstOriginal + f, *original);
        else
            sqlite3_bind_null(s, 2 + kFirstOriginal + f);
        const std::string& base = e.baseTexts[static_cast<size_t>(f)];
        sqlite3_bind_blob(s, 2 + kFirstBase + f, base.data(), static_cast<int>(base.size()),
                          SQLITE_STATIC);
    }
    sqlite3_bind_int(s, 2 + kCategoryColumn, e.baseCategory);
    sqlite3_bind_int(s, 3 + kCategoryColumn, e.position);
    sqlite3_bind_int64(s, 4 + kCategoryColumn, static_cast<int64_t>(e.recordHash));
    sqlite3_bind_int(s, 5 + kCategoryColumn, e.aside ? 1 : 0);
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
        " card TEXT NOT NULL,"
        " original_name TEXT, original_company TEXT, original_phone TEXT,"
        " original_fax TEXT, original_email TEXT, original_address TEXT,"
        " base_name BLOB NOT NULL, base_company BLOB NOT NULL, base_phone BLOB NOT NULL,"
        " base_fax BLOB NOT NULL, base_email BLOB NOT NULL, base_address BLOB NOT NULL,"
        " base_category INTEGER NOT NULL,"
        " position INTEGER NOT NULL,"
        " record_hash INTEGER NOT NULL,"
        " aside INTEGER NOT NULL CHECK (aside IN (0, 1))"
        ") STRICT");
    exec(("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str());
    exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
}

std::vector<CardEntry> CardStore::readAll() {
    std::vector<CardEntry> entries;
    if (!m_hasSchema)
        return entries;
    Statement s(m_db, "SELECT " + allColumns() + " FROM entry ORDER BY id", m_fileName);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        CardEntry e;
        e.id = sqlite3_column_int64(s, 0);
        e.uid = columnText(s, 1);
        e.card = columnText(s, 2);
        for (int f = 0; f < kContactFieldCount; ++f) {
            if (sqlite3_column_type(s, 1 + kFirstOriginal + f) != SQLITE_NULL)
                e.originals[static_cast<size_t>(f)] = columnText(s, 1 + kFirstOriginal + f);
            e.baseTexts[static_cast<size_t>(f)] = columnText(s, 1 + kFirstBase + f);
        }
        e.baseCategory = sqlite3_column_int(s, 1 + kCategoryColumn);
        e.position = sqlite3_column_int(s, 2 + kCategoryColumn);
        e.recordHash = static_cast<uint64_t>(sqlite3_column_int64(s, 3 + kCategoryColumn));
        e.aside = sqlite3_column_int(s, 4 + kCategoryColumn) != 0;
        entries.push_back(std::move(e));
    }
    if (rc != SQLITE_DONE)
        fail(rc);
    return entries;
}

void CardStore::write(std::span<CardEntry> changed, std::span<const int64_t> removed) {
    if (changed.empty() && removed.empty())
        return;
    // IMMEDIATE: the write lock is taken (or waited for) now, not half-way.
    exec("BEGIN IMMEDIATE");
    std::vector<int64_t> newIds(changed.size(), 0);
    try {
        if (!m_hasSchema)
            createSchema();
        Statement insert(
            m_db, "INSERT INTO entry (" + allColumns() + ") VALUES (" + allParameters() + ")",
            m_fileName);
        Statement update(m_db, "UPDATE entry SET " + columnsSetFromParameters() + " WHERE id = ?1",
                         m_fileName);
        Statement erase(m_db, "DELETE FROM entry WHERE id = ?1", m_fileName);
        auto run = [&](sqlite3_stmt* s) {
            const int rc = sqlite3_step(s);
            sqlite3_reset(s);
            if (rc != SQLITE_DONE)
                fail(rc);
        };
        size_t done = 0;
        for (int64_t id : removed) {
            sqlite3_bind_int64(erase, 1, id);
            run(erase);
            if (g_writeSeam)
                g_writeSeam(++done);
        }
        for (size_t i = 0; i < changed.size(); ++i) {
            const CardEntry& e = changed[i];
            bool stored = false;
            if (e.id != 0) {
                sqlite3_bind_int64(update, 1, e.id);
                bindEntry(update, e);
                run(update);
                stored = sqlite3_changes(m_db) == 1;
            }
            // A new entry, or one whose row is gone: added under its id if it has one.
            if (!stored) {
                if (e.id != 0)
                    sqlite3_bind_int64(insert, 1, e.id);
                else
                    sqlite3_bind_null(insert, 1);
                bindEntry(insert, e);
                run(insert);
                if (e.id == 0)
                    newIds[i] = sqlite3_last_insert_rowid(m_db);
            }
            if (g_writeSeam)
                g_writeSeam(++done);
        }
        exec("COMMIT");
    } catch (...) {
        if (!sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    m_hasSchema = true;
    for (size_t i = 0; i < changed.size(); ++i)
        if (newIds[i] != 0)
            changed[i].id = newIds[i];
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
        from + ".damaged-" +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
    auto failure = [&](int err) {
        const bool denied = err == EACCES || err == EPERM || err == EROFS;
        return CardStoreError(
            denied ? CardStoreError::Kind::ReadOnly : CardStoreError::Kind::Other,
            QStringLiteral("The damaged card store %1 could not be kept: %2")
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

void setCardStoreWriteSeam(CardStoreWriteSeam seam) {
    g_writeSeam = seam;
}
