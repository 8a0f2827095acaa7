/*
 * Converts contacts to and from fixed 247-byte records and moves whole phonebooks between a file
 * and a PhonebookList. One table of field positions serves decoding and encoding, so the two stay
 * in step. Loading reads blocks of records, collects the decoded contacts in a batch and hands
 * that to the list; saving encodes one record at a time into a SafeFileWriter, whose commit() puts
 * the new file in place. Both clear their status message on a FileError and pass the error on.
 */
#include "model/phonebookfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "model/fileerror.h"
#include "model/phonebooklist.h"
#include "model/safewrite.h"
#include "model/statusreporter.h"

namespace {

// `offset` is the place of the length byte; the text starts one byte later. Name at 1 with
// capacity 40 fills bytes 2 to 41, so Company's length byte is at 42. EMail ends at byte 246, the
// record's last.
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

// Closes the descriptor on every way out, exceptions included. Not copyable, since two owners
// would close the same descriptor twice.
class FdCloser {
public:
    explicit FdCloser(int fd) : m_fd(fd) {}
    ~FdCloser() { ::close(m_fd); }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;

private:
    int m_fd;
};

// Reads as much as is there up to `size`; returns the count read.
size_t readFully(int fd, unsigned char* buf, size_t size) {
    size_t got = 0;
    while (got < size) {
        // read() may return fewer bytes than asked for before the end, so the loop goes on until
        // the buffer is full or read() gives 0. LoadPhonebook() relies on this to take a short
        // count as the end of the file.
        ssize_t n = ::read(fd, buf + got, size - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileError::fromErrno(errno);
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return got;
}

}  // namespace

Contact decodeRecord(const unsigned char* record) {
    std::string_view texts[kContactFieldCount];
    for (const FieldPlace& p : kPlaces) {
        size_t n = std::min<size_t>(record[p.offset], p.capacity);
        texts[static_cast<int>(p.field)] =
            std::string_view(reinterpret_cast<const char*>(record + p.offset + 1), n);
    }
    return Contact::make(texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], record[0]);
}

void encodeRecord(const Contact& c, unsigned char* record) {
    // SavePhonebook() reuses one buffer for all records; without this, the tail of a longer
    // earlier text would be written behind a shorter one.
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

void LoadPhonebook(PhonebookList& list, const QString& fileName, StatusReporter& status) {
    status.UpdateStatusLine(1, QStringLiteral("Loading phonebook"));
    std::vector<Contact> batch;
    // Whatever was read before a failure goes into the list too.
    auto handOver = [&] {
        list.appendMany(std::move(batch));
        batch.clear();
    };
    try {
        int fd = ::open(fileName.toStdString().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw FileError::fromErrno(errno);
        FdCloser closer(fd);
        std::vector<unsigned char> buf(kRecordSize * kRecordsPerRead);
        int read = 0;
        for (;;) {
            size_t got = readFully(fd, buf.data(), buf.size());
            size_t whole = got / kRecordSize;
            for (size_t r = 0; r < whole; ++r) {
                batch.push_back(decodeRecord(buf.data() + r * kRecordSize));
                ++read;
                // The status update below can let events run, so the list gets the batch first and
                // is up to date when they do.
                if (status.eventsDue())
                    handOver();
                status.UpdateStatusLine(0, objectsText(read));
            }
            // A 500-byte file gives two contacts and 6 bytes over: the two still reach the list
            // through the handler below.
            if (got % kRecordSize != 0)
                throw FileError(FileError::ReadBeyondEnd);
            if (got < buf.size())
                break;
        }
        handOver();
    } catch (const FileError&) {
        handOver();
        status.UpdateStatusLine(1, QString());
        throw;
    }
    status.UpdateStatusLine(1, QString());
}

void SavePhonebook(const PhonebookList& list, const QString& fileName, StatusReporter& status) {
    status.UpdateStatusLine(1, QStringLiteral("Saving phonebook"));
    try {
        SafeFileWriter out(fileName);
        unsigned char record[kRecordSize];
        // The count is read afresh on every record: events run between the
        // records, and nothing may make this walk past the end of the list.
        int i = 0;
        for (; i < list.count(); ++i) {
            encodeRecord(*list.contactAt(i), record);
            out.write(record, kRecordSize);
            status.UpdateStatusLine(0, objectsText(i));
        }
        // An exception before this point leaves the old file in place, as the writer's destructor
        // removes the temporary one.
        out.commit();
        status.UpdateStatusLine(0, objectsText(i));
    } catch (const FileError&) {
        status.UpdateStatusLine(1, QString());
        throw;
    }
    status.UpdateStatusLine(1, QString());
}
