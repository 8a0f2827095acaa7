// SPDX-License-Identifier: GPL-3.0-or-later
// The card store on real SQLite files: what it keeps, that a save rewrites
// only the entries that changed, a write killed half-way, and damaged,
// locked and read-only stores.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/cards/cardstore.h"
#include "support/childprocess.h"
#include "support/filebytes.h"

namespace {

using Kind = CardStoreError::Kind;
constexpr std::chrono::milliseconds kShortWait{50};

// The kind of the CardStoreError the call throws; none when it succeeds.
std::optional<Kind> kindOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const CardStoreError& e) {
        return e.kind();
    }
    return std::nullopt;
}

CardEntry plainEntry(int i, size_t cardSize = 0) {
    const std::string n = std::to_string(i);
    CardEntry e;
    e.origin.uid = "urn:uuid:entry-" + n;
    e.origin.version = "3.0";
    e.origin.card = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Person " + n + "\r\nEND:VCARD\r\n";
    e.origin.places.fn = 2;
    if (cardSize > e.origin.card.size())
        e.origin.card += std::string(cardSize - e.origin.card.size(), 'x');
    e.baseTexts = {"Person " + n, "Firm", "+49 30 " + n, "", "p" + n + "@example.org", "Street"};
    e.baseCategory = i % 6;
    return e;
}

// Another connection to the store's file, for what the tests look at or do
// beside the program.
class RawDb {
public:
    explicit RawDb(const QString& path) {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    }
    ~RawDb() { sqlite3_close_v2(m_db); }
    int exec(const std::string& sql) {
        return sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    // The rows of a query, each as its columns' texts joined by '|'.
    std::vector<std::string> rows(const std::string& sql) {
        std::vector<std::string> out;
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(m_db, sql.c_str(), -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                const auto* t = sqlite3_column_text(s, c);
                row += (c ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "");
            }
            out.push_back(row);
        }
        sqlite3_finalize(s);
        return out;
    }

private:
    sqlite3* m_db = nullptr;
};

class CardStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Tests that drop privileges must reach the files.
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        path = dir.filePath(QStringLiteral("TELVA.cards"));
    }

    // A store holding `entries`, which get their ids.
    void makeStore(std::vector<CardEntry>& entries) {
        CardStore store(path, CardStore::Open::CreateIfMissing);
        store.write(entries);
    }
    std::vector<CardEntry> readBack() {
        CardStore store(path);
        return store.readAll();
    }
    QStringList files() const {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    void setMode(const QString& p, mode_t mode) const {
        ASSERT_EQ(::chmod(QFile::encodeName(p).constData(), mode), 0);
    }

    QTemporaryDir dir;
    QString path;
};

TEST(CardStoreFileTest, IsNamedAfterThePhonebook) {
    const std::pair<const char*, const char*> cases[] = {
        {"/data/TELVA.TVD", "/data/TELVA.cards"},
        {"/data/book", "/data/book.cards"},
        {"/data/archive.2024.tvd", "/data/archive.2024.cards"},
        {"/my.folder/book", "/my.folder/book.cards"},
        {"/data/.tvd", "/data/.tvd.cards"},
        {"/data/book.", "/data/book.cards"},
        {"/data/x.cards", "/data/x.cards.cards"},
        {"/data/x.CARDS", "/data/x.CARDS.cards"},
        {"TELVA.TVD", "TELVA.cards"},
    };
    for (const auto& [phonebook, store] : cases)
        EXPECT_EQ(cardStoreFileFor(QString::fromUtf8(phonebook)), QString::fromUtf8(store))
            << phonebook;
}

TEST_F(CardStoreTest, OpeningWithoutCreatingMakesNoFile) {
    EXPECT_EQ(kindOf([&] { CardStore store(path); }), Kind::NotFound);
    EXPECT_TRUE(files().isEmpty());
    CardStore store(path, CardStore::Open::CreateIfMissing);
    EXPECT_TRUE(store.readAll().empty());
    store.write(std::span<CardEntry>{});
    // An empty store reads as one, also from a second connection.
    EXPECT_TRUE(readBack().empty());
}

TEST_F(CardStoreTest, KeepsEveryFieldOfEveryEntry) {
    std::string allHighBytes;
    for (int c = 0x80; c <= 0xFF; ++c)
        allHighBytes += static_cast<char>(c);
    std::vector<CardEntry> entries(3);
    CardEntry& imported = entries[0];
    imported.origin.uid = "4f1c2a7e-0b3d-4c5e-9f60-718293a4b5c6";
    imported.origin.version = "2.1";
    imported.origin.places = CardPlaces{2, 3, -1, 4, 7, 9, 11, 12};
    imported.origin.card =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Łukasz Żółć\r\nNOTE:유림\\n😀\r\nX-CUSTOM;TYPE=a:b\r\n"
        "END:VCARD\r\n";
    imported.origin.originals = {"Łukasz Żółć", std::nullopt,  "+1-418-656-9254;ext=102", "",
                                 std::nullopt,  "최유림, 서울"};
    imported.baseTexts = {"Lukasz \xAF\xF3\xB3\xE6", "",
                          "+1-418-656-9254;ext=",    allHighBytes,
                          "caf\xE9@example.org",     "\x80\x9F\xA0\xFF"};
    imported.baseCategory = 5;
    // Hardly more than the original texts.
    CardEntry& fromCsv = entries[1];
    fromCsv.origin.uid = "csv-1";
    fromCsv.origin.originals[0] = "最遊記";
    fromCsv.baseCategory = 255;
    entries[2] = plainEntry(2);

    makeStore(entries);
    std::set<int64_t> ids;
    for (const CardEntry& e : entries)
        ids.insert(e.id);
    EXPECT_EQ(ids.size(), entries.size());
    EXPECT_EQ(ids.count(0), 0u);
    EXPECT_EQ(readBack(), entries);
}

// Saving after an edit of one contact of many rewrites that one entry. The
// store is watched by triggers of its own, so each row the write touches is
// logged by SQLite itself.
TEST_F(CardStoreTest, WriteTouchesOnlyTheEntriesGiven) {
    std::vector<CardEntry> entries;
    for (int i = 0; i < 1000; ++i)
        entries.push_back(plainEntry(i));
    makeStore(entries);
    {
        RawDb raw(path);
        ASSERT_EQ(raw.exec("CREATE TABLE touched (op TEXT, id INTEGER);"
                           "CREATE TRIGGER i AFTER INSERT ON entry"
                           " BEGIN INSERT INTO touched VALUES ('insert', new.id); END;"
                           "CREATE TRIGGER u AFTER UPDATE ON entry"
                           " BEGIN INSERT INTO touched VALUES ('update', old.id); END;"
                           "CREATE TRIGGER d AFTER DELETE ON entry"
                           " BEGIN INSERT INTO touched VALUES ('delete', old.id); END;"),
                  SQLITE_OK);
    }
    std::vector<CardEntry> expected = entries;
    CardEntry edited = entries[500];
    edited.baseTexts[2] = "+49 30 1234";
    edited.origin.originals[0] = "Zoë";
    expected[500] = edited;
    const int64_t removed = entries[7].id;
    expected.erase(expected.begin() + 7);
    std::vector<CardEntry> changed = {edited, plainEntry(1000)};
    {
        CardStore store(path);
        store.write(changed, std::vector<int64_t>{removed});
    }
    EXPECT_GT(changed[1].id, entries.back().id) << "an id is never given twice";
    expected.push_back(changed[1]);
    EXPECT_EQ(readBack(), expected);
    RawDb raw(path);
    EXPECT_EQ(raw.rows("SELECT op, id FROM touched ORDER BY rowid"),
              (std::vector<std::string>{"delete|" + std::to_string(removed),
                                        "update|" + std::to_string(edited.id),
                                        "insert|" + std::to_string(changed[1].id)}));
}

// The placement of a save: pending until the phonebook file is written, a
// new entry named by its number until it has its id, and the pending one
// made current by the step after the file.
TEST_F(CardStoreTest, PlacementIsPendingUntilCommitted) {
    std::vector<CardEntry> entries = {plainEntry(0), plainEntry(1)};
    makeStore(entries);
    using Places = CardStoreChange::Places;
    const std::vector<StoredPlace> first = {{entries[0].id, 0, 11}, {entries[1].id, 1, 12}};
    CardStore store(path);
    store.write(CardStoreChange{{}, {}, Places::SetPending, first});
    store.write(CardStoreChange{{}, {}, Places::Commit, {}});
    Placements p = store.readPlacements();
    EXPECT_EQ(p.current, first);
    EXPECT_FALSE(p.pending);

    std::vector<CardEntry> added = {plainEntry(2), plainEntry(3)};
    added[0].id = -1;
    added[1].id = -2;
    const std::vector<StoredPlace> second = {
        {-2, 0, 23}, {entries[1].id, 1, 12}, {-1, 2, 22}, {-7, 3, 0}, {entries[0].id, -1, 11}};
    store.write(CardStoreChange{added, {}, Places::SetPending, second});
    ASSERT_GT(added[0].id, entries[1].id);
    ASSERT_GT(added[1].id, added[0].id);
    p = CardStore(path).readPlacements();
    EXPECT_EQ(p.current, first) << "the current placement stays until the commit";
    // A place that names no entry of the write is left out.
    const std::vector<StoredPlace> expected = {{added[1].id, 0, 23},
                                               {entries[1].id, 1, 12},
                                               {added[0].id, 2, 22},
                                               {entries[0].id, -1, 11}};
    ASSERT_TRUE(p.pending);
    EXPECT_EQ(*p.pending, expected);

    const std::vector<int64_t> removed = {entries[0].id};
    store.write(CardStoreChange{{}, removed, Places::Commit, {}});
    p = CardStore(path).readPlacements();
    EXPECT_EQ(p.current, expected);
    EXPECT_FALSE(p.pending);
    EXPECT_EQ(readBack().size(), 3u);
    // A commit without a pending placement keeps the current one.
    store.write(CardStoreChange{{}, {}, Places::Commit, {}});
    EXPECT_EQ(CardStore(path).readPlacements().current, expected);
}

// What a user deleted does not stay readable in the file: a deleted entry's
// card, small or spread over pages of its own, is overwritten, also when
// the same save writes the placement (whose old rows go without that).
TEST_F(CardStoreTest, DeletedCardsLeaveNoTraceInTheFile) {
    std::vector<CardEntry> entries = {plainEntry(0), plainEntry(1, 20000), plainEntry(2)};
    entries[0].origin.card += "NOTE:first-gone-marker\r\n";
    entries[1].origin.card += "NOTE:second-gone-marker\r\n";
    makeStore(entries);
    using Places = CardStoreChange::Places;
    std::vector<StoredPlace> places;
    for (int r = 0; r < 3; ++r)
        places.push_back({entries[static_cast<size_t>(r)].id, r, static_cast<uint64_t>(r)});
    CardStore store(path);
    store.write(CardStoreChange{{}, {}, Places::SetPending, places});
    store.write(CardStoreChange{{}, {}, Places::Commit, {}});
    places.resize(1);
    places[0].id = entries[2].id;
    store.write(CardStoreChange{{}, {}, Places::SetPending, places});
    const std::vector<int64_t> removed = {entries[0].id, entries[1].id};
    store.write(CardStoreChange{{}, removed, Places::Commit, {}});
    ASSERT_EQ(readBack().size(), 1u);
    const QByteArray bytes = fileBytes(path);
    EXPECT_FALSE(bytes.contains("first-gone-marker"));
    EXPECT_FALSE(bytes.contains("second-gone-marker"));
    EXPECT_TRUE(bytes.contains("Person 2"));
}

// A child writes many entries and is killed inside the transaction, after
// SQLite has had to put part of it into the file: the store then holds
// exactly what it held before.
struct KillCase {
    const char* what;
    size_t killAt;  // entries written when the child is killed
};

class CardStoreKillTest : public CardStoreTest, public ::testing::WithParamInterface<KillCase> {};

constexpr int kKeptEntries = 300;
constexpr int kNewEntries = 6000;
size_t g_killAt = 0;

TEST_P(CardStoreKillTest, LeavesTheStoreAsItWas) {
    std::vector<CardEntry> before;
    for (int i = 0; i < kKeptEntries; ++i)
        before.push_back(plainEntry(i, 500));
    makeStore(before);
    const QByteArray bytesBefore = fileBytes(path);

    g_killAt = GetParam().killAt;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setCardStoreWriteSeam([](size_t done) {
            if (done == g_killAt)
                ::kill(::getpid(), SIGKILL);
        });
        try {
            std::vector<CardEntry> changed = before;
            for (CardEntry& e : changed)
                e.baseTexts[0] = "changed";
            for (int i = 0; i < kNewEntries; ++i)
                changed.push_back(plainEntry(kKeptEntries + i, 2000));
            std::vector<int64_t> removed = {before[0].id, before[1].id};
            CardStore store(path);
            store.write(changed, removed);
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the seam was not reached";
    ASSERT_TRUE(QFile::exists(path + "-journal")) << "killed outside the transaction";
    ASSERT_NE(fileBytes(path), bytesBefore) << "the killed write never reached the file";

    EXPECT_EQ(readBack(), before);
    EXPECT_FALSE(QFile::exists(path + "-journal"));
    // And the store takes the next write.
    std::vector<CardEntry> more = {plainEntry(-1)};
    CardStore(path).write(more);
    EXPECT_EQ(readBack().size(), before.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(Seams, CardStoreKillTest,
                         ::testing::Values(KillCase{"HalfWay", (kKeptEntries + kNewEntries) / 2},
                                           KillCase{"BeforeTheCommit",
                                                    3 + kKeptEntries + kNewEntries}),
                         [](const auto& param) { return std::string(param.param.what); });

// What is in a file that is not a store this program can read.
struct DamagedCase {
    const char* what;
    std::function<void(const QString& path)> make;
    Kind kind;
};

class CardStoreDamageTest : public CardStoreTest,
                            public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(CardStoreDamageTest, IsToldApartAndKeptAside) {
    const DamagedCase& c = GetParam();
    c.make(path);
    const QByteArray bytes = fileBytes(path);
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_EQ(kindOf([&] {
                  CardStore store(path, CardStore::Open::CreateIfMissing, kShortWait);
                  store.readAll();
              }),
              c.kind);
    EXPECT_EQ(fileBytes(path), bytes) << "a failed open changed the file";
    if (c.kind != Kind::Damaged)
        return;

    // Kept aside under a new name every time, byte for byte; the store's
    // own name is free for a new store.
    const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(R"(TELVA\.cards\.damaged-\d{8}-\d{6}(-\d+)?)"));
    QStringList kept;
    for (int round = 0; round < 2; ++round) {
        if (round > 0)
            writeFile(path, bytes);
        const QString name = keepDamagedCardStore(path);
        EXPECT_TRUE(pattern.match(QFileInfo(name).fileName()).hasMatch()) << name.toStdString();
        EXPECT_EQ(QFileInfo(name).absolutePath(), dir.path());
        EXPECT_FALSE(QFile::exists(path));
        kept << name;
    }
    EXPECT_NE(kept[0], kept[1]);
    for (const QString& name : kept)
        EXPECT_EQ(fileBytes(name), bytes);
    EXPECT_EQ(files().size(), 2);
    std::vector<CardEntry> fresh = {plainEntry(1)};
    makeStore(fresh);
    EXPECT_EQ(readBack(), fresh);
}

void realStore(const QString& path) {
    std::vector<CardEntry> entries;
    for (int i = 0; i < 200; ++i)
        entries.push_back(plainEntry(i, 300));
    CardStore store(path, CardStore::Open::CreateIfMissing);
    store.write(entries);
}

const DamagedCase kDamagedCases[] = {
    {"RandomBytes",
     [](const QString& p) {
         std::mt19937 random(21);
         std::string bytes(8192, '\0');
         for (char& b : bytes)
             b = static_cast<char>(random());
         writeFile(p, bytes);
     },
     Kind::Damaged},
    {"TextFile",
     [](const QString& p) {
         writeFile(p, "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Not a store\r\nEND:VCARD\r\n");
     },
     Kind::Damaged},
    {"TruncatedStore",
     [](const QString& p) {
         realStore(p);
         ASSERT_EQ(::truncate(QFile::encodeName(p).constData(), QFileInfo(p).size() / 2), 0);
     },
     Kind::Damaged},
    {"AnotherProgramsDatabase",
     [](const QString& p) { RawDb(p).exec("CREATE TABLE notes (text TEXT)"); }, Kind::Damaged},
    {"StoreWithoutItsTable",
     [](const QString& p) {
         realStore(p);
         RawDb(p).exec("DROP TABLE entry");
     },
     Kind::Damaged},
    // A newer program's store is not damaged: it is left as it is.
    {"NewerVersion",
     [](const QString& p) {
         realStore(p);
         RawDb(p).exec("PRAGMA user_version = 2");
     },
     Kind::NewerVersion},
};

INSTANTIATE_TEST_SUITE_P(Files, CardStoreDamageTest, ::testing::ValuesIn(kDamagedCases),
                         [](const auto& param) { return std::string(param.param.what); });

TEST_F(CardStoreTest, KeepingADamagedStoreTakesItsJournalAlong) {
    writeFile(path, "damaged");
    writeFile(path + "-journal", "its journal");
    EXPECT_EQ(keepDamagedCardStore(dir.filePath("missing.cards")), QString());
    const QString kept = keepDamagedCardStore(path);
    EXPECT_EQ(fileText(kept), "damaged");
    EXPECT_EQ(fileText(kept + "-journal"), "its journal");
    EXPECT_EQ(files(),
              QStringList({QFileInfo(kept).fileName(), QFileInfo(kept).fileName() + "-journal"}));
}

// Another connection or another process holds the store with BEGIN
// EXCLUSIVE: an open and a write both fail as Locked once the short wait is
// over, change nothing, and work once the lock is gone.
struct LockHolder {
    std::function<void()> release;
};

LockHolder holdInThisProcess(const QString& path) {
    auto raw = std::make_shared<RawDb>(path);
    EXPECT_EQ(raw->exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    return {[raw] { raw->exec("ROLLBACK"); }};
}

LockHolder holdInAnotherProcess(const QString& path) {
    int ready[2], done[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(done), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        ::close(done[1]);
        RawDb raw(path);
        const char ok = raw.exec("BEGIN EXCLUSIVE") == SQLITE_OK ? 'y' : 'n';
        [[maybe_unused]] auto w = ::write(ready[1], &ok, 1);
        char c;
        while (::read(done[0], &c, 1) > 0) {
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(done[0]);
    char ok = 0;
    EXPECT_EQ(::read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y');
    ::close(ready[0]);
    return {[pid, fd = done[1]] {
        ::close(fd);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }};
}

class CardStoreLockTest
    : public CardStoreTest,
      public ::testing::WithParamInterface<std::pair<const char*, LockHolder (*)(const QString&)>> {
};

TEST_P(CardStoreLockTest, IsLockedWhileHeld) {
    std::vector<CardEntry> entries = {plainEntry(1), plainEntry(2)};
    makeStore(entries);
    CardStore opened(path, CardStore::Open::Existing, kShortWait);

    LockHolder holder = GetParam().second(path);
    EXPECT_EQ(kindOf([&] { CardStore(path, CardStore::Open::Existing, kShortWait).readAll(); }),
              Kind::Locked);
    std::vector<CardEntry> added = {plainEntry(3)};
    EXPECT_EQ(kindOf([&] { opened.write(added); }), Kind::Locked);
    EXPECT_EQ(added[0].id, 0) << "an id from a write that failed";
    EXPECT_EQ(kindOf([&] { opened.readAll(); }), Kind::Locked);
    holder.release();

    EXPECT_EQ(opened.readAll(), entries);
    opened.write(added);
    entries.push_back(added[0]);
    EXPECT_EQ(readBack(), entries);
}

INSTANTIATE_TEST_SUITE_P(Holders, CardStoreLockTest,
                         ::testing::Values(std::make_pair("AnotherConnection", &holdInThisProcess),
                                           std::make_pair("AnotherProcess", &holdInAnotherProcess)),
                         [](const auto& param) { return std::string(param.param.first); });

// A store that may be read but not written: as an ordinary user (root
// ignores file modes), it reads, and a write fails as ReadOnly and leaves
// the entries' ids alone.
struct ReadOnlyCase {
    const char* what;
    bool storeExists;
    mode_t fileMode;
    mode_t dirMode;
};

class CardStoreReadOnlyTest : public CardStoreTest,
                              public ::testing::WithParamInterface<ReadOnlyCase> {};

bool dropToNobody() {
    return ::geteuid() != 0 ||
           (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0);
}

TEST_P(CardStoreReadOnlyTest, ReadsButDoesNotWrite) {
    const ReadOnlyCase& c = GetParam();
    std::vector<CardEntry> entries = {plainEntry(1), plainEntry(2)};
    if (c.storeExists) {
        makeStore(entries);
        setMode(path, c.fileMode);
    }
    setMode(dir.path(), c.dirMode);
    const QByteArray bytes = fileBytes(path);
    // The child's exit code: 0 when read and refused as they should be.
    const int code = exitCodeInChild([&] {
        if (!dropToNobody())
            return 99;
        std::vector<CardEntry> added = {plainEntry(3)};
        if (!c.storeExists) {
            return kindOf([&] { CardStore(path, CardStore::Open::CreateIfMissing); }) ==
                           Kind::ReadOnly
                       ? 0
                       : 1;
        }
        CardStore store(path);
        if (store.readAll() != entries)
            return 2;
        if (kindOf([&] { store.write(added); }) != Kind::ReadOnly)
            return 3;
        if (added[0].id != 0)
            return 4;
        return store.readAll() == entries ? 0 : 5;
    });
    setMode(dir.path(), 0755);
    if (code == 99)
        GTEST_SKIP() << "cannot drop root privileges here";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(fileBytes(path), bytes);
    EXPECT_EQ(files(), c.storeExists ? QStringList{QStringLiteral("TELVA.cards")} : QStringList{});
}

INSTANTIATE_TEST_SUITE_P(Modes, CardStoreReadOnlyTest,
                         ::testing::Values(ReadOnlyCase{"ReadOnlyFile", true, 0444, 0777},
                                           ReadOnlyCase{"ReadOnlyFolder", true, 0666, 0555},
                                           ReadOnlyCase{"NewStoreInReadOnlyFolder", false, 0,
                                                        0555}),
                         [](const auto& param) { return std::string(param.param.what); });

}  // namespace
