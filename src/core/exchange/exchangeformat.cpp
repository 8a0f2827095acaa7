// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/exchange/exchangeformat.h"

#include <array>
#include <string>
#include <vector>

#include "core/exchange/addressbookcsv.h"
#include "core/exchange/csvexchange.h"
#include "core/exchange/exchangetext.h"
#include "core/model/asciicase.h"
#include "core/model/fileerror.h"

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr char kEndOfFile = '\x1A';
// Enough lines to tell a file's habit, few enough for a file of long lines.
constexpr size_t kRecordsLooked = 10;
constexpr std::array<char, 3> kSeparators = {'\t', ';', ','};

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isBreak(char c) {
    return c == '\r' || c == '\n';
}

std::string_view trimmedBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Whether the text has a character that no text file holds.
bool hasControlCharacter(std::string_view text) {
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r')
            return true;
    }
    return false;
}

// Whether UTF-16 text of this byte order, after its mark, holds a NUL.
bool hasNulUnit(std::string_view units) {
    for (size_t i = 0; i + 1 < units.size(); i += 2)
        if (units[i] == '\0' && units[i + 1] == '\0')
            return true;
    return false;
}

// The line that begins at `at`, without its break.
std::string_view lineAt(std::string_view text, size_t at) {
    size_t end = at;
    while (end < text.size() && !isBreak(text[end]))
        ++end;
    return text.substr(at, end - at);
}

// Where the first line with more than blanks begins; the text's size when
// there is none.
size_t firstFilledLine(std::string_view text) {
    size_t at = 0;
    while (at < text.size()) {
        const std::string_view line = lineAt(text, at);
        if (line.find_first_not_of(" \t\v\f") != std::string_view::npos)
            return at;
        at += line.size();
        while (at < text.size() && isBreak(text[at]))
            ++at;
    }
    return text.size();
}

bool isVCardBegin(std::string_view line) {
    const size_t colon = line.find(':');
    return colon != std::string_view::npos &&
           equalIgnoringAsciiCase(trimmedBlanks(line.substr(0, colon)), "BEGIN") &&
           equalIgnoringAsciiCase(trimmedBlanks(line.substr(colon + 1)), "VCARD");
}

// The separators outside quotes of each record, one entry per separator of
// kSeparators; blank records are left out.
std::vector<std::array<int, 3>> separatorCounts(std::string_view text, bool whole) {
    std::vector<std::array<int, 3>> records;
    std::array<int, 3> count{};
    bool quoted = false;
    bool filled = false;  // the record has more than blanks
    for (size_t i = 0; i < text.size() && records.size() < kRecordsLooked; ++i) {
        const char c = text[i];
        if (c == '"') {
            quoted = !quoted;
            filled = true;
        } else if (quoted) {
            continue;
        } else if (isBreak(c)) {
            if (filled)
                records.push_back(count);
            count = {};
            filled = false;
        } else {
            for (size_t s = 0; s < kSeparators.size(); ++s)
                count[s] += c == kSeparators[s] ? 1 : 0;
            filled = filled || c != ' ';  // a tab is an empty field
        }
    }
    // The last record has no line break behind it: the file's last, when the
    // head is the whole file; else it may be cut anywhere and counts only
    // when it is all there is.
    if (filled && records.size() < kRecordsLooked && (whole || records.empty()))
        records.push_back(count);
    return records;
}

std::optional<char> plainSeparator(std::string_view text, bool whole) {
    const std::vector<std::array<int, 3>> records = separatorCounts(text, whole);
    if (records.empty())
        return std::nullopt;
    std::optional<char> best;
    int bestCount = 0;
    for (size_t s = 0; s < kSeparators.size(); ++s) {
        const int n = records[0][s];
        if (n < (records.size() == 1 ? 2 : 1))
            continue;
        bool same = true;
        for (const auto& r : records)
            same = same && r[s] == n;
        if (same && n > bestCount) {
            best = kSeparators[s];
            bestCount = n;
        }
    }
    return best;
}

// The separator a known header line shows.
std::optional<char> headerSeparator(std::string_view line, std::string_view next) {
    const std::string_view t = trimmedBlanks(line);
    for (char sep : {',', ';'})
        if (t == exchangeHeader(sep)) {
            // The program's TSV export has its header with commas.
            int tabs = 0;
            for (char c : next)
                tabs += c == '\t' ? 1 : 0;
            return tabs >= kContactFieldCount - 1 ? '\t' : sep;
        }
    for (char sep : kSeparators) {
        RecordReader header(sep);
        if (header.takeLine(line) && header.fields().size() > 1 &&
            knownHeaderColumns(header.fields()))
            return sep;
    }
    return std::nullopt;
}

std::optional<ExchangeFormat> sniffText(std::string_view text, bool whole) {
    if (const size_t eof = text.find(kEndOfFile); eof != std::string_view::npos) {
        text = text.substr(0, eof);
        whole = true;
    }
    text.remove_prefix(firstFilledLine(text));
    if (text.empty())
        return std::nullopt;
    const std::string_view first = lineAt(text, 0);
    if (isVCardBegin(first))
        return ExchangeFormat{ExchangeFormat::Kind::VCard, ','};
    if (hasControlCharacter(text))
        return std::nullopt;
    size_t nextAt = first.size();
    while (nextAt < text.size() && isBreak(text[nextAt]))
        ++nextAt;
    if (const auto sep = headerSeparator(first, lineAt(text, nextAt)))
        return ExchangeFormat{ExchangeFormat::Kind::Delimited, *sep};
    if (const auto sep = plainSeparator(text, whole))
        return ExchangeFormat{ExchangeFormat::Kind::Delimited, *sep};
    return std::nullopt;
}

}  // namespace

std::optional<ExchangeFormat> sniffExchangeFormat(std::string_view head) {
    const bool whole = head.size() < kExchangeSniffBytes;
    if (head.size() >= 2) {
        const unsigned char a = static_cast<unsigned char>(head[0]);
        const unsigned char b = static_cast<unsigned char>(head[1]);
        if ((a == 0xFF && b == 0xFE) || (a == 0xFE && b == 0xFF)) {
            ExchangeTextDecoder decoder;
            std::string text(decoder.feed(head));
            if (whole)
                text.append(decoder.finish());
            // The decoder drops NULs, which the text test would see.
            const auto format = sniffText(std::string_view(text).substr(kUtf8Mark.size()), whole);
            if (format && format->kind == ExchangeFormat::Kind::VCard)
                return format;
            return hasNulUnit(head.substr(2)) ? std::nullopt : format;
        }
    }
    if (head.starts_with(kUtf8Mark))
        head.remove_prefix(kUtf8Mark.size());
    return sniffText(head, whole);
}

std::optional<ExchangeFormat> exchangeFormatOfFile(const QString& fileName) {
    std::string head;
    const std::optional<FileError> failure = readFileInPieces(
        fileName, [&head](size_t size) { head.reserve(std::min(size, kExchangeSniffBytes)); },
        [&head](std::string_view piece) {
            head.append(piece.substr(0, kExchangeSniffBytes - head.size()));
            return head.size() < kExchangeSniffBytes;
        });
    if (failure)
        throw *failure;
    return sniffExchangeFormat(head);
}
