// SPDX-License-Identifier: GPL-3.0-or-later
// One phonebook entry. The six texts are Windows-1252 bytes exactly as the
// files hold them. A contact is 12 bytes: a pointer to its texts, which lie
// back to back, and their lengths and the category packed beside it. The
// texts are either the contact's own heap block or part of a large block of
// many contacts' texts that a load fills (ContactTextBlock) and the
// phonebook list keeps: a million contacts are then a few hundred blocks
// instead of a million, and cost little more than their bytes. In such a
// block a Company that an earlier contact of the block has too (colleagues
// share their firm) is kept once: the later contacts hold a 4-byte reference
// to it in its place.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// The fields in the order of the list: the caption, then sub-items 0 to 4.
enum class ContactField : uint8_t { Name, Company, Phone, Fax, EMail, Address };
inline constexpr int kContactFieldCount = 6;

// Longest text of each field that the phonebook file keeps.
int fieldCapacity(ContactField f);

// Number of categories with an icon and a name; values 0 to 255 are kept.
inline constexpr int kCategoryCount = 6;
// "Emergency", "Personal", ... by index; empty for a value outside 0 to 5.
const char* categoryName(int category);

class ContactTextBlock;

class Contact {
public:
    using Texts = std::string_view[kContactFieldCount];

    Contact() = default;
    Contact(const Contact& other);
    Contact& operator=(const Contact& other);
    // A contact moved from is empty.
    Contact(Contact&& other) noexcept { take(other); }
    Contact& operator=(Contact&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~Contact() { release(); }

    std::string_view text(ContactField f) const;
    void setText(ContactField f, std::string_view value);

    std::string_view name() const { return text(ContactField::Name); }
    std::string_view company() const { return text(ContactField::Company); }
    std::string_view phone() const { return text(ContactField::Phone); }
    std::string_view fax() const { return text(ContactField::Fax); }
    std::string_view email() const { return text(ContactField::EMail); }
    std::string_view address() const { return text(ContactField::Address); }

    // 0 to 5 for contacts made by the program; a damaged file may give up to 255.
    int category() const { return static_cast<int>((info() >> kCategoryShift) & 0xFF); }
    void setCategory(int c);

    // True when the texts lie in a ContactTextBlock (which must outlive the contact).
    bool inTextBlock() const { return (info() & kBorrowedBit) != 0; }

    bool operator==(const Contact& other) const;

    // Builds a contact from its six texts in list order and its category.
    static Contact make(std::string_view name, std::string_view company, std::string_view phone,
                        std::string_view fax, std::string_view email, std::string_view address,
                        int category = 0);

private:
    friend class ContactTextBlock;

    // What sits beside the pointer, 48 bits: the six lengths when each fits
    // its few bits (always for contacts from the phonebook file and the
    // editor), the category and two flags. A longer text (from an import)
    // switches the texts to a header of six uint32 end offsets before them.
    static constexpr int kLengthBits[kContactFieldCount] = {6, 6, 5, 5, 6, 7};
    static constexpr int kLengthShift[kContactFieldCount] = {0, 6, 12, 17, 22, 28};
    static constexpr int kCategoryShift = 35;
    static constexpr uint64_t kLongBit = uint64_t{1} << 43;
    static constexpr uint64_t kBorrowedBit = uint64_t{1} << 44;
    // Only for texts in a block: the Company is a 4-byte offset from the
    // texts' start to the same text of an earlier contact, and comes first;
    // the other texts follow it back to back.
    static constexpr uint64_t kSharedCompanyBit = uint64_t{1} << 45;
    struct Header {
        uint32_t end[kContactFieldCount];
    };

    static bool fitsShort(const Texts& texts);
    static size_t shortSize(const Texts& texts);
    // Writes the texts at `to` (short layout) and returns the lengths' bits.
    static uint64_t writeShort(const Texts& texts, char* to);

    char* data() const {
        uint64_t lo;
        std::memcpy(&lo, m_word, sizeof lo);
        return reinterpret_cast<char*>(static_cast<uintptr_t>(lo & kPointerMask));
    }
    uint64_t info() const {
        uint64_t lo;
        std::memcpy(&lo, m_word, sizeof lo);
        return (lo >> 48) | (uint64_t{m_word[2]} << 16);
    }
    void set(char* data, uint64_t info);
    size_t length(int field, uint64_t inf) const {
        return (inf >> kLengthShift[field]) & ((1u << kLengthBits[field]) - 1);
    }
    std::string_view sharedLayoutText(int field, uint64_t inf) const;
    void assign(const Texts& texts);
    size_t blockSize() const;
    void release() noexcept {
        if (!inTextBlock())
            delete[] data();
        m_word[0] = m_word[1] = 0;
        m_word[2] = 0;
    }
    void take(Contact& other) noexcept {
        std::memcpy(m_word, other.m_word, sizeof m_word);
        std::memset(other.m_word, 0, sizeof other.m_word);
    }

    static constexpr uint64_t kPointerMask = (uint64_t{1} << 48) - 1;
    uint32_t m_word[3] = {0, 0, 0};
};

// The contact as the phonebook file keeps it: each text cut to its field's
// room (the first characters kept, as encodeRecord() keeps them).
Contact keptForm(const Contact& c);
