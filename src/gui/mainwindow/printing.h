// SPDX-License-Identifier: GPL-3.0-or-later
// The Print command: the print dialog, then the phonebook or the selected
// contacts as a plain list in the print font on the chosen printer.
#pragma once

#include <memory>

class CommandContext;
class QPrinter;
class OptionsDialog;

class PrintCommand {
public:
    // `options` holds the columns chosen for printing.
    PrintCommand(CommandContext& context, const OptionsDialog& options);
    ~PrintCommand();

    void print();

private:
    CommandContext& m_context;
    const OptionsDialog& m_options;
    // The printer last chosen in the print dialog, kept for the run; made at
    // the first print, as asking the print system for it takes a while.
    std::unique_ptr<QPrinter> m_printer;
};
