// SPDX-License-Identifier: GPL-3.0-or-later
// Tools > Synchronize: the phonebook's two-way sync with the address book
// that the Server page of the options names, and the same at the start and
// before the write at exit when the settings ask for it; also the search for
// the address books behind the page's Find button. The password comes from
// the secret store (ServerPassword), a certificate that does not verify is
// shown with its fingerprint and used only when the user accepts it, and
// while a sync runs the window paints but takes no input, as during a load.
#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <optional>

#include "gui/settings/optionsdialog.h"

class CommandContext;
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

private:
    // One sync; false when it failed or the user declined. `limit` bounds
    // the whole sync (0: none).
    bool run(std::chrono::milliseconds limit);
    // The account's password, asking the user if needed; none when declined.
    std::optional<QString> password(const ServerAccount& account);
    ServerAccount account() const;

    CommandContext& m_context;
    ServerPassword& m_passwords;
    bool m_running = false;
};
