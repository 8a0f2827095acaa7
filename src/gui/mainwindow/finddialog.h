// SPDX-License-Identifier: GPL-3.0-or-later
// The modeless Find dialog of the main window: a "Find what" field, the
// Match case choice and the Find Next and Cancel buttons. The whole-word
// choice and the Up/Down direction exist as in the classic dialog but stay
// hidden; the search always runs over the whole list. The dialog keeps its
// text and Match case for the run; closing it only hides it.
#pragma once

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class FindDialog : public QDialog {
    Q_OBJECT
public:
    explicit FindDialog(QWidget* parent = nullptr);

    QString findText() const;
    void setFindText(const QString& text);
    bool matchCase() const;
    void setMatchCase(bool on);
    // Preset Down; shown to nobody, kept for what the classic dialog reports.
    bool searchDown() const;

    // Shows the dialog beside its window, or brings it to the front.
    void execute();

signals:
    // At each press of Find Next.
    void findNext();

private:
    QLineEdit* m_text;
    QCheckBox* m_matchCase;
    QCheckBox* m_wholeWord;
    QGroupBox* m_direction;
    QRadioButton* m_up;
    QRadioButton* m_down;
    QPushButton* m_findNext;
    QPushButton* m_cancel;
};
