// SPDX-License-Identifier: GPL-3.0-or-later
// The mailto: link of an EMail field: the whole field is the address, and
// nothing in it becomes a header, a second recipient or an escape.
#include <gtest/gtest.h>

#include "core/commands/mailtolink.h"

namespace {

TEST(MailtoLink, TheFieldIsOneAddressPercentEncoded) {
    const struct {
        const char* email;  // Windows-1252, as the phonebook holds it
        const char* link;   // as handed to the desktop; empty: no link
    } cases[] = {
        {"cafe@example.org", "mailto:cafe@example.org"},
        {"  ann.o'neil+tag@example.org\t", "mailto:ann.o%27neil%2Btag@example.org"},
        {"a@x?subject=Hi&cc=b@y", "mailto:a@x%3Fsubject%3DHi%26cc%3Db@y"},
        {"a@x, b@y", "mailto:a@x%2C%20b@y"},
        {"a@x#top", "mailto:a@x%23top"},
        {"100%@x", "mailto:100%25@x"},
        {"Jos\xE9@x", "mailto:Jos%C3%A9@x"},
        {"Ann <ann@x>", "mailto:Ann%20%3Cann@x%3E"},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.email);
        const QUrl link = mailtoLink(c.email);
        EXPECT_EQ(link.toEncoded(), QByteArray(c.link));
        if (link.isEmpty())
            continue;
        EXPECT_TRUE(link.isValid());
        EXPECT_FALSE(link.hasQuery() || link.hasFragment());
    }
}

}  // namespace
