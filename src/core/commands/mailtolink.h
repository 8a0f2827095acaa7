// SPDX-License-Identifier: GPL-3.0-or-later
// The mailto: link (RFC 6068) of a contact's e-mail address, for Mail Clip
// when no mail program is configured: the desktop's mail program then opens
// a message to the contact. The EMail field is free text; every character
// of it but the letters, digits, "-", ".", "_", "~" and "@" is
// percent-encoded, so that nothing in it ("?", "&", ",", "%") becomes a
// header, a second recipient or an escape of the link.
#pragma once

#include <QUrl>
#include <string_view>

// "mailto:" followed by `email` (Windows-1252 bytes) without its leading
// and trailing blanks, as UTF-8, percent-encoded. An empty link when
// nothing but blanks is left.
QUrl mailtoLink(std::string_view email);
