// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/mainwindow/synccommand.h"

#include <QEventLoop>
#include <QSslCertificate>
#include <QTimer>
#include <QUrl>

#include "core/cards/cardbook.h"
#include "core/model/ansicodec.h"
#include "core/model/phonebooklist.h"
#include "core/model/statusreporter.h"
#include "core/settings/settings.h"
#include "core/sync/carddavclient.h"
#include "core/sync/syncengine.h"
#include "gui/mainwindow/commandcontext.h"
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
    bool approve(const QSslCertificate& certificate, const QByteArray& sha256,
                 const QList<QSslError>& errors) override {
        QString why;
        for (const QSslError& e : errors)
            why += (why.isEmpty() ? QString() : QStringLiteral("; ")) + e.errorString();
        const QString subject = certificate.subjectDisplayName();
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

void keepAccepted(Settings& s, const QList<QByteArray>& digests) {
    std::vector<std::string> hex;
    for (const QByteArray& d : digests)
        hex.push_back(hexOf(d));
    s.AcceptedCertificates = std::move(hex);
}

SyncConflictPolicy policyOf(SyncConflict c) {
    switch (c) {
        case SyncConflict::ComputerWins:
            return SyncConflictPolicy::ThisComputerWins;
        case SyncConflict::KeepBoth:
            return SyncConflictPolicy::KeepBoth;
        case SyncConflict::ServerWins:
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

bool SyncCommand::available() const {
    const Settings& s = m_context.settings();
    return !s.ServerAddress.empty() && !s.ServerAddressBook.empty();
}

std::optional<QString> SyncCommand::password(const ServerAccount& who) {
    // The answer comes after obtain() returns, perhaps after a question.
    std::optional<std::optional<QString>> answer;
    QEventLoop wait;
    m_passwords.obtain(who, [&](std::optional<QString> p) {
        answer = std::move(p);
        wait.quit();
    });
    if (!answer)
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    return answer ? *answer : std::nullopt;
}

bool SyncCommand::run(std::chrono::milliseconds limit) {
    if (m_running || !available())
        return false;
    m_running = true;
    struct Done {
        bool& running;
        ~Done() { running = false; }
    } done{m_running};

    const ServerAccount who = account();
    const std::optional<QString> secret = password(who);
    if (!secret)
        return false;
    Settings& settings = m_context.settings();
    Boxes boxes(m_context.boxParent());
    CardDavClient client;
    client.setCredentials(who.user, *secret);
    client.setCertificateApproval(&boxes);
    client.setAcceptedFingerprints(acceptedDigests(settings));
    // The window paints while the sync waits for the server, and takes no
    // input: no command changes the list under it.
    client.setEventFlags(QEventLoop::ExcludeUserInputEvents);
    QTimer stop;
    if (limit.count() > 0) {
        stop.setSingleShot(true);
        QObject::connect(&stop, &QTimer::timeout, [&client] { client.cancel(); });
        stop.start(limit);
    }

    BusyCursor busy;
    FileOperationScope op(m_context);
    StatusReporter& status = m_context.status();
    status.UpdateStatusLine(1, QStringLiteral("Synchronizing phonebook"));
    SyncEngine engine(client, m_context.list(), m_context.cards(), boxes);
    engine.setConflictPolicy(policyOf(settings.ServerConflict));
    const SyncReport report = engine.sync(QUrl(ansi::decode(settings.ServerAddressBook)));
    keepAccepted(settings, client.acceptedFingerprints());
    status.UpdateStatusLine(1, QString());
    status.UpdateStatusLine(0, objectsText(m_context.list().count()));
    // What the sync changed, the token and the cards' tags among it, goes
    // with the next write of the phonebook; a sync that changed nothing
    // leaves the phonebook file as it is.
    if (report.sentNew + report.sentChanged + report.received + report.merged + report.deletedHere +
            report.deletedThere >
        0)
        m_context.markModified();
    if (report.outcome == SyncReport::Outcome::Failed) {
        if (report.error.kind == CardDavError::Kind::Unauthorized)
            m_passwords.reject(who);
        // A sync stopped at exit says nothing: the window is going.
        if (report.error.kind != CardDavError::Kind::Canceled)
            prompts::errorBox(m_context.boxParent(),
                              report.error ? report.error.message : report.storeError);
        return false;
    }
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

void SyncCommand::findAddressBooks(const ServerAccount& who, const QString& secret,
                                   const std::function<void(AddressBookSearch)>& done) {
    Settings& settings = m_context.settings();
    Boxes boxes(m_context.boxParent());
    CardDavClient client;
    client.setCredentials(who.user, secret);
    client.setCertificateApproval(&boxes);
    client.setAcceptedFingerprints(acceptedDigests(settings));
    client.setEventFlags(QEventLoop::ExcludeUserInputEvents);
    BusyCursor busy;
    const CardDavDiscovery found = client.discover(who.address);
    keepAccepted(settings, client.acceptedFingerprints());
    AddressBookSearch search;
    if (found.error)
        search.error = found.error.message;
    for (const CardDavAddressBook& b : found.addressBooks)
        search.books.push_back(FoundAddressBook{b.displayName, b.url.toString()});
    done(std::move(search));
}
