// SPDX-License-Identifier: GPL-3.0-or-later
// The status line: panel 0 (150 pixels) for counts, panel 1 for hints and the
// running activity, and a size grip. Texts are set many thousand times during
// a load, so a panel only stores its text and repaints when events are let
// through; a hidden status line keeps the latest texts for when it is shown.
// A screen reader sees the status line with one child per panel, named by the
// panel's text, and hears a panel's new text once per pass of the event loop,
// as the painting does, not once per text set.
#pragma once

#include <QFrame>
#include <QStatusBar>

class StatusPanel : public QFrame {
    Q_OBJECT
public:
    explicit StatusPanel(QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return m_text; }
    QSize sizeHint() const override;
    // Where the text is drawn, in the panel's own pixels.
    QRect textRect() const;

signals:
    // The new text has just been told to the accessibility bus (which passes
    // it on only while a screen reader listens).
    void textAnnounced(const QString& text);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void notifyScreenReader();

    QString m_text;
    // The text a screen reader was last told of.
    QString m_announced;
    bool m_announcePending = false;
};

// The text of panel 0 while no operation counts there: "%d object(s)", and
// ", %d selected" while some are.
QString countsText(int count, int selected);

class StatusLine : public QStatusBar {
    Q_OBJECT
public:
    explicit StatusLine(QWidget* parent = nullptr);
    StatusPanel* panel(int i) const { return i == 0 ? m_panel0 : m_panel1; }

private:
    StatusPanel* m_panel0;
    StatusPanel* m_panel1;
};
