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
#include <QTemporaryDir>

#include <string>

#include "model/fileerror.h"
#include "model/phonebookfile.h"
#include "model/phonebooklist.h"
#include "model/safewrite.h"
#include "model/statusreporter.h"

namespace {

std::string contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<none>");
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    ::stat(path.toLocal8Bit().constData(), &st);
    return st.st_mode & 07777;
}

}  // namespace

TEST(SafeFileWriter, ReplacedFileKeepsItsMode) {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("f"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    ::chmod(path.toLocal8Bit().constData(), 0640);
    SafeFileWriter w(path);
    w.write("new", 3);
    w.commit();
    EXPECT_EQ(contents(path), "new");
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
    EXPECT_EQ(contents(path), "");
    EXPECT_EQ(modeOf(path), 0644u);
}

TEST(SafeFileWriter, AbandonedWriteLeavesTheOldFileAndNoTemporary) {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("f"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    {
        SafeFileWriter w(path);
        std::string big(3 << 20, 'x');  // past the buffer, so bytes reach the disk
        w.write(big.data(), big.size());
    }
    EXPECT_EQ(contents(path), "old");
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
    EXPECT_EQ(contents(path), expected);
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

// A save killed half-way leaves the old file and nothing else: the new file
// has no name until it is complete. A named leftover (from a file system
// that cannot make unnamed files) goes at the next start-up, and only files
// of exactly that pattern do.
TEST(SafeFileWriter, KilledSaveLeavesNothingAndStartUpRemovesLeftovers) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("TELVA.TVD"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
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
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the child's save did not get under way";
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const auto files = [&] {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    };
    EXPECT_EQ(files(), QStringList{"TELVA.TVD"});
    EXPECT_EQ(contents(path), "old");

    const QStringList keep = {"TELVA.TVD",
                              "TELVA.TVD.backup",
                              "TELVA.TVD.telvario-abc",
                              "TELVA.TVD.telvario-abcdefg",
                              "TELVA.TVD.telvario-abc_de",
                              "OTHER.TVD.telvario-Ab12Cd"};
    for (const QString& name : keep + QStringList{"TELVA.TVD.telvario-Ab12Cd"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::Append));
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir("TELVA.TVD.telvario-Dir123"));
    RemoveLeftoverTemporaries(path);
    QStringList expected = keep;
    expected.sort();
    EXPECT_EQ(files(), expected);
    EXPECT_TRUE(QFileInfo(dir.filePath("TELVA.TVD.telvario-Dir123")).isDir());
}
