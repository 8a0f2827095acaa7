// SPDX-License-Identifier: GPL-3.0-or-later
// The template language of the Mail Clip and Fax Clip commands: a dollar sign
// followed by the digits 1 to 6, in rising order, inserts the contact's Name,
// Company, Phone, Fax, EMail and Address. Texts are Windows-1252 bytes.
#pragma once

#include <string>
#include <string_view>

#include "core/model/contact.h"

// Expands `clipTemplate` with the fields of `contact`. A dollar sign is never
// copied: the digits right after it are taken in the order 1 to 6, each at
// most once and only while each is the next character, so "$12" gives the
// Name and the Company but "$21" the Company and a "1". With
// `givenNameFirst` the Name goes through SwapNameOrder.
std::string ExpandClipTemplate(std::string_view clipTemplate, const Contact& contact,
                               bool givenNameFirst);

// "Smith John" to "John Smith": the words after the first blank, with every
// blank dropped, then one blank, then the word before it.
std::string SwapNameOrder(std::string_view name);
