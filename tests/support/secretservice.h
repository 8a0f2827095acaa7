// SPDX-License-Identifier: GPL-3.0-or-later
// A desktop secret store for tests: a real gnome-keyring-daemon on the D-Bus
// session that the test runs in. CTest starts such tests under
// dbus-run-session with tests/support/testbus.conf, a session bus that
// starts no service by itself, so that a test finds exactly the secret store
// it started, or none, and never touches the keyring of the person running
// the tests.
#pragma once

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

namespace secretservice {

inline const QString kName = QStringLiteral("org.freedesktop.secrets");

// The answer of the session bus to a method of its own, as dbus-send prints
// it; empty when the bus cannot be reached.
inline QString askBus(const QString& method, const QStringList& args = {}) {
    QProcess p;
    p.start(QStringLiteral("dbus-send"),
            QStringList{"--session", "--print-reply", "--dest=org.freedesktop.DBus",
                        "/org/freedesktop/DBus", "org.freedesktop.DBus." + method} +
                args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Empty when the test runs on a session bus of its own that starts no
// service by itself; else what is wrong.
inline QString privateBusProblem() {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return QStringLiteral("no D-Bus session: run the test through ctest");
    const QString names = askBus(QStringLiteral("ListActivatableNames"));
    if (names.isEmpty())
        return QStringLiteral("the D-Bus session does not answer");
    // The bus itself is the only name it may start.
    if (names.count(QStringLiteral("string \"")) != 1)
        return QStringLiteral(
            "the D-Bus session starts services of its own; run the test "
            "through ctest, which gives it a private one");
    return {};
}

// Whether some program answers for the secret store on the session bus.
inline bool running() {
    return askBus(QStringLiteral("NameHasOwner"), {"string:" + kName})
        .contains(QStringLiteral("boolean true"));
}

// gnome-keyring-daemon with only its secret store, its login keyring made
// and unlocked from a password given on its standard input, in a home of
// its own; stopped when this goes.
class KeyringDaemon {
public:
    // Empty when the daemon answers on the bus; else what went wrong.
    QString start() {
        if (!m_home.isValid())
            return QStringLiteral("no temporary folder");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString home = m_home.path();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + "/data");
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + "/config");
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + "/run");
        QDir().mkpath(home + "/run");
        QFile::setPermissions(home + "/run",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_daemon.setProcessEnvironment(env);
        m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_daemon.start(QStringLiteral("gnome-keyring-daemon"),
                       {"--foreground", "--unlock", "--components=secrets"});
        if (!m_daemon.waitForStarted(60000))
            return QStringLiteral("gnome-keyring-daemon does not start: ") + m_daemon.errorString();
        m_daemon.write("keyring password of the test");
        m_daemon.closeWriteChannel();
        // Until it has taken its name on the bus, with a limit for a daemon
        // that never does.
        const QDeadlineTimer limit(120000);
        while (!running()) {
            if (limit.hasExpired() || m_daemon.state() == QProcess::NotRunning)
                return QStringLiteral("gnome-keyring-daemon does not answer on the bus");
            QTest::qWait(20);
        }
        return {};
    }

    ~KeyringDaemon() {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(60000))
                m_daemon.kill();
            m_daemon.waitForFinished();
        }
    }

private:
    QTemporaryDir m_home;
    QProcess m_daemon;
};

}  // namespace secretservice
