// SPDX-License-Identifier: GPL-3.0-or-later
// A profile (INI) file read and changed the way the classic Windows profile
// functions do it: names match without regard to case, values lose their
// surrounding blanks and one pair of quotes, writing a key changes only that
// line, and every other line of the file (comments, unknown sections and
// keys) is kept as it stands. The whole file is held in memory and written
// back at once, so a failed write never leaves it half changed.
#pragma once

#include <QString>
#include <string>
#include <string_view>
#include <vector>

class ProfileFile {
public:
    // Longest value a read returns; longer values are cut.
    static constexpr size_t kMaxValueLength = 1023;

    ProfileFile() = default;
    // Parses the bytes of a file; any bytes are accepted.
    explicit ProfileFile(std::string_view text);

    // Reads the file at `path`. A missing file gives an empty profile; any
    // other failure to read it throws FileError, and so does anything but a
    // regular file (a FIFO, a device, a socket), without waiting on it.
    static ProfileFile load(const QString& path);

    // The value of the key, or `def` when the section or key is missing.
    std::string readString(std::string_view section, std::string_view key,
                           std::string_view def) const;
    // The value read as an integer (see parseInteger), or `def`.
    int readInteger(std::string_view section, std::string_view key, int def) const;
    // The names of the keys of a section, in file order, as the file spells them.
    std::vector<std::string> keys(std::string_view section) const;

    // Replaces the key's value in place, or adds the key at the end of its
    // section, or adds the section at the end of the file.
    void writeString(std::string_view section, std::string_view key, std::string_view value);
    void writeInteger(std::string_view section, std::string_view key, int value);

    // The file's text as it would be written.
    std::string text() const;
    // Writes the whole file through a temporary file and a rename, creating
    // its directory when needed; throws FileError.
    void save(const QString& path) const;

    // Decimal with an optional sign, or hexadecimal after "$", or after
    // "0x"/"0X" when the text is longer than two characters; false for
    // anything else, an empty text or a number outside 32 bits included.
    static bool parseInteger(std::string_view text, int& out);

private:
    enum class Kind { Other, Section, Key };
    struct Line {
        Kind kind = Kind::Other;
        std::string raw;        // the line as read or as last written, without its end
        std::string name;       // section or key name, trimmed
        size_t valueStart = 0;  // for a key: where the value starts in raw
    };

    // Index of the first line of the section's header, or npos.
    size_t findSection(std::string_view section) const;
    // Index of the key's line inside the section starting at `header`, or npos.
    size_t findKey(size_t header, std::string_view key) const;

    std::vector<Line> m_lines;
    std::string m_eol = "\r\n";
};
