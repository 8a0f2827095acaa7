// SPDX-License-Identifier: GPL-3.0-or-later
// The Options and About commands, and the guard that asks for the password
// before the minimized main window shows the contacts again.
#pragma once

#include <QObject>

class CommandContext;
class QWidget;
class OptionsDialog;
class PasswordPrompt;
struct Settings;

class SettingsCommands {
public:
    SettingsCommands(CommandContext& context, OptionsDialog& options);

    void showOptions();
    void showAbout();

private:
    CommandContext& m_context;
    OptionsDialog& m_options;
};

// The window manager restores a minimized window before the program hears of
// it, so the prompt cannot come first. Instead the contacts are hidden while
// the window is minimized, and shown again only after the password was
// accepted. Guards while both password settings are on.
class RestoreGuard : public QObject {
public:
    // `contacts` is the part of `window` that stays hidden until the prompt
    // accepted the password.
    RestoreGuard(QWidget& window, QWidget& contacts, const Settings& settings);

    // The prompt that decides a restore; none lets every restore through.
    void setPrompt(PasswordPrompt* prompt) { m_prompt = prompt; }
    // After the start-up load into a window that the settings minimized.
    void hideIfMinimized();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    bool guarding() const;
    void hideContacts();
    void restored();

    QWidget& m_window;
    QWidget& m_contacts;
    const Settings& m_settings;
    PasswordPrompt* m_prompt = nullptr;
    bool m_hidden = false;
};
