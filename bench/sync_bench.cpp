// SPDX-License-Identifier: GPL-3.0-or-later
// The two-way sync with an address book, against real servers on loopback
// (Radicale and Xandikos, started as the sync tests start them, a fresh one
// with an empty address book for each sync measured), each benchmark once
// per server. Both servers take longer for each card the more the address
// book holds (a first sync of 2,000 contacts takes them two to three
// minutes; Xandikos sends 10,000 cards in about 25), so each sync is
// measured once:
//  - BM_FirstSync: the first sync of 2,000 contacts into the empty address
//    book, as the Synchronize command runs it (SyncEngine over a
//    CardDavClient), against a plain client that sends the very requests
//    the sync sent (recorded as they went out: the same verbs, addresses,
//    headers and card bodies, the PUTs with If-None-Match: *) one after the
//    other over a QNetworkAccessManager of its own, to a fresh address book
//    on the same server, and reads each answer whole (the "ratio" counter;
//    aim: at most 1.3). The sync counts its requests ("requests" and one
//    counter per verb), and a timer ticking every 2 ms on the sync's thread
//    notes the longest time without event processing ("max_event_gap_ms";
//    aim: at most 50 ms) and how many requests had gone out when it ended
//    ("max_event_gap_after_request");
//  - BM_SyncNothingChanged: after that first sync and a save, a sync with
//    nothing changed on either side, once in the same run and once after
//    the phonebook was loaded again: the requests it sends (aim: at most 2),
//    and whether it leaves anything for a save (the window saves after a
//    sync only when its report counts a change; aim: no change counted,
//    no card entry unsaved, the phonebook file and the card store as they
//    were);
//  - BM_SyncMemory: the peak of resident memory while an empty phonebook
//    takes 10,000 cards from the address book, in a new process with the
//    phonebook loaded and its cards bound (the peak reset through
//    /proc/self/clear_refs before the sync), above its resident memory
//    before, against the card store's size on disk after the save that
//    follows (aim: at most 2). The cards are put into the server's folder
//    as files (one commit for Xandikos) rather than sent one by one, which
//    would take either server most of an hour.
// The contacts are made by the program's own list and saved with its card
// store, as a phonebook without kept cards is; the server's cards are those
// contacts as the program writes a vCard.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "benchprogram.h"
#include "core/cards/cardbook.h"
#include "core/cards/cardstore.h"
#include "core/exchange/vcard.h"
#include "core/model/phonebookfile.h"
#include "core/model/phonebooklist.h"
#include "core/model/statusreporter.h"
#include "core/sync/carddavclient.h"
#include "core/sync/syncengine.h"
#include "support/carddavserver.h"

namespace {

using Clock = std::chrono::steady_clock;
using Server = CardDavServer::Kind;
using Headers = QList<std::pair<QByteArray, QByteArray>>;

constexpr int kContacts = 2000;
constexpr int kMemoryCards = 10000;

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "sync_bench: %s\n", why.c_str());
    std::abort();
}

QTemporaryDir& workDir() {
    static QTemporaryDir dir;
    return dir;
}

struct Yes : SyncQuestions {
    bool confirmFirstSync(const FirstSyncCounts&) override { return true; }
    bool confirmEmptiedBook(int64_t, int64_t, size_t) override { return true; }
};

std::unique_ptr<CardDavServer> freshServer(Server kind) {
    auto server = std::make_unique<CardDavServer>(kind);
    QString why;
    if (!server->start(&why))
        fail(why.toStdString());
    return server;
}

// ---- Phonebooks ----

using benchprogram::saveWithCards;

// A folder with TELVA.TVD of n generated contacts (none: an empty
// phonebook), saved as the program saves; made once per size.
QString phonebookFolder(int n) {
    static std::map<int, QString> made;
    QString& folder = made[n];
    if (!folder.isEmpty())
        return folder;
    folder = workDir().filePath(QStringLiteral("phonebook-%1").arg(n));
    QDir().mkpath(folder);
    PhonebookList list;
    CardBook cards;
    const QString file = folder + QStringLiteral("/TELVA.TVD");
    cards.setPhonebookFile(file);
    std::mt19937 rng(11);
    std::vector<Contact> batch;
    batch.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        batch.push_back(benchprogram::someContact(rng, i));
    list.appendMany(std::move(batch));
    saveWithCards(list, cards, file);
    return folder;
}

// A copy of a phonebook folder that a sync may change.
QString copyOf(const QString& from, const QString& name) {
    const QString to = workDir().filePath(name);
    QDir(to).removeRecursively();
    QDir().mkpath(to);
    for (const QString& f : QDir(from).entryList(QDir::Files))
        if (!QFile::copy(from + u'/' + f, to + u'/' + f))
            fail("cannot copy the phonebook");
    return to;
}

// A phonebook loaded and its cards bound, as at start-up.
struct Book {
    explicit Book(const QString& folder) : file(folder + QStringLiteral("/TELVA.TVD")) {
        NullStatusReporter quiet;
        LoadPhonebook(list, file, quiet);
        cards.setPhonebookFile(file);
        cards.bind(list, file);
    }
    void save() { saveWithCards(list, cards, file); }
    QString file;
    PhonebookList list;
    CardBook cards;
};

QByteArray digestOf(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// ---- The sync and the plain client ----

struct Request {
    QByteArray verb;
    QUrl url;
    QByteArray body;
    Headers headers;
};

struct Synced {
    SyncReport report;
    double ms = 0;
    std::vector<Request> requests;
    double maxEventGapMs = 0;
    size_t maxEventGapAt = 0;  // the requests sent when it ended
};

size_t changesOf(const SyncReport& r) {
    return r.sentNew + r.sentChanged + r.received + r.merged + r.deletedHere + r.deletedThere;
}

// One sync as the Synchronize command runs it: its client lets no user
// input through while it waits. With `watchEvents`, a timer on this thread
// ticks every 2 ms, and the longest time between two ticks is noted.
Synced syncWith(Book& book, const CardDavServer& server, bool watchEvents = false) {
    Synced out;
    CardDavClient client;
    client.setCredentials(server.user(), server.password());
    client.setEventFlags(QEventLoop::ExcludeUserInputEvents);
    client.setRequestObserver([&out](const QByteArray& verb, const QUrl& url,
                                     const QByteArray& body, const Headers& headers) {
        out.requests.push_back({verb, url, body, headers});
    });
    Yes yes;
    SyncEngine engine(client, book.list, book.cards, yes);
    QTimer tick;
    auto last = Clock::now();
    if (watchEvents) {
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(2);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const auto now = Clock::now();
            const double gap = std::chrono::duration<double, std::milli>(now - last).count();
            if (gap > out.maxEventGapMs) {
                out.maxEventGapMs = gap;
                out.maxEventGapAt = out.requests.size();
            }
            last = now;
        });
        tick.start();
    }
    const auto start = Clock::now();
    last = start;
    out.report = engine.sync(server.addressBook());
    out.ms = msSince(start);
    if (watchEvents && msSince(last) > out.maxEventGapMs) {
        out.maxEventGapMs = msSince(last);
        out.maxEventGapAt = out.requests.size();
    }
    if (out.report.outcome != SyncReport::Outcome::Done)
        fail("the sync failed: " + out.report.error.message.toStdString() + " " +
             out.report.storeError.toStdString());
    return out;
}

// A URL's path with each segment encoded in one way (an "@" as "%40"), as
// the sync writes the hrefs it sends.
QByteArray encodedPath(const QUrl& url) {
    QList<QByteArray> segments = url.path(QUrl::FullyEncoded).toUtf8().split('/');
    for (QByteArray& segment : segments)
        segment = QByteArray::fromPercentEncoding(segment).toPercentEncoding();
    return segments.join('/');
}

// The plain client: the requests, one after the other, each answer read
// whole; the addresses moved to `server`'s address book, and a sync token
// asked with replaced by the last one this client was given.
double sendSame(const std::vector<Request>& requests, const QUrl& from,
                const CardDavServer& server) {
    static const QRegularExpression tokenIn(
        QStringLiteral("<(?:[A-Za-z0-9]+:)?sync-token>([^<]*)</"));
    const QByteArray oldPath = encodedPath(from), newPath = encodedPath(server.addressBook());
    const QByteArray origin =
        server.addressBook().adjusted(QUrl::RemovePath).toString(QUrl::FullyEncoded).toUtf8();
    const QByteArray authorization =
        "Basic " + (server.user() + QLatin1Char(':') + server.password()).toUtf8().toBase64();
    QNetworkAccessManager nam;
    QByteArray token;
    const auto start = Clock::now();
    for (const Request& r : requests) {
        const QByteArray path = encodedPath(r.url);
        if (!path.startsWith(oldPath))
            fail("a request outside the address book: " + path.toStdString());
        const QByteArray url = origin + newPath + path.mid(oldPath.size());
        QByteArray body = r.body;
        if (r.verb != "PUT") {
            body.replace(oldPath, newPath);
            const QRegularExpressionMatch m = tokenIn.match(QString::fromUtf8(body));
            if (m.hasMatch() && !m.capturedView(1).isEmpty())
                body = body.left(m.capturedStart(1)) + token + body.mid(m.capturedEnd(1));
        }
        QNetworkRequest request(QUrl::fromEncoded(url));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        request.setRawHeader("Authorization", authorization);
        for (const auto& [name, value] : r.headers)
            request.setRawHeader(name, value);
        QNetworkReply* reply = nam.sendCustomRequest(request, r.verb, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        const QByteArray answer = reply->readAll();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        delete reply;
        if (status < 200 || status > 299)
            fail("the plain client's " + r.verb.toStdString() + " got " + std::to_string(status));
        const QRegularExpressionMatch m = tokenIn.match(QString::fromUtf8(answer));
        if (m.hasMatch())
            token = m.captured(1).trimmed().toUtf8();
    }
    return msSince(start);
}

std::map<QByteArray, int> verbsOf(const std::vector<Request>& requests) {
    std::map<QByteArray, int> n;
    for (const Request& r : requests)
        ++n[r.verb];
    return n;
}

// ---- BM_FirstSync ----

// The address book and the phonebook of the last first sync, saved after
// it, for the syncs with nothing changed that follow.
struct AfterFirstSync {
    std::unique_ptr<CardDavServer> server;
    QString folder;
    std::unique_ptr<Book> book;  // as the sync and the save left it
};
std::map<Server, AfterFirstSync>& afterFirstSync() {
    static std::map<Server, AfterFirstSync> kept;
    return kept;
}

void BM_FirstSync(benchmark::State& state, Server kind) {
    const QString phonebook = phonebookFolder(kContacts);
    std::vector<double> syncMs, plainMs;
    double worstGap = 0;
    size_t worstGapAt = 0;
    // The plain client sends the requests of the sync before, when it goes
    // first: each goes first in turn, so that neither always meets a server
    // warmed by the other.
    std::vector<Request> sent;
    QUrl sentTo;
    size_t requests = 0;
    for (auto _ : state) {
        auto syncServer = freshServer(kind);
        auto plainServer = freshServer(kind);
        const QString folder = copyOf(phonebook, QStringLiteral("first-sync-%1").arg(int(kind)));
        auto book = std::make_unique<Book>(folder);
        const bool plainFirst = !sent.empty() && syncMs.size() % 2 == 1;
        if (plainFirst)
            plainMs.push_back(sendSame(sent, sentTo, *plainServer));
        const Synced synced = syncWith(*book, *syncServer, true);
        if (!plainFirst)
            plainMs.push_back(sendSame(synced.requests, syncServer->addressBook(), *plainServer));
        syncMs.push_back(synced.ms);
        if (synced.maxEventGapMs > worstGap) {
            worstGap = synced.maxEventGapMs;
            worstGapAt = synced.maxEventGapAt;
        }
        if (synced.report.sentNew != kContacts)
            fail("the sync sent " + std::to_string(synced.report.sentNew) + " cards");
        if (requests && synced.requests.size() != requests)
            fail("the syncs sent different numbers of requests");
        requests = synced.requests.size();
        sent = synced.requests;
        sentTo = syncServer->addressBook();
        state.SetIterationTime(synced.ms / 1000);
        book->save();
        afterFirstSync()[kind] = AfterFirstSync{std::move(syncServer), folder, std::move(book)};
    }
    const std::map<QByteArray, int> verbs = verbsOf(sent);
    state.counters["sync_ms"] = median(syncMs);
    state.counters["plain_ms"] = median(plainMs);
    state.counters["ratio"] = median(syncMs) / median(plainMs);
    state.counters["requests"] = static_cast<double>(requests);
    for (const auto& [verb, n] : verbs)
        state.counters["requests_" + verb.toLower().toStdString()] = n;
    state.counters["max_event_gap_ms"] = worstGap;
    state.counters["max_event_gap_after_request"] = static_cast<double>(worstGapAt);
}

// ---- BM_SyncNothingChanged ----

// What a sync with nothing changed left behind.
struct Unchanged {
    size_t requests = 0;
    size_t changes = 0;  // what the report counts: the window would save
    size_t unsaved = 0;  // card entries for the next save
    bool filesSame = true;
    bool stateSame = true;  // the sync token and count as the last save wrote them
    double ms = 0;
};

Unchanged syncUnchanged(Book& book, const CardDavServer& server) {
    const QString store = cardStoreFileFor(book.file);
    const QByteArray tvdBefore = digestOf(book.file), storeBefore = digestOf(store);
    const CardSyncState stateBefore = book.cards.syncState();
    const Synced synced = syncWith(book, server);
    Unchanged u;
    u.requests = synced.requests.size();
    u.changes = changesOf(synced.report);
    u.unsaved = book.cards.unsavedEntries();
    u.filesSame = digestOf(book.file) == tvdBefore && digestOf(store) == storeBefore;
    u.stateSame = book.cards.syncState() == stateBefore;
    u.ms = synced.ms;
    return u;
}

void BM_SyncNothingChanged(benchmark::State& state, Server kind) {
    Unchanged sameRun, afterLoad;
    std::vector<double> ms;
    for (auto _ : state) {
        // The address book and phonebook that BM_FirstSync left, or a first
        // sync of their own when it did not run.
        AfterFirstSync& synced = afterFirstSync()[kind];
        if (!synced.server) {
            synced.server = freshServer(kind);
            synced.folder = copyOf(phonebookFolder(kContacts), QStringLiteral("unchanged"));
            synced.book = std::make_unique<Book>(synced.folder);
            syncWith(*synced.book, *synced.server);
            synced.book->save();
        }
        sameRun = syncUnchanged(*synced.book, *synced.server);
        synced.book.reset();
        Book loaded(synced.folder);
        afterLoad = syncUnchanged(loaded, *synced.server);
        ms.push_back(afterLoad.ms);
        state.SetIterationTime(afterLoad.ms / 1000);
    }
    afterFirstSync().erase(kind);
    const bool filesSame = sameRun.filesSame && afterLoad.filesSame;
    const bool stateSame = sameRun.stateSame && afterLoad.stateSame;
    state.counters["requests_same_run"] = static_cast<double>(sameRun.requests);
    state.counters["requests_after_load"] = static_cast<double>(afterLoad.requests);
    state.counters["requests"] =
        static_cast<double>(std::max(sameRun.requests, afterLoad.requests));
    state.counters["changes"] = static_cast<double>(sameRun.changes + afterLoad.changes);
    state.counters["unsaved_entries"] = static_cast<double>(sameRun.unsaved + afterLoad.unsaved);
    state.counters["files_unchanged"] = filesSame ? 1 : 0;
    state.counters["sync_state_unchanged"] = stateSame ? 1 : 0;
    state.counters["sync_ms"] = median(ms);
}

// ---- BM_SyncMemory ----

long statusKb(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(static_cast<qsizetype>(std::strlen(key)))
                .trimmed()
                .split(' ')[0]
                .toLong();
    return -1;
}

// The child: loads the phonebook, syncs it with the address book and saves;
// prints the resident memory before the sync, its peak during it, the
// card store's size after the save and the sync's time.
int memoryChild(char** argv) {
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const QUrl addressBook(QString::fromLocal8Bit(argv[3]));
    const QString user = QString::fromLocal8Bit(argv[4]);
    const QString password = QString::fromLocal8Bit(argv[5]);
    Book book(folder);
    CardDavClient client;
    client.setCredentials(user, password);
    client.setEventFlags(QEventLoop::ExcludeUserInputEvents);
    Yes yes;
    SyncEngine engine(client, book.list, book.cards, yes);
    const long before = statusKb("VmRSS:");
    const long anonBefore = statusKb("RssAnon:"), fileBefore = statusKb("RssFile:");
    {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
            return 5;
    }
    if (statusKb("VmHWM:") > before + 1024)
        return 6;  // the peak was not reset
    const auto start = Clock::now();
    const SyncReport report = engine.sync(addressBook);
    const double ms = msSince(start);
    const long peak = statusKb("VmHWM:");
    // Where the memory that stayed is: the heap, or pages of files (the
    // libraries the sync brought in).
    const long anonGrowth = statusKb("RssAnon:") - anonBefore;
    const long fileGrowth = statusKb("RssFile:") - fileBefore;
    if (report.outcome != SyncReport::Outcome::Done) {
        std::fprintf(stderr, "%s\n", qPrintable(report.error.message + report.storeError));
        return 3;
    }
    book.save();
    const qint64 storeBytes = QFileInfo(cardStoreFileFor(book.file)).size();
    std::printf("%ld %ld %lld %.1f %zu %zu %ld %ld\n", before, peak,
                static_cast<long long>(storeBytes), ms, report.sentNew, report.received, anonGrowth,
                fileGrowth);
    return 0;
}

struct ChildRun {
    long beforeKb = 0, peakKb = 0;
    long anonGrowthKb = 0, fileGrowthKb = 0;  // after the sync
    long long storeBytes = 0;
    double ms = 0;
    size_t sent = 0, received = 0;
};

ChildRun syncInChild(const QString& folder, const CardDavServer& server) {
    const std::optional<std::string> child = benchprogram::runSelf(
        {"sync_bench", "--memory-child", folder.toLocal8Bit().toStdString(),
         server.addressBook().toString().toLocal8Bit().toStdString(),
         server.user().toLocal8Bit().toStdString(), server.password().toLocal8Bit().toStdString()});
    const std::string text = child.value_or(std::string());
    ChildRun r;
    if (!child || std::sscanf(text.c_str(), "%ld %ld %lld %lf %zu %zu %ld %ld", &r.beforeKb,
                              &r.peakKb, &r.storeBytes, &r.ms, &r.sent, &r.received,
                              &r.anonGrowthKb, &r.fileGrowthKb) != 8)
        fail("the child failed");
    return r;
}

// The folder where the server of `server` keeps its address book's cards,
// found from the command line of the server's process (a child of this
// one): Radicale's configuration names its folder, Xandikos's arguments
// name it.
QString cardsFolderOf(const CardDavServer& server) {
    const QByteArray port = QByteArray::number(server.baseUrl().port());
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly) ||
            !status.readAll().contains("\nPPid:\t" + QByteArray::number(::getpid()) + "\n"))
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = cmdline.readAll().split('\0');
        const qsizetype config = args.indexOf("-C"), data = args.indexOf("-d"),
                        listen = args.indexOf("-p");
        if (server.kind() == Server::Radicale && config >= 0 && config + 1 < args.size()) {
            QFile f(QString::fromLocal8Bit(args[config + 1]));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = f.readAll();
            if (!text.contains("hosts = 127.0.0.1:" + port + "\n"))
                continue;
            const qsizetype at = text.indexOf("filesystem_folder = ");
            const QByteArray folder = text.mid(at + 20, text.indexOf('\n', at) - at - 20);
            return QString::fromLocal8Bit(folder) + QStringLiteral("/collection-root") +
                   server.addressBook().path(QUrl::FullyDecoded);
        }
        if (server.kind() == Server::Xandikos && data >= 0 && listen >= 0 &&
            listen + 1 < args.size() && args[listen + 1] == port)
            return QString::fromLocal8Bit(args[data + 1]) +
                   server.addressBook().path(QUrl::FullyDecoded);
    }
    fail("the server's folder was not found");
}

// Puts n cards into the server's address book at once, as files of its
// store (Xandikos: one commit of them): sending them one by one takes each
// server longer the more cards it has, for 10,000 cards most of an hour.
// Each card is a generated contact as the program writes it, with a UID.
void fillServer(const CardDavServer& server, int n) {
    const QString folder = cardsFolderOf(server);
    std::mt19937 rng(13);
    for (int i = 0; i < n; ++i) {
        std::string card;
        appendVCard(benchprogram::someContact(rng, i), card);
        const std::string uid = "bench-card-" + std::to_string(i);
        const size_t at = card.find("\r\n") + 2;
        card.insert(card.find("\r\n", at) + 2, "UID:" + uid + "\r\n");
        QFile f(folder + u'/' + QString::fromStdString(uid) + QStringLiteral(".vcf"));
        if (!f.open(QIODevice::WriteOnly) ||
            f.write(card.data(), qint64(card.size())) != qint64(card.size()))
            fail("cannot write a card into the server's folder");
    }
    if (server.kind() == Server::Xandikos) {
        const QStringList who = {QStringLiteral("-c"), QStringLiteral("user.name=bench"),
                                 QStringLiteral("-c"), QStringLiteral("user.email=bench@localhost"),
                                 QStringLiteral("-C"), folder};
        if (QProcess::execute(QStringLiteral("git"),
                              who + QStringList{QStringLiteral("add"), QStringLiteral(".")}) != 0 ||
            QProcess::execute(QStringLiteral("git"),
                              who + QStringList{QStringLiteral("commit"), QStringLiteral("-q"),
                                                QStringLiteral("-m"), QStringLiteral("Cards")}) !=
                0)
            fail("git did not take the cards");
    }
}

void BM_SyncMemory(benchmark::State& state, Server kind) {
    const QString empty = phonebookFolder(0);
    ChildRun down;
    for (auto _ : state) {
        auto server = freshServer(kind);
        fillServer(*server, kMemoryCards);
        down = syncInChild(copyOf(empty, QStringLiteral("memory")), *server);
        if (down.received != kMemoryCards)
            fail("the sync took " + std::to_string(down.received) + " cards");
        state.SetIterationTime(down.ms / 1000);
    }
    const double growth = double(down.peakKb - down.beforeKb) * 1024;
    state.counters["peak_growth_MB"] = growth / 1e6;
    state.counters["store_MB"] = double(down.storeBytes) / 1e6;
    state.counters["ratio"] = growth / double(down.storeBytes);
    state.counters["sync_ms"] = down.ms;
    state.counters["anon_after_MB"] = double(down.anonGrowthKb) * 1024 / 1e6;
    state.counters["file_after_MB"] = double(down.fileGrowthKb) * 1024 / 1e6;
}

void registerAll() {
    for (Server kind : {Server::Radicale, Server::Xandikos}) {
        if (!CardDavServer::available(kind)) {
            std::fprintf(stderr, "sync_bench: %s is missing\n",
                         qPrintable(CardDavServer::program(kind)));
            continue;
        }
        const std::string name = CardDavServer::name(kind);
        benchmark::RegisterBenchmark(("BM_FirstSync/" + name).c_str(), BM_FirstSync, kind)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_SyncNothingChanged/" + name).c_str(),
                                     BM_SyncNothingChanged, kind)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_SyncMemory/" + name).c_str(), BM_SyncMemory, kind)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 5 && std::strcmp(argv[1], "--memory-child") == 0) {
        QCoreApplication app(argc, argv);
        return memoryChild(argv);
    }
    QCoreApplication app(argc, argv);
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
