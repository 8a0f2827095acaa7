// SPDX-License-Identifier: GPL-3.0-or-later
// Room for file data that starts on a page boundary. The kernel copies
// between the page cache and user memory about three times faster when the
// user side starts on a 32-byte boundary than when it starts 16 bytes past
// one (measured on this program's build machine), and 16 bytes past a page
// is where malloc puts large blocks; a page boundary is right everywhere.
#pragma once

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

// The system's page, and the large page that anonymous memory may use.
inline constexpr size_t kSmallPage = 4096;
inline constexpr size_t kLargePage = size_t{2} << 20;

class PageBuffer {
public:
    explicit PageBuffer(size_t size) : m_size(size) {
        void* p = std::aligned_alloc(kSmallPage, (size + kSmallPage - 1) / kSmallPage * kSmallPage);
        if (p == nullptr)
            throw std::bad_alloc();
        m_data.reset(static_cast<unsigned char*>(p));
        std::memset(p, 0, size);
    }
    unsigned char* data() const { return m_data.get(); }
    size_t size() const { return m_size; }

private:
    struct Free {
        void operator()(unsigned char* p) const { std::free(p); }
    };
    std::unique_ptr<unsigned char, Free> m_data;
    size_t m_size;
};
