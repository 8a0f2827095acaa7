// The Tools menu's Import and Export commands: the file dialogs, which pick
// the separator by their filter entry (never by the file's extension), and
// the busy cursor around the exchange itself.
#include <QObject>

#include "mainwindow/tform1.h"
#include "model/csvexchange.h"
#include "model/phonebooklist.h"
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

// The first entry is CSV; TSV and "All Files" both use the tab.
char separatorFor(int filterIndex) {
    return filterIndex == 1 ? ',' : '\t';
}

}  // namespace

void TForm1::Import1Click() {
    ExchangeDialogState& state = dialogState(*this);
    prompts::FileDialog d;
    d.title = QStringLiteral("Import File");
    d.filter = QStringLiteral(
        "Comma Separated Values Files|*.CSV|Tab Separated Values Files|*.TSV|All Files|*.*");
    d.filterIndex = state.openFilterIndex;
    d.initialDir = paths().programDir;
    d.mayNotExist = true;
    auto choice = prompts::chooseFile(this, d);
    if (!choice)
        return;
    state.openFilterIndex = choice->filterIndex;

    BusyCursor busy;
    FileOperation op(*this);
    const int before = list().count();
    try {
        ImportContacts(list(), choice->fileName, separatorFor(choice->filterIndex), *this);
    } catch (...) {
        // The contacts read before the failure stay and must be saved too.
        if (list().count() != before)
            Modified = true;
        throw;
    }
    Modified = true;
}

void TForm1::Export1Click() {
    ExchangeDialogState& state = dialogState(*this);
    prompts::FileDialog d;
    d.title = QStringLiteral("Export File");
    d.filter = QStringLiteral(
        "Comma Seprated Values File|*.CSV|Tab Separated Values File|*.TSV|All Files|*.*");
    d.filterIndex = state.saveFilterIndex;
    d.initialDir = paths().programDir;
    d.save = true;
    d.replaceSilently = true;
    auto choice = prompts::chooseFile(this, d);
    if (!choice)
        return;
    state.saveFilterIndex = choice->filterIndex;

    BusyCursor busy;
    FileOperation op(*this);
    ExportContacts(list(), choice->fileName, separatorFor(choice->filterIndex), *this);
}

#include "exchange.moc"
