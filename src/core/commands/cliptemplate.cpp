// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/commands/cliptemplate.h"

namespace {

// The fields of the placeholders "$1" to "$6", in their order.
constexpr ContactField kPlaceholderFields[] = {
    ContactField::Name, ContactField::Company, ContactField::Phone,
    ContactField::Fax,  ContactField::EMail,   ContactField::Address,
};

}  // namespace

// One pass from left to right; inserted field texts go straight to the result and are not scanned
// again, so a "$" within a contact's field stays as it is.
std::string ExpandClipTemplate(std::string_view clipTemplate, const Contact& contact,
                               bool givenNameFirst) {
    std::string out;
    out.reserve(clipTemplate.size());
    const size_t n = clipTemplate.size();
    for (size_t p = 0; p < n; ++p) {
        if (clipTemplate[p] != '$') {
            out.push_back(clipTemplate[p]);
            continue;
        }
        char digit = '1';
        // The digit rises on every pass, matched or not, so digits may be left out: "$13" gives
        // Name and Phone, while in "$11" the second "1" is plain text.
        for (ContactField f : kPlaceholderFields) {
            if (p + 1 < n && clipTemplate[p + 1] == digit) {
                if (f == ContactField::Name && givenNameFirst)
                    out.append(SwapNameOrder(contact.name()));
                else
                    out.append(contact.text(f));
                ++p;
            }
            ++digit;
        }
    }
    return out;
}

std::string SwapNameOrder(std::string_view name) {
    size_t blank = name.find(' ');
    std::string_view first = name.substr(0, blank);
    std::string out;
    // The result is longest for a name without a blank: substr(0, npos) then takes all of it, and
    // one blank is added.
    out.reserve(name.size() + 1);
    if (blank != std::string_view::npos) {
        for (char c : name.substr(blank + 1))
            if (c != ' ')
                out.push_back(c);
    }
    out.push_back(' ');
    out.append(first);
    return out;
}
