// SPDX-License-Identifier: GPL-3.0-or-later
// The matching rules of quick find and of the Find dialog, over the
// contacts' Windows-1252 bytes. Without regard to case only a to z and A to Z
// are folded onto each other; every other byte, accented letters included,
// must match exactly. Core only: no widgets.
#pragma once

#include <string_view>
#include <vector>

#include "core/model/contact.h"
#include "core/model/phonebooklist.h"

// Index of the first contact whose `field` begins with `prefix` without
// regard to case; -1 when none does or the prefix is empty.
int firstWithPrefix(const std::vector<Contact>& contacts, ContactField field,
                    std::string_view prefix);

// Whether `text` occurs anywhere in `field`: exactly with matchCase, else
// without regard to case. An empty text occurs nowhere.
bool containsText(std::string_view field, std::string_view text, bool matchCase);

// The contacts holding `text` in any of their six text fields, as sorted,
// merged runs of indexes.
std::vector<PhonebookList::RowRange> contactsHolding(const std::vector<Contact>& contacts,
                                                     std::string_view text, bool matchCase);
