// The Windows-1252 codec between the contacts' bytes and the screen: every
// byte value must come back unchanged, and characters the code page cannot
// hold must be recognised as such rather than stored as something else.
#include <gtest/gtest.h>

#include <string>

#include "model/ansicodec.h"

TEST(AnsiCodec, EveryByteRoundTrips) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    QString screen = ansi::decode(all);
    ASSERT_EQ(screen.size(), 256);
    EXPECT_EQ(ansi::encode(screen), all);
    for (int b = 0; b < 256; ++b) {
        char32_t ch = ansi::toUnicode(static_cast<unsigned char>(b));
        EXPECT_TRUE(ansi::canEncode(ch)) << "byte " << b;
        EXPECT_EQ(screen.at(b).unicode(), ch) << "byte " << b;
    }
}

TEST(AnsiCodec, DecodesTheCodePage) {
    struct Case {
        unsigned char byte;
        char32_t ch;
    };
    const Case cases[] = {
        {0x41, U'A'},
        {0x80, U'\u20AC'},
        {0x8A, U'\u0160'},
        {0x93, U'\u201C'},
        {0x9F, U'\u0178'},
        {0xA0, U'\u00A0'},
        {0xC4, U'\u00C4'},
        {0xE9, U'\u00E9'},
        {0xFF, U'\u00FF'},
        {0x00, U'\0'},
        // The five bytes the code page leaves undefined keep their value.
        {0x81, U'\u0081'},
        {0x8D, U'\u008D'},
        {0x8F, U'\u008F'},
        {0x90, U'\u0090'},
        {0x9D, U'\u009D'},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ansi::toUnicode(c.byte), c.ch) << "byte " << int(c.byte);
    EXPECT_EQ(ansi::decode("M\xFCller \x80 5"), QStringLiteral(u"Müller € 5"));
}

TEST(AnsiCodec, CharactersOutsideTheCodePageAreRefusedAndReplaced) {
    // Latin-1 characters that Windows-1252 replaced by other ones in 0x80..0x9F,
    // other scripts, and a character outside the basic plane.
    for (char32_t ch :
         {U'\u0080', U'\u0085', U'\u009F', U'\u0100', U'\u4E2D', U'\u20AD', U'\U0001F600'})
        EXPECT_FALSE(ansi::canEncode(ch)) << std::hex << unsigned(ch);
    EXPECT_EQ(ansi::encode(QStringView(u"a\u4E2Db")), "a?b");
    // A surrogate pair is one character and becomes one replacement.
    EXPECT_EQ(ansi::encode(QStringView(u"x\U0001F600y"), '_'), "x_y");
    EXPECT_EQ(ansi::encode(QStringView(u"\u20AC\u00E9")), "\x80\xE9");
}
