// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/settings/printfontdialog.h"

#include <algorithm>

#include <QComboBox>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QValidator>

#include "gui/widgets/windowplacement.h"

namespace {
// Lets the user pick a print font and hands it back as a PrintFont. Execute() loads the controls
// from the font it is given, runs the dialog and reads them back through chosen(), which also
// feeds the sample, so that the preview and the result cannot differ. A change of face rebuilds
// the size list in fillSizes() before updateSample() redraws; a change of style or size only
// redraws.
QLabel* label(const QString& text, QWidget* parent, int x, int y) {
    auto* l = new QLabel(text, parent);
    l->move(x, y);
    l->adjustSize();
    return l;
}
// Whole points from 1 to the largest size; a larger number cannot even be
// typed (QIntValidator would let "17" stand as unfinished input).
class SizeValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Empty text and "0" are Intermediate, "12" is Acceptable, "17" is Invalid. The digit test is
    // needed because toInt() also takes a sign or surrounding blanks, as in "+5".
    State validate(QString& input, int&) const override {
        if (input.isEmpty())
            return Intermediate;
        bool ok = false;
        const int v = input.toInt(&ok);
        for (QChar c : input)
            if (!c.isDigit())
                return Invalid;
        if (!ok || v > PrintFontDialog::kMaxSize)
            return Invalid;
        return v >= 1 ? Acceptable : Intermediate;
    }
};

}  // namespace

PrintFontDialog::PrintFontDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FontDialog1"));
    setWindowTitle(tr("Font"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(352, 196);

    QLabel* faceLabel = label(tr("&Font:"), this, 8, 8);
    FaceBox = new QFontComboBox(this);
    FaceBox->setObjectName(QStringLiteral("FaceBox"));
    // Naming both scalable and non-scalable fonts leaves that choice open, so only the fixed pitch
    // narrows the list.
    FaceBox->setFontFilters(QFontComboBox::MonospacedFonts | QFontComboBox::ScalableFonts |
                            QFontComboBox::NonScalableFonts);
    FaceBox->setEditable(false);
    FaceBox->setGeometry(8, 24, 160, 22);

    QLabel* styleLabel = label(tr("Font st&yle:"), this, 176, 8);
    StyleBox = new QComboBox(this);
    StyleBox->setObjectName(QStringLiteral("StyleBox"));
    // The order is fixed: chosen() and Execute() read the index as 2 for bold plus 1 for italic.
    StyleBox->addItems({tr("Regular"), tr("Italic"), tr("Bold"), tr("Bold Italic")});
    StyleBox->setGeometry(176, 24, 100, 22);

    QLabel* sizeLabel = label(tr("&Size:"), this, 284, 8);
    SizeBox = new QComboBox(this);
    SizeBox->setObjectName(QStringLiteral("SizeBox"));
    SizeBox->setEditable(true);
    SizeBox->setInsertPolicy(QComboBox::NoInsert);
    SizeBox->lineEdit()->setValidator(new SizeValidator(SizeBox));
    SizeBox->setGeometry(284, 24, 60, 22);

    faceLabel->setBuddy(FaceBox);
    styleLabel->setBuddy(StyleBox);
    sizeLabel->setBuddy(SizeBox);

    auto* sampleBox = new QGroupBox(tr("Sample"), this);
    sampleBox->setGeometry(8, 56, 336, 96);
    Sample = new QLabel(QStringLiteral("AaBbYyZz 0123"), sampleBox);
    Sample->setObjectName(QStringLiteral("Sample"));
    Sample->setAlignment(Qt::AlignCenter);
    Sample->setGeometry(8, 20, 320, 68);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(188, 162, 75, 25);
    OKButton->setDefault(true);
    CancelButton = new QPushButton(tr("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setGeometry(269, 162, 75, 25);
    // Otherwise Cancel would become the default button while it has the focus; this way Enter
    // still means OK.
    CancelButton->setAutoDefault(false);

    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // fillSizes() blocks the size box's signals, so the sample has to be redrawn explicitly after
    // it.
    connect(FaceBox, &QFontComboBox::currentFontChanged, this, [this] {
        fillSizes();
        updateSample();
    });
    connect(StyleBox, &QComboBox::currentIndexChanged, this, &PrintFontDialog::updateSample);
    connect(SizeBox, &QComboBox::currentTextChanged, this, &PrintFontDialog::updateSample);
    fillSizes();
}

void PrintFontDialog::fillSizes() {
    // clear() would wipe the size in the field. It is put back even if the new face does not list
    // it: 11 stays when the list offers 10 and 12.
    const QString keep = SizeBox->currentText();
    QList<int> sizes = QFontDatabase::pointSizes(FaceBox->currentFont().family());
    if (sizes.isEmpty())
        sizes = QFontDatabase::standardSizes();
    // Clearing and refilling changes the current text on the way, and each change would redraw the
    // sample with a passing size.
    SizeBox->blockSignals(true);
    SizeBox->clear();
    for (int s : sizes)
        if (s >= 1 && s <= kMaxSize)
            SizeBox->addItem(QString::number(s));
    SizeBox->setEditText(keep);
    SizeBox->blockSignals(false);
}

PrintFont PrintFontDialog::chosen() const {
    PrintFont f;
    f.face = FaceBox->currentFont().family();
    bool ok = false;
    int size = SizeBox->currentText().toInt(&ok);
    // The validator does not keep OK from being pressed on unfinished input: an empty field gives
    // 8, and "0" is raised to 1.
    f.size = ok ? std::clamp(size, 1, kMaxSize) : 8;
    f.italic = StyleBox->currentIndex() == 1 || StyleBox->currentIndex() == 3;
    f.bold = StyleBox->currentIndex() >= 2;
    return f;
}

void PrintFontDialog::updateSample() {
    const PrintFont f = chosen();
    QFont font(f.face);
    font.setPointSize(f.size);
    font.setBold(f.bold);
    font.setItalic(f.italic);
    Sample->setFont(font);
}

std::optional<PrintFont> PrintFontDialog::Execute(const PrintFont& initial) {
    QFont want(initial.face);
    FaceBox->setCurrentFont(want);
    // Bold italic gives 2 + 1 = 3, the last entry; bold alone gives 2.
    StyleBox->setCurrentIndex((initial.bold ? 2 : 0) + (initial.italic ? 1 : 0));
    // Called directly, since setCurrentFont() signals nothing when the face is already the current
    // one.
    fillSizes();
    // Replaces the size that fillSizes() carried over from the last showing; 24 would come in as
    // 16.
    SizeBox->setEditText(QString::number(std::clamp(initial.size, 1, kMaxSize)));
    updateSample();
    windowplacement::centreOnScreen(this);
    // After Cancel the controls keep the abandoned choice, which does no harm because the next
    // Execute() loads them all again.
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    return chosen();
}
