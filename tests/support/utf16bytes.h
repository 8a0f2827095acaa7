// SPDX-License-Identifier: GPL-3.0-or-later
// Text as the bytes of a UTF-16 file, for tests of the readers of exchange
// files: a byte-order mark and the units in the chosen order.
#pragma once

#include <QString>
#include <string>
#include <string_view>

enum class Utf16Order { Little, Big };

// `utf8` as UTF-16 bytes in `order`, behind the byte-order mark unless
// `mark` is false. A NUL in `utf8` becomes a NUL unit.
inline std::string utf16Bytes(std::string_view utf8, Utf16Order order, bool mark = true) {
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    std::string out;
    auto unit = [&out, order](char16_t u) {
        const char lo = static_cast<char>(u & 0xFF);
        const char hi = static_cast<char>(u >> 8);
        out.push_back(order == Utf16Order::Little ? lo : hi);
        out.push_back(order == Utf16Order::Little ? hi : lo);
    };
    if (mark)
        unit(0xFEFF);
    for (QChar c : text)
        unit(c.unicode());
    return out;
}
