// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/carddavserver.h"

#include <signal.h>
#include <sys/prctl.h>

#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTimer>

namespace {

// Made once for the tests: valid until 2126, for IP 127.0.0.1 and localhost.
constexpr char kCertificate[] = R"(-----BEGIN CERTIFICATE-----
MIIBnDCCAUGgAwIBAgIUaVOuv6jKHneDv6Sr/B/B1o0GSrMwCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJbG9jYWxob3N0MCAXDTI2MTIyNTE0MzQxNFoYDzIxMjYxMjAx
MTQzNDE0WjAUMRIwEAYDVQQDDAlsb2NhbGhvc3QwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAAQK2td3tkoeVyemaOvlhQ4SNXvsQQJe6av7VyYRh1KkViTzHDW7pDAr
0Zgqy18lrPfH80KE3oVfjQ9ydaxb73ROo28wbTAdBgNVHQ4EFgQUoY6qbDGOFLu5
IJA1z3ZZinJeidkwHwYDVR0jBBgwFoAUoY6qbDGOFLu5IJA1z3ZZinJeidkwDwYD
VR0TAQH/BAUwAwEB/zAaBgNVHREEEzARhwR/AAABgglsb2NhbGhvc3QwCgYIKoZI
zj0EAwIDSQAwRgIhALT03dts51ABFm4snx9iaiAVW8PxiA6v4TTwQpFED5XxAiEA
saU41jRm8wKhDMJgM/YJrfD1qbXm0SWZYjhxwsuhB/o=
-----END CERTIFICATE-----
)";

constexpr char kKey[] = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgRYm4pdMq63jbBRiX
QBRIugMXdR4x12Z6ZWEYUHzLAY+hRANCAAQK2td3tkoeVyemaOvlhQ4SNXvsQQJe
6av7VyYRh1KkViTzHDW7pDAr0Zgqy18lrPfH80KE3oVfjQ9ydaxb73RO
-----END PRIVATE KEY-----
)";

QString randomHex(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char& c : raw)
        c = char(QRandomGenerator::global()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

bool writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

quint16 freeLoopbackPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// Lets the event loop run for a while (the server is a process of its own).
void pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

const QByteArray kXml = QByteArrayLiteral("application/xml; charset=utf-8");

}  // namespace

const char* CardDavServer::name(Kind kind) {
    return kind == Kind::Radicale ? "Radicale" : "Xandikos";
}

QString CardDavServer::program(Kind kind) {
    return kind == Kind::Radicale ? QStringLiteral("/usr/bin/radicale")
                                  : QStringLiteral("/usr/bin/xandikos");
}

bool CardDavServer::available(Kind kind) {
    return QFileInfo(program(kind)).isExecutable();
}

QByteArray CardDavServer::certificatePem() {
    return QByteArray(kCertificate);
}

QByteArray CardDavServer::certificateSha256() {
    return QSslCertificate(certificatePem()).digest(QCryptographicHash::Sha256);
}

CardDavServer::CardDavServer(Kind kind, Transport transport)
    : m_kind(kind), m_transport(transport) {}

CardDavServer::~CardDavServer() {
    stop();
}

QUrl CardDavServer::baseUrl() const {
    return QUrl(QStringLiteral("%1://127.0.0.1:%2/")
                    .arg(m_transport == Transport::Https ? "https" : "http")
                    .arg(m_port));
}

QString CardDavServer::log() const {
    QFile f(m_dir.filePath(QStringLiteral("server.log")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll().right(4000));
}

bool CardDavServer::start(QString* why) {
    if (!m_dir.isValid()) {
        *why = QStringLiteral("no temporary folder");
        return false;
    }
    // Another test may take the port between the probe and the server's
    // start; the server then fails to listen, and another port is tried.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const quint16 port = freeLoopbackPort();
        if (port != 0 && launch(port, why))
            return true;
        stop();
    }
    return false;
}

bool CardDavServer::launch(quint16 port, QString* why) {
    m_port = port;
    // A password and a principal of this server's own: an answer to them
    // cannot come from another test's server on the same port.
    m_password = randomHex(12);
    QStringList args;
    if (m_kind == Kind::Radicale) {
        // A user named by a mail address, as many are: the "@" is in every
        // path, encoded or not as the server likes.
        m_user = QStringLiteral("tester@example.org");
        m_principalPath = QStringLiteral("/tester@example.org/");
        const QString users = m_dir.filePath(QStringLiteral("users"));
        const QString config = m_dir.filePath(QStringLiteral("config"));
        QByteArray text = "[server]\nhosts = 127.0.0.1:" + QByteArray::number(port) + "\n";
        if (m_transport == Transport::Https) {
            const QString cert = m_dir.filePath(QStringLiteral("cert.pem"));
            const QString key = m_dir.filePath(QStringLiteral("key.pem"));
            if (!writeFile(cert, kCertificate) || !writeFile(key, kKey)) {
                *why = QStringLiteral("cannot write the certificate");
                return false;
            }
            text += "ssl = True\ncertificate = " + cert.toUtf8() + "\nkey = " + key.toUtf8() + "\n";
        }
        text += "[auth]\ntype = htpasswd\nhtpasswd_filename = " + users.toUtf8() +
                "\nhtpasswd_encryption = plain\ndelay = 0\n"
                "[rights]\ntype = owner_only\n"
                "[storage]\nfilesystem_folder = " +
                m_dir.filePath(QStringLiteral("collections")).toUtf8() +
                "\n[web]\ntype = none\n[logging]\nlevel = warning\n";
        if (!writeFile(users,
                       (m_user + QLatin1Char(':') + m_password + QLatin1Char('\n')).toUtf8()) ||
            !writeFile(config, text)) {
            *why = QStringLiteral("cannot write the server's configuration");
            return false;
        }
        args << QStringLiteral("-C") << config;
    } else {
        // Xandikos asks for no password; the client sends one all the same.
        m_user = QStringLiteral("tester");
        m_principalPath = QStringLiteral("/u-%1/").arg(randomHex(6));
        args << QStringLiteral("-d") << m_dir.filePath(QStringLiteral("data"))
             << QStringLiteral("-l") << QStringLiteral("127.0.0.1") << QStringLiteral("-p")
             << QString::number(port) << QStringLiteral("--defaults")
             << QStringLiteral("--current-user-principal") << m_principalPath;
    }

    m_process.setProgram(program(m_kind));
    m_process.setArguments(args);
    m_process.setWorkingDirectory(m_dir.path());
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("server.log")),
                                    QIODevice::Append);
    // The server goes with the test, also when the test dies.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        *why = QStringLiteral("%1 did not start: %2").arg(name(m_kind), m_process.errorString());
        return false;
    }

    const QUrl principal = baseUrl().resolved(QUrl(m_principalPath));
    const QByteArray propfind =
        R"(<?xml version="1.0" encoding="utf-8"?><d:propfind xmlns:d="DAV:"><d:prop>)"
        "<d:resourcetype/></d:prop></d:propfind>";
    bool ready = false;
    for (int i = 0; i < 600 && !ready; ++i) {
        if (m_process.state() != QProcess::Running) {
            *why = QStringLiteral("%1 ended at its start: %2").arg(name(m_kind), log());
            return false;
        }
        ready = request("PROPFIND", principal, propfind, {{"Depth", "0"}, {"Content-Type", kXml}})
                    .status == 207;
        if (!ready)
            pause(50);
    }
    if (!ready) {
        *why = QStringLiteral("%1 did not answer: %2").arg(name(m_kind), log());
        return false;
    }

    if (m_kind == Kind::Radicale) {
        m_addressBook = baseUrl().resolved(QUrl(m_principalPath + QStringLiteral("contacts/")));
        const QByteArray mkcol =
            R"(<?xml version="1.0" encoding="utf-8"?>)"
            R"(<d:mkcol xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:carddav"><d:set><d:prop>)"
            "<d:resourcetype><d:collection/><c:addressbook/></d:resourcetype>"
            "<d:displayname>Contacts</d:displayname></d:prop></d:set></d:mkcol>";
        const Reply made = request("MKCOL", m_addressBook, mkcol, {{"Content-Type", kXml}});
        if (made.status != 201) {
            *why = QStringLiteral("%1 did not make the address book (%2): %3")
                       .arg(name(m_kind))
                       .arg(made.status)
                       .arg(log());
            return false;
        }
    } else {
        // Made by --defaults.
        m_addressBook =
            baseUrl().resolved(QUrl(m_principalPath + QStringLiteral("contacts/addressbook/")));
    }
    return true;
}

void CardDavServer::stop() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

void CardDavServer::kill() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(10000);
}

bool CardDavServer::restart(QString* why) {
    if (m_process.state() != QProcess::NotRunning) {
        *why = QStringLiteral("%1 still runs").arg(name(m_kind));
        return false;
    }
    // The program, its arguments and its log are those of the first start.
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        *why =
            QStringLiteral("%1 did not start again: %2").arg(name(m_kind), m_process.errorString());
        return false;
    }
    const QUrl principal = baseUrl().resolved(QUrl(m_principalPath));
    const QByteArray propfind =
        R"(<?xml version="1.0" encoding="utf-8"?><d:propfind xmlns:d="DAV:"><d:prop>)"
        "<d:resourcetype/></d:prop></d:propfind>";
    for (int i = 0; i < 600; ++i) {
        if (m_process.state() != QProcess::Running) {
            *why = QStringLiteral("%1 ended at its new start: %2").arg(name(m_kind), log());
            return false;
        }
        if (request("PROPFIND", principal, propfind, {{"Depth", "0"}, {"Content-Type", kXml}})
                .status == 207)
            return true;
        pause(50);
    }
    *why = QStringLiteral("%1 did not answer after its new start: %2").arg(name(m_kind), log());
    return false;
}

CardDavServer::Reply CardDavServer::request(
    const QByteArray& verb, const QUrl& url, const QByteArray& body,
    const QList<std::pair<QByteArray, QByteArray>>& headers) const {
    QNetworkAccessManager nam;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    if (m_transport == Transport::Https) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates({QSslCertificate(certificatePem())});
        request.setSslConfiguration(tls);
    }
    request.setRawHeader("Authorization",
                         "Basic " + (m_user + QLatin1Char(':') + m_password).toUtf8().toBase64());
    for (const auto& [header, value] : headers)
        request.setRawHeader(header, value);
    QNetworkReply* reply = nam.sendCustomRequest(request, verb, body);
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, reply, &QNetworkReply::abort);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    limit.start(10000);
    if (!reply->isFinished())
        loop.exec();
    Reply result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    result.etag = reply->rawHeader("ETag");
    delete reply;
    return result;
}
