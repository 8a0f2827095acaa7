#include "model/safewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/fileerror.h"

namespace {
constexpr size_t kBufferSize = 1 << 20;
// Written data is handed to the disk in steps of this size while writing
// goes on, so that the final sync only waits for the last step or two
// instead of the whole file (hundreds of milliseconds for a large
// phonebook, with no events let through).
constexpr off_t kSyncStep = 4 << 20;

std::string directoryOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}
}  // namespace

SafeFileWriter::SafeFileWriter(const QString& path) : m_target(path.toStdString()) {
    // A directory in the target's place cannot be replaced by a file.
    struct stat st {};
    mode_t mode = 0666;
    if (::stat(m_target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            throw FileError(FileError::AccessDenied);
        mode = st.st_mode & 07777;
    }
    m_temp = m_target + ".XXXXXX";
    m_fd = ::mkostemp(m_temp.data(), O_CLOEXEC);
    if (m_fd < 0)
        throw FileError::fromErrno(errno);
    // mkostemp makes the file 0600; give it the old file's mode (or the usual
    // one under the umask) so that replacing it changes nothing else.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(m_fd, st.st_mode ? mode : (mode & ~mask));
    m_buffer.reserve(kBufferSize);
}

SafeFileWriter::~SafeFileWriter() {
    discard();
}

void SafeFileWriter::discard() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.empty()) {
        ::unlink(m_temp.c_str());
        m_temp.clear();
    }
}

void SafeFileWriter::flush() {
    const char* p = m_buffer.data();
    size_t left = m_buffer.size();
    while (left > 0) {
        ssize_t n = ::write(m_fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            discard();
            throw FileError::fromErrno(err);
        }
        p += n;
        left -= static_cast<size_t>(n);
        m_written += n;
    }
    m_buffer.clear();
    if (m_written - m_started >= kSyncStep)
        startWriteback();
}

void SafeFileWriter::startWriteback() {
    // Wait for the previous step to reach the disk, then start the next one:
    // at most two steps are in flight, and each wait is short. Failures
    // here are not final; fsync() in commit() reports them.
    if (m_started > m_waited)
        ::sync_file_range(
            m_fd, m_waited, m_started - m_waited,
            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    m_waited = m_started;
    ::sync_file_range(m_fd, m_started, m_written - m_started, SYNC_FILE_RANGE_WRITE);
    m_started = m_written;
}

void SafeFileWriter::write(const void* data, size_t size) {
    if (m_fd < 0)
        throw FileError(FileError::AccessDenied);
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        size_t take = std::min(size, kBufferSize - m_buffer.size());
        m_buffer.append(p, take);
        p += take;
        size -= take;
        if (m_buffer.size() == kBufferSize)
            flush();
    }
}

void SafeFileWriter::commit() {
    if (m_fd < 0)
        throw FileError(FileError::AccessDenied);
    flush();
    if (::fsync(m_fd) != 0) {
        int err = errno;
        discard();
        throw FileError::fromErrno(err);
    }
    int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) {
        int err = errno;
        discard();
        throw FileError::fromErrno(err);
    }
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0) {
        int err = errno;
        discard();
        throw FileError::fromErrno(err);
    }
    m_temp.clear();
    // Make the rename itself durable.
    int dir = ::open(directoryOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}
