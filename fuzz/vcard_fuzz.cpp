// Arbitrary bytes as a vCard file: the reader must neither crash nor read
// beyond its input, and every contact it gives must come back as exactly one
// card through the writer, with the same company, e-mail, address and
// category.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "model/vcard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    int changed = 0;
    const std::vector<Contact> contacts = readVCards(bytes, &changed);
    if (changed < 0 || changed > static_cast<int>(contacts.size()))
        std::abort();
    for (const Contact& c : contacts) {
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
