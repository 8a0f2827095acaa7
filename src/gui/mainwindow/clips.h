// SPDX-License-Identifier: GPL-3.0-or-later
// The Edit menu's Mail Clip and Fax Clip commands: the selected contact's
// template text goes onto the clipboard, then the configured mail or fax
// program starts, into which the user pastes it. Mail Clip without a mail
// program of its own opens a message to the contact in the desktop's mail
// program instead.
#pragma once

#include <string>
#include <string_view>

class CommandContext;

class ClipCommands {
public:
    explicit ClipCommands(CommandContext& context);

    void copyMailClip();
    void copyFaxClip();

private:
    // Whom the clip's text is for, when no program of its own is set.
    enum class Recipient { None, EMail };
    void runClip(const std::string& clipTemplate, const std::string& program, Recipient recipient);
    void openMessageTo(std::string_view email);

    CommandContext& m_context;
};
