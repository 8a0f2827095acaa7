// One running copy per phonebook file. The first start on a phonebook takes a
// lock and listens on a local socket; a later start on the same phonebook
// finds the lock taken, asks the running copy through the socket to bring its
// window to the front, and ends without touching any file. A lock left by a
// copy that died is taken over.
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
    // starting (not listening yet).
    Claim claim(std::chrono::milliseconds patience = std::chrono::seconds(10));

    QString lockFileName() const { return m_lock.fileName(); }
    QString socketName() const { return m_socketName; }

signals:
    // A later start asked for the window; emitted after it has been answered.
    void activationRequested();

private:
    bool askRunningCopy(const QDeadlineTimer& deadline);
    void listen();

    QString m_socketName;
    QLockFile m_lock;
    QLocalServer* m_server = nullptr;
};
