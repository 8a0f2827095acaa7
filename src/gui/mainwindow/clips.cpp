// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/mainwindow/clips.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "core/commands/cliptemplate.h"
#include "core/commands/mailtolink.h"
#include "core/model/ansicodec.h"
#include "core/model/phonebooklist.h"
#include "core/settings/settings.h"
#include "gui/mainwindow/commandcontext.h"
#include "gui/widgets/desktoplinks.h"
#include "gui/widgets/prompts.h"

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

}  // namespace

ClipCommands::ClipCommands(CommandContext& context) : m_context(context) {}

void ClipCommands::runClip(const std::string& clipTemplate, const std::string& program,
                           Recipient recipient) {
    // The menu items are disabled without a selection; should the command
    // still arrive, there is no contact to read and nothing happens.
    PhonebookList& list = m_context.list();
    const Contact* c = list.contactAt(list.firstSelected());
    if (c == nullptr)
        return;
    const std::string text =
        ExpandClipTemplate(clipTemplate, *c, m_context.settings().GivenNameFirst);
    QGuiApplication::clipboard()->setText(ansi::decode(text));
    if (program.empty()) {
        if (recipient == Recipient::EMail)
            openMessageTo(c->email());
        return;
    }
    const QString path = ansi::decode(program);
    if (!startProgram(path))
        prompts::message(m_context.boxParent(), QStringLiteral("Error"),
                         QStringLiteral("Unable to run \"%1\".").arg(path), prompts::Icon::Error);
}

// Without a mail program of its own, Mail Clip opens a message to the
// contact in the desktop's mail program, into which the user pastes the
// text. Without one either, the text on the clipboard is all there is, as
// it always was.
void ClipCommands::openMessageTo(std::string_view email) {
    const QUrl link = mailtoLink(email);
    if (!link.isEmpty())
        desktoplinks::open(link);
}

void ClipCommands::copyMailClip() {
    runClip(m_context.settings().MailTemplate, m_context.settings().MailProgram, Recipient::EMail);
}

void ClipCommands::copyFaxClip() {
    runClip(m_context.settings().FaxTemplate, m_context.settings().FaxProgram, Recipient::None);
}
