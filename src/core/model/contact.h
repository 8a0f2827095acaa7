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
#include <memory>
#include <string>
#include <string_view>
#include <thread>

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

// Room for the texts of many contacts, taken front to back. The owner (the
// phonebook list) keeps the block's memory for as long as the contacts made
// here live.
class ContactTextBlock {
public:
    // Frees a block's memory the way it was obtained.
    struct Release {
        size_t mapped;  // length of the mapping; 0 for memory from new[]
        void operator()(char* p) const;
    };
    using Memory = std::unique_ptr<char[], Release>;

    ContactTextBlock() = default;
    // Exactly `bytes` of room, from the heap.
    explicit ContactTextBlock(size_t bytes);
    // Room for at most `bytes`, of which an unknown part will be used, in
    // large pages where the system has them: a million contacts' texts then
    // cost a few hundred page faults instead of some thirty thousand. Only
    // the pages written to take memory; trim() gives back the rest.
    static ContactTextBlock reserve(size_t bytes);
    // Bytes that a contact with these texts takes here.
    static size_t bytesFor(const Contact::Texts& texts) { return Contact::shortSize(texts); }
    // A contact with these texts. They go into the block when they fit its
    // room and the packed lengths; otherwise the contact gets its own.
    Contact make(const Contact::Texts& texts, int category);
    // The same for texts of which up to kOverread bytes past each end may be
    // read (the fields of a record buffer with that much to spare): the
    // texts are copied in whole pieces of that size, which costs far less
    // than a copy of each exact length.
    static constexpr size_t kOverread = 32;
    Contact makeOverreading(const Contact::Texts& texts, int category);
    size_t used() const { return m_used; }
    size_t size() const { return m_size; }
    // At most `bytes` more are written soon: their pages are made at once.
    void prepare(size_t bytes);
    // The pages up to `bytes` from the block's start are made on a thread of
    // its own while the block fills (the kernel clears each fresh page, and
    // that need not hold up the filling); prepare() then leaves them to it.
    // Stops at trim() or when the block goes.
    void prepareInBackground(size_t bytes);
    // Gives the pages of a reserved block beyond used() back to the system.
    // The room stays the block's; writing there later makes pages anew.
    void trim();
    // Hands the block's memory to its keeper; the block goes on filling it.
    Memory take() { return std::move(m_data); }

private:
    // Where the block's latest firms lie, to find a repeated one.
    struct SharedSlot {
        uint64_t head = 0, tail = 0;  // the text's first and last 8 bytes
        uint32_t at = 0;              // offset in the block
        uint32_t len = 0;             // 0: none
    };
    struct SharedTexts;
    struct SharedTextsDeleter {
        void operator()(SharedTexts* p) const;
    };
    struct TextEnds {
        uint64_t head = 0, tail = 0;  // first and last eight bytes
    };
    static TextEnds endsOf(std::string_view text);
    // The slot's text when it is `text`, or nullptr.
    const char* earlierCopy(const SharedSlot& slot, std::string_view text,
                            const TextEnds& ends) const;

    Memory m_data;
    std::unique_ptr<SharedTexts, SharedTextsDeleter> m_shared;
    char* m_base = nullptr;
    size_t m_size = 0;
    size_t m_used = 0;
    size_t m_prepared = 0;  // bytes from the start whose pages are made
    bool m_mapped = false;
    std::jthread m_preparer;  // last: stops before the rest goes
};
