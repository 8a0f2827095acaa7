// SPDX-License-Identifier: GPL-3.0-or-later
// The dial dialog and the dial sequence: DialContact opens the port and
// sends the dial command, the dialog names the contact and reports the
// answers that mean the call cannot go through, and its OK button (or its
// close box) hangs the modem up and frees the port.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <string_view>

#include "core/dial/serialport.h"

class QFrame;
class QLabel;
class QPushButton;
class StatusReporter;
struct Settings;

class DialDialog : public QDialog {
    Q_OBJECT
public:
    // `status` is the main window's status line; `boxParent` owns the
    // error boxes of the sequence.
    DialDialog(StatusReporter& status, QWidget* boxParent, QWidget* parent = nullptr);

    // The contact the call is for, as the list holds it (Windows-1252).
    void setContact(std::string name, std::string company);

    void FormShow();
    void onHangUp();
    void DialerReceiveData(const char* Buffer, uint16_t BufferLength);

    QLabel* picture = nullptr;
    QLabel* nameLabel = nullptr;
    QLabel* companyLabel = nullptr;
    QLabel* numberLabel = nullptr;
    QFrame* topBevel = nullptr;
    QLabel* statusLabel = nullptr;
    QFrame* bottomBevel = nullptr;
    QPushButton* hangUpButton = nullptr;
    SerialPort* dialer = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    // Esc and the close box end the call like OK: a dialog that went away
    // without hanging up would leave the port held and the line off-hook.
    void reject() override;

private:
    StatusReporter& m_status;
    QWidget* m_boxParent;
    std::string m_name;
    std::string m_company;
};

// Waits for the clock's seconds to change twice, letting events through:
// the modem's time to settle after its port was opened.
void settlePause();

// Opens the dialer's port, runs `settle` and queues the dial command for
// `phone`. False after an error box; ECommsError from the open is left to
// the caller. A modem played by a test needs no time to settle.
bool DialContact(SerialPort& dialer, const Settings& settings, std::string_view phone,
                 StatusReporter& status, QWidget* boxParent,
                 const std::function<void()>& settle = settlePause);
// Queues the hang-up command and closes the port in every case.
bool HangUpModem(SerialPort& dialer, QWidget* boxParent);
