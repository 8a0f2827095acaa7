// The Tools menu's Import and Export commands: the file dialogs, whose filter
// entry (never the file's extension) picks the format and the separator, and
// the busy cursor around the exchange itself.
#pragma once

#include <QString>
#include <optional>

class CommandContext;

class ExchangeCommands {
public:
    explicit ExchangeCommands(CommandContext& context);

    void importFile();
    void exportFile();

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
