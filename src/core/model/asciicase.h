// SPDX-License-Identifier: GPL-3.0-or-later
// Case without regard to the code page: only a to z and A to Z fold onto
// each other; every other byte, accented Windows-1252 letters included,
// stays as it is. Quick find, Find, the names in the settings file, the
// keywords of a vCard and the column names of other address books compare
// this way. Also the other ASCII rules the file readers share: hexadecimal
// digits and blanks around a word.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

constexpr char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// asciiUpper of every byte, for the loops that fold millions of them.
inline constexpr std::array<unsigned char, 256> kAsciiUpper = [] {
    std::array<unsigned char, 256> t{};
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = static_cast<unsigned char>(asciiUpper(static_cast<char>(i)));
    return t;
}();

constexpr bool equalIgnoringAsciiCase(char a, char b) {
    return kAsciiUpper[static_cast<unsigned char>(a)] == kAsciiUpper[static_cast<unsigned char>(b)];
}

constexpr bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!equalIgnoringAsciiCase(a[i], b[i]))
            return false;
    return true;
}

// The value of a hexadecimal digit in either case; -1 for any other byte.
constexpr int hexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = asciiUpper(c);
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// The blanks of a line's words (a vCard's), and every ASCII white space.
inline constexpr std::string_view kSpaceAndTab = " \t";
inline constexpr std::string_view kAsciiWhiteSpace = " \t\v\f\r\n";

// `s` without the bytes of `blanks` (all of them at most a blank) at either
// end.
constexpr std::string_view trimmedOf(std::string_view s, std::string_view blanks) {
    // Most words stand without blanks around them.
    if (s.empty() || (s.front() > ' ' && s.back() > ' '))
        return s;
    const size_t first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}
