// SPDX-License-Identifier: GPL-3.0-or-later
// A real CardDAV server for a test: Radicale (with a user and a password) or
// Xandikos (which asks for none), started as a child process on a free
// loopback port with its data in a temporary folder, and stopped when the
// object goes, also when the test fails. Each has one address book ready.
#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <utility>

class CardDavServer {
public:
    enum class Kind { Radicale, Xandikos };
    enum class Transport { Http, Https };

    static const char* name(Kind kind);
    static QString program(Kind kind);
    // Whether the server's program is installed.
    static bool available(Kind kind);

    // The certificate an https server shows (self-signed, for 127.0.0.1 and
    // localhost) and its SHA-256 digest.
    static QByteArray certificatePem();
    static QByteArray certificateSha256();

    explicit CardDavServer(Kind kind, Transport transport = Transport::Http);
    ~CardDavServer();
    CardDavServer(const CardDavServer&) = delete;
    CardDavServer& operator=(const CardDavServer&) = delete;

    // Starts the server and makes its address book; false with `why` set
    // when that failed.
    bool start(QString* why);
    void stop();
    // Ends the server at once, as a crash or a power cut would: it answers
    // nothing more and writes nothing on its way out.
    void kill();
    // Starts the server again after stop() or kill(), on the same port with
    // the same data, user, password and address book; false with `why` set
    // when it does not answer.
    bool restart(QString* why);

    Kind kind() const { return m_kind; }
    QUrl baseUrl() const;  // "http://127.0.0.1:<port>/"
    QString user() const { return m_user; }
    QString password() const { return m_password; }
    QUrl addressBook() const { return m_addressBook; }
    // What the server wrote to its output, for a failure's message.
    QString log() const;

    struct Reply {
        int status = 0;  // 0: no answer
        QByteArray body;
        QByteArray etag;
    };
    // One request with the user's credentials, as another client of the
    // server would send it (a phone changing a card behind the program's back).
    Reply request(const QByteArray& verb, const QUrl& url, const QByteArray& body = {},
                  const QList<std::pair<QByteArray, QByteArray>>& headers = {}) const;

private:
    bool launch(quint16 port, QString* why);

    Kind m_kind;
    Transport m_transport;
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_user;
    QString m_password;
    QString m_principalPath;
    QUrl m_addressBook;
};
