// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/sync/carddavclient.h"

#include <algorithm>
#include <array>
#include <functional>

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

// Speaks CardDAV with an address book server through Qt's network classes: it finds a user's
// address books, lists cards, asks what changed since a token, fetches cards in batches and puts
// or deletes single ones. Each request goes through send(), which waits in its own event loop and
// allows one request at a time. Long multistatus answers are parsed piece by piece, and callbacks
// resolve the hrefs of each response against the collection. Errors travel as CardDavError values.
// A listing or change report that fails is emptied, so a partial one is not taken for the whole.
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
        // The answer to the If-Match and If-None-Match headers of put() and remove() when the card
        // on the server is not in the state they name.
        case 412:
            return makeError(Kind::PreconditionFailed,
                             QStringLiteral("%1 was changed on the server meanwhile").arg(where),
                             status);
        default:
            break;
    }
    // 501 and 507 end up here too, except in syncCollection(), which tests for them before it
    // calls this.
    if (status >= 500 && status <= 599)
        return makeError(
            Kind::ServerError,
            QStringLiteral("The server %1 failed (HTTP status %2)").arg(server).arg(status),
            status);
    // The URL goes in last: a chained arg() also scans the text already filled in, and a URL may
    // hold "%2F", whose start looks like the place marker %2.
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

// Makes a prefix test exact: "/dav/book" is also the start of "/dav/bookshelf/a.vcf", "/dav/book/"
// is not.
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

// How far an href may lead. Discovery follows hrefs across the server, a listing may name the
// collection itself, and a single card has to lie inside it.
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
        // Without a plain path for the collection m_inside stays empty, and then each href is
        // refused except under Scope::Server.
        if (const std::optional<QString> base = plainPath(collection))
            m_inside = withSlash(*base);
    }

    std::optional<QUrl> operator()(const QString& href, Scope scope) const {
        const QUrl ref(href.trimmed(), QUrl::StrictMode);
        // hrefOf() keeps nothing but the path, so two hrefs that differ in their query would end
        // up as one key; such hrefs are refused instead.
        if (!ref.isValid() || ref.hasQuery() || ref.hasFragment() || !ref.userInfo().isEmpty())
            return std::nullopt;
        const QUrl url = m_base.resolved(ref);
        // An href may be a full URL and so replace the host of the base altogether.
        if (!sameServer(url, m_collection))
            return std::nullopt;
        const std::optional<QString> path = plainPath(url);
        if (!path)
            return std::nullopt;
        if (scope == Scope::Server)
            return url;
        if (!m_inside)
            return std::nullopt;
        // The slash is added for this comparison, so that a server may name the collection without
        // it. With the collection "/dav/book/", the href "/dav/book" is accepted under
        // Scope::Collection and refused under Scope::Member.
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

// For a single href. Code that resolves many against the same collection keeps one HrefResolver
// instead.
std::optional<QUrl> resolveHref(const QUrl& requestUrl, const QString& href, const QUrl& collection,
                                Scope scope) {
    return HrefResolver(requestUrl, collection)(href, scope);
}

// An href in one form whatever the server's encoding ("%40" or "@"): each
// segment decoded and encoded again, all but the unreserved characters
// percent-encoded, so that an encoded "/" stays inside its segment.
QString hrefOf(const QUrl& url) {
    // Split while still encoded, since decoding first would make "%2F" a separator.
    // "/a@b/c%2Fd.vcf" and "/a%40b/c%2Fd.vcf" both come out as "/a%40b/c%2Fd.vcf".
    const QList<QByteArray> segments = url.path(QUrl::FullyEncoded).toUtf8().split('/');
    QByteArray out;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (i > 0)
            out += '/';
        out += QByteArray::fromPercentEncoding(segments[i]).toPercentEncoding();
    }
    return QString::fromLatin1(out);
}

// The form in which hrefs are compared and looked up. eachMember() compares it with the result of
// hrefOf(), so the two must go on giving the same text.
QString hrefKey(const QUrl& url) {
    return hrefOf(url);
}

// The href is the server's text and may be of any length; 200 characters of it go into the
// message.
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
    // The joined form must match what MultistatusReader::start() stores, for example
    // "DAV:|collection".
    bool hasChild(QLatin1StringView n, QLatin1StringView local) const {
        return children.contains(n + QLatin1Char('|') + local);
    }
};

// Properties that share one status. A server puts those it has in a group with 200 and those it
// lacks in another with 404; `status` stays 0 when the group names none.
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
        // A group without a status counts as found, one whose status line cannot be read (-1) does
        // not. The pointer given back leads into this Response and is good no longer than it.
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

// Holds an answer whole, which suits the short ones of discovery. Listings and card fetches handle
// each response as it is read.
struct Multistatus {
    std::vector<Response> responses;
    QString syncToken;
};

int statusOfLine(const QString& line) {
    // "HTTP/1.1 404 Not Found"
    const QStringList parts = line.simplified().split(QLatin1Char(' '));
    // -1 and not 0, because 0 means "no status given" to the callers and passes as success.
    if (parts.size() < 2)
        return -1;
    bool ok = false;
    const int status = parts[1].toInt(&ok);
    return ok ? status : -1;
}

// Reads a DAV multistatus as its bytes come (feed()), handing each response
// to `take` at its end, so that an answer of ten thousand members is never
// held whole, neither as bytes nor as responses.
class MultistatusReader {
public:
    using Take = std::function<void(Response&&)>;
    explicit MultistatusReader(Take take) : m_take(std::move(take)) {}

    // Bytes that come after an error or after the root's end are dropped, so the caller may go on
    // feeding until the answer is over. The first error is the one kept.
    void feed(const QByteArray& bytes) {
        if (!m_why.isEmpty() || m_done || bytes.isEmpty())
            return;
        m_reader.addData(bytes);
        run();
    }

    // After the last bytes: false when the body was no complete DAV
    // multistatus; `why` says what is wrong.
    bool finish(QString& why) {
        // No error and no end of the root mean that the body stopped short. An empty body has
        // shown no root and gives "no multistatus".
        if (m_why.isEmpty() && !m_done)
            m_why = !m_sawRoot            ? QStringLiteral("no multistatus")
                    : m_reader.hasError() ? m_reader.errorString()
                                          : QStringLiteral("the answer ends early");
        why = m_why;
        return m_why.isEmpty();
    }

    // Empty until the token's end tag has been read, so it is worth asking once finish() has given
    // true.
    const QString& syncToken() const { return m_syncToken; }

private:
    // What an element is, by where it stands: multistatus > response >
    // (href, status, propstat > (status, prop > property > href)), and
    // multistatus > sync-token. Any other element is skipped with all
    // inside it, except below a property's href, whose text is all taken.
    enum class Kind {
        Root,
        Response,
        SyncToken,
        ResponseHref,
        ResponseStatus,
        Propstat,
        PropstatStatus,
        Prop,
        Property,
        PropertyHref,
        InPropertyHref,
    };
    // The longest known path, multistatus to the href in a property, is 6 deep. This leaves two
    // more levels inside such an href, and what lies deeper is skipped. It also bounds the index
    // into m_kind.
    static constexpr int kDeepest = 8;

    // Goes by namespace, so the prefix a server picks ("D:href", "d:href" or a plain "href") makes
    // no difference.
    bool isDav(QStringView local) const {
        return m_reader.namespaceUri() == kDav && m_reader.name() == local;
    }

    void run() {
        while (!m_done && m_why.isEmpty()) {
            const QXmlStreamReader::TokenType t = m_reader.readNext();
            switch (t) {
                case QXmlStreamReader::Invalid:
                    // Out of bytes: the next feed() goes on from here.
                    if (m_reader.error() != QXmlStreamReader::PrematureEndOfDocumentError)
                        m_why = m_reader.errorString();
                    return;
                case QXmlStreamReader::DTD:
                case QXmlStreamReader::EntityReference:
                    // A document type could declare entities; a DAV answer has none.
                    m_why = QStringLiteral("a document type or entity");
                    return;
                case QXmlStreamReader::StartElement:
                    start();
                    break;
                case QXmlStreamReader::EndElement:
                    end();
                    break;
                case QXmlStreamReader::Characters:
                    characters();
                    break;
                default:
                    break;
            }
        }
    }

    // Nothing within a skipped element or beyond the tracked depth, which makes characters()
    // ignore the text there.
    std::optional<Kind> kindOf(int depth) const {
        if (depth < 1 || depth > m_depth || m_skipFrom != 0 || depth > kDeepest)
            return std::nullopt;
        return m_kind[static_cast<size_t>(depth)];
    }

    // Gives the element its kind from its parent's kind and its own name. One that gets no kind
    // starts a skip, which lasts until end() meets its end tag.
    void start() {
        // Counted inside a skipped element too, or end() could not tell which end tag closes it.
        ++m_depth;
        if (m_skipFrom != 0)
            return;
        const std::optional<Kind> parent = m_depth > 1 ? kindOf(m_depth - 1) : std::nullopt;
        std::optional<Kind> k;
        if (m_depth == 1) {
            if (!isDav(u"multistatus")) {
                m_why = QStringLiteral("no multistatus");
                return;
            }
            m_sawRoot = true;
            k = Kind::Root;
        } else if (parent == Kind::Root) {
            if (isDav(u"response")) {
                m_response = Response();
                k = Kind::Response;
            } else if (isDav(u"sync-token")) {
                k = Kind::SyncToken;
            }
        } else if (parent == Kind::Response) {
            if (isDav(u"href")) {
                k = Kind::ResponseHref;
            } else if (isDav(u"status")) {
                k = Kind::ResponseStatus;
            } else if (isDav(u"propstat")) {
                // Added empty at the start tag. What follows fills the last propstat and its last
                // property, so back() is the one still open.
                m_response.propstats.emplace_back();
                k = Kind::Propstat;
            }
        } else if (parent == Kind::Propstat) {
            if (isDav(u"status"))
                k = Kind::PropstatStatus;
            else if (isDav(u"prop"))
                k = Kind::Prop;
        } else if (parent == Kind::Prop) {
            // Each element below prop is taken, whatever its namespace; Response::prop() later
            // picks by namespace and name.
            Prop& p = m_response.propstats.back().props.emplace_back();
            p.ns = m_reader.namespaceUri().toString();
            p.name = m_reader.name().toString();
            k = Kind::Property;
        } else if (parent == Kind::Property) {
            // Another child leaves `k` empty: its name is noted here and its content skipped
            // below. For resourcetype the names are what counts, such as "DAV:|collection".
            if (isDav(u"href"))
                k = Kind::PropertyHref;
            else
                m_response.propstats.back().props.back().children
                    << m_reader.namespaceUri().toString() + QLatin1Char('|') +
                           m_reader.name().toString();
        } else if (parent == Kind::PropertyHref || parent == Kind::InPropertyHref) {
            k = Kind::InPropertyHref;
        }
        if (!k || m_depth > kDeepest) {
            m_skipFrom = m_depth;
            return;
        }
        m_kind[static_cast<size_t>(m_depth)] = *k;
        // An element inside a property's href must not clear what the href has gathered:
        // "/a<x>b</x>c" gives "/abc".
        if (*k != Kind::InPropertyHref)
            m_text.clear();
    }

    void end() {
        // `depth` is that of the element that closes; m_depth is its parent's from here on.
        const int depth = m_depth--;
        if (m_skipFrom != 0) {
            // Elements inside the skipped one close at a greater depth and leave the skip in
            // force.
            if (depth == m_skipFrom)
                m_skipFrom = 0;
            return;
        }
        switch (m_kind[static_cast<size_t>(depth)]) {
            case Kind::Root:
                m_done = true;
                break;
            case Kind::Response:
                // Hands the response over and leaves an empty one, so the reader does not hold on
                // to finished responses.
                m_take(std::exchange(m_response, Response()));
                break;
            case Kind::SyncToken:
                m_syncToken = m_text.trimmed();
                break;
            case Kind::ResponseHref:
                m_response.hrefs << m_text.trimmed();
                break;
            case Kind::ResponseStatus:
                m_response.status = statusOfLine(m_text);
                break;
            case Kind::PropstatStatus:
                m_response.propstats.back().status = statusOfLine(m_text);
                break;
            case Kind::PropertyHref:
                m_response.propstats.back().props.back().hrefs << m_text.trimmed();
                break;
            default:
                break;
        }
    }

    void characters() {
        // One text may arrive in several pieces, at the border of two feeds for example, hence the
        // appending below.
        const std::optional<Kind> k = kindOf(m_depth);
        if (!k)
            return;
        switch (*k) {
            case Kind::SyncToken:
            case Kind::ResponseHref:
            case Kind::ResponseStatus:
            case Kind::PropstatStatus:
            case Kind::PropertyHref:
            case Kind::InPropertyHref:  // text below a property's href is the href's
                m_text += m_reader.text();
                break;
            case Kind::Property:
                // Kept apart from m_text, so that an href inside the property does not disturb the
                // property's own text.
                m_response.propstats.back().props.back().text += m_reader.text();
                break;
            default:
                break;
        }
    }

    Take m_take;
    QXmlStreamReader m_reader;
    // Empty as long as nothing went wrong; once set it stops run() and feed().
    QString m_why;
    bool m_sawRoot = false;
    bool m_done = false;
    int m_depth = 0;
    int m_skipFrom = 0;  // the depth of the element skipped whole; 0: none
    // Indexed by depth, the root at 1; entry 0 is not used. Entries deeper than m_depth are left
    // over from closed elements.
    std::array<Kind, kDeepest + 1> m_kind{};
    QString m_text;  // of the href, status or token being read
    // The response under construction; its last propstat and that one's last property are the open
    // ones.
    Response m_response;
    QString m_syncToken;
};

// The names of the elements in a DAV:error body ("valid-sync-token"); empty
// when the body is none.
QStringList preconditionsOf(const QByteArray& body) {
    QStringList names;
    QXmlStreamReader r(body);
    int depth = 0;
    // Also true after an XML error, so a broken body ends the loop and the names read before the
    // break are given back.
    while (!r.atEnd()) {
        r.readNext();
        if (r.tokenType() == QXmlStreamReader::DTD ||
            r.tokenType() == QXmlStreamReader::EntityReference)
            return {};
        if (r.isStartElement()) {
            ++depth;
            if (depth == 1 && !(r.namespaceUri() == kDav && r.name() == u"error"))
                return {};
            // The direct children of the error element are the conditions; what stands deeper is
            // detail.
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
    // One CR at most is added for each LF, so the buffer does not have to grow while it is filled.
    out.reserve(text.size() + text.count('\n'));
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A CR that is there already is not doubled: "a\nb\r\nc" becomes "a\r\nb\r\nc".
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return out;
}

// Needed for text from outside, such as a sync token, in which "&" or "<" would break the
// request's XML.
QByteArray xmlText(const QString& s) {
    return s.toHtmlEscaped().toUtf8();
}

bool hasResourceType(const Response& r, QLatin1StringView ns, QLatin1StringView name) {
    const Prop* p = r.prop(kDav, QLatin1StringView("resourcetype"));
    return p && p->hasChild(ns, name);
}

const QByteArray kXmlType = QByteArrayLiteral("application/xml; charset=utf-8");

}  // namespace

// What send() gives back. Callers look at `error` first and then at `status`, since an HTTP error
// such as 404 leaves `error` empty.
struct CardDavClient::Answer {
    CardDavError error;  // a transport failure; HTTP statuses are in `status`
    int status = 0;
    QByteArray body;  // empty when it went to the call's reader instead
    bool streamed = false;
    QByteArray etag;
    QByteArray location;
    QUrl url;
};

namespace {

// The address a request goes to, without user or fragment.
QUrl requestUrlOf(const QUrl& target) {
    return target.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}

// The bytes of a streamed answer read in one go before events are let
// through again.
constexpr qint64 kStreamPiece = 64 * 1024;

}  // namespace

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
    // Parses a literal address and looks up no name, so a host name other than "localhost" gives a
    // null address and is refused for http.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

CardDavClient::CardDavClient(std::chrono::milliseconds inactivityTimeout)
    : m_nam(std::make_unique<QNetworkAccessManager>()), m_timeout(inactivityTimeout) {
    // Qt would otherwise follow some redirects by itself. findPrincipal() follows them by hand,
    // after it has checked where they lead.
    m_nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

CardDavClient::~CardDavClient() = default;

// Goes into the requests sent from now on; the one that is running keeps the header it started
// with. Both texts empty means no Authorization header.
void CardDavClient::setCredentials(const QString& user, const QString& password) {
    if (user.isEmpty() && password.isEmpty())
        m_authorization.clear();
    else
        m_authorization = "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

// Compared with QSslCertificate::digest(), which gives 32 raw bytes for SHA-256, so the entries
// have to be raw bytes too and not the 64 hexadecimal digits of the settings file.
void CardDavClient::setAcceptedFingerprints(const QList<QByteArray>& fingerprints) {
    m_accepted = fingerprints;
}

// Meant for code that runs from the event loop inside send(). The flag is set before abort(),
// because abort() emits finished() at once and the handler there reads it. Without a running
// request it does nothing.
void CardDavClient::cancel() {
    if (m_running) {
        m_canceled = true;
        m_running->abort();
    }
}

// Decides whether a connection whose certificate did not verify may go on: a known fingerprint
// passes without a question, another one goes to m_approval if there is one.
void CardDavClient::onSslErrors(QNetworkReply* reply, const QList<QSslError>& errors) {
    QSslCertificate certificate = reply->sslConfiguration().peerCertificate();
    if (certificate.isNull()) {
        for (const QSslError& e : errors)
            if (!e.certificate().isNull()) {
                certificate = e.certificate();
                break;
            }
    }
    // Without a certificate there is no fingerprint to compare and nothing to show the user.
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
        // Remembered in this client, so the next request that meets the same certificate does not
        // ask again.
        if (accepted)
            m_accepted.append(fingerprint);
        if (m_idle && m_running)
            m_idle->start();
    }
    // Must happen before this handler returns; if it does not, Qt ends the handshake with an
    // error. m_certificateRefused then lets send() name the certificate as the reason.
    if (accepted)
        reply->ignoreSslErrors(errors);
    else
        m_certificateRefused = true;
}

// Sends one request and waits for its end in a local event loop. Transport failures come back in
// `error`, and an HTTP status is left for the caller to judge. `onBody`, when given, receives the
// body of a 207 answer in pieces; another body is gathered in `answer.body`.
CardDavClient::Answer CardDavClient::send(const QByteArray& verb, const QUrl& target,
                                          const QByteArray& body, const Headers& headers,
                                          const BodyReader& onBody) {
    Answer answer;
    const QUrl url = requestUrlOf(target);
    answer.url = url;
    // Events are handled during the wait below, so a second call can come in before the first has
    // returned. It would overwrite m_running and m_idle.
    if (m_running) {
        answer.error = makeError(Kind::Busy, QStringLiteral("Another server request is running"));
        return answer;
    }
    // Checked for each request, redirect targets included, before the password goes into a header.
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
    // An answer from a cache would hide what changed on the server.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Telvario"));
    if (!m_authorization.isEmpty())
        request.setRawHeader("Authorization", m_authorization);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);

    // Sees the caller's headers; the Authorization header is not among them.
    if (m_observer)
        m_observer(verb, url, body, headers);
    QNetworkReply* reply = m_nam->sendCustomRequest(request, verb, body);
    // An answer read as it comes waits in the network, not in a buffer of
    // Qt's network thread, until this thread reads it: a listing that a
    // server sends at once would otherwise be held there whole.
    if (onBody)
        reply->setReadBufferSize(4 * kStreamPiece);
    // Also the context object of the connections and the posted call below: the lambdas refer to
    // locals of this call and must not run once it has returned.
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
    bool finished = false;
    QByteArray data;
    qint64 received = 0;
    // A multistatus answer goes to onBody as it comes, decided at its first
    // bytes.
    std::optional<bool> streaming;
    const auto streams = [&] {
        // Settled once, at the first piece, when the status is known. The body of another status
        // stays in `data`, where syncCollection() looks for error conditions.
        if (!streaming)
            streaming =
                onBody && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 207;
        return *streaming;
    };

    const auto tooMuch = [&](qint64 size) {
        if (size > m_maxResponseBytes && !tooLarge) {
            // Set before abort(), whose finished() signal runs the handler below at once; that
            // handler checks this flag.
            tooLarge = true;
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        idle.start();
        bool ok = false;
        // An answer announced as too large is broken off at its headers, before its body is read.
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (ok)
            tooMuch(length);
    });
    // What has come, a piece at most, up to one byte beyond the bound:
    // read(n) makes room for n bytes and keeps it, so n is never more than
    // there is. False when nothing was read.
    const auto readPiece = [&] {
        // With a bound of 100 and 100 bytes received, n is 1 at most: that byte makes 101 and lets
        // tooMuch() see the excess. After it n is 0 and reading stops.
        const qint64 n =
            std::min({reply->bytesAvailable(), kStreamPiece, m_maxResponseBytes + 1 - received});
        if (n <= 0)
            return false;
        const QByteArray piece = reply->read(n);
        received += piece.size();
        if (streams())
            onBody(piece);
        else
            data += piece;
        return true;
    };
    // A streamed answer is read a piece per event, so that one that came
    // at once is not parsed in one go; any other whole.
    bool piecePosted = false;
    // A std::function and not `auto`, because the lambda has to name itself in the posted call.
    std::function<void()> readSome = [&] {
        piecePosted = false;
        // The second condition ends the loop after one piece of a streamed answer; another answer
        // is read until nothing is waiting.
        while (readPiece() && !streams()) {
        }
        // Bytes that wait unread count too, so an oversized answer is noticed before it has been
        // read.
        tooMuch(received + reply->bytesAvailable());
        if (tooLarge || m_canceled || timedOut)
            return;
        if (reply->bytesAvailable() > 0 && streams()) {
            // readyRead may arrive while a piece is already due; a second posted call would only
            // double the work.
            if (!piecePosted) {
                piecePosted = true;
                QTimer::singleShot(0, &loop, [&] { readSome(); });
            }
        } else if (finished) {
            // finished() came while pieces were still due and left the ending of the wait to the
            // last of them.
            loop.quit();
        }
    };
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        // Each sign of life starts the time-out afresh, so it limits silence and not the length of
        // the transfer. The upload signal below does the same for a large card.
        idle.start();
        readSome();
    });
    QObject::connect(reply, &QNetworkReply::uploadProgress, &loop, [&] { idle.start(); });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&] { idle.start(); });
    QObject::connect(reply, &QNetworkReply::sslErrors, &loop,
                     [this, reply](const QList<QSslError>& errors) { onSslErrors(reply, errors); });
    QObject::connect(&idle, &QTimer::timeout, &loop, [&] {
        if (reply->isFinished())
            return;
        // Set before abort() for the same reason as tooLarge.
        timedOut = true;
        reply->abort();
    });
    // The answer may be complete while a dialog that an event opened keeps
    // this loop from returning: silence after it is no time-out. A streamed
    // answer's last pieces are read first.
    QObject::connect(reply, &QNetworkReply::finished, &loop, [&] {
        idle.stop();
        finished = true;
        // A posted piece means that readSome() will run again and quit the loop itself. After an
        // abort it returns early, so the quitting has to be done here.
        if (!piecePosted || tooLarge || m_canceled || timedOut)
            loop.quit();
    });
    idle.start();
    // finished() does not come a second time, so the loop would not end for a reply that is
    // already over.
    if (!reply->isFinished())
        loop.exec(m_eventFlags);
    idle.stop();
    // Both point to objects that are gone when this call returns; cancel() and onSslErrors() test
    // them for null.
    m_idle = nullptr;
    m_running = nullptr;

    // Picks up what came with the end of the reply and was not read in the loop. After a break-off
    // the rest is of no use.
    if (!tooLarge && !m_canceled && !timedOut) {
        while (readPiece()) {
        }
        tooMuch(received);
    }
    // Also settles the question for an answer without a body: an empty 207 counts as streamed, and
    // its reader then reports "no multistatus".
    answer.streamed = streams();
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
    // All that is needed from the reply has been copied by now, and the loop has returned, so no
    // signal handler of the reply is still at work.
    delete reply;

    const QString server = serverText(url);
    // The three flags come before Qt's own error: each of these cases ended in abort(), which Qt
    // reports as one and the same cancellation.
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
    } else if (knownLength && received < length && failure == QNetworkReply::NoError &&
               !compressed) {
        // The connection ended before the announced length, and Qt took
        // what came for the whole answer.
        answer.error = makeError(
            Kind::ConnectionLost,
            QStringLiteral("The connection to %1 broke off before the answer was complete")
                .arg(server));
    } else if (failure != QNetworkReply::NoError &&
               (failure < QNetworkReply::ContentAccessDenied || answer.status == 0)) {
        // Qt also reports HTTP statuses as errors, from ContentAccessDenied upwards. When a status
        // was read, those are left to the caller, so what arrives here is a failure of the
        // connection or an answer without a status.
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

// Depth "0" asks about the resource itself, "1" about its members as well; a null `depth` leaves
// the header out.
Headers xmlHeaders(const char* depth) {
    Headers h{{"Content-Type", kXmlType}};
    if (depth)
        h.append(std::pair<QByteArray, QByteArray>("Depth", depth));
    return h;
}

// The reader's take that resolves each href of a response within `scope`
// of the collection and hands it to `take`. The first href outside ends
// it, kept in `outsideHref`.
MultistatusReader::Take eachHref(const QUrl& collection, Scope scope,
                                 std::optional<QString>& outsideHref,
                                 std::function<void(const Response&, const QUrl&)> take) {
    // Holds a reference to `outsideHref`, which must therefore live as long as the reader does.
    // The resolver is built once, here, and kept in the lambda.
    return [scope, &outsideHref, take = std::move(take),
            resolve = HrefResolver(requestUrlOf(collection), collection)](Response&& r) {
        for (const QString& href : r.hrefs) {
            // After a first href outside the collection nothing more is handed on; the callers
            // check `outsideHref` after reading and report an error.
            if (outsideHref)
                return;
            const std::optional<QUrl> url = resolve(href, scope);
            if (!url) {
                outsideHref = href;
                return;
            }
            take(r, *url);
        }
    };
}

// The reader's take for a listing of a collection: each href of a response
// handed to `member` in one form, with whether it names the collection
// itself (worked out once: an answer names thousands).
MultistatusReader::Take eachMember(
    const QUrl& collection, std::optional<QString>& outsideHref,
    std::function<void(const Response&, QString&& key, bool self)> member) {
    // In the same form as the keys below, so the comparison does not depend on how the server
    // encodes a character.
    const QString self = hrefKey(collection);
    return eachHref(collection, Scope::Collection, outsideHref,
                    [self, selfDir = withSlash(self), member = std::move(member)](const Response& r,
                                                                                  const QUrl& url) {
                        QString key = hrefOf(url);
                        // Worked out before the key is moved away in the next statement.
                        const bool isSelf = key == selfDir || key == self;
                        member(r, std::move(key), isSelf);
                    });
}

// Ends the reading of a multistatus answer that went to `reader` as it
// came (or, when it did not, is `body`); sets `error` (from the status or
// the body) and gives false when it is none.
bool multistatusRead(MultistatusReader& reader, const QByteArray& body, bool streamed, int status,
                     const QUrl& url, CardDavError& error) {
    // Tested before the body, since an error page is not a multistatus and its status says more
    // than a parse error would.
    if (status != 207) {
        error = httpError(status, url);
        return false;
    }
    // A streamed answer has already gone through the reader, and its `body` is empty.
    if (!streamed)
        reader.feed(body);
    QString why;
    if (!reader.finish(why)) {
        error = malformed(url, why);
        return false;
    }
    return true;
}

// A multistatus answer read whole; nothing when it is none (`error` set).
std::optional<Multistatus> multistatusOf(const QByteArray& body, int status, const QUrl& url,
                                         CardDavError& error) {
    Multistatus ms;
    MultistatusReader reader([&ms](Response&& r) { ms.responses.push_back(std::move(r)); });
    if (!multistatusRead(reader, body, false, status, url, error))
        return std::nullopt;
    ms.syncToken = reader.syncToken();
    return ms;
}

// `props` goes in as it is: well-formed XML that uses the prefixes d and c declared here.
QByteArray propfindBody(const QByteArray& props) {
    return R"(<?xml version="1.0" encoding="utf-8"?>)"
           R"(<d:propfind xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:carddav"><d:prop>)" +
           props + "</d:prop></d:propfind>";
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// Asks `start` which principal the user is, following redirects within the same server. Gives an
// empty URL and sets `error` when that fails.
QUrl CardDavClient::findPrincipal(const QUrl& start, CardDavError& error) {
    QUrl url = start;
    // Six requests at most: five redirects are followed, and a sixth ends the loop with the error
    // below it.
    for (int hop = 0; hop <= 5; ++hop) {
        const Answer a =
            send("PROPFIND", url, propfindBody("<d:current-user-principal/>"), xmlHeaders("0"));
        if (a.error) {
            error = a.error;
            return {};
        }
        if (isRedirect(a.status)) {
            const QUrl next = url.resolved(QUrl(QString::fromUtf8(a.location)));
            // The next request would carry the same password, so it may not go to another host,
            // port or scheme. A redirect without a Location is refused as well.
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
            // Resolved against the address that answered, which after a redirect is no longer
            // `start`.
            const std::optional<QUrl> principal =
                resolveHref(url, p->hrefs.first(), url, Scope::Server);
            if (!principal) {
                error = outside(url, p->hrefs.first());
                return {};
            }
            return *principal;
        }
        // The place answered properly but names no user. discover() takes this kind of error as a
        // reason to try its next candidate.
        error = makeError(
            Kind::NoAddressBooks,
            QStringLiteral("The server %1 named no user at %2").arg(serverText(url), urlText(url)));
        return {};
    }
    error = makeError(Kind::HttpError,
                      QStringLiteral("The server %1 redirected too often").arg(serverText(start)));
    return {};
}

// Three steps, each built on the one before: the user's principal, the homes it names, and the
// address books found in those homes. An error after the first step ends the search, and what was
// found until then stays in the result.
CardDavDiscovery CardDavClient::discover(const QString& serverAddress) {
    CardDavDiscovery result;
    QString address = serverAddress.trimmed();
    if (!address.contains(QLatin1String("://")))
        address.prepend(QLatin1String("https://"));
    QUrl start(address, QUrl::StrictMode);
    // A user name or password typed into the address is dropped; the requests use those of
    // setCredentials().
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
    // In order of preference. "example.org/dav/" gives "/dav/", "/.well-known/carddav" and "/"; an
    // address without a path gives the last two.
    std::vector<QUrl> candidates;
    if (!start.path().isEmpty() && start.path() != QLatin1String("/"))
        candidates.push_back(start);
    candidates.push_back(origin.resolved(QUrl(QStringLiteral("/.well-known/carddav"))));
    candidates.push_back(origin.resolved(QUrl(QStringLiteral("/"))));

    CardDavError error;
    for (const QUrl& candidate : candidates) {
        // Cleared for each candidate, so after the loop it holds the outcome of the last one
        // tried.
        error = {};
        result.principal = findPrincipal(candidate, error);
        if (!result.principal.isEmpty())
            break;
        // Only a place without the service is worth trying the next one.
        if (error.kind != Kind::NotFound && error.kind != Kind::HttpError &&
            error.kind != Kind::Forbidden && error.kind != Kind::MalformedAnswer &&
            error.kind != Kind::NoAddressBooks) {
            // A refused password or a lost connection would not fare better at another path, so
            // the search stops with that error.
            result.error = error;
            return result;
        }
    }
    if (result.principal.isEmpty()) {
        result.error = error;
        // Forbidden is kept because it tells the user more than the general message does.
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
            // Read and set in encoded form. By default setPath() takes "%" for a literal character
            // and would turn "%20" into "%2520".
            dir.setPath(withSlash(dir.path(QUrl::FullyEncoded)), QUrl::StrictMode);
            // The slash has been added by now, so a home named once with and once without it is
            // entered once.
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
            // Passes over the home itself when it is a plain folder, and other things kept beside
            // the address books.
            if (r.hrefs.isEmpty() ||
                !hasResourceType(r, kCardDav, QLatin1StringView("addressbook")))
                continue;
            // Scope::Collection and not Member, because a home may itself be an address book.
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
            // A book without a name goes by its last path segment: "/dav/user/contacts/" becomes
            // "contacts". With no segment at all the host name stands in.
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

// Asks for the members one level down with their etags. `result` fills up while the answer is
// still arriving, which is why an error at the end has to empty it.
CardDavListing CardDavClient::listCards(const QUrl& collection) {
    CardDavListing result;
    std::optional<QString> outsideHref;
    MultistatusReader reader(
        eachMember(collection, outsideHref, [&](const Response& r, QString&& key, bool self) {
            if (self) {
                // 507 for the collection itself means that the server cut the list short. A card
                // that is not in it may then still exist.
                if (r.status == 507)
                    result.complete = false;
                return;
            }
            // A folder inside the address book is not a card.
            if (hasResourceType(r, kDav, QLatin1StringView("collection")))
                return;
            // 0 stands for a response that carries propstats in place of a status of its own; a
            // member with an error status is left out.
            if (r.status != 0 && r.status != 200)
                return;
            const Prop* etag = r.prop(kDav, QLatin1StringView("getetag"));
            result.cards.push_back(
                {std::move(key), etag ? etag->text.trimmed().toUtf8() : QByteArray()});
        }));
    const Answer a =
        send("PROPFIND", collection, propfindBody("<d:resourcetype/><d:getetag/>"), xmlHeaders("1"),
             [&reader](const QByteArray& piece) { reader.feed(piece); });
    // The first trouble wins: the transport, then the status or the body, then an href outside the
    // collection.
    CardDavError error = a.error;
    if (!error && multistatusRead(reader, a.body, a.streamed, a.status, a.url, error) &&
        outsideHref)
        error = outside(collection, *outsideHref);
    if (error) {
        result = {};
        result.error = error;
    }
    return result;
}

// Asks what changed since `token`; with an empty token the server lists all members. The result
// holds changed and removed cards and the token for the next call.
CardDavChanges CardDavClient::syncCollection(const QUrl& collection, const QByteArray& token) {
    CardDavChanges result;
    const QByteArray body =
        R"(<?xml version="1.0" encoding="utf-8"?>)"
        R"(<d:sync-collection xmlns:d="DAV:"><d:sync-token>)" +
        xmlText(QString::fromUtf8(token)) +
        "</d:sync-token><d:sync-level>1</d:sync-level><d:prop><d:getetag/></d:prop>"
        "</d:sync-collection>";
    std::optional<QString> outsideHref;
    MultistatusReader reader(
        eachMember(collection, outsideHref, [&](const Response& r, QString&& key, bool self) {
            if (self) {
                // 507 for the collection marks a partial list. The new token covers what was
                // listed, so a further call with it brings the rest.
                if (r.status == 507)
                    result.more = true;
                return;
            }
            // In this report a 404 for a member means that it was deleted. It has to be tested
            // before the status check below, which would drop it.
            if (r.status == 404) {
                result.removed.push_back(std::move(key));
                return;
            }
            if (r.status != 0 && r.status != 200)
                return;
            const Prop* etag = r.prop(kDav, QLatin1StringView("getetag"));
            result.changed.push_back(
                {std::move(key), etag ? etag->text.trimmed().toUtf8() : QByteArray()});
        }));
    const Answer a = send("REPORT", collection, body, xmlHeaders("0"),
                          [&reader](const QByteArray& piece) { reader.feed(piece); });
    if (a.error) {
        result = {};
        result.error = a.error;
        return result;
    }
    if (a.status != 207) {
        const QStringList conditions = preconditionsOf(a.body);
        const QString server = serverText(collection);
        // 501, 405 and 507 are sorted out before the token is blamed, since 501 and 507 also lie
        // in the range 500 to 599 tested further down. That range counts only when a token was
        // sent.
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
    CardDavError error;
    if (!multistatusRead(reader, a.body, a.streamed, a.status, a.url, error)) {
        // Changes may have been gathered before the body broke; applied without the rest they
        // would pass for the full set.
        result = {};
        result.error = error;
        return result;
    }
    if (outsideHref) {
        result = {};
        result.error = outside(collection, *outsideHref);
        return result;
    }
    // Without a new token the next call would have nothing to start from, so the answer is treated
    // as unreadable.
    if (reader.syncToken().isEmpty()) {
        result = {};
        result.error = malformed(collection, QStringLiteral("no sync token"));
        return result;
    }
    result.token = reader.syncToken().toUtf8();
    return result;
}

// Fetches cards in batches. When it succeeds, a requested href ends up in `cards`, `tooLarge` or
// `missing`; after an error the result still holds the batches completed before.
CardDavCards CardDavClient::multiget(const QUrl& collection, const std::vector<QString>& hrefs,
                                     int batchSize) {
    CardDavCards result;
    // A batch size of 0 would not move the loop below forward.
    batchSize = std::max(1, batchSize);
    std::vector<QUrl> urls;
    urls.reserve(hrefs.size());
    const HrefResolver member(collection, collection);
    for (const QString& href : hrefs) {
        // All hrefs are checked before the first request goes out, so a single one outside the
        // collection means that nothing is sent.
        const std::optional<QUrl> url = member(href, Scope::Member);
        if (!url) {
            result.error = outside(collection, href);
            return result;
        }
        urls.push_back(*url);
    }
    for (size_t first = 0; first < urls.size(); first += size_t(batchSize)) {
        // 25 hrefs in batches of 10 make the ranges 0 to 10, 10 to 20 and 20 to 25, the end not
        // included.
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
        QSet<QString> answered;
        std::vector<CardDavCard> got;
        std::vector<QString> tooLarge;
        std::optional<QString> outsideHref;
        MultistatusReader reader(eachHref(
            collection, Scope::Member, outsideHref, [&](const Response& r, const QUrl& url) {
                const QString key = hrefKey(url);
                // Cards that were not asked for are ignored, and so is a second answer for the
                // same card.
                if (!asked.contains(key) || answered.contains(key))
                    return;
                const Prop* data = r.prop(kCardDav, QLatin1StringView("address-data"));
                if (!data || (r.status != 0 && r.status != 200))
                    return;  // counted as missing below
                // Entered before the size is checked, so a card that is too large is not reported
                // as missing too.
                answered.insert(key);
                QByteArray text = withCrLf(data->text.toUtf8());
                // Measured with the CRs put back, that is, in the form in which the card would be
                // handed on.
                if (text.size() > m_maxCardBytes) {
                    tooLarge.push_back(key);
                    return;
                }
                const Prop* etag = r.prop(kDav, QLatin1StringView("getetag"));
                got.push_back(
                    {key, etag ? etag->text.trimmed().toUtf8() : QByteArray(), std::move(text)});
            }));
        const Answer a = send("REPORT", collection, body, {{"Content-Type", kXmlType}},
                              [&reader](const QByteArray& piece) { reader.feed(piece); });
        if (a.error) {
            result.error = a.error;
            return result;
        }
        if (!multistatusRead(reader, a.body, a.streamed, a.status, a.url, result.error))
            return result;
        if (outsideHref) {
            result.error = outside(collection, *outsideHref);
            return result;
        }
        // Joined to the result here, after the answer has proved complete and inside the
        // collection.
        std::move(got.begin(), got.end(), std::back_inserter(result.cards));
        result.tooLarge.insert(result.tooLarge.end(), tooLarge.begin(), tooLarge.end());
        // Whatever the server left out, refused with a status of its own or sent without card data
        // counts as missing.
        for (size_t i = first; i < end; ++i)
            if (!answered.contains(hrefKey(urls[i])))
                result.missing.push_back(hrefOf(urls[i]));
    }
    return result;
}

// The common part of both put() calls, which differ in `condition`: If-Match replaces a card that
// still has the given etag, If-None-Match with "*" creates one where nothing is yet.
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
    // A server may leave the ETag out; result.etag then stays at its default, and the card has to
    // be read again to learn it.
    if (!a.etag.isEmpty())
        result.etag = a.etag;
    return result;
}

// `ifMatch` is sent as it is, so it must be the etag exactly as the server gave it, quotes
// included.
CardDavPut CardDavClient::put(const QUrl& collection, const QString& href, const QByteArray& card,
                              const QByteArray& ifMatch) {
    return putCard(collection, href, card, {"If-Match", ifMatch});
}

// When a card already stands at `href` the server answers 412, which comes back as
// PreconditionFailed, and the existing card is not overwritten.
CardDavPut CardDavClient::put(const QUrl& collection, const QString& href, const QByteArray& card,
                              IfNoneMatchStar) {
    return putCard(collection, href, card, {"If-None-Match", "*"});
}

// Deletes the card if it still has the etag `ifMatch`; one changed meanwhile gives
// PreconditionFailed.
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
    // The card is gone, which is what was wanted, so this is flagged and not treated as an error.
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
    // The same UID gives the same name each time: "a1-b2" in "/dav/book" becomes
    // "/dav/book/a1-b2.vcf", and a "urn:uuid:" form becomes 40 hexadecimal digits and ".vcf".
    const QString name =
        plain.match(uid).hasMatch() && uid != QLatin1String(".") && uid != QLatin1String("..")
            ? uid
            : QString::fromLatin1(
                  QCryptographicHash::hash(uid.toUtf8(), QCryptographicHash::Sha1).toHex());
    return withSlash(hrefOf(collection)) + name + QStringLiteral(".vcf");
}
