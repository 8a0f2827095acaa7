// The safe file replacement beyond what the phonebook tests show: the
// replaced file keeps its permissions, a new one gets the usual ones, and a
// writer given up before commit() leaves nothing behind.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>

#include "model/fileerror.h"
#include "model/safewrite.h"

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
