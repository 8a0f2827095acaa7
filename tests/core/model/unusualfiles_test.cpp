// SPDX-License-Identifier: GPL-3.0-or-later
// Files that are not what they seem: a FIFO, a device or a socket in the
// place of the phonebook, the settings or an imported file never blocks and
// is refused; a symbolic link is written through; an imported value of a
// huge line is cut to its bound.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <string>

#include "core/exchange/csvexchange.h"
#include "core/model/fileerror.h"
#include "core/model/phonebookfile.h"
#include "core/model/phonebooklist.h"
#include "core/model/statusreporter.h"
#include "core/settings/profilefile.h"
#include "core/settings/settings.h"
#include "core/settings/settingsfile.h"
#include "core/settings/settingstarget.h"
#include "support/filebytes.h"

namespace {

// Puts a FIFO, a link to an endless device, a socket or an ordinary symbolic link where a data
// file is expected, and feeds the import values far over its bound. A table of makers drives the
// parameterized fixture: it builds one odd file in a new directory, and the test body then runs
// the real load, save or import on that path. The link test instead crosses two writers with three
// kinds of link and inspects the file behind the link. The settings calls need a window, so this
// stub gives fixed answers and drops whatever is set.
class NoWindow : public SettingsTarget {
public:
    QRect windowBounds() const override { return {}; }
    void setWindowBounds(const QRect&) override {}
    int windowStatus() const override { return 1; }
    void setWindowStatus(int) override {}
    int viewStyle() const override { return 0; }
    void setViewStyle(int) override {}
    bool autoArrangeChecked() const override { return false; }
    void setAutoArrangeChecked(bool) override {}
    bool toolbarChecked() const override { return false; }
    void setToolbarChecked(bool) override {}
    bool statusBarChecked() const override { return false; }
    void setStatusBarChecked(bool) override {}
    bool quickFindBarChecked() const override { return false; }
    void setQuickFindBarChecked(bool) override {}
};

// Makes something that is not a regular file at `path`.
struct Kind {
    const char* name;
    // Returns false when the file could not be made; SetUp() then fails with the kind's name, so a
    // broken setup is not mistaken for a refused file.
    std::function<bool(const QString& path)> make;
};

// The names also end up in the test names, so they must stay distinct after blanks become
// underscores.
const Kind kKinds[] = {
    {"FIFO",
     [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0644) == 0; }},
    // A device that never ends, reached through a link.
    {"character device", [](const QString& p) { return QFile::link("/dev/zero", p); }},
    {"socket",
     [](const QString& p) {
         int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
         // Zeroed as a whole, because the copy below brings no terminator of its own.
         sockaddr_un a{};
         a.sun_family = AF_UNIX;
         const QByteArray n = QFile::encodeName(p);
         // The comparison is >= and not >, so at least one zero byte stays behind the name. With
         // the 108 bytes Linux gives sun_path, a name of 107 bytes passes and one of 108 is turned
         // down.
         if (s < 0 || static_cast<size_t>(n.size()) >= sizeof a.sun_path)
             return false;
         std::copy(n.begin(), n.end(), a.sun_path);
         // Binding is what creates the entry in the file system. Closing the descriptor does not
         // remove it, so the path is still a socket when the test opens it.
         bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
         ::close(s);
         return ok;
     }},
};

// Google Test builds a new fixture for every test and kind, so no odd file is seen by two tests.
class UnusualFileTest : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        // A fatal failure in SetUp() keeps the test body from running, so the bodies may rely on
        // the odd file being there.
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(GetParam().make(path)) << GetParam().name;
    }
    QTemporaryDir dir;
    // Initialized from dir, which therefore has to be declared first.
    QString path = dir.filePath("TELVA.X");
    NullStatusReporter quiet;
};

// A plain blocking open of a FIFO nobody writes to would hang here, and reading the device to its
// end would never finish. All three kinds must give the same error and leave the list empty.
TEST_P(UnusualFileTest, PhonebookLoadIsRefusedWithoutWaiting) {
    PhonebookList list;
    try {
        LoadPhonebook(list, path, quiet);
        // FAIL() records the failure and returns; it throws nothing, so the handler below does not
        // swallow it.
        FAIL() << "loaded";
    } catch (const FileError& e) {
        EXPECT_EQ(e.code(), FileError::AccessDenied);
        EXPECT_EQ(e.message(), "File access denied");
    }
    EXPECT_EQ(list.count(), 0);
}

TEST_P(UnusualFileTest, SettingsReadAsMissingAndTheWriteFails) {
    Settings s;
    // A value other than the default, so that a load which simply left the settings untouched
    // would show.
    s.PrintFontName = "changed";
    NoWindow w;
    LoadSettings(s, w, path);
    EXPECT_EQ(s.PrintFontName, "Courier New") << "the defaults, as for a missing file";
    try {
        SaveSettings(s, w, path);
        FAIL() << "written";
    } catch (const SettingsWriteError& e) {
        EXPECT_EQ(e.what(), "Unable to write to " + path.toStdString());
    }
    // isFile() follows links. It would turn true if the save had put a regular file in place of
    // the FIFO, the socket or the link.
    EXPECT_FALSE(QFileInfo(path).isFile()) << "the odd file is left as it was";
}

// The import opens its file on a path of its own, so it needs the same refusal as the phonebook
// load, again with nothing added to the list.
TEST_P(UnusualFileTest, ImportIsRefusedWithoutWaiting) {
    PhonebookList list;
    try {
        ImportContacts(list, path, ',', quiet);
        FAIL() << "imported";
    } catch (const FileError& e) {
        EXPECT_EQ(e.code(), FileError::AccessDenied);
    }
    EXPECT_EQ(list.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, UnusualFileTest, ::testing::ValuesIn(kKinds),
                         [](const auto& param) {
                             std::string n = param.param.name;
                             // Test names may hold only letters, digits and underscores:
                             // "character device" becomes "character_device".
                             std::replace(n.begin(), n.end(), ' ', '_');
                             return n;
                         });

// A link in the place of either file: the save replaces the file the link
// leads to, resolved when it runs, and the link stays a link.
TEST(LinkedFiles, SavesWriteThroughTheLink) {
    struct Case {
        const char* name;
        const char* linkText;  // relative to the directory, or absolute if it starts with '/'
        bool targetExists;
    };
    const Case cases[] = {
        {"relative", "data/real", true},
        {"absolute", "/data/real", true},
        {"to a file not made yet", "data/real", false},
    };
    struct Writer {
        const char* name;
        std::function<void(const QString& path)> save;
        // Gets the bytes of the link's target after the save. The flag matters only to the
        // settings, which merge into the old file; the phonebook replaces it whole.
        std::function<void(const std::string& bytes, bool targetExisted)> check;
    };
    NullStatusReporter quiet;
    PhonebookList list;
    list.append(Contact::make("Linked", "", "", "", "", ""));
    const Writer writers[] = {
        {"phonebook", [&](const QString& p) { SavePhonebook(list, p, quiet); },
         [](const std::string& bytes, bool) {
             // The size is checked first because decodeRecord() gets a bare pointer and cannot
             // know how many bytes lie behind it. One contact makes exactly one record.
             ASSERT_EQ(bytes.size(), kRecordSize);
             EXPECT_EQ(decodeRecord(reinterpret_cast<const unsigned char*>(bytes.data())).name(),
                       "Linked");
         }},
        {"settings",
         [](const QString& p) {
             Settings s;
             s.MailProgram = "linked-mail";
             NoWindow w;
             SaveSettings(s, w, p);
         },
         [](const std::string& bytes, bool targetExisted) {
             EXPECT_EQ(ProfileFile(bytes).readString("Run", "Mail", ""), "linked-mail");
             if (targetExisted) {
                 // A save that looked at the link but not behind it would start from an empty
                 // profile and lose this section.
                 EXPECT_EQ(ProfileFile(bytes).readString("Old", "Key", ""), "kept")
                     << "the file the link leads to was read, too";
             }
         }},
    };
    for (const Writer& writer : writers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(writer.name) + ", " + c.name);
            // A new directory for each of the six combinations, so no target or link is left from
            // the one before.
            QTemporaryDir dir;
            ASSERT_TRUE(QDir(dir.path()).mkdir("data"));
            const QString target = dir.filePath("data/real");
            if (c.targetExists)
                writeFile(target, "[Old]\r\nKey=kept\r\n");
            QString linkText = QString::fromLatin1(c.linkText);
            // The table cannot know the temporary directory, so "/data/real" is completed here to
            // a full path inside it.
            if (linkText.startsWith('/'))
                linkText = dir.path() + linkText;
            const QString link = dir.filePath("TELVA.FILE");
            // symlink() stores the text unchecked, which is how the link to a missing file can be
            // made. A relative text counts from the link's own directory.
            ASSERT_EQ(::symlink(QFile::encodeName(linkText).constData(),
                                QFile::encodeName(link).constData()),
                      0);
            writer.save(link);
            EXPECT_TRUE(QFileInfo(link).isSymLink());
            // symLinkTarget() gives an absolute path for relative links too, so one comparison
            // serves all cases.
            EXPECT_EQ(QFileInfo(link).symLinkTarget(), QFileInfo(target).absoluteFilePath());
            writer.check(fileText(target), c.targetExists);
            EXPECT_EQ(QDir(dir.path() + "/data").entryList(QDir::Files), QStringList{"real"})
                << "nothing but the target in its directory";
        }
    }
}

// A single line of 8 MB: every value keeps at most the bound.
TEST(ImportBound, HugeValuesAreCut) {
    QTemporaryDir dir;
    const QString file = dir.filePath("huge.csv");
    // 8 << 20 is 8,388,608 bytes. The value stands both first and third in the line, so the fields
    // after a cut one are checked as well.
    const std::string huge(8 << 20, 'n');
    writeFile(file, huge + ",Company," + huge + ",555\r\nNext,Co\r\n");
    PhonebookList list;
    NullStatusReporter quiet;
    ImportContacts(list, file, ',', quiet);
    ASSERT_EQ(list.count(), 2);
    const Contact& c = *list.contactAt(0);
    EXPECT_EQ(c.name(), std::string(kMaxImportedValue, 'n'));
    EXPECT_EQ(c.text(ContactField::Company), "Company");
    EXPECT_EQ(c.text(ContactField::Address), std::string(kMaxImportedValue, 'n'));
    EXPECT_EQ(c.text(ContactField::Phone), "555");
    // The rest of the cut line must be skipped properly for the next record to start at the right
    // place.
    EXPECT_EQ(list.contactAt(1)->name(), "Next");

    // A UTF-8 file is cut before a whole character, never inside one.
    writeFile(file, std::string(kMaxImportedValue - 1, 'x') + "\xC3\xA9" + "tail\r\n");
    PhonebookList utf8;
    ImportContacts(utf8, file, ',', quiet);
    ASSERT_EQ(utf8.count(), 1);
    // The two bytes of the last character would fall on positions bound - 1 and bound, counted
    // from 0. Only the first fits, so both go, and the result is one byte shorter than the bound.
    EXPECT_EQ(utf8.contactAt(0)->name(), std::string(kMaxImportedValue - 1, 'x'));
}

}  // namespace
