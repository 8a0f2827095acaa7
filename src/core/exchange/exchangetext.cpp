// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/exchange/exchangetext.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/model/ansicodec.h"

namespace {

// Turns the bytes of an exchange file, as they arrive in pieces, into text without NULs. The first
// two bytes decide the mode: a UTF-16 mark has everything after it decoded to UTF-8 behind a UTF-8
// mark, and anything else passes through as bytes. State carried between calls lets a piece end
// inside the mark, a code unit or a surrogate pair, so finish() has to follow the last feed() to
// flush what is still held. Returned views may point into the decoder's own buffer, which later
// calls overwrite.
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr char32_t kReplacement = 0xFFFD;

bool isHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}

bool isLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

}  // namespace

void dropNuls(std::string& text) {
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
}

// Copies only when a NUL is present, so the result views either `bytes` or `scratch`, and both
// must outlive its use. The empty test also keeps a null data pointer away from memchr.
std::string_view withoutNuls(std::string_view bytes, std::string& scratch) {
    if (bytes.empty() || std::memchr(bytes.data(), '\0', bytes.size()) == nullptr)
        return bytes;
    scratch.assign(bytes);
    dropNuls(scratch);
    return scratch;
}

// The table is filled once, on the first call, by converting each of the 256 byte values alone;
// summing works because a byte's converted length does not depend on its neighbours.
size_t utf8LengthOf(std::string_view bytes) {
    static const std::array<unsigned char, 256> lengths = [] {
        std::array<unsigned char, 256> t{};
        for (int b = 0; b < 256; ++b) {
            const char c = static_cast<char>(b);
            std::string one;
            ansi::appendUtf8(std::string_view(&c, 1), one);
            t[static_cast<size_t>(b)] = static_cast<unsigned char>(one.size());
        }
        return t;
    }();
    size_t n = 0;
    for (char c : bytes)
        n += lengths[static_cast<unsigned char>(c)];
    return n;
}

std::string_view ExchangeTextDecoder::feed(std::string_view bytes) {
    if (m_mode == Mode::Undecided) {
        if (bytes.empty())
            return {};
        if (!m_holding) {
            const unsigned char first = static_cast<unsigned char>(bytes[0]);
            if (first != 0xFF && first != 0xFE) {
                m_mode = Mode::Bytes;
                return passBytes(bytes);
            }
            // A lone first byte cannot settle the mode, so it waits for the next non-empty piece
            // or for finish().
            if (bytes.size() == 1) {
                m_held = bytes[0];
                m_holding = true;
                return {};
            }
            m_held = bytes[0];
            bytes.remove_prefix(1);
        }
        m_holding = false;
        const unsigned char a = static_cast<unsigned char>(m_held);
        const unsigned char b = static_cast<unsigned char>(bytes[0]);
        if (a == 0xFF && b == 0xFE) {
            m_mode = Mode::Utf16LE;
        } else if (a == 0xFE && b == 0xFF) {
            m_mode = Mode::Utf16BE;
        } else {
            // The held byte was not part of a mark, so it goes back in front of the rest.
            m_mode = Mode::Bytes;
            m_out.assign(1, m_held);
            m_out.append(bytes);
            dropNuls(m_out);
            return m_out;
        }
        bytes.remove_prefix(1);
        // The mark tells the reader behind this decoder to take the text as UTF-8.
        m_out.assign(kUtf8Mark);
        decodeUtf16(bytes);
        return m_out;
    }
    if (m_mode == Mode::Bytes)
        return passBytes(bytes);
    m_out.clear();
    decodeUtf16(bytes);
    return m_out;
}

std::string_view ExchangeTextDecoder::finish() {
    m_out.clear();
    if (m_holding) {
        m_holding = false;
        m_mode = Mode::Bytes;
        m_out.assign(1, m_held);
    } else if (utf16()) {
        // A high surrogate and an odd byte left over together yield a single replacement
        // character.
        if (m_high != 0 || m_oddByte)
            appendCodePoint(kReplacement);
        m_high = 0;
        m_oddByte = false;
    }
    return m_out;
}

std::string_view ExchangeTextDecoder::passBytes(std::string_view bytes) {
    return withoutNuls(bytes, m_out);
}

// Callers pass no surrogates, which the three-byte branch would encode as malformed UTF-8.
// Example: 0x20AC becomes E2 82 AC.
void ExchangeTextDecoder::appendCodePoint(char32_t c) {
    if (c < 0x80) {
        if (c != 0)
            m_out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        m_out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        m_out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        m_out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        m_out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        m_out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        m_out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        m_out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        m_out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        m_out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

void ExchangeTextDecoder::decodeUtf16(std::string_view bytes) {
    // At most three bytes of UTF-8 for every two of UTF-16.
    m_out.reserve(m_out.size() + bytes.size() / 2 * 3 + 8);
    const bool little = m_mode == Mode::Utf16LE;
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        unsigned char lo, hi;
        // Completes the unit split by the previous piece; this can happen only in the first round,
        // and later pairs then start at odd offsets.
        if (m_oddByte) {
            m_oddByte = false;
            const unsigned char first = static_cast<unsigned char>(m_held);
            const unsigned char second = static_cast<unsigned char>(bytes[i]);
            lo = little ? first : second;
            hi = little ? second : first;
            ++i;
        } else if (i + 1 < n) {
            const unsigned char first = static_cast<unsigned char>(bytes[i]);
            const unsigned char second = static_cast<unsigned char>(bytes[i + 1]);
            lo = little ? first : second;
            hi = little ? second : first;
            i += 2;
        } else {
            m_held = bytes[i];
            m_oddByte = true;
            break;
        }
        const char16_t unit = static_cast<char16_t>(hi << 8 | lo);
        if (m_high != 0) {
            const char16_t high = m_high;
            m_high = 0;
            if (isLowSurrogate(unit)) {
                // Example: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                appendCodePoint(0x10000 + ((char32_t{high} - 0xD800) << 10) +
                                (char32_t{unit} - 0xDC00));
                continue;
            }
            // The high surrogate stayed unpaired; the current unit is still judged on its own
            // below and may itself open a new pair.
            appendCodePoint(kReplacement);
        }
        if (isHighSurrogate(unit))
            m_high = unit;
        else if (isLowSurrogate(unit))
            appendCodePoint(kReplacement);
        else
            appendCodePoint(unit);
    }
}
