// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/commands/mailtolink.h"

#include "core/model/ansicodec.h"

// Encodes the address before joining it to the scheme, so strict parsing meets finished escapes:
// "a?b" gives "mailto:a%3Fb".
QUrl mailtoLink(std::string_view email) {
    const QString address = ansi::decode(email).trimmed();
    if (address.isEmpty())
        return QUrl();
    const QByteArray encoded = QUrl::toPercentEncoding(address, QByteArrayLiteral("@"));
    return QUrl(QStringLiteral("mailto:") + QString::fromLatin1(encoded), QUrl::StrictMode);
}
