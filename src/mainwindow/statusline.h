// The status line: panel 0 (150 pixels) for counts, panel 1 for hints and the
// running activity, and a size grip. Texts are set many thousand times during
// a load, so a panel only stores its text and repaints when events are let
// through; a hidden status line keeps the latest texts for when it is shown.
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

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString m_text;
};

class StatusLine : public QStatusBar {
    Q_OBJECT
public:
    explicit StatusLine(QWidget* parent = nullptr);
    StatusPanel* panel(int i) const { return i == 0 ? m_panel0 : m_panel1; }

private:
    StatusPanel* m_panel0;
    StatusPanel* m_panel1;
};
