// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/settings/passwordprompt.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "core/model/ansicodec.h"
#include "core/settings/password.h"
#include "core/settings/settings.h"
#include "gui/settings/ansifield.h"
#include "gui/widgets/commandguard.h"
#include "gui/widgets/imagelists.h"
#include "gui/widgets/windowplacement.h"

// Runs the modal password question for both gates and turns its outcome into calls on the program
// around it. Both gates lead to ask(), which clears m_accepted, blocks in exec() and then reads
// the flag: false calls refuse(), true calls loadAtStartup() if start-up is still pending and then
// focusMain(). Only onOk() can set the flag, by checking the typed text against PasswordCode;
// closeEvent() clears it, except while m_deciding marks a close that onOk() itself began.
PasswordPrompt::PasswordPrompt(Settings& settings, PasswordGateActions actions, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_actions(std::move(actions)) {
    setObjectName(QStringLiteral("PasswordForm"));
    setWindowTitle(QStringLiteral("Telvario"));
    // A title and nothing else: no system menu, no close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(181, 97);

    picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Image2"));
    picture->setGeometry(12, 12, 32, 32);
    promptLabel = new QLabel(tr("Please enter password:"), this);
    promptLabel->setObjectName(QStringLiteral("Label1"));
    promptLabel->move(60, 8);
    promptLabel->adjustSize();
    passwordEdit = new QLineEdit(this);
    passwordEdit->setObjectName(QStringLiteral("Edit1"));
    passwordEdit->setGeometry(60, 24, 109, 21);
    makePasswordField(passwordEdit);
    // The label names the field for a screen reader.
    promptLabel->setBuddy(passwordEdit);
    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("Button1"));
    okButton->setGeometry(53, 60, 75, 25);
    okButton->setDefault(true);
    setTabOrder(passwordEdit, okButton);

    // The check can fail (no memory for the key): the box shows, the prompt stays.
    connect(okButton, &QPushButton::clicked, this,
            [this] { runGuarded(this, [this] { onOk(); }); });
}

bool PasswordPrompt::AskPasswordAtStartup() {
    // With the password off, true comes back without any action being called, loadAtStartup()
    // included.
    if (!m_settings.PasswordEnabled)
        return true;
    picture->setPixmap(imagelists::applicationIcon().pixmap(32, 32));
    return ask();
}

bool PasswordPrompt::AskPasswordOnRestore() {
    // False is no refusal here: refuse() is not called, and the prompt already open goes on to
    // decide.
    if (isVisible())
        return false;
    return ask();
}

bool PasswordPrompt::ask() {
    m_accepted = false;
    windowplacement::centreOnScreen(this);
    exec();
    if (!m_accepted) {
        m_actions.refuse();
        return false;
    }
    // Load before focus: until the start-up load has shown the main window, there is nothing to
    // focus.
    if (m_actions.startupPending())
        m_actions.loadAtStartup();
    m_actions.focusMain();
    return true;
}

void PasswordPrompt::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // A spontaneous show comes from the window system, for example after un-minimizing; half-typed
    // text is kept then.
    if (!e->spontaneous()) {
        passwordEdit->clear();
        passwordEdit->setFocus();
    }
}

void PasswordPrompt::onOk() {
    m_accepted = CheckPassword(ansi::encode(passwordEdit->text()), m_settings.PasswordCode);
    passwordEdit->clear();
    // done() may itself send a close event; with the flag up, closeEvent() lets it pass and the
    // verdict in m_accepted survives.
    m_deciding = true;
    done(m_accepted ? Accepted : Rejected);
    m_deciding = false;
}

void PasswordPrompt::keyPressEvent(QKeyEvent* e) {
    // Esc does nothing here; there is no Cancel.
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void PasswordPrompt::reject() {
    // Reached through Esc only: ignored.
}

void PasswordPrompt::closeEvent(QCloseEvent* e) {
    if (m_deciding) {
        e->accept();
        return;
    }
    // Closed by the window manager (Alt+F4): counts as a wrong password.
    m_accepted = false;
    passwordEdit->clear();
    done(Rejected);
    e->accept();
}
