// SPDX-License-Identifier: GPL-3.0-or-later
// What an exchange file holds, told by its content rather than by its name or
// by the entry a file dialog offered: a vCard file, a delimited file (CSV,
// TSV, semicolons), or neither.
//
// The rule, on the text after a byte-order mark (UTF-8, or UTF-16 of either
// order, which is decoded first) and after blank lines, up to a byte 0x1A:
// - vCard: the first line is BEGIN:VCARD (any case, blanks around the words
//   allowed), whatever follows, NULs included (the reader drops them).
// - Not exchange text at all: a NUL (a NUL character of UTF-16 text) or
//   another control character than tab, line feed, vertical tab, form feed
//   and carriage return.
// - Delimited: the first line is a known header (the program's own export
//   header, with commas or semicolons, or the header of a known address-book
//   export, with comma, semicolon or tab), whose separator counts; or else
//   each of the first records (up to ten whole lines, a quoted field running
//   on over line breaks) holds the same number of one separator outside
//   quotes, at least one, and at least two when the text shows only one
//   record. When several separators pass, the one seen most often wins, and
//   between equals the tab, then the semicolon, then the comma. So
//   "Buy milk, eggs.\nCall Anna at 5.\n" is no delimited file: its second
//   line has no comma.
// - Anything else (prose, an empty file): none.
#pragma once

#include <QString>
#include <optional>
#include <string_view>

// What an exchange file holds, as told by its content.
struct ExchangeFormat {
    enum class Kind { VCard, Delimited };
    Kind kind = Kind::Delimited;
    char separator = ',';  // for Delimited: ',', ';' or '\t'

    bool operator==(const ExchangeFormat&) const = default;
};

// How much of a file's beginning tells its format.
inline constexpr size_t kExchangeSniffBytes = 64 * 1024;

// The format the first bytes of a file show; see above. A `head` shorter
// than kExchangeSniffBytes is taken for the whole file, so its last line
// counts also without a line break.
std::optional<ExchangeFormat> sniffExchangeFormat(std::string_view head);

// The same for a file, from its first kExchangeSniffBytes bytes. Throws
// FileError when it cannot be read.
std::optional<ExchangeFormat> exchangeFormatOfFile(const QString& fileName);
