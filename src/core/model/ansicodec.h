// SPDX-License-Identifier: GPL-3.0-or-later
// The one conversion between the program's single-byte Windows-1252 texts and
// the Unicode of the screen, the clipboard and UTF-8 files. Everything below
// the user interface and the file readers keeps the bytes as they are.
//
// A character that Windows-1252 cannot hold is never dropped: it becomes its
// nearest Latin form (ICU's "Any-Latin; Latin-ASCII", applied only to such
// characters, so that letters the code page holds stay as they are), and "?"
// only where no Latin form exists.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace ansi {

// Bytes to screen text; every byte value has a character.
QString decode(std::string_view bytes);

// The screen character of one byte.
char32_t toUnicode(unsigned char byte);

// The byte of a character, or -1 when Windows-1252 cannot hold it.
int byteOf(char32_t ch);

// Whether Windows-1252 holds this character.
inline bool canEncode(char32_t ch) {
    return byteOf(ch) >= 0;
}

// Whether every character of the text has a byte.
bool canEncode(QStringView text);

// The text with every character Windows-1252 cannot hold put in its nearest
// Latin form; the result can be encoded whole. `text` itself when nothing
// needed a change.
QString latinForm(QStringView text);

// Screen text to bytes, through latinForm(). `changed`, when given, tells
// whether a character had to be put in another form.
std::string encode(QStringView text, bool* changed = nullptr);

// UTF-8 to bytes, through latinForm(); a byte that is not part of a
// well-formed sequence becomes "?". `changed` as for encode().
std::string fromUtf8(std::string_view utf8, bool* changed = nullptr);

// Bytes to UTF-8, appended to `out`.
void appendUtf8(std::string_view bytes, std::string& out);

// Whether these bytes are well-formed UTF-8 with at least one multi-byte
// sequence (plain ASCII reads the same either way).
bool isMultiByteUtf8(std::string_view bytes);

// Whether the bytes hold any byte above 0x7F.
bool hasHighBytes(std::string_view bytes);

}  // namespace ansi
