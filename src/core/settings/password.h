// SPDX-License-Identifier: GPL-3.0-or-later
// The stored form of the program's password. A new password is kept as
// "pbkdf2-sha256$<iterations>$<salt hex>$<key hex>" (PBKDF2 with
// HMAC-SHA-256, 16 random salt bytes, 32 key bytes, lower-case hex); any
// other non-empty stored text is a plain password from an older file, and an
// empty one means the empty password.
#pragma once

#include <string>
#include <string_view>
#include <vector>

inline constexpr int kPasswordIterations = 100000;
// The iteration counts a stored hash may have; any other count makes the
// stored text a plain password. Up to ten times the count written today, so
// that a check stays well under a second; fewer only check faster.
inline constexpr int kMinPasswordIterations = 1;
inline constexpr int kMaxPasswordIterations = 1000000;

// The hashed form of `password` with a fresh salt; empty for an empty
// password. Throws std::runtime_error when no random bytes can be had.
std::string HashPassword(std::string_view password);

// The same with a given 16-byte salt (for a reproducible form).
std::string HashPasswordWithSalt(std::string_view password, const std::vector<unsigned char>& salt,
                                 int iterations = kPasswordIterations);

// Whether `entered` is the password that `stored` holds.
bool CheckPassword(std::string_view entered, std::string_view stored);

// Whether `stored` is in the hashed form (and not a plain password).
bool IsHashedPassword(std::string_view stored);

// PBKDF2-HMAC-SHA256 over the password's bytes.
std::vector<unsigned char> Pbkdf2Sha256(std::string_view password,
                                        const std::vector<unsigned char>& salt, int iterations,
                                        size_t keyLength);
