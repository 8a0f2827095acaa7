// SPDX-License-Identifier: GPL-3.0-or-later
// The safe file replacement beyond what the phonebook tests show: the
// replaced file keeps its permissions, a new one gets the usual ones, and a
// writer given up before commit() or killed leaves nothing behind.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <string>

#include "core/model/fileerror.h"
#include "core/model/phonebookfile.h"
#include "core/model/phonebooklist.h"
#include "core/model/safewrite.h"
#include "core/model/statusreporter.h"
#include "support/filebytes.h"

namespace {

mode_t modeOf(const QString& path) {
    struct stat st {};
    ::stat(path.toLocal8Bit().constData(), &st);
    return st.st_mode & 07777;
}

}  // namespace

TEST(SafeFileWriter, ReplacedFileKeepsItsMode) {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("f"));
    writeFile(path, "old");
    ::chmod(path.toLocal8Bit().constData(), 0640);
    SafeFileWriter w(path);
    w.write("new", 3);
    w.commit();
    EXPECT_EQ(fileText(path), "new");
    EXPECT_EQ(modeOf(path), 0640u);
}

TEST(SafeFileWriter, NewFileGetsTheModeUnderTheUmask) {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("f"));
    mode_t old = ::umask(022);
    {
        SafeFileWriter w(path);
        w.commit();
    }
    ::umask(old);
    EXPECT_EQ(fileText(path), "");
    EXPECT_EQ(modeOf(path), 0644u);
}

TEST(SafeFileWriter, AbandonedWriteLeavesTheOldFileAndNoTemporary) {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("f"));
    writeFile(path, "old");
    {
        SafeFileWriter w(path);
        std::string big(3 << 20, 'x');  // past the buffer, so bytes reach the disk
        w.write(big.data(), big.size());
    }
    EXPECT_EQ(fileText(path), "old");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"f"});
}

TEST(SafeFileWriter, LargeWritesArriveInOrder) {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("f"));
    std::string expected;
    SafeFileWriter w(path);
    for (int i = 0; i < 100000; ++i) {
        std::string piece = std::to_string(i) + ',';
        w.write(piece.data(), piece.size());
        expected += piece;
    }
    std::string block(5 << 20, 'b');
    w.write(block.data(), block.size());
    expected += block;
    w.commit();
    EXPECT_EQ(fileText(path), expected);
}

TEST(SafeFileWriter, MissingDirectoryFailsAtOnce) {
    QTemporaryDir dir;
    try {
        SafeFileWriter w(dir.filePath(QStringLiteral("no/such/f")));
        FAIL();
    } catch (const FileError& e) {
        EXPECT_EQ(e.code(), FileError::FileNotFound);
    }
}

// A save killed half-way leaves the old file and nothing the next start-up
// does not remove: the new file has no name until it is complete, or, on a
// file system that cannot make unnamed files, a name of the writer's own
// pattern, and only files of exactly that pattern are removed.
TEST(SafeFileWriter, KilledSaveLeavesNothingAfterTheNextStartUp) {
    struct Case {
        const char* name;
        bool unnamed;
        int leftAfterKill;  // files beside TELVA.TVD right after the kill
    };
    const Case cases[] = {{"unnamed file", true, 0}, {"named temporary file", false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("TELVA.TVD"));
        writeFile(path, "old");
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Stops for good once several megabytes have gone to the disk.
            class StopHalfWay : public StatusReporter {
            public:
                explicit StopHalfWay(int fd) : m_fd(fd) {}
                void UpdateStatusLine(int panel, const QString&) override {
                    if (panel == 0 && ++m_counts == 1000) {
                        [[maybe_unused]] auto n = ::write(m_fd, "x", 1);
                        for (;;)
                            ::pause();
                    }
                }
                bool eventsDue() const override { return true; }

            private:
                int m_fd;
                int m_counts = 0;
            } stop(ready[1]);
            setUnnamedTemporaryFiles(c.unnamed);
            PhonebookList list;
            for (int i = 0; i < 50000; ++i)
                list.append(Contact::make("Name " + std::to_string(i), "", "", "", "", ""));
            try {
                SavePhonebook(list, path, stop);
            } catch (...) {
            }
            ::_exit(1);
        }
        ::close(ready[1]);
        char ch = 0;
        ASSERT_EQ(::read(ready[0], &ch, 1), 1) << "the child's save did not get under way";
        ::close(ready[0]);
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        const auto files = [&] {
            return QDir(dir.path())
                .entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        };
        EXPECT_EQ(files().size(), 1 + c.leftAfterKill) << files().join(' ').toStdString();
        EXPECT_EQ(fileText(path), "old");

        const QStringList keep = {"TELVA.TVD.backup", "TELVA.TVD.telvario-abc",
                                  "TELVA.TVD.telvario-abcdefg", "TELVA.TVD.telvario-abc_de",
                                  "OTHER.TVD.telvario-Ab12Cd"};
        for (const QString& name : keep) {
            QFile f(dir.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::Append));
        }
        ASSERT_TRUE(QDir(dir.path()).mkdir("TELVA.TVD.telvario-Dir123"));
        RemoveLeftoverTemporaries(path);
        QStringList expected = keep + QStringList{"TELVA.TVD"};
        expected.sort();
        EXPECT_EQ(files(), expected);
        EXPECT_TRUE(QFileInfo(dir.filePath("TELVA.TVD.telvario-Dir123")).isDir());
    }
}

// The named temporary file of a file system without unnamed ones: a new
// file gets the usual mode under the umask, a replaced one keeps its own.
TEST(SafeFileWriter, NamedTemporaryFileGivesTheSameModes) {
    setUnnamedTemporaryFiles(false);
    QTemporaryDir dir;
    const QString fresh = dir.filePath(QStringLiteral("new"));
    const QString old = dir.filePath(QStringLiteral("old"));
    {
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ::chmod(old.toLocal8Bit().constData(), 0600);
    mode_t mask = ::umask(027);
    for (const QString& p : {fresh, old}) {
        SafeFileWriter w(p);
        w.write("x", 1);
        w.commit();
    }
    ::umask(mask);
    setUnnamedTemporaryFiles(true);
    EXPECT_EQ(modeOf(fresh), 0640u);
    EXPECT_EQ(modeOf(old), 0600u);
    EXPECT_EQ(fileText(old), "x");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"new", "old"}));
}
