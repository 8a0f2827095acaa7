// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's telephone and mail program for a test: a desktop file in a
// temporary XDG_DATA_HOME, made the default for tel: and mailto: links with
// xdg-mime, whose program writes every link it is given as one line into a
// file. The desktop's own tools (xdg-mime, xdg-open) do the rest, as they do
// for the program outside the tests. Without `registered`, the same folders
// stay empty: no program takes either link.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <utility>
#include <vector>

namespace linktest {

class FakeLinkHandler {
public:
    explicit FakeLinkHandler(bool registered = true) {
        if (!m_dir.isValid())
            return;
        const QDir root(m_dir.path());
        // The desktop's settings and programs come from these folders only,
        // and the generic rules of xdg-utils apply whatever desktop the tests
        // run on.
        const std::pair<const char*, QByteArray> vars[] = {
            {"XDG_DATA_HOME", QFile::encodeName(root.filePath("data"))},
            {"XDG_CONFIG_HOME", QFile::encodeName(root.filePath("config"))},
            {"XDG_DATA_DIRS", QFile::encodeName(root.filePath("system-data"))},
            {"XDG_CONFIG_DIRS", QFile::encodeName(root.filePath("system-config"))},
            {"XDG_CURRENT_DESKTOP", "X-Generic"},
        };
        for (const auto& [name, value] : vars)
            setVariable(name, value);
        // xdg-open hands a link to the program set for it only in a graphical
        // session. Offscreen there is none: a display name that nothing here
        // connects to makes one, as far as xdg-open asks.
        if (!qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
            setVariable("DISPLAY", QByteArray(":telvario-test"));
        for (const char* name : {"DESKTOP_SESSION", "KDE_FULL_SESSION", "KDE_SESSION_VERSION",
                                 "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID",
                                 "LXQT_SESSION_CONFIG", "XDG_MENU_PREFIX", "BROWSER"})
            setVariable(name, std::nullopt);
        for (const char* sub : {"data/applications", "config", "system-data", "system-config"})
            if (!root.mkpath(QString::fromLatin1(sub)))
                return;
        if (registered && !install(root))
            return;
        m_valid = true;
    }

    ~FakeLinkHandler() {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                qputenv(it->first, *it->second);
            else
                qunsetenv(it->first);
        }
    }

    FakeLinkHandler(const FakeLinkHandler&) = delete;
    FakeLinkHandler& operator=(const FakeLinkHandler&) = delete;

    bool valid() const { return m_valid; }

    // The links received so far, in the order they arrived.
    QStringList links() const {
        QFile f(m_dir.filePath("links"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        lines.removeLast();  // after the last line break
        return lines;
    }

    // Waits until `count` links have arrived.
    bool waitForLinks(qsizetype count) const {
        return QTest::qWaitFor([&] { return links().size() >= count; }, 20000);
    }

private:
    bool install(const QDir& root) {
        const QString program = root.filePath("record-link");
        QFile script(program);
        if (!script.open(QIODevice::WriteOnly))
            return false;
        // One line for each call, all its arguments on it.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" +
                     QFile::encodeName(root.filePath("links")) + "'\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QFile desktop(root.filePath("data/applications/telvariotestphone.desktop"));
        if (!desktop.open(QIODevice::WriteOnly))
            return false;
        desktop.write("[Desktop Entry]\nType=Application\nName=Test phone and mail\nExec=" +
                      QFile::encodeName(program) +
                      " %u\nNoDisplay=true\n"
                      "MimeType=x-scheme-handler/tel;x-scheme-handler/mailto;\n");
        desktop.close();

        QProcess xdgMime;
        xdgMime.start(
            QStringLiteral("xdg-mime"),
            {QStringLiteral("default"), QStringLiteral("telvariotestphone.desktop"),
             QStringLiteral("x-scheme-handler/tel"), QStringLiteral("x-scheme-handler/mailto")});
        return xdgMime.waitForFinished(60000) && xdgMime.exitStatus() == QProcess::NormalExit &&
               xdgMime.exitCode() == 0;
    }

    void setVariable(const char* name, const std::optional<QByteArray>& value) {
        m_saved.emplace_back(name, qEnvironmentVariableIsSet(name)
                                       ? std::optional<QByteArray>(qgetenv(name))
                                       : std::nullopt);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }

    QTemporaryDir m_dir;
    bool m_valid = false;
    std::vector<std::pair<const char*, std::optional<QByteArray>>> m_saved;
};

}  // namespace linktest
