// The Options and About commands, and the making of the options dialog and
// the password prompt with its guard of the minimized window.
#include "mainwindow/settingscommands.h"

#include <QCoreApplication>
#include <QEvent>
#include <QStackedWidget>
#include <QWindowStateChangeEvent>

#include "mainwindow/aboutbox.h"
#include "mainwindow/tform1.h"
#include "settings/optionsform.h"
#include "settings/passwordform.h"
#include "settings/settings.h"

namespace {

// The window manager restores a minimized window before the program hears of
// it, so the prompt cannot come first. Instead the list is hidden while the
// window is minimized, and shown again only after the password was accepted.
class RestoreGuard : public QObject {
public:
    explicit RestoreGuard(TForm1& w) : QObject(&w), m_w(w) { w.installEventFilter(this); }

    // After the start-up load into a window that the settings minimized.
    void hideIfMinimized() {
        if ((m_w.windowState() & Qt::WindowMinimized) && guarding())
            hideContacts();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == &m_w && e->type() == QEvent::WindowStateChange) {
            const auto* change = static_cast<QWindowStateChangeEvent*>(e);
            const bool was = change->oldState() & Qt::WindowMinimized;
            const bool is = m_w.windowState() & Qt::WindowMinimized;
            if (is && !was && guarding()) {
                hideContacts();
            } else if (was && !is && (m_hidden || guarding())) {
                // The window is already back on the screen: nothing shows
                // until the prompt, which runs once this event is done.
                if (guarding())
                    hideContacts();
                QMetaObject::invokeMethod(this, &RestoreGuard::restored, Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    bool guarding() const {
        return m_w.settings().PasswordEnabled && m_w.settings().PasswordOnRestore;
    }

    void hideContacts() {
        m_hidden = true;
        m_w.ListView1->hide();
    }

    void restored() {
        if (m_w.windowState() & Qt::WindowMinimized)
            return;
        if (guarding() && m_w.PasswordForm) {
            // An open prompt decides for this restore too.
            if (m_w.PasswordForm->isVisible() || !m_w.PasswordForm->AskPasswordOnRestore())
                return;
        }
        if (m_hidden) {
            m_hidden = false;
            m_w.ListView1->show();
        }
    }

    TForm1& m_w;
    bool m_hidden = false;
};

}  // namespace

void createOptionsForm(TForm1& w) {
    w.OptionsForm = new TOptionsForm(w.settings(), &w);
}

void createPasswordForm(TForm1& w) {
    auto* guard = new RestoreGuard(w);
    PasswordGateActions actions;
    actions.startupPending = [&w] { return w.StartupPending; };
    actions.loadAtStartup = [&w, guard] {
        w.LoadAtStartup();
        guard->hideIfMinimized();
    };
    actions.refuse = [&w] {
        w.ClosingAfterWrongPassword = true;
        w.close();
    };
    actions.focusMain = [&w] {
        w.raise();
        w.activateWindow();
    };
    w.PasswordForm = new TPasswordForm(w.settings(), std::move(actions), &w);
    w.PasswordForm->AskPasswordAtStartup();
}

void TForm1::Options1Click() {
    if (!OptionsForm)
        return;
    OptionsForm->Execute();
    // Dial follows [Modem] Enabled at once, not only at the next change of
    // the selection.
    updateCommandStates();
}

void TForm1::About1Click() {
    TAboutBox box(this);
    box.exec();
}
