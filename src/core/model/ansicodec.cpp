// Windows-1252 through ICU: the converter fills the tables once, ICU's UTF-8
// macros read UTF-8, and ICU's transliterator finds the Latin form of what the
// code page cannot hold. The five byte values Windows-1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) decode to the C1 control of the same value,
// as Windows itself does, so that all 256 bytes survive a round trip through
// the screen.
#include "core/model/ansicodec.h"

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/ucnv.h>
#include <unicode/uniset.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <array>
#include <cstring>
#include <memory>
#include <mutex>

namespace ansi {
namespace {

// Every character the code page holds lies below U+2200.
constexpr size_t kTableEnd = 0x2200;

struct Tables {
    std::array<char32_t, 256> toUni{};
    std::array<short, kTableEnd> byte{};
    // The UTF-8 form of each byte: length, then up to three bytes.
    std::array<std::array<char, 4>, 256> utf8{};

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
            toUni[static_cast<size_t>(b)] = cp;
        }
        if (conv != nullptr)
            ucnv_close(conv);
        byte.fill(-1);
        for (int b = 255; b >= 0; --b) {
            const char32_t u = toUni[static_cast<size_t>(b)];
            if (u < kTableEnd)
                byte[u] = static_cast<short>(b);
            auto& e = utf8[static_cast<size_t>(b)];
            int32_t len = 0;
            uint8_t out[4];
            U8_APPEND_UNSAFE(out, len, u);
            e[0] = static_cast<char>(len);
            for (int32_t k = 0; k < len; ++k)
                e[static_cast<size_t>(k) + 1] = static_cast<char>(out[k]);
        }
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

// "Any-Latin; Latin-ASCII" over the characters the code page cannot hold.
// ICU's transliterators are not safe to share between threads: one lock.
class LatinTransliterator {
public:
    LatinTransliterator() {
        UErrorCode status = U_ZERO_ERROR;
        m_translit.reset(icu::Transliterator::createInstance(
            icu::UnicodeString(u"Any-Latin; Latin-ASCII"), UTRANS_FORWARD, status));
        if (U_FAILURE(status))
            m_translit.reset();
        if (m_translit) {
            auto* outside = new icu::UnicodeSet();
            const Tables& t = tables();
            for (char32_t u : t.toUni)
                outside->add(static_cast<UChar32>(u));
            outside->complement();
            outside->freeze();
            m_translit->adoptFilter(outside);
        }
        status = U_ZERO_ERROR;
        m_nfc = icu::Normalizer2::getNFCInstance(status);
        if (U_FAILURE(status))
            m_nfc = nullptr;
    }

    void apply(icu::UnicodeString& text) {
        std::lock_guard lock(m_mutex);
        if (m_nfc != nullptr) {
            // Combined forms first, so that "e" with a combining accent finds
            // the "é" the code page holds.
            UErrorCode status = U_ZERO_ERROR;
            icu::UnicodeString composed = m_nfc->normalize(text, status);
            if (U_SUCCESS(status))
                text = composed;
        }
        if (m_translit)
            m_translit->transliterate(text);
    }

private:
    std::mutex m_mutex;
    std::unique_ptr<icu::Transliterator> m_translit;
    const icu::Normalizer2* m_nfc = nullptr;
};

LatinTransliterator& latin() {
    static LatinTransliterator t;
    return t;
}

// The bytes of a text that may hold any character: its Latin form, and "?"
// for whatever still has no byte.
void appendLatinBytes(icu::UnicodeString text, std::string& out) {
    latin().apply(text);
    const int32_t n = text.length();
    for (int32_t i = 0; i < n;) {
        const UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        const int b = byteOf(static_cast<char32_t>(c));
        out.push_back(b < 0 ? '?' : static_cast<char>(b));
    }
}

icu::UnicodeString unicodeOf(QStringView text) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()),
                              static_cast<int32_t>(text.size()));
}

// A run of at least eight ASCII bytes from `i`, skipped at once.
size_t skipAscii(const unsigned char* p, size_t i, size_t n) {
    while (i + 8 <= n) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        if ((w & 0x8080808080808080ULL) != 0)
            break;
        i += 8;
    }
    return i;
}

}  // namespace

char32_t toUnicode(unsigned char byte) {
    return tables().toUni[byte];
}

int byteOf(char32_t ch) {
    return ch < kTableEnd ? tables().byte[ch] : -1;
}

QString decode(std::string_view bytes) {
    const auto& t = tables();
    QString s;
    s.resize(static_cast<qsizetype>(bytes.size()));
    QChar* out = s.data();
    for (unsigned char b : bytes)
        *out++ = QChar(static_cast<char16_t>(t.toUni[b]));
    return s;
}

bool canEncode(QStringView text) {
    for (QChar c : text)
        if (c.isSurrogate() || byteOf(c.unicode()) < 0)
            return false;
    return true;
}

QString latinForm(QStringView text) {
    if (canEncode(text))
        return text.toString();
    icu::UnicodeString u = unicodeOf(text);
    latin().apply(u);
    QString out;
    out.reserve(u.length());
    for (int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        i += U16_LENGTH(c);
        if (byteOf(static_cast<char32_t>(c)) < 0)
            out.append(QLatin1Char('?'));
        else
            out.append(QChar(static_cast<char16_t>(c)));
    }
    return out;
}

std::string encode(QStringView text, bool* changed) {
    std::string out;
    out.reserve(static_cast<size_t>(text.size()));
    bool slow = false;
    for (QChar c : text) {
        const int b = c.isSurrogate() ? -1 : byteOf(c.unicode());
        if (b < 0) {
            slow = true;
            break;
        }
        out.push_back(static_cast<char>(b));
    }
    if (slow) {
        out.clear();
        appendLatinBytes(unicodeOf(text), out);
    }
    if (changed != nullptr)
        *changed = slow;
    return out;
}

std::string fromUtf8(std::string_view utf8, bool* changed) {
    std::string out;
    out.reserve(utf8.size());
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto n = static_cast<int32_t>(utf8.size());
    bool slow = false;
    bool broken = false;
    for (int32_t i = 0; i < n;) {
        if (p[i] < 0x80) {
            out.push_back(static_cast<char>(p[i++]));
            continue;
        }
        UChar32 c;
        U8_NEXT(p, i, n, c);
        if (c < 0) {
            broken = true;
            out.push_back('?');
            continue;
        }
        const int b = byteOf(static_cast<char32_t>(c));
        if (b < 0) {
            slow = true;
            break;
        }
        out.push_back(static_cast<char>(b));
    }
    if (slow) {
        // The whole text goes through the transliterator, so that each
        // character sees its neighbours (Han syllables are set apart by a
        // blank). A byte outside any sequence stands as U+FFFD, which has no
        // Latin form and so becomes "?".
        icu::UnicodeString u;
        for (int32_t i = 0; i < n;) {
            UChar32 c;
            U8_NEXT(p, i, n, c);
            u.append(c < 0 ? UChar32(0xFFFD) : c);
        }
        out.clear();
        appendLatinBytes(u, out);
    }
    if (changed != nullptr)
        *changed = slow || broken;
    return out;
}

void appendUtf8(std::string_view bytes, std::string& out) {
    const auto& t = tables();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        const size_t ascii = skipAscii(p, i, n);
        if (ascii > i) {
            out.append(bytes.data() + i, ascii - i);
            i = ascii;
            continue;
        }
        const auto& e = t.utf8[p[i++]];
        out.append(e.data() + 1, static_cast<size_t>(e[0]));
    }
}

bool isMultiByteUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto n = static_cast<int32_t>(bytes.size());
    bool multiByte = false;
    for (int32_t i = 0; i < n;) {
        i = static_cast<int32_t>(skipAscii(p, static_cast<size_t>(i), static_cast<size_t>(n)));
        if (i >= n)
            break;
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        UChar32 c;
        U8_NEXT(p, i, n, c);
        if (c < 0)
            return false;
        multiByte = true;
    }
    return multiByte;
}

bool hasHighBytes(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = skipAscii(p, 0, n);
    for (; i < n; ++i)
        if (p[i] & 0x80)
            return true;
    return false;
}

}  // namespace ansi
