// The options dialog: five pages in which the user changes the settings.
// OK copies every control into the Settings record, Cancel leaves it alone;
// the print-column boxes are not settings but the run's PrintColumns choice,
// which changes at the click and survives Cancel.
#pragma once

#include <QDialog>
#include <QString>

#include "settings/printcolumns.h"
#include "settings/printfontdialog.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
struct Settings;

class TOptionsForm : public QDialog {
    Q_OBJECT
public:
    TOptionsForm(Settings& settings, QWidget* parent = nullptr);

    // Shows the dialog modally, centred on the screen.
    int Execute();

    // What printing reads: Phone, Fax, EMail and Address.
    const PrintColumns& printColumns() const { return m_columns; }
    // The face, size and style the Print page shows until OK or Cancel.
    const PrintFont& pendingPrintFont() const { return m_pendingFont; }

    // The program chooser opens on the file last chosen in it.
    QString lastProgramFile() const { return m_lastProgram; }

    // --- controls, by their component names ---
    QTabWidget* TabbedNotebook1;
    QPushButton *Button1, *Button2;  // OK, Cancel
    // Password
    QCheckBox *CheckBox1, *CheckBox2;
    QLineEdit *Edit1, *Edit2;
    QLabel *Label1, *Label2;
    // Modem
    QComboBox *ComboBox1, *ComboBox2;
    QLineEdit *Edit3, *Edit4;
    QCheckBox* CheckBox3;
    QRadioButton *RadioButton1, *RadioButton2;
    QLabel *Label3, *Label4, *Label5, *Label6;
    // Formatting
    QLineEdit *Edit5, *Edit6;
    QCheckBox* CheckBox10;
    QLabel *Label8, *Label9;
    // Print
    QLabel *Label7, *Label12, *Label13;
    QCheckBox *CheckBox4, *CheckBox5, *CheckBox6, *CheckBox7, *CheckBox8, *CheckBox9;
    QFrame* Bevel1;
    QPushButton* Button5;
    // Run
    QLineEdit *Edit7, *Edit8;
    QPushButton *Button3, *Button4;
    QLabel *Label10, *Label11;

    TPrintFontDialog* FontDialog1;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void FormShow();
    void CheckBox1Click();
    void CheckBox3Click();
    void Edit2Change();
    void enableOk();
    void CheckBox6Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button1Click();

    void chooseProgram(QLineEdit* field);
    void setPasswordGroupEnabled(bool on);
    void setModemGroupEnabled(bool on);
    void showPendingFont();

    Settings& m_settings;
    PrintColumns m_columns;
    PrintFont m_pendingFont;
    QString m_lastProgram;
};
