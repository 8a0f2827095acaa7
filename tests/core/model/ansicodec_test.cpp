// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows-1252 codec between the contacts' bytes and the screen: every
// byte value must come back unchanged, and characters the code page cannot
// hold must be recognised as such rather than stored as something else.
#include <sys/mman.h>

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uniset.h>

#include <cstring>
#include <memory>
#include <random>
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

TEST(AnsiCodec, MixedTextsTakeTheLatinFormsOfTheirScripts) {
    struct Case {
        const char16_t* text;
        const char16_t* latin;
    };
    const Case cases[] = {
        {u"王伟 Иван Петров 😀 e\u0301", u"wang wei Ivan Petrov ? é"},
        {u"김민준, 서울", u"gimminjun, seoul"},
        {u"Οδυσσέας Ελύτης", u"Odysseas Elytes"},
        {u"σ''a σ'' Σοφία", u"s''a s'' Sophia"},
        {u"Łódź Żółć Gdańsk", u"Lódz Zólc Gdansk"},
        {u"q\u0301 x\u0323\u0302 😀\u0301", u"q x ??"},
        {u"トウキョウ ひらがな", u"toukyou hiragana"},
        {u"北京Beijing 東京。Tokyo。", u"bei jingBeijing dong jing.Tokyo."},
        {u"สวัสดีครับ", u"swasdi khrab"},
        {u"مرحبا שלום", u"mrhba slwm"},
        {u"ＡＢＣ１２３", u"ABC123"},
        {u"№5 ™ ½ ≠ → …", u"No5 ™ ½ ? -> …"},
        {u"王😀 A😀 Иван😀", u"wang? A? Ivan?"},
        {u"\U00020000\U0002A6D6 \U00020000", u"he ? he"},
        {u"Ωmega 𝔘𝔫𝔦𝔠𝔬𝔡𝔢", u"Omega ???????"},
        // A character of no script of its own takes the form the script
        // around it gives it, also across characters the code page holds.
        {u"\u0345-\u03A3", u"i-S"},
        {u"\u0345-A", u"?-A"},
        {u"\u03D8;\u0345", u"?;i"},
        {u"A;\u0345", u"A;?"},
        {u"\u0152\u02D9 \u31B7", u"\u0152 ?"},
        {u"\u0152\u02D9 A", u"\u0152? A"},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        const QString latin = QString::fromUtf16(c.latin);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(ansi::latinForm(text), latin);
        const std::string bytes = ansi::encode(text);
        EXPECT_EQ(ansi::decode(bytes), latin);
        EXPECT_EQ(ansi::fromUtf8(text.toStdString()), bytes);
    }
}

// ICU's own transliteration of the whole text at once: the forms the program
// has always given, at a cost that grows with the square of the length.
QString wholeTextLatinForm(const QString& text) {
    static const std::unique_ptr<icu::Transliterator> translit = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createInstance(
            icu::UnicodeString(u"Any-Latin; Latin-ASCII"), UTRANS_FORWARD, status));
        auto* outside = new icu::UnicodeSet();
        for (int b = 0; b < 256; ++b)
            outside->add(static_cast<UChar32>(ansi::toUnicode(static_cast<unsigned char>(b))));
        outside->complement();
        outside->freeze();
        t->adoptFilter(outside);
        return t;
    }();
    if (ansi::canEncode(QStringView(text)))
        return text;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString u = icu::Normalizer2::getNFCInstance(status)->normalize(
        icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()),
                           static_cast<int32_t>(text.size())),
        status);
    translit->transliterate(u);
    QString out;
    for (int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        i += U16_LENGTH(c);
        out.append(ansi::canEncode(static_cast<char32_t>(c)) ? QChar(static_cast<char16_t>(c))
                                                             : QLatin1Char('?'));
    }
    return out;
}

TEST(AnsiCodec, LatinFormsAreThoseOfTheWholeTextAtOnce) {
    // Pieces of many scripts, characters of no script (blanks, marks, emoji,
    // punctuation), characters a script's transliterator leaves alone, and
    // letters the code page holds, in random order: every text must come out
    // as ICU gives it when it transliterates the whole text in one go.
    const char16_t* pieces[] = {
        u"王",
        u"东京",
        u"藏文",
        u"重庆",
        u"\U00020000",
        u"\U0002A6D6",
        u"〇",
        u"。",
        u"，",
        u"「",
        u"김",
        u"민준",
        u"\u1100\u1161",
        u"ひらがな",
        u"ゝ",
        u"カタカナ",
        u"ヽ",
        u"ヾ",
        u"ー",
        u"ｶﾀｶﾅﾞ",
        u"Иван",
        u"ё",
        u"Ъ",
        u"\u0518",
        u"Ελένη",
        u"σ",
        u"ς",
        u"Σ",
        u"ὁ",
        u"Ἁ",
        u"\u0314",
        u"\u0345",
        u"ᾳ",
        u"\u03D8",
        u"ไทย",
        u"สวัสดี",
        u"مرحبا",
        u"\u064B",
        u"\u0640",
        u"שלום",
        u"नमस्ते",
        u"Հայ",
        u"ქართ",
        u"ሰላም",
        u"ㄅㄆ",
        u"\u31B7",
        u"\u02C7",
        u"\u02D9",
        u"ᐊᐃ",
        u"தமிழ்",
        u"བོད",
        u"😀",
        u"👍🏽",
        u"🇩🇪",
        u"\u200D",
        u"\u0301",
        u"\u0308",
        u"\u0331",
        u"ＡＢ",
        u"№",
        u"≠",
        u"…",
        u"½",
        u"'",
        u"''",
        u" ",
        u"-",
        u";",
        u"\u00B7",
        u"42",
        u"a",
        u"y",
        u"sh",
        u"A",
        u"é",
        u"ß",
        u"Ł",
        u"ő",
        u"Æ",
        u"𝔘",
        u"ƒ",
        u"Œ",
        u"µ",
    };
    std::mt19937 random(19);
    for (int k = 0; k < 3000; ++k) {
        QString text;
        const int count = 1 + static_cast<int>(random() % (k % 100 == 0 ? 400 : 30));
        for (int i = 0; i < count; ++i)
            text += QString::fromUtf16(pieces[random() % std::size(pieces)]);
        ASSERT_EQ(ansi::latinForm(text), wholeTextLatinForm(text)) << text.toStdString();
    }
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

// A whole file is asked whether it is UTF-8 before it is read as such: past
// 2 GiB the positions no longer fit ICU's 32 bits, and the question must still
// be answered from every byte. The text is address room that reads as zeros
// (ASCII) except for the bytes written here, so it costs no memory.
TEST(AnsiCodec, Utf8OfATextBeyondTwoGibibytes) {
    const size_t size = (size_t{1} << 31) + 64;
    void* room = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(room, MAP_FAILED);
    auto* bytes = static_cast<char*>(room);
    const std::string_view text(bytes, size);
    EXPECT_FALSE(ansi::isMultiByteUtf8(text)) << "ASCII only";
    std::memcpy(bytes + size - 32, "\xC3\xA9", 2);  // é
    EXPECT_TRUE(ansi::isMultiByteUtf8(text));
    bytes[size - 1] = '\xC3';  // a sequence cut off by the end
    EXPECT_FALSE(ansi::isMultiByteUtf8(text));
    ::munmap(room, size);
}
