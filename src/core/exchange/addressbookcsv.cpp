// SPDX-License-Identifier: GPL-3.0-or-later
// Column names as the programs write them in English. Google writes several
// values of one kind into one cell, separated by " ::: "; the first counts.
#include "core/exchange/addressbookcsv.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <set>

#include "core/model/asciicase.h"

namespace {

// Cuts spaces and tabs from both ends, then lowers each letter through asciiLower. Blanks inside
// stay, so a header name with two spaces between its words matches none of the tables below, whose
// keys must already be in this folded form.
std::string folded(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    std::string out(s);
    for (char& c : out)
        c = asciiLower(c);
    return out;
}

// Writes `rest` on success alone; after a false return it still holds what the caller put there.
// When `s` equals the prefix the result is true with an empty `rest`.
bool startsWith(std::string_view s, std::string_view prefix, std::string_view& rest) {
    if (!s.starts_with(prefix))
        return false;
    rest = s.substr(prefix.size());
    return true;
}

// "phone 2 - value" -> group 2, rest "value".
bool numbered(std::string_view s, std::string_view kind, int& group, std::string_view& rest) {
    // The view `r` may be read here because startsWith() is tested first and has filled it by
    // then; the empty test guards r[0] for a name that ends right after the kind.
    std::string_view r;
    if (!startsWith(s, kind, r) || r.empty() || !std::isdigit(static_cast<unsigned char>(r[0])))
        return false;
    group = 0;
    size_t i = 0;
    // The bound on `group` keeps a long run of digits from overflowing the int: no digit is added
    // once it has reached 1000, so it ends at 9999 at most. For "phone 12345 - value" the loop
    // stops at 1234, the remainder "5 - value" lacks the " - ", and the name is refused.
    while (i < r.size() && std::isdigit(static_cast<unsigned char>(r[i])) && group < 1000)
        group = group * 10 + (r[i++] - '0');
    return startsWith(r.substr(i), " - ", rest);
}

// A part that is not in the table gives None, so that column is passed over when records are
// mapped.
ColumnRole addressPart(std::string_view rest) {
    static const std::map<std::string_view, ColumnRole> parts = {
        {"formatted", ColumnRole::Formatted},
        {"street", ColumnRole::Street},
        {"city", ColumnRole::City},
        {"region", ColumnRole::Region},
        {"postal code", ColumnRole::PostalCode},
        {"country", ColumnRole::Country},
    };
    auto it = parts.find(rest);
    return it == parts.end() ? ColumnRole::None : it->second;
}

// Expects a name already passed through folded(). Exact names are looked up first, then the
// numbered families: "phone 2 - value" becomes PhoneValue in group 2, which ties it to the label
// column carrying the same number.
ColumnMeaning google(std::string_view n) {
    static const std::map<std::string_view, ColumnRole> plain = {
        {"first name", ColumnRole::Given},
        {"given name", ColumnRole::Given},
        {"middle name", ColumnRole::Additional},
        {"additional name", ColumnRole::Additional},
        {"last name", ColumnRole::Family},
        {"family name", ColumnRole::Family},
        {"name", ColumnRole::FullName},
        {"file as", ColumnRole::FullName},
        {"organization name", ColumnRole::Company},
    };
    if (auto it = plain.find(n); it != plain.end())
        return {it->second, 0};
    int g = 0;
    std::string_view rest;
    if (numbered(n, "phone ", g, rest)) {
        if (rest == "value")
            return {ColumnRole::PhoneValue, g};
        if (rest == "label" || rest == "type")
            return {ColumnRole::PhoneLabel, g};
    } else if (numbered(n, "e-mail ", g, rest)) {
        // The number is dropped, since all e-mail columns compete for one field and column order
        // decides between them.
        if (rest == "value")
            return {ColumnRole::Email, 0};
    } else if (numbered(n, "address ", g, rest)) {
        return {addressPart(rest), g};
    } else if (numbered(n, "organization ", g, rest)) {
        // Further organizations fall through to the empty meaning, so the company can come from
        // the first one alone.
        if (g == 1 && rest == "name")
            return {ColumnRole::Company, 0};
    }
    return {};
}

// Works from the exact to the loose: whole names, then address parts behind a group word, then any
// name that mentions a fax or a phone. "home street" gives Street in group 2, while "home fax"
// finds no address part and reaches the loose test.
ColumnMeaning outlook(std::string_view n) {
    static const std::map<std::string_view, ColumnRole> plain = {
        {"first name", ColumnRole::Given},
        {"middle name", ColumnRole::Additional},
        {"last name", ColumnRole::Family},
        {"company", ColumnRole::Company},
        {"e-mail address", ColumnRole::Email},
        {"e-mail 2 address", ColumnRole::Email},
        {"e-mail 3 address", ColumnRole::Email},
        {"pager", ColumnRole::Phone},
        {"callback", ColumnRole::Phone},
        {"isdn", ColumnRole::Phone},
        {"telex", ColumnRole::Phone},
    };
    if (auto it = plain.find(n); it != plain.end())
        return {it->second, 0};
    static const std::array<std::string_view, 3> groups = {"business ", "home ", "other "};
    // Finding the group word is not enough to settle the column. "business phone" matches
    // "business ", but "phone" is no address part, so the loop runs out and the tests below take
    // it.
    for (size_t g = 0; g < groups.size(); ++g) {
        std::string_view rest;
        if (!startsWith(n, groups[g], rest))
            continue;
        static const std::map<std::string_view, ColumnRole> parts = {
            {"address", ColumnRole::Formatted},
            {"street", ColumnRole::Street},
            {"street 2", ColumnRole::Street2},
            {"street 3", ColumnRole::Street2},
            {"city", ColumnRole::City},
            {"state", ColumnRole::Region},
            {"postal code", ColumnRole::PostalCode},
            {"country", ColumnRole::Country},
            {"country/region", ColumnRole::Country},
        };
        if (auto it = parts.find(rest); it != parts.end())
            return {it->second, static_cast<int>(g) + 1};
    }
    // Fax is tested before phone, so a name holding both words counts as a fax.
    if (n.find("fax") != std::string_view::npos)
        return {ColumnRole::Fax, 0};
    if (n.find("phone") != std::string_view::npos)
        return {ColumnRole::Phone, 0};
    return {};
}

// Unlike outlook(), this has no loose match at the end: a name outside both tables is ignored.
// Here "work address" is the street line, with "work address 2" added to it, and not a whole
// formatted address.
ColumnMeaning thunderbird(std::string_view n) {
    static const std::map<std::string_view, ColumnRole> plain = {
        {"first name", ColumnRole::Given},      {"last name", ColumnRole::Family},
        {"display name", ColumnRole::FullName}, {"organization", ColumnRole::Company},
        {"primary email", ColumnRole::Email},   {"secondary email", ColumnRole::Email},
        {"work phone", ColumnRole::Phone},      {"home phone", ColumnRole::Phone},
        {"mobile number", ColumnRole::Phone},   {"pager number", ColumnRole::Phone},
        {"fax number", ColumnRole::Fax},
    };
    if (auto it = plain.find(n); it != plain.end())
        return {it->second, 0};
    static const std::array<std::string_view, 2> groups = {"work ", "home "};
    for (size_t g = 0; g < groups.size(); ++g) {
        std::string_view rest;
        if (!startsWith(n, groups[g], rest))
            continue;
        static const std::map<std::string_view, ColumnRole> parts = {
            {"address", ColumnRole::Street},     {"address 2", ColumnRole::Street2},
            {"city", ColumnRole::City},          {"state", ColumnRole::Region},
            {"zipcode", ColumnRole::PostalCode}, {"country", ColumnRole::Country},
        };
        if (auto it = parts.find(rest); it != parts.end())
            return {it->second, static_cast<int>(g) + 1};
    }
    return {};
}

// The first of Google's " ::: "-separated values.
std::string_view firstValue(std::string_view v) {
    // The blanks belong to the separator, so "a:::b" stays one value while "a ::: b" gives "a".
    // The result is a view into the caller's text.
    const size_t sep = v.find(" ::: ");
    return sep == std::string_view::npos ? v : v.substr(0, sep);
}

// Looks for "fax" anywhere in the label and in any case, so "Work Fax" counts; an empty label does
// not.
bool saysFax(std::string_view label) {
    return folded(label).find("fax") != std::string::npos;
}

}  // namespace

// Collects the folded names in a set, so column order and extra columns do not matter, and picks
// one naming scheme by the names that must be present. Without a match the caller,
// ExchangeFileReader, goes on to treat the line as data.
std::optional<std::vector<ColumnMeaning>> knownHeaderColumns(
    const std::vector<std::string>& names) {
    std::set<std::string> have;
    for (const std::string& n : names)
        have.insert(folded(n));
    auto all = [&have](std::initializer_list<const char*> need) {
        return std::all_of(need.begin(), need.end(),
                           [&have](const char* n) { return have.count(n) != 0; });
    };
    ColumnMeaning (*meaning)(std::string_view) = nullptr;
    // The schemes share names such as "first name" and "last name", so each test also asks for
    // names that set its export apart. The first test that holds wins.
    if (all({"first name", "last name", "display name", "primary email"}))
        meaning = thunderbird;
    else if (all({"given name", "family name", "group membership"}) ||
             all({"first name", "last name", "organization name", "labels"}))
        meaning = google;  // the older form, then the current one
    else if (all({"first name", "last name", "e-mail address"}) &&
             (have.count("business phone") != 0 || have.count("mobile phone") != 0 ||
              have.count("home phone") != 0))
        meaning = outlook;
    if (meaning == nullptr)
        return std::nullopt;
    std::vector<ColumnMeaning> columns;
    columns.reserve(names.size());
    // Every name gets an entry, None included, because mapKnownRecord() pairs columns and values
    // by index. The folded string is a temporary that ends with this statement; a meaning keeps
    // just a role and a number, so no view into it survives.
    for (const std::string& n : names)
        columns.push_back(meaning(folded(n)));
    return columns;
}

// Goes through the record twice, first for the phone labels and then for the values, and picks the
// address at the end, when the parts of each group have been gathered.
ForeignContact mapKnownRecord(const std::vector<ColumnMeaning>& columns,
                              const std::vector<std::string>& values) {
    ForeignContact f;
    // A record may be shorter or longer than the header: missing cells leave their fields as they
    // are, surplus ones are ignored.
    const size_t n = std::min(columns.size(), values.size());
    std::map<int, std::string_view> phoneLabels;
    // Labels need their own pass because a value column may stand before its label. The map holds
    // views into `values`, which outlives it.
    for (size_t i = 0; i < n; ++i)
        if (columns[i].role == ColumnRole::PhoneLabel)
            phoneLabels[columns[i].group] = values[i];

    struct Address {
        std::string formatted;
        std::string parts[5];  // street, city, region, postal code, country
    };
    std::vector<std::pair<int, Address>> addresses;  // in the order of their first column
    // Finds the group's address or appends an empty one. Appending can move the stored addresses,
    // so a returned reference must not be used after the next call.
    auto address = [&addresses](int group) -> Address& {
        for (auto& [g, a] : addresses)
            if (g == group)
                return a;
        return addresses.emplace_back(group, Address{}).second;
    };
    // The first non-empty value stays. With an empty home phone, then mobile "555-0100" and pager
    // "555-0199", the phone becomes "555-0100" and the pager is dropped.
    auto firstOf = [](std::string& into, std::string_view v) {
        v = firstValue(v);
        if (into.empty() && !v.empty())
            into.assign(v);
    };
    for (size_t i = 0; i < n; ++i) {
        const std::string& v = values[i];
        const ColumnMeaning& c = columns[i];
        switch (c.role) {
            case ColumnRole::None:
            case ColumnRole::PhoneLabel:
                break;
            case ColumnRole::Given:
                firstOf(f.given, v);
                break;
            case ColumnRole::Additional:
                firstOf(f.additional, v);
                break;
            case ColumnRole::Family:
                firstOf(f.family, v);
                break;
            case ColumnRole::FullName:
                firstOf(f.formattedName, v);
                break;
            case ColumnRole::Company:
                firstOf(f.company, v);
                break;
            case ColumnRole::Phone:
                firstOf(f.phone, v);
                break;
            case ColumnRole::Fax:
                firstOf(f.fax, v);
                break;
            case ColumnRole::Email:
                firstOf(f.email, v);
                break;
            case ColumnRole::PhoneValue:
                // A number without a label column reads an empty label here and so counts as a
                // phone. With label 2 "Work Fax", value 2 goes to the fax field.
                firstOf(saysFax(phoneLabels[c.group]) ? f.fax : f.phone, v);
                break;
            case ColumnRole::Formatted:
                address(c.group).formatted = v;
                break;
            case ColumnRole::Street:
            case ColumnRole::Street2: {
                std::string& street = address(c.group).parts[0];
                // Street lines gather in column order: "1 Main St" and then "Suite 4" give "1 Main
                // St, Suite 4". The test keeps an empty second line from leaving a trailing comma.
                if (!v.empty())
                    street.append(street.empty() ? "" : ", ").append(v);
                break;
            }
            case ColumnRole::City:
                address(c.group).parts[1] = v;
                break;
            case ColumnRole::Region:
                address(c.group).parts[2] = v;
                break;
            case ColumnRole::PostalCode:
                address(c.group).parts[3] = v;
                break;
            case ColumnRole::Country:
                address(c.group).parts[4] = v;
                break;
        }
    }
    // An address entry exists even when all its cells were empty, so the search goes on until one
    // yields text.
    for (const auto& [g, a] : addresses) {
        // The one-line form serves for the test alone; the cell itself is stored as it came, line
        // breaks included.
        if (!oneLine(a.formatted).empty()) {
            f.address = a.formatted;
            break;
        }
        std::string joined;
        for (const std::string& p : a.parts) {
            // Parts are made one line each before joining, and empty ones are skipped: "1 Main
            // St", "Springfield", no region, "12345" gives "1 Main St, Springfield, 12345".
            const std::string line = oneLine(p);
            if (line.empty())
                continue;
            joined.append(joined.empty() ? "" : ", ").append(line);
        }
        if (!joined.empty()) {
            f.address = joined;
            break;
        }
    }
    return f;
}
