// SPDX-License-Identifier: GPL-3.0-or-later
// The printed list without a printer: column widths over the whole
// phonebook, the texts of a line, and where the layout cuts lines and
// breaks pages on a small page of known size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/commands/printlayout.h"
#include "core/model/phonebooklist.h"

namespace {

// What was drawn, with the page it landed on.
struct Drawn {
    int page;
    double x;
    double y;
    std::string text;
    bool operator==(const Drawn&) const = default;
};

class RecordingSink : public PrintSink {
public:
    void newPage() override { ++page; }
    void drawText(double x, double y, std::string_view text) override {
        drawn.push_back({page, x, y, std::string(text)});
    }
    // The text of every printed line, whatever the page.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (size_t i = 0; i < drawn.size(); ++i) {
            if (i == 0 || drawn[i].y != drawn[i - 1].y || drawn[i].page != drawn[i - 1].page)
                out.emplace_back();
            out.back() += drawn[i].text;
        }
        return out;
    }
    int page = 1;
    std::vector<Drawn> drawn;
};

// Characters 10 units wide and 10 high (so lines are 12 apart), `chars`
// characters to a line.
PrintMetrics metrics(int chars, double pageHeight = 1000) {
    PrintMetrics m;
    m.advance.fill(10);
    m.textHeight = 10;
    m.pageWidth = 10.0 * chars;
    m.pageHeight = pageHeight;
    return m;
}

std::vector<std::string> lineTexts(const Contact& c, const PrintWidths& w,
                                   const PrintColumns& columns) {
    std::vector<std::string> out;
    printLineTexts(c, w, columns, out);
    return out;
}

TEST(PrintLayoutTest, ColumnWidthsComeFromTheWholePhonebook) {
    PhonebookList list;
    list.append(
        Contact::make("Al", "Acme Industries", "1", "", "a@b", "Address is never measured"));
    list.append(Contact::make(std::string(300, 'n'), "X", "555-123", "9", "", ""));
    list.append(Contact::make("Bo", "", "", "fax number", "longer@mail", ""));
    list.setSelected(0, true);
    const PrintWidths w = MeasurePrintColumns(list);
    EXPECT_EQ(w.Name, 300);
    EXPECT_EQ(w.Company, 15);
    EXPECT_EQ(w.Phone, 7);
    EXPECT_EQ(w.Fax, 10);
    EXPECT_EQ(w.EMail, 11);

    const PrintWidths none = MeasurePrintColumns(PhonebookList());
    EXPECT_EQ(none.Name + none.Company + none.Phone + none.Fax + none.EMail, 0);
}

TEST(PrintLayoutTest, LineTexts) {
    const PrintWidths w{6, 4, 3, 2, 5};
    const Contact longest = Contact::make("Norman", "Ac", "12", "9", "m@x", "Street 1");
    using Texts = std::vector<std::string>;
    // Default: Name, Company and Phone, each with at least one blank after it.
    EXPECT_EQ(lineTexts(longest, w, PrintColumns{}), (Texts{"Norman ", "Ac   ", "12  "}));
    EXPECT_EQ(lineTexts(longest, w, PrintColumns{true, true, true, true}),
              (Texts{"Norman ", "Ac   ", "12  ", "9  ", "m@x   ", "Street 1"}));
    // The Address follows the last chosen column, with nothing after it.
    EXPECT_EQ(lineTexts(longest, w, PrintColumns{false, true, false, true}),
              (Texts{"Norman ", "Ac   ", "9  ", "Street 1"}));
    EXPECT_EQ(lineTexts(Contact(), w, PrintColumns{false, false, false, true}),
              (Texts{"       ", "     ", ""}));

    EXPECT_EQ(Blanks(0), "");
    EXPECT_EQ(Blanks(3), "   ");
    EXPECT_EQ(Blanks(-2), "");
    EXPECT_EQ(Blanks(301).size(), 301u);
}

TEST(PrintLayoutTest, TextsFollowEachOtherAndLongLinesGoOnAtTheLeftEdge) {
    const PrintMetrics m = metrics(10);
    RecordingSink sink;
    PrintLayout layout(m, sink);
    layout.write("abc ");
    layout.write("defg ");
    layout.endLine();
    // 4 + 5 characters used: of "hijkl" only "h" still fits.
    layout.write("abcd");
    layout.write("efghi");
    layout.write("jklmnopqrstuvwxyz");
    layout.endLine();
    layout.write("last");
    layout.endLine();
    EXPECT_EQ(sink.drawn, (std::vector<Drawn>{
                              {1, 0, 0, "abc "},
                              {1, 40, 0, "defg "},
                              {1, 0, 12, "abcd"},
                              {1, 40, 12, "efghi"},
                              {1, 90, 12, "j"},
                              {1, 0, 24, "klmnopqrst"},
                              {1, 0, 36, "uvwxyz"},
                              {1, 0, 48, "last"},
                          }));
    EXPECT_EQ(layout.pageCount(), 1);

    // A text that just fills the line is not cut.
    RecordingSink exact;
    PrintLayout full(m, exact);
    full.write("0123456789");
    full.endLine();
    EXPECT_EQ(exact.lines(), (std::vector<std::string>{"0123456789"}));

    // Even a character wider than the whole line is printed, alone.
    PrintMetrics narrow = metrics(10);
    narrow.advance['W'] = 150;
    RecordingSink wide;
    PrintLayout layout2(narrow, wide);
    layout2.write("aWb");
    layout2.endLine();
    EXPECT_EQ(wide.lines(), (std::vector<std::string>{"a", "W", "b"}));
}

TEST(PrintLayoutTest, PageBreaks) {
    // Page 100 high: a line may start at most at 100 - 2 * 12 = 76, so seven
    // lines (0 to 72) go on a page.
    const PrintMetrics m = metrics(10, 100);
    RecordingSink sink;
    PrintLayout layout(m, sink);
    for (int i = 0; i < 15; ++i) {
        layout.write(std::to_string(i));
        layout.endLine();
    }
    ASSERT_EQ(sink.drawn.size(), 15u);
    for (int i = 0; i < 15; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sink.drawn[i].page, 1 + i / 7);
        EXPECT_EQ(sink.drawn[i].y, 12 * (i % 7));
    }
    EXPECT_EQ(layout.pageCount(), 3);

    // A break inside a cut line starts a page too; 14 lines fill two pages
    // exactly and leave no empty third one.
    RecordingSink cut;
    PrintLayout layout2(m, cut);
    layout2.write(std::string(140, 'x'));
    layout2.endLine();
    EXPECT_EQ(cut.drawn.size(), 14u);
    EXPECT_EQ(cut.drawn[7].page, 2);
    EXPECT_EQ(cut.drawn[7].y, 0);
    EXPECT_EQ(layout2.pageCount(), 2);

    // Lines without text advance by the character height alone.
    RecordingSink blank;
    PrintLayout layout3(m, blank);
    layout3.endLine();
    layout3.endLine();
    layout3.write("x");
    EXPECT_EQ(blank.drawn, (std::vector<Drawn>{{1, 0, 20, "x"}}));
}

TEST(PrintLayoutTest, PrintOfTheSelectionKeepsTheWidthsOfAll) {
    PhonebookList list;
    list.append(Contact::make("Bea", "B", "1", "", "", ""));
    list.append(Contact::make("Alexandra Longname", "Company Ltd", "555-0000", "", "", ""));
    list.append(Contact::make("Cy", "C", "2", "", "", ""));
    list.append(Contact::make("Di", "D", "3", "", "", ""));
    list.setSelected(3, true);
    list.setSelected(0, true);
    const PrintMetrics m = metrics(200);
    const PrintWidths w = MeasurePrintColumns(list);

    RecordingSink selected;
    PrintLayout layout(m, selected);
    layoutPrint(list, true, PrintColumns{}, w, layout);
    EXPECT_EQ(selected.lines(), (std::vector<std::string>{
                                    "Bea                B           1        ",
                                    "Di                 D           3        ",
                                }));

    RecordingSink all;
    PrintLayout layout2(m, all);
    layoutPrint(list, false, PrintColumns{}, w, layout2);
    EXPECT_EQ(all.lines().size(), 4u);
    EXPECT_EQ(all.lines()[1], "Alexandra Longname Company Ltd 555-0000 ");

    // An empty phonebook draws nothing on its one page.
    PhonebookList empty;
    RecordingSink none;
    PrintLayout layout3(m, none);
    layoutPrint(empty, false, PrintColumns{}, MeasurePrintColumns(empty), layout3);
    EXPECT_TRUE(none.drawn.empty());
    EXPECT_EQ(layout3.pageCount(), 1);
}

}  // namespace
