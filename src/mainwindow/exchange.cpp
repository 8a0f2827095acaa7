// The Tools menu's Import and Export commands: the file dialogs, whose filter
// entry (never the file's extension) picks the format and the separator, and
// the busy cursor around the exchange itself.
#include <QObject>

#include <optional>

#include "mainwindow/tform1.h"
#include "model/csvexchange.h"
#include "model/phonebooklist.h"
#include "model/vcard.h"
#include "widgets/commandguard.h"
#include "widgets/prompts.h"

namespace {

// The filter entry each dialog offers at its next use; the window keeps it
// for the run, and the first use offers the first entry.
class ExchangeDialogState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    int openFilterIndex = 1;
    int saveFilterIndex = 1;
};

ExchangeDialogState& dialogState(TForm1& w) {
    auto* s = w.findChild<ExchangeDialogState*>(QString(), Qt::FindDirectChildrenOnly);
    if (s == nullptr)
        s = new ExchangeDialogState(&w);
    return *s;
}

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

struct ExchangeChoice {
    QString fileName;
    int filterIndex;
};

// Shows the Import (`save` false) or Export dialog with the entry it offered
// last; none when the user cancels.
std::optional<ExchangeChoice> chooseExchangeFile(TForm1& w, bool save) {
    ExchangeDialogState& state = dialogState(w);
    int& remembered = save ? state.saveFilterIndex : state.openFilterIndex;
    prompts::FileDialog d;
    d.title = save ? QStringLiteral("Export File") : QStringLiteral("Import File");
    d.filter = (save ? QStringLiteral("Comma Seprated Values File|*.CSV|Tab Separated Values "
                                      "File|*.TSV|All Files|*.*")
                     : QStringLiteral("Comma Separated Values Files|*.CSV|Tab Separated Values "
                                      "Files|*.TSV|All Files|*.*")) +
               kMoreEntries;
    d.filterIndex = remembered;
    d.initialDir = w.paths().programDir;
    d.save = save;
    d.replaceSilently = save;
    d.mayNotExist = !save;
    auto choice = prompts::chooseFile(&w, d);
    if (!choice)
        return std::nullopt;
    remembered = choice->filterIndex;
    return ExchangeChoice{choice->fileName, choice->filterIndex};
}

}  // namespace

void TForm1::Import1Click() {
    const std::optional<ExchangeChoice> choice = chooseExchangeFile(*this, false);
    if (!choice)
        return;

    BusyCursor busy;
    FileOperation op(*this);
    const int before = list().count();
    ImportSummary summary;
    try {
        summary = choice->filterIndex == kVCardEntry
                      ? ImportVCards(list(), choice->fileName, *this)
                      : ImportContacts(list(), choice->fileName, separatorFor(choice->filterIndex),
                                       *this);
    } catch (...) {
        // The contacts read before the failure stay and must be saved too.
        if (list().count() != before)
            Modified = true;
        throw;
    }
    Modified = true;
    if (summary.changedContacts > 0)
        UpdateStatusLine(1, QStringLiteral("%1 contact(s) with letters put in Latin form")
                                .arg(summary.changedContacts));
}

void TForm1::Export1Click() {
    const std::optional<ExchangeChoice> choice = chooseExchangeFile(*this, true);
    if (!choice)
        return;

    BusyCursor busy;
    FileOperation op(*this);
    if (choice->filterIndex == kVCardEntry)
        ExportVCards(list(), choice->fileName, *this);
    else
        ExportContacts(list(), choice->fileName, separatorFor(choice->filterIndex), *this);
}

#include "exchange.moc"
