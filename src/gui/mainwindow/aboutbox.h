// SPDX-License-Identifier: GPL-3.0-or-later
// The About box: program name, version, copyright and a comment line; a
// double-click on the copyright line slides the box open to show a second
// panel with a picture and a few lines of text, and shut again. A new box is
// made for every use, so each one starts shut.
#pragma once

#include <QDialog>
#include <QFrame>
#include <QLabel>

class QPlainTextEdit;
class QPushButton;

namespace about {

// A panel with a lowered outer and a raised inner bevel.
class BevelPanel : public QFrame {
    Q_OBJECT
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent* e) override;
};

// A label that reports a double-click.
class ClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;
};

// The picture of the second panel, drawn by the program.
QPixmap picture(const QSize& size);

}  // namespace about

class AboutBox : public QDialog {
    Q_OBJECT
public:
    // Pixels the box grows or shrinks by in one slide, one at a time.
    static constexpr int kSlideSteps = 188;

    explicit AboutBox(QWidget* parent = nullptr);
    ~AboutBox() override;

    // Slides the box open when its outer height is under 200 pixels, else shut.
    void onCopyrightDoubleClicked();

    bool expanded() const;

    QFrame* outerPanel;
    QLabel* programIcon;
    QLabel* productName;
    QLabel* version;
    about::ClickLabel* copyright;
    QLabel* comments;
    QFrame* detailsPanel;
    QLabel* picture;
    QPlainTextEdit* memo;
    QPushButton* okButton;

private:
    void setOuterHeight(int h);
};
