// Contacts to and from the delimited text files of other programs: CSV
// (comma) and TSV (tab). Both carry six values per line in the order Name,
// Company, Address, Phone, Fax, EMail; the category is not exchanged. The
// separator always comes from the caller (the file dialog's filter entry),
// never from the file.
#pragma once

#include <QString>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "model/contact.h"

class PhonebookList;
class StatusReporter;

// The header line every export begins with, commas also in a TSV file.
inline constexpr std::string_view kExchangeHeader = "Name,Company,Address,Phone,Fax,EMail";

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

// The most bytes an imported value keeps: far more than any field of the
// phonebook file holds (which cuts it at the next save anyway), and little
// enough that no view slows down for a value of a huge line.
inline constexpr size_t kMaxImportedValue = 1024;
// The first kMaxImportedValue bytes of `value`, or a little fewer so as not
// to cut a UTF-8 sequence.
std::string_view boundedImportValue(std::string_view value);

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

// The text of an exchange file as the reader takes it: the bytes before the
// first 0x1A; a file that is UTF-8 (it begins with the byte-order mark, or
// all its bytes are valid UTF-8 with at least one multi-byte sequence) is
// converted to Windows-1252, a character it cannot hold becoming "?".
std::string exchangeText(std::string_view fileBytes);
// The same without a copy: the text is a part of `fileBytes`, or of
// `converted` when it had to be converted.
std::string_view exchangeText(std::string_view fileBytes, std::string& converted);
// Whether these bytes are well-formed UTF-8 with at least one multi-byte
// sequence (so that plain ASCII stays on the byte path).
bool isMultiByteUtf8(std::string_view bytes);

// Reads an exchange file as it arrives, piece by piece, with the same result
// as splitting exchangeText(whole file) into its lines (CR LF, CR or LF ends
// a line; empty lines are skipped). The UTF-8 test needs the
// whole file, but no line break, quote or separator is ever part of a UTF-8
// sequence, so the lines are split as bytes and, once the file has ended,
// the values of a UTF-8 file are converted one by one. After a byte-order
// mark each line is converted as it comes.
class ExchangeFileReader {
public:
    explicit ExchangeFileReader(char separator) : m_lines(separator) {}

    // Room for the contacts of a file of about this size.
    void expectBytes(size_t size) { m_contacts.reserve(size / 64 + 1); }
    // The next bytes of the file; false once a 0x1A has ended it.
    bool feed(std::string_view bytes);
    // The contacts of the whole file, its last line also without a break.
    std::vector<Contact> finish();
    // The contacts of the lines that were read to their line break; for a
    // file whose reading failed.
    std::vector<Contact> finishAtLastLineBreak();

private:
    void takeLine(std::string_view line);
    std::vector<Contact> convertedContacts();

    ExchangeLineReader m_lines;
    ExchangeValues m_values;
    std::vector<Contact> m_contacts;
    std::string m_partial;    // a line whose end has not arrived yet
    std::string m_converted;  // the line after a byte-order mark, in Windows-1252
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

// Appends a contact for every non-empty line of the file to the end of the
// list. Throws FileError; the contacts of the lines read before a failure
// stay in the list.
void ImportContacts(PhonebookList& list, const QString& fileName, char separator,
                    StatusReporter& status);
// Writes the header and every contact of the list, creating the file or
// replacing its content. Throws FileError; the file then holds what was
// written before the failure.
void ExportContacts(const PhonebookList& list, const QString& fileName, char separator,
                    StatusReporter& status);
