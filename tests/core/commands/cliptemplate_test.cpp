// SPDX-License-Identifier: GPL-3.0-or-later
// The clip template language: which digits after a dollar sign are taken,
// and the name-order change.
#include <gtest/gtest.h>

#include "core/commands/cliptemplate.h"

namespace {

// Expands templates for one contact with ExpandClipTemplate, swaps names with SwapNameOrder, and
// compares the exact text, so stray blanks count. The last check joins the two: with the given
// name first, $1 comes out as SwapNameOrder gives it, leading blank included.
TEST(ClipTemplateTest, Expansion) {
    // The six texts differ, so a digit that picks the wrong field shows; digits 1 to 6 follow the
    // order of these arguments.
    const Contact c =
        Contact::make("Smith John", "Acme", "555-1", "555-2", "jsmith", "Main St 1", 2);
    struct Case {
        const char* tmpl;
        bool givenNameFirst;
        const char* out;
    };
    // In "$21" the 2 gives "Acme"; the 1 is not higher, so it stays as plain text.
    const Case cases[] = {
        {"$5", false, "jsmith"},
        {"$5", true, "jsmith"},
        {"To $1, $2", false, "To Smith John, Acme"},
        {"To $1, $2", true, "To John Smith, Acme"},
        {"$1$2$3$4$5$6", false, "Smith JohnAcme555-1555-2jsmithMain St 1"},
        // Digits after one dollar sign are taken in rising order, each once.
        {"$12", false, "Smith JohnAcme"},
        {"$135", false, "Smith John555-1jsmith"},
        {"$123456", false, "Smith JohnAcme555-1555-2jsmithMain St 1"},
        {"$21", false, "Acme1"},
        {"$11", false, "Smith John1"},
        {"$654321", false, "Main St 154321"},
        // A dollar sign before anything else is dropped.
        {"$9", false, "9"},
        {"$0", false, "0"},
        {"$x", false, "x"},
        {"$ 1", false, " 1"},
        {"$$1", false, "Smith John"},
        {"cost: 5$", false, "cost: 5"},
        {"$", false, ""},
        {"", false, ""},
        {"no placeholders \xE9", true, "no placeholders \xE9"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.tmpl);
        EXPECT_EQ(ExpandClipTemplate(k.tmpl, c, k.givenNameFirst), k.out);
    }
}

TEST(ClipTemplateTest, SwapNameOrder) {
    struct Case {
        const char* name;
        const char* out;
    };
    // The text before the first blank goes to the end behind one blank, and blanks in the rest are
    // dropped. Without a blank the rest is empty, so "Madonna" gains a leading blank.
    const Case cases[] = {
        {"Smith John", "John Smith"}, {"Smith John Paul", "JohnPaul Smith"},
        {"Madonna", " Madonna"},      {"", " "},
        {" John", "John "},           {"Smith  John ", "John Smith"},
        {"Smith ", " Smith"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(SwapNameOrder(k.name), k.out);
    }
    const Contact madonna = Contact::make("Madonna", "", "", "", "", "", 0);
    EXPECT_EQ(ExpandClipTemplate("$1", madonna, true), " Madonna");
}

}  // namespace
