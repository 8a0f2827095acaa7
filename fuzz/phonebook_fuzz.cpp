// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a phonebook file. Every whole record must decode to
// texts within their fields, encode back to the same significant bytes, and
// LoadPhonebook must append exactly the whole records and fail with "Read
// beyond end of file" exactly when a part of a record is left over.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/model/fileerror.h"
#include "core/model/phonebookfile.h"
#include "core/model/phonebooklist.h"
#include "core/model/statusreporter.h"

namespace {

struct Place {
    ContactField field;
    size_t offset;
    size_t capacity;
};
constexpr Place kPlaces[] = {
    {ContactField::Name, 1, 40},     {ContactField::Company, 42, 40},
    {ContactField::Address, 83, 80}, {ContactField::Phone, 164, 20},
    {ContactField::Fax, 185, 20},    {ContactField::EMail, 206, 40},
};

void check(bool ok) {
    if (!ok)
        std::abort();
}

void checkRecord(const unsigned char* in) {
    Contact c = decodeRecord(in);
    check(c.category() == in[0]);
    unsigned char out[kRecordSize];
    encodeRecord(c, out);
    check(out[0] == in[0]);
    for (const Place& p : kPlaces) {
        size_t n = in[p.offset] > p.capacity ? p.capacity : in[p.offset];
        std::string_view t = c.text(p.field);
        check(t.size() == n);
        // An empty text may have no bytes at all to compare.
        check(n == 0 || std::memcmp(t.data(), in + p.offset + 1, n) == 0);
        check(out[p.offset] == n);
        check(std::memcmp(out + p.offset + 1, in + p.offset + 1, n) == 0);
        for (size_t k = n; k < p.capacity; ++k)
            check(out[p.offset + 1 + k] == 0);
    }
    check(decodeRecord(out) == c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (size_t at = 0; at + kRecordSize <= size; at += kRecordSize)
        checkRecord(data + at);

    int fd = ::memfd_create("phonebook", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    size_t written = 0;
    while (written < size) {
        ssize_t n = ::write(fd, data + written, size - written);
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    PhonebookList list;
    NullStatusReporter status;
    int code = 0;
    try {
        LoadPhonebook(list, QStringLiteral("/proc/self/fd/%1").arg(fd), status);
    } catch (const FileError& e) {
        code = e.code();
    }
    ::close(fd);
    check(written == size);
    check(static_cast<size_t>(list.count()) == size / kRecordSize);
    check(code == (size % kRecordSize ? FileError::ReadBeyondEnd : 0));
    for (int i = 0; i < list.count(); ++i)
        check(*list.contactAt(i) == decodeRecord(data + static_cast<size_t>(i) * kRecordSize));
    return 0;
}
