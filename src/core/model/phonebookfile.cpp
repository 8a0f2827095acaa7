// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/model/phonebookfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include <QDateTime>
#include <QFile>

#include "core/model/fdcloser.h"
#include "core/model/fileerror.h"
#include "core/model/pagebuffer.h"
#include "core/model/phonebooklist.h"
#include "core/model/safewrite.h"
#include "core/model/statusreporter.h"

namespace {

struct FieldPlace {
    ContactField field;
    size_t offset;
    size_t capacity;
};

// The file's field order differs from the list's.
constexpr FieldPlace kPlaces[] = {
    {ContactField::Name, 1, 40},     {ContactField::Company, 42, 40},
    {ContactField::Address, 83, 80}, {ContactField::Phone, 164, 20},
    {ContactField::Fax, 185, 20},    {ContactField::EMail, 206, 40},
};

constexpr size_t kRecordsPerRead = 4096;

// The most text bytes that one record holds.
constexpr size_t kMostTextPerRecord = [] {
    size_t n = 0;
    for (const FieldPlace& p : kPlaces)
        n += p.capacity;
    return n;
}();
// From this many records on, the texts go into one reserved block.
constexpr unsigned long long kRecordsForOneBlock = 16384;

PhonebookReadFunction g_read = &::read;

// Reads as much as is there up to `size` and returns the count read; a
// failure is left in `error` (0 for none), so that the whole records read
// before it still reach the list.
size_t readFully(int fd, unsigned char* buf, size_t size, int& error) {
    size_t got = 0;
    error = 0;
    while (got < size) {
        ssize_t n = g_read(fd, buf + got, size - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return got;
}

}  // namespace

namespace {

void recordTexts(const unsigned char* record, Contact::Texts& texts) {
    for (const FieldPlace& p : kPlaces) {
        size_t n = std::min<size_t>(record[p.offset], p.capacity);
        texts[static_cast<int>(p.field)] =
            std::string_view(reinterpret_cast<const char*>(record + p.offset + 1), n);
    }
}

}  // namespace

Contact decodeRecord(const unsigned char* record) {
    Contact::Texts texts;
    recordTexts(record, texts);
    return Contact::make(texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], record[0]);
}

void encodeRecord(const Contact& c, unsigned char* record) {
    std::memset(record, 0, kRecordSize);
    record[0] = static_cast<unsigned char>(c.category() & 0xFF);
    for (const FieldPlace& p : kPlaces) {
        std::string_view t = c.text(p.field);
        size_t n = std::min(t.size(), p.capacity);
        record[p.offset] = static_cast<unsigned char>(n);
        if (n > 0)
            std::memcpy(record + p.offset + 1, t.data(), n);
    }
}

namespace {

// The count in panel 0 changes with every record, but it is only seen when
// the status line lets events through, and asking the clock whether that is
// due costs more than the rest of a record. So the clock is asked every 16th
// record, the count is set when events are due, and the last count handled
// is always set.
class RunningCount {
public:
    explicit RunningCount(StatusReporter& status) : m_status(status) {}
    // Notes count n; true when events are due, so that the caller can make
    // the list ready for them before show().
    bool next(int n) {
        m_pending = n;
        return (n & 15) == 0 && m_status.eventsDue();
    }
    void show() {
        if (m_pending != m_shown) {
            m_shown = m_pending;
            m_status.UpdateStatusLine(0, objectsText(m_shown));
        }
    }

private:
    StatusReporter& m_status;
    int m_pending = -1;
    int m_shown = -1;
};

}  // namespace

void LoadPhonebook(PhonebookList& list, const QString& fileName, StatusReporter& status) {
    status.UpdateStatusLine(1, QStringLiteral("Loading phonebook"));
    RunningCount count(status);
    PhonebookList::Loading loading(list);
    // A large file's texts go into one block reserved for the most that its
    // records can hold, which the list keeps before any of its contacts
    // reaches it; what is left over is given back at the end. A small
    // file's texts go into one exact block per read.
    ContactTextBlock whole;
    // The list shows what was read before events run, so that whatever runs
    // in between sees it as it stands, and before a failure, since the
    // contacts read so far stay.
    auto handOver = [&] {
        list.showStaged();
        count.show();
    };
    try {
        // A FIFO, a device or a socket in the file's place would block the
        // open or never end: only a regular file is read.
        const std::string path = fileName.toStdString();
        struct stat kind {};
        if (::stat(path.c_str(), &kind) == 0 && !S_ISREG(kind.st_mode))
            throw FileError(FileError::AccessDenied);
        int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            throw FileError::fromErrno(errno);
        FdCloser closer(fd);
        if (::fstat(fd, &kind) != 0 || !S_ISREG(kind.st_mode))
            throw FileError(FileError::AccessDenied);
        // Room for every record at once: growing a list of a million
        // contacts step by step moves it several times, each a pause with
        // no events.
        struct stat st {};
        unsigned long long records = 0;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            records = static_cast<unsigned long long>(st.st_size) / kRecordSize;
            if (records < static_cast<unsigned long long>(INT_MAX - list.count()))
                list.reserveMore(static_cast<int>(records));
        }
        if (records >= kRecordsForOneBlock) {
            whole = ContactTextBlock::reserve(records * kMostTextPerRecord);
            list.keepTexts(whole.take());
        }
        // The records' texts are copied in pieces that may read a little
        // past the last record: the buffer has that much to spare.
        const size_t readSize = kRecordSize * kRecordsPerRead;
        PageBuffer buf(readSize + ContactTextBlock::kOverread);
        int read = 0;
        for (;;) {
            int error = 0;
            size_t got = readFully(fd, buf.data(), readSize, error);
            size_t complete = got / kRecordSize;
            Contact::Texts texts;
            ContactTextBlock perRead;
            ContactTextBlock* block = &whole;
            if (whole.size() > 0) {
                whole.prepare(complete * kMostTextPerRecord);
            } else {
                size_t bytes = 0;
                for (size_t r = 0; r < complete; ++r) {
                    recordTexts(buf.data() + r * kRecordSize, texts);
                    bytes += ContactTextBlock::bytesFor(texts);
                }
                perRead = ContactTextBlock(bytes + ContactTextBlock::kOverread);
                list.keepTexts(perRead.take());
                block = &perRead;
            }
            for (size_t r = 0; r < complete; ++r) {
                const unsigned char* record = buf.data() + r * kRecordSize;
                recordTexts(record, texts);
                list.stage(block->makeOverreading(texts, record[0]));
                if (count.next(++read))
                    handOver();
            }
            // From the first read on, the texts' size is known well enough
            // to have the pages for all of them made beside the reading.
            if (read > 0 && static_cast<size_t>(read) == complete && whole.size() > 0)
                whole.prepareInBackground(whole.used() / complete * records * 9 / 8);
            if (error != 0)
                throw FileError::fromErrno(error);
            if (got % kRecordSize != 0)
                throw FileError(FileError::ReadBeyondEnd);
            if (got < readSize)
                break;
        }
        handOver();
        whole.trim();
    } catch (const FileError&) {
        handOver();
        whole.trim();
        status.UpdateStatusLine(1, QString());
        throw;
    } catch (...) {
        list.showStaged();  // no contact may stay unseen
        throw;
    }
    status.UpdateStatusLine(1, QString());
}

namespace {

// Writes pieces of the file on a thread of its own. A write can block in the
// kernel for a long time while dirty pages go to the disk; on the window's
// thread that would be a pause without events. So the window's thread only
// makes the records and hands them over in pieces, letting events through
// while it waits for room; this thread does the writing. The pieces' buffers
// go round, so that no fresh memory is faulted in per piece.
class BackgroundWriter {
public:
    static constexpr size_t kPieceSize = kRecordSize * 4096;  // about 1 MiB
    static constexpr size_t kPiecesAhead = 4;

    explicit BackgroundWriter(SafeFileWriter& out) : m_out(out), m_thread([this] { run(); }) {}
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;
    ~BackgroundWriter() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    // An empty buffer for the next piece; `idle` runs while none is free.
    std::vector<unsigned char> takeBuffer(const std::function<void()>& idle) {
        std::unique_lock lock(m_mutex);
        waitFor(lock, idle, [this] { return m_made < kPiecesAhead + 1 || !m_free.empty(); });
        std::vector<unsigned char> buf;
        if (!m_free.empty()) {
            buf = std::move(m_free.back());
            m_free.pop_back();
        } else {
            ++m_made;
        }
        buf.clear();
        buf.reserve(kPieceSize);
        return buf;
    }
    // Hands a piece over; throws the failure of an earlier piece.
    void write(std::vector<unsigned char>&& piece) {
        {
            std::lock_guard lock(m_mutex);
            rethrowFailure();
            m_queue.push_back(std::move(piece));
        }
        m_wake.notify_all();
    }
    // Waits until every piece is written; throws the writer's failure.
    void finish(const std::function<void()>& idle) {
        std::unique_lock lock(m_mutex);
        waitFor(lock, idle, [this] { return (m_queue.empty() && !m_writing) || m_failure; });
        rethrowFailure();
    }

private:
    // Waits for `ready`, running `idle` (without the lock) every few
    // milliseconds; a failure of the writer ends the wait too.
    template <typename Ready>
    void waitFor(std::unique_lock<std::mutex>& lock, const std::function<void()>& idle,
                 Ready ready) {
        while (!ready() && !m_failure) {
            if (m_wake.wait_for(lock, std::chrono::milliseconds(2),
                                [&] { return ready() || m_failure; }))
                break;
            lock.unlock();
            idle();
            lock.lock();
        }
        rethrowFailure();
    }
    void rethrowFailure() {
        if (m_failure)
            std::rethrow_exception(m_failure);
    }
    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            std::vector<unsigned char> piece = std::move(m_queue.front());
            m_queue.pop_front();
            m_writing = true;
            // A save that ended early (a failure of its own) writes no more.
            const bool skip = m_failed || m_stop;
            lock.unlock();
            std::exception_ptr failure;
            try {
                if (!skip)
                    m_out.write(piece.data(), piece.size());
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            m_writing = false;
            if (failure) {
                m_failure = failure;
                m_failed = true;
            }
            m_free.push_back(std::move(piece));
            m_wake.notify_all();
        }
    }

    SafeFileWriter& m_out;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::vector<unsigned char>> m_queue;
    std::vector<std::vector<unsigned char>> m_free;
    size_t m_made = 0;
    bool m_writing = false;
    bool m_stop = false;
    bool m_failed = false;
    std::exception_ptr m_failure;
    std::thread m_thread;  // last: starts once the rest is ready
};

}  // namespace

void SavePhonebook(const PhonebookList& list, const QString& fileName, StatusReporter& status) {
    const QString activity = QStringLiteral("Saving phonebook");
    status.UpdateStatusLine(1, activity);
    RunningCount count(status);
    // While the window's thread waits for the writer, the window goes on
    // painting: the activity and the latest count stay on show.
    auto idle = [&] {
        if (status.eventsDue()) {
            count.show();
            status.UpdateStatusLine(1, activity);
        }
    };
    try {
        SafeFileWriter out(fileName);
        {
            BackgroundWriter writer(out);
            std::vector<unsigned char> piece = writer.takeBuffer(idle);
            // The count is read afresh on every record: events run between
            // the records, and nothing may make this walk past the end of
            // the list.
            for (int i = 0; i < list.count(); ++i) {
                const size_t at = piece.size();
                piece.resize(at + kRecordSize);
                encodeRecord(*list.contactAt(i), piece.data() + at);
                if (piece.size() + kRecordSize > BackgroundWriter::kPieceSize) {
                    writer.write(std::move(piece));
                    piece = writer.takeBuffer(idle);
                }
                if (count.next(i))
                    count.show();
            }
            if (!piece.empty())
                writer.write(std::move(piece));
            count.show();
            writer.finish(idle);
        }
        // The final sync waits for the disk, and replacing the old file frees
        // all its blocks; for a large phonebook that takes far longer than
        // the window may go without events. So it runs beside this thread,
        // which keeps letting events through; the list is not touched.
        auto committed = std::async(std::launch::async, [&out] { out.commit(); });
        while (committed.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready)
            if (status.eventsDue())
                status.UpdateStatusLine(1, activity);
        committed.get();
        count.next(list.count());
        count.show();
    } catch (const FileError&) {
        count.show();
        status.UpdateStatusLine(1, QString());
        throw;
    }
    status.UpdateStatusLine(1, QString());
}

PhonebookFileKind recognizePhonebookFile(const QString& fileName) {
    const std::string path = fileName.toStdString();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? PhonebookFileKind::Missing : PhonebookFileKind::Other;
    if (!S_ISREG(st.st_mode) || st.st_size % static_cast<off_t>(kRecordSize) != 0)
        return PhonebookFileKind::Other;
    if (st.st_size == 0)
        return fileName.endsWith(QLatin1String(".tvd"), Qt::CaseInsensitive)
                   ? PhonebookFileKind::Phonebook
                   : PhonebookFileKind::Other;
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return PhonebookFileKind::Other;
    FdCloser closer(fd);
    const size_t readSize = kRecordSize * kRecordsPerRead;
    PageBuffer buf(readSize);
    off_t total = 0;
    for (;;) {
        int error = 0;
        const size_t got = readFully(fd, buf.data(), readSize, error);
        if (error != 0 || got % kRecordSize != 0)
            return PhonebookFileKind::Other;
        for (size_t r = 0; r < got; r += kRecordSize)
            for (const FieldPlace& p : kPlaces)
                if (buf.data()[r + p.offset] > p.capacity)
                    return PhonebookFileKind::Other;
        total += static_cast<off_t>(got);
        if (got < readSize)
            break;
    }
    // A file that grew or shrank while it was read is not the one measured.
    return total == st.st_size ? PhonebookFileKind::Phonebook : PhonebookFileKind::Other;
}

namespace {

// A copy for a file system without hard links; false when `to` exists.
bool copyFile(const std::string& from, const std::string& to) {
    int in = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        throw FileError::fromErrno(errno);
    FdCloser inCloser(in);
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0 && errno == EEXIST)
        return false;
    if (out < 0)
        throw FileError::fromErrno(errno);
    bool done = false;
    struct Cleanup {
        int fd;
        const std::string& name;
        bool& done;
        ~Cleanup() {
            ::close(fd);
            if (!done)
                ::unlink(name.c_str());
        }
    } cleanup{out, to, done};
    std::vector<unsigned char> buf(1 << 20);
    for (;;) {
        ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw FileError::fromErrno(errno);
        if (n == 0)
            break;
        for (ssize_t put = 0; put < n;) {
            ssize_t w = ::write(out, buf.data() + put, static_cast<size_t>(n - put));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
                throw FileError::fromErrno(errno);
            put += w;
        }
    }
    if (::fsync(out) != 0)
        throw FileError::fromErrno(errno);
    done = true;
    return true;
}

}  // namespace

QString KeepDamagedPhonebook(const QString& fileName) {
    const std::string target = resolveWriteTarget(fileName.toStdString());
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    const std::string stem =
        target + ".damaged-" +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
    for (int n = 1;; ++n) {
        const std::string name = n == 1 ? stem : stem + "-" + std::to_string(n);
        // A second name for the same bytes: nothing is copied, and link()
        // never replaces a file that has the name already.
        int err = ::link(target.c_str(), name.c_str()) == 0 ? 0 : errno;
        if (err == EEXIST)
            continue;
        if (err == EPERM || err == EXDEV || err == EOPNOTSUPP || err == EMLINK) {
            if (!copyFile(target, name))
                continue;
            err = 0;
        }
        if (err != 0)
            throw FileError::fromErrno(err);
        return QFile::decodeName(QByteArray::fromStdString(name));
    }
}

void setPhonebookReadFunction(PhonebookReadFunction read) {
    g_read = read ? read : &::read;
}
