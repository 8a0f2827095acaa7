/*
 * Dials a contact through a serial modem and shows a small dialog while the call is set up.
 * DialContact opens the port, lets the modem settle and sends the dial command. The dialog owns a
 * TComm32 whose incoming data goes to DialerReceiveData, which turns a failed call's answer into
 * status text. Leaving the dialog by its button or through reject ends in HangUpModem, which
 * closes the port. DialContact and the dialog both write status line index 1, so the dialing text
 * stays there until the dialog clears it.
 */
#include "dial/tdialform.h"

#include <QEventLoop>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTime>
#include <QTimer>
#include <cstring>

#include "dial/dialstring.h"
#include "model/ansicodec.h"
#include "model/statusreporter.h"
#include "settings/settings.h"
#include "widgets/imagelists.h"
#include "widgets/prompts.h"

namespace {

void errorBox(QWidget* parent, const char* text) {
    prompts::message(parent, QStringLiteral("Error"), QString::fromLatin1(text),
                     prompts::Icon::Error, prompts::Buttons::Ok);
}

QLabel* makeLabel(QWidget* parent, const char* name, int x, int y, int w, int h) {
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(x, y, w, h);
    return l;
}

QFrame* makeBevel(QWidget* parent, const char* name, int y) {
    auto* f = new QFrame(parent);
    f->setObjectName(QLatin1String(name));
    f->setFrameShape(QFrame::HLine);
    f->setFrameShadow(QFrame::Sunken);
    f->setGeometry(4, y, 233, 2);
    return f;
}

QString secondsText() {
    return QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
}

}  // namespace

TDialForm::TDialForm(StatusReporter& status, QWidget* boxParent, QWidget* parent)
    : QDialog(parent), m_status(status), m_boxParent(boxParent) {
    setObjectName(QStringLiteral("DialForm"));
    setWindowTitle(QStringLiteral("Now Dialing..."));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(242, 142);

    Image1 = makeLabel(this, "Image1", 8, 16, 32, 32);
    // The three lines take what the dialog has to the right of the picture.
    Label1 = makeLabel(this, "Label1", 52, 8, 186, 14);
    Label2 = makeLabel(this, "Label2", 52, 24, 186, 14);
    Label3 = makeLabel(this, "Label3", 52, 40, 186, 14);
    Bevel1 = makeBevel(this, "Bevel1", 60);
    Status = makeLabel(this, "Status", 8, 72, 229, 13);
    Status->setAlignment(Qt::AlignCenter);
    Status->setText(QStringLiteral("Dialing in progress..."));
    Bevel2 = makeBevel(this, "Bevel2", 96);
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(83, 108, 75, 25);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &TDialForm::Button1Click);

    Dialer = new TComm32(this);
    Dialer->setObjectName(QStringLiteral("Dialer"));
    Dialer->BaudRate = 9600;
    Dialer->CommPort = QStringLiteral("COM4");
    Dialer->OnReceiveData = [this](const char* buffer, uint16_t length) {
        DialerReceiveData(buffer, length);
    };
}

// Only stores the bytes. The labels pick them up in FormShow, so this has to be called before the
// dialog is shown.
void TDialForm::setContact(std::string name, std::string company) {
    m_name = std::move(name);
    m_company = std::move(company);
}

// A spontaneous show comes from the window system, as when a minimized window is restored.
// Skipping it keeps the position the user chose and any modem answer already on display.
void TDialForm::showEvent(QShowEvent* e) {
    if (!e->spontaneous()) {
        // Lines up the two centres: in a free area of 1920 by 1040 at 0,0 the centre is 959,519
        // and the dialog's own is 120,70, so it moves to 839,449.
        if (QScreen* s = screen())
            move(s->availableGeometry().center() - rect().center());
        FormShow();
    }
    QDialog::showEvent(e);
}

void TDialForm::FormShow() {
    Status->setText(QStringLiteral("Dialing in progress..."));
    Image1->setPixmap(imagelists::applicationIcon().pixmap(32, 32));
    if (!m_company.empty()) {
        Label1->setText(ansi::decode(m_name));
        Label2->setText(QStringLiteral("at"));
        Label3->setText(ansi::decode(m_company));
    } else {
        // Without a company the name takes the middle line. The outer two are cleared because an
        // earlier contact may have filled them.
        Label1->clear();
        Label2->setText(ansi::decode(m_name));
        Label3->clear();
    }
}

// Buffer must be zero-terminated, since strstr finds the end by itself and the length is not used.
// If one buffer holds both answers, the busy text wins because it is tested last.
void TDialForm::DialerReceiveData(const char* Buffer, uint16_t) {
    // "NO DIALTONE" is how many modems spell the same answer.
    if (std::strstr(Buffer, "NO DIAL TONE") || std::strstr(Buffer, "NO DIALTONE"))
        Status->setText(QStringLiteral("No dial tone"));
    if (std::strstr(Buffer, "BUSY"))
        Status->setText(QStringLiteral("The line is busy"));
}

void TDialForm::Button1Click() {
    m_status.UpdateStatusLine(1, QString());
    HangUpModem(*Dialer, m_boxParent);
    accept();
}

// Ends in accept(), not QDialog::reject(), so the dialog's result is Accepted on this path too.
void TDialForm::reject() {
    Button1Click();
}

bool HangUpModem(TComm32& dialer, QWidget* boxParent) {
    const bool sent = dialer.SendData(kHangUpCommand.data(), kHangUpCommand.size());
    if (!sent)
        errorBox(boxParent, "Unable to hang up the modem");
    // Runs after a failed send as well, so that the port is not kept open.
    dialer.ClosePort();
    return sent;
}

void settlePause() {
    for (int change = 0; change < 2; ++change) {
        const QString start = secondsText();
        while (secondsText() == start) {
            // Sleep in the event loop until just past the next full second.
            QEventLoop loop;
            QTimer::singleShot(1001 - QTime::currentTime().msec(), Qt::PreciseTimer, &loop,
                               &QEventLoop::quit);
            loop.exec();
        }
    }
}

bool DialContact(TComm32& dialer, const Settings& settings, std::string_view phone,
                 StatusReporter& status, QWidget* boxParent, const std::function<void()>& settle) {
    const std::string command = buildDialCommand(settings, phone);
    status.UpdateStatusLine(1, QStringLiteral("Initializing communication port..."));
    dialer.BaudRate = kDialBaudRate;
    dialer.CommPort = modemPortName(settings.ModemPort);
    dialer.setPortDevices(settings.PortDevices);
    if (!dialer.OpenPort()) {
        dialer.ClosePort();
        errorBox(boxParent, "Unable to open the communication port");
        return false;
    }
    // The port has to be open before the pause, and the pause has to end before the command goes
    // out.
    settle();
    // SendData takes at most 65535 bytes; a longer command cannot be sent.
    if (command.size() > 0xFFFF ||
        !dialer.SendData(command.data(), static_cast<uint16_t>(command.size()))) {
        dialer.ClosePort();
        errorBox(boxParent, "Unable to write to the communication port");
        return false;
    }
    status.UpdateStatusLine(1, QStringLiteral("Dialing..."));
    return true;
}
