// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/exchange/exchangefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <memory>

#include "core/commands/parallel.h"
#include "core/model/fdcloser.h"
#include "core/model/phonebooklist.h"
#include "core/model/statusreporter.h"

namespace {

constexpr size_t kReadChunk = 1 << 18;

void writeAll(int fd, const char* p, size_t left) {
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileError::fromErrno(errno);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace

std::string_view boundedImportValue(std::string_view value) {
    if (value.size() <= kMaxImportedValue)
        return value;
    // Not inside a UTF-8 sequence, which is converted once the file has ended.
    size_t cut = kMaxImportedValue;
    for (int back = 0; back < 3 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80; ++back)
        --cut;
    return value.substr(0, cut);
}

std::optional<FileError> readFileInPieces(const QString& fileName,
                                          const std::function<void(size_t)>& size,
                                          const std::function<bool(std::string_view)>& piece) {
    // Regular files only: a FIFO or a device may never end.
    const QByteArray name = QFile::encodeName(fileName);
    struct stat kind {};
    int fd = -1;
    if (::stat(name.constData(), &kind) == 0 && !S_ISREG(kind.st_mode))
        errno = EACCES;
    else
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 && (::fstat(fd, &kind) != 0 || !S_ISREG(kind.st_mode))) {
        ::close(fd);
        fd = -1;
        errno = EACCES;
    }
    if (fd < 0)
        throw FileError::fromErrno(errno);
    FdCloser closer(fd);
    size(static_cast<size_t>(kind.st_size));
    // One buffer, small enough to stay in the cache while it is split.
    std::unique_ptr<char[]> buf(new char[kReadChunk]);
    for (;;) {
        ssize_t n = ::read(fd, buf.get(), kReadChunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return FileError::fromErrno(errno);
        if (n == 0 || !piece(std::string_view(buf.get(), static_cast<size_t>(n))))
            return std::nullopt;
    }
}

void writeExchangeFile(const PhonebookList& list, const QString& fileName, std::string_view header,
                       const AppendRecord& append, char separator, StatusReporter& status) {
    status.UpdateStatusLine(1, QStringLiteral("Exporting record(s) to file"));
    try {
        int fd = ::open(QFile::encodeName(fileName).constData(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0)
            throw FileError::fromErrno(errno);
        FdCloser closer(fd);
        writeAll(fd, header.data(), header.size());
        // The records are made a stretch of contacts at a time, a long
        // stretch in parts on a few threads side by side, and written in
        // list order. Events run only between stretches, while the counts
        // of the stretch's contacts are shown, so no contact changes while
        // its record is made; the count is read afresh for every stretch,
        // so nothing that ran may make this walk past the end of the list.
        constexpr int kStretch = 65536;
        constexpr int kMadeAlone = 8192;
        int i = 0;
        while (i < list.count()) {
            const int end = std::min(list.count(), i + kStretch);
            const size_t threads = end - i < kMadeAlone ? 1 : parallelThreads();
            std::vector<std::string> parts(threads);
            runInParallel(threads, [&](size_t t) {
                const int from = i + static_cast<int>((end - i) * t / threads);
                const int to = i + static_cast<int>((end - i) * (t + 1) / threads);
                for (int k = from; k < to; ++k)
                    append(k, *list.contactAt(k), separator, parts[t]);
            });
            for (const std::string& part : parts)
                writeAll(fd, part.data(), part.size());
            for (; i < end; ++i)
                status.UpdateStatusLine(0, objectsText(i));
        }
        closer.close();
        status.UpdateStatusLine(0, objectsText(i));
    } catch (const FileError&) {
        status.UpdateStatusLine(1, QString());
        throw;
    }
    status.UpdateStatusLine(1, QString());
}

void reportImportProgress(int contacts, StatusReporter& status) {
    if (status.eventsDue())
        status.UpdateStatusLine(0, objectsText(contacts));
}

void appendImported(PhonebookList& list, std::vector<Contact>&& contacts,
                    std::span<const int64_t> keys, StatusReporter& status) {
    // A part goes in well within the time between two rounds of events.
    constexpr size_t kPart = 65536;
    if (contacts.size() <= kPart) {
        list.appendMany(std::move(contacts), keys);
        return;
    }
    list.reserveMore(static_cast<int>(contacts.size()));
    std::vector<Contact> part;
    part.reserve(kPart);
    for (size_t at = 0; at < contacts.size(); at += kPart) {
        const size_t n = std::min(kPart, contacts.size() - at);
        part.assign(std::make_move_iterator(contacts.begin() + static_cast<ptrdiff_t>(at)),
                    std::make_move_iterator(contacts.begin() + static_cast<ptrdiff_t>(at + n)));
        list.appendMany(std::move(part), keys.empty() ? keys : keys.subspan(at, n));
        part.clear();
        status.UpdateStatusLine(0, objectsText(list.count()));
    }
}
