// SPDX-License-Identifier: GPL-3.0-or-later
// What every vCard the program writes must look like byte for byte: CR LF
// after every physical line, none longer than 75 octets.
#pragma once

#include <gtest/gtest.h>

#include <string>

inline void expectVCardLineBreaks(const std::string& bytes) {
    size_t start = 0;
    for (size_t nl; (nl = bytes.find('\n', start)) != std::string::npos; start = nl + 1) {
        ASSERT_GT(nl, start);
        EXPECT_EQ(bytes[nl - 1], '\r');
        EXPECT_LE(nl - 1 - start, 75u) << bytes.substr(start, nl - start);
    }
    EXPECT_EQ(start, bytes.size());
}
