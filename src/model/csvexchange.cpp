// Reader and writer of the CSV and TSV exchange files. The reader is lenient
// by design: whatever a line holds, it becomes a contact, and unbalanced
// quotes or surplus fields are absorbed rather than reported.
#include "model/csvexchange.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "model/ansicodec.h"
#include "model/fdcloser.h"
#include "model/fileerror.h"
#include "model/phonebooklist.h"
#include "model/statusreporter.h"

namespace {

constexpr char kQuote = '"';
constexpr char kEndOfFile = '\x1A';
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr size_t kReadChunk = 1 << 18;
constexpr size_t kWriteChunk = 1 << 16;

// File order of the six values.
constexpr ContactField kFileOrder[kContactFieldCount] = {
    ContactField::Name,  ContactField::Company, ContactField::Address,
    ContactField::Phone, ContactField::Fax,     ContactField::EMail,
};

void writeAll(int fd, const char* p, size_t left) {
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileError::fromErrno(errno);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

// Windows-1252 byte of a code point, or -1. Every character the code page
// holds lies below U+2200.
int windows1252Byte(char32_t cp) {
    struct Table {
        std::array<short, 0x2200> byte;
        Table() {
            byte.fill(-1);
            for (int b = 255; b >= 0; --b) {
                char32_t u = ansi::toUnicode(static_cast<unsigned char>(b));
                if (u < byte.size())
                    byte[u] = static_cast<short>(b);
            }
        }
    };
    static const Table t;
    return cp < t.byte.size() ? t.byte[cp] : -1;
}

// Length of the well-formed UTF-8 sequence at `p` (lead byte >= 0x80), or 0.
// Overlong forms, surrogates and values above U+10FFFF are not well-formed.
size_t utf8SequenceAt(const unsigned char* p, size_t left, char32_t& cp) {
    unsigned char b = p[0];
    size_t len;
    char32_t min;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        cp = b & 0x1F;
        min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        cp = b & 0x0F;
        min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        cp = b & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (left < len)
        return 0;
    for (size_t k = 1; k < len; ++k) {
        if ((p[k] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

std::string utf8ToWindows1252(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    for (size_t i = 0; i < n;) {
        if (p[i] < 0x80) {
            out.push_back(static_cast<char>(p[i]));
            ++i;
            continue;
        }
        char32_t cp = 0;
        size_t len = utf8SequenceAt(p + i, n - i, cp);
        if (len == 0) {  // only after a byte-order mark: the rest need not be valid
            out.push_back('?');
            ++i;
            continue;
        }
        int b = windows1252Byte(cp);
        out.push_back(b < 0 ? '?' : static_cast<char>(b));
        i += len;
    }
    return out;
}

// Position of the next `c` in `text` from `from`, or its size.
size_t nextOf(std::string_view text, size_t from, char c) {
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

enum class Utf8Kind { Invalid, Ascii, MultiByte };

Utf8Kind utf8Kind(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    Utf8Kind kind = Utf8Kind::Ascii;
    for (size_t i = 0; i < n;) {
        // Runs of ASCII go eight bytes at a time.
        while (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            if ((w & 0x8080808080808080ULL) != 0)
                break;
            i += 8;
        }
        if (i >= n)
            break;
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        char32_t cp = 0;
        size_t len = utf8SequenceAt(p + i, n - i, cp);
        if (len == 0)
            return Utf8Kind::Invalid;
        kind = Utf8Kind::MultiByte;
        i += len;
    }
    return kind;
}

}  // namespace

bool isMultiByteUtf8(std::string_view bytes) {
    return utf8Kind(bytes) == Utf8Kind::MultiByte;
}

std::string_view exchangeText(std::string_view fileBytes, std::string& converted) {
    size_t eof = fileBytes.find(kEndOfFile);
    if (eof != std::string_view::npos)
        fileBytes = fileBytes.substr(0, eof);
    if (fileBytes.starts_with(kByteOrderMark)) {
        converted = utf8ToWindows1252(fileBytes.substr(kByteOrderMark.size()));
        return converted;
    }
    if (isMultiByteUtf8(fileBytes)) {
        converted = utf8ToWindows1252(fileBytes);
        return converted;
    }
    return fileBytes;
}

std::string exchangeText(std::string_view fileBytes) {
    std::string converted;
    return std::string(exchangeText(fileBytes, converted));
}

bool ExchangeFileReader::feed(std::string_view bytes) {
    if (m_ended)
        return false;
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

std::string_view boundedImportValue(std::string_view value) {
    if (value.size() <= kMaxImportedValue)
        return value;
    // Not inside a UTF-8 sequence, which is converted once the file has ended.
    size_t cut = kMaxImportedValue;
    for (int back = 0; back < 3 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80; ++back)
        --cut;
    return value.substr(0, cut);
}

void ExchangeFileReader::takeLine(std::string_view line) {
    if (m_firstLine) {
        m_firstLine = false;
        if (line.starts_with(kByteOrderMark)) {
            m_byteOrderMark = true;
            line.remove_prefix(kByteOrderMark.size());
        }
    }
    if (line.empty())
        return;
    if (m_byteOrderMark) {
        // Converted before the split: in text that need not be valid UTF-8,
        // a quote may stand inside a broken sequence.
        m_converted = utf8ToWindows1252(line);
        line = m_converted;
    } else if (m_validUtf8) {
        // Per line is the same as over the whole file: the line breaks
        // between are plain ASCII.
        switch (utf8Kind(line)) {
            case Utf8Kind::Invalid:
                m_validUtf8 = false;
                break;
            case Utf8Kind::MultiByte:
                m_multiByte = true;
                break;
            case Utf8Kind::Ascii:
                break;
        }
    }
    m_lines.split(line, m_values);
    std::string_view v[kContactFieldCount];
    for (int f = 0; f < kContactFieldCount; ++f)
        v[f] = boundedImportValue(m_values[f].view());
    // File order Name, Company, Address, Phone, Fax, EMail to list order.
    m_contacts.push_back(Contact::make(v[0], v[1], v[3], v[4], v[5], v[2], 0));
}

std::vector<Contact> ExchangeFileReader::convertedContacts() {
    // Valid UTF-8 has every sequence whole between quotes and separators, so
    // its values convert one by one as the whole text would.
    if (!m_byteOrderMark && m_validUtf8 && m_multiByte) {
        for (Contact& c : m_contacts) {
            for (int f = 0; f < kContactFieldCount; ++f) {
                const auto field = static_cast<ContactField>(f);
                std::string_view t = c.text(field);
                if (std::any_of(t.begin(), t.end(), [](char ch) { return ch & 0x80; }))
                    c.setText(field, utf8ToWindows1252(t));
            }
        }
    }
    return std::move(m_contacts);
}

std::vector<Contact> ExchangeFileReader::finish() {
    if (!m_partial.empty() || m_firstLine)
        takeLine(m_partial);
    m_partial.clear();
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
    for (int f = 0; f < kContactFieldCount; ++f) {
        if (f > 0)
            out.push_back(separator);
        out.push_back(kQuote);
        std::string_view t = c.text(kFileOrder[f]);
        for (size_t q; (q = t.find(kQuote)) != std::string_view::npos; t.remove_prefix(q + 1)) {
            out.append(t.data(), q + 1);
            out.push_back(kQuote);
        }
        out.append(t);
        out.push_back(kQuote);
    }
    out.append("\r\n");
}

void ImportContacts(PhonebookList& list, const QString& fileName, char separator,
                    StatusReporter& status) {
    status.UpdateStatusLine(1, QStringLiteral("Importing record(s) from file..."));
    // Regular files only: a FIFO or a device may never end.
    const QByteArray name = QFile::encodeName(fileName);
    struct stat kind {};
    int fd = -1;
    if (::stat(name.constData(), &kind) == 0 && !S_ISREG(kind.st_mode))
        errno = EACCES;
    else
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 && (::fstat(fd, &kind) != 0 || !S_ISREG(kind.st_mode))) {
        ::close(fd);
        fd = -1;
        errno = EACCES;
    }
    if (fd < 0) {
        status.UpdateStatusLine(1, QString());
        throw FileError::fromErrno(errno);
    }
    std::optional<FileError> failure;
    ExchangeFileReader reader(separator);
    std::vector<Contact> contacts;
    {
        FdCloser closer(fd);
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
            reader.expectBytes(static_cast<size_t>(st.st_size));
        // One buffer, small enough to stay in the cache while it is split.
        std::unique_ptr<char[]> buf(new char[kReadChunk]);
        for (;;) {
            ssize_t n = ::read(fd, buf.get(), kReadChunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                failure = FileError::fromErrno(errno);
                break;
            }
            if (n == 0 || !reader.feed(std::string_view(buf.get(), static_cast<size_t>(n))))
                break;
        }
    }
    // After a failure only the lines read to their end count.
    contacts = failure ? reader.finishAtLastLineBreak() : reader.finish();
    list.appendMany(std::move(contacts));
    status.UpdateStatusLine(1, QString());
    if (failure)
        throw *failure;
}

void ExportContacts(const PhonebookList& list, const QString& fileName, char separator,
                    StatusReporter& status) {
    status.UpdateStatusLine(1, QStringLiteral("Exporting record(s) to file"));
    try {
        int fd = ::open(QFile::encodeName(fileName).constData(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0)
            throw FileError::fromErrno(errno);
        FdCloser closer(fd);
        std::string buf;
        buf.reserve(kWriteChunk + 1024);
        buf.append(kExchangeHeader);
        buf.append("\r\n");
        // The count is read afresh on every contact: events run between the
        // contacts, and nothing may make this walk past the end of the list.
        int i = 0;
        for (; i < list.count(); ++i) {
            appendExchangeLine(*list.contactAt(i), separator, buf);
            if (buf.size() >= kWriteChunk) {
                writeAll(fd, buf.data(), buf.size());
                buf.clear();
            }
            status.UpdateStatusLine(0, objectsText(i));
        }
        writeAll(fd, buf.data(), buf.size());
        closer.close();
        status.UpdateStatusLine(0, objectsText(i));
    } catch (const FileError&) {
        status.UpdateStatusLine(1, QString());
        throw;
    }
    status.UpdateStatusLine(1, QString());
}
