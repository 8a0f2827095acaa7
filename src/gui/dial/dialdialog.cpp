// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/dial/dialdialog.h"

#include <QEventLoop>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTime>
#include <QTimer>
#include <cstring>

#include "core/dial/dialstring.h"
#include "core/model/ansicodec.h"
#include "core/model/statusreporter.h"
#include "core/settings/settings.h"
#include "gui/widgets/imagelists.h"
#include "gui/widgets/prompts.h"
#include "gui/widgets/windowplacement.h"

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

DialDialog::DialDialog(StatusReporter& status, QWidget* boxParent, QWidget* parent)
    : QDialog(parent), m_status(status), m_boxParent(boxParent) {
    setObjectName(QStringLiteral("DialForm"));
    setWindowTitle(QStringLiteral("Now Dialing..."));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(242, 142);

    // Object names differ from the member names, so a lookup by name has to ask for "Image1" and
    // not "picture".
    picture = makeLabel(this, "Image1", 8, 16, 32, 32);
    // The three lines take what the dialog has to the right of the picture.
    nameLabel = makeLabel(this, "Label1", 52, 8, 186, 14);
    companyLabel = makeLabel(this, "Label2", 52, 24, 186, 14);
    numberLabel = makeLabel(this, "Label3", 52, 40, 186, 14);
    topBevel = makeBevel(this, "Bevel1", 60);
    statusLabel = makeLabel(this, "Status", 8, 72, 229, 13);
    statusLabel->setAlignment(Qt::AlignCenter);
    statusLabel->setText(QStringLiteral("Dialing in progress..."));
    bottomBevel = makeBevel(this, "Bevel2", 96);
    hangUpButton = new QPushButton(QStringLiteral("OK"), this);
    hangUpButton->setObjectName(QStringLiteral("Button1"));
    // The dialog is 242 wide and the button 75; half of the remaining 167, rounded down, gives x =
    // 83.
    hangUpButton->setGeometry(83, 108, 75, 25);
    hangUpButton->setDefault(true);
    connect(hangUpButton, &QPushButton::clicked, this, &DialDialog::onHangUp);

    dialer = new SerialPort(this);
    dialer->setObjectName(QStringLiteral("Dialer"));
    // Starting values only: DialContact sets the rate and the port name again before it opens the
    // port.
    dialer->BaudRate = 9600;
    dialer->CommPort = QStringLiteral("COM4");
    dialer->OnReceiveData = [this](const char* buffer, uint16_t length) {
        DialerReceiveData(buffer, length);
    };
}

// Does not touch the labels; a contact set while the dialog is already visible appears only after
// FormShow runs again.
void DialDialog::setContact(std::string name, std::string company) {
    m_name = std::move(name);
    m_company = std::move(company);
}

void DialDialog::showEvent(QShowEvent* e) {
    // Restoring a minimized window also sends a show event, but a spontaneous one. Handling it
    // here would move the window and overwrite a "busy" or "no dial tone" text.
    if (!e->spontaneous()) {
        windowplacement::centreOnScreen(this);
        FormShow();
    }
    QDialog::showEvent(e);
}

void DialDialog::FormShow() {
    // The dialog can be shown for several calls, so an answer from the last one has to be
    // replaced.
    statusLabel->setText(QStringLiteral("Dialing in progress..."));
    picture->setPixmap(imagelists::applicationIcon().pixmap(32, 32));
    // Despite the member names, no phone number is shown. Name "Ann" with company "Bakery" gives
    // the lines "Ann", "at", "Bakery"; without a company, companyLabel shows "Ann" and the other
    // two are empty.
    if (!m_company.empty()) {
        nameLabel->setText(ansi::decode(m_name));
        companyLabel->setText(QStringLiteral("at"));
        numberLabel->setText(ansi::decode(m_company));
    } else {
        nameLabel->clear();
        companyLabel->setText(ansi::decode(m_name));
        numberLabel->clear();
    }
}

// Searches for the answer anywhere in the data, so echoed text or line ends around it do no harm.
// Buffer must end in a zero byte, as strstr does not get the length. Data with neither answer
// leaves the status text alone.
void DialDialog::DialerReceiveData(const char* Buffer, uint16_t) {
    // "NO DIALTONE" is how many modems spell the same answer.
    if (std::strstr(Buffer, "NO DIAL TONE") || std::strstr(Buffer, "NO DIALTONE"))
        statusLabel->setText(QStringLiteral("No dial tone"));
    if (std::strstr(Buffer, "BUSY"))
        statusLabel->setText(QStringLiteral("The line is busy"));
}

// Empties the status text that DialContact left at index 1, then frees the port before the dialog
// closes. The result of HangUpModem is ignored: the dialog closes even if the command could not be
// sent.
void DialDialog::onHangUp() {
    m_status.UpdateStatusLine(1, QString());
    HangUpModem(*dialer, m_boxParent);
    accept();
}

// onHangUp finishes with accept(), so callers of exec() cannot tell Esc from OK by the result.
void DialDialog::reject() {
    onHangUp();
}

bool HangUpModem(SerialPort& dialer, QWidget* boxParent) {
    const bool sent = dialer.SendData(kHangUpCommand.data(), kHangUpCommand.size());
    // A failed send is reported but does not end the function, because the port still has to be
    // closed.
    if (!sent)
        errorBox(boxParent, "Unable to hang up the modem");
    dialer.ClosePort();
    return sent;
}

// The first change comes after anything up to a second and the second one a full second later, so
// the wait is one to two seconds. Slots and timers can run meanwhile, in the middle of
// DialContact. The delay of 1001 minus the current milliseconds, 101 at .900, lands 1 ms inside
// the next second, where the text has changed.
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

bool DialContact(SerialPort& dialer, const Settings& settings, std::string_view phone,
                 StatusReporter& status, QWidget* boxParent, const std::function<void()>& settle) {
    // Built before the port is touched, so the command depends only on the settings and the
    // number.
    const std::string command = buildDialCommand(settings, phone);
    status.UpdateStatusLine(1, QStringLiteral("Initializing communication port..."));
    // Rate, port name and device list must all be set before OpenPort, which is what uses them.
    dialer.BaudRate = kDialBaudRate;
    dialer.CommPort = modemPortName(settings.ModemPort);
    dialer.setPortDevices(settings.PortDevices);
    if (!dialer.OpenPort()) {
        dialer.ClosePort();
        errorBox(boxParent, "Unable to open the communication port");
        return false;
    }
    settle();
    // SendData takes at most 65535 bytes; a longer command cannot be sent.
    if (command.size() > 0xFFFF ||
        !dialer.SendData(command.data(), static_cast<uint16_t>(command.size()))) {
        // Also reached by a command that is too long. The size is tested first because the cast to
        // 16 bits would turn 65536 into 0.
        dialer.ClosePort();
        errorBox(boxParent, "Unable to write to the communication port");
        return false;
    }
    status.UpdateStatusLine(1, QStringLiteral("Dialing..."));
    return true;
}
