// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/dial/tellink.h"

#include <string>

QUrl telLink(std::string_view phone) {
    std::string number;
    bool anyDigit = false;
    for (const char c : phone) {
        if (c >= '0' && c <= '9') {
            number += c;
            anyDigit = true;
        } else if (c == '-' || c == '.' || c == '(' || c == ')') {
            number += c;
        } else if (c == '+' && number.empty()) {
            // Only a leading "+" makes a global number; any later one
            // would be read as something else by the telephone program.
            number += c;
        }
    }
    if (!anyDigit)
        return QUrl();
    return QUrl(QStringLiteral("tel:") + QString::fromLatin1(number), QUrl::StrictMode);
}
