// SPDX-License-Identifier: GPL-3.0-or-later
// The Dial command: dials the selected contact's phone number on the modem
// and shows the dial dialog until the user hangs up, or, when the user has
// chosen so, hands the number to the desktop's telephone program as a tel:
// link and leaves the call to it.
#pragma once

#include <string_view>

class CommandContext;
class DialDialog;

class DialCommand {
public:
    // `dialog` is the dial dialog with the serial port it dials on.
    DialCommand(CommandContext& context, DialDialog& dialog);

    void dialSelected();

private:
    void dialWithTelephoneProgram(std::string_view phone);

    CommandContext& m_context;
    DialDialog& m_dialog;
};
