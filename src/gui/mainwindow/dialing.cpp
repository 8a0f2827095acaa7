// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/mainwindow/dialing.h"

#include <QUrl>
#include <string>

#include "core/dial/tellink.h"
#include "core/model/contact.h"
#include "core/model/phonebooklist.h"
#include "core/model/statusreporter.h"
#include "core/settings/settings.h"
#include "gui/dial/dialdialog.h"
#include "gui/mainwindow/commandcontext.h"
#include "gui/widgets/desktoplinks.h"
#include "gui/widgets/prompts.h"

namespace {

void errorBox(QWidget* parent, const QString& text) {
    prompts::message(parent, QStringLiteral("Error"), text, prompts::Icon::Error,
                     prompts::Buttons::Ok);
}

}  // namespace

DialCommand::DialCommand(CommandContext& context, DialDialog& dialog)
    : m_context(context), m_dialog(dialog) {}

void DialCommand::dialSelected() {
    PhonebookList& list = m_context.list();
    const Contact* contact = list.contactAt(list.firstSelected());
    if (!contact)
        return;
    if (m_context.settings().DialWithTelephoneProgram) {
        dialWithTelephoneProgram(std::string(contact->phone()));
        return;
    }
    // Copies: the settle pause lets events through, and the selection or the
    // list itself may change before the dialog shows whom it is dialling.
    std::string name(contact->name());
    std::string company(contact->company());
    const std::string phone(contact->phone());
    // An ECommsError from the open goes on to the command guard's error box.
    if (!DialContact(*m_dialog.dialer, m_context.settings(), phone, m_context.status(),
                     m_context.boxParent()))
        return;
    m_dialog.setContact(std::move(name), std::move(company));
    m_dialog.exec();
}

// The telephone program takes the call from here: no port is opened, no
// dialog shown, and the modem's prefix and outside line are not used.
void DialCommand::dialWithTelephoneProgram(std::string_view phone) {
    StatusReporter& status = m_context.status();
    const QUrl link = telLink(phone);
    if (link.isEmpty()) {
        status.UpdateStatusLine(1, QString());
        errorBox(m_context.boxParent(), QStringLiteral("Unable to dial a number without digits"));
        return;
    }
    if (desktoplinks::open(link) == desktoplinks::Opened::NoHandler) {
        status.UpdateStatusLine(1, QString());
        errorBox(m_context.boxParent(),
                 QStringLiteral("Unable to find a telephone program for tel: links.\n\n"
                                "Set one as the default application for tel: links in the "
                                "desktop's settings, or run\n"
                                "xdg-mime default <program>.desktop x-scheme-handler/tel"));
        return;
    }
    status.UpdateStatusLine(1, QStringLiteral("Number passed to the telephone program"));
}
