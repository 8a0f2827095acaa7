// SPDX-License-Identifier: GPL-3.0-or-later
// ToolbarPanel: the plain container of the main window's bars. It fills
// itself with its colour and draws a grooved edge along any of its four
// sides; child controls sit on top. It has no caption, no border of its own
// and no events of its own.
#pragma once

#include <QColor>
#include <QWidget>
#include <optional>

class QPainter;

class ToolbarPanel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(Alignment Align READ Align WRITE setAlign)
    Q_PROPERTY(bool BottomBevel READ BottomBevel WRITE setBottomBevel)
    Q_PROPERTY(QColor Color READ Color WRITE setColor RESET resetColor)
    Q_PROPERTY(bool LeftBevel READ LeftBevel WRITE setLeftBevel)
    Q_PROPERTY(bool RightBevel READ RightBevel WRITE setRightBevel)
    Q_PROPERTY(bool TopBevel READ TopBevel WRITE setTopBevel)

public:
    // Where the panel sits in its parent's layout: docked panels stretch
    // along their side and keep their size across it.
    enum Alignment { alNone, alTop, alBottom, alLeft, alRight, alClient };
    Q_ENUM(Alignment)

    // A new panel: 100 by 33, docked at the top, in the button face colour,
    // with only the top edge drawn.
    explicit ToolbarPanel(QWidget* owner = nullptr);

    bool BottomBevel() const { return m_bottomBevel; }
    bool LeftBevel() const { return m_leftBevel; }
    bool RightBevel() const { return m_rightBevel; }
    bool TopBevel() const { return m_topBevel; }
    // Each setter repaints the panel at once, also when the value stays.
    void setBottomBevel(bool on);
    void setLeftBevel(bool on);
    void setRightBevel(bool on);
    void setTopBevel(bool on);

    // The fill colour. Unless one was set, it is the button face colour of
    // the current palette, looked up at every paint.
    QColor Color() const;
    void setColor(const QColor& c);
    void resetColor();

    Alignment Align() const { return m_align; }
    void setAlign(Alignment a);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    // The panel's whole drawing; paintEvent hands it a painter on the panel.
    virtual void Paint(QPainter& canvas);
    // A line in the shadow colour with a parallel line one pixel further
    // right or down in the 3-D dark shadow colour.
    virtual void DrawShadowLine(QPainter& canvas, int x1, int y1, int x2, int y2);
    // The same with the highlight colour as the second line.
    virtual void DrawEtchedLine(QPainter& canvas, int x1, int y1, int x2, int y2);

    // A one-pixel line from (x1, y1) towards (x2, y2), the end point itself
    // not drawn.
    static void LineTo(QPainter& canvas, const QColor& pen, int x1, int y1, int x2, int y2);

private:
    void bevelChanged();
    void drawPair(QPainter& canvas, const QColor& second, int x1, int y1, int x2, int y2);

    bool m_bottomBevel = false;
    bool m_leftBevel = false;
    bool m_rightBevel = false;
    bool m_topBevel = true;
    std::optional<QColor> m_color;
    Alignment m_align = alTop;
};
