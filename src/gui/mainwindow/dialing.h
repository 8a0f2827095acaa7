// SPDX-License-Identifier: GPL-3.0-or-later
// The Dial command: dials the selected contact's phone number on the modem
// and shows the dial dialog until the user hangs up.
#pragma once

class CommandContext;
class DialDialog;

class DialCommand {
public:
    // `dialog` is the dial dialog with the serial port it dials on.
    DialCommand(CommandContext& context, DialDialog& dialog);

    void dialSelected();

private:
    CommandContext& m_context;
    DialDialog& m_dialog;
};
