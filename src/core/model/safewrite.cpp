// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/model/safewrite.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string_view>

#include "core/model/fileerror.h"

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

std::string baseNameOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr std::string_view kTempMark = ".telvario-";
constexpr size_t kTempRandomChars = 6;
constexpr std::string_view kTempChars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string temporaryNameFor(const std::string& target) {
    static thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, kTempChars.size() - 1);
    std::string name = target;
    name += kTempMark;
    for (size_t i = 0; i < kTempRandomChars; ++i)
        name += kTempChars[pick(random)];
    return name;
}

// Tries fresh names until one is free; the random part makes a clash rare.
constexpr int kNameAttempts = 100;

bool g_unnamedFiles = true;
}  // namespace

void setUnnamedTemporaryFiles(bool on) {
    g_unnamedFiles = on;
}

std::string resolveWriteTarget(const std::string& path) {
    std::string p = path;
    // As many links as the kernel follows; a longer chain (or a loop) ends
    // with its last link replaced.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return p;
        std::string link(PATH_MAX, '\0');
        ssize_t n = ::readlink(p.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<size_t>(n) >= link.size())
            return p;
        link.resize(static_cast<size_t>(n));
        p = link.front() == '/' ? link : directoryOf(p) + "/" + link;
    }
    return p;
}

bool isTemporaryNameFor(const std::string& fileName, const std::string& targetName) {
    if (fileName.size() != targetName.size() + kTempMark.size() + kTempRandomChars ||
        !fileName.starts_with(targetName) ||
        std::string_view(fileName).substr(targetName.size(), kTempMark.size()) != kTempMark)
        return false;
    return std::all_of(fileName.end() - kTempRandomChars, fileName.end(),
                       [](char c) { return kTempChars.find(c) != std::string_view::npos; });
}

void RemoveLeftoverTemporaries(const QString& path) {
    const std::string target = resolveWriteTarget(path.toStdString());
    const std::string dir = directoryOf(target);
    const std::string name = baseNameOf(target);
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return;
    while (dirent* e = ::readdir(d)) {
        if (!isTemporaryNameFor(e->d_name, name))
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(::dirfd(d), e->d_name, 0);
    }
    ::closedir(d);
}

SafeFileWriter::SafeFileWriter(const QString& path)
    : m_target(resolveWriteTarget(path.toStdString())) {
    // A directory in the target's place cannot be replaced by a file.
    struct stat st {};
    if (::stat(m_target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            throw FileError(FileError::AccessDenied);
        // Replacing the file changes nothing of its mode.
        m_keepMode = true;
        m_mode = st.st_mode & 07777;
    }
    // A new file gets the usual mode from open() itself (0666 under the
    // umask), so the process-wide umask is never touched.
    // The unnamed file is named later through /proc; without /proc a named
    // temporary file is the way.
    errno = EOPNOTSUPP;
    if (g_unnamedFiles && ::access("/proc/self/fd", F_OK) == 0)
        m_fd = ::open(directoryOf(m_target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (m_fd >= 0) {
        m_unnamed = true;
    } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
        openNamedTemporary(0666);
    } else {
        throw FileError::fromErrno(errno);
    }
    // Should the mode not go back, the file is still written, with the usual one.
    if (m_keepMode)
        ::fchmod(m_fd, m_mode);
    m_buffer.reserve(kBufferSize);
}

void SafeFileWriter::openNamedTemporary(mode_t mode) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = temporaryNameFor(m_target);
        m_fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (m_fd >= 0) {
            m_temp = std::move(name);
            return;
        }
        if (errno != EEXIST)
            throw FileError::fromErrno(errno);
    }
    throw FileError::fromErrno(EEXIST);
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
    if (m_unnamed) {
        // The file gets its name only now that it is complete; a kill up to
        // here leaves nothing, and from here to the rename only a name that
        // the next start-up removes.
        const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
        int err = EEXIST;
        for (int attempt = 0; attempt < kNameAttempts && m_temp.empty(); ++attempt) {
            std::string name = temporaryNameFor(m_target);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
                (errno == ENOENT && ::linkat(m_fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0))
                m_temp = std::move(name);
            else if ((err = errno) != EEXIST)
                break;
        }
        if (m_temp.empty()) {
            discard();
            throw FileError::fromErrno(err);
        }
        m_unnamed = false;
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
