// SPDX-License-Identifier: GPL-3.0-or-later
// One running copy per phonebook file. The first start on a phonebook takes a
// lock and listens on a local socket; a later start on the same phonebook
// finds the lock taken, asks the running copy through the socket to bring its
// window to the front (and perhaps to import a file), and ends without
// touching any file. A lock left by a copy that died is taken over.
//
// Nobody else may stand in the way or give orders: the lock and the socket
// live only in a folder that the user alone can write, anything there that
// another user owns is cleared away, and both sides check the other's user
// id on the socket before they act on what it says.
#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <chrono>

class QDeadlineTimer;
class QLocalServer;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The lock and the socket live in `runtimeDir`, named after the phonebook
    // file (the same file however it is spelt: relative, through links).
    SingleInstance(const QString& runtimeDir, const QString& phonebookFile,
                   QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Claim {
        First,      // this copy runs on the phonebook
        Forwarded,  // the running copy was asked to come to the front
        NoAnswer,   // a copy holds the lock but did not answer in time
        Unguarded,  // no lock can be made here: run without one
    };
    // Waits up to `patience` for a copy that holds the lock but is still
    // starting (not listening yet). A running copy is handed `importFile`
    // (when not empty) with the request to come to the front.
    Claim claim(std::chrono::milliseconds patience = std::chrono::seconds(10),
                const QString& importFile = {});

    QString lockFileName() const { return m_lock.fileName(); }
    QString socketName() const { return m_socketName; }
    // The process that holds the lock, as the lock names it; 0 when unknown.
    qint64 lockHolder() const;

    // A folder that only this user can change: a directory itself (no link)
    // that the user owns and that neither its group nor others may write.
    static bool isPrivateFolder(const QString& dir);

signals:
    // A later start of this user asked for the window, handing over
    // `importFile` (empty for none); emitted after it has been answered.
    void activationRequested(const QString& importFile);

private:
    bool clearForeignLock();
    bool askRunningCopy(const QDeadlineTimer& deadline, const QString& importFile);
    void listen();

    QString m_dir;
    QString m_socketName;
    QLockFile m_lock;
    QLocalServer* m_server = nullptr;
};
