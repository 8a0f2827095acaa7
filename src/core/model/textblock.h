// SPDX-License-Identifier: GPL-3.0-or-later
// The texts of many contacts in one block of memory, which the phonebook
// list keeps for as long as the contacts made there live. A load puts a
// large phonebook's texts into one such block in large pages, with a Company
// that an earlier contact of the block has kept only once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <thread>

#include "core/model/contact.h"

class PhonebookList;
class QString;
class StatusReporter;
void LoadPhonebook(PhonebookList& list, const QString& fileName, StatusReporter& status);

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
    // The most bytes past each text that makeOverreading() reads: a buffer
    // its texts come from must have that much to spare behind its end.
    static constexpr size_t kOverread = 32;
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
    // Only the phonebook file's loader reads past its texts, whose record
    // buffer has room for it.
    friend void LoadPhonebook(PhonebookList& list, const QString& fileName, StatusReporter& status);
    // Like make() for texts of which up to kOverread bytes past each end may
    // be read: the texts are copied in whole pieces of that size, which
    // costs far less than a copy of each exact length.
    Contact makeOverreading(const Contact::Texts& texts, int category);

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
