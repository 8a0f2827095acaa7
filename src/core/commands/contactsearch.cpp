// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/commands/contactsearch.h"

#include <algorithm>

#include "core/commands/parallel.h"
#include "core/model/asciicase.h"

namespace {

int firstWithPrefixIn(const std::vector<Contact>& contacts, size_t begin, size_t end,
                      ContactField field, std::string_view prefix) {
    for (size_t i = begin; i < end; ++i) {
        std::string_view t = contacts[i].text(field);
        if (t.size() >= prefix.size() && equalIgnoringAsciiCase(t.substr(0, prefix.size()), prefix))
            return static_cast<int>(i);
    }
    return -1;
}

// The head of the list is searched alone, so that an early match is found at
// once; beyond it a long list is searched on several threads, which a
// keystroke that matches nothing in a million contacts needs.
constexpr size_t kSearchedAlone = 131072;

}  // namespace

int firstWithPrefix(const std::vector<Contact>& contacts, ContactField field,
                    std::string_view prefix) {
    if (prefix.empty())
        return -1;
    const size_t n = contacts.size();
    const size_t head = std::min(n, kSearchedAlone);
    if (int found = firstWithPrefixIn(contacts, 0, head, field, prefix); found >= 0 || head == n)
        return found;
    const size_t threads = parallelThreads();
    std::vector<int> found(threads, -1);
    runInParallel(threads, [&](size_t t) {
        const size_t b = head + (n - head) * t / threads, e = head + (n - head) * (t + 1) / threads;
        found[t] = firstWithPrefixIn(contacts, b, e, field, prefix);
    });
    for (int f : found)
        if (f >= 0)
            return f;
    return -1;
}

bool containsText(std::string_view field, std::string_view text, bool matchCase) {
    // An empty text is held by nothing, so that Find of nothing finds nothing.
    if (text.empty() || text.size() > field.size())
        return false;
    if (matchCase)
        return field.find(text) != std::string_view::npos;
    const auto eq = [](char x, char y) { return equalIgnoringAsciiCase(x, y); };
    return std::search(field.begin(), field.end(), text.begin(), text.end(), eq) != field.end();
}

namespace {

// The runs of the contacts from `begin` to `end` that hold the text.
void holdingIn(const std::vector<Contact>& contacts, size_t begin, size_t end,
               std::string_view text, bool matchCase, std::vector<PhonebookList::RowRange>& found) {
    for (size_t i = begin; i < end; ++i) {
        bool hit = false;
        for (int f = 0; f < kContactFieldCount && !hit; ++f)
            hit = containsText(contacts[i].text(static_cast<ContactField>(f)), text, matchCase);
        if (!hit)
            continue;
        const int row = static_cast<int>(i);
        if (!found.empty() && found.back().second + 1 == row)
            found.back().second = row;
        else
            found.emplace_back(row, row);
    }
}

// A list this long is searched on one thread.
constexpr size_t kHoldingAlone = 65536;

}  // namespace

std::vector<PhonebookList::RowRange> contactsHolding(const std::vector<Contact>& contacts,
                                                     std::string_view text, bool matchCase) {
    std::vector<PhonebookList::RowRange> found;
    const size_t n = contacts.size();
    if (text.empty())
        return found;
    if (n <= kHoldingAlone) {
        holdingIn(contacts, 0, n, text, matchCase, found);
        return found;
    }
    // Each thread searches a stretch of its own; the runs are joined in
    // order, one that ends where the next stretch's first begins made one.
    const size_t threads = parallelThreads();
    std::vector<std::vector<PhonebookList::RowRange>> parts(threads);
    runInParallel(threads, [&](size_t t) {
        holdingIn(contacts, n * t / threads, n * (t + 1) / threads, text, matchCase, parts[t]);
    });
    for (const auto& part : parts)
        for (const auto& run : part) {
            if (!found.empty() && found.back().second + 1 == run.first)
                found.back().second = run.second;
            else
                found.push_back(run);
        }
    return found;
}
