// The collation is ICU's for the user's locale with its attributes pinned, so
// that every locale keeps the properties the sorts rely on (some locales sort
// upper case first or treat blanks as ignorable by default). Hyphens and
// apostrophes are left out of the main key and only break ties between keys
// that are otherwise equal, as the classic word sort does: "O'Neil" files
// under "ONeil", not before every other name starting with O.
#include "mainwindow/sortkeys.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "model/ansicodec.h"

namespace {

bool weighsLess(unsigned char b) {
    return b == '-' || b == '\'';
}

}  // namespace

std::string sortKeyText(const Contact& c, SortKind kind) {
    std::string key;
    switch (kind) {
        case SortKind::Name:
            key = c.name();
            break;
        case SortKind::Company:
            key.reserve(c.company().size() + 2 + c.name().size());
            key.append(c.company());
            key.push_back(' ');
            key.push_back('\xFF');
            key.append(c.name());
            break;
        case SortKind::Category:
            // A damaged file can carry any byte value; it is written out in
            // full, as a number would be.
            key = std::to_string(c.category());
            key.append(c.name());
            break;
    }
    return key;
}

std::string collationLocaleFromEnvironment() {
    std::string value;
    for (const char* var : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* v = std::getenv(var);
        if (v != nullptr && *v != '\0') {
            value = v;
            break;
        }
    }
    value = value.substr(0, value.find_first_of(".@"));
    if (value == "C" || value == "POSIX")
        value.clear();
    return value;
}

struct Collation::Impl {
    UCollator* coll = nullptr;
    mutable std::u16string buffer;
    mutable std::vector<uint8_t> keyBuffer = std::vector<uint8_t>(256);
};

Collation::Collation(const std::string& locale) : d(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    d->coll = ucol_open(locale.c_str(), &status);
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        d->coll = ucol_open("", &status);
    }
    ucol_setAttribute(d->coll, UCOL_STRENGTH, UCOL_TERTIARY, &status);
    ucol_setAttribute(d->coll, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    ucol_setAttribute(d->coll, UCOL_CASE_FIRST, UCOL_LOWER_FIRST, &status);
    ucol_setAttribute(d->coll, UCOL_NUMERIC_COLLATION, UCOL_OFF, &status);
}

Collation::~Collation() {
    if (d->coll != nullptr)
        ucol_close(d->coll);
}

void Collation::appendKey(std::string_view text, bool full, std::string& out) const {
    std::u16string& u = d->buffer;
    u.clear();
    for (unsigned char b : text)
        if (full || !weighsLess(b))
            u.push_back(static_cast<char16_t>(ansi::toUnicode(b)));
    auto& kb = d->keyBuffer;
    int32_t n =
        ucol_getSortKey(d->coll, reinterpret_cast<const UChar*>(u.data()),
                        static_cast<int32_t>(u.size()), kb.data(), static_cast<int32_t>(kb.size()));
    if (n > static_cast<int32_t>(kb.size())) {
        kb.resize(static_cast<size_t>(n));
        n = ucol_getSortKey(d->coll, reinterpret_cast<const UChar*>(u.data()),
                            static_cast<int32_t>(u.size()), kb.data(),
                            static_cast<int32_t>(kb.size()));
    }
    // The key's closing zero byte is left off; keys then compare as byte strings.
    if (n > 0)
        out.append(reinterpret_cast<const char*>(kb.data()), static_cast<size_t>(n - 1));
}

int Collation::compare(std::string_view a, std::string_view b) const {
    for (bool full : {false, true}) {
        std::string ka, kb;
        appendKey(a, full, ka);
        appendKey(b, full, kb);
        if (int r = ka.compare(kb); r != 0)
            return r < 0 ? -1 : 1;
    }
    return 0;
}

namespace {

// Keys of all contacts back to back in one block, so that a million contacts
// cost one allocation instead of a million.
struct KeyTable {
    std::string bytes;
    std::vector<uint32_t> begin;  // count + 1 offsets

    std::string_view at(size_t i) const {
        return std::string_view(bytes).substr(begin[i], begin[i + 1] - begin[i]);
    }
};

}  // namespace

std::vector<int> sortedOrder(const std::vector<Contact>& contacts, SortKind kind,
                             const Collation& collation) {
    const size_t n = contacts.size();
    KeyTable keys;
    keys.begin.reserve(n + 1);
    keys.bytes.reserve(n * 32);
    std::string text;
    for (const Contact& c : contacts) {
        keys.begin.push_back(static_cast<uint32_t>(keys.bytes.size()));
        text = sortKeyText(c, kind);
        collation.appendKey(text, false, keys.bytes);
    }
    keys.begin.push_back(static_cast<uint32_t>(keys.bytes.size()));

    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    // Ties fall back on the old index, which makes the sort stable.
    std::sort(order.begin(), order.end(), [&keys](int a, int b) {
        int r = keys.at(static_cast<size_t>(a)).compare(keys.at(static_cast<size_t>(b)));
        return r < 0 || (r == 0 && a < b);
    });

    // Runs of equal keys are few; only they need the hyphens and apostrophes.
    for (size_t i = 0; i < n;) {
        size_t j = i + 1;
        const std::string_view k = keys.at(static_cast<size_t>(order[i]));
        while (j < n && keys.at(static_cast<size_t>(order[j])) == k)
            ++j;
        if (j - i > 1) {
            std::vector<std::pair<std::string, int>> run;
            run.reserve(j - i);
            for (size_t m = i; m < j; ++m) {
                std::string full;
                collation.appendKey(sortKeyText(contacts[static_cast<size_t>(order[m])], kind),
                                    true, full);
                run.emplace_back(std::move(full), order[m]);
            }
            std::stable_sort(run.begin(), run.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            for (size_t m = i; m < j; ++m)
                order[m] = run[m - i].second;
        }
        i = j;
    }
    return order;
}
