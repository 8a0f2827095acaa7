/*
 * Draws the two sunken panels of the status line and lays them out, panel 0 at a fixed width and
 * panel 1 stretching over the rest.
 */
#include "mainwindow/statusline.h"

#include <QPainter>

StatusPanel::StatusPanel(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
}

void StatusPanel::setText(const QString& text) {
    // An unchanged text asks for no repaint, and several changes before the next round of events
    // end in one paint.
    if (text == m_text)
        return;
    m_text = text;
    update();
}

QSize StatusPanel::sizeHint() const {
    return {150, fontMetrics().height() + 2 * frameWidth() + 2};
}

void StatusPanel::paintEvent(QPaintEvent* e) {
    QFrame::paintEvent(e);
    QPainter p(this);
    QRect r = contentsRect().adjusted(2, 0, -2, 0);
    // Text wider than the panel ends in an ellipsis instead of being cut.
    p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft,
               fontMetrics().elidedText(m_text, Qt::ElideRight, r.width()));
}

StatusLine::StatusLine(QWidget* parent)
    : QStatusBar(parent), m_panel0(new StatusPanel(this)), m_panel1(new StatusPanel(this)) {
    setObjectName(QStringLiteral("StatusLine"));
    setSizeGripEnabled(true);
    setFixedHeight(19);
    m_panel0->setObjectName(QStringLiteral("StatusLinePanel0"));
    m_panel1->setObjectName(QStringLiteral("StatusLinePanel1"));
    m_panel0->setFixedWidth(150);
    addWidget(m_panel0, 0);
    addWidget(m_panel1, 1);
    setContentsMargins(0, 0, 0, 0);
    setStyleSheet(QStringLiteral("QStatusBar::item { border: none; }"));
}
