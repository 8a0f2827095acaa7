// SPDX-License-Identifier: GPL-3.0-or-later
// The CardDAV client against real Radicale and Xandikos servers on loopback
// (discovery, conditional writes, listings, sync tokens, card texts, wrong
// passwords, a certificate that does not verify), and against a small
// scripted responder for the faults those servers cannot be made to show:
// partial results, cut and oversized answers, hrefs that leave the address
// book, a server that stops sending.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QEventLoop>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "core/sync/carddavclient.h"
#include "support/carddavserver.h"
#include "support/fixturecards.h"

namespace {

using Kind = CardDavError::Kind;
using Server = CardDavServer::Kind;

// A card with what a phone keeps and this program shows no field for: a
// note with escapes and a second line, a folded photo, more telephone
// numbers than the record holds, a property of another program, the UID.
QByteArray richCard(const QByteArray& uid) {
    // The photo is joined straight to the TEL line below, so the text from foldedPhoto has to end
    // in a line break of its own.
    const QByteArray folded = QByteArray::fromStdString(fixturecards::foldedPhoto(600));
    // The doubled backslashes put the two-character escapes for a comma and a line break into the
    // NOTE, so on the wire it is still one content line. A server or client that unescapes and
    // does not escape again would change it.
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid +
           "\r\n"
           "FN:Jürgen Müller\r\nN:Müller;Jürgen;;;\r\n"
           "NOTE:Met at the fair\\, hall 3\\nCall after six\r\n" +
           folded +
           "TEL;TYPE=WORK:+49 30 1234567\r\nTEL;TYPE=CELL:+49 170 7654321\r\n"
           "TEL;TYPE=HOME:+49 30 7777\r\nTEL;TYPE=FAX:+49 30 1234568\r\n"
           "X-PHONETIC-LAST-NAME:Myuller\r\nEND:VCARD\r\n";
}

// The name is set in twice and as it stands, in FN and as the family name of N. It must hold no
// semicolon, comma or line break, and a name of n bytes adds 2n bytes to the card.
QByteArray plainCard(const QByteArray& uid, const QByteArray& name) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nFN:" + name + "\r\nN:" + name +
           ";;;;\r\nEND:VCARD\r\n";
}

// The content lines of a card, unfolded and sorted: what a server that
// rewrites cards in its own order and folding (Radicale) still keeps.
std::vector<QByteArray> contentLines(QByteArray text) {
    // Folds are taken out before the text is split; otherwise the same property folded at two
    // different columns would give different lines.
    text.replace("\r\n ", "").replace("\r\n\t", "");
    std::vector<QByteArray> lines;
    // Splitting at LF leaves the CR at the end of each line: "A\r\nB\r\n" gives "A\r" and "B\r",
    // and the empty rest is dropped. The trimmed copy serves just the test for blank lines, so a
    // card that came back with bare LFs would not compare equal.
    for (const QByteArray& l : text.split('\n'))
        if (!l.trimmed().isEmpty())
            lines.push_back(l);
    // Equal lines stay side by side after sorting, so a property that a server lost or doubled
    // still makes the comparison fail.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// --- Real servers ------------------------------------------------------------

class CardDavServerTest : public ::testing::TestWithParam<Server> {
protected:
    // Each test gets a server of its own. Several tests count every card in the address book, so
    // they depend on it being empty at the start. A skip or a failed ASSERT here keeps the test
    // body from running, so a body may take the server and the book as ready.
    void SetUp() override {
        if (!CardDavServer::available(GetParam())) {
            GTEST_SKIP() << CardDavServer::program(GetParam()).toStdString() << " is missing";
        }
        server = std::make_unique<CardDavServer>(GetParam());
        QString why;
        ASSERT_TRUE(server->start(&why)) << why.toStdString();
        client.setCredentials(server->user(), server->password());
        book = server->addressBook();
    }

    // The address comes from the client's own function, and the tests compare it as a string with
    // the hrefs servers answer. The two must therefore agree down to the percent-encoding.
    QString href(const QByteArray& uid) const {
        return CardDavClient::newCardHref(book, QString::fromUtf8(uid));
    }

    // Stores a new card and gives its entity tag.
    QByteArray putNew(const QByteArray& uid, const QByteArray& card) {
        // The star condition makes this a create: a card already at that address is an error.
        // EXPECT is used because gtest's ASSERT macros cannot stand in a function that returns a
        // value. A missing tag comes back empty, for the caller to check where it matters.
        const CardDavPut put = client.put(book, href(uid), card, CardDavClient::IfNoneMatchStar{});
        EXPECT_FALSE(put.error) << put.error.message.toStdString();
        return put.etag.value_or(QByteArray());
    }

    // Declared before the client, so it is destroyed after it and the client does not outlive the
    // server it talks to. It is a pointer because the kind of server is known only in SetUp, from
    // the test parameter.
    std::unique_ptr<CardDavServer> server;
    CardDavClient client;
    QUrl book;
};

TEST_P(CardDavServerTest, DiscoveryFindsTheAddressBookFromTheServerOrTheBooksAddress) {
    // Both starting points must lead to the same single book: the root, from which the client has
    // to find its way, and the address of the book itself.
    for (const QUrl& from : {server->baseUrl(), book}) {
        SCOPED_TRACE(from.toString().toStdString());
        const CardDavDiscovery found = client.discover(from.toString());
        ASSERT_FALSE(found.error) << found.error.message.toStdString();
        ASSERT_EQ(found.addressBooks.size(), 1u);
        EXPECT_EQ(found.addressBooks[0].url.path(), book.path());
        EXPECT_EQ(found.addressBooks[0].url.port(), book.port());
        EXPECT_EQ(found.addressBooks[0].displayName,
                  GetParam() == Server::Radicale ? "Contacts" : "addressbook");
    }
}

TEST_P(CardDavServerTest, ConditionalPutsRefuseAnExistingCardAndAStaleTag) {
    const QByteArray first = putNew("cond-1", plainCard("cond-1", "Ann"));
    ASSERT_FALSE(first.isEmpty()) << "both servers send an ETag for a new card";

    // The card exists by now, so the star condition must fail with 412 and leave "Ann" in place.
    const CardDavPut again = client.put(book, href("cond-1"), plainCard("cond-1", "Other"),
                                        CardDavClient::IfNoneMatchStar{});
    EXPECT_EQ(again.error.kind, Kind::PreconditionFailed);
    EXPECT_EQ(again.error.httpStatus, 412);

    // With a tag instead of the star, the write goes through only while the server's card still
    // has that tag.
    const CardDavPut changed =
        client.put(book, href("cond-1"), plainCard("cond-1", "Ann B"), first);
    ASSERT_FALSE(changed.error) << changed.error.message.toStdString();
    ASSERT_TRUE(changed.etag.has_value()) << "both servers send an ETag for a changed card";
    // The stale write below proves something only if the change gave the card a new tag.
    EXPECT_NE(*changed.etag, first);

    // The tag was right one write ago. This is the case of two devices editing one card: the later
    // writer must be refused, not overwrite "Ann B".
    const CardDavPut stale = client.put(book, href("cond-1"), plainCard("cond-1", "Late"), first);
    EXPECT_EQ(stale.error.kind, Kind::PreconditionFailed);

    // The refused writes left the server's card as it was.
    const CardDavCards now = client.multiget(book, {href("cond-1")});
    ASSERT_EQ(now.cards.size(), 1u);
    // Tag and text are both checked against the second write, so neither "Other" nor "Late" can
    // have got through.
    EXPECT_EQ(now.cards[0].etag, *changed.etag);
    EXPECT_TRUE(now.cards[0].text.contains("FN:Ann B\r\n"));
}

TEST_P(CardDavServerTest, RemoveNeedsTheCurrentTagAndReportsACardAlreadyGone) {
    const QByteArray first = putNew("rm-1", plainCard("rm-1", "Ann"));
    const CardDavPut changed = client.put(book, href("rm-1"), plainCard("rm-1", "Bea"), first);
    ASSERT_TRUE(changed.etag.has_value());

    // The card changed after this tag was given, so removing it would throw away an edit the
    // caller has not seen.
    const CardDavRemove stale = client.remove(book, href("rm-1"), first);
    EXPECT_EQ(stale.error.kind, Kind::PreconditionFailed);
    EXPECT_EQ(client.listCards(book).cards.size(), 1u);

    const CardDavRemove removed = client.remove(book, href("rm-1"), *changed.etag);
    EXPECT_FALSE(removed.error) << removed.error.message.toStdString();
    EXPECT_FALSE(removed.alreadyGone);
    EXPECT_TRUE(client.listCards(book).cards.empty());

    // Removing a card that is gone is a success with alreadyGone set, not an error, so a caller
    // can repeat a removal whose answer it lost.
    const CardDavRemove again = client.remove(book, href("rm-1"), *changed.etag);
    EXPECT_FALSE(again.error) << again.error.message.toStdString();
    EXPECT_TRUE(again.alreadyGone);
}

TEST_P(CardDavServerTest, MultigetGivesBackTheCardsAsStoredInBatches) {
    const QByteArray rich = richCard("rich-1");
    const QByteArray richTag = putNew("rich-1", rich);
    putNew("plain-1", plainCard("plain-1", "Ann"));
    putNew("plain-2", plainCard("plain-2", "Bea"));
    // The 5000 letters stand in both FN and N, so this card is over 10,000 bytes and the one meant
    // to exceed the limit of 4096 set below. The rich card must stay under that limit for the test
    // to hold.
    putNew("big-1", plainCard("big-1", QByteArray(5000, 'x')));
    client.setMaxCardBytes(4096);

    // With two hrefs to a batch, the five fall into batches of 2, 2 and 1, so cards, missing and
    // oversized hrefs have to be gathered across the answers. The unknown card and the large one
    // sit in different batches, beside or after good ones.
    const CardDavCards got = client.multiget(
        book, {href("rich-1"), href("plain-1"), href("nobody"), href("plain-2"), href("big-1")}, 2);
    ASSERT_FALSE(got.error) << got.error.message.toStdString();
    // One absent or oversized card does not fail the call. It is named in its own list and the
    // others are still delivered, which is why 5 hrefs give 3 cards.
    EXPECT_EQ(got.missing, std::vector<QString>{href("nobody")});
    EXPECT_EQ(got.tooLarge, std::vector<QString>{href("big-1")});
    ASSERT_EQ(got.cards.size(), 3u);
    // Looked up by href, because the order in which a server answers is not part of what is
    // tested.
    const auto rich1 = std::find_if(got.cards.begin(), got.cards.end(),
                                    [&](const CardDavCard& c) { return c.href == href("rich-1"); });
    ASSERT_NE(rich1, got.cards.end());
    EXPECT_EQ(rich1->etag, richTag);
    // Xandikos keeps the very bytes; Radicale writes the card anew in its own
    // order and folding, every property and value kept.
    if (GetParam() == Server::Xandikos) {
        EXPECT_EQ(rich1->text, rich);
    }
    EXPECT_EQ(contentLines(rich1->text), contentLines(rich));
    // The two counts are equal only when every LF has a CR before it, so a card text with a bare
    // line break fails here.
    for (const CardDavCard& card : got.cards)
        EXPECT_EQ(card.text.count('\n'), card.text.count("\r\n")) << card.href.toStdString();
}

TEST_P(CardDavServerTest, CardsOfAnyUidAreFoundUnderTheHrefTheyWerePutAt) {
    // The UIDs go from harmless to awkward: one of plain characters, one with colons, one with a
    // space, slash, at sign and non-ASCII letter, and "..", which as a bare path segment would
    // point out of the address book.
    const std::vector<QByteArray> uids{
        "plain-uid_1.x", "urn:uuid:5c0f3d7e-1b2a-4c3d-9e8f-0a1b2c3d4e5f", "Ann Bee/2@home:ä", ".."};
    std::vector<QString> hrefs;
    for (const QByteArray& uid : uids) {
        putNew(uid, plainCard(uid, "Someone"));
        hrefs.push_back(href(uid));
    }
    const CardDavListing listing = client.listCards(book);
    ASSERT_FALSE(listing.error) << listing.error.message.toStdString();
    std::vector<QString> listed;
    for (const CardDavEntry& e : listing.cards)
        listed.push_back(e.href);
    // Both lists are sorted because servers list in their own order. Comparing them whole also
    // catches an extra or a doubled entry.
    std::sort(listed.begin(), listed.end());
    std::vector<QString> expected = hrefs;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);

    const CardDavCards got = client.multiget(book, hrefs);
    ASSERT_FALSE(got.error) << got.error.message.toStdString();
    EXPECT_TRUE(got.missing.empty());
    ASSERT_EQ(got.cards.size(), uids.size());
    // Finding a card by its href is not enough: its UID must be the one put there, or two awkward
    // UIDs could have ended up at each other's address. The search wants the UID unfolded on one
    // line; the longest, the urn:uuid one, makes a line of 49 characters, below the usual fold at
    // 75.
    for (size_t i = 0; i < uids.size(); ++i) {
        const auto card = std::find_if(got.cards.begin(), got.cards.end(),
                                       [&](const CardDavCard& c) { return c.href == hrefs[i]; });
        ASSERT_NE(card, got.cards.end()) << hrefs[i].toStdString();
        EXPECT_TRUE(card->text.contains("\r\nUID:" + uids[i] + "\r\n"));
    }
}

TEST_P(CardDavServerTest, SyncCollectionReportsChangesAndRemovalsSinceItsToken) {
    const QByteArray tagA = putNew("sync-a", plainCard("sync-a", "Ann"));
    const QByteArray tagB = putNew("sync-b", plainCard("sync-b", "Bea"));
    const QByteArray tagC = putNew("sync-c", plainCard("sync-c", "Cid"));

    // An empty token asks for the state from the beginning: all cards come as changed, none as
    // removed, along with the first token to continue from.
    const CardDavChanges all = client.syncCollection(book, {});
    ASSERT_FALSE(all.error) << all.error.message.toStdString();
    EXPECT_FALSE(all.more);
    EXPECT_TRUE(all.removed.empty());
    ASSERT_FALSE(all.token.isEmpty());
    // Written in href order, because only the answers are sorted before the comparison.
    const std::vector<CardDavEntry> expected{
        {href("sync-a"), tagA}, {href("sync-b"), tagB}, {href("sync-c"), tagC}};
    // Takes its list by value, so the const results keep the order they came in.
    auto sorted = [](std::vector<CardDavEntry> v) {
        std::sort(v.begin(), v.end(),
                  [](const CardDavEntry& a, const CardDavEntry& b) { return a.href < b.href; });
        return v;
    };
    EXPECT_EQ(sorted(all.changed), expected);
    const CardDavListing listing = client.listCards(book);
    ASSERT_FALSE(listing.error) << listing.error.message.toStdString();
    EXPECT_TRUE(listing.complete);
    EXPECT_EQ(sorted(listing.cards), expected);

    // After the first token one card is changed, one removed and sync-a left alone, so the next
    // answer can be checked for all three outcomes.
    const CardDavPut changed = client.put(book, href("sync-b"), plainCard("sync-b", "Bea B"), tagB);
    ASSERT_FALSE(changed.error);
    ASSERT_FALSE(client.remove(book, href("sync-c"), tagC).error);

    const CardDavChanges since = client.syncCollection(book, all.token);
    ASSERT_FALSE(since.error) << since.error.message.toStdString();
    // The comparison is exact: sync-a must not turn up again, and sync-b must carry the tag of its
    // second write, not tagB.
    EXPECT_EQ(since.changed, (std::vector<CardDavEntry>{{href("sync-b"), *changed.etag}}));
    EXPECT_EQ(since.removed, std::vector<QString>{href("sync-c")});
    EXPECT_NE(since.token, all.token);

    // Asking again with the newest token gives nothing. Whether the server repeats that token or
    // makes another is left open.
    const CardDavChanges none = client.syncCollection(book, since.token);
    ASSERT_FALSE(none.error) << none.error.message.toStdString();
    EXPECT_TRUE(none.changed.empty());
    EXPECT_TRUE(none.removed.empty());
}

TEST_P(CardDavServerTest, AnUnknownSyncTokenIsReportedAsSuch) {
    putNew("tok-1", plainCard("tok-1", "Ann"));
    const QByteArray known = client.syncCollection(book, {}).token;
    ASSERT_FALSE(known.isEmpty());
    // Each server's own form with another value, and no form at all.
    QByteArray other = known;
    // The last character is replaced by one sure to differ: a final "0" becomes "1", anything else
    // becomes "0". The length and the rest of the token stay, so the server sees its own form with
    // a value it did not hand out.
    other[other.size() - 1] = other.endsWith('0') ? '1' : '0';
    for (const QByteArray& token : {other, QByteArray("not-a-token")}) {
        SCOPED_TRACE(token.toStdString());
        const CardDavChanges changes = client.syncCollection(book, token);
        // Both tokens must come out as the same kind, however differently a server refuses them,
        // since the caller's answer is the same: forget the token and start from the full state.
        EXPECT_EQ(changes.error.kind, Kind::TokenInvalid)
            << changes.error.httpStatus << " " << changes.error.message.toStdString();
        EXPECT_TRUE(changes.changed.empty());
    }
}

// Every TEST_P above runs once for each server named here.
INSTANTIATE_TEST_SUITE_P(Servers, CardDavServerTest,
                         ::testing::Values(Server::Radicale, Server::Xandikos),
                         [](const ::testing::TestParamInfo<Server>& server) {
                             // The server's name becomes part of the test name, so it may hold
                             // just the characters gtest accepts there: letters, digits and
                             // underscores.
                             return std::string(CardDavServer::name(server.param));
                         });

// Xandikos has no users; Radicale checks the password.
TEST(CardDavRadicaleTest, AWrongPasswordIsUnauthorizedAndNeverShown) {
    if (!CardDavServer::available(Server::Radicale)) {
        GTEST_SKIP() << "radicale is missing";
    }
    CardDavServer server(Server::Radicale);
    QString why;
    ASSERT_TRUE(server.start(&why)) << why.toStdString();
    CardDavClient client;
    // An unusual text, so that finding it in an error message cannot be chance.
    const QString wrong = QStringLiteral("Wr0ng-Secret-7");
    client.setCredentials(server.user(), wrong);

    const CardDavDiscovery found = client.discover(server.baseUrl().toString());
    EXPECT_EQ(found.error.kind, Kind::Unauthorized);
    EXPECT_EQ(found.error.httpStatus, 401);
    const CardDavListing listing = client.listCards(server.addressBook());
    EXPECT_EQ(listing.error.kind, Kind::Unauthorized);

    // A password typed into the address is dropped, never sent nor shown.
    QUrl withPassword = server.baseUrl();
    withPassword.setUserName(server.user());
    withPassword.setPassword(wrong);
    // QUrl::toString keeps the password unless told to remove it, so the client really is handed
    // an address with the password inside.
    const CardDavDiscovery typed = client.discover(withPassword.toString());
    EXPECT_EQ(typed.error.kind, Kind::Unauthorized);
    for (const QString& message :
         {found.error.message, listing.error.message, typed.error.message}) {
        // An empty message would pass the two checks below without proving anything.
        EXPECT_FALSE(message.isEmpty());
        EXPECT_FALSE(message.contains(wrong)) << message.toStdString();
        EXPECT_FALSE(message.contains(server.password())) << message.toStdString();
    }
}

TEST(CardDavRadicaleTest, RefusedPlacesAreToldApart) {
    if (!CardDavServer::available(Server::Radicale)) {
        GTEST_SKIP() << "radicale is missing";
    }
    CardDavServer server(Server::Radicale);
    QString why;
    ASSERT_TRUE(server.start(&why)) << why.toStdString();
    CardDavClient client;
    client.setCredentials(server.user(), server.password());
    const QUrl base = server.baseUrl();
    // Resolves to a sibling of the book: from /u/contacts/ it gives /u/missing/, in the same
    // user's space but not there.
    const QUrl missing = server.addressBook().resolved(QUrl("../missing/"));
    // A reference that starts with a slash replaces the whole path, which leads out of this user's
    // space into that of another.
    const QUrl otherUsers = base.resolved(QUrl("/someone-else/contacts/"));

    EXPECT_EQ(client.listCards(missing).error.kind, Kind::NotFound);
    EXPECT_EQ(client.listCards(otherUsers).error.kind, Kind::Forbidden);
    const QByteArray card = plainCard("x-1", "Ann");
    // Listing a missing collection is NotFound, but writing into it is Conflict: WebDAV answers
    // 409 when the collection that should hold the new resource does not exist.
    EXPECT_EQ(
        client.put(missing, missing.path() + "x-1.vcf", card, CardDavClient::IfNoneMatchStar{})
            .error.kind,
        Kind::Conflict);
    EXPECT_EQ(
        client
            .put(otherUsers, otherUsers.path() + "x-1.vcf", card, CardDavClient::IfNoneMatchStar{})
            .error.kind,
        Kind::Forbidden);
    // Not a card at all.
    const CardDavPut junk = client.put(server.addressBook(), server.addressBook().path() + "j.vcf",
                                       "hello", CardDavClient::IfNoneMatchStar{});
    // A status without a kind of its own comes as the general HttpError, and httpStatus carries
    // the number that tells it from others.
    EXPECT_EQ(junk.error.kind, Kind::HttpError);
    EXPECT_EQ(junk.error.httpStatus, 400);
}

// A certificate that does not verify, shown to the approval with its
// fingerprint, used only once accepted.
class RecordingApproval : public CertificateApproval {
public:
    // The fingerprint is noted before the answer is given, so refused certificates are recorded
    // too.
    bool approve(const QSslCertificate&, const QByteArray& sha256,
                 const QList<QSslError>&) override {
        asked.push_back(sha256);
        return accept;
    }
    // Refuses until a test says otherwise.
    bool accept = false;
    // One entry for each question, in order, so a test can see how often it was asked as well as
    // about what.
    std::vector<QByteArray> asked;
};

TEST(CardDavRadicaleTest, AnUnverifiedCertificateIsUsedOnlyOnceAccepted) {
    if (!CardDavServer::available(Server::Radicale)) {
        GTEST_SKIP() << "radicale is missing";
    }
    CardDavServer server(Server::Radicale, CardDavServer::Transport::Https);
    QString why;
    ASSERT_TRUE(server.start(&why)) << why.toStdString();
    const QByteArray fingerprint = CardDavServer::certificateSha256();

    // The clients are given a pointer to this object, so it is declared ahead of them and outlives
    // them both.
    RecordingApproval approval;
    {
        CardDavClient client;
        client.setCredentials(server.user(), server.password());
        client.setCertificateApproval(&approval);
        // Thirty-two bytes are the length of a SHA-256 digest, so the entry has the right form and
        // simply does not match. Having some accepted fingerprint must not silence the question
        // about a different one.
        client.setAcceptedFingerprints({QByteArray(32, '\x01')});  // another server's
        const CardDavListing refused = client.listCards(server.addressBook());
        EXPECT_EQ(refused.error.kind, Kind::TlsFailure);
        // Asked exactly once, and about the certificate the server really uses.
        EXPECT_EQ(approval.asked, std::vector<QByteArray>{fingerprint});

        approval.accept = true;
        // The earlier refusal is not remembered: the same client asks again and, once accepted,
        // lists its fingerprint so that a caller can store it.
        const CardDavListing accepted = client.listCards(server.addressBook());
        EXPECT_FALSE(accepted.error) << accepted.error.message.toStdString();
        EXPECT_TRUE(client.acceptedFingerprints().contains(fingerprint));
    }
    // A remembered fingerprint needs no question.
    approval.asked.clear();
    // A question would now be refused, so if the client asked after all, the discovery would fail
    // as well as the list below being filled.
    approval.accept = false;
    CardDavClient client;
    client.setCredentials(server.user(), server.password());
    client.setCertificateApproval(&approval);
    client.setAcceptedFingerprints({fingerprint});
    const CardDavDiscovery found = client.discover(server.baseUrl().toString());
    EXPECT_FALSE(found.error) << found.error.message.toStdString();
    EXPECT_EQ(found.addressBooks.size(), 1u);
    EXPECT_TRUE(approval.asked.empty());
}

// --- Scripted responder ------------------------------------------------------

// Answers each request on loopback with the next scripted reply: its pieces
// written with a pause between them, then the connection closed, or kept
// open without another byte.
class ScriptedHttp {
public:
    // Filled by position in several tests: pieces, pause, stall. The pause also follows the last
    // piece, before the connection is closed.
    struct Reply {
        std::vector<QByteArray> pieces;
        int pauseMs = 0;
        bool stallAfter = false;
    };

    // Port 0 lets the system pick a free port, which url() reads back. The responder lives on the
    // test's own thread, so it answers while the client's call runs the event loop; a call that
    // blocked without one would get nothing.
    ScriptedHttp() {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections, so all of them are taken.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // Counted before any byte arrives, so a test can show that nobody even connected.
                ++connections;
                // A request may arrive in several reads, so each connection has a buffer of its
                // own. The lambda shares its ownership and keeps it for as long as the socket's
                // connection lasts.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    // Until the blank line that ends the head has come there is nothing to judge
                    // yet; the next read tries again.
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    // Stays 0 for a request without a body. "content-length:" is 15 characters
                    // long, hence the mid(15) that leaves the number.
                    qsizetype length = 0;
                    for (const QByteArray& line : buffer->left(end).split('\n'))
                        if (line.toLower().startsWith("content-length:"))
                            length = line.mid(15).trimmed().toLongLong();
                    // The request is whole at head + 4 + body bytes: with the blank line's CRLFs
                    // starting at offset 200 and a length of 50, at 254. Answering sooner would
                    // leave a cut body in `requests`.
                    if (buffer->size() < end + 4 + length)
                        return;
                    requests.push_back(buffer->left(end + 4 + length));
                    buffer->clear();
                    // Scripted replies go first, then the fallback, which is not used up, then a
                    // 500. A request the test did not foresee thus fails quickly with a telling
                    // status instead of hanging.
                    Reply reply = fallback.value_or(
                        Reply{{"HTTP/1.1 500 No Script\r\nContent-Length: 0\r\n\r\n"}});
                    if (!replies.empty()) {
                        reply = replies.front();
                        replies.pop_front();
                    }
                    // The reply moves to the heap because its later pieces are sent by timers,
                    // after this handler has returned.
                    sendPieces(socket, std::make_shared<Reply>(std::move(reply)), 0);
                });
            }
        });
    }

    // The path is set directly after the port, so it must begin with a slash.
    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }

    // A complete answer with this status and body.
    static Reply answer(int status, const QByteArray& body,
                        const QByteArray& type = "application/xml; charset=utf-8") {
        // The length is computed from the body, so this answer is complete; tests that need a cut
        // or a wrongly declared one build their Reply by hand.
        return Reply{{"HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: " + type +
                      "\r\nContent-Length: " + QByteArray::number(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body}};
    }

    // Taken from the front, one for each request, so a test queues them in the order of its calls.
    std::deque<Reply> replies;
    std::optional<Reply> fallback;  // once `replies` are used up
    std::vector<QByteArray> requests;
    int connections = 0;

private:
    void sendPieces(QTcpSocket* socket, std::shared_ptr<Reply> reply, size_t index) {
        // All pieces are out. Closing still lets Qt send what is waiting in the socket's buffer;
        // stalling leaves the connection open, so the client can end just by its time-out, a
        // cancel or its own judgement of what it has read.
        if (index == reply->pieces.size()) {
            if (!reply->stallAfter)
                socket->disconnectFromHost();
            return;
        }
        socket->write(reply->pieces[index]);
        socket->flush();
        // The next piece goes out through the event loop, even with a pause of 0, so the client
        // can read in between. With the socket as context, the timer does nothing once the socket
        // is gone.
        QTimer::singleShot(reply->pauseMs, socket,
                           [this, socket, reply, index] { sendPieces(socket, reply, index + 1); });
    }

    // Declared last, so it goes first, and with it the sockets it owns, while the lists their
    // handlers write to still exist.
    QTcpServer m_server;
};

QByteArray multistatus(const QByteArray& inner) {
    return R"(<?xml version="1.0" encoding="utf-8"?><d:multistatus xmlns:d="DAV:">)" + inner +
           "</d:multistatus>";
}

QByteArray entry(const QByteArray& href, const QByteArray& etag) {
    // Href and tag are set in as they stand, so a caller passes text that is already valid XML.
    // That lets the tests write a quote as an entity or in a CDATA section.
    return "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop><d:getetag>" + etag +
           "</d:getetag></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
}

TEST(CardDavScriptedTest, PartialSyncResultsAskForMoreWithTheNewToken) {
    ScriptedHttp http;
    // A 507 on the book's own href, inside a 207, says that the server stopped before the end. It
    // must become the `more` flag, and neither an error nor a change to a card named /book/.
    http.replies.push_back(ScriptedHttp::answer(
        207, multistatus(entry("/book/a.vcf", "\"1\"") +
                         "<d:response><d:href>/book/</d:href>"
                         "<d:status>HTTP/1.1 507 Insufficient Storage</d:status></d:response>"
                         "<d:sync-token>tok-2</d:sync-token>")));
    CardDavClient client;
    const CardDavChanges changes = client.syncCollection(http.url("/book/"), "tok-1");
    ASSERT_FALSE(changes.error) << changes.error.message.toStdString();
    EXPECT_TRUE(changes.more);
    // The new token goes with `more`: asking again with tok-2 brings the rest, while tok-1 would
    // bring the same part again.
    EXPECT_EQ(changes.token, "tok-2");
    EXPECT_EQ(changes.changed, (std::vector<CardDavEntry>{{"/book/a.vcf", "\"1\""}}));

    // A listing cut short in the same way is not taken for the whole.
    http.replies.push_back(ScriptedHttp::answer(
        207, multistatus(entry("/book/a.vcf", "\"1\"") +
                         "<d:response><d:href>/book/</d:href>"
                         "<d:status>HTTP/1.1 507 Insufficient Storage</d:status></d:response>")));
    const CardDavListing listing = client.listCards(http.url("/book/"));
    ASSERT_FALSE(listing.error) << listing.error.message.toStdString();
    // Not an error, but a caller must not treat cards absent from such a listing as deleted.
    EXPECT_FALSE(listing.complete);
    EXPECT_EQ(listing.cards.size(), 1u);
}

TEST(CardDavScriptedTest, AnAnswerReadsTheSameInWhateverPiecesItComes) {
    // An answer is read as its bytes come: a piece may end anywhere, inside
    // a name, an entity or a card's text.
    const QByteArray body = multistatus(
        "<!-- listed -->" + entry("/book/a.vcf", "&quot;1&quot;") +
        "<d:response><d:href>/book/b.vcf</d:href>"
        "<d:status>HTTP/1.1 404 Not Found</d:status></d:response>"
        "<x:extra xmlns:x=\"urn:x\"><d:response><d:href>/elsewhere/c.vcf</d:href></d:response>"
        "</x:extra>" +
        entry("/book/c%20d.vcf", "<![CDATA[\"2\"]]>") + "<d:sync-token> tok-9 </d:sync-token>");
    const QByteArray head =
        "HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\n"
        "Content-Length: " +
        QByteArray::number(body.size()) + "\r\n\r\n";
    // One byte at a time cuts at every possible place, 7 and 64 cut at odd ones, and the full size
    // gives the result the others have to match.
    for (const qsizetype size : {qsizetype(1), qsizetype(7), qsizetype(64), body.size()}) {
        SCOPED_TRACE(size);
        ScriptedHttp::Reply reply{{head}, 1};
        // The last piece is whatever remains: 20 bytes in sevens go as 7, 7 and 6.
        for (qsizetype at = 0; at < body.size(); at += size)
            reply.pieces.push_back(body.mid(at, size));
        ScriptedHttp http;
        http.replies.push_back(reply);
        CardDavClient client;
        const CardDavChanges changes = client.syncCollection(http.url("/book/"), "tok-8");
        ASSERT_FALSE(changes.error) << changes.error.message.toStdString();
        // The %20 in the href stays as the server wrote it; entity, CDATA and padding are
        // resolved.
        EXPECT_EQ(changes.changed, (std::vector<CardDavEntry>{{"/book/a.vcf", "\"1\""},
                                                              {"/book/c%20d.vcf", "\"2\""}}));
        EXPECT_EQ(changes.removed, (std::vector<QString>{"/book/b.vcf"}));
        EXPECT_EQ(changes.token, "tok-9");
    }

    // A long answer that is there at once is read a piece per event, and
    // ends complete all the same.
    QByteArray many;
    for (int i = 0; i < 5000; ++i)
        many +=
            entry("/book/" + QByteArray::number(i) + ".vcf", "\"" + QByteArray::number(i) + "\"");
    ScriptedHttp http;
    http.replies.push_back(ScriptedHttp::answer(207, multistatus(many)));
    CardDavClient client;
    const CardDavListing listing = client.listCards(http.url("/book/"));
    ASSERT_FALSE(listing.error) << listing.error.message.toStdString();
    ASSERT_EQ(listing.cards.size(), 5000u);
    // The last entry, not just the count, shows that the end of the body was read.
    EXPECT_EQ(listing.cards.back(), (CardDavEntry{"/book/4999.vcf", "\"4999\""}));
}

TEST(CardDavScriptedTest, SyncFailuresAreToldApart) {
    struct Case {
        const char* name;
        ScriptedHttp::Reply reply;
        QByteArray token;
        Kind kind;
    };
    // Left open on purpose: each case adds its own condition element and the closing tag.
    const QByteArray davError = R"(<?xml version="1.0"?><d:error xmlns:d="DAV:">)";
    // The status alone does not decide the kind. A 403 has three outcomes, by the condition named
    // in its body or by the lack of one. A 500 counts against the token when one was sent, because
    // a fresh start may still work, and is a plain server error when none was. A 207 without a
    // token is malformed, since the caller could not continue from it.
    const std::vector<Case> cases{
        {"403 valid-sync-token",
         ScriptedHttp::answer(403, davError + "<d:valid-sync-token/></d:error>"), "t",
         Kind::TokenInvalid},
        {"500 on a token", ScriptedHttp::answer(500, "oops", "text/plain"), "t",
         Kind::TokenInvalid},
        {"500 without a token", ScriptedHttp::answer(500, "oops", "text/plain"), "",
         Kind::ServerError},
        {"403 supported-report",
         ScriptedHttp::answer(403, davError + "<d:supported-report/></d:error>"), "",
         Kind::SyncNotSupported},
        {"501", ScriptedHttp::answer(501, "", "text/plain"), "t", Kind::SyncNotSupported},
        {"507 for the request",
         ScriptedHttp::answer(507, davError + "<d:number-of-matches-within-limits/></d:error>"), "",
         Kind::TooManyResults},
        {"403 otherwise", ScriptedHttp::answer(403, "no", "text/plain"), "t", Kind::Forbidden},
        {"no token in the answer",
         ScriptedHttp::answer(207, multistatus(entry("/book/a", "\"1\""))), "",
         Kind::MalformedAnswer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHttp http;
        http.replies.push_back(c.reply);
        CardDavClient client;
        const CardDavChanges changes = client.syncCollection(http.url("/book/"), c.token);
        EXPECT_EQ(changes.error.kind, c.kind) << changes.error.message.toStdString();
        // An error hands out neither changes nor a token, so a caller cannot store a half-read
        // state or move on past changes it did not get.
        EXPECT_TRUE(changes.changed.empty());
        EXPECT_TRUE(changes.token.isEmpty());
    }
}

TEST(CardDavScriptedTest, HrefsOutsideTheAddressBookRefuseTheWholeAnswer) {
    // Each entry leaves the book in another way: by dot segments, plain or percent-encoded, by
    // another host although the path looks right, by a reference without a scheme, and by a name
    // that merely begins like the book's, which a plain prefix test for "/book" would let through.
    const std::vector<QByteArray> hrefs{
        "/other/a.vcf",
        "../a.vcf",
        "/book/../other/a.vcf",
        "/book/%2e%2e/other/a.vcf",
        "http://192.0.2.7/book/a.vcf",
        "//192.0.2.7/book/a.vcf",
        "/bookshelf/a.vcf",
    };
    for (const QByteArray& href : hrefs) {
        SCOPED_TRACE(href.toStdString());
        ScriptedHttp http;
        // Each answer also names a proper card, which is not kept either.
        const QByteArray body = multistatus(entry("/book/ok.vcf", "\"1\"") + entry(href, "\"2\"") +
                                            "<d:sync-token>t2</d:sync-token>");
        // The same answer twice, once for the listing and once for the sync call below.
        http.replies.push_back(ScriptedHttp::answer(207, body));
        http.replies.push_back(ScriptedHttp::answer(207, body));
        CardDavClient client;
        const CardDavListing listing = client.listCards(http.url("/book/"));
        EXPECT_EQ(listing.error.kind, Kind::OutsideCollection);
        EXPECT_TRUE(listing.cards.empty());
        const CardDavChanges changes = client.syncCollection(http.url("/book/"), "t1");
        EXPECT_EQ(changes.error.kind, Kind::OutsideCollection);
        EXPECT_TRUE(changes.changed.empty());
        // An href of the program's own that leaves the book is not sent at all.
        const CardDavPut put = client.put(http.url("/book/"), QString::fromUtf8(href), "x",
                                          CardDavClient::IfNoneMatchStar{});
        EXPECT_EQ(put.error.kind, Kind::OutsideCollection);
        // Still the two requests from before: the put was refused without reaching the responder.
        EXPECT_EQ(http.requests.size(), 2u);
    }
}

TEST(CardDavScriptedTest, CutOversizedAndMalformedAnswersAreErrors) {
    const QByteArray body =
        multistatus(entry("/book/a.vcf", "\"1\"") + entry("/book/b.vcf", "\"2\""));
    const QByteArray header = "HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\n";
    struct Case {
        const char* name;
        ScriptedHttp::Reply reply;
        Kind kind;
    };
    // The cases differ in how the end shows. With a length declared, an early close is a lost
    // connection; without one, a close is a normal end and just the broken XML gives the cut away.
    // The declared 900000 bytes are refused from the head, for the connection stays open and no
    // more comes, while the 300000 spaces have to be counted as they arrive. The entity case would
    // expand to a mere 50 letters (5 times 10) and is still refused: the declaration itself is
    // enough.
    const std::vector<Case> cases{
        {"closed before its length",
         {{header + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
           body.left(body.size() / 2)}},
         Kind::ConnectionLost},
        {"XML cut, no length",
         {{header + "Connection: close\r\n\r\n" + body.left(body.size() / 2)}},
         Kind::MalformedAnswer},
        {"declared too large",
         {{header + "Content-Length: 900000\r\n\r\n" + body}, 0, true},
         Kind::BodyTooLarge},
        {"too large, no length",
         {{header + "Connection: close\r\n\r\n<d:multistatus xmlns:d=\"DAV:\">" +
           QByteArray(300000, ' ')}},
         Kind::BodyTooLarge},
        {"an entity declared",
         ScriptedHttp::answer(207, R"(<?xml version="1.0"?><!DOCTYPE d:multistatus [)"
                                   R"(<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;">]>)"
                                   R"(<d:multistatus xmlns:d="DAV:"><d:response>)"
                                   "<d:href>/book/&b;.vcf</d:href></d:response></d:multistatus>"),
         Kind::MalformedAnswer},
        {"not a multistatus", ScriptedHttp::answer(207, "<html>hello</html>"),
         Kind::MalformedAnswer},
        // Qt asks again a few times, then gives up on the connection.
        {"not HTTP", {{"SSH-2.0-OpenSSH_9.2\r\n"}}, Kind::ConnectionLost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHttp http;
        // Qt sends a request again when the connection ends without an answer.
        http.fallback = c.reply;
        CardDavClient client;
        // Far above the small bodies here and below the 900000 and 300000 bytes of the two
        // oversized cases.
        client.setMaxResponseBytes(100000);
        const CardDavListing listing = client.listCards(http.url("/book/"));
        EXPECT_EQ(listing.error.kind, c.kind) << listing.error.message.toStdString();

        // Holds also for the cases whose bytes contained proper cards: nothing read before the
        // fault is handed out.
        EXPECT_TRUE(listing.cards.empty());
    }
}

TEST(CardDavScriptedTest, TheTimeOutCountsSilenceNotTheWholeAnswer) {
    const QByteArray body = multistatus(entry("/book/a.vcf", "\"1\""));
    const QByteArray head =
        "HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\n"
        "Content-Length: " +
        QByteArray::number(body.size()) + "\r\n\r\n";
    // An answer that trickles in for far longer than the time-out.
    ScriptedHttp::Reply slow{{head}, 100};
    for (qsizetype at = 0; at < body.size(); at += 6)
        slow.pieces.push_back(body.mid(at, 6));
    // Guards the premise: more than 30 pieces at 100 ms apart last at least 3 s. If the body were
    // shortened, the test could pass without showing anything.
    ASSERT_GT(slow.pieces.size(), 30u);
    ScriptedHttp http;
    http.replies.push_back(slow);
    CardDavClient client(std::chrono::seconds(2));
    const CardDavListing listing = client.listCards(http.url("/book/"));
    EXPECT_FALSE(listing.error) << listing.error.message.toStdString();
    EXPECT_EQ(listing.cards.size(), 1u);

    // A server that falls silent half-way.
    http.replies.push_back(ScriptedHttp::Reply{{head + body.left(40)}, 0, true});
    CardDavClient quick(std::chrono::milliseconds(300));
    const CardDavListing silent = quick.listCards(http.url("/book/"));
    EXPECT_EQ(silent.error.kind, Kind::TimedOut) << silent.error.message.toStdString();

    // An answer that is complete while a dialog opened meanwhile (here a
    // loop of its own) keeps the call from returning for longer than the
    // time-out.
    ScriptedHttp::Reply quickly{{head}, 20};
    for (qsizetype at = 0; at < body.size(); at += body.size() / 4 + 1)
        quickly.pieces.push_back(body.mid(at, body.size() / 4 + 1));
    http.replies.push_back(quickly);
    // Fires inside the client's own wait and holds it for 900 ms, three times the time-out. The
    // answer arrives during the nested loop, so when control returns both the finished answer and
    // the elapsed time are there, and the answer has to win.
    QTimer::singleShot(10, [] {
        QEventLoop dialog;
        QTimer::singleShot(900, &dialog, &QEventLoop::quit);
        dialog.exec();
    });
    // Uses the client that has just timed out, so this also shows that a failed call leaves it
    // usable.
    const CardDavListing afterDialog = quick.listCards(http.url("/book/"));
    EXPECT_FALSE(afterDialog.error) << afterDialog.error.message.toStdString();
    EXPECT_EQ(afterDialog.cards.size(), 1u);
}

TEST(CardDavScriptedTest, CancelEndsAWaitingCall) {
    ScriptedHttp http;
    // The status line breaks off and the connection stays open, so the call is still waiting when
    // the timer below cancels it.
    http.replies.push_back(ScriptedHttp::Reply{{"HTTP/1.1 207 Multi"}, 0, true});
    CardDavClient client;
    // Runs from the event loop that the waiting call turns, on the same thread.
    QTimer::singleShot(100, [&] { client.cancel(); });
    const CardDavListing listing = client.listCards(http.url("/book/"));
    EXPECT_EQ(listing.error.kind, Kind::Canceled);
}

// Both real servers send an ETag for every card they store; a server that
// changes a card as it stores it may send none.
TEST(CardDavScriptedTest, APutAnsweredWithoutAnEtagSaysSo) {
    ScriptedHttp http;
    http.replies.push_back({{"HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n"}});
    CardDavClient client;
    const CardDavPut put = client.put(http.url("/book/"), "/book/a.vcf", plainCard("a", "Ann"),
                                      CardDavClient::IfNoneMatchStar{});
    EXPECT_FALSE(put.error) << put.error.message.toStdString();
    // No tag is a state of its own, kept apart from an empty one: the caller knows that it has to
    // ask the server before its next conditional write.
    EXPECT_FALSE(put.etag.has_value());
    // The client does not fetch the missing tag itself; the put remains a single request.
    ASSERT_EQ(http.requests.size(), 1u);
    EXPECT_TRUE(http.requests[0].startsWith("PUT /book/a.vcf HTTP/1.1\r\n"));
    EXPECT_TRUE(http.requests[0].contains("\r\nIf-None-Match: *\r\n"));
}

TEST(CardDavScriptedTest, ThePasswordGoesOnlyIntoTheAuthorizationHeader) {
    ScriptedHttp http;
    http.replies.push_back(ScriptedHttp::answer(404, "", "text/plain"));
    CardDavClient client;
    client.setCredentials(QStringLiteral("ann"), QStringLiteral("s3cret-pw"));
    const CardDavListing listing = client.listCards(http.url("/book/"));
    EXPECT_EQ(listing.error.kind, Kind::NotFound);
    EXPECT_FALSE(listing.error.message.contains(QLatin1String("s3cret-pw")));
    // The one request already carries the credentials, so they are sent without waiting for a 401
    // to ask for them.
    ASSERT_EQ(http.requests.size(), 1u);
    const QByteArray request = http.requests[0];
    EXPECT_TRUE(request.contains("\r\nAuthorization: Basic " +
                                 QByteArray("ann:s3cret-pw").toBase64() + "\r\n"))
        << request.toStdString();
    // Counted, so that the encoded form cannot also have slipped into the address, another header
    // or the body.
    EXPECT_EQ(request.count(QByteArray("ann:s3cret-pw").toBase64()), 1);
    EXPECT_FALSE(request.contains("s3cret-pw"));
}

TEST(CardDavScriptedTest, DiscoveryFollowsRedirectsOnlyOnTheSameServer) {
    // Two responders on the same host with different ports: for the client the port is part of
    // what makes a server the same.
    ScriptedHttp elsewhere;
    ScriptedHttp http;
    http.replies.push_back(ScriptedHttp::Reply{
        {"HTTP/1.1 301 Moved\r\nLocation: " + elsewhere.url("/dav/").toEncoded() +
         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"}});
    CardDavClient client;
    // With credentials set, following the redirect would mean offering them to a different server.
    client.setCredentials(QStringLiteral("ann"), QStringLiteral("pw"));
    const CardDavDiscovery found = client.discover(http.url("/.well-known/carddav").toString());
    EXPECT_EQ(found.error.kind, Kind::OutsideCollection) << found.error.message.toStdString();
    // Not even a connection was opened, so the refusal came before the new address was tried.
    EXPECT_EQ(elsewhere.connections, 0);
}

TEST(CardDavAddressTest, PlainHttpOnlyToThisComputer) {
    struct Case {
        const char* url;
        bool allowed;
    };
    for (const Case& c : std::vector<Case>{
             {"https://dav.example.org/", true},
             {"https://192.0.2.1:8443/dav/", true},
             {"http://127.0.0.1:5232/", true},
             {"http://127.8.9.10/", true},
             {"http://[::1]:8080/", true},
             {"http://localhost/", true},
             {"http://LocalHost:80/", true},
             {"http://dav.example.org/", false},
             {"http://192.0.2.1/", false},
             {"http://10.0.0.1/", false},
             {"http://localhost.example.org/", false},
             {"http://127.0.0.1.example.org/", false},
             {"http://[::2]/", false},
             {"ftp://127.0.0.1/", false},
             {"file:///tmp/book/", false},
         }) {
        EXPECT_EQ(isAllowedCardDavUrl(QUrl(QString::fromLatin1(c.url))), c.allowed) << c.url;
    }
    // Refused before any request: an attempt to connect would fail
    // otherwise (an address of the documentation range never answers).
    CardDavClient client;
    // Listing, discovery and writing are each tried, since every one of them must make the check
    // itself before it connects.
    EXPECT_EQ(client.listCards(QUrl("http://192.0.2.1/book/")).error.kind, Kind::InsecureAddress);
    EXPECT_EQ(client.discover(QStringLiteral("http://192.0.2.1")).error.kind,
              Kind::InsecureAddress);
    EXPECT_EQ(client.put(QUrl("http://192.0.2.1/book/"), "/book/a.vcf", "x", "\"1\"").error.kind,
              Kind::InsecureAddress);
}

TEST(CardDavAddressTest, AClosedPortIsConnectionRefused) {
    // A port bound here but not listening: no other test can take it.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    // The port stays 0 from the zeroed struct, so bind picks a free one and getsockname tells
    // which.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const quint16 port = ntohs(address.sin_port);
    // The socket stays open until the call is over: while it holds the port without listening, the
    // system refuses connections to it at once.
    CardDavClient client;
    const CardDavListing listing =
        client.listCards(QUrl(QStringLiteral("http://127.0.0.1:%1/book/").arg(port)));
    EXPECT_EQ(listing.error.kind, Kind::ConnectionRefused) << listing.error.message.toStdString();
    ::close(fd);
}

}  // namespace
