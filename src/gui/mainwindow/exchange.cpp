// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/mainwindow/exchange.h"

#include "core/cards/cardbook.h"
#include "core/exchange/csvexchange.h"
#include "core/exchange/vcard.h"
#include "core/model/phonebooklist.h"
#include "core/model/statusreporter.h"
#include "gui/mainwindow/commandcontext.h"
#include "gui/widgets/commandguard.h"
#include "gui/widgets/prompts.h"

namespace {

// The entries after the first three, which keep their place and meaning.
constexpr int kVCardEntry = 4;
constexpr int kSemicolonEntry = 5;
const QLatin1String kMoreEntries("|vCard Files|*.vcf|Semicolon Separated Values Files|*.CSV");

// The first entry is CSV; TSV and "All Files" both use the tab.
char separatorFor(int filterIndex) {
    switch (filterIndex) {
        case 1:
            return ',';
        case kSemicolonEntry:
            return ';';
        default:
            return '\t';
    }
}

// What an import reads: a file that is vCard is read as one under every
// entry, and under the vCard entry a file that plainly is delimited text is
// read with the separator it shows. Anything else follows the entry: the
// delimited entries take any content line by line, the vCard entry finds no
// card in it.
ExchangeFormat importFormat(const QString& fileName, int filterIndex) {
    const std::optional<ExchangeFormat> content = exchangeFormatOfFile(fileName);
    if (content && content->kind == ExchangeFormat::Kind::VCard)
        return *content;
    if (filterIndex == kVCardEntry)
        return content.value_or(ExchangeFormat{ExchangeFormat::Kind::VCard, ','});
    return ExchangeFormat{ExchangeFormat::Kind::Delimited, separatorFor(filterIndex)};
}

}  // namespace

ExchangeCommands::ExchangeCommands(CommandContext& context) : m_context(context) {}

std::optional<ExchangeCommands::Choice> ExchangeCommands::chooseFile(bool save) {
    int& remembered = save ? m_saveFilterIndex : m_openFilterIndex;
    prompts::FileDialog d;
    d.title = save ? QStringLiteral("Export File") : QStringLiteral("Import File");
    d.filter = (save ? QStringLiteral("Comma Seprated Values File|*.CSV|Tab Separated Values "
                                      "File|*.TSV|All Files|*.*")
                     : QStringLiteral("Comma Separated Values Files|*.CSV|Tab Separated Values "
                                      "Files|*.TSV|All Files|*.*")) +
               kMoreEntries;
    d.filterIndex = remembered;
    d.initialDir = m_context.fileDialogDir();
    d.save = save;
    d.replaceSilently = save;
    d.mayNotExist = !save;
    auto choice = prompts::chooseFile(m_context.boxParent(), d);
    if (!choice)
        return std::nullopt;
    remembered = choice->filterIndex;
    return Choice{choice->fileName, choice->filterIndex};
}

void ExchangeCommands::importFile() {
    const std::optional<Choice> choice = chooseFile(false);
    if (!choice)
        return;
    importNamedFile(choice->fileName, importFormat(choice->fileName, choice->filterIndex));
}

void ExchangeCommands::importNamedFile(const QString& fileName, ExchangeFormat format) {
    BusyCursor busy;
    FileOperationScope op(m_context);
    PhonebookList& list = m_context.list();
    StatusReporter& status = m_context.status();
    const int before = list.count();
    ImportSummary summary;
    try {
        summary =
            format.kind == ExchangeFormat::Kind::VCard
                ? ImportVCards(list, fileName, status, &m_context.cards())
                : ImportContacts(list, fileName, format.separator, status, &m_context.cards());
    } catch (...) {
        // The contacts read before the failure stay and must be saved too.
        if (list.count() != before)
            m_context.markModified();
        throw;
    }
    m_context.markModified();
    if (summary.changedContacts > 0)
        status.UpdateStatusLine(1, QStringLiteral("%1 contact(s) with letters put in Latin form")
                                       .arg(summary.changedContacts));
}

void ExchangeCommands::exportFile() {
    const std::optional<Choice> choice = chooseFile(true);
    if (!choice)
        return;

    BusyCursor busy;
    FileOperationScope op(m_context);
    PhonebookList& list = m_context.list();
    if (choice->filterIndex == kVCardEntry)
        ExportVCards(list, choice->fileName, m_context.status(),
                     m_context.cards().exportSource(list));
    else
        ExportContacts(list, choice->fileName, separatorFor(choice->filterIndex),
                       m_context.status());
}
