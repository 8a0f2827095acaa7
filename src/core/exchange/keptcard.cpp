// SPDX-License-Identifier: GPL-3.0-or-later
// A kept card is split into its logical lines as the reader split it, so
// that the places the reader noted (CardPlaces) find the same properties.
//
// What the conversion to 3.0 does:
//  - every version: a bare type (2.1's TEL;HOME;VOICE) goes into one TYPE
//    parameter where the first stood (TYPE=HOME,VOICE); a quoted-printable
//    value is decoded and a CHARSET value converted, both written as UTF-8
//    without those parameters; BASE64 becomes ENCODING=b with the blanks
//    of its folded lines taken out; 7BIT and 8BIT go; a value that is not
//    UTF-8 is taken as Windows-1252, as the reader takes it.
//  - 2.1: a value gets the escapes of 3.0 (a comma or semicolon that is not
//    a separator of the property, a line break, a lone backslash);
//    VALUE=URL becomes VALUE=uri.
//  - 4.0: a TEL of VALUE=uri loses the parameter and its "tel:"; PREF=1
//    becomes TYPE=PREF; a GEO of "geo:" becomes latitude;longitude; a
//    PHOTO, LOGO, SOUND or KEY of a base64 "data:" URI becomes ENCODING=b
//    with its TYPE, one of another URI gets VALUE=uri.
//  - Whatever else 3.0 has no counterpart for (4.0's KIND, ANNIVERSARY,
//    PID, MEDIATYPE, a PREF above 1, every X- property and parameter) stays
//    as the card has it.
#include "core/exchange/keptcard.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "core/model/ansicodec.h"
#include "core/model/asciicase.h"

namespace {

constexpr size_t npos = std::string_view::npos;

std::string_view trimmed(std::string_view s) {
    return trimmedOf(s, kSpaceAndTab);
}

bool startsNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && equalIgnoringAsciiCase(s.substr(0, prefix.size()), prefix);
}

enum class Version { V21, V30, V40 };

Version versionOf(std::string_view v) {
    v = trimmed(v);
    if (v == "2.1" || v == "2.0")
        return Version::V21;
    return !v.empty() && v[0] == '4' ? Version::V40 : Version::V30;
}

// One logical line of the kept card, split at its unquoted colon and
// semicolons.
struct Line {
    std::string_view raw;  // as the card holds it, line breaks included
    std::string_view text;
    bool property = false;   // false for a line without a colon
    std::string_view group;  // "item1." with its dot, or empty
    std::string_view name;
    std::vector<std::string_view> params;
    std::string_view value;
};

Line splitLine(std::string_view raw, std::string_view text) {
    Line l;
    l.raw = raw;
    l.text = text;
    bool quoted = false;
    size_t colon = npos;
    for (size_t i = 0; i < text.size() && colon == npos; ++i) {
        if (text[i] == '"')
            quoted = !quoted;
        else if (!quoted && text[i] == ':')
            colon = i;
    }
    if (colon == npos)
        return l;
    l.property = true;
    l.value = text.substr(colon + 1);
    const std::string_view head = text.substr(0, colon);
    quoted = false;
    size_t start = npos;  // where the name ends, then each parameter
    for (size_t i = 0; i <= head.size(); ++i) {
        if (i < head.size() && head[i] == '"')
            quoted = !quoted;
        if (i < head.size() && (quoted || head[i] != ';'))
            continue;
        if (start == npos) {
            std::string_view name = trimmed(head.substr(0, i));
            if (const size_t dot = name.rfind('.'); dot != npos) {
                l.group = name.substr(0, dot + 1);
                name.remove_prefix(dot + 1);
            }
            l.name = name;
        } else {
            l.params.push_back(trimmed(head.substr(start, i - start)));
        }
        start = i + 1;
    }
    return l;
}

// How a value of 2.1 is escaped for 3.0: which of comma and semicolon
// separate its parts; in a property of some other program's own (X-) only
// a line break, since what its value means is unknown.
enum class Kind { Text, Structured, List, Private };

Kind kindOf(std::string_view name) {
    if (startsNoCase(name, "X-"))
        return Kind::Private;
    for (const char* s : {"N", "ADR", "ORG"})
        if (equalIgnoringAsciiCase(name, s))
            return Kind::Structured;
    for (const char* s : {"CATEGORIES", "NICKNAME"})
        if (equalIgnoringAsciiCase(name, s))
            return Kind::List;
    return Kind::Text;
}

// A decoded 2.1 value with the escapes of 3.0. 2.1 escapes only the
// semicolon; an escape 3.0 knows is kept.
std::string escapedFrom21(std::string_view v, Kind kind) {
    std::string out;
    out.reserve(v.size() + 8);
    for (size_t i = 0; i < v.size(); ++i) {
        const char c = v[i];
        if (c == '\\' && kind == Kind::Private) {
            out.push_back(c);
        } else if (c == '\\') {
            if (i + 1 < v.size() && std::string_view(";,\\nN").find(v[i + 1]) != npos) {
                out.append(v.substr(i, 2));
                ++i;
            } else {
                out.append("\\\\");
            }
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < v.size() && v[i + 1] == '\n')
                ++i;
            out.append("\\n");
        } else if (kind == Kind::Private) {
            out.push_back(c);
        } else if (c == ';' && kind != Kind::Structured) {
            out.append("\\;");
        } else if (c == ',' && kind != Kind::List) {
            out.append("\\,");
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// UTF-8 text with the escapes of 3.0.
std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 4);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '\\':
            case ',':
            case ';':
                out.push_back('\\');
                out.push_back(c);
                break;
            case '\r':
                if (i + 1 < text.size() && text[i + 1] == '\n')
                    ++i;
                out.append("\\n");
                break;
            case '\n':
                out.append("\\n");
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

std::string unescaped(std::string_view v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            ++i;
            out.push_back(v[i] == 'n' || v[i] == 'N' ? '\n' : v[i]);
        } else {
            out.push_back(v[i]);
        }
    }
    return out;
}

// The parts of an escaped value between its unescaped separators.
std::vector<std::string_view> partsOf(std::string_view v, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\')
            ++i;
        else if (v[i] == separator) {
            parts.push_back(v.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(v.substr(start));
    return parts;
}

std::string joined(const std::vector<std::string>& parts, char separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out.push_back(separator);
        out.append(parts[i]);
    }
    return out;
}

std::string utf8Of(std::string_view bytes) {
    std::string out;
    ansi::appendUtf8(bytes, out);
    return out;
}

bool isUtf8(std::string_view s) {
    return !ansi::hasHighBytes(s) || ansi::isMultiByteUtf8(s);
}

// Whether the line's bytes are already as a written 3.0 card's: UTF-8,
// every physical line ended by CR LF and at most 75 octets long.
bool writtenAs30(std::string_view raw) {
    if (!isUtf8(raw) || !raw.ends_with("\r\n"))
        return false;
    size_t start = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r') {
            if (i + 1 >= raw.size() || raw[i + 1] != '\n' || i - start > 75)
                return false;
            start = i + 2;
            ++i;
        } else if (raw[i] == '\n') {
            return false;
        }
    }
    return true;
}

// A property as 3.0 writes it: its head (group, name, parameters) and its
// escaped value.
struct Property {
    std::string head;
    std::string value;
    bool asTheCardHasIt = true;  // the conversion changed nothing

    std::string text() const { return head + ':' + value; }
};

// Whether convert() changes a property of a 3.0 card: the same tests,
// without building anything.
bool needsConversionFrom30(const Line& l) {
    auto isEncoding = [](std::string_view v) {
        for (const char* e : {"QUOTED-PRINTABLE", "BASE64", "8BIT", "7BIT"})
            if (equalIgnoringAsciiCase(v, e))
                return true;
        return false;
    };
    for (const std::string_view param : l.params) {
        const size_t eq = param.find('=');
        if (eq == npos)
            return true;
        const std::string_view key = trimmed(param.substr(0, eq));
        if (equalIgnoringAsciiCase(key, "CHARSET") ||
            (equalIgnoringAsciiCase(key, "ENCODING") && isEncoding(trimmed(param.substr(eq + 1)))))
            return true;
    }
    return !isUtf8(l.value);
}

// What a property's parameters say, as 3.0 has them: the encodings and the
// character set that the value conversion undoes, the parameters kept (or
// renamed), and the bare or preferred types gathered into one TYPE where the
// first of them stood.
struct Parameters {
    bool quotedPrintable = false, base64 = false, uri = false, hasValueParam = false;
    bool changed = false;
    std::string_view charset;
    std::vector<std::string> kept, types;
    std::optional<size_t> typesAt;

    void addType(std::string_view type) {
        if (!typesAt)
            typesAt = kept.size();
        types.emplace_back(type);
    }
};

Parameters parametersOf(const Line& l, Version version, bool tel) {
    Parameters ps;
    for (const std::string_view param : l.params) {
        const size_t eq = param.find('=');
        if (eq == npos) {
            ps.changed = true;
            if (equalIgnoringAsciiCase(param, "QUOTED-PRINTABLE"))
                ps.quotedPrintable = true;
            else if (equalIgnoringAsciiCase(param, "BASE64"))
                ps.base64 = true;
            else if (!equalIgnoringAsciiCase(param, "8BIT") &&
                     !equalIgnoringAsciiCase(param, "7BIT") && !param.empty())
                ps.addType(param);
            continue;
        }
        const std::string_view key = trimmed(param.substr(0, eq));
        const std::string_view value = trimmed(param.substr(eq + 1));
        if (equalIgnoringAsciiCase(key, "ENCODING")) {
            if (equalIgnoringAsciiCase(value, "QUOTED-PRINTABLE")) {
                ps.quotedPrintable = ps.changed = true;
                continue;
            }
            if (equalIgnoringAsciiCase(value, "BASE64")) {
                ps.base64 = ps.changed = true;
                continue;
            }
            if (equalIgnoringAsciiCase(value, "8BIT") || equalIgnoringAsciiCase(value, "7BIT")) {
                ps.changed = true;
                continue;
            }
        } else if (equalIgnoringAsciiCase(key, "CHARSET")) {
            ps.charset = value;
            if (ps.charset.size() >= 2 && ps.charset.front() == '"')
                ps.charset = ps.charset.substr(1, ps.charset.size() - 2);
            ps.changed = true;
            continue;
        } else if (equalIgnoringAsciiCase(key, "VALUE")) {
            ps.hasValueParam = true;
            if (version == Version::V21 && equalIgnoringAsciiCase(value, "URL")) {
                ps.kept.emplace_back(std::string(key) + "=uri");
                ps.changed = true;
                continue;
            }
            if (version == Version::V40 && equalIgnoringAsciiCase(value, "uri")) {
                ps.uri = true;
                if (tel) {
                    ps.changed = true;
                    continue;
                }
            }
        } else if (version == Version::V40 && equalIgnoringAsciiCase(key, "PREF") && value == "1") {
            ps.addType("PREF");
            ps.changed = true;
            continue;
        }
        ps.kept.emplace_back(param);
    }
    return ps;
}

// A 4.0 value in its 3.0 form: a tel: or geo: URI as the text 3.0 writes, a
// data: URI of a binary property as its base64 with ENCODING and TYPE, any
// other URI of one marked as such.
void valueFrom40(const Line& l, bool tel, bool binary, Parameters& ps, std::string& value) {
    if (tel && ps.uri && startsNoCase(value, "tel:")) {
        value.erase(0, 4);
    } else if (equalIgnoringAsciiCase(l.name, "GEO") && startsNoCase(value, "geo:")) {
        value.erase(0, 4);
        if (const size_t comma = value.find(','); comma != npos)
            value.replace(comma, 1, ";");
        ps.changed = true;
    } else if (binary && startsNoCase(value, "data:")) {
        const size_t comma = value.find(',');
        const std::string_view media = std::string_view(value).substr(5, comma - 5);
        if (comma != npos && media.ends_with(";base64")) {
            std::erase_if(ps.kept, [](const std::string& s) {
                return startsNoCase(s, "VALUE=") || startsNoCase(s, "MEDIATYPE=");
            });
            std::string_view type = media.substr(0, media.size() - 7);
            if (const size_t slash = type.find('/'); slash != npos)
                type.remove_prefix(slash + 1);
            ps.kept.emplace_back("ENCODING=b");
            if (!type.empty()) {
                std::string t(type);
                for (char& c : t)
                    c = asciiUpper(c);
                ps.kept.push_back("TYPE=" + t);
            }
            value.erase(0, comma + 1);
            ps.changed = true;
        }
    } else if (binary && !ps.hasValueParam) {
        ps.kept.emplace_back("VALUE=uri");
        ps.changed = true;
    }
}

Property convert(const Line& l, Version version) {
    const bool tel = equalIgnoringAsciiCase(l.name, "TEL");
    const bool binary =
        equalIgnoringAsciiCase(l.name, "PHOTO") || equalIgnoringAsciiCase(l.name, "LOGO") ||
        equalIgnoringAsciiCase(l.name, "SOUND") || equalIgnoringAsciiCase(l.name, "KEY");
    Parameters ps = parametersOf(l, version, tel);

    std::string value(l.value);
    if (ps.quotedPrintable || !ps.charset.empty() || !isUtf8(value)) {
        value = vCardValueUtf8(value, ps.quotedPrintable, ps.charset);
        ps.changed = true;
    }
    if (ps.base64) {
        ps.kept.emplace_back("ENCODING=b");
        std::erase_if(value,
                      [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
    } else if (version == Version::V21) {
        std::string e = escapedFrom21(value, kindOf(l.name));
        if (e != value) {
            value = std::move(e);
            ps.changed = true;
        }
    }
    if (version == Version::V40)
        valueFrom40(l, tel, binary, ps, value);
    if (ps.typesAt) {
        std::string t = "TYPE=";
        for (size_t i = 0; i < ps.types.size(); ++i)
            t.append(i > 0 ? "," : "").append(ps.types[i]);
        ps.kept.insert(ps.kept.begin() + static_cast<std::ptrdiff_t>(*ps.typesAt), std::move(t));
    }
    Property p;
    p.asTheCardHasIt = !ps.changed;
    p.head.assign(l.group).append(l.name);
    for (const std::string& param : ps.kept)
        p.head.append(";").append(param);
    p.value = std::move(value);
    return p;
}

void appendLine(std::string_view text, std::string& out) {
    const size_t start = out.size();
    out.append(text);
    endVCardLine(out, start);
}

// The parts of a Name for N, in UTF-8, from the program's bytes.
struct NameParts {
    std::string family, given, additional;
};

// The program's Name holds the family name first. When the card's N is
// known, its family name and additional names are kept where the new Name
// still begins and ends with them (also in their Latin form), so that a
// changed given name leaves "Żółć" and a family name of two words whole;
// otherwise the family name is the first word and the given names the rest.
NameParts splitName(std::string_view name, const std::vector<std::string>& oldN) {
    NameParts parts;
    std::string_view rest = name;
    auto held = [](const std::string& utf8) { return ansi::fromUtf8(utf8); };
    if (oldN.size() > 0 && !oldN[0].empty()) {
        const std::string family = held(oldN[0]);
        if (rest.starts_with(family) &&
            (rest.size() == family.size() || rest[family.size()] == ' ')) {
            parts.family = oldN[0];
            rest.remove_prefix(std::min(rest.size(), family.size() + 1));
        }
    }
    if (parts.family.empty()) {
        const size_t blank = rest.find(' ');
        parts.family = utf8Of(rest.substr(0, blank));
        rest = blank == npos ? std::string_view() : rest.substr(blank + 1);
    }
    if (oldN.size() > 2 && !oldN[2].empty()) {
        const std::string additional = held(oldN[2]);
        if (rest == additional) {
            parts.additional = oldN[2];
            rest = {};
        } else if (rest.size() > additional.size() && rest.ends_with(additional) &&
                   rest[rest.size() - additional.size() - 1] == ' ') {
            parts.additional = oldN[2];
            rest.remove_suffix(additional.size() + 1);
        }
    }
    if (oldN.size() > 1 && held(oldN[1]) == rest)
        parts.given = oldN[1];
    else
        parts.given = utf8Of(rest);
    return parts;
}

// The N that 3.0 asks for of a card that had none: split as the program
// splits every Name (the family name the first word), so that the card
// reads back as the same Name.
NameParts splitAsTheProgram(std::string_view utf8) {
    NameParts parts;
    const size_t blank = utf8.find(' ');
    parts.family = std::string(utf8.substr(0, blank));
    if (blank != npos)
        parts.given = std::string(utf8.substr(blank + 1));
    return parts;
}

class KeptCardWriter {
public:
    KeptCardWriter(const KeptCardParts& origin, const Contact& now, const FieldBase& base)
        : m_origin(origin), m_now(now), m_base(base), m_version(versionOf(origin.version)) {
        VCardLines lines(origin.card);
        std::string_view text, raw;
        // A line that was not folded lies in the card's text; only a joined
        // one needs a copy, made in a list whose texts do not move.
        while (lines.next(text, raw)) {
            if (text.data() < origin.card.data() ||
                text.data() >= origin.card.data() + origin.card.size()) {
                m_joined.emplace_back(text);
                text = m_joined.back();
            }
            m_lines.push_back(splitLine(raw, text));
        }
        m_out.resize(m_lines.size());
    }

    void write(std::string& out) {
        const CardPlaces& at = m_origin.places;
        const int nAt = at.n >= 0 ? at.n : find("N");
        const int fnAt = at.fn >= 0 ? at.fn : find("FN");
        std::vector<std::string> top, bottom;
        writeName(nAt, fnAt, top);
        if (changed(ContactField::Company))
            writeCompany(at.org, bottom);
        writeValue(ContactField::Phone, at.tel, "TEL;TYPE=VOICE", bottom);
        writeValue(ContactField::Fax, at.fax, "TEL;TYPE=FAX", bottom);
        writeValue(ContactField::EMail, at.email, "EMAIL;TYPE=INTERNET", bottom);
        if (changed(ContactField::Address))
            writeAddress(at.adr, bottom);
        if (m_now.category() != m_base.category)
            writeCategory(at.categories >= 0 ? at.categories : find("CATEGORIES"), bottom);
        writeUid(bottom);

        out.append("BEGIN:VCARD\r\nVERSION:3.0\r\n");
        for (const std::string& line : top)
            appendLine(line, out);
        for (size_t i = 0; i < m_lines.size(); ++i) {
            const Line& l = m_lines[i];
            if (!l.property || equalIgnoringAsciiCase(l.name, "BEGIN") ||
                equalIgnoringAsciiCase(l.name, "END") || equalIgnoringAsciiCase(l.name, "VERSION"))
                continue;
            if (m_out[i]) {
                if (!m_out[i]->empty())
                    appendLine(*m_out[i], out);
                continue;
            }
            // Most properties of a 3.0 card need no conversion at all.
            if (m_version == Version::V30 && !needsConversionFrom30(l) && writtenAs30(l.raw)) {
                out.append(l.raw);
                continue;
            }
            const Property p = convert(l, m_version);
            if (p.asTheCardHasIt && writtenAs30(l.raw))
                out.append(l.raw);
            else
                appendLine(p.text(), out);
        }
        for (const std::string& line : bottom)
            appendLine(line, out);
        out.append("END:VCARD\r\n");
    }

private:
    bool changed(ContactField f) const {
        return m_now.text(f) != m_base.texts[static_cast<size_t>(f)];
    }

    // The first property of this name, or -1.
    int find(std::string_view name) const {
        for (size_t i = 0; i < m_lines.size(); ++i)
            if (m_lines[i].property && equalIgnoringAsciiCase(m_lines[i].name, name))
                return static_cast<int>(i);
        return -1;
    }

    const Line* lineAt(int i) const {
        return i >= 0 && static_cast<size_t>(i) < m_lines.size() &&
                       m_lines[static_cast<size_t>(i)].property
                   ? &m_lines[static_cast<size_t>(i)]
                   : nullptr;
    }

    void replace(int i, std::string text) { m_out[static_cast<size_t>(i)] = std::move(text); }
    void drop(int i) { m_out[static_cast<size_t>(i)] = std::string(); }

    std::string nowText(ContactField f) const { return utf8Of(m_now.text(f)); }

    void writeName(int nAt, int fnAt, std::vector<std::string>& top) {
        const Line* nLine = lineAt(nAt);
        const Line* fnLine = lineAt(fnAt);
        const bool nameChanged = changed(ContactField::Name);
        if (!nameChanged && nLine && fnLine)
            return;
        // N as the card has it, its parts escaped and unescaped.
        std::optional<Property> n;
        std::vector<std::string_view> nParts;
        std::vector<std::string> oldN;
        if (nLine) {
            n = convert(*nLine, m_version);
            nParts = partsOf(n->value, ';');
            for (const std::string_view part : nParts)
                oldN.push_back(unescaped(part));
        }
        auto part = [&nParts](size_t k) {
            return k < nParts.size() ? std::string(nParts[k]) : std::string();
        };
        NameParts name;
        std::string prefix = part(3), suffix = part(4);
        if (nameChanged && nLine) {
            name = splitName(m_now.name(), oldN);
        } else if (nameChanged || !nLine) {
            const std::optional<std::string>& original = originalOf(ContactField::Name);
            const std::string text =
                !nameChanged && original ? *original : nowText(ContactField::Name);
            name = splitAsTheProgram(text);
        } else {
            name.family = oldN.size() > 0 ? oldN[0] : "";
            name.given = oldN.size() > 1 ? oldN[1] : "";
            name.additional = oldN.size() > 2 ? oldN[2] : "";
        }
        const std::string nText = (n ? n->head : std::string("N")) + ':' + escaped(name.family) +
                                  ';' + escaped(name.given) + ';' + escaped(name.additional) + ';' +
                                  prefix + ';' + suffix;
        // FN in the order people read; the Name as it stands when it came
        // from FN.
        std::string fnValue;
        if (nLine || !nameChanged) {
            for (const std::string& p : {prefix, escaped(name.given), escaped(name.additional),
                                         escaped(name.family), suffix})
                if (!p.empty())
                    fnValue.append(fnValue.empty() ? "" : " ").append(p);
        } else {
            fnValue = escaped(nowText(ContactField::Name));
        }
        const std::string fnHead = fnLine ? convert(*fnLine, m_version).head : std::string("FN");
        if (nameChanged || !nLine) {
            if (nLine)
                replace(nAt, nText);
            else
                top.push_back(nText);
        }
        if (nameChanged || !fnLine) {
            if (fnLine)
                replace(fnAt, fnHead + ':' + fnValue);
            else
                top.insert(top.begin(), fnHead + ':' + fnValue);
        }
    }

    void writeCompany(int at, std::vector<std::string>& bottom) {
        const std::string text = nowText(ContactField::Company);
        const Line* l = lineAt(at);
        if (!l) {
            if (!text.empty())
                bottom.push_back("ORG:" + escaped(text));
            return;
        }
        if (text.empty())
            return drop(at);
        // The organisational units after the name stay.
        const Property p = convert(*l, m_version);
        const std::vector<std::string_view> parts = partsOf(p.value, ';');
        std::string value = escaped(text);
        for (size_t k = 1; k < parts.size(); ++k)
            value.append(";").append(parts[k]);
        replace(at, p.head + ':' + value);
    }

    void writeValue(ContactField f, int at, std::string_view newHead,
                    std::vector<std::string>& bottom) {
        if (!changed(f))
            return;
        const std::string text = nowText(f);
        const Line* l = lineAt(at);
        if (!l) {
            if (!text.empty())
                bottom.push_back(std::string(newHead) + ':' + escaped(text));
            return;
        }
        if (text.empty())
            return drop(at);
        replace(at, convert(*l, m_version).head + ':' + escaped(text));
    }

    // The Address is the card's non-empty parts joined by ", ": when the new
    // one has as many parts, each goes back to its place; otherwise the
    // whole address is the street.
    void writeAddress(int at, std::vector<std::string>& bottom) {
        const std::string text = nowText(ContactField::Address);
        const Line* l = lineAt(at);
        if (!l) {
            if (!text.empty())
                bottom.push_back("ADR:;;" + escaped(text) + ";;;;");
            return;
        }
        if (text.empty())
            return drop(at);
        const Property p = convert(*l, m_version);
        std::vector<std::string> parts;
        for (const std::string_view part : partsOf(p.value, ';'))
            parts.emplace_back(part);
        parts.resize(std::max<size_t>(parts.size(), 7));
        std::vector<size_t> filled;
        bool fits = true;
        for (size_t k = 0; k < parts.size(); ++k) {
            const std::string u = unescaped(parts[k]);
            if (trimmed(u).empty())
                continue;
            filled.push_back(k);
            fits = fits && u.find(", ") == npos && u.find('\n') == npos && u.find('\r') == npos;
        }
        std::vector<std::string_view> pieces;
        for (size_t start = 0;;) {
            const size_t comma = text.find(", ", start);
            pieces.push_back(std::string_view(text).substr(start, comma - start));
            if (comma == npos)
                break;
            start = comma + 2;
        }
        if (fits && pieces.size() == filled.size()) {
            for (size_t k = 0; k < filled.size(); ++k)
                parts[filled[k]] = escaped(pieces[k]);
        } else {
            parts.assign(7, std::string());
            parts[2] = escaped(text);
        }
        replace(at, p.head + ':' + joined(parts, ';'));
    }

    // The category's name in CATEGORIES; the other categories stay.
    void writeCategory(int at, std::vector<std::string>& bottom) {
        const std::string_view name = categoryName(m_now.category());
        const Line* l = lineAt(at);
        if (!l) {
            if (!name.empty())
                bottom.push_back("CATEGORIES:" + escaped(name));
            return;
        }
        const Property p = convert(*l, m_version);
        std::vector<std::string> parts;
        for (const std::string_view part : partsOf(p.value, ','))
            parts.emplace_back(part);
        const std::string_view old = categoryName(m_base.category);
        auto isOld = [&old](const std::string& part) {
            return !old.empty() && equalIgnoringAsciiCase(trimmed(unescaped(part)), old);
        };
        auto it = std::find_if(parts.begin(), parts.end(), isOld);
        if (it != parts.end()) {
            if (name.empty())
                parts.erase(it);
            else
                *it = escaped(name);
        } else if (!name.empty()) {
            if (parts.size() == 1 && trimmed(parts[0]).empty())
                parts.clear();
            parts.push_back(escaped(name));
        }
        if (parts.empty())
            return drop(at);
        replace(at, p.head + ':' + joined(parts, ','));
    }

    void writeUid(std::vector<std::string>& bottom) {
        if (m_origin.uid.empty())
            return;
        const int at = find("UID");
        const Line* l = lineAt(at);
        if (!l) {
            bottom.push_back("UID:" + escaped(m_origin.uid));
            return;
        }
        if (vCardValueUtf8(trimmed(l->value), false, {}) != m_origin.uid)
            replace(at, convert(*l, m_version).head + ':' + escaped(m_origin.uid));
    }

    const std::optional<std::string>& originalOf(ContactField f) const {
        static const std::optional<std::string> kNone;
        return m_origin.originals ? (*m_origin.originals)[static_cast<size_t>(f)] : kNone;
    }

    const KeptCardParts& m_origin;
    const Contact& m_now;
    const FieldBase& m_base;
    const Version m_version;
    std::deque<std::string> m_joined;
    std::vector<Line> m_lines;
    // What each line becomes where it does not stay: a new line, or empty
    // when it goes.
    std::vector<std::optional<std::string>> m_out;
};

}  // namespace

namespace {

// Whether the writer would give the card back byte for byte, told without
// taking it apart: the contact unchanged since the card was read, and the
// card a 3.0 one as a written card looks (UTF-8, CR LF, lines of at most 75
// octets, BEGIN:VCARD and VERSION:3.0 first and END:VCARD last, N, FN and
// the UID there), each of its lines a property whose head lies on its first
// line and needs no conversion (no bare type, no CHARSET, no encoding but
// 3.0's "b"). Most cards of an address book are such, and are copied.
bool copiesAsItIs(const KeptCardParts& origin, const Contact& now, const FieldBase& base) {
    if (now.category() != base.category)
        return false;
    for (int f = 0; f < kContactFieldCount; ++f)
        if (now.text(static_cast<ContactField>(f)) != base.texts[static_cast<size_t>(f)])
            return false;
    static constexpr std::string_view kHead = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    static constexpr std::string_view kEnd = "END:VCARD\r\n";
    const std::string_view card = origin.card;
    if (versionOf(origin.version) != Version::V30 || origin.uid.empty() ||
        !card.starts_with(kHead) || !card.ends_with(kEnd) || !writtenAs30(card))
        return false;
    bool n = false, fn = false, uid = false;
    const size_t end = card.size() - kEnd.size();
    for (size_t at = kHead.size(); at < end;) {
        const size_t eol = card.find("\r\n", at);
        const std::string_view first = card.substr(at, eol - at);
        size_t next = eol + 2;
        while (next < end && (card[next] == ' ' || card[next] == '\t'))
            next = card.find("\r\n", next) + 2;
        const size_t colon = first.find(':');
        if (colon == npos)
            return false;
        const std::string_view head = first.substr(0, colon);
        if (head.find('"') != npos)
            return false;
        const size_t semi = head.find(';');
        std::string_view name = head.substr(0, semi);
        if (const size_t dot = name.rfind('.'); dot != npos)
            name.remove_prefix(dot + 1);
        for (size_t p = semi; p != npos;) {
            const size_t q = head.find(';', p + 1);
            const std::string_view param = head.substr(p + 1, q == npos ? npos : q - p - 1);
            const size_t eq = param.find('=');
            if (eq == npos)
                return false;
            const std::string_view key = param.substr(0, eq);
            if (equalIgnoringAsciiCase(key, "CHARSET") ||
                (equalIgnoringAsciiCase(key, "ENCODING") &&
                 !equalIgnoringAsciiCase(param.substr(eq + 1), "b")))
                return false;
            p = q;
        }
        if (equalIgnoringAsciiCase(name, "BEGIN") || equalIgnoringAsciiCase(name, "END") ||
            equalIgnoringAsciiCase(name, "VERSION"))
            return false;
        if (equalIgnoringAsciiCase(name, "UID")) {
            // The writer keeps a UID line only when it holds the UID kept.
            if (next != eol + 2 || first.substr(colon + 1) != origin.uid ||
                origin.uid.find_first_of("\\,; \t") != std::string::npos)
                return false;
            uid = true;
        }
        n = n || equalIgnoringAsciiCase(name, "N");
        fn = fn || equalIgnoringAsciiCase(name, "FN");
        at = next;
    }
    return n && fn && uid;
}

}  // namespace

FieldBase FieldBase::of(const Contact& c) {
    FieldBase b;
    for (int f = 0; f < kContactFieldCount; ++f)
        b.texts[static_cast<size_t>(f)] = c.text(static_cast<ContactField>(f));
    b.category = c.category();
    return b;
}

void appendKeptCard(const KeptCardParts& card, const Contact& now, const FieldBase& base,
                    std::string& out) {
    if (copiesAsItIs(card, now, base)) {
        out.append(card.card);
        return;
    }
    KeptCardWriter(card, now, base).write(out);
}

void appendKeptCard(const CardOrigin& origin, const Contact& now, const Contact& base,
                    std::string& out) {
    const KeptCardParts parts{origin.card, origin.uid, origin.version, origin.places,
                              &origin.originals};
    appendKeptCard(parts, now, FieldBase::of(base), out);
}

std::string cardOfFields(const Contact& c, const FieldOriginals& originals) {
    auto text = [&](ContactField f) {
        const std::optional<std::string>& original = originals[static_cast<size_t>(f)];
        return original ? *original : utf8Of(c.text(f));
    };
    std::string out = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    // The Name holds the family name first, as a written card reads it.
    const std::string name = text(ContactField::Name);
    const size_t blank = name.find(' ');
    const std::string family = name.substr(0, blank);
    const std::string given = blank == npos ? std::string() : name.substr(blank + 1);
    appendLine("N:" + escaped(family) + ';' + escaped(given) + ";;;", out);
    appendLine(
        "FN:" + escaped(given) + (!given.empty() && !family.empty() ? " " : "") + escaped(family),
        out);
    const struct {
        ContactField field;
        const char* head;
        const char* tail;
    } kProperties[] = {
        {ContactField::Company, "ORG:", ""},
        {ContactField::Address, "ADR:;;", ";;;;"},
        {ContactField::Phone, "TEL;TYPE=VOICE:", ""},
        {ContactField::Fax, "TEL;TYPE=FAX:", ""},
        {ContactField::EMail, "EMAIL;TYPE=INTERNET:", ""},
    };
    for (const auto& p : kProperties)
        if (const std::string t = text(p.field); !t.empty())
            appendLine(p.head + escaped(t) + p.tail, out);
    if (c.category() >= 0 && c.category() < kCategoryCount)
        appendLine(std::string("CATEGORIES:") + categoryName(c.category()), out);
    out.append("END:VCARD\r\n");
    return out;
}
