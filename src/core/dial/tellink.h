// SPDX-License-Identifier: GPL-3.0-or-later
// The tel: link (RFC 3966) of a contact's phone number, for dialing through
// the desktop's telephone program instead of the modem. The Phone field is
// free text: only its digits, a leading "+" and the visual separators that
// a telephone number may carry go into the link, so that nothing in the
// field (a ";", letters, blanks) can turn into a parameter of the link.
#pragma once

#include <QUrl>
#include <string_view>

// "tel:" followed by the digits of `phone`, its "-", ".", "(" and ")", and a
// "+" that comes before every other kept character. Blanks and all other
// characters are dropped. An empty link when `phone` holds no digit.
QUrl telLink(std::string_view phone);
