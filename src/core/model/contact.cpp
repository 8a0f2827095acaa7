// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/model/contact.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
// Contacts pack a 48-bit pointer, six text lengths, a category and flags into twelve bytes, and
// this code converts between that form and plain string views. Reading goes through text(), which
// picks the short, shared-company or long layout from the flags. Changes to the texts gather six
// views and go through assign(), which builds a new block before releasing the old one, so views
// taken earlier from a contact that owns its block dangle afterwards. Copies own their memory,
// even when the source's texts lie in a ContactTextBlock.
constexpr int kCapacity[kContactFieldCount] = {40, 40, 20, 20, 40, 80};
constexpr const char* kCategoryNames[kCategoryCount] = {"Emergency",   "Personal",      "Business",
                                                        "Restaurants", "Accomodations", "Sports"};
}  // namespace

int fieldCapacity(ContactField f) {
    return kCapacity[static_cast<int>(f)];
}

const char* categoryName(int category) {
    return category >= 0 && category < kCategoryCount ? kCategoryNames[category] : "";
}

static_assert(sizeof(Contact) == 12, "a contact is a packed pointer, its lengths and category");

// The low 16 bits of `inf` go above the pointer in the first eight bytes and the other 32 into
// m_word[2]; info() joins them in the same way. Nothing is freed here, so a caller that replaces
// the pointer must release the old block first.
void Contact::set(char* p, uint64_t inf) {
    const auto bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
    // User-space addresses of this platform have 48 bits; anything else
    // would lose the texts.
    if ((bits & ~kPointerMask) != 0)
        std::abort();
    const uint64_t lo = bits | (inf << 48);
    std::memcpy(m_word, &lo, sizeof lo);
    m_word[2] = static_cast<uint32_t>(inf >> 16);
}

void Contact::setCategory(int c) {
    // Only the category's eight bits are cleared, so the lengths and flags that describe the block
    // survive. The cast below keeps the value in those bits: 256 is stored as 0.
    uint64_t inf = info() & ~(uint64_t{0xFF} << kCategoryShift);
    inf |= static_cast<uint64_t>(static_cast<uint8_t>(c)) << kCategoryShift;
    set(data(), inf);
}

// The limits are 63, 63, 31, 31, 63 and 127 bytes. One longer text moves all six to the long
// layout.
bool Contact::fitsShort(const Texts& texts) {
    for (int i = 0; i < kContactFieldCount; ++i)
        if (texts[i].size() >= (size_t{1} << kLengthBits[i]))
            return false;
    return true;
}

size_t Contact::shortSize(const Texts& texts) {
    size_t n = 0;
    for (const auto& t : texts)
        n += t.size();
    return n;
}

// Needs fitsShort() to hold: a larger length would spill into the bits of the next field.
uint64_t Contact::writeShort(const Texts& texts, char* to) {
    uint64_t lengths = 0;
    for (int i = 0; i < kContactFieldCount; ++i) {
        if (!texts[i].empty())
            std::memcpy(to, texts[i].data(), texts[i].size());
        to += texts[i].size();
        lengths |= static_cast<uint64_t>(texts[i].size()) << kLengthShift[i];
    }
    return lengths;
}

Contact::Contact(const Contact& other) {
    if (other.info() & kSharedCompanyBit) {
        // The shared Company lies with another contact: the copy gets its own.
        Texts texts;
        for (int i = 0; i < kContactFieldCount; ++i)
            texts[i] = other.text(static_cast<ContactField>(i));
        setCategory(other.category());
        assign(texts);
        return;
    }
    // The copy has a block of its own, so the borrowed flag must go, or release() would never free
    // it.
    const uint64_t inf = other.info() & ~kBorrowedBit;
    char* copy = nullptr;
    if (other.data() != nullptr) {
        const size_t n = other.blockSize();
        copy = new char[n];
        std::memcpy(copy, other.data(), n);
    }
    set(copy, inf);
}

Contact& Contact::operator=(const Contact& other) {
    if (this != &other) {
        Contact copy(other);
        *this = std::move(copy);
    }
    return *this;
}

size_t Contact::blockSize() const {
    const uint64_t inf = info();
    if (!(inf & kLongBit)) {
        // With a shared Company the unsigned difference may wrap, but the sum still comes out
        // right: 30 bytes of text with a Company of 10 give 30 + 4 - 10 = 24.
        size_t n = 0;
        for (int i = 0; i < kContactFieldCount; ++i)
            n += length(i, inf);
        // A shared Company is a 4-byte reference in its place.
        if (inf & kSharedCompanyBit)
            n += sizeof(int32_t) - length(static_cast<int>(ContactField::Company), inf);
        return n;
    }
    Header h;
    std::memcpy(&h, data(), sizeof h);
    return sizeof(Header) + h.end[kContactFieldCount - 1];
}

std::string_view Contact::text(ContactField f) const {
    const int i = static_cast<int>(f);
    const uint64_t inf = info();
    if (!(inf & kLongBit)) {
        const size_t n = length(i, inf);
        if (n == 0)
            return {};
        if (inf & kSharedCompanyBit)
            return sharedLayoutText(i, inf);
        size_t begin = 0;
        for (int k = 0; k < i; ++k)
            begin += length(k, inf);
        return {data() + begin, n};
    }
    // Field i runs from end[i - 1] to end[i], both read with one copy; the first field has no
    // predecessor and starts at 0.
    uint32_t bounds[2] = {0, 0};
    if (i == 0)
        std::memcpy(&bounds[1], data(), sizeof(uint32_t));
    else
        std::memcpy(bounds, data() + (i - 1) * sizeof(uint32_t), sizeof bounds);
    return {data() + sizeof(Header) + bounds[0], bounds[1] - bounds[0]};
}

std::string_view Contact::sharedLayoutText(int field, uint64_t inf) const {
    const char* p = data();
    const size_t n = length(field, inf);
    constexpr int company = static_cast<int>(ContactField::Company);
    int32_t offset = 0;
    if (field == company) {
        std::memcpy(&offset, p, sizeof offset);
        return {p + offset, n};
    }
    // The reference takes the first four bytes and the Company's length is skipped: after a Name
    // of 5 bytes, Phone begins at 4 + 5 = 9.
    size_t begin = sizeof offset;
    for (int k = 0; k < field; ++k)
        if (k != company)
            begin += length(k, inf);
    return {p + begin, n};
}

void Contact::assign(const Texts& texts) {
    // The new texts are written before the old ones go, so `texts` may
    // point into them.
    const uint64_t category = info() & (uint64_t{0xFF} << kCategoryShift);
    // When all texts are empty no block is allocated: the pointer stays null and only the category
    // is kept.
    const size_t total = shortSize(texts);
    char* block = nullptr;
    uint64_t inf = category;
    if (total > 0 && fitsShort(texts)) {
        block = new char[total];
        inf |= writeShort(texts, block);
    } else if (total > 0) {
        block = new char[sizeof(Header) + total];
        char* p = block + sizeof(Header);
        Header h{};
        uint32_t end = 0;
        for (int i = 0; i < kContactFieldCount; ++i) {
            if (!texts[i].empty())
                std::memcpy(p, texts[i].data(), texts[i].size());
            p += texts[i].size();
            end += static_cast<uint32_t>(texts[i].size());
            // End offsets count from the first text, not from the header: lengths 70 and 10 give
            // 70 and 80.
            h.end[i] = end;
        }
        std::memcpy(block, &h, sizeof h);
        inf |= kLongBit;
    }
    // This clears the whole word, which is why the category was read at the start.
    release();
    set(block, inf);
}

void Contact::setText(ContactField f, std::string_view value) {
    std::string_view texts[kContactFieldCount];
    for (int i = 0; i < kContactFieldCount; ++i)
        texts[i] = text(static_cast<ContactField>(i));
    texts[static_cast<int>(f)] = value;
    assign(texts);
}

bool Contact::operator==(const Contact& other) const {
    if (category() != other.category())
        return false;
    // Texts are compared by content, so equal contacts match whatever layout each one uses.
    for (int i = 0; i < kContactFieldCount; ++i)
        if (text(static_cast<ContactField>(i)) != other.text(static_cast<ContactField>(i)))
            return false;
    return true;
}

Contact Contact::make(std::string_view name, std::string_view company, std::string_view phone,
                      std::string_view fax, std::string_view email, std::string_view address,
                      int category) {
    Contact c;
    const std::string_view texts[kContactFieldCount] = {name, company, phone, fax, email, address};
    c.assign(texts);
    c.setCategory(category);
    return c;
}

Contact keptForm(const Contact& c) {
    std::string_view t[kContactFieldCount];
    for (int f = 0; f < kContactFieldCount; ++f) {
        const auto field = static_cast<ContactField>(f);
        // These views still point into `c`; make() copies them. A Name of 50 bytes keeps its first
        // 40, and a shorter text stays whole.
        t[f] = c.text(field).substr(0, static_cast<size_t>(fieldCapacity(field)));
    }
    return Contact::make(t[0], t[1], t[2], t[3], t[4], t[5], c.category());
}
