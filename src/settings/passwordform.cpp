/*
 * Runs a modal password prompt at startup and on restore, and acts on the result. Both entry
 * points go through ask(), which takes the verdict from m_accepted, not from the return value of
 * exec(). A refusal calls the refuse action; an accepted password runs a startup load that is
 * still pending, then focuses the main window. One wrong try ends the prompt.
 */
#include "settings/passwordform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "model/ansicodec.h"
#include "settings/ansifield.h"
#include "settings/password.h"
#include "settings/settings.h"
#include "widgets/commandguard.h"
#include "widgets/imagelists.h"

TPasswordForm::TPasswordForm(Settings& settings, PasswordGateActions actions, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_actions(std::move(actions)) {
    setObjectName(QStringLiteral("PasswordForm"));
    setWindowTitle(QStringLiteral("Telvario"));
    // A title and nothing else: no system menu, no close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(181, 97);

    Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(12, 12, 32, 32);
    Label1 = new QLabel(tr("Please enter password:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(60, 8);
    Label1->adjustSize();
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(60, 24, 109, 21);
    makePasswordField(Edit1);
    // The label names the field for a screen reader.
    Label1->setBuddy(Edit1);
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(53, 60, 75, 25);
    Button1->setDefault(true);
    setTabOrder(Edit1, Button1);

    // The check can fail (no memory for the key): the box shows, the prompt stays.
    connect(Button1, &QPushButton::clicked, this,
            [this] { runGuarded(this, [this] { Button1Click(); }); });
}

bool TPasswordForm::AskPasswordAtStartup() {
    if (!m_settings.PasswordEnabled)
        return true;
    Image2->setPixmap(imagelists::applicationIcon().pixmap(32, 32));
    return ask();
}

bool TPasswordForm::AskPasswordOnRestore() {
    // The prompt is already open: a second exec() must not nest in the first, and the refuse
    // action is not called.
    if (isVisible())
        return false;
    return ask();
}

bool TPasswordForm::ask() {
    // Cleared first, so that an earlier success cannot count if this run ends without a check.
    m_accepted = false;
    // For the 181 x 97 form rect().center() is (90, 48), so a screen centre of (959, 519) puts the
    // corner at (869, 471).
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    exec();
    if (!m_accepted) {
        m_actions.refuse();
        return false;
    }
    if (m_actions.startupPending())
        m_actions.loadAtStartup();
    m_actions.focusMain();
    return true;
}

void TPasswordForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // A spontaneous show comes from the window system, such as after minimizing; what was typed
    // then stays.
    if (!e->spontaneous()) {
        Edit1->clear();
        Edit1->setFocus();
    }
}

void TPasswordForm::Button1Click() {
    // If this throws, m_accepted is still false and the typed text remains.
    m_accepted = CheckPassword(ansi::encode(Edit1->text()), m_settings.PasswordCode);
    Edit1->clear();
    // Tells closeEvent that a close event arriving during done() belongs to this decision and must
    // not reset m_accepted.
    m_deciding = true;
    done(m_accepted ? Accepted : Rejected);
    m_deciding = false;
}

void TPasswordForm::keyPressEvent(QKeyEvent* e) {
    // Esc does nothing here; there is no Cancel.
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TPasswordForm::reject() {
    // Reached through Esc only: ignored.
}

void TPasswordForm::closeEvent(QCloseEvent* e) {
    if (m_deciding) {
        e->accept();
        return;
    }
    // Closed by the window manager (Alt+F4): counts as a wrong password.
    m_accepted = false;
    Edit1->clear();
    // Calls done() directly, since reject() is empty here and would leave exec() running.
    done(Rejected);
    e->accept();
}
