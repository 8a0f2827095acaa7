// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/mainwindow/dialing.h"

#include <string>

#include "core/model/contact.h"
#include "core/model/phonebooklist.h"
#include "gui/dial/dialdialog.h"
#include "gui/mainwindow/commandcontext.h"

DialCommand::DialCommand(CommandContext& context, DialDialog& dialog)
    : m_context(context), m_dialog(dialog) {}

void DialCommand::dialSelected() {
    PhonebookList& list = m_context.list();
    const Contact* contact = list.contactAt(list.firstSelected());
    if (!contact)
        return;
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
