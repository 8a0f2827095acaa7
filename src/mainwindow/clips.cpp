// The Edit menu's Mail Clip and Fax Clip commands: the selected contact's
// template text goes onto the clipboard, then the configured mail or fax
// program starts, into which the user pastes it.
#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "mainwindow/cliptemplate.h"
#include "mainwindow/tform1.h"
#include "model/ansicodec.h"
#include "model/phonebooklist.h"
#include "settings/settings.h"
#include "widgets/prompts.h"

namespace {

// An executable file runs by itself, detached, with no shell between and no
// arguments: the text reaches it only through the clipboard. A bare program
// name is looked up on the search path. Any other path is handed to the
// desktop, which opens it with the program it associates with it.
bool startProgram(const QString& path) {
    QFileInfo info(path);
    if (!info.exists() && !path.contains(QLatin1Char('/'))) {
        const QString found = QStandardPaths::findExecutable(path);
        if (!found.isEmpty())
            info.setFile(found);
    }
    if (!info.exists())
        return false;
    if (info.isFile() && info.isExecutable())
        return QProcess::startDetached(info.absoluteFilePath(), QStringList());
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

void runClip(TForm1& w, const std::string& clipTemplate, const std::string& program) {
    // The menu items are disabled without a selection; should the command
    // still arrive, there is no contact to read and nothing happens.
    const Contact* c = w.list().contactAt(w.list().firstSelected());
    if (c == nullptr)
        return;
    const std::string text = ExpandClipTemplate(clipTemplate, *c, w.settings().GivenNameFirst);
    QGuiApplication::clipboard()->setText(ansi::decode(text));
    if (program.empty())
        return;
    const QString path = ansi::decode(program);
    if (!startProgram(path))
        prompts::message(&w, QStringLiteral("Error"),
                         QStringLiteral("Unable to run \"%1\".").arg(path), prompts::Icon::Error);
}

}  // namespace

void TForm1::CopyccMailformat1Click() {
    runClip(*this, settings().MailTemplate, settings().MailProgram);
}

void TForm1::CopyccFaxformat1Click() {
    runClip(*this, settings().FaxTemplate, settings().FaxProgram);
}
