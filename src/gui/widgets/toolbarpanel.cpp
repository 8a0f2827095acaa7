// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/widgets/toolbarpanel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPaintEvent>
#include <QPainter>
#include <cstdlib>

namespace {

constexpr int kDefaultWidth = 100;
constexpr int kDefaultHeight = 33;

// A screen reader reads a panel as a tool bar holding its controls.
QAccessibleInterface* panelAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("ToolbarPanel") && object != nullptr && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::ToolBar);
    return nullptr;
}

}  // namespace

ToolbarPanel::ToolbarPanel(QWidget* owner) : QWidget(owner) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(panelAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    // The panel paints every pixel itself; the parent's colour is not used.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    resize(kDefaultWidth, kDefaultHeight);
    setAlign(alTop);
}

void ToolbarPanel::setBottomBevel(bool on) {
    m_bottomBevel = on;
    bevelChanged();
}

void ToolbarPanel::setLeftBevel(bool on) {
    m_leftBevel = on;
    bevelChanged();
}

void ToolbarPanel::setRightBevel(bool on) {
    m_rightBevel = on;
    bevelChanged();
}

void ToolbarPanel::setTopBevel(bool on) {
    m_topBevel = on;
    bevelChanged();
}

// Invalidate and paint now, not at the next pass of the event loop: a long
// operation that changes a bar expects to see it changed.
void ToolbarPanel::bevelChanged() {
    repaint();
}

QColor ToolbarPanel::Color() const {
    return m_color.value_or(palette().color(QPalette::Button));
}

void ToolbarPanel::setColor(const QColor& c) {
    m_color = c;
    update();
}

void ToolbarPanel::resetColor() {
    m_color.reset();
    update();
}

void ToolbarPanel::setAlign(Alignment a) {
    m_align = a;
    switch (a) {
        case alTop:
        case alBottom:
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            break;
        case alLeft:
        case alRight:
            setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
            break;
        case alClient:
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            break;
        case alNone:
            setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
            break;
    }
    updateGeometry();
}

QSize ToolbarPanel::sizeHint() const {
    return {kDefaultWidth, kDefaultHeight};
}

void ToolbarPanel::paintEvent(QPaintEvent*) {
    QPainter canvas(this);
    Paint(canvas);
}

void ToolbarPanel::Paint(QPainter& canvas) {
    const int w = width();
    const int h = height();
    canvas.fillRect(rect(), Color());
    // Later edges cover earlier ones where they meet.
    if (m_topBevel)
        DrawEtchedLine(canvas, 0, 0, w, 0);
    if (m_leftBevel)
        DrawEtchedLine(canvas, 0, 0, 0, h);
    if (m_rightBevel)
        DrawShadowLine(canvas, w - 2, 0, w - 2, h);
    if (m_bottomBevel)
        DrawShadowLine(canvas, 0, h - 2, w, h - 2);
    const QColor shadow = palette().color(QPalette::Dark);
    // The top shadow row runs unbroken across the left highlight column.
    if (m_topBevel && m_leftBevel)
        canvas.fillRect(1, 0, 1, 1, shadow);
    if (m_rightBevel && m_bottomBevel)
        canvas.fillRect(w - 2, h - 2, 1, 1, shadow);
}

void ToolbarPanel::DrawShadowLine(QPainter& canvas, int x1, int y1, int x2, int y2) {
    drawPair(canvas, palette().color(QPalette::Shadow), x1, y1, x2, y2);
}

void ToolbarPanel::DrawEtchedLine(QPainter& canvas, int x1, int y1, int x2, int y2) {
    drawPair(canvas, palette().color(QPalette::Light), x1, y1, x2, y2);
}

void ToolbarPanel::drawPair(QPainter& canvas, const QColor& second, int x1, int y1, int x2,
                            int y2) {
    LineTo(canvas, palette().color(QPalette::Dark), x1, y1, x2, y2);
    // A point (start equal to end) counts as both horizontal and vertical; it
    // draws nothing either way.
    if (y1 == y2)
        LineTo(canvas, second, x1, y1 + 1, x2, y2 + 1);
    if (x1 == x2)
        LineTo(canvas, second, x1 + 1, y1, x2 + 1, y2);
}

// Pixels are set one by one with fillRect rather than QPainter::drawLine,
// whose end-point and antialiasing rules depend on the pen and the paint
// engine; this keeps the edges exact on every device.
void ToolbarPanel::LineTo(QPainter& canvas, const QColor& pen, int x1, int y1, int x2, int y2) {
    if (y1 == y2) {
        if (x1 != x2)
            canvas.fillRect(x1 < x2 ? x1 : x2 + 1, y1, std::abs(x2 - x1), 1, pen);
        return;
    }
    if (x1 == x2) {
        canvas.fillRect(x1, y1 < y2 ? y1 : y2 + 1, 1, std::abs(y2 - y1), pen);
        return;
    }
    // Any other direction: Bresenham from the start, stopping before the end.
    const int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
    const int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
    int err = dx + dy;
    int x = x1, y = y1;
    while (x != x2 || y != y2) {
        canvas.fillRect(x, y, 1, 1, pen);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}
