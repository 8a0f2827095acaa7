// SPDX-License-Identifier: GPL-3.0-or-later
// The three Arrange Icons commands and the column-title clicks of the
// Details view.
#pragma once

#include "core/commands/sortkeys.h"

class CommandContext;

class SortCommands {
public:
    explicit SortCommands(CommandContext& context);

    void byName();
    void byCompany();
    void byCategory();
    // A click on the title of a Details column: Name and Company sort.
    void columnClicked(int column);

private:
    void sortPhonebook(SortKind kind);

    CommandContext& m_context;
};
