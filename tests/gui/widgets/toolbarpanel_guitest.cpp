// SPDX-License-Identifier: GPL-3.0-or-later
// The toolbar panel is checked pixel by pixel: panels are rendered into
// images with a palette whose four colours are told apart by letter
// (f button face, s shadow, h highlight, d 3-D dark shadow).
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <string>
#include <vector>

#include "gui/widgets/toolbarpanel.h"

namespace {

// The four colours must differ from each other and from the red that images are filled with,
// because letter() tells them apart by exact value alone.
const QColor kFace(192, 192, 192);
const QColor kShadow(128, 128, 128);
const QColor kHighlight(255, 255, 255);
const QColor kDark(0, 0, 0);

// The role names run crosswise to the letters: QPalette::Dark holds the 's' colour and
// QPalette::Shadow the 'd' colour. setColor() without a colour group sets the role for the active,
// inactive and disabled groups alike, so the pictures do not depend on whether the panel has the
// focus.
QPalette classicPalette() {
    QPalette pal;
    pal.setColor(QPalette::Button, kFace);
    pal.setColor(QPalette::Dark, kShadow);
    pal.setColor(QPalette::Light, kHighlight);
    pal.setColor(QPalette::Shadow, kDark);
    return pal;
}

// Compares whole QRgb values, alpha included. That works because pixels of a Format_RGB32 image
// read back as opaque, as QColor::rgb() also reports. A shade one step off, such as 191 for 192,
// gives '?'.
char letter(QRgb c) {
    if (c == kFace.rgb())
        return 'f';
    if (c == kShadow.rgb())
        return 's';
    if (c == kHighlight.rgb())
        return 'h';
    if (c == kDark.rgb())
        return 'd';
    return '?';
}

// Works on a panel that was not shown. QWidget::render() draws the child widgets too by default,
// which the child control test relies on.
QImage render(QWidget& w) {
    QImage img(w.size(), QImage::Format_RGB32);
    img.fill(Qt::red);  // shows any pixel the panel leaves unpainted
    w.render(&img);
    return img;
}

// Both ends are inclusive and a negative x1 stands for the last column: row(img, y, 2, 97) gives
// 96 letters. The range must lie inside the image.
std::string row(const QImage& img, int y, int x0 = 0, int x1 = -1) {
    if (x1 < 0)
        x1 = img.width() - 1;
    std::string s;
    for (int x = x0; x <= x1; ++x)
        s += letter(img.pixel(x, y));
    return s;
}

// The counterpart of row() for one column, again with both ends included: column(img, 0, 0, 28)
// gives 29 letters, the topmost first.
std::string column(const QImage& img, int x, int y0 = 0, int y1 = -1) {
    if (y1 < 0)
        y1 = img.height() - 1;
    std::string s;
    for (int y = y0; y <= y1; ++y)
        s += letter(img.pixel(x, y));
    return s;
}

// One string per pixel row from the top down, so an expected map in the source reads like the
// image itself.
std::vector<std::string> picture(const QImage& img) {
    std::vector<std::string> rows;
    for (int y = 0; y < img.height(); ++y)
        rows.push_back(row(img, y));
    return rows;
}

// n must not be negative, since the cast to size_t would turn it into an enormous length.
std::string rep(int n, char c) {
    return std::string(static_cast<size_t>(n), c);
}

// Sets each of the four bevels explicitly, so a case does not depend on what a new panel starts
// with; the top edge, for one, is on by default.
std::unique_ptr<ToolbarPanel> makePanel(int w, int h, bool top, bool left, bool right,
                                        bool bottom) {
    auto p = std::make_unique<ToolbarPanel>();
    p->setPalette(classicPalette());
    p->resize(w, h);
    p->setTopBevel(top);
    p->setLeftBevel(left);
    p->setRightBevel(right);
    p->setBottomBevel(bottom);
    return p;
}

TEST(ToolbarPanel, NewPanelIs100By33WithTheTopEdgeInButtonFace) {
    ToolbarPanel p;
    p.setPalette(classicPalette());
    EXPECT_EQ(p.size(), QSize(100, 33));
    EXPECT_TRUE(p.TopBevel());
    EXPECT_FALSE(p.LeftBevel());
    EXPECT_FALSE(p.RightBevel());
    EXPECT_FALSE(p.BottomBevel());
    EXPECT_EQ(p.Align(), ToolbarPanel::alTop);
    // The palette is set after construction, so Color() has to follow the palette here and not a
    // value fixed when the panel was made.
    EXPECT_EQ(p.Color(), kFace);

    const QImage img = render(p);
    EXPECT_EQ(row(img, 0), rep(100, 's'));
    EXPECT_EQ(row(img, 1), rep(100, 'h'));
    // Rows 2 to 32 lie below the two-pixel edge. ASSERT stops at the first wrong row instead of
    // reporting up to 31 of them.
    for (int y = 2; y < 33; ++y)
        ASSERT_EQ(row(img, y), rep(100, 'f')) << "row " << y;
}

// Every pixel of small panels, edge by edge and combined, including panels
// one pixel across where an edge's first line falls outside.
struct MapCase {
    // Becomes the last part of the test's name, so it must be unique within the list and made of
    // letters and digits.
    const char* name;
    int w, h;
    bool top, left, right, bottom;
    // Holds h strings of w letters each; picture() yields exactly that shape, so a wrong panel
    // size fails the comparison as well.
    std::vector<std::string> map;
};

class PanelPicture : public ::testing::TestWithParam<MapCase> {};

TEST_P(PanelPicture, MatchesThePixelMap) {
    const MapCase& c = GetParam();
    auto p = makePanel(c.w, c.h, c.top, c.left, c.right, c.bottom);
    EXPECT_EQ(picture(render(*p)), c.map);
}

// Where edges meet, the maps fix which one shows. In "All" the right edge ends the top row with
// 'd', and the bottom edge covers both side edges in the last two rows. On a panel one pixel wide
// the right edge's shadow would fall at x = -1, so just its 'd' at x = 0 remains, even over the
// top edge.
INSTANTIATE_TEST_SUITE_P(
    Edges, PanelPicture,
    ::testing::Values(
        MapCase{"None",
                6,
                5,
                false,
                false,
                false,
                false,
                {"ffffff", "ffffff", "ffffff", "ffffff", "ffffff"}},
        MapCase{"Top",
                6,
                5,
                true,
                false,
                false,
                false,
                {"ssssss", "hhhhhh", "ffffff", "ffffff", "ffffff"}},
        MapCase{"Left",
                6,
                5,
                false,
                true,
                false,
                false,
                {"shffff", "shffff", "shffff", "shffff", "shffff"}},
        MapCase{"Right",
                6,
                5,
                false,
                false,
                true,
                false,
                {"ffffsd", "ffffsd", "ffffsd", "ffffsd", "ffffsd"}},
        MapCase{"Bottom",
                6,
                5,
                false,
                false,
                false,
                true,
                {"ffffff", "ffffff", "ffffff", "ssssss", "dddddd"}},
        // The top shadow row runs on across the left highlight column.
        MapCase{"TopLeft",
                6,
                5,
                true,
                true,
                false,
                false,
                {"ssssss", "shhhhh", "shffff", "shffff", "shffff"}},
        MapCase{"RightBottom",
                6,
                5,
                false,
                false,
                true,
                true,
                {"ffffsd", "ffffsd", "ffffsd", "ssssss", "dddddd"}},
        MapCase{"All",
                6,
                5,
                true,
                true,
                true,
                true,
                {"sssssd", "shhhsd", "shffsd", "ssssss", "dddddd"}},
        MapCase{"OnePixelWideRight", 1, 4, false, false, true, false, {"d", "d", "d", "d"}},
        MapCase{"OnePixelWideRightOverTop", 1, 4, true, false, true, false, {"d", "d", "d", "d"}},
        MapCase{"OnePixelHighBottom", 4, 1, true, false, false, true, {"dddd"}},
        MapCase{"OnePixelWideLeft", 1, 3, false, true, false, false, {"s", "s", "s"}}),
    [](const auto& i) { return std::string(i.param.name); });

// The corners of a full-size bar with all four edges, as the window shows it.
TEST(ToolbarPanel, AllFourEdgesOn100By30) {
    auto p = makePanel(100, 30, true, true, true, true);
    const QImage img = render(*p);
    // The right edge's outer column takes the last pixel of the top shadow row, hence 99 and not
    // 100.
    EXPECT_EQ(row(img, 0), rep(99, 's') + "d");
    EXPECT_EQ(row(img, 1), "s" + rep(97, 'h') + "sd");
    EXPECT_EQ(column(img, 0, 0, 28), rep(29, 's'));
    EXPECT_EQ(column(img, 1, 1, 27), rep(27, 'h'));
    EXPECT_EQ(column(img, 98, 0, 28), rep(29, 's'));
    // Rows 0 to 27 belong to the right edge; at row 28 the bottom edge's shadow line runs through
    // to the last column and replaces 'd' by 's'.
    EXPECT_EQ(column(img, 99, 0, 28), rep(28, 'd') + "s");
    EXPECT_EQ(row(img, 28), rep(100, 's'));
    EXPECT_EQ(row(img, 29), rep(100, 'd'));
    // What the four two-pixel edges leave free: columns 2 to 97 and rows 2 to 27.
    for (int y = 2; y < 28; ++y)
        ASSERT_EQ(row(img, y, 2, 97), rep(96, 'f')) << "row " << y;
}

// The line operations on their own, on an 8 by 8 image: the end point is
// never drawn, lines run either way, only straight lines get their twin.
class LinePanel : public ToolbarPanel {
public:
    using ToolbarPanel::DrawEtchedLine;
    using ToolbarPanel::DrawShadowLine;
};

struct LineCase {
    const char* name;
    // Chooses the operation: true draws a shadow line with a highlight twin, false a shadow line
    // with a dark twin. The twin lies one pixel below a horizontal line or one pixel right of a
    // vertical one, whichever way the line runs.
    bool etched;
    // The start is drawn and the end is not, so direction shifts the result: from x 1 to 5 covers
    // columns 1 to 4, from 5 to 1 covers columns 5 to 2.
    int x1, y1, x2, y2;
    std::vector<std::string> map;  // '.' = untouched
};

class PanelLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(PanelLine, DrawsExactlyThesePixels) {
    const LineCase& c = GetParam();
    LinePanel p;
    p.setPalette(classicPalette());
    // Eight columns by five rows, so every map needs five strings of eight letters.
    QImage img(8, 5, QImage::Format_RGB32);
    img.fill(Qt::red);
    {
        // The painter lives in a block of its own so that it has ended before the image's pixels
        // are read.
        QPainter painter(&img);
        if (c.etched)
            p.DrawEtchedLine(painter, c.x1, c.y1, c.x2, c.y2);
        else
            p.DrawShadowLine(painter, c.x1, c.y1, c.x2, c.y2);
    }
    std::vector<std::string> got = picture(img);
    // Red left over from the fill comes out of letter() as '?'; the maps write it as '.' to keep
    // the drawn pixels easy to see.
    for (auto& r : got)
        for (char& ch : r)
            if (ch == '?')
                ch = '.';
    EXPECT_EQ(got, c.map);
}

// The diagonal from (0,0) to (3,3) gives three shadow pixels, (0,0) to (2,2), and no highlight
// although it is etched. The point case has its start on the excluded end, so nothing remains to
// draw.
INSTANTIATE_TEST_SUITE_P(
    Lines, PanelLine,
    ::testing::Values(LineCase{"EtchedRight",
                               true,
                               1,
                               1,
                               5,
                               1,
                               {"........", ".ssss...", ".hhhh...", "........", "........"}},
                      LineCase{"EtchedLeftwards",
                               true,
                               5,
                               1,
                               1,
                               1,
                               {"........", "..ssss..", "..hhhh..", "........", "........"}},
                      LineCase{"ShadowDown",
                               false,
                               2,
                               0,
                               2,
                               4,
                               {"..sd....", "..sd....", "..sd....", "..sd....", "........"}},
                      LineCase{"ShadowUpwards",
                               false,
                               2,
                               4,
                               2,
                               1,
                               {"........", "........", "..sd....", "..sd....", "..sd...."}},
                      LineCase{"DiagonalHasNoTwin",
                               true,
                               0,
                               0,
                               3,
                               3,
                               {"s.......", ".s......", "..s.....", "........", "........"}},
                      LineCase{"PointDrawsNothing",
                               false,
                               3,
                               3,
                               3,
                               3,
                               {"........", "........", "........", "........", "........"}}),
    [](const auto& i) { return std::string(i.param.name); });

// Paints of the panel are counted, to see that a bevel change paints at once
// and not on a later pass of the event loop.
class CountingPanel : public ToolbarPanel {
public:
    int paints = 0;

protected:
    // Passes the event on, since the test also reads the drawn edges back from the screen.
    void paintEvent(QPaintEvent* e) override {
        ++paints;
        ToolbarPanel::paintEvent(e);
    }
};

TEST(ToolbarPanel, BevelChangeRepaintsAtOnceEvenWhenUnchanged) {
    CountingPanel p;
    p.setPalette(classicPalette());
    p.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
    QCoreApplication::processEvents();

    // Paints still pending from showing the window were handled by processEvents() above. No
    // events are processed between this reading and the check, so a higher count can come only
    // from painting inside the setter.
    const int before = p.paints;
    p.setLeftBevel(true);
    EXPECT_GT(p.paints, before) << "no paint before returning to the event loop";
    // What is on the screen now has the left edge.
    const QImage shown =
        p.screen()->grabWindow(p.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    // Columns 0 and 1 are read next and must exist in the grabbed image.
    ASSERT_GE(shown.width(), 2);
    // Starts at row 2 because rows 0 and 1 belong to the top edge, which a new panel has. Rows 2
    // to 10 make nine pixels.
    EXPECT_EQ(column(shown, 0, 2, 10), rep(9, 's'));
    EXPECT_EQ(column(shown, 1, 2, 10), rep(9, 'h'));

    // Each setter gets the value the panel already has: true for left, set above, and for top, the
    // default; false for right and bottom. The paint must come even though nothing changes.
    for (auto set : {&ToolbarPanel::setLeftBevel, &ToolbarPanel::setTopBevel,
                     &ToolbarPanel::setRightBevel, &ToolbarPanel::setBottomBevel}) {
        const int n = p.paints;
        (p.*set)(set == &ToolbarPanel::setLeftBevel || set == &ToolbarPanel::setTopBevel);
        EXPECT_GT(p.paints, n);
    }
}

TEST(ToolbarPanel, ColourIsTakenWhenDrawing) {
    auto p = makePanel(10, 6, false, false, false, false);
    QPalette pal = classicPalette();
    pal.setColor(QPalette::Button, QColor(10, 20, 30));
    p->setPalette(pal);
    // With the four edges off, (5, 3) is plain background, so it shows the fill colour directly.
    EXPECT_EQ(render(*p).pixel(5, 3), QColor(10, 20, 30).rgb());

    // A colour set explicitly takes precedence over the palette's button colour.
    p->setColor(QColor(0, 128, 0));
    EXPECT_EQ(p->Color(), QColor(0, 128, 0));
    EXPECT_EQ(render(*p).pixel(5, 3), QColor(0, 128, 0).rgb());
    // Goes back to the palette as it is now, so (10, 20, 30) is expected and not the classic
    // button face.
    p->resetColor();
    EXPECT_EQ(render(*p).pixel(5, 3), QColor(10, 20, 30).rgb());
}

TEST(ToolbarPanel, ChildControlsAreDrawnOverBackgroundAndEdges) {
    auto p = makePanel(40, 20, true, true, false, false);
    auto* child = new QWidget(p.get());
    QPalette pal;
    pal.setColor(QPalette::Window, QColor(0, 0, 255));
    child->setPalette(pal);
    // Without this a plain child widget leaves its background to the parent and the blue would not
    // appear.
    child->setAutoFillBackground(true);
    child->setGeometry(0, 0, 10, 10);
    child->show();
    const QImage img = render(*p);
    EXPECT_EQ(img.pixel(0, 0), QColor(0, 0, 255).rgb());
    EXPECT_EQ(img.pixel(9, 9), QColor(0, 0, 255).rgb());
    // The child covers columns 0 to 9 of the 40, which leaves 30 pixels of the top shadow to its
    // right; in the same way 10 of the 20 rows of the left highlight remain below it.
    EXPECT_EQ(row(img, 0, 10), rep(30, 's'));
    EXPECT_EQ(column(img, 1, 10), rep(10, 'h'));
}

// Docked at the top, the panel stretches across and keeps its height.
TEST(ToolbarPanel, AlignmentSetsHowLayoutsSizeThePanel) {
    ToolbarPanel p;
    EXPECT_EQ(p.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(p.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    // With the fixed vertical policy a layout takes the height from this hint, so a docked panel
    // stays 33 pixels high.
    EXPECT_EQ(p.sizeHint(), QSize(100, 33));
    // Docking at the side swaps the two policies: the width is now the fixed one and the height
    // stretches.
    p.setAlign(ToolbarPanel::alLeft);
    EXPECT_EQ(p.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(p.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    p.setAlign(ToolbarPanel::alClient);
    EXPECT_EQ(p.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
}

}  // namespace
