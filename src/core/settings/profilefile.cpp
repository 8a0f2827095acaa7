// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/settings/profilefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "core/model/asciicase.h"
#include "core/model/fileerror.h"
#include "core/model/safewrite.h"

namespace {
// Reads and changes a text of sections and keys while keeping its comments, blank lines and order.
// The constructor splits the text into m_lines and marks each line that is a section header or a
// key; the others are just carried along. Reads and writes find their line through findSection()
// and findKey(), which ignore ASCII case. writeString() rebuilds a single line or inserts one, and
// save() puts all lines together again with text() and replaces the file through SafeFileWriter.
constexpr size_t npos = std::string::npos;

std::string_view trim(std::string_view s) {
    return trimmedOf(s, kAsciiWhiteSpace);
}

// A value holds one line: a line break in it would start a new key or section
// when the file is read back.
std::string oneLine(std::string_view value) {
    std::string s(value);
    // Each character is replaced by itself, so "a\r\nb" becomes "a", two spaces and "b".
    for (char& c : s)
        if (c == '\r' || c == '\n')
            c = ' ';
    return s;
}
}  // namespace

ProfileFile::ProfileFile(std::string_view text) {
    bool eolSeen = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // A last line without a line break still counts, while a break at the very end adds no
        // empty line: "a=1\nb=2" and "a=1\nb=2\n" both give two lines.
        size_t next = end == npos ? text.size() : end + 1;
        std::string_view raw = text.substr(pos, (end == npos ? text.size() : end) - pos);
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        // The first line break decides the line ending that text() later writes for the whole
        // file.
        if (!eolSeen && end != npos) {
            eolSeen = true;
            m_eol = (end > 0 && text[end - 1] == '\r') ? "\r\n" : "\n";
        }
        pos = next;

        Line line;
        line.raw = std::string(raw);
        std::string_view t = trim(raw);
        if (!t.empty() && t.front() == '[') {
            t.remove_prefix(1);
            size_t close = t.find(']');
            line.kind = Kind::Section;
            // Without a ']' close is npos and substr() takes the rest, so "[Main" still opens the
            // section Main.
            line.name = std::string(trim(t.substr(0, close)));
        } else if (!t.empty() && t.front() != ';') {
            size_t eq = raw.find('=');
            if (eq != npos) {
                std::string_view name = trim(raw.substr(0, eq));
                if (!name.empty()) {
                    line.kind = Kind::Key;
                    line.name = std::string(name);
                    // An offset into raw, indentation included, because readString() cuts the
                    // value from there: in "  Tab = 4" the '=' is at 6 and the value starts at 7.
                    line.valueStart = eq + 1;
                }
            }
        }
        m_lines.push_back(std::move(line));
    }
}

ProfileFile ProfileFile::load(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    // Without blocking: a FIFO in the file's place would wait for a writer.
    int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A file that does not exist yet reads as an empty profile; any other failure is reported,
        // so that it is not mistaken for one.
        if (errno == ENOENT)
            return ProfileFile();
        throw FileError::fromErrno(errno);
    }
    struct stat st {};
    // Asked of the open descriptor, not the path, so the answer holds for the very file that is
    // read below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw FileError(FileError::AccessDenied);
    }
    std::string text;
    char buf[65536];
    int err = 0;
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // Kept aside, since close() may change errno before the error is thrown.
        if (n < 0)
            err = errno;
        if (n <= 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    if (err)
        throw FileError::fromErrno(err);
    return ProfileFile(text);
}

size_t ProfileFile::findSection(std::string_view section) const {
    std::string_view want = trim(section);
    // The first section of that name wins; keys under a later one of the same name are not found.
    for (size_t i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].kind == Kind::Section && equalIgnoringAsciiCase(m_lines[i].name, want))
            return i;
    return npos;
}

// header must be the index of a section line. Callers test for npos first, as npos + 1 would wrap
// to 0 and search the lines before the first section.
size_t ProfileFile::findKey(size_t header, std::string_view key) const {
    std::string_view want = trim(key);
    for (size_t i = header + 1; i < m_lines.size() && m_lines[i].kind != Kind::Section; ++i)
        if (m_lines[i].kind == Kind::Key && equalIgnoringAsciiCase(m_lines[i].name, want))
            return i;
    return npos;
}

std::string ProfileFile::readString(std::string_view section, std::string_view key,
                                    std::string_view def) const {
    size_t header = findSection(section);
    size_t at = header == npos ? npos : findKey(header, key);
    if (at == npos)
        return std::string(def.substr(0, kMaxValueLength));
    std::string_view v = trim(std::string_view(m_lines[at].raw).substr(m_lines[at].valueStart));
    // One matching pair of quotes goes, after the trimming, so quoted values keep their outer
    // spaces. The size test leaves a lone quote as it is.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v.substr(0, kMaxValueLength));
}

// Takes decimal with an optional sign, or hex after "$" or "0x" without one: "$1F" is 1 * 16 + 15
// = 31, "-$1F" is refused. out is set only on success.
bool ProfileFile::parseInteger(std::string_view s, int& out) {
    std::string_view digits;
    if (!s.empty() && s.front() == '$')
        digits = s.substr(1);
    else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        digits = s.substr(2);
    // A non-null pointer means that a hex prefix was found, even with nothing after it: "$" alone
    // is refused here and not tried as decimal.
    if (digits.data()) {
        if (digits.empty())
            return false;
        uint64_t v = 0;
        for (char c : digits) {
            int d = hexDigitValue(c);
            if (d < 0)
                return false;
            v = v * 16 + static_cast<uint64_t>(d);
            if (v > 0xFFFFFFFFu)
                return false;
        }
        // Eight hex digits are the whole 32-bit pattern: $FFFFFFFF is -1.
        out = static_cast<int>(static_cast<int32_t>(static_cast<uint32_t>(v)));
        return true;
    }
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty())
        return false;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
        // Tested at each digit, so v cannot overflow. One more than the maximum may pass because
        // "-2147483648" needs it; without the minus the range test below refuses it.
        if (v > int64_t(std::numeric_limits<int>::max()) + 1)
            return false;
    }
    if (negative)
        v = -v;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    out = static_cast<int>(v);
    return true;
}

int ProfileFile::readInteger(std::string_view section, std::string_view key, int def) const {
    int v;
    // Text that is no whole number, such as "12px", or one out of range gives def; v is read only
    // after a success.
    return parseInteger(readString(section, key, ""), v) ? v : def;
}

std::vector<std::string> ProfileFile::keys(std::string_view section) const {
    std::vector<std::string> out;
    size_t header = findSection(section);
    if (header == npos)
        return out;
    for (size_t i = header + 1; i < m_lines.size() && m_lines[i].kind != Kind::Section; ++i)
        if (m_lines[i].kind == Kind::Key)
            out.push_back(m_lines[i].name);
    return out;
}

void ProfileFile::writeString(std::string_view section, std::string_view key,
                              std::string_view value) {
    std::string_view sec = trim(section);
    std::string_view k = trim(key);
    size_t header = findSection(sec);
    if (header == npos) {
        // A blank line sets the new section off, unless the file is empty or already ends in one.
        if (!m_lines.empty() && !trim(m_lines.back().raw).empty())
            m_lines.push_back(Line{});
        Line h;
        h.kind = Kind::Section;
        h.name = std::string(sec);
        h.raw = "[" + h.name + "]";
        m_lines.push_back(std::move(h));
        header = m_lines.size() - 1;
    }
    size_t at = findKey(header, k);
    if (at == npos) {
        // After the section's last key, so that comments and blank lines
        // before the next section stay where they are.
        size_t insert = header + 1;
        // With the header at 4, keys at 5 and 7 and a blank line at 8, insert ends as 8: right
        // behind the last key.
        for (size_t i = header + 1; i < m_lines.size() && m_lines[i].kind != Kind::Section; ++i)
            if (m_lines[i].kind == Kind::Key)
                insert = i + 1;
        Line l;
        l.kind = Kind::Key;
        l.name = std::string(k);
        m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(insert), std::move(l));
        at = insert;
    }
    // Taken only now, since the insertion can move the lines in memory. An existing key keeps the
    // file's spelling, but spaces around its '=' go.
    Line& l = m_lines[at];
    l.raw = l.name + "=" + oneLine(value);
    l.valueStart = l.name.size() + 1;
}

void ProfileFile::writeInteger(std::string_view section, std::string_view key, int value) {
    writeString(section, key, std::to_string(value));
}

std::string ProfileFile::text() const {
    std::string out;
    for (const Line& l : m_lines) {
        // Every line gets the ending, so a last line that had none gains one and mixed endings
        // become uniform.
        out += l.raw;
        out += m_eol;
    }
    return out;
}

void ProfileFile::save(const QString& path) const {
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir))
        throw FileError(FileError::AccessDenied);
    const std::string t = text();
    SafeFileWriter w(path);
    w.write(t.data(), t.size());
    // Must come last: if write() throws or this is not reached, the writer's destructor drops the
    // new bytes and the old file stays.
    w.commit();
}
