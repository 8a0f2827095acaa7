// Windows-1252 through ICU's converter, flattened into two tables once. The
// five byte values Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) decode to the C1 control of the same value, as Windows itself does,
// so that all 256 bytes survive a round trip through the screen.
#include "model/ansicodec.h"

#include <unicode/ucnv.h>

#include <QList>

#include <array>
#include <unordered_map>

namespace ansi {
namespace {

struct Tables {
    std::array<char32_t, 256> toUni{};
    std::unordered_map<char32_t, unsigned char> fromUni;

    Tables() {
        UErrorCode status = U_ZERO_ERROR;
        UConverter* conv = ucnv_open("windows-1252", &status);
        for (int b = 0; b < 256; ++b) {
            char32_t cp = static_cast<char32_t>(b);
            if (conv != nullptr && U_SUCCESS(status)) {
                char in[1] = {static_cast<char>(b)};
                UChar out[4];
                UErrorCode st = U_ZERO_ERROR;
                ucnv_reset(conv);
                int32_t n = ucnv_toUChars(conv, out, 4, in, 1, &st);
                if (U_SUCCESS(st) && n == 1 && out[0] != 0xFFFD && out[0] != 0x1A)
                    cp = out[0];
            } else if (b >= 0x80 && b <= 0x9F) {
                static constexpr char16_t c1[32] = {
                    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
                cp = c1[b - 0x80];
            }
            toUni[b] = cp;
            fromUni.emplace(cp, static_cast<unsigned char>(b));
        }
        if (conv != nullptr)
            ucnv_close(conv);
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

}  // namespace

char32_t toUnicode(unsigned char byte) {
    return tables().toUni[byte];
}

QString decode(std::string_view bytes) {
    const auto& t = tables();
    QString s;
    s.reserve(static_cast<qsizetype>(bytes.size()));
    for (unsigned char b : bytes)
        s.append(QChar(static_cast<char16_t>(t.toUni[b])));
    return s;
}

bool canEncode(char32_t ch) {
    return tables().fromUni.count(ch) != 0;
}

std::string encode(QStringView text, char replacement) {
    const auto& t = tables();
    std::string out;
    out.reserve(static_cast<size_t>(text.size()));
    for (char32_t cp : text.toUcs4()) {
        auto it = t.fromUni.find(cp);
        out.push_back(it == t.fromUni.end() ? replacement : static_cast<char>(it->second));
    }
    return out;
}

}  // namespace ansi
