// The Dial command: dials the selected contact's phone number on the modem
// and shows the dial dialog until the user hangs up.
#include <string>

#include "dial/tdialform.h"
#include "mainwindow/tform1.h"
#include "model/contact.h"
#include "model/phonebooklist.h"

void TForm1::Dial1Click() {
    const Contact* contact = list().contactAt(list().firstSelected());
    if (!contact)
        return;
    // Copies: the settle pause lets events through, and the selection or the
    // list itself may change before the dialog shows whom it is dialling.
    std::string name(contact->name());
    std::string company(contact->company());
    const std::string phone(contact->phone());
    // An ECommsError from the open goes on to the command guard's error box.
    if (!DialContact(*DialForm->Dialer, settings(), phone, *this, this))
        return;
    DialForm->setContact(std::move(name), std::move(company));
    DialForm->exec();
}
