// SPDX-License-Identifier: GPL-3.0-or-later
// The phonebook file: the 247-byte record byte for byte, the status-line
// reports of a load and a save, and real failures of the file system (a
// read-only directory, a directory in the file's place, an unreadable file,
// a cut-off file, a full disk), after which the old file must be unchanged.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/model/fileerror.h"
#include "core/model/phonebookfile.h"
#include "core/model/phonebooklist.h"
#include "core/model/statusreporter.h"
#include "support/childprocess.h"

namespace {

using Bytes = std::string;

using Calls = std::vector<std::pair<int, std::string>>;

// Every call of UpdateStatusLine, in order. By default every call lets
// events through, so every count must be shown.
class RecordingReporter : public StatusReporter {
public:
    void UpdateStatusLine(int panel, const QString& text) override {
        calls.emplace_back(panel, text.toStdString());
        listCounts.push_back(watched ? watched->count() : -1);
    }
    bool eventsDue() const override { return eventsAlwaysDue; }
    // The last text set in a panel, "<none>" when none was.
    std::string last(int panel) const {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->first == panel)
                return it->second;
        return "<none>";
    }

    Calls calls;
    bool eventsAlwaysDue = true;
    // When set, the list's count at every call, beside `calls`.
    const PhonebookList* watched = nullptr;
    std::vector<int> listCounts;
};

// A counted text as the file holds it, written by hand from the layout.
Bytes counted(const Bytes& text, size_t capacity, char filler = '\0') {
    Bytes out(1, static_cast<char>(text.size()));
    out += text;
    out.append(capacity - text.size(), filler);
    return out;
}

Bytes record(int category, const Bytes& name, const Bytes& company, const Bytes& address,
             const Bytes& phone, const Bytes& fax, const Bytes& email, char filler = '\0') {
    Bytes r(1, static_cast<char>(category));
    r += counted(name, 40, filler);
    r += counted(company, 40, filler);
    r += counted(address, 80, filler);
    r += counted(phone, 20, filler);
    r += counted(fax, 20, filler);
    r += counted(email, 40, filler);
    return r;
}

class PhonebookFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Tests that drop privileges must reach the files.
        ::chmod(dir.path().toLocal8Bit().constData(), 0755);
        path = dir.filePath(QStringLiteral("TELVA.TVD"));
    }

    void writeFile(const Bytes& bytes) const {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes.data(), static_cast<qint64>(bytes.size())),
                  static_cast<qint64>(bytes.size()));
    }
    Bytes readFile() const {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return "<unreadable>";
        return f.readAll().toStdString();
    }
    QStringList entries() const {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    // The error code the call throws, 0 when it succeeds.
    static int codeOf(const std::function<void()>& call) {
        try {
            call();
        } catch (const FileError& e) {
            return e.code();
        }
        return 0;
    }

    QTemporaryDir dir;
    QString path;
    RecordingReporter status;
};

Contact sample(int i) {
    std::string n = std::to_string(i);
    return Contact::make("Name " + n, "Company " + n, "+49 30 " + n, "+49 30 9" + n,
                         "user" + n + "@example.org", n + " Main Street, Springfield",
                         i % kCategoryCount);
}

}  // namespace

TEST_F(PhonebookFileTest, SaveWritesTheRecordLayoutByteForByte) {
    PhonebookList list;
    list.append(Contact::make("Ann Example", "Example Ltd", "0301234", "0305678", "ann@example.org",
                              "1 High Street", 2));
    list.append(Contact::make("", "", "", "", "", "", 0));
    SavePhonebook(list, path, status);

    // Fields in file order with zeros behind every text, mapped by name from
    // the list's order (Company, Phone, Fax, EMail, Address).
    EXPECT_EQ(readFile(), record(2, "Ann Example", "Example Ltd", "1 High Street", "0301234",
                                 "0305678", "ann@example.org") +
                              record(0, "", "", "", "", "", ""));
}

TEST_F(PhonebookFileTest, LoadMapsEveryFieldAndIgnoresBytesBehindTheTexts) {
    writeFile(record(4, "Bob", "Bob's Diner", "Route 66", "555-0100", "555-0101", "bob@diner.us",
                     '\xAA') +
              record(1, "\xC4nne \xE9t\xE9", "", "", "", "", "", '\xFF'));
    PhonebookList list;
    LoadPhonebook(list, path, status);

    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(*list.contactAt(0), Contact::make("Bob", "Bob's Diner", "555-0100", "555-0101",
                                                "bob@diner.us", "Route 66", 4));
    // Windows-1252 bytes come through as they are.
    EXPECT_EQ(*list.contactAt(1), Contact::make("\xC4nne \xE9t\xE9", "", "", "", "", "", 1));
}

TEST_F(PhonebookFileTest, LengthByteAboveCapacityReadsTheWholeFieldAndNoMore) {
    struct Case {
        size_t offset;  // of the length byte in the record
        size_t capacity;
        ContactField field;
    };
    const Case cases[] = {
        {1, 40, ContactField::Name},     {42, 40, ContactField::Company},
        {83, 80, ContactField::Address}, {164, 20, ContactField::Phone},
        {185, 20, ContactField::Fax},    {206, 40, ContactField::EMail},
    };
    for (const Case& c : cases) {
        for (int lengthByte : {static_cast<int>(c.capacity) + 1, 200, 255}) {
            SCOPED_TRACE(testing::Message()
                         << "field at " << c.offset << ", length byte " << lengthByte);
            // Each field full of its own letter, so that a read past its end shows.
            Bytes r(kRecordSize, '\0');
            for (const Case& other : cases)
                for (size_t k = 0; k < other.capacity; ++k)
                    r[other.offset + 1 + k] = static_cast<char>('a' + other.offset % 26);
            r[c.offset] = static_cast<char>(lengthByte);
            Contact got = decodeRecord(reinterpret_cast<const unsigned char*>(r.data()));
            EXPECT_EQ(got.text(c.field), Bytes(c.capacity, static_cast<char>('a' + c.offset % 26)));
        }
    }
}

TEST_F(PhonebookFileTest, TextsAreCutToTheirCapacityOnSave) {
    struct Case {
        ContactField field;
        size_t length;
        size_t written;
    };
    const Case cases[] = {
        {ContactField::Name, 45, 40},    {ContactField::Name, 40, 40},
        {ContactField::Company, 40, 40}, {ContactField::Company, 41, 40},
        {ContactField::Address, 81, 80}, {ContactField::Address, 300, 80},
        {ContactField::Phone, 21, 20},   {ContactField::Fax, 20, 20},
        {ContactField::EMail, 39, 39},   {ContactField::EMail, 1000, 40},
    };
    PhonebookList list;
    std::vector<Bytes> texts;
    for (const Case& c : cases) {
        Bytes t;
        for (size_t k = 0; k < c.length; ++k)
            t.push_back(static_cast<char>('A' + k % 26));
        Contact contact;
        contact.setText(c.field, t);
        list.append(contact);
        texts.push_back(t);
    }
    SavePhonebook(list, path, status);
    Bytes file = readFile();
    ASSERT_EQ(file.size(), std::size(cases) * kRecordSize);

    PhonebookList back;
    LoadPhonebook(back, path, status);
    ASSERT_EQ(back.count(), static_cast<int>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(testing::Message() << "case " << i);
        EXPECT_EQ(back.contactAt(static_cast<int>(i))->text(cases[i].field),
                  texts[i].substr(0, cases[i].written));
        // The record is exactly what a cut text gives: no byte of the rest
        // of the text behind the field.
        Contact cut;
        cut.setText(cases[i].field, texts[i].substr(0, cases[i].written));
        unsigned char expected[kRecordSize];
        encodeRecord(cut, expected);
        EXPECT_EQ(file.substr(i * kRecordSize, kRecordSize),
                  Bytes(reinterpret_cast<const char*>(expected), kRecordSize));
    }
}

TEST_F(PhonebookFileTest, EveryCategoryByteSurvivesSaveAndLoad) {
    PhonebookList list;
    for (int c = 0; c < 256; ++c)
        list.append(Contact::make("n", "", "", "", "", "", c));
    SavePhonebook(list, path, status);
    Bytes file = readFile();
    ASSERT_EQ(file.size(), 256 * kRecordSize);
    PhonebookList back;
    LoadPhonebook(back, path, status);
    ASSERT_EQ(back.count(), 256);
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(static_cast<unsigned char>(file[static_cast<size_t>(c) * kRecordSize]), c);
        EXPECT_EQ(back.contactAt(c)->category(), c);
    }
}

TEST_F(PhonebookFileTest, SaveAndLoadGiveTheSameContactsInTheSameOrder) {
    PhonebookList list;
    for (int i = 0; i < 5000; ++i)  // more than one read buffer
        list.append(sample(i));
    SavePhonebook(list, path, status);
    PhonebookList back;
    LoadPhonebook(back, path, status);
    ASSERT_EQ(back.count(), list.count());
    for (int i = 0; i < list.count(); ++i)
        ASSERT_EQ(*back.contactAt(i), *list.contactAt(i)) << "contact " << i;
}

// Loaded contacts share the blocks of their reads (a large file's, one block
// for all, where a repeated Company is kept once); editing,
// deleting, sorting and clearing them must act on each contact alone, and a
// second save and load must give back exactly what the list then holds.
// Texts of every field's full length sit beside short and empty ones, so that
// no contact's texts spill into its neighbour's, and colleagues share firms
// and addresses of several lengths, alone or together.
TEST_F(PhonebookFileTest, LoadedContactsChangeAloneAndSurviveTheNextSave) {
    const Contact full =
        Contact::make(std::string(40, 'N'), std::string(40, 'C'), std::string(20, 'P'),
                      std::string(20, 'F'), std::string(40, 'E'), std::string(80, 'A'), 1);
    for (int n : {9000, 20000}) {  // several reads and pieces; a small and a large file
        SCOPED_TRACE(n);
        PhonebookList list;
        const std::string firms[] = {"Short", "Example Ltd", std::string(40, 'F'), "Firm B."};
        const std::string places[] = {"1 High Street", std::string(80, 'H'), "Main St",
                                      "2 High Street"};
        auto colleague = [&](int i) {
            Contact c = sample(i);
            if (i % 2 == 0)
                c.setText(ContactField::Company, firms[static_cast<size_t>(i / 2) % 4]);
            if (i % 3 == 0)
                c.setText(ContactField::Address, places[static_cast<size_t>(i / 3) % 4]);
            return c;
        };
        for (int i = 0; i < n; ++i)
            list.append(i % 7 == 0   ? Contact::make("", "", "", "", "", "", 9)
                        : i % 5 == 0 ? full
                                     : colleague(i));
        SavePhonebook(list, path, status);
        PhonebookList back;
        LoadPhonebook(back, path, status);
        std::vector<Contact> expected(list.contacts());
        ASSERT_EQ(back.contacts(), expected);

        back.setContact(4100, Contact::make("Edited", "", "", "", "", "x", 2));
        expected[4100] = Contact::make("Edited", "", "", "", "", "x", 2);
        back.setCategory(4101, 5);
        expected[4101].setCategory(5);
        std::vector<int> gone;
        for (int i = 0; i < n; i += 3)
            gone.push_back(i);
        back.removeMany(gone);
        for (auto it = gone.rbegin(); it != gone.rend(); ++it)
            expected.erase(expected.begin() + *it);
        std::vector<int> order(expected.size());
        for (size_t k = 0; k < order.size(); ++k)
            order[k] = static_cast<int>(order.size() - 1 - k);
        back.reorder(order);
        std::reverse(expected.begin(), expected.end());
        ASSERT_EQ(back.contacts(), expected);

        const Contact duplicate = *back.contactAt(10);
        SavePhonebook(back, path, status);
        back.clear();  // frees the blocks; the copy must not care
        EXPECT_EQ(duplicate, expected[10]);
        PhonebookList again;
        LoadPhonebook(again, path, status);
        EXPECT_EQ(again.contacts(), expected);
    }
}

TEST_F(PhonebookFileTest, LoadAppendsToWhatTheListHolds) {
    writeFile(record(1, "A", "", "", "", "", "") + record(2, "B", "", "", "", "", ""));
    PhonebookList list;
    list.append(Contact::make("Existing", "", "", "", "", ""));
    LoadPhonebook(list, path, status);
    LoadPhonebook(list, path, status);
    std::vector<std::string> names;
    for (int i = 0; i < list.count(); ++i)
        names.emplace_back(list.contactAt(i)->name());
    EXPECT_EQ(names, (std::vector<std::string>{"Existing", "A", "B", "A", "B"}));
}

TEST_F(PhonebookFileTest, SaveReplacesALongerFileAndKeepsNoTemporaryFile) {
    Bytes old;
    for (int i = 0; i < 10; ++i)
        old += record(0, "old", "", "", "", "", "");
    writeFile(old);
    PhonebookList list;
    list.append(sample(1));
    SavePhonebook(list, path, status);
    EXPECT_EQ(readFile().size(), kRecordSize);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("TELVA.TVD")});

    PhonebookList empty;
    SavePhonebook(empty, path, status);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(readFile(), Bytes());
}

TEST_F(PhonebookFileTest, StatusLineDuringLoad) {
    Bytes bytes;
    for (int i = 0; i < 40; ++i)
        bytes += record(0, std::to_string(i), "", "", "", "", "");
    writeFile(bytes);
    PhonebookList list;
    // The contacts read wait unseen until a count shows them: the list must
    // announce each of them to the views as a model must.
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    status.watched = &list;
    LoadPhonebook(list, path, status);

    ASSERT_EQ(list.count(), 40);
    EXPECT_EQ(status.calls.front(), std::make_pair(1, std::string("Loading phonebook")));
    EXPECT_EQ(status.calls.back(), std::make_pair(1, std::string()));
    // Whenever a count shows, the list holds exactly the contacts counted,
    // since events may run at that moment; the count rises to the total.
    std::vector<int> shown;
    for (size_t k = 0; k < status.calls.size(); ++k) {
        if (status.calls[k].first != 0)
            continue;
        EXPECT_EQ(status.calls[k].second, objectsText(status.listCounts[k]).toStdString());
        shown.push_back(status.listCounts[k]);
    }
    ASSERT_GE(shown.size(), 2u) << "the running count must show during the load";
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_EQ(std::adjacent_find(shown.begin(), shown.end()), shown.end());
    EXPECT_EQ(shown.back(), 40);

    // An empty file leaves panel 0 alone.
    status.calls.clear();
    writeFile("");
    LoadPhonebook(list, path, status);
    EXPECT_EQ(status.calls, (Calls{{1, "Loading phonebook"}, {1, ""}}));
    EXPECT_EQ(list.count(), 40);
}

TEST_F(PhonebookFileTest, StatusLineDuringSave) {
    PhonebookList list;
    for (int i = 0; i < 40; ++i)
        list.append(sample(i));
    SavePhonebook(list, path, status);

    EXPECT_EQ(status.calls.front(), std::make_pair(1, std::string("Saving phonebook")));
    EXPECT_EQ(status.calls.back(), std::make_pair(1, std::string()));
    std::vector<std::string> shown;
    for (const auto& [panel, text] : status.calls) {
        if (panel == 0) {
            shown.push_back(text);
        } else if (&text != &status.calls.back().second) {
            EXPECT_EQ(text, "Saving phonebook");  // the activity stays named
        }
    }
    // While writing, panel 0 shows the index of the record just written
    // (0 after the first); at the end the number written.
    ASSERT_GE(shown.size(), 3u) << "the running count must show during the save";
    EXPECT_EQ(shown.front(), "0 object(s)");
    EXPECT_EQ(shown.back(), "40 object(s)");
    std::vector<int> counts;
    for (const std::string& t : shown)
        counts.push_back(std::stoi(t));
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    EXPECT_EQ(std::adjacent_find(counts.begin(), counts.end()), counts.end());
    EXPECT_LE(counts[counts.size() - 2], 39);

    status.calls.clear();
    PhonebookList empty;
    SavePhonebook(empty, path, status);
    EXPECT_EQ(status.last(0), "0 object(s)");
    EXPECT_EQ(status.calls.back(), std::make_pair(1, std::string()));
    EXPECT_EQ(readFile(), Bytes());
}

TEST_F(PhonebookFileTest, FinalCountsShowWhenEventsAreRarelyDue) {
    // Between two event moments only the latest count matters, but the last
    // one must always be there.
    status.eventsAlwaysDue = false;
    PhonebookList list;
    for (int i = 0; i < 3; ++i)
        list.append(sample(i));
    SavePhonebook(list, path, status);
    EXPECT_EQ(status.last(0), "3 object(s)");
    EXPECT_EQ(status.last(1), "");

    status.calls.clear();
    PhonebookList back;
    LoadPhonebook(back, path, status);
    EXPECT_EQ(back.count(), 3);
    EXPECT_EQ(status.last(0), "3 object(s)");
    EXPECT_EQ(status.last(1), "");

    status.calls.clear();
    writeFile(readFile() + "0123456789");
    EXPECT_EQ(codeOf([&] { LoadPhonebook(back, path, status); }), FileError::ReadBeyondEnd);
    EXPECT_EQ(back.count(), 6);
    EXPECT_EQ(status.last(0), "3 object(s)");
    EXPECT_EQ(status.last(1), "");
}

TEST_F(PhonebookFileTest, CutOffFileKeepsTheWholeRecordsThenFails) {
    Bytes bytes = record(1, "one", "", "", "", "", "") + record(2, "two", "", "", "", "", "") +
                  record(3, "three", "", "", "", "", "") + Bytes(10, 'x');
    writeFile(bytes);
    PhonebookList list;
    try {
        LoadPhonebook(list, path, status);
        FAIL() << "a trailing part of 10 bytes must fail";
    } catch (const FileError& e) {
        EXPECT_EQ(e.code(), 100);
        EXPECT_EQ(e.message(), QStringLiteral("Read beyond end of file"));
    }
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list.contactAt(2)->name(), "three");
    EXPECT_EQ(list.contactAt(2)->category(), 3);
    ASSERT_FALSE(status.calls.empty());
    EXPECT_EQ(status.calls.back(), std::make_pair(1, std::string()));
    EXPECT_EQ(status.calls[status.calls.size() - 2], std::make_pair(0, std::string("3 object(s)")));
}

TEST_F(PhonebookFileTest, MissingFile) {
    PhonebookList list;
    try {
        LoadPhonebook(list, path, status);
        FAIL() << "a missing file must fail";
    } catch (const FileError& e) {
        EXPECT_EQ(e.code(), 2);
        EXPECT_EQ(e.message(), QStringLiteral("File not found"));
    }
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(status.calls.back(), std::make_pair(1, std::string()));
}

TEST_F(PhonebookFileTest, DirectoryInPlaceOfTheFile) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("TELVA.TVD")));
    PhonebookList list;
    list.append(sample(0));
    EXPECT_EQ(codeOf([&] { LoadPhonebook(list, path, status); }), FileError::AccessDenied);
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(status.calls.back(), std::make_pair(1, std::string()));

    status.calls.clear();
    EXPECT_EQ(codeOf([&] { SavePhonebook(list, path, status); }), FileError::AccessDenied);
    EXPECT_EQ(status.calls.back(), std::make_pair(1, std::string()));
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_EQ(entries(), QStringList{QStringLiteral("TELVA.TVD")});
}

TEST_F(PhonebookFileTest, SaveIntoReadOnlyDirectoryLeavesTheOldFile) {
    const Bytes old = record(5, "keep me", "", "", "", "", "");
    writeFile(old);
    ::chmod(dir.path().toLocal8Bit().constData(), 0555);
    PhonebookList list;
    list.append(sample(1));
    int code = fileErrorCodeInChild([&] { SavePhonebook(list, path, status); }, true);
    ::chmod(dir.path().toLocal8Bit().constData(), 0755);
    if (code == -1)
        GTEST_SKIP() << "cannot drop root privileges here";
    EXPECT_EQ(code, FileError::AccessDenied);
    EXPECT_EQ(FileError(code).message(), QStringLiteral("File access denied"));
    EXPECT_EQ(readFile(), old);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("TELVA.TVD")});
}

TEST_F(PhonebookFileTest, FileWithoutReadPermission) {
    writeFile(record(0, "secret", "", "", "", "", ""));
    ::chmod(path.toLocal8Bit().constData(), 0200);
    PhonebookList list;
    int code = fileErrorCodeInChild([&] { LoadPhonebook(list, path, status); }, true);
    if (code == -1)
        GTEST_SKIP() << "cannot drop root privileges here";
    EXPECT_EQ(code, FileError::AccessDenied);
}

TEST_F(PhonebookFileTest, FullDiskLeavesTheOldFileByteForByte) {
    Bytes old;
    for (int i = 0; i < 3; ++i)
        old += record(i, "old " + std::to_string(i), "x", "y", "1", "2", "z");
    writeFile(old);
    // The disk fills while the records are written (more than one write
    // buffer) and while the last part is written out at the end.
    for (int contacts : {6000, 2000}) {
        SCOPED_TRACE(contacts);
        PhonebookList list;
        for (int i = 0; i < contacts; ++i)
            list.append(sample(i));
        RecordingReporter childStatus;
        int code = fileErrorCodeInChild([&] { SavePhonebook(list, path, childStatus); }, false,
                                        [] {
                                            ::signal(SIGXFSZ, SIG_IGN);
                                            struct rlimit limit {
                                                100 * 1024, 100 * 1024
                                            };
                                            ::setrlimit(RLIMIT_FSIZE, &limit);
                                        });
        EXPECT_EQ(code, FileError::DiskFull);
        EXPECT_EQ(FileError(code).message(), QStringLiteral("Disk full"));
        EXPECT_EQ(readFile(), old);
        EXPECT_EQ(entries(), QStringList{QStringLiteral("TELVA.TVD")});
    }
}

// A file that could not be read to its end is kept before a save replaces
// it: each time under a name of its own, an earlier kept file never
// replaced, and beside the file a link leads to.
TEST_F(PhonebookFileTest, DamagedFileIsKeptUnderANewNameEveryTime) {
    EXPECT_EQ(KeepDamagedPhonebook(path), QString()) << "no file, nothing to keep";
    const Bytes first = record(1, "first", "", "", "", "", "");
    writeFile(first);
    const QString kept1 = KeepDamagedPhonebook(path);
    // Replaced the way the program replaces it; the kept name holds on to
    // the old bytes (it is a second name of theirs, so that a file whose
    // reading fails is kept without reading it).
    PhonebookList second;
    second.append(Contact::make("second", "", "", "", "", ""));
    SavePhonebook(second, path, status);
    const QString kept2 = KeepDamagedPhonebook(path);
    ASSERT_NE(kept1, kept2);
    const QRegularExpression name(
        QRegularExpression::anchoredPattern(R"(TELVA\.TVD\.damaged-\d{8}-\d{6}(-\d+)?)"));
    for (const QString& k : {kept1, kept2}) {
        EXPECT_EQ(QFileInfo(k).absolutePath(), dir.path());
        EXPECT_TRUE(name.match(QFileInfo(k).fileName()).hasMatch()) << k.toStdString();
    }
    QFile f1(kept1), f2(kept2);
    ASSERT_TRUE(f1.open(QIODevice::ReadOnly) && f2.open(QIODevice::ReadOnly));
    EXPECT_EQ(f1.readAll().toStdString(), first);
    EXPECT_EQ(f2.readAll().toStdString(), readFile());
    // The kept file is a name of its own: the save's replacement leaves it.
    PhonebookList list;
    SavePhonebook(list, path, status);
    EXPECT_EQ(f2.size(), static_cast<qint64>(kRecordSize));

    ASSERT_TRUE(QDir(dir.path()).mkdir("data"));
    const QString target = dir.filePath("data/book");
    ASSERT_TRUE(QFile::rename(path, target));
    ASSERT_TRUE(QFile::link("data/book", path));
    EXPECT_EQ(QFileInfo(KeepDamagedPhonebook(path)).absolutePath(), dir.path() + "/data");
}

// A file named as the phonebook is used as one only when its content says it
// is one; anything else would be destroyed by the first save.
TEST_F(PhonebookFileTest, RecognisesAPhonebookByItsContent) {
    const Bytes book = record(9, "Ann", "Firm", "Street 1", "555", "", "ann@example.org") +
                       record(0, Bytes(40, 'n'), Bytes(40, 'c'), Bytes(80, 'a'), Bytes(20, 'p'),
                              Bytes(20, 'f'), Bytes(40, 'e'));
    // Two lines of CSV that happen to be two records long.
    Bytes csv = "\"Name\",\"Company\",\"Address\",\"Phone\",\"Fax\",\"EMail\"\r\n";
    csv +=
        "\"Ann\",\"Firm\",\"" + Bytes(494 - csv.size() - 33, 'x') + "\",\"1\",\"2\",\"a@b.c\"\r\n";
    ASSERT_EQ(csv.size(), 2 * kRecordSize);
    Bytes addressTooLong = record(0, "Ann", "", "", "", "", "");
    addressTooLong[83] = 81;
    Bytes emailTooLong = record(0, "Ann", "", "", "", "", "");
    emailTooLong[206] = 41;
    struct Case {
        const char* what;
        const char* name;
        std::optional<Bytes> bytes;  // none: no file
        PhonebookFileKind kind;
    };
    const Case cases[] = {
        {"no file yet", "new.tvd", std::nullopt, PhonebookFileKind::Missing},
        {"records at their capacities", "book.dat", book, PhonebookFileKind::Phonebook},
        {"an empty phonebook", "EMPTY.TVD", Bytes(), PhonebookFileKind::Phonebook},
        {"an empty file of another name", "empty.txt", Bytes(), PhonebookFileKind::Other},
        {"CSV two records long", "export.csv", csv, PhonebookFileKind::Other},
        {"a length byte past its field", "a.tvd", book + addressTooLong, PhonebookFileKind::Other},
        {"the last field too", "b.tvd", emailTooLong + book, PhonebookFileKind::Other},
        {"a trailing part", "c.tvd", book + "x", PhonebookFileKind::Other},
        {"vCard text", "c.vcf", Bytes("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nEND:VCARD\r\n"),
         PhonebookFileKind::Other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = dir.filePath(QString::fromLatin1(c.name));
        if (c.bytes) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes->data(), static_cast<qint64>(c.bytes->size()));
        }
        EXPECT_EQ(recognizePhonebookFile(file), c.kind);
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.tvd"));
    EXPECT_EQ(recognizePhonebookFile(dir.filePath("folder.tvd")), PhonebookFileKind::Other);
}

TEST(FileErrorTest, CodesAndTexts) {
    struct Case {
        int errnum;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {ENOENT, 2, "File not found"},      {ENAMETOOLONG, 3, "Invalid filename"},
        {ENOTDIR, 3, "Invalid filename"},   {EMFILE, 4, "Too many open files"},
        {ENFILE, 4, "Too many open files"}, {EACCES, 5, "File access denied"},
        {EPERM, 5, "File access denied"},   {EROFS, 5, "File access denied"},
        {EISDIR, 5, "File access denied"},  {ENOSPC, 101, "Disk full"},
        {EDQUOT, 101, "Disk full"},         {EFBIG, 101, "Disk full"},
        {EIO, EIO, "I/O error 5"},          {EXDEV, EXDEV, "I/O error 18"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.errnum);
        FileError e = FileError::fromErrno(c.errnum);
        EXPECT_EQ(e.code(), c.code);
        EXPECT_STREQ(e.what(), c.text);
    }
    EXPECT_EQ(FileError(100).message(), QStringLiteral("Read beyond end of file"));
    EXPECT_EQ(FileError(106).message(), QStringLiteral("Invalid numeric input"));
    EXPECT_EQ(FileError(123).message(), QStringLiteral("I/O error 123"));
}
