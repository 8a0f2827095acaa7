// SPDX-License-Identifier: GPL-3.0-or-later
// The CardDAV client: the requests the sync needs against one server (finding
// the user's address books, listing a collection's cards, asking what changed,
// fetching cards, storing and deleting one), over QNetworkAccessManager on the
// calling thread. Each call waits for its answer in a local event loop, so the
// window keeps painting while it runs, and ends when no byte has moved for the
// inactivity time-out or when cancel() is called.
//
// Everything a server answers is outside input: bodies are bounded, XML is
// read by QXmlStreamReader without a document type, and every href is
// resolved against the request and refused unless it lies inside the
// collection asked about (or, while finding the address books, on the same
// server). Plain http is spoken to loopback addresses only; https uses the
// system's certificates, and a certificate that does not verify is used only
// when CertificateApproval accepts that very certificate. The password goes
// into the Authorization header and nowhere else.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QEventLoop>
#include <QList>
#include <QSslError>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QSslCertificate;
class QTimer;

struct CardDavError {
    enum class Kind {
        None,
        BadAddress,          // not a server address
        InsecureAddress,     // plain http to a host that is not this computer, or no http(s) at all
        Unauthorized,        // 401: wrong user name or password
        Forbidden,           // 403
        NotFound,            // 404
        Conflict,            // 409
        PreconditionFailed,  // 412: the card changed (If-Match) or exists (If-None-Match)
        ServerError,         // 5xx
        HttpError,           // any other status the call does not expect, redirects included
        TokenInvalid,        // the server does not know the sync token (any more): list anew
        SyncNotSupported,    // the collection offers no sync-collection report
        TooManyResults,      // the server refused to answer so many (507 for the whole request)
        TimedOut,            // no byte for the inactivity time-out
        Canceled,            // cancel()
        ConnectionRefused,
        HostNotFound,
        ConnectionLost,     // closed or broken before the answer was complete
        TlsFailure,         // handshake failed or the certificate was not accepted
        BodyTooLarge,       // the answer exceeds the bound per response
        MalformedAnswer,    // not the XML or the HTTP expected
        OutsideCollection,  // an href that leaves the collection or the server
        NoAddressBooks,     // discovery found no address-book service there
        Busy,               // another call of this client is still running
    };
    Kind kind = Kind::None;
    int httpStatus = 0;  // 0 when no HTTP answer came
    // For the error box, without the final period; never holds the password.
    QString message;

    explicit operator bool() const { return kind != Kind::None; }
};

// Decides about a server certificate that does not verify against the
// system's store. Implemented by the window, which shows the certificate
// with its fingerprint; called while the request waits.
class CertificateApproval {
public:
    virtual ~CertificateApproval() = default;
    // `sha256` is the certificate's SHA-256 digest (32 bytes). True: use
    // this very certificate (the client remembers its fingerprint).
    virtual bool approve(const QSslCertificate& certificate, const QByteArray& sha256,
                         const QList<QSslError>& errors) = 0;
};

struct CardDavAddressBook {
    QUrl url;             // the collection, its path ending in '/'
    QString displayName;  // the server's name for it, else the last path segment
};

struct CardDavDiscovery {
    CardDavError error;
    QUrl principal;
    std::vector<QUrl> homes;
    std::vector<CardDavAddressBook> addressBooks;
};

// A member of a collection: its href (the absolute path as the answer named
// it once resolved, each segment percent-encoded in one way: every character
// but letters, digits and "-._~" encoded) and its entity tag (with its
// quotes, as the server gave it; empty when it gave none).
struct CardDavEntry {
    QString href;
    QByteArray etag;
    bool operator==(const CardDavEntry&) const = default;
};

struct CardDavListing {
    CardDavError error;
    std::vector<CardDavEntry> cards;
    // False when the server said it left members out (507 on the collection):
    // a card missing from `cards` may still be there.
    bool complete = true;
};

struct CardDavChanges {
    CardDavError error;                 // TokenInvalid and SyncNotSupported mean: list anew
    std::vector<CardDavEntry> changed;  // added or changed since the token
    std::vector<QString> removed;       // hrefs gone since the token
    QByteArray token;                   // the token to ask with next time
    // The server sent part of the changes (507 on the collection): ask again
    // with `token` for the rest.
    bool more = false;
};

struct CardDavCard {
    QString href;
    QByteArray etag;
    QByteArray text;  // the card (UTF-8, lines ending in CR LF)
};

struct CardDavCards {
    CardDavError error;
    std::vector<CardDavCard> cards;
    std::vector<QString> missing;   // asked for, not returned (404 or left out)
    std::vector<QString> tooLarge;  // returned, but larger than the bound per card: skipped
};

struct CardDavPut {
    CardDavError error;
    // The new entity tag; none when the server sent no ETag header (it may
    // have changed the card as it stored it: fetch it to learn the tag).
    std::optional<QByteArray> etag;
};

struct CardDavRemove {
    CardDavError error;
    bool alreadyGone = false;  // 404: nothing was there to delete
};

class CardDavClient {
public:
    static constexpr std::chrono::seconds kDefaultInactivityTimeout{60};
    static constexpr qint64 kDefaultMaxResponseBytes = qint64(64) << 20;
    static constexpr qint64 kDefaultMaxCardBytes = qint64(1) << 20;
    static constexpr int kDefaultMultigetBatch = 100;

    explicit CardDavClient(std::chrono::milliseconds inactivityTimeout = kDefaultInactivityTimeout);
    ~CardDavClient();
    CardDavClient(const CardDavClient&) = delete;
    CardDavClient& operator=(const CardDavClient&) = delete;

    void setCredentials(const QString& user, const QString& password);
    void setCertificateApproval(CertificateApproval* approval) { m_approval = approval; }
    // SHA-256 digests of the certificates the user accepted; grows when
    // CertificateApproval accepts one.
    void setAcceptedFingerprints(const QList<QByteArray>& fingerprints);
    const QList<QByteArray>& acceptedFingerprints() const { return m_accepted; }
    void setMaxResponseBytes(qint64 bytes) { m_maxResponseBytes = bytes; }
    void setMaxCardBytes(qint64 bytes) { m_maxCardBytes = bytes; }
    // The events the waiting loop processes (all by default).
    void setEventFlags(QEventLoop::ProcessEventsFlags flags) { m_eventFlags = flags; }

    // Called with each request as it goes out (the verb, the address, the
    // body and the headers set besides the Authorization and the
    // User-Agent): what a sync asked of the server, for a report of its cost
    // or for another client to send the same requests.
    using RequestObserver =
        std::function<void(const QByteArray& verb, const QUrl& url, const QByteArray& body,
                           const QList<std::pair<QByteArray, QByteArray>>& headers)>;
    void setRequestObserver(RequestObserver observer) { m_observer = std::move(observer); }

    // Ends the call that is waiting at once with Canceled; nothing otherwise.
    void cancel();

    // Finds the user's address books from a server address ("https://host",
    // "host:port", "https://host/some/path"): the address itself when it has
    // a path, then /.well-known/carddav (following redirects on the same
    // scheme, host and port), then "/", for current-user-principal; the
    // principal's addressbook-home-set; each home's collections that are
    // address books.
    CardDavDiscovery discover(const QString& serverAddress);

    // Every card of a collection with its entity tag (PROPFIND, depth 1).
    CardDavListing listCards(const QUrl& collection);
    // What changed since `token` (empty: everything there is), by the
    // sync-collection report at sync level 1.
    CardDavChanges syncCollection(const QUrl& collection, const QByteArray& token);
    // The cards of these hrefs (addressbook-multiget), `batchSize` hrefs a
    // request. Stops at the first failed request; what came before stays.
    CardDavCards multiget(const QUrl& collection, const std::vector<QString>& hrefs,
                          int batchSize = kDefaultMultigetBatch);

    struct IfNoneMatchStar {};
    // Stores a card: over the card with entity tag `ifMatch` only, or with
    // IfNoneMatchStar only where there is none. PreconditionFailed otherwise.
    CardDavPut put(const QUrl& collection, const QString& href, const QByteArray& card,
                   const QByteArray& ifMatch);
    CardDavPut put(const QUrl& collection, const QString& href, const QByteArray& card,
                   IfNoneMatchStar);
    // Deletes a card if its entity tag is still `ifMatch`.
    CardDavRemove remove(const QUrl& collection, const QString& href, const QByteArray& ifMatch);

    // The href for a new card of this UID in the collection: the UID with
    // ".vcf" when it holds only letters, digits and "-._~", else its SHA-1
    // digest in hex with ".vcf".
    static QString newCardHref(const QUrl& collection, const QString& uid);

private:
    struct Answer;
    QUrl findPrincipal(const QUrl& start, CardDavError& error);
    // Takes the body of a multistatus answer a piece at a time as it comes.
    using BodyReader = std::function<void(const QByteArray& piece)>;
    // One request, its answer waited for with events let through. With
    // `onBody`, a 207 answer's body goes there instead of into the answer.
    Answer send(const QByteArray& verb, const QUrl& url, const QByteArray& body,
                const QList<std::pair<QByteArray, QByteArray>>& headers,
                const BodyReader& onBody = {});
    CardDavPut putCard(const QUrl& collection, const QString& href, const QByteArray& card,
                       const std::pair<QByteArray, QByteArray>& condition);
    void onSslErrors(QNetworkReply* reply, const QList<QSslError>& errors);

    std::unique_ptr<QNetworkAccessManager> m_nam;
    std::chrono::milliseconds m_timeout;
    QByteArray m_authorization;
    CertificateApproval* m_approval = nullptr;
    QList<QByteArray> m_accepted;
    qint64 m_maxResponseBytes = kDefaultMaxResponseBytes;
    qint64 m_maxCardBytes = kDefaultMaxCardBytes;
    QEventLoop::ProcessEventsFlags m_eventFlags = QEventLoop::AllEvents;
    RequestObserver m_observer;
    QNetworkReply* m_running = nullptr;
    QTimer* m_idle = nullptr;  // the running call's inactivity timer
    bool m_canceled = false;
    bool m_certificateRefused = false;
};

// Whether the client may speak to this address at all: https anywhere, plain
// http only to 127.0.0.0/8, ::1 or "localhost".
bool isAllowedCardDavUrl(const QUrl& url);
