// SPDX-License-Identifier: GPL-3.0-or-later
// The Edit menu's Mail Clip and Fax Clip commands: the selected contact's
// template text goes onto the clipboard, then the configured mail or fax
// program starts, into which the user pastes it.
#pragma once

#include <string>

class CommandContext;

class ClipCommands {
public:
    explicit ClipCommands(CommandContext& context);

    void copyMailClip();
    void copyFaxClip();

private:
    void runClip(const std::string& clipTemplate, const std::string& program);

    CommandContext& m_context;
};
