// SPDX-License-Identifier: GPL-3.0-or-later
// The phonebook file: fixed records of 247 bytes, one per contact, no header.
// Each text is a length byte followed by its field's capacity of characters.
#pragma once

#include <sys/types.h>
#include <QString>
#include <cstddef>

#include "core/model/contact.h"

class PhonebookList;
class StatusReporter;

inline constexpr size_t kRecordSize = 247;

// One record to a contact; a length byte above the field's capacity counts as
// the capacity, so nothing outside a field is read.
Contact decodeRecord(const unsigned char* record);
// One contact to a record; texts longer than their field keep their first
// characters, and the bytes behind each text are zeros.
void encodeRecord(const Contact& c, unsigned char* record);

// Appends the file's contacts at the end of `list`. Throws FileError; the
// contacts read before a failure stay in the list. Anything but a regular
// file (or a link to one) fails with "File access denied" without waiting
// on it. A failure other than a trailing part of less than one record
// ("Read beyond end of file") means the file was not read to its end.
void LoadPhonebook(PhonebookList& list, const QString& fileName, StatusReporter& status);
// Writes the whole list, replacing the file only once every record is
// written. Throws FileError; the old file is then untouched.
void SavePhonebook(const PhonebookList& list, const QString& fileName, StatusReporter& status);

// What a file named as the phonebook (on the command line) holds.
enum class PhonebookFileKind {
    Missing,    // nothing there yet: a new phonebook, made at the first save
    Phonebook,  // a phonebook file, to be read and written as one
    Other,      // anything else, which must not be written as a phonebook
};
// A phonebook file is told by its content before it is used as one: a
// regular file whose length is a whole number of records, every record's six
// length bytes within their field's capacity. An empty file is a phonebook
// only when its name ends in ".tvd" (in any case): nothing else tells an
// empty phonebook from any other empty file. A file that cannot be read is
// Other. Reads the whole file; never throws.
PhonebookFileKind recognizePhonebookFile(const QString& fileName);

// Keeps the phonebook file at `fileName` (the file a link there leads to)
// under a new name beside it, "<name>.damaged-<yyyyMMdd-HHmmss>", with "-2",
// "-3" and so on added when that name is taken: an earlier kept file is never
// replaced. For a file that was not read to its end, before a save replaces
// it. Returns the new path, empty when there is no regular file to keep.
// Throws FileError.
QString KeepDamagedPhonebook(const QString& fileName);

// The read(2) the load uses, so that a test can make reading fail part-way;
// nullptr puts back the system's.
using PhonebookReadFunction = ssize_t (*)(int fd, void* buf, size_t count);
void setPhonebookReadFunction(PhonebookReadFunction read);
