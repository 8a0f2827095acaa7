// SPDX-License-Identifier: GPL-3.0-or-later
// The first step of every exchange reader: the bytes of a file as they
// arrive, turned into the text the readers split. A file that begins with the
// byte-order mark of UTF-16 (FF FE little-endian, FE FF big-endian) is
// decoded to UTF-8 behind the UTF-8 mark, so that the readers take it as any
// UTF-8 file; any other file passes as it is. A NUL is never text: it goes,
// from the bytes of any file and from decoded UTF-16 alike.
#pragma once

#include <string>
#include <string_view>

class ExchangeTextDecoder {
public:
    // The text of the next bytes; valid until the next call. A UTF-16 unit or
    // surrogate pair split between two pieces comes out whole with the
    // second.
    std::string_view feed(std::string_view bytes);
    // What the end of the file completes: a byte held back while the mark
    // was undecided; a unit cut off or a lone surrogate becomes U+FFFD.
    std::string_view finish();
    // Whether the file is UTF-16 (known once two bytes have arrived).
    bool utf16() const { return m_mode == Mode::Utf16LE || m_mode == Mode::Utf16BE; }

private:
    enum class Mode { Undecided, Bytes, Utf16LE, Utf16BE };

    std::string_view passBytes(std::string_view bytes);
    void decodeUtf16(std::string_view bytes);
    void appendCodePoint(char32_t c);

    Mode m_mode = Mode::Undecided;
    std::string m_out;
    char m_held = 0;  // a first byte that may begin a mark
    bool m_holding = false;
    bool m_oddByte = false;  // half of a UTF-16 unit waits in m_held
    char16_t m_high = 0;     // a high surrogate waiting for its pair
};

// Removes every NUL from `text` in place.
void dropNuls(std::string& text);

// `bytes` without its NULs: itself when it holds none, else a copy in
// `scratch`.
std::string_view withoutNuls(std::string_view bytes, std::string& scratch);

// The length of the program's bytes in UTF-8 (ansi::appendUtf8).
size_t utf8LengthOf(std::string_view bytes);
