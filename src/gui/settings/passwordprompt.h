// SPDX-License-Identifier: GPL-3.0-or-later
// The password prompt and its two gates: at start-up, before the main window
// is ever shown and before the phonebook is read, and on every restore of
// the minimized window while both password settings are on. One attempt per
// prompt: a wrong password, or closing the prompt any other way than by OK,
// ends the program through the main window's close.
#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
struct Settings;

// What the prompt needs of the program around it.
struct PasswordGateActions {
    // True until the main window was shown for the first time.
    std::function<bool()> startupPending;
    // The deferred start-up load: shows the main window and reads the phonebook.
    std::function<void()> loadAtStartup;
    // Closes the main window after a refusal, which ends the program.
    std::function<void()> refuse;
    // Gives the main window the focus.
    std::function<void()> focusMain;
};

class PasswordPrompt : public QDialog {
    Q_OBJECT
public:
    PasswordPrompt(Settings& settings, PasswordGateActions actions, QWidget* parent = nullptr);

    // With [Password] Enabled on, asks at once and returns when the prompt
    // has closed; otherwise does nothing. True when the program may go on.
    bool AskPasswordAtStartup();
    // Asks before a restore; does nothing (and gives false) while the prompt
    // is already open. True when the password was accepted.
    bool AskPasswordOnRestore();

    QLabel* picture;
    QLabel* promptLabel;
    QLineEdit* passwordEdit;
    QPushButton* okButton;

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    bool ask();
    void onOk();

    Settings& m_settings;
    PasswordGateActions m_actions;
    bool m_accepted = false;
    bool m_deciding = false;  // OK is closing the prompt
};
