// The text of an exchange file read all at once, line by line: the plain
// reading that the import's piecewise reader must agree with.
#pragma once

#include <algorithm>
#include <string_view>
#include <vector>

#include "model/contact.h"
#include "model/csvexchange.h"

// Every non-empty line of `text` (CR LF, CR or LF ends a line) to a contact
// of category 0.
inline std::vector<Contact> readExchangeText(std::string_view text, char separator) {
    std::vector<Contact> contacts;
    ExchangeLineReader reader(separator);
    ExchangeValues v;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        if (end > start) {
            reader.split(text.substr(start, end - start), v);
            // File order Name, Company, Address, Phone, Fax, EMail to list order.
            contacts.push_back(Contact::make(v[0].view(), v[1].view(), v[3].view(), v[4].view(),
                                             v[5].view(), v[2].view(), 0));
        }
        start = end + 1;
        if (end < text.size() && text[end] == '\r' && start < text.size() && text[start] == '\n')
            ++start;
    }
    return contacts;
}
