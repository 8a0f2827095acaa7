// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/settings/serverpassword.h"

#include <qt6keychain/keychain.h>
#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <utility>

namespace {

// The name the program's passwords go under in the secret store.
const QString kService = QStringLiteral("Telvario");

std::optional<QString> askWithPasswordBox(const ServerAccount& account) {
    bool ok = false;
    const QString password = QInputDialog::getText(
        QApplication::activeWindow(), QObject::tr("Server"),
        QObject::tr("Password of %1 on %2:").arg(account.user, account.address),
        QLineEdit::Password, QString(), &ok);
    if (!ok)
        return std::nullopt;
    return password;
}

// Each job below belongs to no one and deletes itself when done: a write or a
// delete under way ends even if this object goes first, and then no one
// hears of it.

// A store that gives an answer, even "no such password", is there.
bool answered(const QKeychain::Job* job) {
    return job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
}

}  // namespace

ServerPassword::ServerPassword(QObject* parent) : QObject(parent), m_asker(askWithPasswordBox) {}

ServerPassword::~ServerPassword() = default;

void ServerPassword::setAsker(Asker asker) {
    m_asker = std::move(asker);
}

void ServerPassword::later(std::function<void()> f) {
    QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
}

void ServerPassword::noteStoreAnswered(QKeychain::Job* job) {
    m_storeAnswers = answered(job);
}

void ServerPassword::obtain(const ServerAccount& account, Reply reply) {
    const QString key = account.storeKey();
    if (auto held = m_held.find(key); held != m_held.end()) {
        later([reply = std::move(reply), password = held->second] { reply(password); });
        return;
    }
    std::vector<Reply>& waiting = m_waiting[key];
    waiting.push_back(std::move(reply));
    if (waiting.size() > 1)
        return;  // the fetch under way answers this one too
    auto* job = new QKeychain::ReadPasswordJob(kService);
    job->setAutoDelete(true);
    job->setKey(key);
    connect(job, &QKeychain::Job::finished, this,
            [this, key, account](QKeychain::Job* j) { onRead(key, account, j); });
    job->start();
}

void ServerPassword::onRead(const QString& key, const ServerAccount& account, QKeychain::Job* job) {
    noteStoreAnswered(job);
    if (job->error() == QKeychain::NoError) {
        deliver(key, static_cast<QKeychain::ReadPasswordJob*>(job)->textData());
        return;
    }
    // Not in the store, or no store at all: the user is asked, once for
    // every request that waits.
    const std::optional<QString> answer = m_asker ? m_asker(account) : std::nullopt;
    if (answer) {
        if (*m_storeAnswers)
            store(account, *answer);
        else
            m_held[key] = *answer;
    }
    deliver(key, answer);
}

void ServerPassword::deliver(const QString& key, const std::optional<QString>& password) {
    const std::vector<Reply> replies = std::exchange(m_waiting[key], {});
    m_waiting.erase(key);
    for (const Reply& reply : replies)
        reply(password);
}

void ServerPassword::store(const ServerAccount& account, const QString& password,
                           std::function<void(bool remembered)> done) {
    const QString key = account.storeKey();
    // Held until the store has it, so that a request meanwhile need not ask.
    m_held[key] = password;
    auto* job = new QKeychain::WritePasswordJob(kService);
    job->setAutoDelete(true);
    job->setKey(key);
    job->setTextData(password);
    connect(job, &QKeychain::Job::finished, this,
            [this, key, password, done = std::move(done)](QKeychain::Job* j) {
                noteStoreAnswered(j);
                const bool remembered = j->error() == QKeychain::NoError;
                auto held = m_held.find(key);
                if (remembered && held != m_held.end() && held->second == password)
                    m_held.erase(held);
                if (done)
                    done(remembered);
            });
    job->start();
}

void ServerPassword::reject(const ServerAccount& account) {
    const QString key = account.storeKey();
    m_held.erase(key);
    auto* job = new QKeychain::DeletePasswordJob(kService);
    job->setAutoDelete(true);
    job->setKey(key);
    connect(job, &QKeychain::Job::finished, this,
            [this](QKeychain::Job* j) { noteStoreAnswered(j); });
    job->start();
}

void ServerPassword::checkStore(std::function<void(bool answers)> done) {
    // Looking up a name no account has: a store that answers says "none".
    auto* job = new QKeychain::ReadPasswordJob(kService);
    job->setAutoDelete(true);
    job->setKey(ServerAccount{}.storeKey());
    connect(job, &QKeychain::Job::finished, this,
            [this, done = std::move(done)](QKeychain::Job* j) {
                noteStoreAnswered(j);
                if (done)
                    done(*m_storeAnswers);
            });
    job->start();
}
