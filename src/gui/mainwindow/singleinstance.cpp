// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/mainwindow/singleinstance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSysInfo>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <optional>

namespace {

// A later start sends "activate", or "activate <file>" with a file to
// import, the file's name percent-encoded (it may hold any byte but NUL);
// the running copy answers "ok".
const QByteArray kActivate = "activate";
const QByteArray kDone = "ok\n";
// More than any request of a file name needs, so that a peer cannot make
// the running copy hold on to an endless line.
constexpr qint64 kLongestRequest = 64 * 1024;

QByteArray request(const QString& importFile) {
    if (importFile.isEmpty())
        return kActivate + '\n';
    const QByteArray name = QFile::encodeName(QFileInfo(importFile).absoluteFilePath());
    return kActivate + ' ' + name.toPercentEncoding() + '\n';
}

// The file to import that `line` hands over (empty for none); nothing when
// the line is no request.
std::optional<QString> parseRequest(QByteArray line) {
    if (!line.endsWith('\n'))
        return std::nullopt;
    line.chop(1);
    if (line == kActivate)
        return QString();
    if (!line.startsWith(kActivate + ' '))
        return std::nullopt;
    const QString file =
        QFile::decodeName(QByteArray::fromPercentEncoding(line.mid(kActivate.size() + 1)));
    if (!QDir::isAbsolutePath(file))
        return std::nullopt;
    return file;
}

// The effective user id of the process at the other end of a local socket,
// as the kernel noted it when that process connected or began to listen.
std::optional<uid_t> peerUser(qintptr descriptor) {
    struct ucred cred = {};
    socklen_t length = sizeof cred;
    if (descriptor < 0 ||
        ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 ||
        length != sizeof cred)
        return std::nullopt;
    return cred.uid;
}

bool isOwnPeer(qintptr descriptor) {
    return peerUser(descriptor) == ::geteuid();
}

// Leaves at `path` nothing but an entry of `type` (S_IFREG, S_IFSOCK) that
// this user owns. Anything else there, another user's file or a folder or a
// link, can only stand in the way, and the folder is this user's to clear.
// False when something stays.
bool clearUnlessOwn(const QString& path, mode_t type) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::lstat(name.constData(), &st) != 0)
        return errno == ENOENT;
    if ((st.st_mode & S_IFMT) == type && st.st_uid == ::geteuid())
        return true;
    if (S_ISDIR(st.st_mode))
        QDir(path).removeRecursively();
    else
        ::unlink(name.constData());
    return ::lstat(name.constData(), &st) != 0 && errno == ENOENT;
}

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
    return QDir::cleanPath(runtimeDir) +
           QStringLiteral("/telvario-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
}

}  // namespace

SingleInstance::SingleInstance(const QString& runtimeDir, const QString& phonebookFile,
                               QObject* parent)
    : QObject(parent),
      m_dir(QDir::cleanPath(runtimeDir)),
      m_socketName(baseName(runtimeDir, phonebookFile) + QStringLiteral(".socket")),
      m_lock(baseName(runtimeDir, phonebookFile) + QStringLiteral(".lock")) {
    // Only a lock whose owner is gone is stale, however long a copy runs.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::isPrivateFolder(const QString& dir) {
    if (dir.isEmpty() || !QDir::isAbsolutePath(dir))
        return false;
    struct stat st;
    return ::lstat(QFile::encodeName(QDir::cleanPath(dir)).constData(), &st) == 0 &&
           S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

SingleInstance::Claim SingleInstance::claim(std::chrono::milliseconds patience,
                                            const QString& importFile) {
    // In a folder that others may change, a lock proves nothing: anyone
    // could plant one, or take this one away.
    if (!isPrivateFolder(m_dir))
        return Claim::Unguarded;
    const QDeadlineTimer deadline(patience);
    for (;;) {
        if (!clearForeignLock())
            return Claim::Unguarded;
        if (m_lock.tryLock(0)) {
            listen();
            return Claim::First;
        }
        if (m_lock.error() != QLockFile::LockFailedError)
            return Claim::Unguarded;
        if (askRunningCopy(deadline, importFile))
            return Claim::Forwarded;
        if (deadline.hasExpired())
            return Claim::NoAnswer;
        // The running copy is still starting, or has just ended.
        QThread::msleep(50);
    }
}

bool SingleInstance::clearForeignLock() {
    // The lock file takes its stale lock away under a second lock of the
    // same name and ".rmlock".
    return clearUnlessOwn(m_lock.fileName(), S_IFREG) &&
           clearUnlessOwn(m_lock.fileName() + QStringLiteral(".rmlock"), S_IFREG);
}

qint64 SingleInstance::lockHolder() const {
    qint64 pid = 0;
    QString host;
    QString application;
    if (!m_lock.getLockInfo(&pid, &host, &application) || host != QSysInfo::machineHostName())
        return 0;
    return pid;
}

bool SingleInstance::askRunningCopy(const QDeadlineTimer& deadline, const QString& importFile) {
    struct stat st;
    if (::lstat(QFile::encodeName(m_socketName).constData(), &st) != 0 || !S_ISSOCK(st.st_mode) ||
        st.st_uid != ::geteuid())
        return false;
    // At least a moment for each step, also when the patience is used up.
    const auto wait = [&deadline] { return int(std::max<qint64>(deadline.remainingTime(), 100)); };
    QLocalSocket socket;
    socket.connectToServer(m_socketName);
    if (!socket.waitForConnected(wait()))
        return false;
    // The copy that listens must be this user's before it hears a word, and
    // before its answer counts.
    if (!isOwnPeer(socket.socketDescriptor()))
        return false;
    socket.write(request(importFile));
    if (!socket.waitForBytesWritten(wait()))
        return false;
    QByteArray reply;
    while (!reply.contains('\n') && reply.size() <= kDone.size() && socket.waitForReadyRead(wait()))
        reply += socket.readAll();
    return reply == kDone;
}

void SingleInstance::listen() {
    // The lock is ours, so a socket left there belongs to a copy that died.
    clearUnlessOwn(m_socketName, S_IFSOCK);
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
            // Another user (root may reach any socket) is neither answered
            // nor obeyed.
            if (!isOwnPeer(peer->socketDescriptor())) {
                peer->abort();
                peer->deleteLater();
                continue;
            }
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (!peer->canReadLine()) {
                    if (peer->bytesAvailable() > kLongestRequest)
                        peer->disconnectFromServer();
                    return;
                }
                const std::optional<QString> importFile = parseRequest(peer->readLine());
                if (!importFile) {
                    peer->disconnectFromServer();
                    return;
                }
                peer->write(kDone);
                peer->flush();
                peer->disconnectFromServer();
                // The caller ends as soon as it has its answer; the window
                // comes forward (perhaps behind a password prompt) after.
                QMetaObject::invokeMethod(
                    this, [this, file = *importFile] { emit activationRequested(file); },
                    Qt::QueuedConnection);
            });
        }
    });
}
