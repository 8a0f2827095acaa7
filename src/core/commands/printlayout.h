// SPDX-License-Identifier: GPL-3.0-or-later
// The printed phonebook list without a printer: the column widths, the text
// of each line, and where lines are cut and pages break on the printable
// area. The printing command measures the font on the printer and draws what
// this layout hands to its sink.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/contact.h"
#include "core/settings/printcolumns.h"

class PhonebookList;

// Widths in characters of the columns that are filled with blanks: the
// length of the longest value of each among all contacts.
struct PrintWidths {
    int Name = 0;
    int Company = 0;
    int Phone = 0;
    int Fax = 0;
    int EMail = 0;
};

// The widths over the whole phonebook, also when only a selection is printed.
PrintWidths MeasurePrintColumns(const PhonebookList& list);

// `count` blanks; none for a count below 1.
std::string Blanks(int count);

// The column texts of one contact's line, left to right: Name and Company,
// then Phone, Fax and EMail as chosen, each followed by blanks up to its
// width plus one, then the Address as chosen, without blanks.
void printLineTexts(const Contact& c, const PrintWidths& widths, const PrintColumns& columns,
                    std::vector<std::string>& out);

// The printer's font and page, in its device units.
struct PrintMetrics {
    std::array<double, 256> advance{};  // width of each byte's character
    double textHeight = 0;              // height of the font's characters
    double pageWidth = 0;               // of the printable area
    double pageHeight = 0;
};

// Receives the placed texts. The first page is there from the start.
class PrintSink {
public:
    virtual ~PrintSink() = default;
    virtual void newPage() = 0;
    // `y` is the top of the line.
    virtual void drawText(double x, double y, std::string_view text) = 0;
};

// Places texts one after the other on a line, from the top-left corner of the
// printable area. A text that does not fit the rest of the line is cut after
// its last character that fits and goes on at the left edge of the next
// line. A line is as high as the font plus 2 units; when the next line would
// start below the page height less two line heights, it starts a new page.
class PrintLayout {
public:
    PrintLayout(const PrintMetrics& metrics, PrintSink& sink);

    void write(std::string_view text);
    void endLine();
    // Pages given to the sink so far. A page is begun only when something is
    // drawn on it, so a print never ends with an empty page.
    int pageCount() const { return m_pages; }

private:
    void lineBreak();

    const PrintMetrics& m_metrics;
    PrintSink& m_sink;
    double m_lineHeight;
    double m_x = 0;
    double m_y = 0;
    bool m_lineHasText = false;
    bool m_pageDue = false;
    int m_pages = 1;
};

// Lays out the lines of every contact in list order, or of the selected
// contacts only.
void layoutPrint(const PhonebookList& list, bool selectionOnly, const PrintColumns& columns,
                 const PrintWidths& widths, PrintLayout& layout);
