// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/mainwindow/synccommand.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QSslCertificate>
#include <QTimer>
#include <QUrl>
#include <utility>

#include "core/cards/cardbook.h"
#include "core/model/ansicodec.h"
#include "core/model/phonebooklist.h"
#include "core/model/statusreporter.h"
#include "core/settings/settings.h"
#include "core/sync/carddavclient.h"
#include "core/sync/syncengine.h"
#include "gui/mainwindow/commandcontext.h"
#include "gui/mainwindow/statusline.h"
#include "gui/settings/serverpassword.h"
#include "gui/widgets/commandguard.h"
#include "gui/widgets/prompts.h"

namespace {

// A digest as the settings keep it: 64 lower-case hex digits.
std::string hexOf(const QByteArray& digest) {
    return digest.toHex().toStdString();
}

// "AB:CD:...", as certificate viewers show a fingerprint.
QString shownFingerprint(const QByteArray& digest) {
    return QString::fromLatin1(digest.toHex(':').toUpper());
}

// The questions of a sync and of a certificate, as boxes over the window.
class Boxes : public SyncQuestions, public CertificateApproval {
public:
    explicit Boxes(QWidget* parent) : m_parent(parent) {}

    // Only OK starts the first sync; any other way out of the box counts as a refusal.
    bool confirmFirstSync(const FirstSyncCounts& counts) override {
        return prompts::message(m_parent, QStringLiteral("Confirm"),
                                firstSyncQuestion(counts) + QLatin1Char('.'),
                                prompts::Icon::Question,
                                prompts::Buttons::OkCancel) == prompts::Answer::Ok;
    }
    bool confirmEmptiedBook(int64_t listed, int64_t before, size_t toDelete) override {
        return prompts::message(m_parent, QStringLiteral("Confirm"),
                                emptiedBookQuestion(listed, before, toDelete),
                                prompts::Icon::Warning,
                                prompts::Buttons::YesNoDefaultNo) == prompts::Answer::Yes;
    }
    // Joins all the errors into one reason, as in "first; second", and names the subject only when
    // the certificate has one. Anything but Yes refuses the certificate.
    bool approve(const QSslCertificate& certificate, const QByteArray& sha256,
                 const QList<QSslError>& errors) override {
        QString why;
        for (const QSslError& e : errors)
            why += (why.isEmpty() ? QString() : QStringLiteral("; ")) + e.errorString();
        const QString subject = certificate.subjectDisplayName();
        // The three values go into one arg() call, which fills all places in a single pass.
        // Chained calls would also replace a "%2" that happens to stand in the certificate's own
        // text.
        const QString text =
            QStringLiteral(
                "The server's certificate%1 could not be verified: %2.\n\nIts SHA-256 "
                "fingerprint is\n%3\n\nUse this certificate for this server from now on?")
                .arg(subject.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(subject), why,
                     shownFingerprint(sha256));
        return prompts::message(m_parent, QStringLiteral("Confirm"), text, prompts::Icon::Warning,
                                prompts::Buttons::YesNoDefaultNo) == prompts::Answer::Yes;
    }

private:
    QWidget* m_parent;
};

QList<QByteArray> acceptedDigests(const Settings& s) {
    QList<QByteArray> digests;
    for (const std::string& hex : s.AcceptedCertificates)
        digests.push_back(QByteArray::fromHex(QByteArray::fromStdString(hex)));
    return digests;
}

// Replaces the stored list instead of adding to it, so `digests` must also hold the ones accepted
// earlier. Both callers first give the client the stored list and then read it back.
void keepAccepted(Settings& s, const QList<QByteArray>& digests) {
    std::vector<std::string> hex;
    for (const QByteArray& d : digests)
        hex.push_back(hexOf(d));
    s.AcceptedCertificates = std::move(hex);
}

// Keeps a button disabled while held, also when its owner enables it
// meanwhile (the EnabledChange is seen before anything can click it), and
// gives it back as its owner last set it.
class HeldButton : public QObject {
public:
    // The button is the parent and deletes this object with itself; SyncCommand therefore keeps
    // only a QPointer to it.
    explicit HeldButton(QAbstractButton* button) : QObject(button), m_button(button) {
        button->installEventFilter(this);
    }
    // The state is read before disable() changes it. A second hold() without a release() would
    // record the disabled state as the wanted one.
    void hold() {
        m_wanted = m_button->isEnabled();
        m_holding = true;
        disable();
    }
    void release() {
        // Must come before setEnabled(), or the filter would see the button enabled during a hold
        // and disable it again.
        m_holding = false;
        m_button->setEnabled(m_wanted);
    }
    // An owner that enables the button during a hold has its wish noted in m_wanted and the button
    // disabled again at once; release() then enables it. The event itself is passed on.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (m_holding && !m_disabling && watched == m_button &&
            e->type() == QEvent::EnabledChange && m_button->isEnabled()) {
            m_wanted = true;
            disable();
        }
        return false;
    }

private:
    void disable() {
        // setEnabled() sends its EnabledChange before it returns; the flag makes the filter pass
        // over the change made here.
        m_disabling = true;
        m_button->setEnabled(false);
        m_disabling = false;
    }

    QAbstractButton* m_button;
    bool m_wanted = false;
    bool m_holding = false;
    bool m_disabling = false;
};

// The pointer with the busy mark for as long as this lives: the window
// works, and still takes the mouse. A file handed over by a later start
// waits for it to go.
class BackgroundCursor {
public:
    BackgroundCursor() { QApplication::setOverrideCursor(Qt::BusyCursor); }
    ~BackgroundCursor() { QApplication::restoreOverrideCursor(); }
    // Override cursors form a stack, and a copy would take one off more than was put on.
    BackgroundCursor(const BackgroundCursor&) = delete;
    BackgroundCursor& operator=(const BackgroundCursor&) = delete;
};

SyncConflictPolicy policyOf(SyncConflict c) {
    switch (c) {
        case SyncConflict::ComputerWins:
            return SyncConflictPolicy::ThisComputerWins;
        case SyncConflict::KeepBoth:
            return SyncConflictPolicy::KeepBoth;
        case SyncConflict::ServerWins:
            // ServerWins shares the return below with any value outside the enumeration. Without a
            // default case, the compiler can warn when a new value is not handled.
            break;
    }
    return SyncConflictPolicy::ServerWins;
}

}  // namespace

SyncCommand::SyncCommand(CommandContext& context, ServerPassword& passwords)
    : m_context(context), m_passwords(passwords) {}

ServerAccount SyncCommand::account() const {
    Settings& s = m_context.settings();
    return ServerAccount{ansi::decode(s.ServerAddress), ansi::decode(s.ServerUser)};
}

// The user name is not asked for here: an address and a chosen address book are enough.
bool SyncCommand::available() const {
    const Settings& s = m_context.settings();
    return !s.ServerAddress.empty() && !s.ServerAddressBook.empty();
}

// The outer optional tells whether an answer has come, the inner one whether it holds a password.
// An answer without a password is thus not mistaken for still waiting.
std::optional<QString> SyncCommand::password(const ServerAccount& who) {
    // The answer comes after obtain() returns, perhaps after a question.
    std::optional<std::optional<QString>> answer;
    QEventLoop wait;
    m_passwords.obtain(who, [&](std::optional<QString> p) {
        answer = std::move(p);
        wait.quit();
    });
    // When obtain() answers before it returns, quit() has met a loop that was not running and had
    // no effect; entering the loop then would wait for an answer already given.
    if (!answer)
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    return answer ? *answer : std::nullopt;
}

// Runs `step` before returning when no sync is running; otherwise end() hands it to the event
// loop, in the order the steps were added.
void SyncCommand::whenDone(std::function<void()> step) {
    if (m_running)
        m_afterSync.push_back(std::move(step));
    else
        step();
}

void SyncCommand::holdWhileRunning(QAbstractButton* button) {
    if (button == nullptr)
        return;
    auto* held = new HeldButton(button);
    m_held.emplace_back(held);
    // A button registered in the middle of a sync missed begin(), so it is held here; end()
    // releases it with the others.
    if (m_running)
        held->hold();
}

void SyncCommand::begin() {
    m_running = true;
    for (const QPointer<QObject>& h : m_held)
        if (h)
            static_cast<HeldButton*>(h.data())->hold();
    m_context.updateCommandStates();
}

void SyncCommand::end() {
    // Cleared first, so that whatever the released buttons or the command states set off no longer
    // finds a sync running.
    m_running = false;
    for (const QPointer<QObject>& h : m_held)
        if (h)
            static_cast<HeldButton*>(h.data())->release();
    m_context.updateCommandStates();
    // From the event loop: a step may close the window, which must not
    // happen under the command that ran the sync.
    for (std::function<void()>& step : std::exchange(m_afterSync, {})) {
        // With the window as context, a step is dropped if the window is deleted before the timer
        // fires.
        if (QWidget* window = m_context.boxParent())
            QTimer::singleShot(0, window, std::move(step));
        else
            QTimer::singleShot(0, std::move(step));
    }
}

bool SyncCommand::run(std::chrono::milliseconds limit) {
    // The sync lets events through, so a second call can arrive while the first is still on the
    // stack; it is turned away here.
    if (m_running || !available())
        return false;
    begin();
    // Calls end() on every way out, a missing password included. Being declared first it is
    // destroyed last, after the engine, the client and the cursor, and the error box below still
    // counts as part of the running sync.
    struct Done {
        SyncCommand& command;
        ~Done() { command.end(); }
    } done{*this};

    // Read once, so that a rejected password is reported for the account it was obtained for, even
    // if the settings change during the sync.
    const ServerAccount who = account();
    const std::optional<QString> secret = password(who);
    if (!secret)
        return false;
    Settings& settings = m_context.settings();
    // Declared before the client, which keeps a pointer to it, and so destroyed after it.
    Boxes boxes(m_context.boxParent());
    CardDavClient client;
    client.setCredentials(who.user, *secret);
    client.setCertificateApproval(&boxes);
    client.setAcceptedFingerprints(acceptedDigests(settings));
    // The client's waits let all events through: the window is read
    // meanwhile, and what would change the list waits (see the header).
    QTimer stop;
    // A limit of zero means none. The clock starts only here, so time spent on the password
    // question does not count. The timer is declared after the client its slot refers to and is
    // therefore gone before it.
    if (limit.count() > 0) {
        stop.setSingleShot(true);
        QObject::connect(&stop, &QTimer::timeout, [&client] { client.cancel(); });
        stop.start(limit);
    }

    BackgroundCursor busy;
    StatusReporter& status = m_context.status();
    PhonebookList& list = m_context.list();
    status.UpdateStatusLine(1, QStringLiteral("Synchronizing phonebook"));
    status.UpdateStatusLine(0, objectsText(0));
    SyncEngine engine(client, list, m_context.cards(), boxes);
    engine.setConflictPolicy(policyOf(settings.ServerConflict));
    engine.setStatus(&status);
    const SyncReport report = engine.sync(QUrl(ansi::decode(settings.ServerAddressBook)));
    // Done before the outcome is looked at: a certificate the user approved stays accepted even
    // when the sync then fails.
    keepAccepted(settings, client.acceptedFingerprints());
    status.UpdateStatusLine(1, QString());
    // Puts the usual counts back in panel 0, which the sync used for its own progress.
    status.UpdateStatusLine(0, countsText(list.count(), list.selectedCount()));
    // What the sync changed, the token and the cards' tags among it, goes
    // with the next write of the phonebook; a sync that changed nothing
    // leaves the phonebook file as it is.
    if (report.sentNew + report.sentChanged + report.received + report.merged + report.deletedHere +
            report.deletedThere >
        0)
        m_context.markModified();
    // Comes after markModified(), so that a sync that received three contacts and then failed
    // still has them written.
    if (report.outcome == SyncReport::Outcome::Failed) {
        if (report.error.kind == CardDavError::Kind::Unauthorized)
            m_passwords.reject(who);
        // A sync stopped at exit says nothing: the window is going.
        if (report.error.kind != CardDavError::Kind::Canceled)
            prompts::errorBox(m_context.boxParent(),
                              report.error ? report.error.message : report.storeError);
        return false;
    }
    // An outcome that is neither Failed nor Done returns false without a message.
    return report.outcome == SyncReport::Outcome::Done;
}

void SyncCommand::synchronize() {
    run(std::chrono::milliseconds(0));
}

void SyncCommand::atStart() {
    if (m_context.settings().SyncAtStartAndExit)
        run(std::chrono::milliseconds(0));
}

void SyncCommand::atExit() {
    if (m_context.settings().SyncAtStartAndExit)
        run(kExitLimit);
}

// Leaves m_running and the held buttons alone and uses the given `secret`, not the stored
// password. `done` is called once before this returns, after a failure too.
void SyncCommand::findAddressBooks(const ServerAccount& who, const QString& secret,
                                   const std::function<void(AddressBookSearch)>& done) {
    Settings& settings = m_context.settings();
    Boxes boxes(m_context.boxParent());
    CardDavClient client;
    client.setCredentials(who.user, secret);
    client.setCertificateApproval(&boxes);
    client.setAcceptedFingerprints(acceptedDigests(settings));
    // Unlike in run(), user input is held back during the client's waits.
    client.setEventFlags(QEventLoop::ExcludeUserInputEvents);
    BusyCursor busy;
    const CardDavDiscovery found = client.discover(who.address);
    keepAccepted(settings, client.acceptedFingerprints());
    AddressBookSearch search;
    if (found.error)
        search.error = found.error.message;
    // Filled independently of the error, so `done` has to look at both.
    for (const CardDavAddressBook& b : found.addressBooks)
        search.books.push_back(FoundAddressBook{b.displayName, b.url.toString()});
    done(std::move(search));
}
