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

Contact::Contact(const Contact& other) : m_category(other.m_category) {
    if (other.m_block) {
        size_t n = other.blockSize();
        m_block = std::make_unique_for_overwrite<char[]>(n);
        std::memcpy(m_block.get(), other.m_block.get(), n);
    }
}

Contact& Contact::operator=(const Contact& other) {
    if (this != &other) {
        Contact copy(other);
        *this = std::move(copy);
    }
    return *this;
}

size_t Contact::blockSize() const {
    Header h;
    std::memcpy(&h, m_block.get(), sizeof h);
    return sizeof(Header) + h.end[kContactFieldCount - 1];
}

std::string_view Contact::text(ContactField f) const {
    if (!m_block)
        return {};
    Header h;
    std::memcpy(&h, m_block.get(), sizeof h);
    int i = static_cast<int>(f);
    uint32_t begin = i == 0 ? 0 : h.end[i - 1];
    return {m_block.get() + sizeof(Header) + begin, h.end[i] - begin};
}

void Contact::assign(const std::string_view (&texts)[kContactFieldCount]) {
    Header h;
    uint32_t total = 0;
    for (int i = 0; i < kContactFieldCount; ++i) {
        total += static_cast<uint32_t>(texts[i].size());
        h.end[i] = total;
    }
    if (total == 0) {
        m_block.reset();
        return;
    }
    auto block = std::make_unique_for_overwrite<char[]>(sizeof(Header) + total);
    std::memcpy(block.get(), &h, sizeof h);
    char* p = block.get() + sizeof(Header);
    for (const auto& t : texts) {
        if (!t.empty())
            std::memcpy(p, t.data(), t.size());
        p += t.size();
    }
    m_block = std::move(block);
}

void Contact::setText(ContactField f, std::string_view value) {
    // The new block is built before the old one goes, since `value` may point into it.
    std::string keep[kContactFieldCount];
    std::string_view texts[kContactFieldCount];
    for (int i = 0; i < kContactFieldCount; ++i) {
        keep[i] = std::string(text(static_cast<ContactField>(i)));
        texts[i] = keep[i];
    }
    std::string v(value);
    texts[static_cast<int>(f)] = v;
    assign(texts);
}

bool Contact::operator==(const Contact& other) const {
    if (m_category != other.m_category)
        return false;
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
