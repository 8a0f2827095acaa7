// Arbitrary bytes as an exchange file. Whatever the reader makes of them, a
// contact it gives must come back unchanged through the writer and the
// reader again (as bytes: the UTF-8 test belongs to whole files).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "model/csvexchange.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string text = exchangeText(bytes);
    for (char sep : {',', '\t'}) {
        for (const Contact& c : readExchangeText(text, sep)) {
            std::string line;
            appendExchangeLine(c, sep, line);
            std::vector<Contact> back = readExchangeText(line, sep);
            if (back.size() != 1 || !(back[0] == c))
                std::abort();
        }
    }
    return 0;
}
