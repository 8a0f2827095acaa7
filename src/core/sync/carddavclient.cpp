// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/sync/carddavclient.h"

#include <algorithm>

#include <QCryptographicHash>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStringList>
#include <QTimer>
#include <QXmlStreamReader>

namespace {

constexpr QLatin1StringView kDav("DAV:");
constexpr QLatin1StringView kCardDav("urn:ietf:params:xml:ns:carddav");

using Kind = CardDavError::Kind;
using Headers = QList<std::pair<QByteArray, QByteArray>>;

// The server as the user may see it: scheme, host and port, nothing else.
QString serverText(const QUrl& url) {
    return url
        .adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                  QUrl::RemoveFragment)
        .toDisplayString();
}

// A URL as the user may see it, without user name or password.
QString urlText(const QUrl& url) {
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toDisplayString();
}

CardDavError makeError(Kind kind, QString message, int status = 0) {
    return CardDavError{kind, status, std::move(message)};
}

// The error for an HTTP status that the call did not expect.
CardDavError httpError(int status, const QUrl& url) {
    const QString server = serverText(url);
    const QString where = urlText(url);
    switch (status) {
        case 401:
            return makeError(
                Kind::Unauthorized,
                QStringLiteral("The server %1 did not accept the user name or password")
                    .arg(server),
                status);
        case 403:
            return makeError(
                Kind::Forbidden,
                QStringLiteral("The server %1 refused access to %2").arg(server, where), status);
        case 404:
            return makeError(Kind::NotFound,
                             QStringLiteral("The server %1 has nothing at %2").arg(server, where),
                             status);
        case 409:
            return makeError(Kind::Conflict,
                             QStringLiteral("The server %1 refused the change of %2 (conflict)")
                                 .arg(server, where),
                             status);
        case 412:
            return makeError(Kind::PreconditionFailed,
                             QStringLiteral("%1 was changed on the server meanwhile").arg(where),
                             status);
        default:
            break;
    }
    if (status >= 500 && status <= 599)
        return makeError(
            Kind::ServerError,
            QStringLiteral("The server %1 failed (HTTP status %2)").arg(server).arg(status),
            status);
    return makeError(Kind::HttpError,
                     QStringLiteral("The server %1 answered with HTTP status %2 for %3")
                         .arg(server)
                         .arg(status)
                         .arg(where),
                     status);
}

CardDavError malformed(const QUrl& url, const QString& what) {
    return makeError(Kind::MalformedAnswer,
                     QStringLiteral("The server %1 sent an answer that cannot be read (%2)")
                         .arg(serverText(url), what));
}

bool sameServer(const QUrl& a, const QUrl& b) {
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
               b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

QString withSlash(QString path) {
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

// A path in decoded form, or nothing when one of its segments is "." or ".."
// (also percent-encoded): such a path may mean another place to the server
// than to a plain comparison.
std::optional<QString> plainPath(const QUrl& url) {
    const QString path = url.path(QUrl::FullyDecoded);
    if (!path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    for (const QString& segment : path.split(QLatin1Char('/')))
        if (segment == QLatin1String(".") || segment == QLatin1String(".."))
            return std::nullopt;
    return path;
}

enum class Scope {
    Server,      // anywhere on the same server
    Collection,  // the collection itself or inside it
    Member,      // strictly inside the collection
};

// The hrefs of an answer to a request to `requestUrl`, each resolved
// against it; nothing unless it stays on the server and, as `scope` says,
// inside `collection`. What the request and the collection give is worked
// out once for the thousands of hrefs a listing may have.
class HrefResolver {
public:
    HrefResolver(const QUrl& requestUrl, const QUrl& collection)
        : m_base(requestUrl.adjusted(QUrl::RemoveUserInfo)), m_collection(collection) {
        if (const std::optional<QString> base = plainPath(collection))
            m_inside = withSlash(*base);
    }

    std::optional<QUrl> operator()(const QString& href, Scope scope) const {
        const QUrl ref(href.trimmed(), QUrl::StrictMode);
        if (!ref.isValid() || ref.hasQuery() || ref.hasFragment() || !ref.userInfo().isEmpty())
            return std::nullopt;
        const QUrl url = m_base.resolved(ref);
        if (!sameServer(url, m_collection))
            return std::nullopt;
        const std::optional<QString> path = plainPath(url);
        if (!path)
            return std::nullopt;
        if (scope == Scope::Server)
            return url;
        if (!m_inside)
            return std::nullopt;
        if (withSlash(*path) == *m_inside)
            return scope == Scope::Collection ? std::optional<QUrl>(url) : std::nullopt;
        if (!path->startsWith(*m_inside))
            return std::nullopt;
        return url;
    }

private:
    QUrl m_base;
    QUrl m_collection;
    std::optional<QString> m_inside;  // the collection's path ending in '/'
};

std::optional<QUrl> resolveHref(const QUrl& requestUrl, const QString& href, const QUrl& collection,
                                Scope scope) {
    return HrefResolver(requestUrl, collection)(href, scope);
}

// An href in one form whatever the server's encoding ("%40" or "@"): each
// segment decoded and encoded again, all but the unreserved characters
// percent-encoded, so that an encoded "/" stays inside its segment.
QString hrefOf(const QUrl& url) {
    const QList<QByteArray> segments = url.path(QUrl::FullyEncoded).toUtf8().split('/');
    QByteArray out;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (i > 0)
            out += '/';
        out += QByteArray::fromPercentEncoding(segments[i]).toPercentEncoding();
    }
    return QString::fromLatin1(out);
}

QString hrefKey(const QUrl& url) {
    return hrefOf(url);
}

CardDavError outside(const QUrl& collection, const QString& href) {
    return makeError(Kind::OutsideCollection,
                     QStringLiteral("The server %1 named a place outside the address book (%2)")
                         .arg(serverText(collection), href.left(200)));
}

// --- The multistatus answer -------------------------------------------------

struct Prop {
    QString ns;
    QString name;
    QString text;
    QStringList hrefs;     // the DAV:href elements inside
    QStringList children;  // "namespace|name" of the other elements inside
    bool is(QLatin1StringView n, QLatin1StringView local) const { return ns == n && name == local; }
    bool hasChild(QLatin1StringView n, QLatin1StringView local) const {
        return children.contains(n + QLatin1Char('|') + local);
    }
};

struct Propstat {
    int status = 0;
    std::vector<Prop> props;
};

struct Response {
    QStringList hrefs;
    int status = 0;  // of the response itself; 0 when it has propstats instead
    std::vector<Propstat> propstats;

    // The property with status 200.
    const Prop* prop(QLatin1StringView ns, QLatin1StringView name) const {
        for (const Propstat& ps : propstats) {
            if (ps.status != 200 && ps.status != 0)
                continue;
            for (const Prop& p : ps.props)
                if (p.is(ns, name))
                    return &p;
        }
        return nullptr;
    }
};

struct Multistatus {
    std::vector<Response> responses;
    QString syncToken;
};

int statusOfLine(const QString& line) {
    // "HTTP/1.1 404 Not Found"
    const QStringList parts = line.simplified().split(QLatin1Char(' '));
    if (parts.size() < 2)
        return -1;
    bool ok = false;
    const int status = parts[1].toInt(&ok);
    return ok ? status : -1;
}

class MultistatusReader {
public:
    explicit MultistatusReader(const QByteArray& body) : m_reader(body) {}

    // Nothing when the body is not a DAV multistatus; `why` says what is wrong.
    std::optional<Multistatus> read(QString& why) {
        Multistatus result;
        if (!nextStart() || !isDav(u"multistatus")) {
            why = m_why.isEmpty() ? QStringLiteral("no multistatus") : m_why;
            return std::nullopt;
        }
        while (nextChild()) {
            if (isDav(u"response")) {
                Response r;
                if (!readResponse(r))
                    break;
                result.responses.push_back(std::move(r));
            } else if (isDav(u"sync-token")) {
                QString text;
                if (!readText(text, nullptr, nullptr))
                    break;
                result.syncToken = text.trimmed();
            } else {
                skip();
            }
        }
        if (!m_why.isEmpty() || m_reader.hasError()) {
            why = m_why.isEmpty() ? m_reader.errorString() : m_why;
            return std::nullopt;
        }
        return result;
    }

private:
    bool isDav(QStringView local) const {
        return m_reader.namespaceUri() == kDav && m_reader.name() == local;
    }

    // A document type could declare entities; a DAV answer has none.
    bool refused() {
        const auto t = m_reader.tokenType();
        if (t == QXmlStreamReader::DTD || t == QXmlStreamReader::EntityReference) {
            m_why = QStringLiteral("a document type or entity");
            return true;
        }
        return false;
    }

    bool nextStart() { return nextElement(false); }

    // The next child element of the current one; false at its end.
    bool nextChild() { return nextElement(true); }

    // The next start of an element, stopping at the end of the current one
    // when `withinCurrent`; false at that end, at the end of the answer or
    // at a refused token.
    bool nextElement(bool withinCurrent) {
        while (!m_reader.atEnd()) {
            m_reader.readNext();
            if (refused())
                return false;
            if (m_reader.isStartElement())
                return true;
            if (withinCurrent && m_reader.isEndElement())
                return false;
        }
        return false;
    }

    void skip() {
        int depth = 1;
        while (depth > 0 && !m_reader.atEnd()) {
            m_reader.readNext();
            if (refused())
                return;
            if (m_reader.isStartElement())
                ++depth;
            else if (m_reader.isEndElement())
                --depth;
        }
    }

    // The text of the current element and all inside it; the DAV:href
    // children's texts and the other children's names go to the lists.
    bool readText(QString& text, QStringList* hrefs, QStringList* children) {
        int depth = 1;
        QString href;
        bool inHref = false;
        while (depth > 0 && !m_reader.atEnd()) {
            m_reader.readNext();
            if (refused())
                return false;
            if (m_reader.isStartElement()) {
                ++depth;
                if (depth == 2 && isDav(u"href")) {
                    inHref = true;
                    href.clear();
                } else if (depth == 2 && children) {
                    *children << m_reader.namespaceUri().toString() + QLatin1Char('|') +
                                     m_reader.name().toString();
                }
            } else if (m_reader.isEndElement()) {
                if (depth == 2 && inHref) {
                    inHref = false;
                    if (hrefs)
                        *hrefs << href.trimmed();
                }
                --depth;
            } else if (m_reader.isCharacters()) {
                if (inHref)
                    href += m_reader.text();
                else if (depth == 1)
                    text += m_reader.text();
            }
        }
        return !m_reader.hasError();
    }

    bool readResponse(Response& r) {
        while (nextChild()) {
            if (isDav(u"href")) {
                QString text;
                if (!readText(text, nullptr, nullptr))
                    return false;
                r.hrefs << text.trimmed();
            } else if (isDav(u"status")) {
                QString text;
                if (!readText(text, nullptr, nullptr))
                    return false;
                r.status = statusOfLine(text);
            } else if (isDav(u"propstat")) {
                Propstat ps;
                if (!readPropstat(ps))
                    return false;
                r.propstats.push_back(std::move(ps));
            } else {
                skip();
            }
        }
        return m_why.isEmpty() && !m_reader.hasError();
    }

    bool readPropstat(Propstat& ps) {
        while (nextChild()) {
            if (isDav(u"status")) {
                QString text;
                if (!readText(text, nullptr, nullptr))
                    return false;
                ps.status = statusOfLine(text);
            } else if (isDav(u"prop")) {
                while (nextChild()) {
                    Prop p;
                    p.ns = m_reader.namespaceUri().toString();
                    p.name = m_reader.name().toString();
                    if (!readText(p.text, &p.hrefs, &p.children))
                        return false;
                    ps.props.push_back(std::move(p));
                }
            } else {
                skip();
            }
        }
        return m_why.isEmpty() && !m_reader.hasError();
    }

    QXmlStreamReader m_reader;
    QString m_why;
};

// The names of the elements in a DAV:error body ("valid-sync-token"); empty
// when the body is none.
QStringList preconditionsOf(const QByteArray& body) {
    QStringList names;
    QXmlStreamReader r(body);
    int depth = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (r.tokenType() == QXmlStreamReader::DTD ||
            r.tokenType() == QXmlStreamReader::EntityReference)
            return {};
        if (r.isStartElement()) {
            ++depth;
            if (depth == 1 && !(r.namespaceUri() == kDav && r.name() == u"error"))
                return {};
            if (depth == 2)
                names << r.name().toString();
        } else if (r.isEndElement()) {
            --depth;
        }
    }
    return names;
}

// XML reading turns each line end into LF; a vCard's lines end in CR LF.
QByteArray withCrLf(const QByteArray& text) {
    QByteArray out;
    out.reserve(text.size() + text.count('\n'));
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return out;
}

QByteArray xmlText(const QString& s) {
    return s.toHtmlEscaped().toUtf8();
}

bool hasResourceType(const Response& r, QLatin1StringView ns, QLatin1StringView name) {
    const Prop* p = r.prop(kDav, QLatin1StringView("resourcetype"));
    return p && p->hasChild(ns, name);
}

const QByteArray kXmlType = QByteArrayLiteral("application/xml; charset=utf-8");

}  // namespace

struct CardDavClient::Answer {
    CardDavError error;  // a transport failure; HTTP statuses are in `status`
    int status = 0;
    QByteArray body;
    QByteArray etag;
    QByteArray location;
    QUrl url;
};

bool isAllowedCardDavUrl(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

CardDavClient::CardDavClient(std::chrono::milliseconds inactivityTimeout)
    : m_nam(std::make_unique<QNetworkAccessManager>()), m_timeout(inactivityTimeout) {
    m_nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

CardDavClient::~CardDavClient() = default;

void CardDavClient::setCredentials(const QString& user, const QString& password) {
    if (user.isEmpty() && password.isEmpty())
        m_authorization.clear();
    else
        m_authorization = "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

void CardDavClient::setAcceptedFingerprints(const QList<QByteArray>& fingerprints) {
    m_accepted = fingerprints;
}

void CardDavClient::cancel() {
    if (m_running) {
        m_canceled = true;
        m_running->abort();
    }
}

void CardDavClient::onSslErrors(QNetworkReply* reply, const QList<QSslError>& errors) {
    QSslCertificate certificate = reply->sslConfiguration().peerCertificate();
    if (certificate.isNull()) {
        for (const QSslError& e : errors)
            if (!e.certificate().isNull()) {
                certificate = e.certificate();
                break;
            }
    }
    if (certificate.isNull()) {
        m_certificateRefused = true;
        return;
    }
    const QByteArray fingerprint = certificate.digest(QCryptographicHash::Sha256);
    bool accepted = m_accepted.contains(fingerprint);
    if (!accepted && m_approval) {
        // The user may take longer than the time-out to decide.
        if (m_idle)
            m_idle->stop();
        accepted = m_approval->approve(certificate, fingerprint, errors);
        if (accepted)
            m_accepted.append(fingerprint);
        if (m_idle && m_running)
            m_idle->start();
    }
    if (accepted)
        reply->ignoreSslErrors(errors);
    else
        m_certificateRefused = true;
}

CardDavClient::Answer CardDavClient::send(const QByteArray& verb, const QUrl& target,
                                          const QByteArray& body, const Headers& headers) {
    Answer answer;
    const QUrl url = target.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    answer.url = url;
    if (m_running) {
        answer.error = makeError(Kind::Busy, QStringLiteral("Another server request is running"));
        return answer;
    }
    if (!isAllowedCardDavUrl(url)) {
        answer.error = makeError(
            Kind::InsecureAddress,
            QStringLiteral("%1 is not an https address; plain http is used only on this computer")
                .arg(serverText(url)));
        return answer;
    }

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Telvario"));
    if (!m_authorization.isEmpty())
        request.setRawHeader("Authorization", m_authorization);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);

    if (m_observer)
        m_observer(verb, url, body, headers);
    QNetworkReply* reply = m_nam->sendCustomRequest(request, verb, body);
    QEventLoop loop;
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(m_timeout);
    m_running = reply;
    m_idle = &idle;
    m_canceled = false;
    m_certificateRefused = false;
    bool timedOut = false;
    bool tooLarge = false;
    QByteArray data;

    const auto tooMuch = [&](qint64 size) {
        if (size > m_maxResponseBytes && !tooLarge) {
            tooLarge = true;
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        idle.start();
        bool ok = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (ok)
            tooMuch(length);
    });
    // What has come, up to one byte beyond the bound: read(n) makes room
    // for n bytes and keeps it, so n is never more than there is.
    const auto readSome = [&] {
        const qint64 n = std::min(reply->bytesAvailable(), m_maxResponseBytes + 1 - data.size());
        if (n > 0)
            data += reply->read(n);
    };
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        idle.start();
        readSome();
        tooMuch(data.size() + (reply->bytesAvailable() > 0 ? 1 : 0));
    });
    QObject::connect(reply, &QNetworkReply::uploadProgress, &loop, [&] { idle.start(); });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&] { idle.start(); });
    QObject::connect(reply, &QNetworkReply::sslErrors, &loop,
                     [this, reply](const QList<QSslError>& errors) { onSslErrors(reply, errors); });
    QObject::connect(&idle, &QTimer::timeout, &loop, [&] {
        if (reply->isFinished())
            return;
        timedOut = true;
        reply->abort();
    });
    // The answer may be complete while a dialog that an event opened keeps
    // this loop from returning: silence after it is no time-out.
    QObject::connect(reply, &QNetworkReply::finished, &loop, [&] {
        idle.stop();
        loop.quit();
    });
    idle.start();
    if (!reply->isFinished())
        loop.exec(m_eventFlags);
    idle.stop();
    m_idle = nullptr;
    m_running = nullptr;

    if (!tooLarge && !m_canceled && !timedOut) {
        readSome();
        tooMuch(data.size());
    }
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.etag = reply->rawHeader("ETag").trimmed();
    bool knownLength = false;
    const qint64 length =
        reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&knownLength);
    // Qt unpacks a compressed body; its length is then not the header's.
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    const bool compressed = !encoding.isEmpty() && encoding != "identity";
    answer.location = reply->rawHeader("Location").trimmed();
    const QNetworkReply::NetworkError failure = reply->error();
    delete reply;

    const QString server = serverText(url);
    if (m_canceled) {
        answer.error = makeError(Kind::Canceled, QStringLiteral("The server request was canceled"));
    } else if (timedOut) {
        answer.error =
            makeError(Kind::TimedOut, QStringLiteral("The server %1 did not answer for %2 seconds")
                                          .arg(server)
                                          .arg(std::chrono::duration<double>(m_timeout).count()));
    } else if (tooLarge) {
        answer.error = makeError(Kind::BodyTooLarge,
                                 QStringLiteral("The server %1 sent an answer larger than %2 bytes")
                                     .arg(server)
                                     .arg(m_maxResponseBytes));
    } else if (knownLength && data.size() < length && failure == QNetworkReply::NoError &&
               !compressed) {
        // The connection ended before the announced length, and Qt took
        // what came for the whole answer.
        answer.error = makeError(
            Kind::ConnectionLost,
            QStringLiteral("The connection to %1 broke off before the answer was complete")
                .arg(server));
    } else if (failure != QNetworkReply::NoError &&
               (failure < QNetworkReply::ContentAccessDenied || answer.status == 0)) {
        switch (failure) {
            case QNetworkReply::ConnectionRefusedError:
                answer.error =
                    makeError(Kind::ConnectionRefused,
                              QStringLiteral("The server %1 refused the connection").arg(server));
                break;
            case QNetworkReply::HostNotFoundError:
                answer.error = makeError(Kind::HostNotFound,
                                         QStringLiteral("The server %1 was not found").arg(server));
                break;
            case QNetworkReply::TimeoutError:
                answer.error = makeError(
                    Kind::TimedOut, QStringLiteral("The server %1 did not answer").arg(server));
                break;
            case QNetworkReply::SslHandshakeFailedError:
                answer.error = makeError(
                    Kind::TlsFailure,
                    m_certificateRefused
                        ? QStringLiteral("The certificate of %1 was not accepted").arg(server)
                        : QStringLiteral("No secure connection to %1 could be made").arg(server));
                break;
            case QNetworkReply::ProtocolFailure:
                answer.error = malformed(url, QStringLiteral("not HTTP"));
                break;
            default:
                answer.error = makeError(
                    Kind::ConnectionLost,
                    QStringLiteral("The connection to %1 broke off before the answer was complete")
                        .arg(server));
                break;
        }
    }
    answer.body = std::move(data);
    return answer;
}

namespace {

Headers xmlHeaders(const char* depth) {
    Headers h{{"Content-Type", kXmlType}};
    if (depth)
        h.append(std::pair<QByteArray, QByteArray>("Depth", depth));
    return h;
}

// Reads a multistatus answer; sets `error` (from the status or the body) and
// gives nothing when it is none.
std::optional<Multistatus> multistatusOf(const QByteArray& body, int status, const QUrl& url,
                                         CardDavError& error) {
    if (status != 207) {
        error = httpError(status, url);
        return std::nullopt;
    }
    QString why;
    MultistatusReader reader(body);
    std::optional<Multistatus> ms = reader.read(why);
    if (!ms)
        error = malformed(url, why);
    return ms;
}

QByteArray propfindBody(const QByteArray& props) {
    return R"(<?xml version="1.0" encoding="utf-8"?>)"
           R"(<d:propfind xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:carddav"><d:prop>)" +
           props + "</d:prop></d:propfind>";
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

QUrl CardDavClient::findPrincipal(const QUrl& start, CardDavError& error) {
    QUrl url = start;
    for (int hop = 0; hop <= 5; ++hop) {
        const Answer a =
            send("PROPFIND", url, propfindBody("<d:current-user-principal/>"), xmlHeaders("0"));
        if (a.error) {
            error = a.error;
            return {};
        }
        if (isRedirect(a.status)) {
            const QUrl next = url.resolved(QUrl(QString::fromUtf8(a.location)));
            if (a.location.isEmpty() || !sameServer(next, url)) {
                error = makeError(Kind::OutsideCollection,
                                  QStringLiteral("The server %1 sent the search for address books "
                                                 "to another server")
                                      .arg(serverText(url)),
                                  a.status);
                return {};
            }
            url = next;
            continue;
        }
        const std::optional<Multistatus> ms = multistatusOf(a.body, a.status, url, error);
        if (!ms)
            return {};
        for (const Response& r : ms->responses) {
            const Prop* p = r.prop(kDav, QLatin1StringView("current-user-principal"));
            if (!p || p->hrefs.isEmpty())
                continue;
            const std::optional<QUrl> principal =
                resolveHref(url, p->hrefs.first(), url, Scope::Server);
            if (!principal) {
                error = outside(url, p->hrefs.first());
                return {};
            }
            return *principal;
        }
        error = makeError(
            Kind::NoAddressBooks,
            QStringLiteral("The server %1 named no user at %2").arg(serverText(url), urlText(url)));
        return {};
    }
    error = makeError(Kind::HttpError,
                      QStringLiteral("The server %1 redirected too often").arg(serverText(start)));
    return {};
}

CardDavDiscovery CardDavClient::discover(const QString& serverAddress) {
    CardDavDiscovery result;
    QString address = serverAddress.trimmed();
    if (!address.contains(QLatin1String("://")))
        address.prepend(QLatin1String("https://"));
    QUrl start(address, QUrl::StrictMode);
    start = start.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    if (!start.isValid() || start.host().isEmpty()) {
        result.error = makeError(Kind::BadAddress, QStringLiteral("\"%1\" is not a server address")
                                                       .arg(serverAddress.trimmed().left(200)));
        return result;
    }
    if (!isAllowedCardDavUrl(start)) {
        result.error = makeError(
            Kind::InsecureAddress,
            QStringLiteral("%1 is not an https address; plain http is used only on this computer")
                .arg(serverText(start)));
        return result;
    }

    const QUrl origin = start.adjusted(QUrl::RemovePath);
    std::vector<QUrl> candidates;
    if (!start.path().isEmpty() && start.path() != QLatin1String("/"))
        candidates.push_back(start);
    candidates.push_back(origin.resolved(QUrl(QStringLiteral("/.well-known/carddav"))));
    candidates.push_back(origin.resolved(QUrl(QStringLiteral("/"))));

    CardDavError error;
    for (const QUrl& candidate : candidates) {
        error = {};
        result.principal = findPrincipal(candidate, error);
        if (!result.principal.isEmpty())
            break;
        // Only a place without the service is worth trying the next one.
        if (error.kind != Kind::NotFound && error.kind != Kind::HttpError &&
            error.kind != Kind::Forbidden && error.kind != Kind::MalformedAnswer &&
            error.kind != Kind::NoAddressBooks) {
            result.error = error;
            return result;
        }
    }
    if (result.principal.isEmpty()) {
        result.error = error;
        if (result.error.kind != Kind::Forbidden)
            result.error = makeError(
                Kind::NoAddressBooks,
                QStringLiteral("No address books were found on %1").arg(serverText(start)));
        return result;
    }

    const Answer home = send("PROPFIND", result.principal,
                             propfindBody("<c:addressbook-home-set/>"), xmlHeaders("0"));
    if (home.error) {
        result.error = home.error;
        return result;
    }
    std::optional<Multistatus> ms = multistatusOf(home.body, home.status, home.url, result.error);
    if (!ms)
        return result;
    for (const Response& r : ms->responses) {
        const Prop* p = r.prop(kCardDav, QLatin1StringView("addressbook-home-set"));
        if (!p)
            continue;
        for (const QString& href : p->hrefs) {
            const std::optional<QUrl> url =
                resolveHref(home.url, href, result.principal, Scope::Server);
            if (!url) {
                result.error = outside(home.url, href);
                return result;
            }
            QUrl dir = *url;
            dir.setPath(withSlash(dir.path(QUrl::FullyEncoded)), QUrl::StrictMode);
            if (std::find(result.homes.begin(), result.homes.end(), dir) == result.homes.end())
                result.homes.push_back(dir);
        }
    }
    if (result.homes.empty()) {
        result.error =
            makeError(Kind::NoAddressBooks,
                      QStringLiteral("The server %1 keeps no address books for this user")
                          .arg(serverText(start)));
        return result;
    }

    for (const QUrl& homeUrl : result.homes) {
        const Answer list =
            send("PROPFIND", homeUrl, propfindBody("<d:resourcetype/><d:displayname/>"),
                 xmlHeaders("1"));
        if (list.error) {
            result.error = list.error;
            return result;
        }
        ms = multistatusOf(list.body, list.status, list.url, result.error);
        if (!ms)
            return result;
        for (const Response& r : ms->responses) {
            if (r.hrefs.isEmpty() ||
                !hasResourceType(r, kCardDav, QLatin1StringView("addressbook")))
                continue;
            const std::optional<QUrl> url =
                resolveHref(list.url, r.hrefs.first(), homeUrl, Scope::Collection);
            if (!url) {
                result.error = outside(list.url, r.hrefs.first());
                return result;
            }
            CardDavAddressBook book;
            book.url = *url;
            book.url.setPath(withSlash(url->path(QUrl::FullyEncoded)), QUrl::StrictMode);
            const Prop* name = r.prop(kDav, QLatin1StringView("displayname"));
            book.displayName = name ? name->text.trimmed() : QString();
            if (book.displayName.isEmpty()) {
                const QStringList segments =
                    book.url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
                book.displayName = segments.isEmpty() ? book.url.host() : segments.last();
            }
            result.addressBooks.push_back(std::move(book));
        }
    }
    if (result.addressBooks.empty())
        result.error =
            makeError(Kind::NoAddressBooks,
                      QStringLiteral("The server %1 keeps no address books for this user")
                          .arg(serverText(start)));
    return result;
}

CardDavListing CardDavClient::listCards(const QUrl& collection) {
    CardDavListing result;
    const Answer a = send("PROPFIND", collection, propfindBody("<d:resourcetype/><d:getetag/>"),
                          xmlHeaders("1"));
    if (a.error) {
        result.error = a.error;
        return result;
    }
    const std::optional<Multistatus> ms = multistatusOf(a.body, a.status, a.url, result.error);
    if (!ms)
        return result;
    // Worked out once: an answer names a few thousand members.
    const QString self = hrefKey(collection), selfDir = withSlash(self);
    const HrefResolver resolve(a.url, collection);
    for (const Response& r : ms->responses) {
        for (const QString& href : r.hrefs) {
            const std::optional<QUrl> url = resolve(href, Scope::Collection);
            if (!url) {
                result.error = outside(collection, href);
                result.cards.clear();
                return result;
            }
            QString key = hrefOf(*url);
            if (key == selfDir || key == self) {
                if (r.status == 507)
                    result.complete = false;
                continue;
            }
            if (hasResourceType(r, kDav, QLatin1StringView("collection")))
                continue;
            if (r.status != 0 && r.status != 200)
                continue;
            const Prop* etag = r.prop(kDav, QLatin1StringView("getetag"));
            result.cards.push_back(
                {std::move(key), etag ? etag->text.trimmed().toUtf8() : QByteArray()});
        }
    }
    return result;
}

CardDavChanges CardDavClient::syncCollection(const QUrl& collection, const QByteArray& token) {
    CardDavChanges result;
    const QByteArray body =
        R"(<?xml version="1.0" encoding="utf-8"?>)"
        R"(<d:sync-collection xmlns:d="DAV:"><d:sync-token>)" +
        xmlText(QString::fromUtf8(token)) +
        "</d:sync-token><d:sync-level>1</d:sync-level><d:prop><d:getetag/></d:prop>"
        "</d:sync-collection>";
    const Answer a = send("REPORT", collection, body, xmlHeaders("0"));
    if (a.error) {
        result.error = a.error;
        return result;
    }
    if (a.status != 207) {
        const QStringList conditions = preconditionsOf(a.body);
        const QString server = serverText(collection);
        if (conditions.contains(QLatin1String("supported-report")) || a.status == 501 ||
            a.status == 405) {
            result.error = makeError(
                Kind::SyncNotSupported,
                QStringLiteral("The server %1 cannot tell what changed in the address book")
                    .arg(server),
                a.status);
        } else if (a.status == 507) {
            result.error = makeError(
                Kind::TooManyResults,
                QStringLiteral("The server %1 refused to list so many changes").arg(server),
                a.status);
        } else if (conditions.contains(QLatin1String("valid-sync-token")) ||
                   (!token.isEmpty() && a.status >= 500 && a.status <= 599)) {
            // A server may also fail outright on a token it does not know
            // (Xandikos answers 500); listing anew is always safe, and a
            // server that is really broken fails that too.
            result.error =
                makeError(Kind::TokenInvalid,
                          QStringLiteral(
                              "The server %1 no longer knows the state of the last synchronization")
                              .arg(server),
                          a.status);
        } else {
            result.error = httpError(a.status, a.url);
        }
        return result;
    }
    const std::optional<Multistatus> ms = multistatusOf(a.body, a.status, a.url, result.error);
    if (!ms)
        return result;
    const QString self = hrefKey(collection), selfDir = withSlash(self);
    const HrefResolver resolve(a.url, collection);
    for (const Response& r : ms->responses) {
        for (const QString& href : r.hrefs) {
            const std::optional<QUrl> url = resolve(href, Scope::Collection);
            if (!url) {
                result = {};
                result.error = outside(collection, href);
                return result;
            }
            QString key = hrefOf(*url);
            if (key == selfDir || key == self) {
                if (r.status == 507)
                    result.more = true;
                continue;
            }
            if (r.status == 404) {
                result.removed.push_back(std::move(key));
                continue;
            }
            const Prop* etag = r.prop(kDav, QLatin1StringView("getetag"));
            if (r.status != 0 && r.status != 200)
                continue;
            result.changed.push_back(
                {std::move(key), etag ? etag->text.trimmed().toUtf8() : QByteArray()});
        }
    }
    if (ms->syncToken.isEmpty()) {
        result = {};
        result.error = malformed(collection, QStringLiteral("no sync token"));
        return result;
    }
    result.token = ms->syncToken.toUtf8();
    return result;
}

CardDavCards CardDavClient::multiget(const QUrl& collection, const std::vector<QString>& hrefs,
                                     int batchSize) {
    CardDavCards result;
    batchSize = std::max(1, batchSize);
    std::vector<QUrl> urls;
    urls.reserve(hrefs.size());
    const HrefResolver member(collection, collection);
    for (const QString& href : hrefs) {
        const std::optional<QUrl> url = member(href, Scope::Member);
        if (!url) {
            result.error = outside(collection, href);
            return result;
        }
        urls.push_back(*url);
    }
    for (size_t first = 0; first < urls.size(); first += size_t(batchSize)) {
        const size_t end = std::min(urls.size(), first + size_t(batchSize));
        QByteArray body = R"(<?xml version="1.0" encoding="utf-8"?>)"
                          R"(<c:addressbook-multiget xmlns:d="DAV:" )"
                          R"(xmlns:c="urn:ietf:params:xml:ns:carddav">)"
                          "<d:prop><d:getetag/><c:address-data/></d:prop>";
        QSet<QString> asked;
        for (size_t i = first; i < end; ++i) {
            body += "<d:href>" + xmlText(hrefOf(urls[i])) + "</d:href>";
            asked.insert(hrefKey(urls[i]));
        }
        body += "</c:addressbook-multiget>";
        const Answer a = send("REPORT", collection, body, {{"Content-Type", kXmlType}});
        if (a.error) {
            result.error = a.error;
            return result;
        }
        const std::optional<Multistatus> ms = multistatusOf(a.body, a.status, a.url, result.error);
        if (!ms)
            return result;
        QSet<QString> answered;
        const HrefResolver resolve(a.url, collection);
        for (const Response& r : ms->responses) {
            for (const QString& href : r.hrefs) {
                const std::optional<QUrl> url = resolve(href, Scope::Member);
                if (!url) {
                    result.error = outside(collection, href);
                    return result;
                }
                const QString key = hrefKey(*url);
                if (!asked.contains(key) || answered.contains(key))
                    continue;
                const Prop* data = r.prop(kCardDav, QLatin1StringView("address-data"));
                if (!data || (r.status != 0 && r.status != 200))
                    continue;  // counted as missing below
                answered.insert(key);
                QByteArray text = withCrLf(data->text.toUtf8());
                if (text.size() > m_maxCardBytes) {
                    result.tooLarge.push_back(key);
                    continue;
                }
                const Prop* etag = r.prop(kDav, QLatin1StringView("getetag"));
                result.cards.push_back(
                    {key, etag ? etag->text.trimmed().toUtf8() : QByteArray(), std::move(text)});
            }
        }
        for (size_t i = first; i < end; ++i)
            if (!answered.contains(hrefKey(urls[i])))
                result.missing.push_back(hrefOf(urls[i]));
    }
    return result;
}

CardDavPut CardDavClient::putCard(const QUrl& collection, const QString& href,
                                  const QByteArray& card,
                                  const std::pair<QByteArray, QByteArray>& condition) {
    CardDavPut result;
    const std::optional<QUrl> url = resolveHref(collection, href, collection, Scope::Member);
    if (!url) {
        result.error = outside(collection, href);
        return result;
    }
    const Answer a =
        send("PUT", *url, card,
             {{"Content-Type", QByteArrayLiteral("text/vcard; charset=utf-8")}, condition});
    if (a.error) {
        result.error = a.error;
        return result;
    }
    if (a.status != 200 && a.status != 201 && a.status != 204) {
        result.error = httpError(a.status, *url);
        return result;
    }
    if (!a.etag.isEmpty())
        result.etag = a.etag;
    return result;
}

CardDavPut CardDavClient::put(const QUrl& collection, const QString& href, const QByteArray& card,
                              const QByteArray& ifMatch) {
    return putCard(collection, href, card, {"If-Match", ifMatch});
}

CardDavPut CardDavClient::put(const QUrl& collection, const QString& href, const QByteArray& card,
                              IfNoneMatchStar) {
    return putCard(collection, href, card, {"If-None-Match", "*"});
}

CardDavRemove CardDavClient::remove(const QUrl& collection, const QString& href,
                                    const QByteArray& ifMatch) {
    CardDavRemove result;
    const std::optional<QUrl> url = resolveHref(collection, href, collection, Scope::Member);
    if (!url) {
        result.error = outside(collection, href);
        return result;
    }
    const Answer a = send("DELETE", *url, {}, {{"If-Match", ifMatch}});
    if (a.error) {
        result.error = a.error;
        return result;
    }
    if (a.status == 404) {
        result.alreadyGone = true;
        return result;
    }
    if (a.status != 200 && a.status != 202 && a.status != 204)
        result.error = httpError(a.status, *url);
    return result;
}

QString CardDavClient::newCardHref(const QUrl& collection, const QString& uid) {
    // A UID of plain letters, digits and "-._~" names the card as it is;
    // another one (a "urn:uuid:" form, spaces, slashes) by its digest, which
    // every server takes in a path.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._~-]{1,200}$"));
    const QString name =
        plain.match(uid).hasMatch() && uid != QLatin1String(".") && uid != QLatin1String("..")
            ? uid
            : QString::fromLatin1(
                  QCryptographicHash::hash(uid.toUtf8(), QCryptographicHash::Sha1).toHex());
    return withSlash(hrefOf(collection)) + name + QStringLiteral(".vcf");
}
