// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/exchange/foreigncontact.h"

#include "core/exchange/exchangefile.h"
#include "core/exchange/exchangetext.h"
#include "core/model/ansicodec.h"

namespace {

// Turns the pieces of a foreign address book entry into a Contact and keeps aside the text of
// fields the contact does not hold unchanged. toContact() joins the Name, puts each value on one
// line, bounds it and converts it from UTF-8 where asked, then gives keepOriginal() the text from
// before bounding and conversion. Views into the entry and the scratch strings are passed along,
// so both must stay untouched until that comparison is done.
bool isBreak(char c) {
    return c == '\r' || c == '\n';
}

bool hasBreak(std::string_view v) {
    for (char c : v)
        if (isBreak(c))
            return true;
    return false;
}

}  // namespace

std::string oneLine(std::string_view value) {
    while (!value.empty() && isBreak(value.front()))
        value.remove_prefix(1);
    while (!value.empty() && isBreak(value.back()))
        value.remove_suffix(1);
    if (!hasBreak(value))
        return std::string(value);
    std::string out;
    out.reserve(value.size() + 8);
    for (size_t i = 0; i < value.size();) {
        if (!isBreak(value[i])) {
            out.push_back(value[i++]);
            continue;
        }
        // The whole run is skipped before one separator is written: "a\r\n\r\nb" gives "a, b".
        // With the ends trimmed above, no separator can come first or last.
        while (i < value.size() && isBreak(value[i]))
            ++i;
        out.append(", ");
    }
    return out;
}

namespace {

// The value on one line without a copy where it already is one.
std::string_view oneLineView(std::string_view value, std::string& scratch) {
    while (!value.empty() && isBreak(value.front()))
        value.remove_prefix(1);
    while (!value.empty() && isBreak(value.back()))
        value.remove_suffix(1);
    if (!hasBreak(value))
        return value;
    // The view returned from here lasts only until `scratch` is next written, so values in use
    // together need separate scratch strings.
    scratch = oneLine(value);
    return scratch;
}

}  // namespace

void keepOriginal(std::optional<std::string>& slot, ContactField field, std::string_view held,
                  std::string value, bool utf8) {
    slot.reset();
    if (utf8 && ansi::hasHighBytes(value) && !ansi::isMultiByteUtf8(value))
        utf8 = false;
    bool same = held == value;
    // `held` is in the program's bytes, so with high bytes it can match a UTF-8 value only after
    // conversion.
    if (!same && utf8 && ansi::hasHighBytes(held)) {
        std::string back;
        ansi::appendUtf8(held, back);
        same = back == value;
    }
    // Equal text is still kept when it exceeds the field's capacity.
    if (same && held.size() <= static_cast<size_t>(fieldCapacity(field)))
        return;
    if (utf8 || !ansi::hasHighBytes(value)) {
        slot = std::move(value);
        return;
    }
    std::string converted;
    converted.reserve(utf8LengthOf(value));
    ansi::appendUtf8(value, converted);
    slot = std::move(converted);
}

Contact ForeignContact::toContact(bool utf8, bool* changed, FieldOriginals* originals) const {
    // Scratch space kept from contact to contact: an import makes many.
    thread_local std::string name, lines[6], converted[6];
    auto line = [this](std::string_view v, std::string& scratch) {
        return mayHoldBreaks ? oneLineView(v, scratch) : v;
    };
    // Sharing lines[0] among the name parts works because nameInto() copies each part before
    // asking for the next.
    nameInto(name, [&](std::string_view v) { return line(v, lines[0]); });
    bool any = false;
    std::string_view whole[kContactFieldCount];
    auto text = [&](std::string_view v, int k) -> std::string_view {
        whole[k] = line(v, lines[k]);
        std::string_view one = boundedImportValue(whole[k]);
        if (!utf8 || !mayHoldHighBytes || !ansi::hasHighBytes(one))
            return one;
        bool c = false;
        converted[k] = ansi::fromUtf8(one, &c);
        any = any || c;
        return converted[k];
    };
    // The numbers must follow the order of ContactField, since the loop below casts them to it.
    // Each call has its own scratch strings, so the order of evaluation does not matter.
    Contact contact = Contact::make(text(name, 0), text(company, 1), text(phone, 2), text(fax, 3),
                                    text(email, 4), text(address, 5), 0);
    if (changed != nullptr)
        *changed = any;
    if (originals != nullptr) {
        for (int k = 0; k < kContactFieldCount; ++k) {
            const auto field = static_cast<ContactField>(k);
            auto& slot = (*originals)[static_cast<size_t>(k)];
            slot.reset();
            // Plain ASCII within the field's room is held as it is.
            if (whole[k].size() > static_cast<size_t>(fieldCapacity(field)) ||
                ansi::hasHighBytes(whole[k]))
                keepOriginal(slot, field, contact.text(field), std::string(whole[k]), utf8);
        }
    }
    return contact;
}
