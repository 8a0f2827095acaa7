// The one conversion between the program's single-byte Windows-1252 texts and
// the Unicode strings of the screen and the clipboard. Everything below the
// user interface keeps the bytes as they are.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace ansi {

// Bytes to screen text; every byte value has a character.
QString decode(std::string_view bytes);

// Screen text to bytes; a character Windows-1252 cannot hold becomes
// `replacement`.
std::string encode(QStringView text, char replacement = '?');

// Whether Windows-1252 holds this character (edit fields refuse the others).
bool canEncode(char32_t ch);

// The screen character of one byte.
char32_t toUnicode(unsigned char byte);

}  // namespace ansi
