// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/widgets/desktoplinks.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

namespace desktoplinks {

namespace {
// xdg-mime is a shell script that reads a few small files; this is only
// there so that a hung one cannot hold the window for good.
constexpr int kQueryLimitMs = 10000;
// xdg-mime's exit code when the desktop's own lookup answered "none".
constexpr int kXdgActionFailed = 4;
}  // namespace

std::optional<bool> hasHandler(const QString& scheme) {
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty())
        return std::nullopt;
    QProcess query;
    query.setProcessChannelMode(QProcess::SeparateChannels);
    query.setStandardInputFile(QProcess::nullDevice());
    query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"),
                          QStringLiteral("x-scheme-handler/") + scheme});
    if (!query.waitForFinished(kQueryLimitMs) || query.exitStatus() != QProcess::NormalExit) {
        query.kill();
        query.waitForFinished();
        return std::nullopt;
    }
    const bool named = !query.readAllStandardOutput().trimmed().isEmpty();
    if (query.exitCode() == 0)
        return named;
    if (query.exitCode() == kXdgActionFailed)
        return false;
    return std::nullopt;
}

Opened open(const QUrl& link) {
    if (hasHandler(link.scheme()) == false)
        return Opened::NoHandler;
    if (QDesktopServices::openUrl(link))
        return Opened::Yes;
    // A platform plugin without the desktop's services (offscreen, minimal)
    // declines every link; the desktop's own opener still takes it.
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!xdgOpen.isEmpty() &&
        QProcess::startDetached(xdgOpen, {QString::fromLatin1(link.toEncoded())}))
        return Opened::Yes;
    return Opened::NoHandler;
}

}  // namespace desktoplinks
