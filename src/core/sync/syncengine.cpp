// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/sync/syncengine.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/cards/cardbook.h"
#include "core/cards/cardstore.h"
#include "core/exchange/keptcard.h"
#include "core/exchange/vcard.h"
#include "core/model/phonebooklist.h"
#include "core/model/statusreporter.h"

namespace {

void setBase(CardEntry& e, const Contact& c) {
    const Contact b = keptForm(c);
    for (int f = 0; f < kContactFieldCount; ++f)
        e.baseTexts[static_cast<size_t>(f)] = std::string(b.text(static_cast<ContactField>(f)));
    e.baseCategory = b.category();
}

// The seven fields as one key, for finding equal contacts.
std::string fieldKey(const Contact& c) {
    const Contact b = keptForm(c);
    std::string key;
    for (int f = 0; f < kContactFieldCount; ++f) {
        key += b.text(static_cast<ContactField>(f));
        key.push_back('\0');
    }
    key += std::to_string(b.category());
    return key;
}

struct ParsedCard {
    Contact contact;
    CardOrigin origin;
};

std::optional<ParsedCard> parseCard(const std::string& text) {
    KeptCards read;
    try {
        read = readVCardsKeeping(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (read.contacts.size() != 1 || read.origins.size() != 1)
        return std::nullopt;
    return ParsedCard{std::move(read.contacts.front()), std::move(read.origins.front())};
}

std::string str(const QString& s) {
    return s.toStdString();
}
std::string str(const QByteArray& b) {
    return b.toStdString();
}

// A stop of the sync: a server's or the store's error.
struct Stop {
    CardDavError error;
    QString storeError;
};

// The answers to a listing of changes after which the address book is
// listed whole instead: the token is unknown, the report is not offered, or
// the server refuses to list so many changes at once.
bool listAnew(const CardDavError& error) {
    return error.kind == CardDavError::Kind::TokenInvalid ||
           error.kind == CardDavError::Kind::SyncNotSupported ||
           error.kind == CardDavError::Kind::TooManyResults;
}

}  // namespace

QString firstSyncQuestion(const FirstSyncCounts& counts) {
    return QStringLiteral(
               "%1 contacts will be sent to the server, %2 cards will be added here, "
               "%3 are the same on both")
        .arg(counts.toServer)
        .arg(counts.toHere)
        .arg(counts.same);
}

QString emptiedBookQuestion(int64_t listed, int64_t before, size_t toDelete) {
    return QStringLiteral(
               "The address book lists %1 cards where it had %2 at the last sync. "
               "Delete the %3 contacts here whose cards are gone?")
        .arg(listed)
        .arg(before)
        .arg(toDelete);
}

SyncEngine::SyncEngine(CardDavClient& client, PhonebookList& list, CardBook& cards,
                       SyncQuestions& questions)
    : m_client(client), m_list(list), m_cards(cards), m_questions(questions) {}

struct SyncEngine::Run {
    Run(SyncEngine& engine, QUrl addressBook) : e(engine), url(std::move(addressBook)) {}
    SyncEngine& e;
    QUrl url;
    SyncReport report;
    // The first sync with this address book: what the entries say of
    // another one counts for nothing.
    bool firstWithBook = false;
    // The entries only the store held when the sync began, by card key;
    // those kept since, and those not saved yet, the card book has.
    std::unordered_map<int64_t, CardSyncFacts> stored;
    // The entries kept in a first sync, whose hrefs are this address
    // book's: the new ones (keys from freshFrom down) and those in `fresh`.
    int64_t freshFrom = 0;
    std::unordered_set<int64_t> fresh;
    bool isFresh(int64_t key) const {
        return (key < 0 && key <= freshFrom) || fresh.count(key) > 0;
    }
    std::unordered_map<std::string, int> rowOfHref;
    std::map<std::string, CardTombstone> tombstones;
    std::set<int> doomed;  // rows whose card the server deleted: removed at the end
    // Some card asked for did not come even alone: the token must not
    // advance past it.
    bool incomplete = false;

    // Counts cards received or sent, for the status line.
    void moved(size_t n) {
        if (n == 0)
            return;
        e.m_moved += n;
        if (e.m_status)
            e.m_status->UpdateStatusLine(0, objectsText(static_cast<int>(e.m_moved)));
    }

    // The cards of these hrefs, a batch a request, each handed to `take` as
    // its batch comes: no more than a batch of them is held at a time.
    // Those a server leaves out (507 for the request, or a part of the
    // answer missing) are asked for again in batches half as large, down
    // to one card a request.
    void fetchAll(std::vector<QString> ask, const std::function<void(const CardDavCard&)>& take) {
        size_t batch = CardDavClient::kDefaultMultigetBatch;
        while (!ask.empty()) {
            std::vector<QString> again;
            for (size_t at = 0; at < ask.size(); at += batch) {
                const auto from = ask.begin() + static_cast<std::ptrdiff_t>(at);
                const auto to =
                    ask.begin() + static_cast<std::ptrdiff_t>(std::min(ask.size(), at + batch));
                const std::vector<QString> part(from, to);
                std::fill(from, to, QString());
                CardDavCards answer = e.m_client.multiget(url, part, static_cast<int>(batch));
                if (answer.error && answer.error.httpStatus != 507)
                    throw Stop{answer.error, {}};
                std::set<QString> came;
                for (const CardDavCard& c : answer.cards) {
                    came.insert(c.href);
                    take(c);
                }
                moved(answer.cards.size());
                if (answer.error) {
                    for (const QString& h : part)
                        if (!came.count(h))
                            again.push_back(h);
                } else {
                    again.insert(again.end(), answer.missing.begin(), answer.missing.end());
                }
            }
            if (again.empty())
                break;
            if (batch == 1) {
                incomplete = true;
                break;
            }
            batch /= 2;
            ask = std::move(again);
        }
    }

    // What the sync looks at of a row's entry; none for a row without one.
    // Valid until the next change of the cards.
    struct Facts {
        std::string_view uid, href, etag;
        const Contact* base = nullptr;
    };
    std::optional<Facts> factsOfRow(int row) const {
        const int64_t k = e.m_list.cardKey(row);
        if (k == 0)
            return std::nullopt;
        Facts f;
        if (const UnsavedEntries::Entry* u = e.m_cards.unsavedEntry(k)) {
            f = Facts{u->uid(), u->href(), u->etag(), &u->base};
        } else if (const auto it = stored.find(k); it != stored.end()) {
            f = Facts{it->second.uid, it->second.href, it->second.etag, &it->second.base};
        } else {
            return std::nullopt;
        }
        if (firstWithBook && !isFresh(k))
            f.href = f.etag = {};
        return f;
    }
    bool onServer(int row) const {
        const std::optional<Facts> f = factsOfRow(row);
        return f && !f->href.empty() && !f->etag.empty();
    }
    bool unchangedHere(int row) const {
        const std::optional<Facts> f = factsOfRow(row);
        return f && keptForm(*e.m_list.contactAt(row)) == *f->base;
    }

    // The whole entry of a row that has one.
    CardEntry entryOfRow(int row) {
        const int64_t k = e.m_list.cardKey(row);
        std::optional<CardEntry> entry = e.m_cards.entry(k);
        if (!entry)
            throw Stop{{}, QStringLiteral("The card store has no entry %1").arg(k)};
        if (firstWithBook && !isFresh(k)) {
            entry->href.clear();
            entry->etag.clear();
        }
        return std::move(*entry);
    }

    // Keeps `entry` as the card of `row` (under the row's key, or a new one
    // that the row gets).
    void keep(int row, CardEntry entry) {
        entry.id = e.m_list.cardKey(row);
        if (!entry.href.empty())
            rowOfHref[entry.href] = row;
        stored.erase(entry.id);
        const int64_t key = e.m_cards.storeEntry(std::move(entry));
        if (e.m_list.cardKey(row) != key)
            e.m_list.setCardKey(row, key);
        if (firstWithBook && !isFresh(key))
            fresh.insert(key);
    }

    CardDavCard fetch(const std::string& href) {
        CardDavCards got = e.m_client.multiget(url, {QString::fromStdString(href)},
                                               CardDavClient::kDefaultMultigetBatch);
        if (got.error)
            throw Stop{got.error, {}};
        if (got.cards.empty())
            return {};
        return std::move(got.cards.front());
    }

    // The entry of a server card, its base the card's contact.
    static CardEntry entryOf(const CardDavCard& card, ParsedCard&& parsed) {
        CardEntry entry;
        entry.origin = std::move(parsed.origin);
        setBase(entry, parsed.contact);
        entry.href = str(card.href);
        entry.etag = str(card.etag);
        return entry;
    }

    // The row takes the server's card: fields, card, base and tag.
    void take(int row, const CardDavCard& card, ParsedCard&& parsed) {
        if (!(keptForm(*e.m_list.contactAt(row)) == keptForm(parsed.contact)))
            e.m_list.setContact(row, parsed.contact);
        keep(row, entryOf(card, std::move(parsed)));
        ++report.received;
    }

    int addFromServer(const CardDavCard& card, ParsedCard&& parsed) {
        if (parsed.origin.uid.empty())
            parsed.origin.uid = newCardUid();
        const int row = e.m_list.append(parsed.contact);
        keep(row, entryOf(card, std::move(parsed)));
        ++report.received;
        return row;
    }

    // Both sides changed the row's card since the base: field by field.
    void merge(int row, const CardDavCard& card, ParsedCard&& parsed) {
        const Contact base = *factsOfRow(row)->base;
        const Contact local = keptForm(*e.m_list.contactAt(row));
        const Contact server = keptForm(parsed.contact);
        std::string t[kContactFieldCount];
        bool conflict = false;
        auto pick = [&](auto l, auto b, auto s) {
            if (l == b)
                return s;
            if (s == b || l == s)
                return l;
            conflict = true;
            return e.m_policy == SyncConflictPolicy::ThisComputerWins ? l : s;
        };
        for (int f = 0; f < kContactFieldCount; ++f) {
            const auto field = static_cast<ContactField>(f);
            t[f] = std::string(pick(local.text(field), base.text(field), server.text(field)));
        }
        const int category = pick(local.category(), base.category(), server.category());
        ++report.merged;
        if (conflict && e.m_policy == SyncConflictPolicy::KeepBoth) {
            // The contact here goes to the server as a card of its own, with
            // the server card's other properties and a UID of its own.
            CardEntry second;
            second.origin = parsed.origin;
            second.origin.uid = newCardUid();
            setBase(second, parsed.contact);
            const Contact mine = *e.m_list.contactAt(row);
            take(row, card, std::move(parsed));
            const int added = e.m_list.append(mine);
            keep(added, std::move(second));
            return;
        }
        Contact result = Contact::make(t[0], t[1], t[2], t[3], t[4], t[5], category);
        take(row, card, std::move(parsed));
        if (!(result == keptForm(*e.m_list.contactAt(row))))
            e.m_list.setContact(row, result);
    }

    // A local contact without a card on the server whose fields equal
    // these; the contacts' keys are worked out once, at the first question.
    std::optional<std::unordered_multimap<std::string, int>> unboundByKey;
    int unboundEqual(const Contact& c) {
        auto isUnbound = [&](int r) {
            const std::optional<Facts> f = factsOfRow(r);
            return !f || f->href.empty();
        };
        if (!unboundByKey) {
            unboundByKey.emplace();
            for (int r = 0; r < e.m_list.count(); ++r)
                if (isUnbound(r))
                    unboundByKey->emplace(fieldKey(*e.m_list.contactAt(r)), r);
        }
        const std::string key = fieldKey(c);
        auto [it, end] = unboundByKey->equal_range(key);
        while (it != end) {
            const int r = it->second;
            it = unboundByKey->erase(it);
            if (r < e.m_list.count() && isUnbound(r) && fieldKey(*e.m_list.contactAt(r)) == key)
                return r;
        }
        return -1;
    }

    // A server card that is new or changed since this side saw it.
    void serverCard(const CardDavCard& card) {
        std::optional<ParsedCard> parsed = parseCard(str(card.text));
        if (!parsed) {
            ++report.unreadable;
            return;
        }
        const std::string href = str(card.href);
        const auto at = rowOfHref.find(href);
        if (at == rowOfHref.end()) {
            if (tombstones.erase(href)) {
                // Deleted here, changed there: the changed card comes back.
                e.m_cards.bury(href);
                addFromServer(card, std::move(*parsed));
                return;
            }
            if (const int r = unboundEqual(parsed->contact); r >= 0)
                take(r, card, std::move(*parsed));
            else
                addFromServer(card, std::move(*parsed));
            return;
        }
        const int row = at->second;
        if (factsOfRow(row)->etag == str(card.etag))
            return;
        if (unchangedHere(row))
            take(row, card, std::move(*parsed));
        else
            merge(row, card, std::move(*parsed));
    }

    // The server deleted the card of this href.
    void serverRemoved(const std::string& href) {
        if (tombstones.erase(href)) {
            e.m_cards.bury(href);
            return;
        }
        const auto at = rowOfHref.find(href);
        if (at == rowOfHref.end())
            return;
        const int row = at->second;
        if (factsOfRow(row)->etag.empty())
            return;  // sent as new, no answer recorded: it goes again
        rowOfHref.erase(at);
        if (unchangedHere(row)) {
            doomed.insert(row);
            return;
        }
        // Changed here since: sent again as a new card under the same href.
        CardEntry entry = entryOfRow(row);
        entry.etag.clear();
        keep(row, std::move(entry));
    }

    void afterPut(int row, CardEntry entry, const std::string& card,
                  const std::optional<QByteArray>& etag) {
        moved(1);
        const Contact now = *e.m_list.contactAt(row);
        if (std::optional<ParsedCard> sent = parseCard(card))
            entry.origin = std::move(sent->origin);
        setBase(entry, now);
        if (etag) {
            entry.etag = str(*etag);
        } else {
            // The server may have changed the card as it stored it.
            const CardDavCard there = fetch(entry.href);
            if (std::optional<ParsedCard> p = parseCard(str(there.text))) {
                entry.origin = std::move(p->origin);
                setBase(entry, p->contact);
            }
            entry.etag = str(there.etag);
        }
        keep(row, std::move(entry));
    }

    // Sends the change of a row whose card the server has, If-Match.
    void sendChange(int row) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (unchangedHere(row))
                return;
            CardEntry entry = entryOfRow(row);
            const Contact now = *e.m_list.contactAt(row);
            std::string card;
            appendKeptCard(entry.origin, now, baseOf(entry), card);
            const CardDavPut put = e.m_client.put(url, QString::fromStdString(entry.href),
                                                  QByteArray::fromStdString(card),
                                                  QByteArray::fromStdString(entry.etag));
            if (!put.error) {
                afterPut(row, std::move(entry), card, put.etag);
                ++report.sentChanged;
                return;
            }
            if (put.error.kind != CardDavError::Kind::PreconditionFailed)
                throw Stop{put.error, {}};
            // Changed there meanwhile: merged, then sent again.
            const CardDavCard there = fetch(entry.href);
            if (there.href.isEmpty()) {
                entry.etag.clear();
                keep(row, std::move(entry));
                sendNew(row);
                return;
            }
            std::optional<ParsedCard> parsed = parseCard(str(there.text));
            if (!parsed) {
                ++report.unreadable;
                return;
            }
            merge(row, there, std::move(*parsed));
        }
    }

    // A row's contact as a new card about to be sent: its entry with the
    // href and the UID it goes under, and the card.
    struct NewCard {
        int row = -1;
        CardEntry entry;
        std::string card;
        bool resumed = false;  // sent under this href before, no answer recorded
    };
    std::optional<NewCard> newCardOf(int row) {
        const Contact now = *e.m_list.contactAt(row);
        NewCard n;
        n.row = row;
        if (factsOfRow(row)) {
            n.entry = entryOfRow(row);
            n.resumed = !n.entry.href.empty();
        } else {
            std::string written;
            appendVCard(now, written);
            std::optional<ParsedCard> p = parseCard(written);
            if (!p)
                return std::nullopt;
            n.entry.origin = std::move(p->origin);
            setBase(n.entry, now);
        }
        if (n.entry.origin.uid.empty())
            n.entry.origin.uid = newCardUid();
        if (n.entry.href.empty())
            n.entry.href =
                str(CardDavClient::newCardHref(url, QString::fromStdString(n.entry.origin.uid)));
        n.entry.etag.clear();
        appendKeptCard(n.entry.origin, now, baseOf(n.entry), n.card);
        return n;
    }

    // Records the new cards' hrefs and UIDs in the store, all in one write,
    // and binds them to their rows, before any of them is sent.
    void recordNew(std::span<const NewCard> cards) {
        std::vector<OutgoingCard> outgoing;
        outgoing.reserve(cards.size());
        for (const NewCard& n : cards)
            outgoing.push_back(OutgoingCard{n.entry.href, n.entry.origin.uid, n.card});
        try {
            e.m_cards.recordOutgoing(outgoing);
        } catch (const CardStoreError& err) {
            throw Stop{{}, err.message()};
        }
        for (const NewCard& n : cards)
            keep(n.row, n.entry);
    }

    // Sends a recorded new card, If-None-Match *.
    void sendNew(NewCard&& n) {
        const int row = n.row;
        CardEntry& entry = n.entry;
        const CardDavPut put =
            e.m_client.put(url, QString::fromStdString(entry.href),
                           QByteArray::fromStdString(n.card), CardDavClient::IfNoneMatchStar{});
        if (!put.error) {
            afterPut(row, std::move(entry), n.card, put.etag);
            ++report.sentNew;
            return;
        }
        if (put.error.kind != CardDavError::Kind::PreconditionFailed)
            throw Stop{put.error, {}};
        // A card is there already: the one an earlier sync sent before its
        // answer was lost (its fields the base), or one another client made.
        // Taken as the server's change of this contact's card.
        const CardDavCard there = fetch(entry.href);
        if (there.href.isEmpty())
            throw Stop{put.error, {}};
        if (!n.resumed)
            setBase(entry, *e.m_list.contactAt(row));
        entry.etag.assign(1, '-');  // no tag the server gives
        keep(row, std::move(entry));
        serverCard(there);
        if (const std::string_view tag = factsOfRow(row)->etag; !tag.empty() && tag != "-")
            sendChange(row);
    }

    // Sends a row's contact as a new card, its href and UID recorded first.
    void sendNew(int row) {
        std::optional<NewCard> n = newCardOf(row);
        if (!n)
            return;
        recordNew(std::span<const NewCard>(&*n, 1));
        sendNew(std::move(*n));
    }

    // Sends what changed here: the changes of the cards the server has, and
    // the new cards, recorded a batch at a time.
    void sendAll() {
        constexpr size_t kRecordBatch = 100;
        for (int from = 0; from < e.m_list.count();) {
            // A merge that keeps both contacts adds one: it goes too.
            const int to = e.m_list.count();
            std::vector<int> added;
            for (int r = from; r < to; ++r) {
                if (doomed.count(r))
                    continue;
                if (onServer(r))
                    sendChange(r);
                else
                    added.push_back(r);
            }
            for (size_t at = 0; at < added.size(); at += kRecordBatch) {
                std::vector<NewCard> batch;
                for (size_t i = at; i < std::min(added.size(), at + kRecordBatch); ++i)
                    if (std::optional<NewCard> n = newCardOf(added[i]))
                        batch.push_back(std::move(*n));
                recordNew(batch);
                for (NewCard& n : batch)
                    sendNew(std::move(n));
            }
            from = to;
        }
    }

    // Binds the contacts here to the outgoing cards a cut-short sync sent,
    // by UID or by fields, so that they are not sent under another href.
    void resumeOutgoing() {
        const std::vector<OutgoingCard> outgoing = e.m_cards.outgoing();
        if (outgoing.empty())
            return;
        std::unordered_map<std::string, int> unboundOfUid;
        for (int r = e.m_list.count() - 1; r >= 0; --r)
            if (const std::optional<Facts> f = factsOfRow(r); f && f->href.empty())
                unboundOfUid[std::string(f->uid)] = r;
        for (const OutgoingCard& o : outgoing) {
            if (rowOfHref.count(o.href))
                continue;
            std::optional<ParsedCard> sent = parseCard(o.card);
            int row = -1;
            if (const auto it = unboundOfUid.find(o.uid); it != unboundOfUid.end()) {
                if (const std::optional<Facts> f = factsOfRow(it->second);
                    f && f->href.empty() && f->uid == o.uid)
                    row = it->second;
            }
            if (row < 0 && sent)
                row = unboundEqual(sent->contact);
            if (row < 0)
                continue;  // the card comes back from the server as a new one
            CardEntry entry;
            if (factsOfRow(row))
                entry = entryOfRow(row);
            else if (sent)
                entry.origin = sent->origin;
            entry.origin.uid = o.uid;
            if (sent)
                setBase(entry, sent->contact);
            else
                setBase(entry, *e.m_list.contactAt(row));
            entry.href = o.href;
            entry.etag.clear();
            keep(row, std::move(entry));
        }
    }

    // The first sync: binds the contacts here to the cards there whose
    // seven fields are equal, asks, and only then takes the other cards.
    // While the user is asked, the cards fetched wait as entries bound to
    // no contact (no more than their card and base each), dropped again
    // when the sync goes no further.
    void firstSync(std::vector<QString> hrefs);

    void go();
};

void SyncEngine::Run::firstSync(std::vector<QString> hrefs) {
    CardBook& cards = e.m_cards;
    PhonebookList& list = e.m_list;
    std::multimap<std::string, int> unbound;
    for (int r = 0; r < list.count(); ++r)
        unbound.emplace(fieldKey(*list.contactAt(r)), r);
    struct Waiting {
        int64_t key = 0;
        int row = -1;  // the contact here with the same fields; -1: new here
    };
    std::vector<Waiting> waiting;
    // The new contacts whose texts are not those of their bases (longer
    // than their fields), by key; for any other, the base is the contact.
    std::unordered_map<int64_t, Contact> longer;
    waiting.reserve(hrefs.size());
    cards.expectCards(hrefs.size());
    struct Drop {
        CardBook& cards;
        std::vector<Waiting>& waiting;
        ~Drop() {
            for (const Waiting& w : waiting)
                if (w.key != 0)
                    cards.dropEntry(w.key);
        }
    } drop{cards, waiting};
    size_t toHere = 0;
    fetchAll(std::move(hrefs), [&](const CardDavCard& card) {
        std::optional<ParsedCard> parsed = parseCard(str(card.text));
        if (!parsed) {
            ++report.unreadable;
            return;
        }
        Waiting w;
        if (const auto at = unbound.find(fieldKey(parsed->contact)); at != unbound.end()) {
            w.row = at->second;
            unbound.erase(at);
        } else {
            if (parsed->origin.uid.empty())
                parsed->origin.uid = newCardUid();
            ++toHere;
        }
        const bool ownTexts = w.row < 0 && !(keptForm(parsed->contact) == parsed->contact);
        std::optional<Contact> contact;
        if (ownTexts)
            contact = parsed->contact;
        w.key = cards.storeEntry(entryOf(card, std::move(*parsed)));
        if (contact)
            longer.emplace(w.key, std::move(*contact));
        waiting.push_back(w);
    });
    const FirstSyncCounts counts{unbound.size(), toHere, waiting.size() - toHere};
    if (!e.m_questions.confirmFirstSync(counts)) {
        report.outcome = SyncReport::Outcome::Declined;
        return;
    }
    for (const CardTombstone& t : cards.tombstones(list))
        cards.bury(t.href);
    // The contacts with the same fields take their cards' entries, under
    // their own keys where they have one.
    for (Waiting& w : waiting) {
        if (w.row < 0)
            continue;
        std::optional<CardEntry> entry = cards.entry(w.key);
        cards.dropEntry(std::exchange(w.key, 0));
        keep(w.row, std::move(*entry));
    }
    list.reserveMore(static_cast<int>(toHere));
    for (Waiting& w : waiting) {
        if (w.row >= 0)
            continue;
        const int64_t key = std::exchange(w.key, 0);
        // No later step of this sync looks for these cards by href: the
        // next one finds them from their entries.
        const auto own = longer.find(key);
        list.append(own != longer.end() ? std::move(own->second) : cards.unsavedEntry(key)->base,
                    key);
        ++report.received;
    }
}

void SyncEngine::Run::go() {
    CardBook& cards = e.m_cards;
    PhonebookList& list = e.m_list;
    const CardSyncState state = cards.syncState();
    const std::string urlText = str(url.toString());
    firstWithBook = state.url != urlText;
    freshFrom = cards.nextNewKey();
    stored = cards.storedSyncFacts(list);
    if (!firstWithBook)
        for (int r = 0; r < list.count(); ++r)
            if (const std::optional<Facts> f = factsOfRow(r); f && !f->href.empty())
                rowOfHref[std::string(f->href)] = r;

    // What the server holds or changed.
    std::vector<CardDavEntry> changed;
    std::vector<std::string> removed;
    std::string token;
    bool full = firstWithBook || state.token.empty();
    int64_t listed = 0;
    if (!full) {
        QByteArray from = QByteArray::fromStdString(state.token);
        for (;;) {
            CardDavChanges ch = e.m_client.syncCollection(url, from);
            // A part that names the token it was asked with would be asked
            // for again and again.
            if (listAnew(ch.error) || (ch.more && ch.token == from)) {
                full = true;
                changed.clear();
                removed.clear();
                break;
            }
            if (ch.error)
                throw Stop{ch.error, {}};
            for (CardDavEntry& c : ch.changed)
                changed.push_back(std::move(c));
            for (const QString& h : ch.removed)
                removed.push_back(str(h));
            from = ch.token;
            if (!ch.more || ch.token.isEmpty())
                break;
        }
        if (!full)
            token = str(from);
    }
    bool complete = true;
    if (full) {
        std::vector<CardDavEntry> all;
        CardDavChanges ch = e.m_client.syncCollection(url, {});
        bool byReport = !ch.error;
        if (byReport) {
            // A partial answer is followed by asking for the rest.
            std::map<std::string, CardDavEntry> members;
            for (;;) {
                for (CardDavEntry& c : ch.changed)
                    members[str(c.href)] = std::move(c);
                for (const QString& h : ch.removed)
                    members.erase(str(h));
                if (!ch.more || ch.token.isEmpty())
                    break;
                const QByteArray next = ch.token;
                ch = e.m_client.syncCollection(url, next);
                if (listAnew(ch.error) || (ch.more && ch.token == next)) {
                    byReport = false;
                    break;
                }
                if (ch.error)
                    throw Stop{ch.error, {}};
            }
            if (byReport) {
                all.reserve(members.size());
                for (auto& [h, c] : members)
                    all.push_back(std::move(c));
                token = str(ch.token);
            }
        } else if (!listAnew(ch.error)) {
            throw Stop{ch.error, {}};
        }
        if (!byReport) {
            CardDavListing l = e.m_client.listCards(url);
            if (l.error)
                throw Stop{l.error, {}};
            all = std::move(l.cards);
            complete = l.complete;
        }
        if (!complete)
            token.clear();
        listed = static_cast<int64_t>(all.size());
        if (complete && !rowOfHref.empty()) {
            std::unordered_set<std::string> there;
            there.reserve(all.size());
            for (const CardDavEntry& c : all)
                there.insert(str(c.href));
            for (const auto& [href, row] : rowOfHref)
                if (!there.count(href))
                    removed.push_back(href);
        }
        changed = std::move(all);
    } else {
        listed = state.cards;
        for (const CardDavEntry& c : changed)
            if (!rowOfHref.count(str(c.href)))
                ++listed;
        for (const std::string& h : removed)
            if (rowOfHref.count(h))
                --listed;
    }
    if (!firstWithBook)
        for (CardTombstone& t : cards.tombstones(list))
            tombstones.emplace(t.href, std::move(t));
    // Unchanged since this side saw them: not fetched.
    std::erase_if(changed, [&](const CardDavEntry& c) {
        const std::string href = str(c.href);
        if (const auto t = tombstones.find(href); t != tombstones.end())
            return t->second.etag == str(c.etag);
        const auto at = rowOfHref.find(href);
        return at != rowOfHref.end() && factsOfRow(at->second)->etag == str(c.etag);
    });

    if (!firstWithBook) {
        size_t toDelete = 0;
        for (const std::string& h : removed)
            toDelete += rowOfHref.count(h);
        if (toDelete > 0 && (listed <= 0 || listed * 2 < state.cards) &&
            !e.m_questions.confirmEmptiedBook(listed, state.cards, toDelete)) {
            report.outcome = SyncReport::Outcome::Declined;
            return;
        }
    }

    // Only the hrefs of the cards to fetch are kept of the listing.
    std::vector<QString> hrefs;
    hrefs.reserve(changed.size());
    for (CardDavEntry& c : changed)
        hrefs.push_back(std::move(c.href));
    std::vector<CardDavEntry>().swap(changed);

    if (firstWithBook) {
        firstSync(std::move(hrefs));
        if (report.outcome == SyncReport::Outcome::Declined)
            return;
    } else {
        resumeOutgoing();
        fetchAll(std::move(hrefs), [&](const CardDavCard& card) { serverCard(card); });
        for (const std::string& h : removed)
            serverRemoved(h);
        // Deleted here: deleted there unless changed there since.
        for (auto it = tombstones.begin(); it != tombstones.end();) {
            const CardTombstone t = it->second;
            const CardDavRemove gone = e.m_client.remove(url, QString::fromStdString(t.href),
                                                         QByteArray::fromStdString(t.etag));
            if (!gone.error) {
                cards.bury(t.href);
                if (!gone.alreadyGone)
                    ++report.deletedThere;
            } else if (gone.error.kind == CardDavError::Kind::PreconditionFailed) {
                const CardDavCard there = fetch(t.href);
                cards.bury(t.href);
                if (!there.href.isEmpty()) {
                    if (std::optional<ParsedCard> p = parseCard(str(there.text)))
                        addFromServer(there, std::move(*p));
                }
            } else {
                throw Stop{gone.error, {}};
            }
            it = tombstones.erase(it);
        }
    }

    // What changed here goes there.
    sendAll();

    // The contacts whose cards the server deleted, not changed here.
    std::vector<int> rows(doomed.begin(), doomed.end());
    for (int r : rows) {
        CardEntry entry = entryOfRow(r);
        cards.bury(entry.href);
        entry.href.clear();
        entry.etag.clear();
        cards.storeEntry(std::move(entry));
    }
    report.deletedHere = rows.size();
    if (!rows.empty())
        list.removeMany(rows);

    int64_t onServerNow = 0;
    for (int r = 0; r < list.count(); ++r)
        if (onServer(r))
            ++onServerNow;
    if (incomplete)
        token.clear();
    cards.setSyncState(CardSyncState{urlText, token, onServerNow});
}

SyncReport SyncEngine::sync(const QUrl& addressBook) {
    SyncReport total;
    m_moved = 0;
    if (m_cards.blocked()) {
        total.outcome = SyncReport::Outcome::Failed;
        total.storeError = QStringLiteral("The card store cannot be read");
        return total;
    }
    // A round that wrote to the server is followed by one that asks what
    // changed since: the token then covers this side's own writes (a server
    // need not report a card added and deleted after an older token), and
    // what another client did meanwhile comes along.
    for (int round = 0; round < 3; ++round) {
        Run run(*this, addressBook);
        try {
            run.go();
        } catch (const Stop& stop) {
            run.report.outcome = SyncReport::Outcome::Failed;
            run.report.error = stop.error;
            run.report.storeError = stop.storeError;
        } catch (const CardStoreError& err) {
            run.report.outcome = SyncReport::Outcome::Failed;
            run.report.storeError = err.message();
        }
        const SyncReport& r = run.report;
        total.outcome = r.outcome;
        total.error = r.error;
        total.storeError = r.storeError;
        total.sentNew += r.sentNew;
        total.sentChanged += r.sentChanged;
        total.received += r.received;
        total.merged += r.merged;
        total.deletedHere += r.deletedHere;
        total.deletedThere += r.deletedThere;
        total.unreadable += r.unreadable;
        if (r.outcome != SyncReport::Outcome::Done ||
            r.sentNew + r.sentChanged + r.deletedThere == 0)
            break;
    }
    return total;
}
