// SPDX-License-Identifier: GPL-3.0-or-later
// The font chooser of the options dialog: fixed-pitch faces only, sizes up to
// 16 points, and the four styles of bold and italic; no colour or effects,
// since a printed list uses none.
#pragma once

#include <QDialog>
#include <QString>
#include <optional>

class QComboBox;
class QFontComboBox;
class QLabel;
class QPushButton;

struct PrintFont {
    QString face;
    int size = 8;
    bool bold = false;
    bool italic = false;
};

class PrintFontDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxSize = 16;

    explicit PrintFontDialog(QWidget* parent = nullptr);

    // Shows the dialog modally, loaded with `initial`; the chosen font, or
    // nothing when the user cancels.
    std::optional<PrintFont> Execute(const PrintFont& initial);

    // The font as the controls give it now.
    PrintFont chosen() const;

    QFontComboBox* FaceBox;
    QComboBox* StyleBox;
    QComboBox* SizeBox;
    QLabel* Sample;
    QPushButton* OKButton;
    QPushButton* CancelButton;

private:
    void fillSizes();
    void updateSample();
};
