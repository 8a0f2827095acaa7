// SPDX-License-Identifier: GPL-3.0-or-later
// The two-way sync of one phonebook (the list with its kept cards) with one
// address book on a CardDAV server, through a CardDavClient, without any
// window: what it must ask the user goes through SyncQuestions.
//
// The first sync with an address book binds the contacts here to the cards
// there whose seven fields are equal, asks once with the counts and only
// then adds the server's other cards here and sends the other contacts.
// Later syncs ask the server what changed since the token of the last one
// (or list it whole and compare entity tags), take the server's changes
// into contacts not changed here, merge field by field where both sides
// changed, send the contacts changed here as their kept cards with only the
// changed fields rewritten, and delete on either side what the other
// deleted, never a contact changed here since the last sync, never a card
// changed on the server since this side saw it, and never because of an
// error or an empty answer.
//
// Every change to the list goes through PhonebookList's operations and
// every change to the cards through CardBook, which the next save writes
// with the phonebook file (the sync's token among them). A new card's href
// and UID are written to the card store before it is sent, so that a sync
// cut short anywhere is resumed by the next one without a duplicate: the
// card sent again under the same href is found there (412) and bound.
//
// A server may answer in parts: a listing of changes cut short (507 for the
// collection) is asked again from the token it gave, a listing refused as
// too large is made by PROPFIND instead, and cards a fetch left out (507 for
// the whole request or for the collection) are asked for again in smaller
// batches. What still did not come keeps the token from advancing, so the
// next sync lists the address book whole and compares the tags.
#pragma once

#include <cstddef>
#include <cstdint>

#include <QString>
#include <QUrl>

#include "core/sync/carddavclient.h"

class CardBook;
class PhonebookList;
class StatusReporter;

// What a first sync will do, for the box that asks before it does it.
struct FirstSyncCounts {
    size_t toServer = 0;  // contacts here that become new cards there
    size_t toHere = 0;    // cards there that become new contacts here
    size_t same = 0;      // contacts bound to a card with the same fields
    bool operator==(const FirstSyncCounts&) const = default;
};

// "n contacts will be sent to the server, m cards will be added here, k are
// the same on both".
QString firstSyncQuestion(const FirstSyncCounts& counts);
// The question before contacts are deleted here because the server lists
// no cards, or fewer than half of those it had at the last sync.
QString emptiedBookQuestion(int64_t listed, int64_t before, size_t toDelete);

// The questions a sync asks the user; the window answers them with a box.
class SyncQuestions {
public:
    virtual ~SyncQuestions() = default;
    // Before a first sync changes anything: true (OK) to go on.
    virtual bool confirmFirstSync(const FirstSyncCounts& counts) = 0;
    // The server lists `listed` cards where it had `before` at the last
    // sync (none, or fewer than half): true to delete the `toDelete`
    // contacts here whose cards are gone; false stops the sync before it
    // changes anything.
    virtual bool confirmEmptiedBook(int64_t listed, int64_t before, size_t toDelete) = 0;
};

// What wins where both sides changed the same field since the last sync.
enum class SyncConflictPolicy {
    ServerWins,        // the server's text
    ThisComputerWins,  // the text here
    KeepBoth,          // the server's card, and the contact here as a second one
};

struct SyncReport {
    enum class Outcome {
        Done,
        Declined,  // the user said no: nothing was changed
        Failed,    // stopped at `error` or `storeError`; what was done is kept
    };
    Outcome outcome = Outcome::Done;
    CardDavError error;
    QString storeError;       // the card store could not be read or written
    size_t sentNew = 0;       // new cards stored on the server
    size_t sentChanged = 0;   // cards changed on the server
    size_t received = 0;      // server cards taken here (new or changed)
    size_t merged = 0;        // cards changed on both sides
    size_t deletedHere = 0;   // contacts deleted because their card went
    size_t deletedThere = 0;  // cards deleted because their contact went
    size_t unreadable = 0;    // server cards that are no vCard this can read
};

class SyncEngine {
public:
    SyncEngine(CardDavClient& client, PhonebookList& list, CardBook& cards,
               SyncQuestions& questions);

    void setConflictPolicy(SyncConflictPolicy policy) { m_policy = policy; }
    // Where the count of cards received and sent so far goes (panel 0, as a
    // load counts its contacts); none by default. Each report lets events
    // through: whatever runs then must not change the list or the cards.
    void setStatus(StatusReporter* status) { m_status = status; }

    // One sync of the list with the address book at `addressBook` (the
    // collection's URL). The list must not be loading.
    SyncReport sync(const QUrl& addressBook);

private:
    struct Run;
    CardDavClient& m_client;
    PhonebookList& m_list;
    CardBook& m_cards;
    SyncQuestions& m_questions;
    SyncConflictPolicy m_policy = SyncConflictPolicy::ServerWins;
    StatusReporter* m_status = nullptr;
    size_t m_moved = 0;  // cards received and sent in this sync
};
