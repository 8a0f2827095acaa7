/*
 * Scans the contacts in list order, either for the first field that starts with a prefix or for
 * text anywhere in a field. Comparison without regard to case goes through one table that folds
 * only ASCII a to z, so all other bytes must match exactly. contactsHolding applies containsText
 * to each contact's fields and gathers the hits into row ranges.
 */
#include "mainwindow/contactsearch.h"

#include <algorithm>
#include <array>

namespace {

constexpr unsigned char foldAscii(unsigned char c) {
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// Index it through unsigned char: where plain char is signed, bytes above 127 would give a
// negative index.
constexpr std::array<unsigned char, 256> kFold = [] {
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[static_cast<size_t>(i)] = foldAscii(static_cast<unsigned char>(i));
    return t;
}();

bool equalFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (kFold[static_cast<unsigned char>(a[i])] != kFold[static_cast<unsigned char>(b[i])])
            return false;
    return true;
}

}  // namespace

int firstWithPrefix(const std::vector<Contact>& contacts, ContactField field,
                    std::string_view prefix) {
    // Without this check an empty prefix would match the first contact.
    if (prefix.empty())
        return -1;
    for (size_t i = 0; i < contacts.size(); ++i) {
        std::string_view t = contacts[i].text(field);
        if (t.size() >= prefix.size() && equalFolded(t.substr(0, prefix.size()), prefix))
            return static_cast<int>(i);
    }
    return -1;
}

bool containsText(std::string_view field, std::string_view text, bool matchCase) {
    // An empty text is held by nothing, so that Find of nothing finds nothing.
    if (text.empty() || text.size() > field.size())
        return false;
    if (matchCase)
        return field.find(text) != std::string_view::npos;
    auto eq = [](char x, char y) {
        return kFold[static_cast<unsigned char>(x)] == kFold[static_cast<unsigned char>(y)];
    };
    return std::search(field.begin(), field.end(), text.begin(), text.end(), eq) != field.end();
}

std::vector<PhonebookList::RowRange> contactsHolding(const std::vector<Contact>& contacts,
                                                     std::string_view text, bool matchCase) {
    std::vector<PhonebookList::RowRange> found;
    for (size_t i = 0; i < contacts.size(); ++i) {
        bool hit = false;
        for (int f = 0; f < kContactFieldCount && !hit; ++f)
            hit = containsText(contacts[i].text(static_cast<ContactField>(f)), text, matchCase);
        if (!hit)
            continue;
        const int row = static_cast<int>(i);
        // Rows come in ascending order, so only the last range can grow: hits in rows 2, 3 and 5
        // give (2, 3) and (5, 5).
        if (!found.empty() && found.back().second + 1 == row)
            found.back().second = row;
        else
            found.emplace_back(row, row);
    }
    return found;
}
