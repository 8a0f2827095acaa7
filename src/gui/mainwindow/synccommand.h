// SPDX-License-Identifier: GPL-3.0-or-later
// Tools > Synchronize: the phonebook's two-way sync with the address book
// that the Server page of the options names, and the same at the start and
// before the write at exit when the settings ask for it; also the search for
// the address books behind the page's Find button. The password comes from
// the secret store (ServerPassword), a certificate that does not verify is
// shown with its fingerprint and used only when the user accepts it.
//
// While a sync runs, panel 1 names it and panel 0 counts the cards received
// and sent so far. The window stays in use for reading: it scrolls, selects,
// switches views, finds and shows a contact's properties. The sync holds
// rows and keys of the list and of the kept cards between its requests, so
// what would change either waits for its end: the window disables those
// commands (and runs what reaches it anyway through whenDone), and the
// buttons handed to holdWhileRunning, the contact editor's OK, stay
// disabled. A dialog opened meanwhile is modal: the sync goes on once it
// is closed.
#pragma once

#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "gui/settings/optionsdialog.h"

class CommandContext;
class QAbstractButton;
class ServerPassword;

class SyncCommand {
public:
    // The longest the sync before the write at exit may take: after it the
    // sync stops, the phonebook is written as always, and what was not sent
    // goes at the next sync.
    static constexpr std::chrono::seconds kExitLimit{20};

    SyncCommand(CommandContext& context, ServerPassword& passwords);

    // A server address and an address book are set.
    bool available() const;
    // Tools > Synchronize. Throws nothing: failures end in the error box.
    void synchronize();
    // When "Synchronize at start and exit" is on.
    void atStart();
    void atExit();
    // For the Server page's Find button.
    void findAddressBooks(const ServerAccount& account, const QString& password,
                          const std::function<void(AddressBookSearch)>& done);

    // A sync is running (its password asked for, or its requests under way).
    bool running() const { return m_running; }
    // Runs `step` once the running sync has ended, from the event loop, in
    // the order given; at once when none runs.
    void whenDone(std::function<void()> step);
    // Keeps `button` disabled while a sync runs; afterwards it is as its
    // owner last set it.
    void holdWhileRunning(QAbstractButton* button);

private:
    // One sync; false when it failed or the user declined. `limit` bounds
    // the whole sync (0: none).
    bool run(std::chrono::milliseconds limit);
    // The account's password, asking the user if needed; none when declined.
    std::optional<QString> password(const ServerAccount& account);
    ServerAccount account() const;
    void begin();
    void end();

    CommandContext& m_context;
    ServerPassword& m_passwords;
    bool m_running = false;
    std::vector<std::function<void()>> m_afterSync;
    // The holds of the buttons given to holdWhileRunning, each a child of
    // its button.
    std::vector<QPointer<QObject>> m_held;
};
