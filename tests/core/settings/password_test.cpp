// SPDX-License-Identifier: GPL-3.0-or-later
// The password's stored form: PBKDF2-HMAC-SHA256 against published vectors,
// the hashed form, and how a stored text is checked.
#include <gtest/gtest.h>

#include <regex>

#include "core/settings/password.h"

namespace {

// Checks the key derivation against known results, then the text made from a password, then how an
// entered password is compared with a stored text. The later tests build on the earlier ones: the
// hashed form is put together again from the derivation, and a well-formed text is damaged in many
// ways to see it treated as plain. Bytes are compared as lower-case hex, which this helper makes
// and which is also the notation inside the stored form.
std::string hex(const std::vector<unsigned char>& b) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : b) {
        // High half first: 0xab gives 'a', then 'b'. The bytes are unsigned, so both indexes stay
        // within 0..15.
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

// Takes the characters as raw bytes; for a literal the terminator is not included.
std::vector<unsigned char> bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

TEST(Pbkdf2Sha256, PublishedVectors) {
    // RFC 7914, section 11, and the widely used SHA-256 companion vectors of
    // RFC 6070.
    const struct {
        const char* password;
        const char* salt;
        int iterations;
        // In bytes, so the expected key has twice as many digits. SHA-256 yields 32 bytes at a
        // time: 64 needs two whole blocks, and 40 needs a second one cut to 8 bytes.
        size_t length;
        const char* key;
    } vectors[] = {
        {"passwd", "salt", 1, 64,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {"Password", "NaCl", 80000, 64,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
         "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
        {"password", "salt", 1, 32,
         "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
        {"password", "salt", 4096, 32,
         "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 40,
         "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"},
    };
    for (const auto& v : vectors)
        EXPECT_EQ(hex(Pbkdf2Sha256(v.password, bytes(v.salt), v.iterations, v.length)), v.key)
            << v.password;
}

TEST(HashPassword, StoredFormWithFreshSalt) {
    const std::string a = HashPassword("SECRET");
    const std::string b = HashPassword("SECRET");
    // 100000 iterations, a salt of 16 bytes as 32 digits and a key of 32 bytes as 64 digits,
    // separated by '$'.
    const std::regex form("pbkdf2-sha256\\$100000\\$[0-9a-f]{32}\\$[0-9a-f]{64}");
    EXPECT_TRUE(std::regex_match(a, form)) << a;
    EXPECT_TRUE(std::regex_match(b, form)) << b;
    // The salt starts at 21: "pbkdf2-sha256$" takes 14 characters and "100000$" another 7.
    EXPECT_NE(a.substr(21, 32), b.substr(21, 32)) << "every hash gets its own salt";
    EXPECT_EQ(a.find("SECRET"), std::string::npos);
    EXPECT_TRUE(CheckPassword("SECRET", a));
    EXPECT_TRUE(CheckPassword("SECRET", b));
    EXPECT_FALSE(CheckPassword("SECRET ", a));
    EXPECT_FALSE(CheckPassword("secret", a));
    EXPECT_FALSE(CheckPassword("", a));
    // An empty password is not hashed. It stays an empty text, which CheckPassword() matches with
    // an empty entry only.
    EXPECT_EQ(HashPassword(""), "");
}

// A fixed salt makes the result predictable. The count of 1000 differs from the 100000 of
// HashPassword(), so a check that assumed the usual count would fail.
TEST(HashPassword, KeyIsPbkdf2OfTheGivenSalt) {
    const std::vector<unsigned char> salt(16, 0xab);
    const std::string h = HashPasswordWithSalt("OPEN SESAME", salt, 1000);
    EXPECT_EQ(h, "pbkdf2-sha256$1000$" + hex(salt) + "$" +
                     hex(Pbkdf2Sha256("OPEN SESAME", salt, 1000, 32)));
    EXPECT_TRUE(CheckPassword("OPEN SESAME", h)) << "the stored iteration count is used";
}

// Stored texts without the hashed form are compared exactly: neither a shorter nor a longer entry
// passes, and an empty stored text does not let just anything in.
TEST(CheckPassword, PlainAndEmptyStoredTexts) {
    const struct {
        const char* entered;
        const char* stored;
        bool accepted;
    } cases[] = {
        {"", "", true},       {"X", "", false},      {"", "X", false},
        {"ABC", "ABC", true}, {"ABC", "abc", false},  // a plain password keeps its letter case
        {"abc", "abc", true}, {"AB", "ABC", false},  {"ABCD", "ABC", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckPassword(c.entered, c.stored), c.accepted)
            << '"' << c.entered << "\" vs \"" << c.stored << '"';
}

TEST(CheckPassword, AnythingNotQuiteTheHashedFormIsAPlainPassword) {
    // With a count of 10, the part before the salt, "pbkdf2-sha256$10$", is 17 characters long.
    // Every substr(17) below therefore yields salt, '$' and key.
    const std::string good = HashPasswordWithSalt("PW", std::vector<unsigned char>(16, 1), 10);
    ASSERT_TRUE(IsHashedPassword(good));
    std::string upper = good;
    // Starts behind the prefix, so only the hex digits change and the scheme name stays valid.
    for (size_t i = 17; i < upper.size(); ++i)
        upper[i] = static_cast<char>(toupper(upper[i]));
    const std::string malformed[] = {
        "pbkdf2-sha256",
        "pbkdf2-sha256$",
        "pbkdf2-sha256$$" + good.substr(17),
        upper,                                   // hex must be lower case
        good.substr(0, good.size() - 1),         // key one digit short
        good + "0",                              // key one digit long
        "pbkdf2-sha256$0$" + good.substr(17),    // no iterations
        "pbkdf2-sha256$010$" + good.substr(17),  // leading zero
        "pbkdf2-sha256$99999999999$" + good.substr(17),
        // A count beyond the accepted range would hold the prompt for
        // minutes (2147483647: about eleven).
        "pbkdf2-sha256$1000001$" + good.substr(17),
        "pbkdf2-sha256$2147483647$" + good.substr(17),
        "PBKDF2-SHA256$10$" + good.substr(17),
    };
    // Together with the 1000001 above this fixes the limit from both sides.
    EXPECT_TRUE(IsHashedPassword("pbkdf2-sha256$1000000$" + good.substr(17)))
        << "the largest count accepted";
    for (const std::string& m : malformed) {
        EXPECT_FALSE(IsHashedPassword(m)) << m;
        EXPECT_TRUE(CheckPassword(m, m)) << "as a plain password, it is itself: " << m;
        // The text still contains the key of "PW" in several of these cases, but a damaged form
        // must not be accepted by way of it.
        EXPECT_FALSE(CheckPassword("PW", m)) << m;
    }
}

}  // namespace
