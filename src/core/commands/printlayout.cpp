// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/commands/printlayout.h"

#include <algorithm>

#include "core/model/phonebooklist.h"

namespace {

// Turns contacts into printed lines in two stages: the longest value of each column is measured
// over the list, then each contact's texts are padded to those widths and handed to PrintLayout
// one by one. PrintLayout keeps the position on the page, cuts texts at the right edge and passes
// the pieces to the sink. A page change is only noted when a line ends and is carried out by the
// next draw.
int length(std::string_view s) {
    return static_cast<int>(s.size());
}

// A value followed by the blanks that fill its column to width + 1.
void appendFilled(std::string_view value, int width, std::string& out) {
    // The strings are reused from contact to contact, so the old text is replaced, not added to.
    out.assign(value);
    out.append(Blanks(width + 1 - length(value)));
}

}  // namespace

PrintWidths MeasurePrintColumns(const PhonebookList& list) {
    PrintWidths w;
    for (const Contact& c : list.contacts()) {
        w.Name = std::max(w.Name, length(c.name()));
        w.Company = std::max(w.Company, length(c.company()));
        w.Phone = std::max(w.Phone, length(c.phone()));
        w.Fax = std::max(w.Fax, length(c.fax()));
        w.EMail = std::max(w.EMail, length(c.email()));
    }
    return w;
}

std::string Blanks(int count) {
    return std::string(static_cast<size_t>(std::max(count, 0)), ' ');
}

void printLineTexts(const Contact& c, const PrintWidths& widths, const PrintColumns& columns,
                    std::vector<std::string>& out) {
    size_t n = 2 + columns.Phone + columns.Fax + columns.EMail + columns.Address;
    out.resize(n);
    size_t k = 0;
    appendFilled(c.name(), widths.Name, out[k++]);
    appendFilled(c.company(), widths.Company, out[k++]);
    if (columns.Phone)
        appendFilled(c.phone(), widths.Phone, out[k++]);
    if (columns.Fax)
        appendFilled(c.fax(), widths.Fax, out[k++]);
    if (columns.EMail)
        appendFilled(c.email(), widths.EMail, out[k++]);
    if (columns.Address)
        out[k++].assign(c.address());
}

// Only references are kept: the metrics and the sink must outlive the layout.
PrintLayout::PrintLayout(const PrintMetrics& metrics, PrintSink& sink)
    : m_metrics(metrics), m_sink(sink), m_lineHeight(metrics.textHeight + 2) {}

void PrintLayout::write(std::string_view text) {
    while (!text.empty()) {
        const double room = m_metrics.pageWidth - m_x;
        double w = 0;
        size_t k = 0;
        while (k < text.size()) {
            // Without the cast, bytes above 127 would give a negative index where char is signed.
            double a = m_metrics.advance[static_cast<unsigned char>(text[k])];
            if (w + a > room)
                break;
            w += a;
            ++k;
        }
        // A character wider than the whole line still goes out, alone on
        // its line, or the text would never end.
        if (k == 0 && m_x == 0) {
            w = m_metrics.advance[static_cast<unsigned char>(text[0])];
            k = 1;
        }
        if (k > 0) {
            if (m_pageDue) {
                m_sink.newPage();
                ++m_pages;
                m_pageDue = false;
            }
            m_sink.drawText(m_x, m_y, text.substr(0, k));
            m_x += w;
            m_lineHasText = true;
        }
        // The line stays open here, so the next text goes on at m_x.
        if (k == text.size())
            break;
        text.remove_prefix(k);
        // Also reached with k at 0, when not even one character fits after earlier text: the whole
        // text is then tried again at the left edge.
        lineBreak();
    }
}

void PrintLayout::endLine() {
    lineBreak();
}

void PrintLayout::lineBreak() {
    m_y += m_lineHasText ? m_lineHeight : m_metrics.textHeight;
    m_x = 0;
    m_lineHasText = false;
    // m_y is already the top of the next line. With a text height of 10 and a page height of 100
    // the limit is 76: a line at 72 stays, one at 84 moves to a new page.
    if (m_y > m_metrics.pageHeight - 2 * m_lineHeight) {
        m_y = 0;
        m_pageDue = true;
    }
}

void layoutPrint(const PhonebookList& list, bool selectionOnly, const PrintColumns& columns,
                 const PrintWidths& widths, PrintLayout& layout) {
    std::vector<std::string> texts;
    auto printRow = [&](int i) {
        printLineTexts(*list.contactAt(i), widths, columns, texts);
        for (const std::string& t : texts)
            layout.write(t);
        layout.endLine();
    };
    if (!selectionOnly) {
        for (int i = 0; i < list.count(); ++i)
            printRow(i);
        return;
    }
    for (const PhonebookList::RowRange& r : list.selectedRanges())
        for (int i = r.first; i <= r.second && i < list.count(); ++i)
            printRow(i);
}
