// SPDX-License-Identifier: GPL-3.0-or-later
// The vCard reader works on the whole file's bytes with string views, so
// that a property the program does not keep costs no more than finding its
// end. Values are taken to UTF-8 (from their CHARSET, or as Windows-1252
// when they are not UTF-8 already) and to the program's bytes once the card
// is complete.
#include "core/exchange/vcard.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>

#include "core/commands/parallel.h"
#include "core/exchange/exchangetext.h"
#include "core/exchange/foreigncontact.h"
#include "core/model/ansicodec.h"
#include "core/model/asciicase.h"
#include "core/model/phonebooklist.h"
#include "core/model/statusreporter.h"

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHigh = 0x8080808080808080ULL;

// The high bit of each byte of `w` that equals `c`; the lowest one set is
// exact (bits above it may be set by the borrow).
inline uint64_t bytesEqual(uint64_t w, char c) {
    const uint64_t x = w ^ (kOnes * static_cast<unsigned char>(c));
    return (x - kOnes) & ~x & kHigh;
}

// A word of one to eight bytes as one number, its letters in capitals, so
// that a keyword costs one comparison; 0 for any other length.
inline uint64_t wordKey(std::string_view s) {
    if (s.empty() || s.size() > 8)
        return 0;
    uint64_t w = 0;
    std::memcpy(&w, s.data(), s.size());
    // The bytes 'a' to 'z' (their high bit clear) lose their 0x20.
    const uint64_t low7 = w & ~kHigh;
    const uint64_t fromA = low7 + kOnes * (0x80 - 'a');
    const uint64_t pastZ = low7 + kOnes * (0x80 - 'z' - 1);
    const uint64_t lower = (fromA & ~pastZ) & ~w & kHigh;
    return w ^ (lower >> 2);
}

// The key of a keyword written in capitals.
template <size_t N>
constexpr uint64_t keyOf(const char (&word)[N]) {
    static_assert(N >= 2 && N <= 9);
    uint64_t k = 0;
    for (size_t i = 0; i + 1 < N; ++i)
        k |= uint64_t{static_cast<unsigned char>(word[i])} << (8 * i);
    return k;
}

// Whether s is the keyword, without regard to case.
template <size_t N>
inline bool isWord(std::string_view s, const char (&word)[N]) {
    return s.size() == N - 1 && wordKey(s) == keyOf(word);
}

// What a value holds that asks for more than taking its bytes as they are.
struct ValueShape {
    bool high = false;       // a byte above 0x7F
    bool backslash = false;  // an escape
};

// One pass, eight bytes at a time.
inline ValueShape shapeOf(std::string_view v) {
    const char* p = v.data();
    const char* end = p + v.size();
    uint64_t high = 0, backslash = 0;
    while (end - p >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        high |= w;
        backslash |= bytesEqual(w, '\\');
        p += 8;
    }
    bool tailBackslash = false;
    for (; p != end; ++p) {
        high |= static_cast<unsigned char>(*p);
        tailBackslash = tailBackslash || *p == '\\';
    }
    return ValueShape{(high & kHigh) != 0, backslash != 0 || tailBackslash};
}

bool containsNoCase(std::string_view hay, std::string_view needle) {
    if (needle.size() > hay.size())
        return false;
    for (size_t i = 0; i + needle.size() <= hay.size(); ++i)
        if (equalIgnoringAsciiCase(hay.substr(i, needle.size()), needle))
            return true;
    return false;
}

std::string_view trimmed(std::string_view s) {
    return trimmedOf(s, kSpaceAndTab);
}

// Quoted-printable: "=XX" is a byte; "=" before a line break (a soft line
// break, kept in the joined value) goes with the break, as does a "=" at the
// very end. Any other "=" stays. A decoded NUL is no text and goes.
void decodeQuotedPrintable(std::string_view v, std::string& out) {
    out.clear();
    out.reserve(v.size());
    const size_t n = v.size();
    for (size_t i = 0; i < n; ++i) {
        if (v[i] != '=') {
            out.push_back(v[i]);
        } else if (i + 2 < n && hexDigitValue(v[i + 1]) >= 0 && hexDigitValue(v[i + 2]) >= 0) {
            if (const int byte = hexDigitValue(v[i + 1]) * 16 + hexDigitValue(v[i + 2]); byte != 0)
                out.push_back(static_cast<char>(byte));
            i += 2;
        } else if (i + 1 < n && v[i + 1] == '\r') {
            i += (i + 2 < n && v[i + 2] == '\n') ? 2 : 1;
        } else if (i + 1 < n && v[i + 1] == '\n') {
            i += 1;
        } else if (i + 1 < n) {
            out.push_back('=');
        }
    }
}

// A value up to this long is converted into room grown as it goes; a longer
// one into room of exactly its converted length.
constexpr size_t kShortValue = 64 * 1024;

using Converter = std::unique_ptr<UConverter, decltype(&ucnv_close)>;

// Converts all of `v` with the two converters, a piece at a time; appends the
// text to `out` when one is given. The length of the text, or none when the
// conversion failed.
std::optional<size_t> convertPieces(UConverter& to, UConverter& from, std::string_view v,
                                    std::string* out) {
    std::array<char, 16 * 1024> piece;
    std::array<UChar, 1024> pivot;
    UChar* pivotSource = pivot.data();
    UChar* pivotTarget = pivot.data();
    const char* source = v.data();
    size_t length = 0;
    for (bool reset = true;; reset = false) {
        char* target = piece.data();
        UErrorCode status = U_ZERO_ERROR;
        ucnv_convertEx(&to, &from, &target, piece.data() + piece.size(), &source,
                       v.data() + v.size(), pivot.data(), &pivotSource, &pivotTarget,
                       pivot.data() + pivot.size(), reset, true, &status);
        const size_t made = static_cast<size_t>(target - piece.data());
        length += made;
        if (out != nullptr)
            out->append(piece.data(), made);
        if (status == U_BUFFER_OVERFLOW_ERROR)
            continue;
        if (U_FAILURE(status))
            return std::nullopt;
        return length;
    }
}

// The value converted from a named character set to UTF-8 in `out`; false
// when ICU does not know the set. A long value is converted twice, first only
// to learn its length, so that `out` never holds more room than its text
// needs: the UTF-8 of a value may be up to three times its bytes, and a value
// may be a large part of the file.
bool convertCharset(std::string_view v, std::string_view charset, std::string& out) {
    const std::string name(charset);
    UErrorCode status = U_ZERO_ERROR;
    Converter from(ucnv_open(name.c_str(), &status), ucnv_close);
    Converter to(ucnv_open("UTF-8", &status), ucnv_close);
    if (U_FAILURE(status) || !from || !to)
        return false;
    out.clear();
    if (v.size() > kShortValue) {
        const std::optional<size_t> length = convertPieces(*to, *from, v, nullptr);
        if (!length)
            return false;
        if (out.capacity() > *length * 2)
            std::string().swap(out);
        out.reserve(*length);
    }
    if (!convertPieces(*to, *from, v, &out))
        return false;
    dropNuls(out);
    return true;
}

// The value in UTF-8: from its CHARSET when one is named, else as it is when
// it is UTF-8 already, else as Windows-1252. A conversion goes into
// `scratch`.
std::string_view toUtf8(std::string_view v, std::string_view charset, std::string& scratch) {
    if (!charset.empty() && !equalIgnoringAsciiCase(charset, "UTF-8") &&
        !equalIgnoringAsciiCase(charset, "UTF8") && convertCharset(v, charset, scratch))
        return scratch;
    if (ansi::isMultiByteUtf8(v))
        return v;
    scratch.clear();
    if (v.size() > kShortValue) {
        const size_t length = utf8LengthOf(v);
        if (scratch.capacity() > length * 2)
            std::string().swap(scratch);
        scratch.reserve(length);
    }
    ansi::appendUtf8(v, scratch);
    return scratch;
}

// The most bytes the reader keeps of one part of a value: far more than any
// contact field keeps (kMaxImportedValue), and little enough that a huge
// value costs no copies of its size.
constexpr size_t kMaxCardPart = 64 * 1024;

inline void appendKept(std::string& out, std::string_view piece) {
    if (out.size() + piece.size() <= kMaxCardPart)
        out.append(piece);
    else if (out.size() < kMaxCardPart)
        out.append(piece.substr(0, kMaxCardPart - out.size()));
}

// Where a structured value is split: at a separator character, or nowhere.
struct Split {
    char separator;
    bool none;
};
constexpr Split kWhole{'\\', true};
constexpr Split splitAt(char separator) {
    return Split{separator, false};
}

// Where the next backslash or `sep` stands in v from `i`, or v's size.
inline size_t nextStop(std::string_view v, size_t i, Split split) {
    // Without a separator, the backslash is looked for twice.
    const char sep = split.separator;
    const size_t n = v.size();
    while (i + 8 <= n) {
        uint64_t w;
        std::memcpy(&w, v.data() + i, 8);
        const uint64_t hit = bytesEqual(w, '\\') | bytesEqual(w, sep);
        if (hit != 0)
            return i + static_cast<size_t>(std::countr_zero(hit)) / 8;
        i += 8;
    }
    while (i < n && v[i] != '\\' && v[i] != sep)
        ++i;
    return i;
}

// Appends the escape that stands at v[j] (a backslash) to `out`: "\n" or
// "\N" as a line break, any other character as itself, a backslash at the
// very end as itself; returns where reading goes on.
inline size_t appendEscape(std::string_view v, size_t j, std::string& out) {
    const bool room = out.size() < kMaxCardPart;
    if (j + 1 < v.size()) {
        const char e = v[j + 1];
        if (room)
            out.push_back(e == 'n' || e == 'N' ? '\n' : e);
        return j + 2;
    }
    if (room)
        out.push_back('\\');
    return j + 1;
}

// Calls `part` with each piece of a structured value split at its unescaped
// separator, unescaped: "\," "\;" "\\" and "\n" (or "\N", a line break);
// stops when `part` returns false. `escaped` tells whether a backslash stands
// in the value at all. A piece may live in `scratch` only until the next one;
// an unescaped piece there keeps at most kMaxCardPart bytes.
template <typename F>
void forEachComponent(std::string_view v, bool escaped, Split sep, std::string& scratch, F&& part) {
    if (!escaped) {
        for (size_t start = 0;;) {
            const size_t at = sep.none ? std::string_view::npos : v.find(sep.separator, start);
            if (at == std::string_view::npos) {
                part(v.substr(start));
                return;
            }
            if (!part(v.substr(start, at - start)))
                return;
            start = at + 1;
        }
    }
    scratch.clear();
    const size_t n = v.size();
    for (size_t i = 0; i < n;) {
        const size_t j = nextStop(v, i, sep);
        appendKept(scratch, v.substr(i, j - i));
        if (j == n)
            break;
        if (v[j] == '\\') {
            i = appendEscape(v, j, scratch);
        } else {
            if (!part(std::string_view(scratch)))
                return;
            scratch.clear();
            i = j + 1;
        }
    }
    part(std::string_view(scratch));
}

// Appends the piece of v that begins at `at`, up to its unescaped separator,
// to `out` (which keeps at most kMaxCardPart bytes), unescaped as
// forEachComponent() does; returns where the next piece begins, or npos
// after the last one.
inline size_t appendComponent(std::string_view v, size_t at, bool escaped, Split sep,
                              std::string& out) {
    if (!escaped) {
        const size_t end = sep.none ? std::string_view::npos : v.find(sep.separator, at);
        if (end == std::string_view::npos) {
            appendKept(out, v.substr(at));
            return std::string_view::npos;
        }
        appendKept(out, v.substr(at, end - at));
        return end + 1;
    }
    const size_t n = v.size();
    for (size_t i = at; i < n;) {
        const size_t j = nextStop(v, i, sep);
        appendKept(out, v.substr(i, j - i));
        if (j == n)
            break;
        if (v[j] != '\\')
            return j + 1;
        i = appendEscape(v, j, out);
    }
    return std::string_view::npos;
}

// Whether an escape "\n" (or "\N") stands in the value.
bool hasEscapedBreak(std::string_view v) {
    for (size_t at = v.find('\\'); at != std::string_view::npos; at = v.find('\\', at + 2))
        if (at + 1 < v.size() && (v[at + 1] == 'n' || v[at + 1] == 'N'))
            return true;
    return false;
}

// The parameters of one property that the program looks at.
struct Params {
    bool fax = false;
    bool pref = false;
    bool work = false;
    bool quotedPrintable = false;
    std::string_view charset;
};

void takeType(std::string_view t, Params& p) {
    t = trimmed(t);
    switch (t.size()) {
        case 3:
            p.fax = p.fax || isWord(t, "FAX");
            break;
        case 4: {
            const uint64_t k = wordKey(t);
            p.pref = p.pref || k == keyOf("PREF");
            p.work = p.work || k == keyOf("WORK");
            break;
        }
        case 16:
            p.quotedPrintable = p.quotedPrintable || equalIgnoringAsciiCase(t, "QUOTED-PRINTABLE");
            break;
        default:
            break;
    }
}

void takeParam(std::string_view param, Params& p) {
    size_t eq = 0;
    while (eq < param.size() && param[eq] != '=')
        ++eq;
    if (eq == param.size()) {  // a bare 2.1 type: TEL;FAX;WORK
        takeType(param, p);
        return;
    }
    const std::string_view key = trimmed(param.substr(0, eq));
    std::string_view value = trimmed(param.substr(eq + 1));
    if (isWord(key, "TYPE")) {
        // TYPE=fax,work or TYPE="voice,home"; a comma list either way.
        size_t start = 0;
        for (size_t i = 0; i <= value.size(); ++i)
            if (i == value.size() || value[i] == ',') {
                std::string_view t = value.substr(start, i - start);
                if (!t.empty() && t.front() == '"')
                    t.remove_prefix(1);
                if (!t.empty() && t.back() == '"')
                    t.remove_suffix(1);
                takeType(t, p);
                start = i + 1;
            }
    } else if (isWord(key, "PREF")) {
        p.pref = p.pref || trimmed(value) == "1";
    } else if (isWord(key, "ENCODING")) {
        p.quotedPrintable = equalIgnoringAsciiCase(value, "QUOTED-PRINTABLE");
    } else if (isWord(key, "CHARSET")) {
        if (!value.empty() && value.front() == '"' && value.size() >= 2)
            value = value.substr(1, value.size() - 2);
        p.charset = value;
    }
}

enum class HeadByte : uint8_t { Plain, Colon, Semicolon, Quote };
constexpr auto kHeadBytes = [] {
    std::array<HeadByte, 256> t{};
    t[':'] = HeadByte::Colon;
    t[';'] = HeadByte::Semicolon;
    t['"'] = HeadByte::Quote;
    return t;
}();

enum class Property { Other, Begin, End, N, FN, ORG, ADR, TEL, EMAIL, CATEGORIES };

Property propertyOf(std::string_view name) {
    switch (name.size()) {
        case 1:
            return asciiUpper(name[0]) == 'N' ? Property::N : Property::Other;
        case 2:
            return isWord(name, "FN") ? Property::FN : Property::Other;
        case 3: {
            const uint64_t k = wordKey(name);
            if (k == keyOf("TEL"))
                return Property::TEL;
            if (k == keyOf("ADR"))
                return Property::ADR;
            if (k == keyOf("ORG"))
                return Property::ORG;
            return k == keyOf("END") ? Property::End : Property::Other;
        }
        case 5: {
            const uint64_t k = wordKey(name);
            if (k == keyOf("EMAIL"))
                return Property::EMAIL;
            return k == keyOf("BEGIN") ? Property::Begin : Property::Other;
        }
        case 10:
            return equalIgnoringAsciiCase(name, "CATEGORIES") ? Property::CATEGORIES
                                                              : Property::Other;
        default:
            return Property::Other;
    }
}

// One card as it is read: the first of each kind, a preferred one before the
// others (for the address, a work address before others too).
struct CardBuilder {
    ForeignContact f;
    int category = 0;
    bool categoryFound = false;
    bool phonePref = false, faxPref = false, emailPref = false;
    int addressRank = 3;
    // Where the fields came from, and the place of the property being read.
    CardPlaces places;
    int line = 0;

    std::string qp, utf8, part, joined;  // scratch, kept from card to card

    // A new card; the strings keep their room.
    void clear() {
        for (std::string* t : {&f.family, &f.given, &f.additional, &f.formattedName, &f.company,
                               &f.phone, &f.fax, &f.email, &f.address})
            t->clear();
        f.mayHoldBreaks = f.mayHoldHighBytes = false;
        category = 0;
        categoryFound = phonePref = faxPref = emailPref = false;
        addressRank = 3;
        places = CardPlaces();
    }

    // Whether the value was taken.
    static bool take(std::string& into, bool& intoPref, std::string_view value, bool pref) {
        if (value.empty())
            return false;
        if (into.empty() || (pref && !intoPref)) {
            into.assign(value.substr(0, kMaxCardPart));
            intoPref = pref;
            return true;
        }
        return false;
    }

    static std::string_view withoutTel(std::string_view number) {
        if (number.size() >= 4 && equalIgnoringAsciiCase(number.substr(0, 4), "tel:"))
            number.remove_prefix(4);
        return number;
    }

    void property(Property prop, const Params& p, std::string_view raw) {
        if (p.quotedPrintable) {
            decodeQuotedPrintable(raw, qp);
            raw = qp;
        }
        ValueShape shape = shapeOf(raw);
        std::string_view v = raw;
        if (shape.high) {
            // A CHARSET may give a backslash that the bytes did not show.
            v = toUtf8(raw, p.charset, utf8);
            shape.backslash = v.find('\\') != std::string_view::npos;
            f.mayHoldHighBytes = true;
        }
        const bool escaped = shape.backslash;
        // Only a decoded byte or an escape can put a line break in a value.
        if (p.quotedPrintable || (escaped && hasEscapedBreak(v)))
            f.mayHoldBreaks = true;
        switch (prop) {
            case Property::N: {
                // Only the parts the value holds are replaced.
                size_t at = 0;
                for (std::string* t : {&f.family, &f.given, &f.additional}) {
                    t->clear();
                    at = appendComponent(v, at, escaped, splitAt(';'), *t);
                    if (at == std::string_view::npos)
                        break;
                }
                places.n = line;
                break;
            }
            case Property::FN:
                if (f.formattedName.empty()) {
                    appendComponent(v, 0, escaped, kWhole, f.formattedName);
                    if (!f.formattedName.empty())
                        places.fn = line;
                }
                break;
            case Property::ORG:
                if (f.company.empty()) {
                    appendComponent(v, 0, escaped, splitAt(';'), f.company);
                    if (!f.company.empty())
                        places.org = line;
                }
                break;
            case Property::ADR: {
                const int rank = p.pref ? 0 : p.work ? 1 : 2;
                if (rank >= addressRank)
                    break;
                joined.clear();
                forEachComponent(v, escaped, splitAt(';'), part, [this](std::string_view piece) {
                    if (!trimmed(piece).empty()) {
                        if (!joined.empty())
                            appendKept(joined, ", ");
                        appendKept(joined, piece);
                    }
                    return true;
                });
                if (!joined.empty()) {
                    f.address.swap(joined);  // joined is cleared before its next use
                    addressRank = rank;
                    places.adr = line;
                }
                break;
            }
            case Property::TEL:
            case Property::EMAIL:
                forEachComponent(trimmed(v), escaped, kWhole, part, [&](std::string_view piece) {
                    if (prop == Property::EMAIL) {
                        if (take(f.email, emailPref, piece, p.pref))
                            places.email = line;
                    } else if (p.fax) {
                        if (take(f.fax, faxPref, withoutTel(piece), p.pref))
                            places.fax = line;
                    } else if (take(f.phone, phonePref, withoutTel(piece), p.pref)) {
                        places.tel = line;
                    }
                    return false;
                });
                break;
            case Property::CATEGORIES:
                if (!categoryFound)
                    forEachComponent(
                        v, escaped, splitAt(','), part, [this](std::string_view piece) {
                            for (int c = 0; c < kCategoryCount; ++c)
                                if (equalIgnoringAsciiCase(trimmed(piece), categoryName(c))) {
                                    category = c;
                                    categoryFound = true;
                                    places.categories = line;
                                    return false;
                                }
                            return true;
                        });
                break;
            default:
                break;
        }
        // The room of a huge value is not kept for the cards after it.
        for (std::string* scratch : {&qp, &utf8})
            if (scratch->capacity() > kMaxCardPart * 4)
                std::string().swap(*scratch);
    }
};

// Splits logical lines out of the text: a line that begins with a blank or
// a tab continues the one before (without that blank), and in a
// quoted-printable value a line that ends with "=" goes on in the next.
class LineCursor {
public:
    explicit LineCursor(std::string_view text) : m_text(text) {}

    // The next logical line; false at the end of the text.
    bool next(std::string_view& line) {
        std::string_view first;
        if (!physical(first))
            return false;
        if (!continues(first)) {
            line = first;
            return true;
        }
        m_joined.assign(first);
        bool qp = isQuotedPrintable(first);
        for (;;) {
            const size_t save = m_pos;
            std::string_view more;
            if (!physical(more))
                break;
            if (qp && !m_joined.empty() && m_joined.back() == '=') {
                m_joined.append("\r\n").append(more);
            } else if (!more.empty() && (more[0] == ' ' || more[0] == '\t')) {
                m_joined.append(more.substr(1));
            } else {
                m_pos = save;
                break;
            }
            qp = qp || isQuotedPrintable(m_joined);
        }
        line = m_joined;
        return true;
    }

private:
    // The next line as the file has it: CR LF, LF or a lone CR ends it.
    bool physical(std::string_view& line) {
        if (m_pos >= m_text.size())
            return false;
        const char* start = m_text.data() + m_pos;
        const char* end = m_text.data() + m_text.size();
        const char* p = start;
        // Eight bytes at a time; the lowest CR or LF among them ends the line.
        for (;;) {
            if (end - p < 8) {
                while (p != end && *p != '\n' && *p != '\r')
                    ++p;
                break;
            }
            uint64_t w;
            std::memcpy(&w, p, 8);
            const uint64_t hit = bytesEqual(w, '\n') | bytesEqual(w, '\r');
            if (hit != 0) {
                p += std::countr_zero(hit) / 8;
                break;
            }
            p += 8;
        }
        line = std::string_view(start, static_cast<size_t>(p - start));
        if (p != end && *p == '\r' && p + 1 != end && p[1] == '\n')
            ++p;
        m_pos = static_cast<size_t>(p - m_text.data()) + (p != end ? 1 : 0);
        return true;
    }

public:
    // Where the next line begins.
    size_t position() const { return m_pos; }

private:
    // Whether the line after this one may belong to it.
    bool continues(std::string_view first) const {
        if (m_pos >= m_text.size())
            return false;
        const char c = m_text[m_pos];
        if (c == ' ' || c == '\t')
            return true;
        return !first.empty() && first.back() == '=' && isQuotedPrintable(first);
    }

    static bool isQuotedPrintable(std::string_view line) {
        const size_t colon = line.find(':');
        return colon != std::string_view::npos &&
               containsNoCase(line.substr(0, colon), "QUOTED-PRINTABLE");
    }

    std::string_view m_text;
    size_t m_pos = 0;
    std::string m_joined;
};

// Appends a text value of the program's bytes in UTF-8, escaped: backslash,
// comma, semicolon and line breaks. One pass: runs of plain ASCII go at once.
void appendTextValue(std::string_view bytes, std::string& out) {
    const size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        // The bytes that need more than a copy: escapes and non-ASCII.
        static constexpr auto special = [] {
            std::array<bool, 256> t{};
            for (int c = 0x80; c < 256; ++c)
                t[static_cast<size_t>(c)] = true;
            for (unsigned char c : {'\\', ',', ';', '\r', '\n'})
                t[c] = true;
            return t;
        }();
        // Eight bytes at a time; the lowest special one ends the run.
        size_t j = i;
        for (;;) {
            if (n - j < 8) {
                while (j < n && !special[static_cast<unsigned char>(bytes[j])])
                    ++j;
                break;
            }
            uint64_t w;
            std::memcpy(&w, bytes.data() + j, 8);
            const uint64_t hit = (w & kHigh) | bytesEqual(w, '\\') | bytesEqual(w, ',') |
                                 bytesEqual(w, ';') | bytesEqual(w, '\r') | bytesEqual(w, '\n');
            if (hit != 0) {
                j += static_cast<size_t>(std::countr_zero(hit)) / 8;
                break;
            }
            j += 8;
        }
        out.append(bytes.data() + i, j - i);
        if (j == n)
            break;
        const char c = bytes[j];
        switch (c) {
            case '\\':
                out.append("\\\\");
                break;
            case ',':
                out.append("\\,");
                break;
            case ';':
                out.append("\\;");
                break;
            case '\r':
                if (j + 1 < n && bytes[j + 1] == '\n')
                    ++j;
                out.append("\\n");
                break;
            case '\n':
                out.append("\\n");
                break;
            default:
                ansi::appendUtf8(bytes.substr(j, 1), out);
        }
        i = j + 1;
    }
}

// Folds the line that begins at `start` of `out` and runs to its end so that
// no physical line exceeds 75 octets and no UTF-8 sequence is cut, then ends
// it with CR LF.
void endLine(std::string& out, size_t start) {
    constexpr size_t kMax = 75;
    if (out.size() - start > kMax) {
        thread_local std::string line;
        line.assign(out, start, std::string::npos);
        out.resize(start);
        std::string_view rest = line;
        size_t room = kMax;
        while (rest.size() > room) {
            size_t cut = room;
            while (cut > 0 && (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80)
                --cut;
            out.append(rest.substr(0, cut)).append("\r\n ");
            rest.remove_prefix(cut);
            room = kMax - 1;
        }
        out.append(rest);
    }
    out.append("\r\n");
}

void appendProperty(std::string_view name, std::string_view bytes, std::string_view after,
                    std::string& out) {
    const size_t start = out.size();
    out.append(name);
    appendTextValue(bytes, out);
    out.append(after);
    endLine(out, start);
}

}  // namespace

struct VCardReader::State {
    CardBuilder card;
    bool inCard = false;
    std::vector<Contact> contacts;
    int changed = 0;
    ExchangeTextDecoder text;
    std::string carry;  // the text after the last whole line fed so far
    bool markChecked = false;
    // With keepOrigins(): the origins of the cards so far, and what is kept
    // of the card being read.
    bool keep = false;
    std::vector<CardOrigin> origins;
    std::function<void(const Contact&, CardOrigin&&)> take;
    CardOrigin origin;

    // The next text of the file, after the decoder.
    void feedText(std::string_view bytes);
    void keepOrigin(const Contact& contact);
    void keepOther(std::string_view name, std::string_view value);

    void endCard() {
        bool c = false;
        Contact contact = card.f.toContact(true, &c);
        contact.setCategory(card.category);
        if (keep)
            keepOrigin(contact);
        contacts.push_back(std::move(contact));
        changed += c ? 1 : 0;
        card.clear();
        inCard = false;
    }

    // Every logical line of `bytes`, which ends where a logical line ends.
    void lines(std::string_view bytes) {
        LineCursor lines(bytes);
        std::string_view line;
        size_t from = 0;
        while (lines.next(line)) {
            std::string_view raw;
            if (keep) {
                raw = bytes.substr(from, lines.position() - from);
                from = lines.position();
            }
            if (inCard) {
                ++card.line;
                if (keep)
                    origin.card.append(raw);
            }
            // group.NAME;param;param:value, the colon outside any quoted parameter
            // One pass over the head finds the colon, the first semicolon and
            // whether a quote stands before the colon.
            size_t colon = std::string_view::npos;
            size_t semi = std::string_view::npos;
            bool quoted = false;
            for (size_t i = 0; i < line.size(); ++i) {
                const HeadByte kind = kHeadBytes[static_cast<unsigned char>(line[i])];
                if (kind == HeadByte::Plain)
                    continue;
                if (kind == HeadByte::Colon) {
                    colon = i;
                    break;
                }
                if (kind == HeadByte::Semicolon) {
                    if (semi == std::string_view::npos)
                        semi = i;
                } else {
                    quoted = true;
                }
            }
            if (colon == std::string_view::npos)
                continue;
            const bool headQuoted = quoted;
            if (quoted) {
                quoted = false;
                colon = std::string_view::npos;
                for (size_t i = 0; i < line.size(); ++i) {
                    if (line[i] == '"') {
                        quoted = !quoted;
                    } else if (line[i] == ':' && !quoted) {
                        colon = i;
                        break;
                    }
                }
                if (colon == std::string_view::npos)
                    continue;
            }
            const std::string_view head = line.substr(0, colon);
            const std::string_view value = line.substr(colon + 1);
            std::string_view name = trimmed(head.substr(0, semi));
            if (const size_t dot = name.rfind('.'); dot != std::string_view::npos)
                name.remove_prefix(dot + 1);
            const Property prop = propertyOf(name);
            if (prop == Property::Begin) {
                if (isWord(trimmed(value), "VCARD")) {
                    if (inCard) {
                        // A card without its END; this line begins the next.
                        if (keep)
                            origin.card.resize(origin.card.size() - raw.size());
                        endCard();
                    }
                    inCard = true;
                    card.line = 0;
                    if (keep) {
                        // Room for a card of a few properties at once.
                        origin.card.reserve(512);
                        origin.card.assign(raw);
                    }
                }
                continue;
            }
            if (!inCard || prop == Property::Other) {
                if (keep && inCard)
                    keepOther(name, value);
                continue;
            }
            if (prop == Property::End) {
                if (isWord(trimmed(value), "VCARD"))
                    endCard();
                continue;
            }
            Params params;
            if (semi != std::string_view::npos) {
                const std::string_view rest = head.substr(semi + 1);
                if (!headQuoted) {
                    for (size_t start = 0, i = 0;; ++i) {
                        if (i == rest.size() || rest[i] == ';') {
                            takeParam(rest.substr(start, i - start), params);
                            if (i == rest.size())
                                break;
                            start = i + 1;
                        }
                    }
                } else {
                    // A quoted parameter value may hold a semicolon.
                    size_t start = 0;
                    quoted = false;
                    for (size_t i = 0; i <= rest.size(); ++i) {
                        if (i < rest.size() && rest[i] == '"')
                            quoted = !quoted;
                        if (i == rest.size() || (rest[i] == ';' && !quoted)) {
                            takeParam(rest.substr(start, i - start), params);
                            start = i + 1;
                        }
                    }
                }
            }
            card.property(prop, params, value);
        }
    }
};

void VCardReader::State::keepOther(std::string_view name, std::string_view value) {
    if (origin.version.empty() && isWord(name, "VERSION"))
        origin.version = trimmed(value);
    else if (origin.uid.empty() && isWord(name, "UID"))
        origin.uid = vCardValueUtf8(trimmed(value), false, {});
}

void VCardReader::State::keepOrigin(const Contact& contact) {
    origin.places = card.places;
    origin.base = keptForm(contact);
    // The fields' texts as toContact() takes them, before they become the
    // program's bytes; one the contact holds as the card gave it, within
    // its field's room, needs nothing kept.
    const ForeignContact& f = card.f;
    const std::string_view values[kContactFieldCount] = {{},    f.company, f.phone,
                                                         f.fax, f.email,   f.address};
    for (int k = 0; k < kContactFieldCount; ++k) {
        const auto field = static_cast<ContactField>(k);
        const std::string_view held = contact.text(field);
        if (k > 0 && values[k] == held && held.size() <= static_cast<size_t>(fieldCapacity(field)))
            continue;
        std::string given;
        if (k == 0)
            f.nameInto(given, [](std::string_view v) { return oneLine(v); });
        else
            given = oneLine(values[k]);
        keepOriginal(origin.originals[static_cast<size_t>(k)], field, held, std::move(given), true);
    }
    if (take)
        take(contact, std::move(origin));
    else
        origins.push_back(std::move(origin));
    origin = CardOrigin();
}

namespace {

// Where the bytes can be cut so that no logical line is split: after the
// last LF that is followed by a byte which does not continue the line (a
// blank or a tab) and that does not end a quoted-printable soft break ("=").
size_t lastWholeLine(std::string_view bytes) {
    size_t end = bytes.size();
    while (end > 0) {
        const void* p = ::memrchr(bytes.data(), '\n', end);
        if (p == nullptr)
            return 0;
        const size_t nl = static_cast<size_t>(static_cast<const char*>(p) - bytes.data());
        end = nl;
        if (nl + 1 >= bytes.size() || bytes[nl + 1] == ' ' || bytes[nl + 1] == '\t')
            continue;
        size_t last = nl;
        if (last > 0 && bytes[last - 1] == '\r')
            --last;
        if (last > 0 && bytes[last - 1] == '=')
            continue;
        return nl + 1;
    }
    return 0;
}

}  // namespace

VCardReader::VCardReader() : m(std::make_unique<State>()) {}

VCardReader::~VCardReader() = default;

void VCardReader::expectBytes(size_t size) {
    // Cards of few properties are seldom shorter than this.
    m->contacts.reserve(size / 200 + 1);
}

void VCardReader::State::feedText(std::string_view bytes) {
    static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (!markChecked || !carry.empty()) {
        carry.append(bytes);
        if (!markChecked) {
            if (carry.size() < kByteOrderMark.size() && kByteOrderMark.starts_with(carry))
                return;  // a mark may still be coming
            if (std::string_view(carry).starts_with(kByteOrderMark))
                carry.erase(0, kByteOrderMark.size());
            markChecked = true;
        }
        const size_t cut = lastWholeLine(carry);
        lines(std::string_view(carry).substr(0, cut));
        carry.erase(0, cut);
        // The room of a huge line is not kept for the lines after it.
        if (carry.capacity() > kMaxCardPart * 4 && carry.size() < carry.capacity() / 4)
            carry.shrink_to_fit();
        return;
    }
    const size_t cut = lastWholeLine(bytes);
    lines(bytes.substr(0, cut));
    carry.assign(bytes.substr(cut));
}

void VCardReader::feed(std::string_view bytes) {
    m->feedText(m->text.feed(bytes));
}

std::vector<Contact> VCardReader::finish() {
    static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    m->feedText(m->text.finish());
    std::string_view rest = m->carry;
    if (!m->markChecked && rest.starts_with(kByteOrderMark))
        rest.remove_prefix(kByteOrderMark.size());
    m->markChecked = true;
    m->lines(rest);
    m->carry.clear();
    if (m->inCard)
        m->endCard();
    return std::move(m->contacts);
}

int VCardReader::changedContacts() const {
    return m->changed;
}

void VCardReader::keepOrigins(bool keep) {
    m->keep = keep;
}

std::vector<CardOrigin> VCardReader::takeOrigins() {
    return std::move(m->origins);
}

void VCardReader::handOriginsTo(std::function<void(const Contact&, CardOrigin&&)> take) {
    m->keep = true;
    m->take = std::move(take);
}

size_t VCardReader::cardsRead() const {
    return m->contacts.size();
}

KeptCards readVCardsKeeping(std::string_view bytes) {
    VCardReader reader;
    reader.keepOrigins(true);
    reader.expectBytes(bytes.size());
    reader.feed(bytes);
    KeptCards kept;
    kept.contacts = reader.finish();
    kept.origins = reader.takeOrigins();
    return kept;
}

struct VCardLines::Cursor {
    explicit Cursor(std::string_view t) : text(t), lines(t) {}
    std::string_view text;
    LineCursor lines;
    size_t from = 0;
};

VCardLines::VCardLines(std::string_view text) : m(std::make_unique<Cursor>(text)) {}

VCardLines::~VCardLines() = default;

bool VCardLines::next(std::string_view& line, std::string_view& raw) {
    if (!m->lines.next(line))
        return false;
    raw = m->text.substr(m->from, m->lines.position() - m->from);
    m->from = m->lines.position();
    return true;
}

std::string vCardValueUtf8(std::string_view value, bool quotedPrintable, std::string_view charset) {
    std::string decoded, scratch;
    if (quotedPrintable) {
        decodeQuotedPrintable(value, decoded);
        value = decoded;
    }
    if (!shapeOf(value).high)
        return std::string(value);
    return std::string(toUtf8(value, charset, scratch));
}

void endVCardLine(std::string& out, size_t start) {
    endLine(out, start);
}

std::vector<Contact> readVCards(std::string_view bytes, int* changed) {
    VCardReader reader;
    reader.expectBytes(bytes.size());
    reader.feed(bytes);
    std::vector<Contact> contacts = reader.finish();
    if (changed != nullptr)
        *changed = reader.changedContacts();
    return contacts;
}

void appendVCard(const Contact& c, std::string& out) {
    out.append("BEGIN:VCARD\r\nVERSION:3.0\r\n");
    // The Name holds the family name first: "Family Given...".
    const std::string_view name = c.name();
    const size_t blank = name.find(' ');
    const std::string_view family = name.substr(0, blank);
    const std::string_view given =
        blank == std::string_view::npos ? std::string_view() : name.substr(blank + 1);
    // N: family;given;additional;prefixes;suffixes
    size_t start = out.size();
    out.append("N:");
    appendTextValue(family, out);
    out.push_back(';');
    appendTextValue(given, out);
    out.append(";;;");
    endLine(out, start);
    // FN in the order people read: "Given Family".
    start = out.size();
    out.append("FN:");
    appendTextValue(given, out);
    if (!given.empty() && !family.empty())
        out.push_back(' ');
    appendTextValue(family, out);
    endLine(out, start);
    // Each text is looked up once.
    if (const std::string_view t = c.company(); !t.empty())
        appendProperty("ORG:", t, {}, out);
    if (const std::string_view t = c.address(); !t.empty())
        appendProperty("ADR:;;", t, ";;;;", out);
    if (const std::string_view t = c.phone(); !t.empty())
        appendProperty("TEL;TYPE=VOICE:", t, {}, out);
    if (const std::string_view t = c.fax(); !t.empty())
        appendProperty("TEL;TYPE=FAX:", t, {}, out);
    if (const std::string_view t = c.email(); !t.empty())
        appendProperty("EMAIL;TYPE=INTERNET:", t, {}, out);
    if (const int category = c.category(); category >= 0 && category < kCategoryCount)
        appendProperty("CATEGORIES:", categoryName(category), {}, out);
    out.append("END:VCARD\r\n");
}

namespace {

bool isLineNamed(std::string_view line, std::string_view name) {
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return equalIgnoringAsciiCase(line, name);
}

// The line that ends just before `end` (a line break at end - 1 or none).
std::string_view lineBefore(std::string_view text, size_t end) {
    const size_t start = end == 0 ? 0 : text.rfind('\n', end - 1);
    return start == std::string_view::npos ? text.substr(0, end)
                                           : text.substr(start + 1, end - start - 1);
}

// Whether the card that begins at `at` may be read apart from what comes
// before it: a line BEGIN:VCARD there, and before it, past any empty lines,
// a line END:VCARD that ends a card for certain (the line before it does not
// end in "=", which in a quoted-printable value would take the END into the
// value).
bool cardStartsAt(std::string_view text, size_t at) {
    if (at == 0 || text[at - 1] != '\n')
        return false;
    const size_t lineEnd = text.find('\n', at);
    if (lineEnd == std::string_view::npos ||
        !isLineNamed(text.substr(at, lineEnd - at), "BEGIN:VCARD"))
        return false;
    size_t end = at - 1;  // the line break before the BEGIN
    std::string_view line = lineBefore(text, end);
    while (line.empty() || line == "\r") {
        if (end < line.size() + 1)
            return false;
        end -= line.size() + 1;
        line = lineBefore(text, end);
    }
    if (!isLineNamed(line, "END:VCARD"))
        return false;
    const size_t lineStart = end - line.size();
    if (lineStart == 0)
        return true;
    std::string_view previous = lineBefore(text, lineStart - 1);
    if (!previous.empty() && previous.back() == '\r')
        previous.remove_suffix(1);
    return previous.empty() || previous.back() != '=';
}

// The first place at or after `from` where a card may be read apart, or npos.
size_t nextCardStart(std::string_view text, size_t from) {
    for (size_t at = text.find('\n', from == 0 ? 0 : from - 1); at != std::string_view::npos;
         at = text.find('\n', at + 1))
        if (cardStartsAt(text, at + 1))
            return at + 1;
    return std::string_view::npos;
}

// The last such place, or npos.
size_t lastCardStart(std::string_view text) {
    for (size_t at = text.rfind('\n'); at != std::string_view::npos && at > 0;
         at = text.rfind('\n', at - 1))
        if (cardStartsAt(text, at + 1))
            return at + 1;
    return std::string_view::npos;
}

// A vCard import of a large file reads it in blocks whose cards are shared
// out over a few threads, each reading a stretch of whole cards with a
// reader of its own; the contacts and cards are then taken in file order,
// exactly as one reader would have given them. A file in UTF-16, and one
// whose cards cannot be told apart safely, is read by one reader.
class VCardImport {
public:
    VCardImport(KeptCardSink* kept) : m_kept(kept) {
        if (kept)
            m_single.handOriginsTo([this](const Contact& c, CardOrigin&& origin) {
                m_keys.push_back(m_kept->keepCard(c, std::move(origin)));
            });
    }

    void expectBytes(size_t size) {
        m_contacts.reserve(size / 200 + 1);
        if (m_kept)
            m_kept->expectCards(size / 200 + 1);
    }

    void feed(std::string_view piece) {
        if (!m_decided) {
            m_decided = true;
            m_alone = piece.starts_with("\xFF\xFE") || piece.starts_with("\xFE\xFF");
        }
        if (m_alone) {
            m_single.feed(piece);
            return;
        }
        m_pending.append(piece);
        if (m_pending.size() < kBlock)
            return;
        const size_t cut = lastCardStart(m_pending);
        if (cut == std::string_view::npos || cut == 0) {
            if (m_pending.size() >= kMostWithoutCut) {
                // No card here can be read apart: one reader takes the rest.
                m_alone = true;
                m_single.feed(m_pending);
                std::string().swap(m_pending);
            }
            return;
        }
        readBlock(std::string_view(m_pending).substr(0, cut));
        m_pending.erase(0, cut);
    }

    size_t cardsRead() const { return m_contacts.size() + m_single.cardsRead(); }

    // The contacts of every card in file order; `keys` gets their card keys
    // (all 0 without a sink).
    std::vector<Contact> finish(std::vector<int64_t>& keys, int& changed) {
        if (!m_pending.empty()) {
            readBlock(m_pending);
            std::string().swap(m_pending);
        }
        std::vector<Contact> last = m_single.finish();
        m_changed += m_single.changedContacts();
        m_contacts.insert(m_contacts.end(), std::make_move_iterator(last.begin()),
                          std::make_move_iterator(last.end()));
        keys = std::move(m_keys);
        changed = m_changed;
        return std::move(m_contacts);
    }

private:
    static constexpr size_t kBlock = size_t{4} << 20;
    static constexpr size_t kMostWithoutCut = size_t{64} << 20;

    struct Part {
        std::vector<Contact> contacts;
        std::vector<CardOrigin> origins;
        int changed = 0;
    };

    void readBlock(std::string_view text) {
        // Stretches of about equal size, each beginning where a card may be
        // read apart.
        const size_t threads = text.size() < kBlock / 4 ? 1 : parallelThreads();
        std::vector<size_t> starts = {0};
        for (size_t t = 1; t < threads; ++t) {
            const size_t at =
                nextCardStart(text, std::max(starts.back() + 1, text.size() * t / threads));
            if (at == std::string_view::npos)
                break;
            starts.push_back(at);
        }
        starts.push_back(text.size());
        std::vector<Part> parts(starts.size() - 1);
        const bool keep = m_kept != nullptr;
        runInParallel(parts.size(), [&](size_t t) {
            VCardReader reader;
            reader.keepOrigins(keep);
            reader.feed(text.substr(starts[t], starts[t + 1] - starts[t]));
            parts[t].contacts = reader.finish();
            parts[t].origins = reader.takeOrigins();
            parts[t].changed = reader.changedContacts();
        });
        for (Part& p : parts) {
            m_changed += p.changed;
            for (size_t i = 0; i < p.contacts.size(); ++i) {
                if (m_kept)
                    m_keys.push_back(i < p.origins.size()
                                         ? m_kept->keepCard(p.contacts[i], std::move(p.origins[i]))
                                         : 0);
                m_contacts.push_back(std::move(p.contacts[i]));
            }
        }
    }

    KeptCardSink* m_kept;
    VCardReader m_single;
    bool m_decided = false;
    bool m_alone = false;
    std::string m_pending;
    std::vector<Contact> m_contacts;
    std::vector<int64_t> m_keys;
    int m_changed = 0;
};

}  // namespace

ImportSummary ImportVCards(PhonebookList& list, const QString& fileName, StatusReporter& status,
                           KeptCardSink* kept) {
    status.UpdateStatusLine(1, QStringLiteral("Importing record(s) from file..."));
    VCardImport import(kept);
    const int before = list.count();
    std::optional<FileError> failure;
    try {
        failure = readFileInPieces(
            fileName, [&](size_t size) { import.expectBytes(size); },
            [&](std::string_view piece) {
                import.feed(piece);
                reportImportProgress(before + static_cast<int>(import.cardsRead()), status);
                return true;
            });
    } catch (const FileError&) {
        status.UpdateStatusLine(1, QString());
        throw;
    }
    // After a failed read the cards before it count, the last one too.
    std::vector<int64_t> keys;
    int changed = 0;
    std::vector<Contact> contacts = import.finish(keys, changed);
    const bool none = contacts.empty();
    if (std::none_of(keys.begin(), keys.end(), [](int64_t k) { return k != 0; }))
        keys.clear();
    appendImported(list, std::move(contacts), keys, status);
    status.UpdateStatusLine(1, QString());
    if (failure)
        throw *failure;
    if (none)
        throw NoVCardError();
    return ImportSummary{changed};
}

void ExportVCards(const PhonebookList& list, const QString& fileName, StatusReporter& status,
                  const KeptCardSource& kept) {
    writeExchangeFile(
        list, fileName, std::string_view(),
        [&kept](int row, const Contact& c, char, std::string& out) {
            if (!kept || !kept(row, c, out))
                appendVCard(c, out);
        },
        '\0', status);
}
