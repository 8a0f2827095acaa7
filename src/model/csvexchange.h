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

// The six values of a line, in file order.
using ExchangeValues = std::array<std::string, kContactFieldCount>;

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
    size_t readField(std::string_view line, size_t p, std::string& v, bool toEnd);

    char m_sep;
    bool m_quoted = false;
};

// The text of an exchange file as the reader takes it: the bytes before the
// first 0x1A; a file that is UTF-8 (it begins with the byte-order mark, or
// all its bytes are valid UTF-8 with at least one multi-byte sequence) is
// converted to Windows-1252, a character it cannot hold becoming "?".
std::string exchangeText(std::string_view fileBytes);
// Whether these bytes are well-formed UTF-8 with at least one multi-byte
// sequence (so that plain ASCII stays on the byte path).
bool isMultiByteUtf8(std::string_view bytes);

// Every non-empty line of `text` (CR LF, CR or LF ends a line) to a contact
// of category 0.
std::vector<Contact> readExchangeText(std::string_view text, char separator);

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
