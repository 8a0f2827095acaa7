#include "gui/mainwindow/singleinstance.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <algorithm>

namespace {

const QByteArray kActivate = "activate\n";
const QByteArray kDone = "ok\n";

// The phonebook's path with its existing part resolved, so that a file that
// is still to be made gets the same name before and after it exists.
QString canonicalPhonebook(const QString& file) {
    QFileInfo info(QDir::cleanPath(QFileInfo(file).absoluteFilePath()));
    const QString resolved = info.canonicalFilePath();
    if (!resolved.isEmpty())
        return resolved;
    QStringList missing{info.fileName()};
    QDir dir = info.absoluteDir();
    while (!dir.exists() && !dir.isRoot()) {
        missing.prepend(dir.dirName());
        dir.setPath(QDir::cleanPath(dir.absolutePath() + QStringLiteral("/..")));
    }
    return QDir::cleanPath(dir.canonicalPath() + QLatin1Char('/') + missing.join(QLatin1Char('/')));
}

QString baseName(const QString& runtimeDir, const QString& phonebookFile) {
    const QByteArray hash = QCryptographicHash::hash(canonicalPhonebook(phonebookFile).toUtf8(),
                                                     QCryptographicHash::Sha256)
                                .toHex()
                                .left(20);
    // The user's id too: without a runtime directory of its own the user
    // shares the temporary folder with everyone.
    return QDir::cleanPath(runtimeDir) +
           QStringLiteral("/telvario-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
}

}  // namespace

SingleInstance::SingleInstance(const QString& runtimeDir, const QString& phonebookFile,
                               QObject* parent)
    : QObject(parent),
      m_socketName(baseName(runtimeDir, phonebookFile) + QStringLiteral(".socket")),
      m_lock(baseName(runtimeDir, phonebookFile) + QStringLiteral(".lock")) {
    // Only a lock whose owner is gone is stale, however long a copy runs.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Claim SingleInstance::claim(std::chrono::milliseconds patience) {
    const QDeadlineTimer deadline(patience);
    for (;;) {
        if (m_lock.tryLock(0)) {
            listen();
            return Claim::First;
        }
        if (m_lock.error() != QLockFile::LockFailedError)
            return Claim::Unguarded;
        if (askRunningCopy(deadline))
            return Claim::Forwarded;
        if (deadline.hasExpired())
            return Claim::NoAnswer;
        // The running copy is still starting, or has just ended.
        QThread::msleep(50);
    }
}

bool SingleInstance::askRunningCopy(const QDeadlineTimer& deadline) {
    // At least a moment for each step, also when the patience is used up.
    const auto wait = [&deadline] { return int(std::max<qint64>(deadline.remainingTime(), 100)); };
    QLocalSocket socket;
    socket.connectToServer(m_socketName);
    if (!socket.waitForConnected(wait()))
        return false;
    socket.write(kActivate);
    if (!socket.waitForBytesWritten(wait()))
        return false;
    QByteArray reply;
    while (!reply.contains('\n') && socket.waitForReadyRead(wait()))
        reply += socket.readAll();
    return reply == kDone;
}

void SingleInstance::listen() {
    // The lock is ours, so a socket left there belongs to a copy that died.
    QLocalServer::removeServer(m_socketName);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketName)) {
        qWarning("Telvario: cannot listen on %s: %s", qPrintable(m_socketName),
                 qPrintable(m_server->errorString()));
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (!peer->canReadLine())
                    return;
                const QByteArray line = peer->readLine();
                if (line != kActivate) {
                    peer->disconnectFromServer();
                    return;
                }
                peer->write(kDone);
                peer->flush();
                peer->disconnectFromServer();
                // The caller ends as soon as it has its answer; the window
                // comes forward (perhaps behind a password prompt) after.
                QMetaObject::invokeMethod(this, &SingleInstance::activationRequested,
                                          Qt::QueuedConnection);
            });
        }
    });
}
