// Reader and writer of the CSV and TSV exchange files. The reader is lenient
// by design: whatever a line holds, it becomes a contact, and unbalanced
// quotes or surplus fields are absorbed rather than reported.
#include "model/csvexchange.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <cerrno>
#include <cstring>
#include <optional>

#include "model/ansicodec.h"
#include "model/fileerror.h"
#include "model/phonebooklist.h"
#include "model/statusreporter.h"

namespace {

constexpr char kQuote = '"';
constexpr char kEndOfFile = '\x1A';
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr size_t kReadChunk = 1 << 20;
constexpr size_t kWriteChunk = 1 << 16;

// File order of the six values.
constexpr ContactField kFileOrder[kContactFieldCount] = {
    ContactField::Name,  ContactField::Company, ContactField::Address,
    ContactField::Phone, ContactField::Fax,     ContactField::EMail,
};

class FdCloser {
public:
    explicit FdCloser(int fd) : m_fd(fd) {}
    ~FdCloser() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;
    // Closes now and reports a failure (a late write error shows up here).
    void close() {
        int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0 && errno != EINTR)
            throw FileError::fromErrno(errno);
    }

private:
    int m_fd;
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

// Calls `line` for every line of `text` that is not empty.
template <typename F>
void forEachLine(std::string_view text, F&& line) {
    size_t start = 0;
    const size_t n = text.size();
    while (start < n) {
        size_t end = start;
        while (end < n && text[end] != '\r' && text[end] != '\n')
            ++end;
        if (end > start)
            line(text.substr(start, end - start));
        if (end == n)
            break;
        start = end + 1;
        if (text[end] == '\r' && start < n && text[start] == '\n')
            ++start;
    }
}

}  // namespace

size_t ExchangeLineReader::readField(std::string_view line, size_t p, std::string& v, bool toEnd) {
    const size_t n = line.size();
    while (p < n) {
        size_t j = p;
        if (toEnd || m_quoted) {
            while (j < n && line[j] != kQuote)
                ++j;
        } else {
            while (j < n && line[j] != kQuote && line[j] != m_sep)
                ++j;
        }
        v.append(line.data() + p, j - p);
        p = j;
        if (p == n || line[p] != kQuote)
            break;  // the end of the line or a separator outside the quoted state
        if (m_quoted && p + 1 < n && line[p + 1] == kQuote) {
            v.push_back(kQuote);
            p += 2;
        } else {
            m_quoted = !m_quoted;
            ++p;
        }
    }
    return p;
}

void ExchangeLineReader::split(std::string_view line, ExchangeValues& out) {
    const size_t n = line.size();
    size_t p = 0;
    for (int f = 0; f < kContactFieldCount - 1; ++f) {
        std::string& v = out[f];
        v.clear();
        if (p >= n)
            continue;
        // A separator in the first place gives an empty field, whatever the
        // quoted state.
        if (line[p] == m_sep) {
            ++p;
            continue;
        }
        p = readField(line, p, v, false);
        if (p < n)
            ++p;  // the separator that ended the field
    }
    std::string& last = out[kContactFieldCount - 1];
    last.clear();
    if (p < n)
        readField(line, p, last, true);
}

bool isMultiByteUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    bool multiByte = false;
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
            return false;
        multiByte = true;
        i += len;
    }
    return multiByte;
}

std::string exchangeText(std::string_view fileBytes) {
    size_t eof = fileBytes.find(kEndOfFile);
    if (eof != std::string_view::npos)
        fileBytes = fileBytes.substr(0, eof);
    if (fileBytes.starts_with(kByteOrderMark))
        return utf8ToWindows1252(fileBytes.substr(kByteOrderMark.size()));
    if (isMultiByteUtf8(fileBytes))
        return utf8ToWindows1252(fileBytes);
    return std::string(fileBytes);
}

std::vector<Contact> readExchangeText(std::string_view text, char separator) {
    std::vector<Contact> contacts;
    ExchangeLineReader reader(separator);
    ExchangeValues v;
    forEachLine(text, [&](std::string_view line) {
        reader.split(line, v);
        // File order Name, Company, Address, Phone, Fax, EMail to list order.
        contacts.push_back(Contact::make(v[0], v[1], v[3], v[4], v[5], v[2], 0));
    });
    return contacts;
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
    std::string bytes;
    std::optional<FileError> failure;
    {
        int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            status.UpdateStatusLine(1, QString());
            throw FileError::fromErrno(errno);
        }
        FdCloser closer(fd);
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
            bytes.reserve(static_cast<size_t>(st.st_size) + kReadChunk);
        for (;;) {
            size_t have = bytes.size();
            bytes.resize(have + kReadChunk);
            ssize_t n = ::read(fd, bytes.data() + have, kReadChunk);
            if (n < 0 && errno == EINTR) {
                bytes.resize(have);
                continue;
            }
            bytes.resize(have + static_cast<size_t>(n < 0 ? 0 : n));
            if (n < 0) {
                failure = FileError::fromErrno(errno);
                break;
            }
            if (n == 0 || bytes.find(kEndOfFile, have) != std::string::npos)
                break;
        }
    }
    if (failure && bytes.find(kEndOfFile) == std::string::npos) {
        // Only the lines read whole before the failure count.
        size_t lastBreak = bytes.find_last_of("\r\n");
        bytes.resize(lastBreak == std::string::npos ? 0 : lastBreak + 1);
    }
    std::string text = exchangeText(bytes);
    std::string().swap(bytes);
    list.appendMany(readExchangeText(text, separator));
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
