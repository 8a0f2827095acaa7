// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/mainwindow/settingscommands.h"

#include <QEvent>
#include <QWidget>
#include <QWindowStateChangeEvent>

#include "core/settings/settings.h"
#include "gui/mainwindow/aboutbox.h"
#include "gui/mainwindow/commandcontext.h"
#include "gui/settings/optionsdialog.h"
#include "gui/settings/passwordprompt.h"

SettingsCommands::SettingsCommands(CommandContext& context, OptionsDialog& options)
    : m_context(context), m_options(options) {}

void SettingsCommands::showOptions() {
    m_options.Execute();
    // Dial follows [Modem] Enabled at once, not only at the next change of
    // the selection.
    m_context.updateCommandStates();
}

void SettingsCommands::showAbout() {
    AboutBox box(m_context.boxParent());
    box.exec();
}

RestoreGuard::RestoreGuard(QWidget& window, QWidget& contacts, const Settings& settings)
    : QObject(&window), m_window(window), m_contacts(contacts), m_settings(settings) {
    window.installEventFilter(this);
}

void RestoreGuard::hideIfMinimized() {
    if ((m_window.windowState() & Qt::WindowMinimized) && guarding())
        hideContacts();
}

bool RestoreGuard::eventFilter(QObject* watched, QEvent* e) {
    if (watched == &m_window && e->type() == QEvent::WindowStateChange) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(e);
        const bool was = change->oldState() & Qt::WindowMinimized;
        const bool is = m_window.windowState() & Qt::WindowMinimized;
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

bool RestoreGuard::guarding() const {
    return m_settings.PasswordEnabled && m_settings.PasswordOnRestore;
}

void RestoreGuard::hideContacts() {
    m_hidden = true;
    m_contacts.hide();
}

void RestoreGuard::restored() {
    if (m_window.windowState() & Qt::WindowMinimized)
        return;
    if (guarding() && m_prompt) {
        // An open prompt decides for this restore too.
        if (m_prompt->isVisible() || !m_prompt->AskPasswordOnRestore())
            return;
    }
    if (m_hidden) {
        m_hidden = false;
        m_contacts.show();
    }
}
