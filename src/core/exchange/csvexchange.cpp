// SPDX-License-Identifier: GPL-3.0-or-later
// Reader and writer of the CSV and TSV exchange files. The reader is lenient
// by design: whatever a line holds, it becomes a contact, and unbalanced
// quotes or surplus fields are absorbed rather than reported.
#include "core/exchange/csvexchange.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

#include "core/exchange/addressbookcsv.h"
#include "core/exchange/foreigncontact.h"
#include "core/model/ansicodec.h"
#include "core/model/fdcloser.h"
#include "core/model/fileerror.h"
#include "core/model/phonebooklist.h"
#include "core/model/statusreporter.h"

namespace {

constexpr char kQuote = '"';
constexpr char kEndOfFile = '\x1A';
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// File order of the six values.
constexpr ContactField kFileOrder[kContactFieldCount] = {
    ContactField::Name,  ContactField::Company, ContactField::Address,
    ContactField::Phone, ContactField::Fax,     ContactField::EMail,
};

// Position of the next `c` in `text` from `from`, or its size.
size_t nextOf(std::string_view text, size_t from, char c) {
    if (from >= text.size())
        return text.size();
    const void* p = std::memchr(text.data() + from, c, text.size() - from);
    return p == nullptr ? text.size()
                        : static_cast<size_t>(static_cast<const char*>(p) - text.data());
}

}  // namespace

size_t ExchangeLineReader::readField(std::string_view line, size_t p, ExchangeValue& v,
                                     bool toEnd) {
    const size_t n = line.size();
    while (p < n) {
        size_t j = p;
        if (toEnd || m_quoted) {
            const void* q = std::memchr(line.data() + p, kQuote, n - p);
            j = q == nullptr ? n : static_cast<size_t>(static_cast<const char*>(q) - line.data());
        } else {
            while (j < n && line[j] != kQuote && line[j] != m_sep)
                ++j;
        }
        v.append(line.substr(p, j - p));
        p = j;
        if (p == n || line[p] != kQuote)
            break;  // the end of the line or a separator outside the quoted state
        if (m_quoted && p + 1 < n && line[p + 1] == kQuote) {
            v.append(line.substr(p, 1));
            p += 2;
        } else {
            m_quoted = !m_quoted;
            ++p;
        }
    }
    return p;
}

bool ExchangeLineReader::quotedValueAt(std::string_view line, size_t& p, ExchangeValue& v,
                                       bool toEnd) {
    // The shape every exported value has: a quote, text without quotes, and
    // a quote right before the separator or the end of the line. Read the
    // long way, it gives the same text and leaves the quoted state off.
    const size_t n = line.size();
    if (m_quoted || line[p] != kQuote)
        return false;
    // Values are short: a plain loop beats a call of memchr here.
    size_t close = p + 1;
    while (close < n && line[close] != kQuote)
        ++close;
    if (close == n)
        return false;
    if (close + 1 < n && (toEnd || line[close + 1] != m_sep))
        return false;
    v.append(line.substr(p + 1, close - p - 1));
    p = close + 1;
    return true;
}

void ExchangeLineReader::split(std::string_view line, ExchangeValues& out) {
    const size_t n = line.size();
    size_t p = 0;
    for (int f = 0; f < kContactFieldCount - 1; ++f) {
        ExchangeValue& v = out[f];
        v.clear();
        if (p >= n)
            continue;
        // A separator in the first place gives an empty field, whatever the
        // quoted state.
        if (line[p] == m_sep) {
            ++p;
            continue;
        }
        p = quotedValueAt(line, p, v, false) ? p : readField(line, p, v, false);
        if (p < n)
            ++p;  // the separator that ended the field
    }
    ExchangeValue& last = out[kContactFieldCount - 1];
    last.clear();
    if (p < n && !quotedValueAt(line, p, last, true))
        readField(line, p, last, true);
}

namespace {

Contact fromFileOrder(const ExchangeValues& values) {
    std::string_view v[kContactFieldCount];
    for (int f = 0; f < kContactFieldCount; ++f)
        v[f] = boundedImportValue(values[f].view());
    return Contact::make(v[0], v[1], v[3], v[4], v[5], v[2], 0);
}

// Converts the values of a UTF-8 file; true when a letter changed form.
bool convertFromUtf8(Contact& c) {
    bool any = false;
    for (ContactField field : kFileOrder) {
        std::string_view t = c.text(field);
        if (!ansi::hasHighBytes(t))
            continue;
        bool changed = false;
        c.setText(field, ansi::fromUtf8(t, &changed));
        any = any || changed;
    }
    return any;
}

}  // namespace

std::string exchangeHeader(char separator) {
    std::string h(kExchangeHeader);
    if (separator == ';')
        std::replace(h.begin(), h.end(), ',', ';');
    return h;
}

bool RecordReader::takeLine(std::string_view line) {
    if (m_complete) {
        m_fields.clear();
        m_complete = false;
    }
    if (!m_inRecord && line.empty())
        return false;
    if (m_inRecord)  // the line break stood inside a quoted field
        m_field.push_back('\n');
    m_inRecord = true;
    const size_t n = line.size();
    for (size_t i = 0; i < n; ++i) {
        const char c = line[i];
        if (m_inQuotes) {
            if (c != kQuote) {
                m_field.push_back(c);
            } else if (i + 1 < n && line[i + 1] == kQuote) {
                m_field.push_back(kQuote);
                ++i;
            } else {
                m_inQuotes = false;
            }
        } else if (c == m_sep) {
            m_fields.push_back(std::move(m_field));
            m_field.clear();
            m_quotedField = false;
        } else if (c == kQuote && m_field.empty() && !m_quotedField) {
            m_inQuotes = m_quotedField = true;
        } else {
            m_field.push_back(c);
        }
    }
    if (m_inQuotes)
        return false;
    endRecord();
    return true;
}

void RecordReader::endRecord() {
    if (!m_inRecord)
        return;
    m_fields.push_back(std::move(m_field));
    m_field.clear();
    m_inQuotes = m_quotedField = m_inRecord = false;
    m_complete = true;
}

ExchangeFileReader::ExchangeFileReader(char separator) : m_lines(separator), m_records(separator) {}

ExchangeFileReader::~ExchangeFileReader() = default;

bool ExchangeFileReader::feed(std::string_view bytes) {
    if (m_ended)
        return false;
    return feedText(m_text.feed(bytes));
}

bool ExchangeFileReader::feedText(std::string_view bytes) {
    size_t eof = bytes.find(kEndOfFile);
    if (eof != std::string_view::npos) {
        bytes = bytes.substr(0, eof);
        m_ended = true;
    }
    size_t start = 0;
    if (m_afterCR && !bytes.empty() && bytes[0] == '\n')
        start = 1;
    if (!bytes.empty())
        m_afterCR = false;
    const size_t n = bytes.size();
    size_t cr = nextOf(bytes, start, '\r');
    size_t lf = nextOf(bytes, start, '\n');
    while (start < n) {
        if (cr < start)
            cr = nextOf(bytes, start, '\r');
        if (lf < start)
            lf = nextOf(bytes, start, '\n');
        const size_t end = std::min(cr, lf);
        if (end == n) {
            m_partial.append(bytes.substr(start));
            break;
        }
        if (m_partial.empty()) {
            takeLine(bytes.substr(start, end - start));
        } else {
            m_partial.append(bytes.substr(start, end - start));
            takeLine(m_partial);
            m_partial.clear();
        }
        start = end + 1;
        if (end == cr) {
            if (start == lf)
                ++start;
            else if (start == n)
                m_afterCR = true;  // its LF may come with the next bytes
        }
    }
    return !m_ended;
}

void ExchangeFileReader::takeLine(std::string_view line) {
    if (m_firstLine) {
        m_firstLine = false;
        if (line.starts_with(kByteOrderMark)) {
            m_byteOrderMark = true;
            line.remove_prefix(kByteOrderMark.size());
        }
        if (!line.empty()) {
            RecordReader header(m_records.separator());
            if (header.takeLine(line))
                if (auto columns = knownHeaderColumns(header.fields())) {
                    m_columns = std::make_unique<std::vector<ColumnMeaning>>(std::move(*columns));
                    return;
                }
        }
    }
    if (!m_byteOrderMark && m_validUtf8 && ansi::hasHighBytes(line)) {
        // Per line is the same as over the whole file: the line breaks
        // between are plain ASCII.
        if (ansi::isMultiByteUtf8(line))
            m_multiByte = true;
        else
            m_validUtf8 = false;
    }
    if (m_columns) {
        if (m_records.takeLine(line))
            takeRecord();
        return;
    }
    if (line.empty())
        return;
    m_lines.split(line, m_values);
    m_contacts.push_back(fromFileOrder(m_values));
    if (m_byteOrderMark && convertFromUtf8(m_contacts.back()))
        ++m_changed;
    if (m_keep)
        keepCandidates();
}

int ExchangeFileReader::linesRead() const {
    return static_cast<int>(m_columns ? m_foreign.size() : m_contacts.size());
}

void ExchangeFileReader::keepCandidates() {
    // Plain ASCII within the field's room is held as the file gives it, and
    // so is any value within it once the file is known not to be UTF-8.
    const bool mayBeUtf8 = m_byteOrderMark || m_validUtf8;
    FieldOriginals& kept = m_origins.emplace_back();
    for (int f = 0; f < kContactFieldCount; ++f) {
        const std::string_view v = m_values[f].view();
        const ContactField field = kFileOrder[f];
        if (v.size() > static_cast<size_t>(fieldCapacity(field)) ||
            (mayBeUtf8 && ansi::hasHighBytes(v)))
            kept[static_cast<size_t>(field)].emplace(v);
    }
}

void ExchangeFileReader::settleOrigins(bool utf8) {
    for (size_t i = 0; i < m_origins.size(); ++i)
        for (int k = 0; k < kContactFieldCount; ++k) {
            std::optional<std::string>& slot = m_origins[i][static_cast<size_t>(k)];
            if (!slot)
                continue;
            const auto field = static_cast<ContactField>(k);
            keepOriginal(slot, field, m_contacts[i].text(field), std::move(*slot), utf8);
        }
}

void ExchangeFileReader::takeRecord() {
    m_foreign.push_back(mapKnownRecord(*m_columns, m_records.fields()));
}

std::vector<Contact> ExchangeFileReader::convertedContacts() {
    const bool utf8 = m_byteOrderMark || (m_validUtf8 && m_multiByte);
    if (m_columns) {
        m_contacts.reserve(m_foreign.size());
        if (m_keep)
            m_origins.reserve(m_foreign.size());
        for (const ForeignContact& f : m_foreign) {
            bool changed = false;
            m_contacts.push_back(
                f.toContact(utf8, &changed, m_keep ? &m_origins.emplace_back() : nullptr));
            m_changed += changed ? 1 : 0;
        }
        m_foreign.clear();
        return std::move(m_contacts);
    }
    if (utf8 && !m_byteOrderMark) {
        // Valid UTF-8 has every sequence whole between quotes and
        // separators, so its values convert one by one as the whole text
        // would.
        for (Contact& c : m_contacts)
            if (convertFromUtf8(c))
                ++m_changed;
    }
    if (m_keep)
        settleOrigins(utf8);
    return std::move(m_contacts);
}

std::vector<Contact> ExchangeFileReader::finish() {
    if (!m_ended)
        feedText(m_text.finish());
    if (!m_partial.empty() || m_firstLine)
        takeLine(m_partial);
    m_partial.clear();
    if (m_columns && m_records.inRecord()) {
        m_records.endRecord();
        takeRecord();
    }
    return convertedContacts();
}

std::vector<Contact> ExchangeFileReader::finishAtLastLineBreak() {
    if (m_ended)
        return finish();
    m_partial.clear();
    return convertedContacts();
}

std::vector<Contact> readExchangeFile(std::string_view fileBytes, char separator) {
    ExchangeFileReader reader(separator);
    reader.feed(fileBytes);
    return reader.finish();
}

void appendExchangeLine(const Contact& c, char separator, std::string& out) {
    for (ContactField field : kFileOrder) {
        if (field != kFileOrder[0])
            out.push_back(separator);
        out.push_back(kQuote);
        std::string_view t = c.text(field);
        for (size_t q; (q = t.find(kQuote)) != std::string_view::npos; t.remove_prefix(q + 1)) {
            out.append(t.data(), q + 1);
            out.push_back(kQuote);
        }
        out.append(t);
        out.push_back(kQuote);
    }
    out.append("\r\n");
}

ImportSummary ImportContacts(PhonebookList& list, const QString& fileName, char separator,
                             StatusReporter& status, KeptCardSink* kept) {
    status.UpdateStatusLine(1, QStringLiteral("Importing record(s) from file..."));
    ExchangeFileReader reader(separator);
    reader.keepOrigins(kept != nullptr);
    const int before = list.count();
    std::optional<FileError> failure;
    try {
        failure = readFileInPieces(
            fileName, [&reader](size_t size) { reader.expectBytes(size); },
            [&](std::string_view piece) {
                const bool more = reader.feed(piece);
                reportImportProgress(before + reader.linesRead(), status);
                return more;
            });
    } catch (const FileError&) {
        status.UpdateStatusLine(1, QString());
        throw;
    }
    // After a failure only the lines read to their end count.
    std::vector<Contact> contacts = failure ? reader.finishAtLastLineBreak() : reader.finish();
    std::vector<int64_t> keys;
    if (kept) {
        std::vector<FieldOriginals> origins = reader.takeOrigins();
        // One to one; a last line that a failed read did not end has its
        // entry but no contact.
        for (size_t i = 0; i < contacts.size() && i < origins.size(); ++i) {
            FieldOriginals& o = origins[i];
            const bool any =
                std::any_of(o.begin(), o.end(), [](const auto& t) { return t.has_value(); });
            const int64_t key = any ? kept->keepOriginals(contacts[i], std::move(o)) : 0;
            if (key != 0 && keys.empty())
                keys.assign(contacts.size(), 0);
            if (key != 0)
                keys[i] = key;
        }
    }
    appendImported(list, std::move(contacts), keys, status);
    status.UpdateStatusLine(1, QString());
    if (failure)
        throw *failure;
    return ImportSummary{reader.changedContacts()};
}

void ExportContacts(const PhonebookList& list, const QString& fileName, char separator,
                    StatusReporter& status) {
    const std::string header = exchangeHeader(separator) + "\r\n";
    writeExchangeFile(
        list, fileName, header,
        [](int, const Contact& c, char sep, std::string& out) { appendExchangeLine(c, sep, out); },
        separator, status);
}
