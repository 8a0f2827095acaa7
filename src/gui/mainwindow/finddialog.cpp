// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/mainwindow/finddialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "gui/editor/contacteditor.h"

// Builds the widgets once and leaves the searching to the receiver of findNext, which reads
// findText() and matchCase() when the signal arrives. The text field drives the Find Next button,
// so a press is possible only while there is text to look for.
FindDialog::FindDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("FindDialog1"));
    setWindowTitle(QStringLiteral("Find"));
    setModal(false);

    auto* label = new QLabel(QStringLiteral("Fi&nd what:"), this);
    label->setObjectName(QStringLiteral("FindWhatLabel"));
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("FindWhat"));
    // The contacts hold Windows-1252 text: other letters take the Latin form
    // they have in the contacts.
    m_text->setValidator(new editor::AnsiValidator(m_text));
    label->setBuddy(m_text);

    m_wholeWord = new QCheckBox(QStringLiteral("Match &whole word only"), this);
    m_wholeWord->setObjectName(QStringLiteral("WholeWord"));
    m_wholeWord->hide();
    m_matchCase = new QCheckBox(QStringLiteral("Match &case"), this);
    m_matchCase->setObjectName(QStringLiteral("MatchCase"));

    m_direction = new QGroupBox(QStringLiteral("Direction"), this);
    m_direction->setObjectName(QStringLiteral("Direction"));
    // Both radio buttons have the group box as parent, which makes them exclusive: checking one
    // clears the other, so searchDown() needs to look at m_down alone.
    m_up = new QRadioButton(QStringLiteral("&Up"), m_direction);
    m_up->setObjectName(QStringLiteral("DirectionUp"));
    m_down = new QRadioButton(QStringLiteral("&Down"), m_direction);
    m_down->setObjectName(QStringLiteral("DirectionDown"));
    m_down->setChecked(true);
    auto* dirLayout = new QHBoxLayout(m_direction);
    dirLayout->addWidget(m_up);
    dirLayout->addWidget(m_down);
    m_direction->hide();

    m_findNext = new QPushButton(QStringLiteral("&Find Next"), this);
    m_findNext->setObjectName(QStringLiteral("FindNext"));
    // As the default button it also answers Enter in the text field. It starts disabled because
    // the field starts empty.
    m_findNext->setDefault(true);
    m_findNext->setEnabled(false);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("Cancel"));

    auto* grid = new QGridLayout(this);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    grid->addWidget(label, 0, 0);
    grid->addWidget(m_text, 0, 1);
    grid->addWidget(m_wholeWord, 1, 0, 1, 2);
    grid->addWidget(m_matchCase, 2, 0, 1, 2);
    // This cell overlaps the two check box rows in column 1. Hidden widgets take no room in the
    // layout, so showing the group again means looking at the spans too.
    grid->addWidget(m_direction, 1, 1, 2, 1, Qt::AlignRight);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_findNext);
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    grid->addLayout(buttons, 0, 2, 3, 1);
    m_text->setMinimumWidth(160);

    // textChanged, unlike textEdited, also fires for setText(), so a text preset through
    // setFindText() enables the button as typing does.
    connect(m_text, &QLineEdit::textChanged, this,
            [this](const QString& t) { m_findNext->setEnabled(!t.isEmpty()); });
    connect(m_findNext, &QPushButton::clicked, this, &FindDialog::findNext);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString FindDialog::findText() const {
    return m_text->text();
}

void FindDialog::setFindText(const QString& text) {
    m_text->setText(text);
}

bool FindDialog::matchCase() const {
    return m_matchCase->isChecked();
}

void FindDialog::setMatchCase(bool on) {
    m_matchCase->setChecked(on);
}

bool FindDialog::searchDown() const {
    return m_down->isChecked();
}

// The window is shown before it is raised and activated, since both act on a visible window.
// Selecting the old text lets the next typing replace it.
void FindDialog::execute() {
    show();
    raise();
    activateWindow();
    m_text->setFocus();
    m_text->selectAll();
}
