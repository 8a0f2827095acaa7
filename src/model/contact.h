// One phonebook entry. The six texts are Windows-1252 bytes exactly as the
// files hold them; they are kept together in one heap block, with their
// lengths in the object itself, so that a phonebook of a million contacts
// stays small (16 bytes here plus the texts).
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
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

class Contact {
public:
    Contact() = default;
    Contact(const Contact& other);
    Contact& operator=(const Contact& other);
    // A contact moved from is empty.
    Contact(Contact&& other) noexcept { take(other); }
    Contact& operator=(Contact&& other) noexcept {
        if (this != &other)
            take(other);
        return *this;
    }
    ~Contact() = default;

    std::string_view text(ContactField f) const;
    void setText(ContactField f, std::string_view value);

    std::string_view name() const { return text(ContactField::Name); }
    std::string_view company() const { return text(ContactField::Company); }
    std::string_view phone() const { return text(ContactField::Phone); }
    std::string_view fax() const { return text(ContactField::Fax); }
    std::string_view email() const { return text(ContactField::EMail); }
    std::string_view address() const { return text(ContactField::Address); }

    // 0 to 5 for contacts made by the program; a damaged file may give up to 255.
    int category() const { return m_category; }
    void setCategory(int c) { m_category = static_cast<uint8_t>(c); }

    bool operator==(const Contact& other) const;

    // Builds a contact from its six texts in list order and its category.
    static Contact make(std::string_view name, std::string_view company, std::string_view phone,
                        std::string_view fax, std::string_view email, std::string_view address,
                        int category = 0);

private:
    // The texts lie back to back in one heap block. When every text is at
    // most 255 bytes long (always for contacts from the phonebook file and
    // the editor) their lengths are kept here, in what would otherwise be
    // padding, so that the block holds nothing but the texts and a text's
    // length is known without touching it. A longer text (from an import)
    // switches the block to a header of six uint32 end offsets before the
    // texts.
    struct Header {
        uint32_t end[kContactFieldCount];
    };
    void assign(const std::string_view (&texts)[kContactFieldCount]);
    size_t blockSize() const;
    void take(Contact& other) noexcept {
        m_block = std::move(other.m_block);
        std::memcpy(m_length, other.m_length, sizeof m_length);
        m_category = other.m_category;
        m_long = other.m_long;
        std::memset(other.m_length, 0, sizeof other.m_length);
        other.m_category = 0;
        other.m_long = false;
    }

    std::unique_ptr<char[]> m_block;
    uint8_t m_length[kContactFieldCount] = {};
    uint8_t m_category = 0;
    bool m_long = false;
};
