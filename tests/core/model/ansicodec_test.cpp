// The Windows-1252 codec between the contacts' bytes and the screen: every
// byte value must come back unchanged, and characters the code page cannot
// hold must be recognised as such rather than stored as something else.
#include <gtest/gtest.h>

#include <string>

#include "core/model/ansicodec.h"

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

TEST(AnsiCodec, CharactersOutsideTheCodePageTakeTheirLatinForm) {
    // Latin-1 characters that Windows-1252 replaced by other ones in 0x80..0x9F,
    // other scripts, and a character outside the basic plane.
    for (char32_t ch :
         {U'\u0080', U'\u0085', U'\u009F', U'\u0100', U'\u4E2D', U'\u20AD', U'\U0001F600'})
        EXPECT_FALSE(ansi::canEncode(ch)) << std::hex << unsigned(ch);

    struct Case {
        const char* what;
        const char* utf8;
        std::string bytes;
        bool changed;
    };
    const Case cases[] = {
        // Only what the code page cannot hold changes: "ó" stays.
        {"Polish", "Łukasz Żółć", "Lukasz Z\xF3lc", true},
        {"Cyrillic", "Иван Петров", "Ivan Petrov", true},
        {"Han", "王伟", "wang wei", true},
        {"Greek", "Ελένη", "Elene", true},
        {"the code page's own letters stay", "Müller Straße é € Š",
         "M\xFCller Stra\xDF"
         "e \xE9 \x80 \x8A",
         false},
        {"a combining accent finds the letter", "e\xCC\x81", "\xE9", true},
        {"no Latin form", "a\xF0\x9F\x98\x80z", "a?z", true},
        {"a lone surrogate's bytes", "x\xED\xA0\x80y", "x???y", true},
        {"plain ASCII", "Smith, John", "Smith, John", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool changed = !c.changed;
        EXPECT_EQ(ansi::fromUtf8(c.utf8, &changed), c.bytes);
        EXPECT_EQ(changed, c.changed);
        const QString screen = QString::fromUtf8(c.utf8);
        if (!screen.contains(QChar::ReplacementCharacter)) {
            EXPECT_EQ(ansi::encode(screen), c.bytes);
            EXPECT_EQ(ansi::latinForm(screen), ansi::decode(c.bytes));
        }
    }
    // A surrogate pair is one character and becomes one replacement.
    EXPECT_EQ(ansi::encode(QStringView(u"x\U0001F600y")), "x?y");
}

TEST(AnsiCodec, Utf8BothWays) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    std::string utf8;
    ansi::appendUtf8(all, utf8);
    EXPECT_EQ(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())),
              ansi::decode(all));
    EXPECT_TRUE(ansi::isMultiByteUtf8(utf8));
    bool changed = true;
    EXPECT_EQ(ansi::fromUtf8(utf8, &changed), all);
    EXPECT_FALSE(changed);

    struct Case {
        std::string bytes;
        bool multiByte;
    };
    const Case cases[] = {
        {"plain", false},
        {"M\xC3\xBCller", true},
        {"M\xFCller", false},
        {"\xC0\xAF", false},
        {"\xED\xA0\x80", false},
        {"ab\xC3", false},
        {"\xF4\x90\x80\x80", false},
        {"\xF0\x9F\x98\x80", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ansi::isMultiByteUtf8(c.bytes), c.multiByte) << c.bytes;
}
