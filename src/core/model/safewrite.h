// SPDX-License-Identifier: GPL-3.0-or-later
// Replaces a file without ever leaving it half written: the bytes go to a
// file in the same directory that has no name until it is complete (Linux
// O_TMPFILE), which is then synced, given a name and renamed over the old
// one. A killed save therefore leaves nothing behind. Where the file system
// cannot make such a file, a named temporary file "<name>.telvario-XXXXXX"
// takes its place; leftovers of that pattern are removed at start-up by
// RemoveLeftoverTemporaries. Until commit() succeeds the old file is
// untouched. A symbolic link in the target's place is written through: the
// file it leads to is replaced and the link stays.
#pragma once

#include <sys/types.h>
#include <QString>

#include <cstddef>
#include <string>

class SafeFileWriter {
public:
    // Creates the temporary file beside the target; throws FileError.
    explicit SafeFileWriter(const QString& path);
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;
    // Without commit() the temporary file is removed and the old file stays.
    ~SafeFileWriter();

    // Buffers and writes; throws FileError on the first failure.
    void write(const void* data, size_t size);
    // Flushes, syncs, closes and renames over the target; throws FileError.
    void commit();

private:
    void flush();
    void startWriteback();
    void discard();
    void openNamedTemporary(mode_t mode);

    std::string m_target;  // the file replaced: a symbolic link resolved
    std::string m_temp;    // the temporary file's name, once it has one
    int m_fd = -1;
    bool m_unnamed = false;  // an O_TMPFILE file, named only by commit()
    bool m_keepMode = false;
    mode_t m_mode = 0;
    std::string m_buffer;
    off_t m_written = 0;  // bytes handed to write()
    off_t m_started = 0;  // writeback started up to here
    off_t m_waited = 0;   // on the disk up to here
};

// The file a save of `path` replaces: `path` itself, or, when it is a
// symbolic link, the path its chain of links leads to (also when that file
// does not exist yet). Relative links are taken from the link's directory.
std::string resolveWriteTarget(const std::string& path);

// Removes the temporary files that a killed save of `path` (or of the file a
// link at `path` leads to) can have left: regular files named
// "<name>.telvario-XXXXXX" in its directory. Failures are ignored.
void RemoveLeftoverTemporaries(const QString& path);

// For tests: false makes the writer use named temporary files, as on a file
// system without unnamed ones.
void setUnnamedTemporaryFiles(bool on);

// Whether `fileName` is a name the writer gives its temporary files for
// a target named `targetName`.
bool isTemporaryNameFor(const std::string& fileName, const std::string& targetName);
