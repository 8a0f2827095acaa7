// SPDX-License-Identifier: GPL-3.0-or-later
// The options dialog: five pages in which the user changes the settings.
// OK copies every control into the Settings record, Cancel leaves it alone;
// the print-column boxes are not settings but the run's PrintColumns choice,
// which changes at the click and survives Cancel.
#pragma once

#include <QDialog>
#include <QString>

#include "core/settings/printcolumns.h"
#include "gui/settings/printfontdialog.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
struct Settings;

class OptionsDialog : public QDialog {
    Q_OBJECT
public:
    OptionsDialog(Settings& settings, QWidget* parent = nullptr);

    // Shows the dialog modally, centred on the screen.
    int Execute();

    // What printing reads: Phone, Fax, EMail and Address.
    const PrintColumns& printColumns() const { return m_columns; }
    // The face, size and style the Print page shows until OK or Cancel.
    const PrintFont& pendingPrintFont() const { return m_pendingFont; }

    // The program chooser opens on the file last chosen in it.
    QString lastProgramFile() const { return m_lastProgram; }

    // --- controls, by their component names ---
    QTabWidget* pages;
    QPushButton *okButton, *cancelButton;  // OK, Cancel
    // Password
    QCheckBox *passwordCheck, *protectMinimizedCheck;
    QLineEdit *passwordEdit, *passwordAgainEdit;
    QLabel *passwordLabel, *passwordAgainLabel;
    // Modem
    QComboBox *portCombo, *volumeCombo;
    QLineEdit *dialPrefixEdit, *outsideLineEdit;
    QCheckBox* dialUpCheck;
    QRadioButton *toneRadio, *pulseRadio;
    // Dial hands the number to the desktop's telephone program.
    QCheckBox* telephoneProgramCheck;
    QLabel *portLabel, *volumeLabel, *dialPrefixLabel, *outsideLineLabel;
    // Formatting
    QLineEdit *mailTemplateEdit, *faxTemplateEdit;
    QCheckBox* givenNameFirstCheck;
    QLabel *mailTemplateLabel, *faxTemplateLabel;
    // Print
    QLabel *printColumnsLabel, *printFontTitleLabel, *printFontLabel;
    QCheckBox *printNameCheck, *printCompanyCheck, *printPhoneCheck, *printFaxCheck,
        *printEMailCheck, *printAddressCheck;
    QFrame* printBevel;
    QPushButton* changeFontButton;
    // Run
    QLineEdit *mailProgramEdit, *faxProgramEdit;
    QPushButton *chooseMailProgramButton, *chooseFaxProgramButton;
    QLabel *mailProgramLabel, *faxProgramLabel;

    PrintFontDialog* fontDialog;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void FormShow();
    void onPasswordCheckClicked();
    void onDialUpCheckClicked();
    void onPasswordAgainChanged();
    void enableOk();
    void onPrintColumnClicked();
    void onChooseMailProgram();
    void onChooseFaxProgram();
    void onChangeFont();
    void onOk();

    void chooseProgram(QLineEdit* field);
    void setPasswordGroupEnabled(bool on);
    void setModemGroupEnabled(bool on);
    void showPendingFont();

    Settings& m_settings;
    PrintColumns m_columns;
    PrintFont m_pendingFont;
    QString m_lastProgram;
};
