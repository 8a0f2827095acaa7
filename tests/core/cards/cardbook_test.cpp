// SPDX-License-Identifier: GPL-3.0-or-later
// The kept cards of a phonebook through the program's own import, save,
// load and export: cards imported, edited in one field and exported come
// back with every other property as they came in (as Python's vobject reads
// both files); a phonebook file changed elsewhere; a save killed between
// its writes; stores that cannot be read or written; a store without its
// phonebook; a duplicate; the original texts of a CSV import.
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "core/cards/cardbook.h"
#include "core/cards/cardstore.h"
#include "core/exchange/csvexchange.h"
#include "core/exchange/vcard.h"
#include "core/model/phonebookfile.h"
#include "core/model/phonebooklist.h"
#include "core/model/statusreporter.h"
#include "support/childprocess.h"
#include "support/filebytes.h"
#include "support/fixturecards.h"
#include "support/keptbook.h"

namespace {

using Kind = CardStoreError::Kind;
NullStatusReporter g_quiet;

using Book = KeptBook;

void save(Book& b) {
    saveKeptBook(b);
}

std::unique_ptr<Book> load(const QString& file) {
    return loadKeptBook(file);
}

// The UID written for each contact in list order by a vCard export; empty
// for a contact written without a kept card.
std::vector<std::string> exportedUids(Book& b, const QString& path) {
    ExportVCards(b.list, path, g_quiet, b.cards.exportSource(b.list));
    const std::string text = fileText(path);
    std::vector<std::string> uids;
    for (size_t at = text.find("BEGIN:VCARD"); at != std::string::npos;
         at = text.find("BEGIN:VCARD", at + 1)) {
        const size_t end = text.find("END:VCARD", at);
        const size_t uid = text.find("\r\nUID:", at);
        uids.push_back(uid < end ? text.substr(uid + 6, text.find("\r\n", uid + 2) - uid - 6)
                                 : std::string());
    }
    return uids;
}

// A card of a web address book with this UID and name.
std::string webCard(const std::string& uid, const std::string& name) {
    return fixturecards::cardOf({"BEGIN:VCARD", "VERSION:3.0", "UID:" + uid, "FN:" + name,
                                 "N:" + name + ";;;;", "TEL;TYPE=CELL:+1 555 " + uid,
                                 "NOTE:kept with " + uid, "X-CUSTOM:" + uid, "END:VCARD"});
}

class CardBookTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        phonebook = dir.filePath(QStringLiteral("TELVA.TVD"));
        store = dir.filePath(QStringLiteral("TELVA.cards"));
    }
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    // A saved phonebook of cards with UIDs "u0", "u1", ... and names "Person 0", ...
    void makeSavedBook(int cards) {
        std::string file;
        for (int i = 0; i < cards; ++i)
            file += webCard("u" + std::to_string(i), "Person " + std::to_string(i));
        writeFile(path("in.vcf"), file);
        Book b(phonebook);
        ImportVCards(b.list, path("in.vcf"), g_quiet, &b.cards);
        save(b);
    }
    std::vector<std::string> uids(const std::vector<int>& numbers) const {
        std::vector<std::string> out;
        for (int n : numbers)
            out.push_back(n < 0 ? std::string() : "u" + std::to_string(n));
        return out;
    }
    int entriesInStore() const { return static_cast<int>(CardStore(store).readAll().size()); }
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir dir;
    QString phonebook;
    QString store;
};

// --- a round trip through the real import and export ---

// Each card's properties as vobject reads them, the values made comparable
// across versions: a tel: or geo: URI as the value 3.0 writes, a data: URI
// as its bytes, every value as text.
const char* const kPropertiesScript = R"(
import sys, json, base64, vobject
def text(line):
    v = line.value
    if isinstance(v, bytes):
        return base64.b64encode(v).decode()
    if isinstance(v, str):
        if v.startswith('tel:'):
            return v[4:]
        if v.startswith('geo:'):
            return v[4:].replace(',', ';')
        if v.startswith('data:') and ';base64,' in v:
            return v.split(';base64,', 1)[1]
        return v
    return str(v)
out = []
with open(sys.argv[1], encoding='utf-8', newline='') as f:
    for card in vobject.readComponents(f.read()):
        out.append(sorted([(l.group + '.' if l.group else '') + l.name.upper(), text(l)]
                          for k in card.contents for l in card.contents[k]))
print(json.dumps(out))
)";

// For each card, its properties as [name, value] pairs.
using Properties = std::vector<std::pair<std::string, std::string>>;
std::vector<Properties> vobjectProperties(const QString& file) {
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"), QString::fromUtf8(kPropertiesScript), file});
    EXPECT_TRUE(py.waitForFinished(30000));
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    std::vector<Properties> cards;
    for (const QJsonValue& card : QJsonDocument::fromJson(py.readAllStandardOutput()).array()) {
        auto& props = cards.emplace_back();
        for (const QJsonValue& p : card.toArray())
            props.emplace_back(p.toArray()[0].toString().toStdString(),
                               p.toArray()[1].toString().toStdString());
    }
    return cards;
}

struct RoundTripCase {
    const char* what;
    ContactField field;                  // the field edited
    const char* value;                   // its new text (Windows-1252)
    std::vector<const char*> rewritten;  // the property that stands for it
    std::string newValue;                // the value vobject reads in it
};

TEST_F(CardBookTest, CardsComeBackWithEveryPropertyButTheEditedOne) {
    if (!QFile::exists(QStringLiteral("/usr/bin/python3")))
        GTEST_SKIP() << "python3 is not installed";
    const std::string cards[] = {fixturecards::kPhoneCard, fixturecards::kWebCard,
                                 fixturecards::kMailCard};
    const RoundTripCase cases[] = {
        {"phone, 2.1", ContactField::Phone, "+48 22 555 1234", {"TEL"}, "+48 22 555 1234"},
        {"web address book, 3.0",
         ContactField::Company,
         "Doe Labs",
         {"ORG"},
         "['Doe Labs', 'Research']"},
        {"mail program, 4.0",
         ContactField::EMail,
         "yurim@example.org",
         {"EMAIL"},
         "yurim@example.org"},
    };
    std::string file;
    for (const std::string& c : cards)
        file += c;
    writeFile(path("in.vcf"), file);
    {
        Book imported(phonebook);
        ImportVCards(imported.list, path("in.vcf"), g_quiet, &imported.cards);
        save(imported);
    }
    // Exported after a restart as they are, then edited, saved, and
    // exported after another restart.
    {
        auto b = load(phonebook);
        ASSERT_EQ(b->list.count(), 3);
        ExportVCards(b->list, path("unchanged.vcf"), g_quiet, b->cards.exportSource(b->list));
        for (int i = 0; i < 3; ++i) {
            Contact c = *b->list.contactAt(i);
            c.setText(cases[i].field, cases[i].value);
            b->list.setContact(i, c);
        }
        save(*b);
    }
    auto b = load(phonebook);
    ExportVCards(b->list, path("out.vcf"), g_quiet, b->cards.exportSource(b->list));

    auto without = [](Properties props, std::initializer_list<const char*> names) {
        std::erase_if(props, [&](const auto& p) {
            return std::any_of(names.begin(), names.end(),
                               [&](const char* n) { return p.first == n; });
        });
        return props;
    };
    auto valuesOf = [](const Properties& props, const char* name) {
        std::vector<std::string> values;
        for (const auto& p : props)
            if (p.first == name)
                values.push_back(p.second);
        return values;
    };
    const auto unchanged = vobjectProperties(path("unchanged.vcf"));
    const auto after = vobjectProperties(path("out.vcf"));
    ASSERT_EQ(unchanged.size(), 3u);
    ASSERT_EQ(after.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const RoundTripCase& c = cases[i];
        SCOPED_TRACE(c.what);
        // As it came in: vobject is a reader of 3.0, so the web address
        // book's card is compared with it property by property (the phone's
        // and the mail program's are converted, as keptcard_test checks), a
        // UID added where the card had none.
        if (i == 1) {
            writeFile(path("card.vcf"), cards[i]);
            EXPECT_EQ(without(unchanged[i], {"VERSION"}),
                      without(vobjectProperties(path("card.vcf")).at(0), {"VERSION"}));
        }
        // After the edit: the property the import took for the field has
        // the new value, and nothing else changed, the UID included.
        Properties was = without(unchanged[i], {"VERSION"});
        Properties is = without(after[i], {"VERSION"});
        const auto gone = std::find_if(was.begin(), was.end(), [&](const auto& p) {
            return p.first == c.rewritten[0] && std::find(is.begin(), is.end(), p) == is.end();
        });
        ASSERT_NE(gone, was.end()) << "no property lost its value";
        gone->second = c.newValue;
        std::sort(was.begin(), was.end());
        EXPECT_EQ(is, was);
        EXPECT_EQ(valuesOf(after[i], "UID").size(), 1u);
    }
    // A UID made at the import is the same in every export.
    EXPECT_EQ(exportedUids(*load(phonebook), path("again.vcf"))[0],
              exportedUids(*b, path("once.vcf"))[0]);
}

// A CSV import keeps the texts the phonebook file cannot hold, and a vCard
// export gives them back until the field is edited.
TEST_F(CardBookTest, OriginalTextsOfACsvImportComeBackInTheExport) {
    writeFile(path("in.csv"),
              "\xEF\xBB\xBF\"\xC5\x81ukasz \xC5\xBB\xC3\xB3\xC5\x82\xC4\x87\",\"Firm\",\"\","
              "\"+1-418-656-9254;ext=102\"\r\n\"Plain Person\",\"Firm\",\"\",\"+1 555 0100\"\r\n");
    {
        Book b(phonebook);
        ImportContacts(b.list, path("in.csv"), ',', g_quiet, &b.cards);
        ASSERT_EQ(b.list.count(), 2);
        EXPECT_EQ(b.list.cardKey(1), 0) << "a contact the file holds as it came needs no card";
        save(b);
    }
    auto b = load(phonebook);
    ExportVCards(b->list, path("out.vcf"), g_quiet, b->cards.exportSource(b->list));
    const std::string out = fileText(path("out.vcf"));
    // The Name holds the family name first.
    EXPECT_NE(out.find("\r\nN:\xC5\x81ukasz;\xC5\xBB\xC3\xB3\xC5\x82\xC4\x87;;;\r\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\r\nTEL;TYPE=VOICE:+1-418-656-9254\\;ext=102\r\n"), std::string::npos)
        << out;
    // Edited, the Name is the program's; the phone number stays whole.
    Contact c = *b->list.contactAt(0);
    c.setText(ContactField::Name, "Nowak Jan");
    b->list.setContact(0, c);
    ExportVCards(b->list, path("edited.vcf"), g_quiet, b->cards.exportSource(b->list));
    const std::string edited = fileText(path("edited.vcf"));
    EXPECT_NE(edited.find("\r\nN:Nowak;Jan;;;\r\n"), std::string::npos) << edited;
    EXPECT_NE(edited.find("+1-418-656-9254\\;ext=102"), std::string::npos) << edited;
}

// --- which contact is which ---

TEST_F(CardBookTest, AFileChangedElsewhereBindsEveryUntouchedContact) {
    makeSavedBook(6);
    // Elsewhere: the first and last records swapped, the third deleted, a
    // letter of the fourth's Name changed and a byte behind its Name (which
    // holds nothing) in the second.
    const QByteArray was = fileBytes(phonebook);
    auto record = [&](int i) { return was.mid(i * qsizetype(kRecordSize), kRecordSize); };
    QByteArray changed = record(3);
    changed[3] = 'X';
    QByteArray padded = record(1);
    padded[20] = 'x';
    writeFile(phonebook, (record(5) + padded + changed + record(4) + record(0)).toStdString());

    auto b = load(phonebook);
    EXPECT_EQ(exportedUids(*b, path("out.vcf")), uids({5, 1, -1, 4, 0}));
    // What matched no record is kept, and binds again once its record is back.
    save(*b);
    EXPECT_EQ(entriesInStore(), 6);
    writeFile(phonebook, (record(5) + padded + record(3) + record(4) + record(0)).toStdString());
    b = load(phonebook);
    EXPECT_EQ(exportedUids(*b, path("out.vcf")), uids({5, 1, 3, 4, 0}));
}

TEST_F(CardBookTest, ContactsKeepTheirCardsThroughSortDeleteAndDuplicate) {
    makeSavedBook(4);
    {
        auto b = load(phonebook);
        b->list.reorder({3, 2, 1, 0});
        b->list.remove(1);  // u2
        const int64_t copy = b->cards.copyEntry(b->list.cardKey(0));
        b->list.insertAt(0, *b->list.contactAt(0), copy);
        EXPECT_EQ(b->cards.copyEntry(0), 0);
        save(*b);
    }
    auto b = load(phonebook);
    const std::vector<std::string> got = exportedUids(*b, path("out.vcf"));
    ASSERT_EQ(got.size(), 4u);
    EXPECT_FALSE(got[0].empty());
    EXPECT_NE(got[0], "u3") << "a duplicate has a UID of its own";
    EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.end()), uids({3, 1, 0}));
    // The deleted contact's card went with the save; the copy's card is
    // the card of its source otherwise.
    EXPECT_EQ(entriesInStore(), 4);
    const std::string out = fileText(path("out.vcf"));
    EXPECT_EQ(out.find("u2"), std::string::npos);
    EXPECT_NE(out.find("NOTE:kept with u3\r\n"), out.rfind("NOTE:kept with u3\r\n"));
}

// Whatever ids the stored entries have, close together or far apart once
// most contacts were deleted, each contact's card is found for the export,
// beside a card imported since the last save.
TEST_F(CardBookTest, AnExportFindsEveryCardWhereverItsIdLies) {
    makeSavedBook(1600);
    for (const int step : {1, 400}) {
        SCOPED_TRACE(step);
        auto b = load(phonebook);
        std::vector<int> kept;
        for (int r = b->list.count() - 1; r >= 0; --r)
            if (r % step != 0 && r != 1599)
                b->list.remove(r);
        for (int r = 0; r < 1600; ++r)
            if (r % step == 0 || r == 1599)
                kept.push_back(r);
        save(*b);
        b = load(phonebook);
        writeFile(path("more.vcf"), webCard("new", "Person New"));
        ImportVCards(b->list, path("more.vcf"), g_quiet, &b->cards);
        b->list.reorder([&] {
            std::vector<int> order(static_cast<size_t>(b->list.count()));
            for (size_t i = 0; i < order.size(); ++i)
                order[i] = static_cast<int>(order.size() - 1 - i);
            return order;
        }());
        std::vector<std::string> expected = {"new"};
        for (auto it = kept.rbegin(); it != kept.rend(); ++it)
            expected.push_back("u" + std::to_string(*it));
        EXPECT_EQ(exportedUids(*b, path("out.vcf")), expected);
        const std::string out = fileText(path("out.vcf"));
        EXPECT_NE(out.find("NOTE:kept with u1599\r\nX-CUSTOM:u1599\r\n"), std::string::npos);
        EXPECT_NE(out.find("NOTE:kept with new\r\n"), std::string::npos);
    }
}

// A save killed between its writes: the phonebook file is the old one or
// the new one, and either way every contact in it has its card, the
// contact edited in that save and the ones it imported too.
struct KillCase {
    const char* what;
    bool fileWritten;  // killed after the phonebook file, else before it
};

class CardBookKillTest : public CardBookTest, public ::testing::WithParamInterface<KillCase> {};

TEST_P(CardBookKillTest, EveryCardIsStillBound) {
    const KillCase& c = GetParam();
    makeSavedBook(4);
    writeFile(path("new.vcf"), webCard("n0", "New 0") + webCard("n1", "New 1"));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        try {
            auto b = load(phonebook);
            Contact edited = *b->list.contactAt(1);
            edited.setText(ContactField::Phone, "+1 555 9999");
            b->list.setContact(1, edited);
            b->list.reorder({3, 2, 1, 0});
            ImportVCards(b->list, path("new.vcf"), g_quiet, &b->cards);
            b->cards.writeBeforeSave(b->list);
            if (c.fileWritten)
                SavePhonebook(b->list, b->file, g_quiet);
        } catch (...) {
            ::_exit(1);
        }
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended with " << WEXITSTATUS(status);

    const std::vector<std::string> expected =
        c.fileWritten ? std::vector<std::string>{"u3", "u2", "u1", "u0", "n0", "n1"}
                      : uids({0, 1, 2, 3});
    auto b = load(phonebook);
    EXPECT_EQ(exportedUids(*b, path("out.vcf")), expected);
    // The next save settles the store.
    save(*b);
    b = load(phonebook);
    EXPECT_EQ(exportedUids(*b, path("out.vcf")), expected);
    EXPECT_FALSE(CardStore(store).readPlacements().pending);
}

INSTANTIATE_TEST_SUITE_P(Points, CardBookKillTest,
                         ::testing::Values(KillCase{"BeforeThePhonebookFile", false},
                                           KillCase{"AfterThePhonebookFile", true}),
                         [](const auto& param) { return std::string(param.param.what); });

// --- stores that cannot be read or written ---

void sql(const QString& file, const char* statement) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, statement, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

struct UnreadableCase {
    const char* what;
    std::function<void(const QString& store)> spoil;
    Kind kind;
    bool keptAside;  // moved away under a new name; else left as it is
};

class CardBookUnreadableTest : public CardBookTest,
                               public ::testing::WithParamInterface<UnreadableCase> {};

// The phonebook loads and saves with its contacts; the cards of this run
// go into a new store where the old one was damaged, and are not written
// over one that is merely out of reach.
TEST_P(CardBookUnreadableTest, PhonebookLoadsAndSavesAll) {
    const UnreadableCase& c = GetParam();
    makeSavedBook(3);
    c.spoil(store);
    const QByteArray spoiled = fileBytes(store);
    const QByteArray phonebookBefore = fileBytes(phonebook);

    Book b(phonebook);
    LoadPhonebook(b.list, phonebook, g_quiet);
    try {
        b.cards.bind(b.list, phonebook);
        ADD_FAILURE() << "the store was read";
    } catch (const CardStoreError& e) {
        EXPECT_EQ(e.kind(), c.kind) << e.what();
    }
    EXPECT_EQ(b.list.count(), 3);
    EXPECT_FALSE(b.list.hasCardKeys());
    const QString kept = b.cards.takeKeptAside();
    EXPECT_EQ(!kept.isEmpty(), c.keptAside);
    if (c.keptAside) {
        EXPECT_EQ(fileBytes(kept), spoiled);
    }

    writeFile(path("new.vcf"), webCard("n0", "New 0"));
    ImportVCards(b.list, path("new.vcf"), g_quiet, &b.cards);
    bool refused = false;
    try {
        b.cards.writeBeforeSave(b.list);
    } catch (const CardStoreError&) {
        refused = true;
    }
    EXPECT_EQ(refused, !c.keptAside);
    SavePhonebook(b.list, phonebook, g_quiet);
    EXPECT_EQ(fileBytes(phonebook).left(phonebookBefore.size()), phonebookBefore);
    if (!refused)
        b.cards.writeAfterSave(b.list);
    if (c.keptAside) {
        EXPECT_EQ(exportedUids(*load(phonebook), path("out.vcf")),
                  (std::vector<std::string>{"", "", "", "n0"}));
        EXPECT_EQ(fileBytes(kept), spoiled);
    } else {
        EXPECT_EQ(fileBytes(store), spoiled);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stores, CardBookUnreadableTest,
    ::testing::Values(UnreadableCase{"NotADatabase",
                                     [](const QString& s) { writeFile(s, std::string(4096, 'x')); },
                                     Kind::Damaged, true},
                      UnreadableCase{"PlacementCut",
                                     [](const QString& s) {
                                         sql(s,
                                             "UPDATE placement SET places = substr(places, 1, 7)");
                                     },
                                     Kind::Damaged, true},
                      UnreadableCase{"WrittenByANewerVersion",
                                     [](const QString& s) { sql(s, "PRAGMA user_version = 99"); },
                                     Kind::NewerVersion, false}),
    [](const auto& param) { return std::string(param.param.what); });

TEST_F(CardBookTest, ALockedStoreIsLeftAsItIs) {
    makeSavedBook(2);
    const QByteArray before = fileBytes(store);
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(store).constData(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    Book b(phonebook);
    LoadPhonebook(b.list, phonebook, g_quiet);
    try {
        b.cards.bind(b.list, phonebook);
        ADD_FAILURE() << "the store was read";
    } catch (const CardStoreError& e) {
        EXPECT_EQ(e.kind(), Kind::Locked);
    }
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    // Even once it is free again: this run knows none of its cards.
    b.list.remove(0);
    save(b);
    EXPECT_EQ(fileBytes(store), before);
    EXPECT_TRUE(b.cards.takeKeptAside().isEmpty());
}

// As an ordinary user (root writes a file of any mode): the store is read,
// its cards bound, and a save writes the phonebook file all the same.
TEST_F(CardBookTest, AReadOnlyStoreIsReadAndThePhonebookSavedAllTheSame) {
    makeSavedBook(2);
    writeFile(path("new.vcf"), webCard("n0", "New 0"));
    for (const auto& [file, mode] :
         {std::pair{dir.path(), 0777}, {phonebook, 0666}, {path("new.vcf"), 0644}, {store, 0444}})
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), static_cast<mode_t>(mode)), 0);
    const QByteArray before = fileBytes(store);
    const int code = exitCodeInChild([&] {
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            return 99;
        auto b = load(phonebook);
        if (exportedUids(*b, path("bound.vcf")) != uids({0, 1}))
            return 1;
        ImportVCards(b->list, path("new.vcf"), g_quiet, &b->cards);
        try {
            b->cards.writeBeforeSave(b->list);
            return 2;
        } catch (const CardStoreError& e) {
            if (e.kind() != Kind::ReadOnly)
                return 3;
        }
        SavePhonebook(b->list, phonebook, g_quiet);
        return 0;
    });
    if (code == 99)
        GTEST_SKIP() << "cannot drop root privileges here";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(fileBytes(store), before);
    EXPECT_EQ(exportedUids(*load(phonebook), path("out.vcf")), uids({0, 1, -1}));
}

// --- where there is no store, and a store without its phonebook ---

TEST_F(CardBookTest, NoStoreIsMadeWithoutCardsToKeep) {
    Book b(phonebook);
    b.list.append(Contact::make("Typed In", "", "+1 555 0100", "", "", ""));
    save(b);
    EXPECT_EQ(files(), QStringList{QStringLiteral("TELVA.TVD")});
    auto again = load(phonebook);
    EXPECT_FALSE(again->list.hasCardKeys());
    again->list.clear();
    save(*again);
    EXPECT_EQ(files(), QStringList{QStringLiteral("TELVA.TVD")});
}

TEST_F(CardBookTest, AStoreWithoutItsPhonebookIsLeftAlone) {
    makeSavedBook(2);
    QFile::remove(phonebook);
    const QByteArray lone = fileBytes(store);
    {
        Book b(phonebook);
        b.cards.bind(b.list, phonebook);
        b.list.append(Contact::make("Typed In", "", "", "", "", ""));
        save(b);
        EXPECT_EQ(fileBytes(store), lone);
    }
    // Cards of a new phonebook do not mix with it: it is kept under a new
    // name, also where nothing looked for a store at the start.
    QFile::remove(phonebook);
    Book b(phonebook);
    writeFile(path("new.vcf"), webCard("n0", "New 0"));
    ImportVCards(b.list, path("new.vcf"), g_quiet, &b.cards);
    save(b);
    const QString kept = b.cards.takeKeptAside();
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_EQ(fileBytes(kept), lone);
    EXPECT_EQ(entriesInStore(), 1);
    EXPECT_EQ(exportedUids(*load(phonebook), path("out.vcf")), (std::vector<std::string>{"n0"}));
}

}  // namespace
