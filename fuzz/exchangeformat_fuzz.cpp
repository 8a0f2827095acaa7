// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as the head of an exchange file: telling the format must
// neither crash nor read beyond its input; a UTF-8 byte-order mark in front
// changes nothing; and a head told to be a vCard gives at least one card
// when the vCard reader reads it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/exchange/exchangeformat.h"
#include "core/exchange/vcard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<ExchangeFormat> format = sniffExchangeFormat(bytes);
    if (format && format->kind == ExchangeFormat::Kind::Delimited && format->separator != ',' &&
        format->separator != ';' && format->separator != '\t')
        std::abort();
    const bool marked = bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFF\xFE") ||
                        bytes.starts_with("\xFE\xFF");
    if (!marked && size + 3 < kExchangeSniffBytes) {
        const std::string withMark = "\xEF\xBB\xBF" + std::string(bytes);
        if (sniffExchangeFormat(withMark) != format)
            std::abort();
    }
    if (format && format->kind == ExchangeFormat::Kind::VCard && readVCards(bytes).empty())
        std::abort();
    return 0;
}
