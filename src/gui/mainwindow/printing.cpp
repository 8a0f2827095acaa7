// SPDX-License-Identifier: GPL-3.0-or-later
// Where the lines go is decided by the print layout; this unit measures the
// font on the printer and draws.
#include "gui/mainwindow/printing.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <memory>
#include <stdexcept>

#include "core/commands/printlayout.h"
#include "core/model/ansicodec.h"
#include "core/model/phonebooklist.h"
#include "core/model/statusreporter.h"
#include "core/settings/printcolumns.h"
#include "core/settings/settings.h"
#include "gui/mainwindow/commandcontext.h"
#include "gui/settings/optionsdialog.h"

namespace {

// The print dialog without the page-number range. With CUPS, Qt offers
// "Pages from" (and "Pages") even when the program does not ask for a page
// range, and brings its group back each time the dialog is shown; the
// program prints all contacts or the selected ones, never a page range, so
// those choices are taken away once the dialog has set itself up.
class PrintDialogWithoutRange : public QPrintDialog {
public:
    using QPrintDialog::QPrintDialog;

    void setVisible(bool visible) override {
        QPrintDialog::setVisible(visible);
        if (!visible)
            return;
        auto* range = findChild<QGroupBox*>(QStringLiteral("gbPrintRange"));
        if (range == nullptr)
            return;
        static const QStringList kept = {
            QStringLiteral("printAll"), QStringLiteral("printSelection"),
            QStringLiteral("printCurrentPage"), QStringLiteral("pageSetLabel"),
            QStringLiteral("pageSetCombo")};
        for (QWidget* child : range->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!kept.contains(child->objectName()))
                child->hide();
    }
};

// Draws the layout's texts with a painter that is already on the printer.
class PainterSink : public PrintSink {
public:
    PainterSink(QPrinter& printer, QPainter& painter, double ascent)
        : m_printer(printer), m_painter(painter), m_ascent(ascent) {}

    void newPage() override {
        if (!m_printer.newPage())
            throw std::runtime_error("Unable to begin a new page on the printer");
    }
    void drawText(double x, double y, std::string_view text) override {
        m_painter.drawText(QPointF(x, y + m_ascent), ansi::decode(text));
    }

private:
    QPrinter& m_printer;
    QPainter& m_painter;
    double m_ascent;
};

QFont printFont(const Settings& s) {
    QFont f(ansi::decode(s.PrintFontName));
    // The columns only line up in a fixed-pitch face; if the named one is
    // missing, the stand-in must be one too.
    f.setStyleHint(QFont::TypeWriter);
    f.setPointSize(s.PrintFontSize > 0 ? s.PrintFontSize : 8);
    f.setBold(s.PrintBold);
    f.setItalic(s.PrintItalic);
    return f;
}

// Clears the activity text however the print ends.
class ActivityText {
public:
    ActivityText(StatusReporter& status, const QString& text) : m_status(status) {
        m_status.UpdateStatusLine(1, text);
    }
    ~ActivityText() { m_status.UpdateStatusLine(1, QString()); }
    ActivityText(const ActivityText&) = delete;
    ActivityText& operator=(const ActivityText&) = delete;

private:
    StatusReporter& m_status;
};

}  // namespace

PrintCommand::PrintCommand(CommandContext& context, const OptionsDialog& options)
    : m_context(context), m_options(options) {}

PrintCommand::~PrintCommand() = default;

void PrintCommand::print() {
    if (m_printer == nullptr)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPrinter& printer = *m_printer;
    PhonebookList& list = m_context.list();
    const bool anySelected = list.selectedCount() > 0;
    {
        PrintDialogWithoutRange dialog(&printer, m_context.boxParent());
        dialog.setObjectName(QStringLiteral("PrintDialog1"));
        QAbstractPrintDialog::PrintDialogOptions options = QAbstractPrintDialog::PrintToFile |
                                                           QAbstractPrintDialog::PrintShowPageSize |
                                                           QAbstractPrintDialog::PrintCollateCopies;
        if (anySelected)
            options |= QAbstractPrintDialog::PrintSelection;
        dialog.setOptions(options);
        dialog.setPrintRange(QAbstractPrintDialog::AllPages);
        if (dialog.exec() != QDialog::Accepted)
            return;
    }
    // Whatever the printer kept from elsewhere, no page range reaches the job.
    if (printer.printRange() != QPrinter::Selection)
        printer.setPrintRange(QPrinter::AllPages);
    printer.setFromTo(0, 0);
    const bool selectionOnly = anySelected && printer.printRange() == QPrinter::Selection;

    FileOperationScope op(m_context);
    ActivityText activity(m_context.status(), QStringLiteral("Printing Phonebook..."));
    const PrintWidths widths = MeasurePrintColumns(list);
    const PrintColumns columns = m_options.printColumns();
    printer.setDocName(QString());

    QPainter painter;
    if (!painter.begin(&printer))
        throw std::runtime_error("Unable to start printing on the printer");
    try {
        painter.setFont(printFont(m_context.settings()));
        const QFontMetricsF fm(painter.font(), &printer);
        PrintMetrics metrics;
        for (int b = 0; b < 256; ++b)
            metrics.advance[b] = fm.horizontalAdvance(QString(
                QChar(static_cast<char16_t>(ansi::toUnicode(static_cast<unsigned char>(b))))));
        metrics.textHeight = fm.height();
        metrics.pageWidth = printer.width();
        metrics.pageHeight = printer.height();
        PainterSink sink(printer, painter, fm.ascent());
        PrintLayout layout(metrics, sink);
        layoutPrint(list, selectionOnly, columns, widths, layout);
    } catch (...) {
        // A job that failed half-way is cancelled rather than half printed.
        printer.abort();
        painter.end();
        throw;
    }
    if (!painter.end() || printer.printerState() == QPrinter::Error)
        throw std::runtime_error("The printer could not finish the print job");
}
