// The phonebook file: fixed records of 247 bytes, one per contact, no header.
// Each text is a length byte followed by its field's capacity of characters.
#pragma once

#include <QString>
#include <cstddef>

#include "model/contact.h"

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
// contacts read before a failure stay in the list.
void LoadPhonebook(PhonebookList& list, const QString& fileName, StatusReporter& status);
// Writes the whole list, replacing the file only once every record is
// written. Throws FileError; the old file is then untouched.
void SavePhonebook(const PhonebookList& list, const QString& fileName, StatusReporter& status);
