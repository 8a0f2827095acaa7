// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a vCard file: the reader must neither crash nor read
// beyond its input, must give the same read in pieces as at once, must keep
// no NUL in a contact, and every contact it gives must come back as exactly one
// card through the writer, with the same company, e-mail, address and
// category.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/exchange/vcard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    int changed = 0;
    const std::vector<Contact> contacts = readVCards(bytes, &changed);
    if (changed < 0 || changed > static_cast<int>(contacts.size()))
        std::abort();
    // Read in pieces (of a size the first byte chooses), as the import reads.
    const size_t piece = size > 0 ? 1 + data[0] % 16 : 1;
    VCardReader reader;
    for (size_t at = 0; at < size; at += piece)
        reader.feed(bytes.substr(at, piece));
    if (reader.finish() != contacts || reader.changedContacts() != changed)
        std::abort();
    for (const Contact& c : contacts) {
        for (std::string_view t :
             {c.name(), c.company(), c.address(), c.phone(), c.fax(), c.email()})
            if (t.find('\0') != std::string_view::npos)
                std::abort();
        std::string card;
        appendVCard(c, card);
        const std::vector<Contact> back = readVCards(card);
        if (back.size() != 1)
            std::abort();
        const Contact& b = back[0];
        if (b.company() != c.company() || b.email() != c.email() || b.address() != c.address() ||
            b.category() != c.category())
            std::abort();
    }
    return 0;
}
