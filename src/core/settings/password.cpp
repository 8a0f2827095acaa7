// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/settings/password.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <optional>
#include <stdexcept>

namespace {
// Builds the stored form of a password and checks an entered password against it. HashPassword()
// draws a salt and hands over to HashPasswordWithSalt(), which derives the key with Pbkdf2Sha256()
// and joins scheme, count, salt and key with '$'. CheckPassword() and IsHashedPassword() both go
// through parse(), so they agree on which texts count as hashed. A text that parse() refuses is no
// error: CheckPassword() compares it as a plain password.
constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr size_t kSaltBytes = 16;
constexpr size_t kKeyBytes = 32;

std::string toHex(const std::vector<unsigned char>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// Lower-case hex only: the form is written that way, and anything else is a
// plain password.
std::optional<std::vector<unsigned char>> fromHex(std::string_view s, size_t bytes) {
    // With the length fixed here, i / 2 stays inside out below.
    if (s.size() != bytes * 2)
        return std::nullopt;
    std::vector<unsigned char> out(bytes);
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return std::nullopt;
        // Two digits fill a byte, the high one first: for "a3" it goes from 0 to 0x0a, then to
        // 0xa0 | 3 = 0xa3.
        out[i / 2] = static_cast<unsigned char>(out[i / 2] << 4 | d);
    }
    return out;
}

struct Hashed {
    int iterations;
    std::vector<unsigned char> salt;
    std::vector<unsigned char> key;
};

std::optional<Hashed> parse(std::string_view s) {
    if (s.substr(0, kScheme.size()) != kScheme || s.size() == kScheme.size() ||
        s[kScheme.size()] != '$')
        return std::nullopt;
    s.remove_prefix(kScheme.size() + 1);
    size_t d1 = s.find('$');
    // At most ten digits, so that the sum below cannot overflow, and no leading zero, so that each
    // count has just one spelling.
    if (d1 == std::string_view::npos || d1 == 0 || d1 > 10 || s[0] == '0')
        return std::nullopt;
    long long iterations = 0;
    for (char c : s.substr(0, d1)) {
        if (c < '0' || c > '9')
            return std::nullopt;
        iterations = iterations * 10 + (c - '0');
    }
    // A huge count would keep the prompt busy for minutes.
    if (iterations < kMinPasswordIterations || iterations > kMaxPasswordIterations)
        return std::nullopt;
    s.remove_prefix(d1 + 1);
    size_t d2 = s.find('$');
    if (d2 == std::string_view::npos)
        return std::nullopt;
    auto salt = fromHex(s.substr(0, d2), kSaltBytes);
    // The key takes all that is left, so a further '$' or trailing text fails on the length or as
    // a non-hex digit.
    auto key = fromHex(s.substr(d2 + 1), kKeyBytes);
    if (!salt || !key)
        return std::nullopt;
    return Hashed{static_cast<int>(iterations), std::move(*salt), std::move(*key)};
}
}  // namespace

std::vector<unsigned char> Pbkdf2Sha256(std::string_view password,
                                        const std::vector<unsigned char>& salt, int iterations,
                                        size_t keyLength) {
    std::vector<unsigned char> key(keyLength);
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(),
                          static_cast<int>(keyLength), key.data()) != 1)
        throw std::runtime_error("Unable to derive the password key");
    return key;
}

std::string HashPasswordWithSalt(std::string_view password, const std::vector<unsigned char>& salt,
                                 int iterations) {
    if (password.empty())
        return {};
    std::vector<unsigned char> key = Pbkdf2Sha256(password, salt, iterations, kKeyBytes);
    // parse() takes this text back only with a salt of kSaltBytes and a count in its range;
    // otherwise CheckPassword() would see a plain password.
    std::string out = std::string(kScheme) + "$" + std::to_string(iterations) + "$" + toHex(salt) +
                      "$" + toHex(key);
    // The raw key is wiped before its memory is freed; unlike a plain memset, this call is not
    // optimised away.
    OPENSSL_cleanse(key.data(), key.size());
    return out;
}

std::string HashPassword(std::string_view password) {
    if (password.empty())
        return {};
    std::vector<unsigned char> salt(kSaltBytes);
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
        throw std::runtime_error("Unable to get random bytes for the password");
    return HashPasswordWithSalt(password, salt);
}

bool IsHashedPassword(std::string_view stored) {
    return parse(stored).has_value();
}

bool CheckPassword(std::string_view entered, std::string_view stored) {
    if (auto h = parse(stored)) {
        std::vector<unsigned char> key = Pbkdf2Sha256(entered, h->salt, h->iterations, kKeyBytes);
        // CRYPTO_memcmp takes the same time wherever the first difference lies. parse() has made
        // sure that the stored key has kKeyBytes too.
        bool same = CRYPTO_memcmp(key.data(), h->key.data(), kKeyBytes) == 0;
        OPENSSL_cleanse(key.data(), key.size());
        return same;
    }
    // A plain password (or the empty one) must match exactly, case included.
    return entered.size() == stored.size() &&
           (stored.empty() || CRYPTO_memcmp(entered.data(), stored.data(), stored.size()) == 0);
}
