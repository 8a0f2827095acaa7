// SPDX-License-Identifier: GPL-3.0-or-later
// The options dialog: five pages in which the user changes the settings,
// and a sixth, Server, for the account the phonebook synchronizes with.
// OK copies every control into the Settings record, Cancel leaves it alone;
// the print-column boxes are not settings but the run's PrintColumns choice,
// which changes at the click and survives Cancel.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <vector>

#include "core/settings/printcolumns.h"
#include "gui/settings/printfontdialog.h"
#include "gui/settings/serverpassword.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
struct Settings;

// One address book that a search on the server found.
struct FoundAddressBook {
    QString name;  // what the server calls it
    QString url;   // where it is
};

// What a search for the account's address books gave: the books, or, when it
// failed, a text for the user that says why.
struct AddressBookSearch {
    std::vector<FoundAddressBook> books;
    QString error;
};

// Looks for the address books of `account` (logging in with `password`) and
// hands what it found to `done`, at once or later; the Server page's Find
// button calls it.
using AddressBookFinder = std::function<void(const ServerAccount& account, const QString& password,
                                             std::function<void(AddressBookSearch)> done)>;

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

    // How Find looks for address books. Until one is given, Find says that
    // it is not available.
    void setAddressBookFinder(AddressBookFinder finder);
    // Where OK puts the server password, and where Find gets it when the
    // password field is empty: the dialog's own until another is given (the
    // dialog lives for the run, and so does its own).
    void setServerPassword(ServerPassword* passwords);
    ServerPassword* serverPassword() const { return m_passwords; }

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
    // Server
    QLineEdit *serverAddressEdit, *serverUserEdit, *serverPasswordEdit;
    QComboBox *addressBookCombo, *conflictCombo;
    QPushButton* findAddressBooksButton;
    QCheckBox* syncAtStartCheck;
    QLabel *serverAddressLabel, *serverUserLabel, *serverPasswordLabel, *addressBookLabel,
        *conflictLabel;
    // What the last Find came to, when it did not simply fill the list; else
    // "The password is not remembered." while no secret store answers.
    QLabel* serverStatusLabel;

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
    void onServerAccountEdited();
    void onFindAddressBooks();
    void onServerPageShown();

    void findWithPassword(const ServerAccount& account, const QString& password);
    void showFoundAddressBooks(const AddressBookSearch& search, const QString& password);
    void updateFindButton();
    void showServerStatus();
    void chooseProgram(QLineEdit* field);
    void setPasswordGroupEnabled(bool on);
    void setModemGroupEnabled(bool on);
    void showPendingFont();

    Settings& m_settings;
    PrintColumns m_columns;
    PrintFont m_pendingFont;
    QString m_lastProgram;
    AddressBookFinder m_finder;
    ServerPassword* m_passwords = nullptr;
    // Counts the searches and the showings of the dialog, so that an answer
    // that comes after its dialog was closed or a newer Find was started is
    // dropped.
    int m_searchSerial = 0;
    bool m_searching = false;
    QString m_findStatus;
    bool m_storeSilent = false;
};
