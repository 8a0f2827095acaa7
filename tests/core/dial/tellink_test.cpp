// SPDX-License-Identifier: GPL-3.0-or-later
// The tel: link of a Phone field: what of the field goes into it, and that
// nothing in the field can make it more than a number.
#include <gtest/gtest.h>

#include "core/dial/tellink.h"

namespace {

TEST(TelLink, KeepsDigitsALeadingPlusAndVisualSeparators) {
    const struct {
        const char* phone;
        const char* link;  // as handed to the desktop; empty: no link
    } cases[] = {
        {"555 0123", "tel:5550123"},
        {"+1 (555) 010-0199", "tel:+1(555)010-0199"},
        {"030.1234.5678", "tel:030.1234.5678"},
        {" +49 30 1234", "tel:+49301234"},
        // A "+" after anything else is no country code.
        {"00+49 30", "tel:004930"},
        {"(+49) 30", "tel:(49)30"},
        // Parameters, other schemes' syntax and letters stay out.
        {"555-0100;phone-context=+1", "tel:555-0100-1"},
        {"555;isub=1234", "tel:5551234"},
        {"1-800-FLOWERS", "tel:1-800-"},
        {"555 0100 ext. 12", "tel:5550100.12"},
        {"555?x=1#2%203,4*5/6@7", "tel:555122034567"},
        {"\xA0"
         "555\xE9"
         "0\t1",
         "tel:55501"},
        // Nothing to dial.
        {"", ""},
        {"+", ""},
        {"-.()", ""},
        {"n/a", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phone);
        const QUrl link = telLink(c.phone);
        EXPECT_EQ(link.toEncoded(), QByteArray(c.link));
        if (link.isEmpty())
            continue;
        EXPECT_TRUE(link.isValid());
        EXPECT_EQ(link.scheme(), "tel");
        EXPECT_FALSE(link.hasQuery() || link.hasFragment());
    }
}

}  // namespace
