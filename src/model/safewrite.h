// Replaces a file without ever leaving it half written: the bytes go to a
// temporary file in the same directory, which is synced and then renamed
// over the old one. Until commit() succeeds the old file is untouched.
#pragma once

#include <sys/types.h>
#include <QString>

#include <cstddef>
#include <string>

class SafeFileWriter {
public:
    // Creates the temporary file beside `path`; throws FileError.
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

    std::string m_target;
    std::string m_temp;
    int m_fd = -1;
    std::string m_buffer;
    off_t m_written = 0;  // bytes handed to write()
    off_t m_started = 0;  // writeback started up to here
    off_t m_waited = 0;   // on the disk up to here
};
