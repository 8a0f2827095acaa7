/*
 * Packs the six texts of a contact into one heap block and finds them again as views into it. Both
 * setText() and make() hand all six texts to assign(), which picks the short or the long layout
 * and builds a fresh block. text() and blockSize() read it back according to m_long, so a change
 * of layout must be made in all three.
 */
#include "model/contact.h"

#include <cstring>

namespace {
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

static_assert(sizeof(Contact) == 16, "a contact is a pointer and its lengths");

Contact::Contact(const Contact& other) : m_category(other.m_category), m_long(other.m_long) {
    std::memcpy(m_length, other.m_length, sizeof m_length);
    if (other.m_block) {
        size_t n = other.blockSize();
        m_block = std::make_unique_for_overwrite<char[]>(n);
        std::memcpy(m_block.get(), other.m_block.get(), n);
    }
}

Contact& Contact::operator=(const Contact& other) {
    if (this != &other) {
        // The copy is made first, so that a failed allocation leaves this contact unchanged; the
        // move after it cannot throw.
        Contact copy(other);
        *this = std::move(copy);
    }
    return *this;
}

size_t Contact::blockSize() const {
    if (!m_long) {
        size_t n = 0;
        for (uint8_t l : m_length)
            n += l;
        return n;
    }
    // m_long is set only together with a block, so m_block is not null here.
    Header h;
    std::memcpy(&h, m_block.get(), sizeof h);
    return sizeof(Header) + h.end[kContactFieldCount - 1];
}

std::string_view Contact::text(ContactField f) const {
    const int i = static_cast<int>(f);
    if (!m_long) {
        if (m_length[i] == 0)
            return {};
        size_t begin = 0;
        for (int k = 0; k < i; ++k)
            begin += m_length[k];
        return {m_block.get() + begin, m_length[i]};
    }
    // A text runs from the end of the one before it to its own end. With lengths 3, 300 and 5 the
    // ends are 3, 303 and 308, so Phone starts 303 bytes after the header and is 5 long.
    uint32_t bounds[2] = {0, 0};
    if (i == 0)
        std::memcpy(&bounds[1], m_block.get(), sizeof(uint32_t));
    else
        std::memcpy(bounds, m_block.get() + (i - 1) * sizeof(uint32_t), sizeof bounds);
    return {m_block.get() + sizeof(Header) + bounds[0], bounds[1] - bounds[0]};
}

void Contact::assign(const std::string_view (&texts)[kContactFieldCount]) {
    size_t total = 0;
    bool isLong = false;
    for (const auto& t : texts) {
        total += t.size();
        isLong = isLong || t.size() > 255;
    }
    // With no text at all there is no block, and text() answers from the zero lengths alone.
    if (total == 0) {
        m_block.reset();
        std::memset(m_length, 0, sizeof m_length);
        m_long = false;
        return;
    }
    const size_t header = isLong ? sizeof(Header) : 0;
    auto block = std::make_unique_for_overwrite<char[]>(header + total);
    char* p = block.get() + header;
    Header h{};
    uint32_t end = 0;
    for (int i = 0; i < kContactFieldCount; ++i) {
        const auto& t = texts[i];
        // An empty view may hold a null pointer, which memcpy must not be given even for length 0.
        if (!t.empty())
            std::memcpy(p, t.data(), t.size());
        p += t.size();
        end += static_cast<uint32_t>(t.size());
        h.end[i] = end;
        m_length[i] = isLong ? 0 : static_cast<uint8_t>(t.size());
    }
    if (isLong)
        std::memcpy(block.get(), &h, sizeof h);
    m_long = isLong;
    // Frees the old block, so views obtained from text() earlier are no longer valid.
    m_block = std::move(block);
}

void Contact::setText(ContactField f, std::string_view value) {
    // assign() makes the new block before the old one goes, so these views
    // (and `value`, which may point into the old block) stay valid.
    std::string_view texts[kContactFieldCount];
    for (int i = 0; i < kContactFieldCount; ++i)
        texts[i] = text(static_cast<ContactField>(i));
    texts[static_cast<int>(f)] = value;
    assign(texts);
}

bool Contact::operator==(const Contact& other) const {
    if (m_category != other.m_category)
        return false;
    // The layout needs no comparison, as it follows from the text lengths.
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
    // Only the low 8 bits are kept: 256 would become 0.
    c.setCategory(category);
    return c;
}
