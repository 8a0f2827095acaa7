// SPDX-License-Identifier: GPL-3.0-or-later
// The two-way sync against real Radicale and Xandikos servers: phonebooks
// in temporary folders, saved and loaded again after every sync as the
// program does, and a third client (a phone) that changes the address book
// straight through the CardDAV client. After each step the phonebooks and
// the server hold the same contacts, none twice, and the cards keep what
// the phonebook has no field for.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/cards/cardbook.h"
#include "core/cards/cardstore.h"
#include "core/exchange/vcard.h"
#include "core/model/phonebookfile.h"
#include "core/model/phonebooklist.h"
#include "core/model/statusreporter.h"
#include "core/sync/carddavclient.h"
#include "core/sync/syncengine.h"
#include "support/carddavserver.h"
#include "support/curlphone.h"
#include "support/fixturecards.h"
#include "support/keptbook.h"

namespace {

using Server = CardDavServer::Kind;
using Outcome = SyncReport::Outcome;

// A card as a phone keeps it: a note, a folded photo, more numbers than
// the record holds, a property of another program, the UID.
QByteArray phoneCard(const QByteArray& uid, const QByteArray& name, const QByteArray& org = {}) {
    const QByteArray folded = QByteArray::fromStdString(fixturecards::foldedPhoto(300));
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nFN:" + name + "\r\nN:" + name +
           ";;;;\r\n" + (org.isEmpty() ? QByteArray() : "ORG:" + org + "\r\n") +
           "NOTE:Met at the fair\\, hall 3\r\n" + folded +
           "TEL;TYPE=WORK:+49 30 1234567\r\nTEL;TYPE=CELL:+49 170 7654321\r\n"
           "TEL;TYPE=HOME:+49 30 7777\r\nX-PHONETIC-LAST-NAME:Myuller\r\nEND:VCARD\r\n";
}

// A contact's fields as one line, for comparing sides.
std::string line(const Contact& c) {
    std::string s;
    for (int f = 0; f < kContactFieldCount; ++f)
        s += std::string(c.text(static_cast<ContactField>(f))) + "|";
    return s + std::to_string(c.category());
}

Contact contactOf(const QByteArray& card) {
    KeptCards read = readVCardsKeeping(card.toStdString());
    EXPECT_EQ(read.contacts.size(), 1u);
    return read.contacts.empty() ? Contact() : read.contacts.front();
}

struct Questions : SyncQuestions {
    bool firstAnswer = true;
    bool emptiedAnswer = true;
    std::vector<FirstSyncCounts> firstAsked;
    int emptiedAsked = 0;
    bool confirmFirstSync(const FirstSyncCounts& counts) override {
        firstAsked.push_back(counts);
        return firstAnswer;
    }
    bool confirmEmptiedBook(int64_t, int64_t, size_t) override {
        ++emptiedAsked;
        return emptiedAnswer;
    }
};

// One phonebook with its kept cards, as a copy of the program holds it.
struct Book : KeptBook {
    using KeptBook::KeptBook;

    std::multiset<std::string> lines() const {
        std::multiset<std::string> all;
        for (int i = 0; i < list.count(); ++i)
            all.insert(line(*list.contactAt(i)));
        return all;
    }
    int find(std::string_view name) const {
        for (int i = 0; i < list.count(); ++i)
            if (list.contactAt(i)->name() == name)
                return i;
        return -1;
    }
};

std::unique_ptr<Book> load(const QString& file) {
    return loadKeptBook<Book>(file);
}

void save(Book& b) {
    saveKeptBook(b);
}

class SyncTest : public ::testing::TestWithParam<Server> {
protected:
    void SetUp() override {
        if (!CardDavServer::available(GetParam()))
            GTEST_SKIP() << CardDavServer::program(GetParam()).toStdString() << " is missing";
        server = std::make_unique<CardDavServer>(GetParam());
        QString why;
        ASSERT_TRUE(server->start(&why)) << why.toStdString();
        phone.setCredentials(server->user(), server->password());
        ASSERT_TRUE(dir.isValid());
    }

    // A new phonebook in a folder of its own, saved once with `contacts`.
    std::unique_ptr<Book> newBook(const QString& name, const std::vector<Contact>& contacts) {
        const QString file = dir.filePath(name + ".tvd");
        auto b = std::make_unique<Book>(file);
        for (const Contact& c : contacts)
            b->list.append(c);
        save(*b);
        return load(file);
    }

    // One sync, not saved yet.
    SyncReport syncOnly(Book& b, SyncConflictPolicy policy = SyncConflictPolicy::ServerWins) {
        CardDavClient client;
        client.setCredentials(server->user(), server->password());
        SyncEngine engine(client, b.list, b.cards, questions);
        engine.setConflictPolicy(policy);
        const SyncReport r = engine.sync(server->addressBook());
        EXPECT_NE(r.outcome, Outcome::Failed)
            << r.error.message.toStdString() << " " << r.storeError.toStdString();
        return r;
    }
    // One sync, then the save and a load, as the program would run them.
    SyncReport sync(std::unique_ptr<Book>& b,
                    SyncConflictPolicy policy = SyncConflictPolicy::ServerWins) {
        const SyncReport r = syncOnly(*b, policy);
        save(*b);
        b = load(b->file);
        return r;
    }

    QString href(const QByteArray& uid) const {
        return CardDavClient::newCardHref(server->addressBook(), QString::fromUtf8(uid));
    }
    void phonePut(const QByteArray& uid, const QByteArray& card) {
        const CardDavPut put =
            phone.put(server->addressBook(), href(uid), card, CardDavClient::IfNoneMatchStar{});
        ASSERT_FALSE(put.error) << put.error.message.toStdString();
    }
    // Every card on the server by href.
    std::map<QString, CardDavCard> serverCards() {
        const CardDavListing l = phone.listCards(server->addressBook());
        EXPECT_FALSE(l.error) << l.error.message.toStdString();
        std::vector<QString> hrefs;
        for (const CardDavEntry& e : l.cards)
            hrefs.push_back(e.href);
        std::map<QString, CardDavCard> all;
        if (hrefs.empty())
            return all;
        const CardDavCards got = phone.multiget(server->addressBook(), hrefs);
        EXPECT_FALSE(got.error) << got.error.message.toStdString();
        for (const CardDavCard& c : got.cards)
            all.emplace(c.href, c);
        return all;
    }
    std::multiset<std::string> serverLines() {
        std::multiset<std::string> all;
        for (const auto& [h, c] : serverCards())
            all.insert(line(contactOf(c.text)));
        return all;
    }
    // The server's card whose text holds `what`.
    CardDavCard serverCardWith(const QByteArray& what) {
        for (const auto& [h, c] : serverCards())
            if (c.text.contains(what))
                return c;
        ADD_FAILURE() << "no card with " << what.toStdString();
        return {};
    }
    // The phone changes a card: `from` replaced by `to` in its text.
    void phoneEdit(const QByteArray& what, const QByteArray& from, const QByteArray& to) {
        const CardDavCard c = serverCardWith(what);
        QByteArray text = c.text;
        ASSERT_TRUE(text.contains(from)) << text.toStdString();
        text.replace(from, to);
        const CardDavPut put = phone.put(server->addressBook(), c.href, text, c.etag);
        ASSERT_FALSE(put.error) << put.error.message.toStdString();
    }
    void phoneRemove(const QByteArray& what) {
        const CardDavCard c = serverCardWith(what);
        const CardDavRemove r = phone.remove(server->addressBook(), c.href, c.etag);
        ASSERT_FALSE(r.error) << r.error.message.toStdString();
    }
    void edit(Book& b, std::string_view name, ContactField f, std::string_view text) {
        const int i = b.find(name);
        ASSERT_GE(i, 0) << name;
        Contact c = *b.list.contactAt(i);
        c.setText(f, text);
        b.list.setContact(i, c);
    }

    std::unique_ptr<CardDavServer> server;
    CardDavClient phone;
    QTemporaryDir dir;
    Questions questions;
};

const Contact kAnn = Contact::make("Ann Lee", "Lee Ltd", "555 100", "", "ann@example.org", "");
const Contact kCarl = Contact::make("Carl Day", "", "555 300", "", "", "1 Main St");

TEST_P(SyncTest, FirstSyncBindsEqualContactsAndChangesNothingBeforeOk) {
    // The phone has Bob and a card with Ann's fields; here are Ann and Carl.
    phonePut("bob", phoneCard("bob", "Bob Ray"));
    const QByteArray annCard =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann\r\nFN:Ann Lee\r\n"
        "N:Lee;Ann;;;\r\nORG:Lee Ltd\r\nTEL:555 100\r\n"
        "EMAIL:ann@example.org\r\nNOTE:kept\r\nEND:VCARD\r\n";
    phonePut("ann", annCard);
    auto b = newBook("one", {contactOf(annCard), kCarl});
    const auto serverBefore = serverCards();
    const auto hereBefore = b->lines();
    const size_t unsavedBefore = b->cards.unsavedEntries();

    questions.firstAnswer = false;
    EXPECT_EQ(sync(b).outcome, Outcome::Declined);
    // The cards fetched to count them are let go again, not left for a save.
    EXPECT_EQ(b->cards.unsavedEntries(), unsavedBefore);
    ASSERT_EQ(questions.firstAsked.size(), 1u);
    EXPECT_EQ(questions.firstAsked[0], (FirstSyncCounts{1, 1, 1}));
    EXPECT_EQ(firstSyncQuestion(questions.firstAsked[0]),
              "1 contacts will be sent to the server, 1 cards will be added here, 1 are the "
              "same on both");
    EXPECT_EQ(b->lines(), hereBefore);
    EXPECT_EQ(serverCards().size(), serverBefore.size());

    questions.firstAnswer = true;
    const SyncReport r = sync(b);
    EXPECT_EQ(r.outcome, Outcome::Done);
    EXPECT_EQ(r.sentNew, 1u);
    EXPECT_EQ(r.received, 1u);
    EXPECT_EQ(b->list.count(), 3);
    EXPECT_EQ(b->lines(), serverLines());
    // Ann was bound, not sent: her card is the phone's, with its note.
    EXPECT_EQ(serverCards().at(href("ann")).text, serverBefore.at(href("ann")).text);

    // Nothing changed: nothing asked, sent or taken.
    const SyncReport again = sync(b);
    EXPECT_EQ(questions.firstAsked.size(), 2u);
    EXPECT_EQ(again.sentNew + again.sentChanged + again.received, 0u);
    EXPECT_EQ(b->lines(), serverLines());
}

TEST_P(SyncTest, EditsOnEachSideGoAcrossKeepingWhatThePhonebookHasNoFieldFor) {
    phonePut("jm", phoneCard("jm-1", "Jurgen Muller", "Fair GmbH"));
    auto b = newBook("one", {kAnn});
    sync(b);
    ASSERT_EQ(b->list.count(), 2);

    // Here: Jurgen's company and a new contact; there: Ann's name.
    edit(*b, "Jurgen Muller", ContactField::Company, "Expo AG");
    b->list.append(kCarl);
    phoneEdit("Lee Ltd", "ann@example.org", "ann@phone.example");
    const SyncReport r = sync(b);
    EXPECT_EQ(r.sentChanged, 1u);
    EXPECT_EQ(r.sentNew, 1u);
    EXPECT_EQ(b->list.contactAt(b->find("Ann Lee"))->email(), "ann@phone.example");
    EXPECT_EQ(b->lines(), serverLines());

    const QByteArray jm = serverCardWith("Jurgen").text;
    for (const char* kept : {"UID:jm-1", "NOTE:Met at the fair\\, hall 3", "X-PHONETIC-LAST-NAME",
                             "+49 170 7654321", "+49 30 7777", "ORG:Expo AG"})
        EXPECT_TRUE(jm.contains(kept)) << kept << "\n" << jm.toStdString();
    const QByteArray photo = QByteArray(phoneCard("x", "y")).replace("\r\n ", "");
    EXPECT_TRUE(
        QByteArray(jm).replace("\r\n ", "").contains(photo.mid(photo.indexOf("PHOTO"), 200)));
    // The card sent for the new contact has a UID of its own.
    EXPECT_TRUE(serverCardWith("1 Main St").text.contains("UID:"));
}

TEST_P(SyncTest, ChangesOnBothSidesMergeFieldByFieldAndFollowThePolicy) {
    struct Case {
        SyncConflictPolicy policy;
        std::multiset<std::string> names;  // of the contacts here after the sync
        const char* company;               // Ann's, or the first Ann's
    };
    const Case cases[] = {
        {SyncConflictPolicy::ServerWins, {"Ann Lee"}, "Server Co"},
        {SyncConflictPolicy::ThisComputerWins, {"Ann Lee"}, "Here Co"},
        {SyncConflictPolicy::KeepBoth, {"Ann Lee", "Ann Lee"}, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        // A phonebook of its own on a server emptied of the last case's cards.
        for (const auto& [h, card] : serverCards())
            phone.remove(server->addressBook(), h, card.etag);
        auto b = newBook(QString::number(n++), {kAnn});
        sync(b);
        // The same field on both sides, and one field each.
        edit(*b, "Ann Lee", ContactField::Company, "Here Co");
        edit(*b, "Ann Lee", ContactField::Phone, "555 999");
        phoneEdit("555 100", "ORG:Lee Ltd", "ORG:Server Co");
        phoneEdit("555 100", "ann@example.org", "ann@server.example");
        sync(b, c.policy);

        std::multiset<std::string> names;
        for (int i = 0; i < b->list.count(); ++i)
            names.insert(std::string(b->list.contactAt(i)->name()));
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(b->lines(), serverLines());
        if (c.company) {
            const Contact& ann = *b->list.contactAt(0);
            EXPECT_EQ(ann.company(), c.company);
            EXPECT_EQ(ann.phone(), "555 999");
            EXPECT_EQ(ann.email(), "ann@server.example");
        } else {
            // One with the server's fields, one with those here.
            std::set<std::string> companies;
            for (int i = 0; i < 2; ++i)
                companies.insert(std::string(b->list.contactAt(i)->company()));
            EXPECT_EQ(companies, (std::set<std::string>{"Here Co", "Server Co"}));
        }
    }
}

TEST_P(SyncTest, DeletesGoAcrossUnlessTheOtherSideChangedTheContact) {
    auto b = newBook("one", {kAnn, kCarl, Contact::make("Dora", "", "", "", "", ""),
                             Contact::make("Emil", "", "", "", "", "")});
    sync(b);
    ASSERT_EQ(serverCards().size(), 4u);

    // Deleted here: Ann (unchanged there), Carl (changed there since).
    b->list.remove(b->find("Ann Lee"));
    b->list.remove(b->find("Carl Day"));
    phoneEdit("1 Main St", "1 Main St", "2 Main St");
    // Deleted there: Dora (unchanged here), Emil (changed here since).
    phoneRemove("FN:Dora");
    edit(*b, "Emil", ContactField::Phone, "555 500");
    save(*b);  // the deletions become tombstones in the store
    b = load(b->file);

    const SyncReport r = sync(b);
    EXPECT_EQ(questions.emptiedAsked, 0);
    EXPECT_EQ(r.deletedThere, 1u);
    EXPECT_EQ(r.deletedHere, 1u);
    EXPECT_LT(b->find("Ann Lee"), 0);
    EXPECT_LT(b->find("Dora"), 0);
    ASSERT_GE(b->find("Carl Day"), 0);
    EXPECT_NE(line(*b->list.contactAt(b->find("Carl Day"))).find("2 Main St"), std::string::npos);
    ASSERT_GE(b->find("Emil"), 0);
    EXPECT_EQ(b->list.contactAt(b->find("Emil"))->phone(), "555 500");
    EXPECT_EQ(b->lines(), serverLines());
    EXPECT_EQ(b->list.count(), 2);

    // Settled: the next sync changes nothing.
    const SyncReport again = sync(b);
    EXPECT_EQ(again.deletedHere + again.deletedThere + again.sentNew + again.received, 0u);

    // A contact that came from the server and was deleted before any save:
    // its card goes at the next sync.
    phonePut("fred", phoneCard("fred", "Fred"));
    syncOnly(*b);
    ASSERT_GE(b->find("Fred"), 0);
    b->list.remove(b->find("Fred"));
    save(*b);
    b = load(b->file);
    EXPECT_EQ(sync(b).deletedThere, 1u);
    EXPECT_EQ(serverCards().size(), 2u);
    EXPECT_EQ(b->lines(), serverLines());
}

TEST_P(SyncTest, AnEmptiedAddressBookDeletesNothingHereUnlessTheUserSaysSo) {
    std::vector<Contact> four;
    for (const char* name : {"Alpha", "Beta", "Gamma", "Delta"})
        four.push_back(Contact::make(name, "", "", "", "", ""));
    auto b = newBook("one", four);
    sync(b);
    for (const char* name : {"FN:Alpha", "FN:Beta", "FN:Gamma"})
        phoneRemove(name);

    questions.emptiedAnswer = false;
    EXPECT_EQ(sync(b).outcome, Outcome::Declined);
    EXPECT_EQ(questions.emptiedAsked, 1);
    EXPECT_EQ(b->list.count(), 4);
    EXPECT_EQ(serverCards().size(), 1u);  // and nothing sent back either

    // Asked again at the next sync; deleted once the user agrees.
    phoneRemove("FN:Delta");
    questions.emptiedAnswer = true;
    const SyncReport r = sync(b);
    EXPECT_EQ(questions.emptiedAsked, 2);
    EXPECT_EQ(r.deletedHere, 4u);
    EXPECT_EQ(b->list.count(), 0);
}

TEST_P(SyncTest, AnUnknownTokenListsTheBookAgainWithoutDuplicates) {
    phonePut("bob", phoneCard("bob", "Bob Ray"));
    auto b = newBook("one", {kAnn});
    sync(b);
    {
        CardStore s(b->cards.storeFile());
        CardSyncState state = s.readSyncState();
        ASSERT_FALSE(state.url.empty());
        state.token = "http://example.invalid/sync/unknown-token";
        CardStoreChange change;
        change.syncState = &state;
        s.write(change);
    }
    b = load(b->file);
    phoneEdit("Bob Ray", "Bob Ray", "Bob Ray Jr");
    const SyncReport r = sync(b);
    EXPECT_EQ(r.outcome, Outcome::Done);
    EXPECT_EQ(r.sentNew, 0u);
    EXPECT_EQ(r.received, 1u);
    EXPECT_GE(b->find("Bob Ray Jr"), 0);
    EXPECT_EQ(b->list.count(), 2);
    EXPECT_EQ(b->lines(), serverLines());
}

TEST_P(SyncTest, ASyncWhoseResultWasNeverSavedIsResumedWithoutDuplicates) {
    phonePut("bob", phoneCard("bob", "Bob Ray"));
    auto b = newBook("one", {kAnn, kCarl});
    {
        // The sync runs, then the program is killed before the save.
        CardDavClient client;
        client.setCredentials(server->user(), server->password());
        SyncEngine engine(client, b->list, b->cards, questions);
        ASSERT_EQ(engine.sync(server->addressBook()).outcome, Outcome::Done);
    }
    ASSERT_EQ(serverCards().size(), 3u);
    b = load(b->file);
    ASSERT_EQ(b->list.count(), 2);

    const SyncReport r = sync(b);
    EXPECT_EQ(r.outcome, Outcome::Done);
    EXPECT_EQ(b->list.count(), 3);
    EXPECT_EQ(serverCards().size(), 3u);
    EXPECT_EQ(b->lines(), serverLines());
    // And settled for good.
    sync(b);
    EXPECT_EQ(serverCards().size(), 3u);
    EXPECT_EQ(b->list.count(), 3);
}

TEST_P(SyncTest, ACardChangedThereSinceThisSideSawItIsNeitherOverwrittenNorDeleted) {
    auto b = newBook("one", {kAnn, kCarl});
    sync(b);
    {
        // Tags this side holds that the server's cards no longer have, as
        // when they changed between a listing and a write.
        CardStore s(b->cards.storeFile());
        std::vector<CardEntry> all = s.readAll();
        ASSERT_EQ(all.size(), 2u);
        for (CardEntry& e : all)
            e.etag = "\"stale\"";
        s.write(all);
    }
    b = load(b->file);
    edit(*b, "Ann Lee", ContactField::Phone, "555 999");
    b->list.remove(b->find("Carl Day"));

    const SyncReport r = sync(b);
    EXPECT_EQ(r.outcome, Outcome::Done);
    EXPECT_EQ(r.deletedThere, 0u);
    // Ann's change was merged into the server's card and sent with its tag;
    // Carl's card came back instead of going.
    EXPECT_TRUE(serverCardWith("Lee Ltd").text.contains("555 999"));
    EXPECT_GE(b->find("Carl Day"), 0);
    EXPECT_EQ(b->list.count(), 2);
    EXPECT_EQ(b->lines(), serverLines());
    const SyncReport again = sync(b);
    EXPECT_EQ(again.sentNew + again.sentChanged + again.received, 0u);
}

TEST_P(SyncTest, CardsWithoutUidOrWithABrokenLineAreTakenOrLeftAloneNeverLost) {
    auto b = newBook("one", {kAnn});
    sync(b);
    // What other clients may store: no UID, a line without a colon.
    const CardDavPut noUid = phone.put(
        server->addressBook(), href("no-uid"),
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Nemo\r\nN:Nemo;;;;\r\nTEL:555 700\r\nEND:VCARD\r\n",
        CardDavClient::IfNoneMatchStar{});
    const CardDavPut broken = phone.put(server->addressBook(), href("broken"),
                                        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:broken\r\nFN:Odd\r\n"
                                        "N:Odd;;;;\r\nthis line has no colon\r\nEND:VCARD\r\n",
                                        CardDavClient::IfNoneMatchStar{});
    if (GetParam() == Server::Radicale) {
        // Radicale refuses both: nothing of the kind reaches a sync.
        EXPECT_EQ(noUid.error.httpStatus, 400);
        EXPECT_EQ(broken.error.httpStatus, 400);
        return;
    }
    ASSERT_FALSE(noUid.error || broken.error);
    const size_t there = serverCards().size();

    sync(b);
    EXPECT_EQ(serverCards().size(), there);
    ASSERT_GE(b->find("Nemo"), 0);
    EXPECT_GE(b->find("Odd"), 0);
    // Sent back with the change here, and a UID of its own from then on.
    edit(*b, "Nemo", ContactField::Phone, "555 701");
    sync(b);
    const QByteArray nemo = serverCardWith("FN:Nemo").text;
    EXPECT_TRUE(nemo.contains("555 701") && nemo.contains("UID:")) << nemo.toStdString();
    EXPECT_EQ(serverCards().size(), there);
    EXPECT_EQ(b->lines(), serverLines());
}

// Calls `then` as the n-th new card from now on goes out (a PUT with
// If-None-Match), before it is sent.
void atNewCard(CardDavClient& client, int n, std::function<void()> then) {
    client.setRequestObserver([n, then = std::move(then), seen = 0](
                                  const QByteArray& verb, const QUrl&, const QByteArray&,
                                  const QList<std::pair<QByteArray, QByteArray>>& headers) mutable {
        const bool isNew = std::any_of(headers.begin(), headers.end(),
                                       [](const auto& h) { return h.first == "If-None-Match"; });
        if (verb == "PUT" && isNew && ++seen == n)
            then();
    });
}

TEST_P(SyncTest, ASyncKilledBetweenItsRequestsIsResumedWithoutDuplicatesOrLosses) {
    auto b = newBook("one", {kAnn});
    sync(b);
    // An imported card (its entry saved with it) and three typed contacts.
    KeptCards imported = readVCardsKeeping(phoneCard("imp-1", "Alpha").toStdString());
    b->list.append(imported.contacts[0],
                   b->cards.keepCard(imported.contacts[0], std::move(imported.origins[0])));
    for (const char* name : {"Beta", "Gamma", "Delta"})
        b->list.append(Contact::make(name, "", "555 1", "", "", ""));
    save(*b);
    b = load(b->file);
    phoneEdit("Lee Ltd", "ann@example.org", "ann@phone.example");
    {
        // The new cards recorded, two of them sent, then the program dies
        // as the third goes out; nothing of the run is saved.
        CardDavClient client;
        client.setCredentials(server->user(), server->password());
        SyncEngine engine(client, b->list, b->cards, questions);
        atNewCard(client, 3, [] {
            throw CardStoreError(CardStoreError::Kind::Other, QStringLiteral("killed"));
        });
        const SyncReport r = engine.sync(server->addressBook());
        EXPECT_EQ(r.outcome, Outcome::Failed);
        EXPECT_EQ(r.sentNew, 2u);
    }
    ASSERT_EQ(serverCards().size(), 3u);
    b = load(b->file);
    // Edited before the next sync: found again by the UID recorded with its href.
    edit(*b, "Alpha", ContactField::Company, "Alpha Inc");

    const SyncReport r = sync(b);
    EXPECT_EQ(r.outcome, Outcome::Done);
    EXPECT_EQ(b->list.count(), 5);
    EXPECT_EQ(serverCards().size(), 5u);
    EXPECT_EQ(b->lines(), serverLines());
    EXPECT_EQ(b->list.contactAt(b->find("Ann Lee"))->email(), "ann@phone.example");
    EXPECT_TRUE(serverCardWith("UID:imp-1").text.contains("ORG:Alpha Inc"));
}

TEST_P(SyncTest, AServerKilledInTheMiddleOfASyncAndStartedAgainEndsWithoutDuplicatesOrLosses) {
    phonePut("bob", phoneCard("bob", "Bob Ray"));
    auto b = newBook("one", {kAnn, kCarl});
    sync(b);
    // Here: Ann edited, Carl deleted, three new contacts; there: Bob edited.
    edit(*b, "Ann Lee", ContactField::Phone, "555 999");
    b->list.remove(b->find("Carl Day"));
    for (const char* name : {"Beta", "Gamma", "Delta"})
        b->list.append(Contact::make(name, "", "555 1", "", "", ""));
    save(*b);
    b = load(b->file);
    phoneEdit("Bob Ray", "Bob Ray", "Bob Ray Jr");
    {
        // Ann's change and two new cards reach the server, then it dies
        // as the third goes out; what the sync did is written, as the
        // program writes it at exit.
        CardDavClient client(std::chrono::milliseconds(3000));
        client.setCredentials(server->user(), server->password());
        SyncEngine engine(client, b->list, b->cards, questions);
        atNewCard(client, 3, [this] { server->kill(); });
        const SyncReport r = engine.sync(server->addressBook());
        EXPECT_EQ(r.outcome, Outcome::Failed);
        EXPECT_EQ(r.sentNew, 2u);
        EXPECT_EQ(r.sentChanged, 1u);
    }
    save(*b);
    b = load(b->file);
    QString why;
    ASSERT_TRUE(server->restart(&why)) << why.toStdString();

    const SyncReport r = sync(b);
    EXPECT_EQ(r.outcome, Outcome::Done);
    EXPECT_EQ(b->lines(), serverLines());
    EXPECT_EQ(b->list.count(), 5);
    EXPECT_EQ(serverCards().size(), 5u);
    EXPECT_EQ(b->list.contactAt(b->find("Ann Lee"))->phone(), "555 999");
    EXPECT_LT(b->find("Carl Day"), 0);
    EXPECT_GE(b->find("Bob Ray Jr"), 0);
    const SyncReport again = sync(b);
    EXPECT_EQ(again.sentNew + again.sentChanged + again.received + again.deletedThere, 0u);
}

// Refuses the next request: the user's password turns wrong.
CardDavClient* g_refusing = nullptr;
void refuseFromNow(size_t) {
    g_refusing->setCredentials(QStringLiteral("nobody"), QStringLiteral("wrong"));
}

TEST_P(SyncTest, ANewCardWhoseSendingFailedIsSentAgainNotDeletedHere) {
    if (GetParam() == Server::Xandikos)
        GTEST_SKIP() << "Xandikos asks for no password";
    auto b = newBook("one", {kAnn});
    sync(b);
    b->list.append(kCarl);
    {
        // Carl's card is recorded, then its PUT is refused.
        CardDavClient client;
        client.setCredentials(server->user(), server->password());
        SyncEngine engine(client, b->list, b->cards, questions);
        g_refusing = &client;
        setCardStoreWriteSeam(refuseFromNow);
        const SyncReport r = engine.sync(server->addressBook());
        setCardStoreWriteSeam(nullptr);
        EXPECT_EQ(r.outcome, Outcome::Failed);
        EXPECT_EQ(r.error.kind, CardDavError::Kind::Unauthorized);
    }
    save(*b);
    {
        // And the next sync lists the address book whole, without Carl.
        CardStore s(b->cards.storeFile());
        CardSyncState state = s.readSyncState();
        state.token.clear();
        CardStoreChange change;
        change.syncState = &state;
        s.write(change);
    }
    b = load(b->file);
    sync(b);
    EXPECT_GE(b->find("Carl Day"), 0);
    EXPECT_EQ(b->lines(), serverLines());
    EXPECT_EQ(serverCards().size(), 2u);
}

TEST_P(SyncTest, AServerThatDoesNotAnswerChangesNothingOnEitherSide) {
    phonePut("bob", phoneCard("bob", "Bob Ray"));
    auto b = newBook("one", {kAnn, kCarl});
    sync(b);
    b->list.remove(b->find("Carl Day"));
    edit(*b, "Ann Lee", ContactField::Phone, "555 999");
    const auto before = b->lines();
    const CardSyncState state = b->cards.syncState();
    server->stop();

    CardDavClient client(std::chrono::milliseconds(3000));
    client.setCredentials(server->user(), server->password());
    SyncEngine engine(client, b->list, b->cards, questions);
    const SyncReport r = engine.sync(server->addressBook());
    EXPECT_EQ(r.outcome, Outcome::Failed);
    EXPECT_TRUE(r.error);
    save(*b);
    b = load(b->file);
    EXPECT_EQ(b->lines(), before);
    EXPECT_EQ(b->cards.syncState(), state);
    // The deletion waits for the server as a tombstone.
    ASSERT_EQ(b->cards.tombstones(b->list).size(), 1u);
}

// The phone is curl, a client that shares no code with the program.
TEST_P(SyncTest, TwoPhonebooksAndAPhoneEndWithTheSameContacts) {
    CurlPhone curl(server->addressBook(), server->user(), server->password());
    auto cardWith = [&](const QByteArray& what) {
        for (const auto& [url, c] : curl.cards())
            if (c.text.contains(what))
                return std::make_pair(QUrl(url), c);
        ADD_FAILURE() << "no card with " << what.toStdString();
        return std::make_pair(QUrl(), CurlPhone::Card{});
    };
    auto home = newBook("home", {kAnn});
    auto work = newBook("work", {kCarl});
    ASSERT_EQ(curl.add("bob", phoneCard("bob", "Bob Ray")), 201);
    sync(home);
    sync(work);
    sync(home);
    auto same = [&] {
        std::multiset<std::string> there;
        for (const auto& [url, c] : curl.cards())
            there.insert(line(contactOf(c.text)));
        EXPECT_EQ(home->lines(), there);
        EXPECT_EQ(work->lines(), there);
        EXPECT_EQ(there.size(), std::set<std::string>(there.begin(), there.end()).size());
        return there.size();
    };
    EXPECT_EQ(same(), 3u);

    // Round 1: each side edits another contact, the phone adds one.
    edit(*home, "Carl Day", ContactField::Fax, "555 301");
    edit(*work, "Bob Ray", ContactField::Company, "Ray & Sons");
    ASSERT_EQ(curl.add("dora", phoneCard("dora", "Dora Fox")), 201);
    for (auto* b : {&home, &work, &home})
        sync(*b);
    EXPECT_EQ(same(), 4u);

    // Round 2: home deletes Bob, the phone changes Carl, work adds Emil.
    home->list.remove(home->find("Bob Ray"));
    {
        const auto [url, carl] = cardWith("1 Main St");
        QByteArray text = carl.text;
        text.replace("1 Main St", "9 Main St");
        EXPECT_EQ(curl.change(url, carl.etag, text) / 100, 2);
    }
    work->list.append(Contact::make("Emil Gray", "", "555 500", "", "", ""));
    for (auto* b : {&home, &work, &home})
        sync(*b);
    EXPECT_EQ(same(), 4u);
    EXPECT_LT(work->find("Bob Ray"), 0);
    EXPECT_EQ(work->list.contactAt(work->find("Carl Day"))->address(), "9 Main St");

    // Round 3: the phone deletes Emil while home changes the phone's card.
    {
        const auto [url, emil] = cardWith("TEL;TYPE=VOICE:555 500");
        EXPECT_EQ(curl.remove(url, emil.etag) / 100, 2);
    }
    edit(*home, "Dora Fox", ContactField::Phone, "555 404");
    for (auto* b : {&home, &work, &home})
        sync(*b);
    EXPECT_EQ(same(), 3u);
    EXPECT_LT(home->find("Emil Gray"), 0);
    // The phone's card kept its note and photo through both phonebooks.
    const QByteArray dora = cardWith("Dora Fox").second.text;
    EXPECT_TRUE(dora.contains("NOTE:Met at the fair") && dora.contains("PHOTO"));
    EXPECT_TRUE(dora.contains("555 404"));
}

// An address book over plain HTTP on loopback that answers as the test
// scripts it: listings of changes and fetches of cards answered in parts or
// refused with 507, which neither real server can be made to do. It keeps
// its cards by path; every stored card makes a new version, and the tokens
// it gives name the version and how many changes of it were listed so far.
class ScriptedBook {
public:
    // 0: no limit.
    size_t changesPerAnswer = 0;       // then a 507 for the collection and a token for the rest
    bool refuseChangeListing = false;  // sync-collection answered with HTTP 507
    size_t multigetAtMost = 0;         // a fetch of more cards is answered with HTTP 507
    size_t multigetAnswers = 0;        // a fetch gets this many cards, a 507 for each other one
    std::set<QString> withheld;        // paths a fetch answers with a 507

    ScriptedBook() {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { serve(*s); });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QUrl addressBook() const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/book/").arg(m_server.serverPort()));
    }
    // Stores a card as another client would.
    void put(const QString& name, const QByteArray& fields) {
        const QString path = QStringLiteral("/book/%1.vcf").arg(name);
        store(path, "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + name.toUtf8() + "\r\n" + fields +
                        "END:VCARD\r\n");
    }
    size_t cardCount() const { return m_cards.size(); }

private:
    struct Card {
        QByteArray text;
        int version = 0;
    };
    static QByteArray etagOf(const Card& c) { return "\"v" + QByteArray::number(c.version) + "\""; }

    void store(const QString& path, const QByteArray& text) {
        m_cards[path] = Card{text, ++m_version};
    }

    void serve(QTcpSocket& s) {
        QByteArray& in = m_pending[&s];
        in += s.readAll();
        for (;;) {
            const qsizetype end = in.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> lines = in.left(end).split('\n');
            qsizetype length = 0;
            std::map<QByteArray, QByteArray> headers;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    headers[lines[i].left(colon).trimmed().toLower()] =
                        lines[i].mid(colon + 1).trimmed();
            }
            if (headers.count("content-length"))
                length = headers["content-length"].toLongLong();
            if (in.size() < end + 4 + length)
                return;
            const QList<QByteArray> request = lines[0].trimmed().split(' ');
            const QByteArray body = in.mid(end + 4, length);
            in.remove(0, end + 4 + length);
            s.write(answer(request.value(0), QString::fromUtf8(request.value(1)), headers, body));
        }
    }

    static QByteArray reply(int status, const QByteArray& body = {}, const QByteArray& extra = {}) {
        return "HTTP/1.1 " + QByteArray::number(status) +
               " Scripted\r\nContent-Type: application/xml; charset=utf-8\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\n" + extra + "\r\n" + body;
    }
    static QByteArray multistatus(const QByteArray& responses) {
        return R"(<?xml version="1.0" encoding="utf-8"?><d:multistatus xmlns:d="DAV:" )"
               R"(xmlns:c="urn:ietf:params:xml:ns:carddav">)" +
               responses + "</d:multistatus>";
    }
    static QByteArray response(const QString& path, const QByteArray& props) {
        return "<d:response><d:href>" + path.toUtf8() + "</d:href><d:propstat><d:prop>" + props +
               "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
    }
    static QByteArray leftOut(const QString& path) {
        return "<d:response><d:href>" + path.toUtf8() +
               "</d:href><d:status>HTTP/1.1 507 Insufficient Storage</d:status></d:response>";
    }
    static QByteArray escaped(const QByteArray& text) {
        return QString::fromUtf8(text).toHtmlEscaped().toUtf8();
    }

    QByteArray answer(const QByteArray& verb, const QString& path,
                      std::map<QByteArray, QByteArray>& headers, const QByteArray& body) {
        if (verb == "PUT") {
            const auto at = m_cards.find(path);
            if ((headers["if-none-match"] == "*" && at != m_cards.end()) ||
                (headers.count("if-match") &&
                 (at == m_cards.end() || etagOf(at->second) != headers["if-match"])))
                return reply(412);
            store(path, body);
            return reply(at == m_cards.end() ? 201 : 204, {},
                         "ETag: " + etagOf(m_cards[path]) + "\r\n");
        }
        if (verb == "PROPFIND") {
            QByteArray all = response(QStringLiteral("/book/"),
                                      "<d:resourcetype><d:collection/><c:addressbook/>"
                                      "</d:resourcetype>");
            for (const auto& [p, c] : m_cards)
                all += response(p, "<d:resourcetype/><d:getetag>" + etagOf(c) + "</d:getetag>");
            return reply(207, multistatus(all));
        }
        if (verb == "REPORT" && body.contains("sync-collection"))
            return changes(body);
        if (verb == "REPORT" && body.contains("addressbook-multiget"))
            return fetch(body);
        return reply(405);
    }

    // Tokens "v<version>-<listed>": the changes after that version, the
    // first <listed> of them already given.
    QByteArray changes(const QByteArray& body) {
        if (refuseChangeListing)
            return reply(507);
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("<d:sync-token>v(\\d+)-(\\d+)</d:sync-token>"))
                .match(QString::fromUtf8(body));
        const int after = m.hasMatch() ? m.captured(1).toInt() : 0;
        const size_t listed = m.hasMatch() ? m.captured(2).toULongLong() : 0;
        std::vector<std::pair<int, QString>> newer;
        for (const auto& [p, c] : m_cards)
            if (c.version > after)
                newer.emplace_back(c.version, p);
        std::sort(newer.begin(), newer.end());
        QByteArray out;
        size_t given = 0;
        for (size_t i = listed; i < newer.size(); ++i) {
            if (changesPerAnswer > 0 && given == changesPerAnswer)
                break;
            out += response(newer[i].second,
                            "<d:getetag>" + etagOf(m_cards[newer[i].second]) + "</d:getetag>");
            ++given;
        }
        const bool more = listed + given < newer.size();
        const QByteArray token =
            more ? "v" + QByteArray::number(after) + "-" + QByteArray::number(listed + given)
                 : "v" + QByteArray::number(m_version) + "-0";
        if (more)
            out += leftOut(QStringLiteral("/book/"));
        return reply(207, multistatus(out + "<d:sync-token>" + token + "</d:sync-token>"));
    }

    QByteArray fetch(const QByteArray& body) {
        std::vector<QString> asked;
        const QRegularExpression href(QStringLiteral("<d:href>([^<]*)</d:href>"));
        for (auto it = href.globalMatch(QString::fromUtf8(body)); it.hasNext();)
            asked.push_back(it.next().captured(1));
        if (multigetAtMost > 0 && asked.size() > multigetAtMost)
            return reply(507);
        QByteArray out;
        size_t given = 0;
        for (const QString& p : asked) {
            const auto at = m_cards.find(p);
            if (at == m_cards.end())
                continue;
            if (withheld.count(p) || (multigetAnswers > 0 && given == multigetAnswers)) {
                out += leftOut(p);
                continue;
            }
            out += response(p, "<d:getetag>" + etagOf(at->second) + "</d:getetag><c:address-data>" +
                                   escaped(at->second.text) + "</c:address-data>");
            ++given;
        }
        return reply(207, multistatus(out));
    }

    QTcpServer m_server;
    std::map<QTcpSocket*, QByteArray> m_pending;
    std::map<QString, Card> m_cards;
    int m_version = 0;
};

class PartialAnswersTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    static QByteArray fields(const char* name, const char* phone) {
        return "FN:" + QByteArray(name) + "\r\nN:" + name + ";;;;\r\nTEL:" + phone + "\r\n";
    }
    // An address book of six cards on a server of its own.
    static std::unique_ptr<ScriptedBook> newServer() {
        auto s = std::make_unique<ScriptedBook>();
        EXPECT_TRUE(s->listen());
        for (const char* n : {"Ann", "Ben", "Cid", "Dan", "Eve", "Fay"})
            s->put(QString::fromLatin1(n), fields(n, "555 1"));
        return s;
    }
    std::unique_ptr<Book> newBook(const QString& name, const std::vector<Contact>& contacts = {}) {
        auto b = std::make_unique<Book>(dir.filePath(name + ".tvd"));
        for (const Contact& c : contacts)
            b->list.append(c);
        save(*b);
        return load(b->file);
    }
    SyncReport sync(ScriptedBook& server, std::unique_ptr<Book>& b,
                    StatusReporter* status = nullptr) {
        CardDavClient client;
        SyncEngine engine(client, b->list, b->cards, questions);
        engine.setStatus(status);
        const SyncReport r = engine.sync(server.addressBook());
        EXPECT_EQ(r.outcome, Outcome::Done) << r.error.message.toStdString();
        save(*b);
        b = load(b->file);
        return r;
    }
    static std::multiset<std::string> names(const Book& b) {
        std::multiset<std::string> all;
        for (int i = 0; i < b.list.count(); ++i)
            all.insert(std::string(b.list.contactAt(i)->name()));
        return all;
    }

    QTemporaryDir dir;
    Questions questions;
};

TEST_F(PartialAnswersTest, AnswersInPartsOrRefusedAsTooLargeAreAskedAgainUntilAllCame) {
    struct Case {
        const char* name;
        void (*script)(ScriptedBook&);
    };
    const Case cases[] = {
        {"changes listed three at a time", [](ScriptedBook& s) { s.changesPerAnswer = 3; }},
        {"listing of changes refused", [](ScriptedBook& s) { s.refuseChangeListing = true; }},
        {"fetch of more than two refused", [](ScriptedBook& s) { s.multigetAtMost = 2; }},
        {"fetch answered two cards at a time", [](ScriptedBook& s) { s.multigetAnswers = 2; }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = newServer();
        c.script(*server);
        auto b = newBook(QString::number(n++), {Contact::make("Zed", "", "555 9", "", "", "")});
        sync(*server, b);
        EXPECT_EQ(names(*b),
                  (std::multiset<std::string>{"Ann", "Ben", "Cid", "Dan", "Eve", "Fay", "Zed"}));
        EXPECT_EQ(server->cardCount(), 7u);

        // Changed there since: two cards edited, three added.
        server->put(QStringLiteral("Ben"), fields("Ben", "555 2"));
        server->put(QStringLiteral("Eve"), fields("Eve", "555 2"));
        for (const char* added : {"Gus", "Hal", "Ida"})
            server->put(QString::fromLatin1(added), fields(added, "555 1"));
        sync(*server, b);
        EXPECT_EQ(names(*b), (std::multiset<std::string>{"Ann", "Ben", "Cid", "Dan", "Eve", "Fay",
                                                         "Gus", "Hal", "Ida", "Zed"}));
        for (const char* edited : {"Ben", "Eve"})
            EXPECT_EQ(b->list.contactAt(b->find(edited))->phone(), "555 2") << edited;

        // Settled: nothing comes again, nothing twice.
        const SyncReport again = sync(*server, b);
        EXPECT_EQ(again.received + again.sentNew + again.sentChanged, 0u);
        EXPECT_EQ(b->list.count(), 10);
        EXPECT_EQ(server->cardCount(), 10u);
    }
}

TEST_F(PartialAnswersTest, ACardLeftOutEvenAloneComesWithTheNextSync) {
    auto server = newServer();
    server->withheld = {QStringLiteral("/book/Cid.vcf")};
    auto b = newBook(QStringLiteral("one"));
    sync(*server, b);
    EXPECT_EQ(names(*b), (std::multiset<std::string>{"Ann", "Ben", "Dan", "Eve", "Fay"}));

    server->withheld.clear();
    EXPECT_EQ(sync(*server, b).received, 1u);
    EXPECT_EQ(names(*b), (std::multiset<std::string>{"Ann", "Ben", "Cid", "Dan", "Eve", "Fay"}));
    EXPECT_EQ(sync(*server, b).received, 0u);
    EXPECT_EQ(b->list.count(), 6);
}

// What a sync reports on the status line.
struct StatusRecord : StatusReporter {
    std::vector<QString> panel0;
    void UpdateStatusLine(int panel, const QString& text) override {
        if (panel == 0)
            panel0.push_back(text);
    }
};

TEST_F(PartialAnswersTest, PanelZeroCountsTheCardsReceivedAndSentAsTheyGo) {
    auto server = newServer();
    server->multigetAnswers = 2;
    auto b = newBook(QStringLiteral("one"), {Contact::make("Zed", "", "555 9", "", "", "")});
    StatusRecord status;
    sync(*server, b, &status);
    EXPECT_EQ(status.panel0, (std::vector<QString>{objectsText(2), objectsText(4), objectsText(6),
                                                   objectsText(7)}));
}

INSTANTIATE_TEST_SUITE_P(Servers, SyncTest, ::testing::Values(Server::Radicale, Server::Xandikos),
                         [](const ::testing::TestParamInfo<Server>& p) {
                             return CardDavServer::name(p.param);
                         });

}  // namespace
