// SPDX-License-Identifier: GPL-3.0-or-later
// The Tools menu's Import and Export commands: the file dialogs, and the
// busy cursor around the exchange itself. An export's filter entry (never
// the file's extension) picks the format and the separator; an import's
// entry does too, except where the file's content plainly says otherwise.
#pragma once

#include <QString>
#include <optional>

#include "core/exchange/exchangeformat.h"

class CommandContext;

class ExchangeCommands {
public:
    explicit ExchangeCommands(CommandContext& context);

    void importFile();
    void exportFile();

    // Imports `fileName` exactly as the Import command does once its dialog has closed
    // (busy cursor, file operation, status texts, Modified, the Latin-form summary).
    // Throws as the Import command's body does (FileError, NoVCardError).
    void importNamedFile(const QString& fileName, ExchangeFormat format);

private:
    struct Choice {
        QString fileName;
        int filterIndex;
    };
    // Shows the Import (`save` false) or Export dialog with the entry it
    // offered last; none when the user cancels.
    std::optional<Choice> chooseFile(bool save);

    CommandContext& m_context;
    // The filter entry each dialog offers at its next use, kept for the run;
    // the first use offers the first entry.
    int m_openFilterIndex = 1;
    int m_saveFilterIndex = 1;
};
