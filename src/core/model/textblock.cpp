// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/model/textblock.h"

#include <sys/mman.h>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "core/model/pagebuffer.h"

// Texts of this length and more are worth their 4-byte reference.
constexpr size_t kShareFrom = 8;

// The latest firms of the block, found by their texts' ends.
struct ContactTextBlock::SharedTexts {
    static constexpr int kSlotBits = 6;
    SharedSlot companies[size_t{1} << kSlotBits];
};

void ContactTextBlock::SharedTextsDeleter::operator()(SharedTexts* p) const {
    delete p;
}

inline ContactTextBlock::TextEnds ContactTextBlock::endsOf(std::string_view text) {
    TextEnds e;
    std::memcpy(&e.head, text.data(), sizeof e.head);
    std::memcpy(&e.tail, text.data() + text.size() - sizeof e.tail, sizeof e.tail);
    return e;
}

inline const char* ContactTextBlock::earlierCopy(const SharedSlot& slot, std::string_view text,
                                                 const TextEnds& ends) const {
    // The slot holds the text's ends: the block's memory is only read for
    // the bytes between them, and only for a likely match.
    const size_t len = text.size();
    bool same = ((slot.head ^ ends.head) | (slot.tail ^ ends.tail) | (slot.len ^ len)) == 0;
    for (size_t k = sizeof ends.head; same && k + sizeof ends.head < len; k += sizeof ends.head) {
        uint64_t a = 0, b = 0;
        std::memcpy(&a, m_base + slot.at + k, sizeof a);
        std::memcpy(&b, text.data() + k, sizeof b);
        same = a == b;
    }
    return same ? m_base + slot.at : nullptr;
}

Contact ContactTextBlock::makeOverreading(const Contact::Texts& texts, int category) {
    // One pass for the size and whether the lengths fit their bits.
    size_t n = 0;
    uint64_t lengths = 0;
    bool fits = true;
    for (int i = 0; i < kContactFieldCount; ++i) {
        const size_t len = texts[i].size();
        n += len;
        fits &= len < (size_t{1} << Contact::kLengthBits[i]);
        lengths |= static_cast<uint64_t>(len) << Contact::kLengthShift[i];
    }
    // The pieces may write up to kOverread past the texts' end, into room
    // that the next contact then overwrites.
    if (n == 0 || !fits || n + kOverread > m_size - m_used)
        return make(texts, category);
    char* const at = m_base + m_used;
    uint64_t inf = lengths | Contact::kBorrowedBit |
                   static_cast<uint64_t>(static_cast<uint8_t>(category)) << Contact::kCategoryShift;
    auto copy = [](char* to, std::string_view text) {
        for (size_t k = 0; k < text.size(); k += kOverread)
            std::memcpy(to + k, text.data() + k, kOverread);
        return to + text.size();
    };
    char* to = at;
    if (!m_shared) {
        for (const std::string_view& text : texts)
            to = copy(to, text);
    } else {
        // A Company seen before in this block is referred to; a new one is
        // noted where it lands.
        const std::string_view company = texts[static_cast<int>(ContactField::Company)];
        const char* before = nullptr;
        SharedSlot* slot = nullptr;
        if (company.size() >= kShareFrom) {
            const TextEnds ends = endsOf(company);
            const uint64_t hash =
                (ends.head ^ (ends.tail >> 3) ^ company.size()) * 0x9E3779B97F4A7C15u;
            SharedSlot& firm = m_shared->companies[hash >> (64 - SharedTexts::kSlotBits)];
            before = earlierCopy(firm, company, ends);
            if (before == nullptr)
                firm.head = ends.head, firm.tail = ends.tail, slot = &firm;
        }
        if (before != nullptr) {
            const auto offset = static_cast<int32_t>(before - at);
            std::memcpy(to, &offset, sizeof offset);
            to += sizeof offset;
            inf |= Contact::kSharedCompanyBit;
        }
        to = copy(to, texts[static_cast<int>(ContactField::Name)]);
        if (before == nullptr) {
            if (slot != nullptr) {
                slot->at = static_cast<uint32_t>(to - m_base);
                slot->len = static_cast<uint32_t>(company.size());
            }
            to = copy(to, company);
        }
        to = copy(to, texts[static_cast<int>(ContactField::Phone)]);
        to = copy(to, texts[static_cast<int>(ContactField::Fax)]);
        to = copy(to, texts[static_cast<int>(ContactField::EMail)]);
        to = copy(to, texts[static_cast<int>(ContactField::Address)]);
    }
    m_used += static_cast<size_t>(to - at);
    Contact c;
    c.set(at, inf);
    return c;
}

void ContactTextBlock::Release::operator()(char* p) const {
    if (mapped != 0)
        ::munmap(p, mapped);
    else
        delete[] p;
}

ContactTextBlock::ContactTextBlock(size_t bytes)
    : m_data(bytes > 0 ? std::make_unique_for_overwrite<char[]>(bytes).release() : nullptr,
             Release{0}),
      m_base(m_data.get()),
      m_size(bytes) {
    // The block's pages are all written soon: asking for them at once costs
    // the kernel far less than one fault for each. Where that is not known
    // (older kernels) they come one by one as before.
    const uintptr_t page = kSmallPage;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(m_base) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(m_base) + bytes) & ~(page - 1);
#ifdef MADV_POPULATE_WRITE
    if (bytes >= 16 * page && end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#endif
}

namespace {
size_t roundUp(size_t n, size_t to) {
    return (n + to - 1) & ~(to - 1);
}
}  // namespace

ContactTextBlock ContactTextBlock::reserve(size_t bytes) {
    ContactTextBlock block;
    if (bytes == 0)
        return block;
    // Address room only (no memory is committed until written), started on
    // a large page's boundary so that all of it can use large pages.
    const size_t length = roundUp(bytes, kLargePage);
    const size_t mapped = length + kLargePage;
    void* at = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (at == MAP_FAILED)
        return block;  // every contact then gets its own texts
    const auto start = reinterpret_cast<uintptr_t>(at);
    const uintptr_t aligned = roundUp(start, kLargePage);
    if (aligned > start)
        ::munmap(at, aligned - start);
    if (const uintptr_t tail = start + mapped - (aligned + length); tail > 0)
        ::munmap(reinterpret_cast<void*>(aligned + length), tail);
    char* base = reinterpret_cast<char*>(aligned);
#ifdef MADV_HUGEPAGE
    ::madvise(base, length, MADV_HUGEPAGE);
#endif
    block.m_data = Memory(base, Release{length});
    // Offsets in the block are kept in 32 bits.
    if (length <= 0x7FFFFFFFu)
        block.m_shared.reset(new SharedTexts{});
    block.m_base = base;
    block.m_size = length;
    block.m_mapped = true;
    return block;
}

void ContactTextBlock::prepareInBackground(size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    if (!m_mapped || m_preparer.joinable())
        return;
    const size_t end = std::min(roundUp(bytes, kLargePage), m_size);
    if (end <= m_prepared)
        return;
    try {
        m_preparer = std::jthread([base = m_base, from = m_prepared, end](std::stop_token stop) {
            constexpr size_t kStep = 4 * kLargePage;
            for (size_t at = from; at < end && !stop.stop_requested(); at += kStep)
                ::madvise(base + at, std::min(kStep, end - at), MADV_POPULATE_WRITE);
        });
        m_prepared = end;  // what is not made yet comes with the first writes
    } catch (const std::system_error&) {
        // No thread: the pages come with prepare() as before.
    }
#else
    (void)bytes;
#endif
}

void ContactTextBlock::prepare(size_t bytes) {
    if (!m_mapped)
        return;
    const size_t end = std::min(roundUp(m_used + bytes, kLargePage), m_size);
    if (end <= m_prepared)
        return;
#ifdef MADV_POPULATE_WRITE
    // Where this is not known, the pages come with the first writes.
    ::madvise(m_base + m_prepared, end - m_prepared, MADV_POPULATE_WRITE);
#endif
    m_prepared = end;
}

void ContactTextBlock::trim() {
    if (!m_mapped)
        return;
    if (m_preparer.joinable()) {
        m_preparer.request_stop();
        m_preparer.join();
    }
    const size_t keep = roundUp(m_used, kSmallPage);
    if (keep < m_size)
        ::madvise(m_base + keep, m_size - keep, MADV_DONTNEED);
    m_prepared = std::min(m_prepared, keep);
}

Contact ContactTextBlock::make(const Contact::Texts& texts, int category) {
    const size_t n = Contact::shortSize(texts);
    Contact c;
    if (n == 0) {
        c.setCategory(category);
        return c;
    }
    if (n > m_size - m_used || !Contact::fitsShort(texts)) {
        c.assign(texts);
        c.setCategory(category);
        return c;
    }
    char* at = m_base + m_used;
    m_used += n;
    const uint64_t inf = Contact::writeShort(texts, at) | Contact::kBorrowedBit |
                         static_cast<uint64_t>(static_cast<uint8_t>(category))
                             << Contact::kCategoryShift;
    c.set(at, inf);
    return c;
}
