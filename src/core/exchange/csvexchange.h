// SPDX-License-Identifier: GPL-3.0-or-later
// Contacts to and from the delimited text files of other programs: CSV
// (comma, or the semicolon of spreadsheets in many European locales) and TSV
// (tab). Both carry six values per line in the order Name,
// Company, Address, Phone, Fax, EMail; the category is not exchanged. The
// separator always comes from the caller (the file dialog's filter entry, or
// what exchangeformat.h tells of the file's first lines); the reader never
// guesses it.
#pragma once

#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/exchange/exchangefile.h"
#include "core/exchange/exchangetext.h"
#include "core/model/contact.h"
#include "core/model/fileerror.h"

class PhonebookList;
class StatusReporter;

// The header line every export begins with, commas also in a TSV file.
inline constexpr std::string_view kExchangeHeader = "Name,Company,Address,Phone,Fax,EMail";
// The header of a file with this separator: semicolons in a semicolon file.
std::string exchangeHeader(char separator);

// One value as read: a piece of its line while it is one run of characters,
// copied together only where quote characters split it.
class ExchangeValue {
public:
    void clear() {
        m_piece = {};
        m_joined = false;
    }
    void append(std::string_view run) {
        if (!m_joined) {
            if (m_piece.empty()) {
                m_piece = run;
                return;
            }
            m_buffer.assign(m_piece);
            m_joined = true;
        }
        m_buffer.append(run);
    }
    // Valid until the next clear() and while the line lives.
    std::string_view view() const { return m_joined ? std::string_view(m_buffer) : m_piece; }

private:
    std::string_view m_piece;
    std::string m_buffer;
    bool m_joined = false;
};

// The six values of a line, in file order.
using ExchangeValues = std::array<ExchangeValue, kContactFieldCount>;

// Splits lines into their six values. A quote character switches a quoted
// state on and off in which separators are text; the state runs on from line
// to line, as a value with an unbalanced quote leaves it. Inside the quoted
// state two quote characters side by side stand for one quote of the value.
class ExchangeLineReader {
public:
    explicit ExchangeLineReader(char separator) : m_sep(separator) {}

    // `line` is without its line break. Fields 1 to 5 end at a separator
    // outside the quoted state; the sixth takes the rest of the line.
    void split(std::string_view line, ExchangeValues& out);
    bool quoted() const { return m_quoted; }

private:
    // Appends to `v` from `p` up to the next separator outside the quoted
    // state (or to the end when `toEnd`); returns the position reached.
    size_t readField(std::string_view line, size_t p, ExchangeValue& v, bool toEnd);
    // Takes a value written as the export writes it, moving `p` past it;
    // false for anything else.
    bool quotedValueAt(std::string_view line, size_t& p, ExchangeValue& v, bool toEnd);

    char m_sep;
    bool m_quoted = false;
};

// A record of a known address-book export: fields as RFC 4180 has them
// (a quoted field may hold separators, doubled quotes and line breaks), read
// line by line.
class RecordReader {
public:
    explicit RecordReader(char separator) : m_sep(separator) {}
    // Takes the next line, without its line break; true when it completed a
    // record, whose fields are then in fields() until the next call.
    bool takeLine(std::string_view line);
    // Whether a record has begun and not yet ended.
    bool inRecord() const { return m_inRecord; }
    // Ends the record under way (at the end of the file).
    void endRecord();
    const std::vector<std::string>& fields() const { return m_fields; }
    char separator() const { return m_sep; }

private:
    char m_sep;
    std::vector<std::string> m_fields;
    std::string m_field;
    bool m_inQuotes = false;
    bool m_quotedField = false;
    bool m_inRecord = false;
    bool m_complete = false;
};

struct ColumnMeaning;
struct ForeignContact;

// Reads an exchange file as it arrives, piece by piece, with the same result
// as reading the whole file at once.
//
// A file whose first line is the header of a known address-book export
// (see addressbookcsv.h) is read by its column names, behind that header;
// any other file line by line as the program's own exports are written,
// its first line included.
//
// A file that is UTF-8 (it begins with the byte-order mark, or all its bytes
// are well-formed UTF-8 with at least one multi-byte sequence) is converted
// to Windows-1252, value by value once the lines are split (no line break,
// quote or separator is ever part of a UTF-8 sequence). The UTF-8 test needs
// the whole file, so without a mark the values are converted once it has
// ended; after a mark each line is converted as it comes. A file with the
// mark of UTF-16 is decoded first (see exchangetext.h) and read as UTF-8
// after a mark; no NUL of any file reaches a contact.
//
// On request the reader also keeps, per contact, the texts of the fields
// that the contact does not hold as the file gave them (FieldOriginals): a
// UTF-8 value with letters put in Latin form, and any value longer than the
// phonebook file keeps of its field or cut at kMaxImportedValue, whole and
// in UTF-8 (a Windows-1252 file's bytes converted). A known export keeps
// them per mapped field, its pieces put on one line.
class ExchangeFileReader {
public:
    explicit ExchangeFileReader(char separator);
    ~ExchangeFileReader();
    ExchangeFileReader(const ExchangeFileReader&) = delete;
    ExchangeFileReader& operator=(const ExchangeFileReader&) = delete;

    // Room for the contacts of a file of about this size.
    void expectBytes(size_t size) {
        m_contacts.reserve(size / 64 + 1);
        if (m_keep)
            m_origins.reserve(size / 64 + 1);
    }
    // The next bytes of the file; false once a 0x1A has ended it.
    bool feed(std::string_view bytes);
    // The contacts of the whole file, its last line also without a break.
    std::vector<Contact> finish();
    // The contacts of the lines that were read to their line break; for a
    // file whose reading failed.
    std::vector<Contact> finishAtLastLineBreak();
    // After finish: how many contacts had a letter put in its Latin form.
    int changedContacts() const { return m_changed; }
    // The records read to their end so far.
    int linesRead() const;
    // Whether the first line was a known export's header.
    bool knownHeader() const { return m_columns != nullptr; }
    // Whether the reader keeps each contact's original texts; off unless
    // asked for before the first feed, and then nothing extra is kept.
    void keepOrigins(bool keep) { m_keep = keep; }
    // After finish or finishAtLastLineBreak: the original texts of each
    // contact, one to one (the header line of a file that is not a known
    // export has its entry too).
    std::vector<FieldOriginals> takeOrigins() { return std::move(m_origins); }

private:
    bool feedText(std::string_view text);
    void takeLine(std::string_view line);
    void takeRecord();
    void keepCandidates();
    void settleOrigins(bool utf8);
    std::vector<Contact> convertedContacts();

    ExchangeTextDecoder m_text;
    ExchangeLineReader m_lines;
    RecordReader m_records;
    ExchangeValues m_values;
    std::vector<Contact> m_contacts;
    std::vector<ForeignContact> m_foreign;
    std::unique_ptr<std::vector<ColumnMeaning>> m_columns;
    // With keepOrigins(): per contact, until the file's encoding is known,
    // the values as the file gave them that may need keeping; then their
    // originals.
    std::vector<FieldOriginals> m_origins;
    std::string m_partial;  // a line whose end has not arrived yet
    int m_changed = 0;
    bool m_keep = false;
    bool m_afterCR = false;
    bool m_ended = false;
    bool m_firstLine = true;
    bool m_byteOrderMark = false;
    bool m_validUtf8 = true;
    bool m_multiByte = false;
};

// The contacts of a whole exchange file's bytes.
std::vector<Contact> readExchangeFile(std::string_view fileBytes, char separator);

// One record line with its CR LF: each value between quote characters, a
// quote inside a value doubled.
void appendExchangeLine(const Contact& c, char separator, std::string& out);

// Appends a contact for every non-empty line of the file (every record
// behind the header of a known export) to the end of the list. With `kept`,
// each contact whose texts are not all as the file gave them hands their
// originals to it and is added with the key it gives. Throws FileError; the
// contacts of the lines read before a failure stay in the list.
ImportSummary ImportContacts(PhonebookList& list, const QString& fileName, char separator,
                             StatusReporter& status, KeptCardSink* kept = nullptr);
// Writes the header and every contact of the list, creating the file or
// replacing its content. Throws FileError; the file then holds what was
// written before the failure.
void ExportContacts(const PhonebookList& list, const QString& fileName, char separator,
                    StatusReporter& status);
