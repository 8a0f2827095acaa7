// SPDX-License-Identifier: GPL-3.0-or-later
// The compact contact record: texts of any length in either of its two
// layouts, changes of one text that keep the others, texts set from the
// contact's own storage, and copies and moves.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/model/contact.h"
#include "core/model/textblock.h"

namespace {

constexpr ContactField kAll[] = {ContactField::Name, ContactField::Company, ContactField::Phone,
                                 ContactField::Fax,  ContactField::EMail,   ContactField::Address};

std::vector<std::string> textsOf(const Contact& c) {
    std::vector<std::string> out;
    for (ContactField f : kAll)
        out.emplace_back(c.text(f));
    return out;
}

}  // namespace

TEST(Contact, EachTextKeepsItsOwnBytesAtEveryLength) {
    // Lengths around the point where the lengths no longer fit in a byte,
    // and texts with zero bytes in them.
    for (size_t longest : {size_t{0}, size_t{1}, size_t{255}, size_t{256}, size_t{70000}}) {
        SCOPED_TRACE(longest);
        std::vector<std::string> want;
        for (size_t i = 0; i < std::size(kAll); ++i)
            want.push_back(std::string(i == 3 ? longest : i * 7, static_cast<char>('a' + i)));
        want[1] = std::string("a\0b", 3);
        Contact c = Contact::make(want[0], want[1], want[2], want[3], want[4], want[5], 200);
        EXPECT_EQ(textsOf(c), want);
        EXPECT_EQ(c.category(), 200);
    }
}

TEST(Contact, SetTextChangesOneFieldAndSwitchesLayout) {
    Contact c = Contact::make("Name", "Company", "Phone", "Fax", "mail@x", "Address", 3);
    const std::string huge(300, 'h');
    c.setText(ContactField::Fax, huge);  // now too long for byte lengths
    EXPECT_EQ(textsOf(c),
              (std::vector<std::string>{"Name", "Company", "Phone", huge, "mail@x", "Address"}));
    c.setText(ContactField::Fax, "");  // and back
    EXPECT_EQ(textsOf(c),
              (std::vector<std::string>{"Name", "Company", "Phone", "", "mail@x", "Address"}));
    for (ContactField f : kAll)
        c.setText(f, "");
    EXPECT_EQ(textsOf(c), std::vector<std::string>(6));
    EXPECT_EQ(c, Contact::make("", "", "", "", "", "", 3));
    EXPECT_EQ(c.category(), 3);
}

TEST(Contact, SetTextFromItsOwnTexts) {
    for (size_t n : {size_t{5}, size_t{400}}) {
        Contact c = Contact::make(std::string(n, 'N'), "Company", "", "", "", "Street 1");
        c.setText(ContactField::Address, c.text(ContactField::Name));
        c.setText(ContactField::Name, c.text(ContactField::Company).substr(1, 3));
        EXPECT_EQ(c.name(), "omp");
        EXPECT_EQ(c.address(), std::string(n, 'N'));
        EXPECT_EQ(c.company(), "Company");
    }
}

TEST(Contact, CopiesAreIndependentAndMovesLeaveAnEmptyContact) {
    for (size_t n : {size_t{10}, size_t{1000}}) {
        Contact a = Contact::make(std::string(n, 'x'), "b", "c", "d", "e", "f", 4);
        Contact b = a;
        b.setText(ContactField::Company, "changed");
        EXPECT_EQ(a.company(), "b");
        EXPECT_NE(a, b);
        b = a;
        EXPECT_EQ(a, b);

        Contact moved = std::move(a);
        EXPECT_EQ(moved, b);
        EXPECT_EQ(textsOf(a), std::vector<std::string>(6));
        a = moved;  // and takes new values
        EXPECT_EQ(a, b);
        std::vector<Contact> v;
        for (int i = 0; i < 100; ++i)
            v.push_back(b);  // relocations move
        for (const Contact& c : v)
            ASSERT_EQ(c, b);
    }
}

// Contacts whose texts lie in a shared block (as a load makes them): they
// read like any other, and a copy, a change or the end of the block's
// lifetime never reaches into another contact's texts.
TEST(Contact, TextsInASharedBlock) {
    const std::vector<std::string> a{"Ann", "Co", "1", "", "a@x", "Street 1"};
    const std::vector<std::string> b{"Bob", "", "22", "33", "", std::string(80, 'S')};
    const std::vector<std::string> longName{std::string(70, 'N'), "", "", "", "", ""};
    auto views = [](const std::vector<std::string>& t) {
        Contact::Texts v;
        for (size_t i = 0; i < t.size(); ++i)
            v[i] = t[i];
        return std::to_array(v);
    };
    auto make = [&](ContactTextBlock& block, const std::vector<std::string>& t, int category) {
        const auto v = views(t);
        const Contact::Texts texts = {v[0], v[1], v[2], v[3], v[4], v[5]};
        return block.make(texts, category);
    };
    auto bytes = [&](const std::vector<std::string>& t) {
        const auto v = views(t);
        const Contact::Texts texts = {v[0], v[1], v[2], v[3], v[4], v[5]};
        return ContactTextBlock::bytesFor(texts);
    };
    Contact copyOfA, changedB;
    {
        // Room for a and b only: the long Name does not fit the packed
        // lengths, and a second b does not fit the room left.
        ContactTextBlock block(bytes(a) + bytes(b));
        Contact ca = make(block, a, 3), cb = make(block, b, 255);
        Contact cl = make(block, longName, 1), cb2 = make(block, b, 2);
        EXPECT_TRUE(ca.inTextBlock());
        EXPECT_TRUE(cb.inTextBlock());
        EXPECT_FALSE(cl.inTextBlock());
        EXPECT_FALSE(cb2.inTextBlock());
        EXPECT_EQ(block.used(), bytes(a) + bytes(b));
        EXPECT_EQ(textsOf(ca), a);
        EXPECT_EQ(textsOf(cb), b);
        EXPECT_EQ(textsOf(cl), longName);
        EXPECT_EQ(textsOf(cb2), b);
        EXPECT_EQ(cb.category(), 255);

        copyOfA = ca;
        EXPECT_FALSE(copyOfA.inTextBlock());
        changedB = std::move(cb);
        EXPECT_TRUE(changedB.inTextBlock());
        changedB.setText(ContactField::Phone, "99");
        EXPECT_FALSE(changedB.inTextBlock());
        ca.setCategory(4);
        EXPECT_TRUE(ca.inTextBlock());
        EXPECT_EQ(ca.category(), 4);
        EXPECT_EQ(textsOf(ca), a) << "the category is kept apart from the texts";
        // The block's bytes are overwritten before it goes: nothing may still read them.
        ContactTextBlock::Memory memory = block.take();
        std::memset(memory.get(), '#', bytes(a) + bytes(b));
        ca = Contact();
    }
    EXPECT_EQ(textsOf(copyOfA), a);
    EXPECT_EQ(copyOfA.category(), 3);
    std::vector<std::string> want = b;
    want[2] = "99";
    EXPECT_EQ(textsOf(changedB), want);
}
