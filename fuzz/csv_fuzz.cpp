// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as an exchange file. The import's piecewise reader must
// agree with the reading of the whole file, no contact may hold a NUL, and
// whatever the reader makes of
// the bytes, a contact it gives must come back unchanged through the writer
// and the line splitter (as bytes: the UTF-8 test belongs to whole files).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/exchange/csvexchange.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (char sep : {',', '\t', ';'}) {
        const std::vector<Contact> whole = readExchangeFile(bytes, sep);
        // Read as the import reads it, in pieces (of a size the first byte
        // chooses), it must give the same contacts.
        const size_t piece = size > 0 ? 1 + data[0] % 16 : 1;
        ExchangeFileReader reader(sep);
        for (size_t at = 0; at < size && reader.feed(bytes.substr(at, piece)); at += piece) {
        }
        if (reader.finish() != whole)
            std::abort();
        for (const Contact& c : whole) {
            for (std::string_view t :
                 {c.name(), c.company(), c.address(), c.phone(), c.fax(), c.email()})
                if (t.find('\0') != std::string_view::npos)
                    std::abort();
            std::string line;
            appendExchangeLine(c, sep, line);
            line.resize(line.size() - 2);  // the CR LF
            ExchangeLineReader split(sep);
            ExchangeValues v;
            split.split(line, v);
            const Contact back = Contact::make(v[0].view(), v[1].view(), v[3].view(), v[4].view(),
                                               v[5].view(), v[2].view(), 0);
            if (!(back == c))
                std::abort();
        }
    }
    return 0;
}
