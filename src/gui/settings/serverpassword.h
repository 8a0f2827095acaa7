// SPDX-License-Identifier: GPL-3.0-or-later
// The password of the server account. It is kept in the desktop's secret
// store (the Secret Service, through QtKeychain), filed under the server
// address and the user name, and never in the settings file, a log, an error
// text or the status line. Where no secret store answers, the password lives
// in memory for the run only, and the user is asked for it once per run.
//
// It lives beside the options dialog because it may ask the user: the
// dialog's Server page hands it what the user typed, and the Synchronize
// command asks it for the password before each sync.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace QKeychain {
class Job;
}

// Whose password: the server address and the user name as the settings
// hold them.
struct ServerAccount {
    QString address;
    QString user;

    // The name the secret store files the password under. A line break cannot
    // be typed into either field, so no two accounts share a name.
    QString storeKey() const { return address + QLatin1Char('\n') + user; }
};

class ServerPassword : public QObject {
    Q_OBJECT
public:
    // Asks the user for the account's password; nothing when the user
    // declines.
    using Asker = std::function<std::optional<QString>(const ServerAccount&)>;
    // Receives the password, or nothing when none could be had.
    using Reply = std::function<void(std::optional<QString>)>;

    // Asks with a small modal password box until setAsker() gives another way.
    explicit ServerPassword(QObject* parent = nullptr);
    ~ServerPassword() override;

    void setAsker(Asker asker);

    // Gives `reply` the account's password, asking if needed: the one this run
    // holds, else the secret store's, else the user's answer, which then goes
    // into the store (or, where the store does not answer, is held for the
    // run). `reply` is called once, always after obtain() has returned.
    // Requests for one account while its password is being fetched share that
    // one fetch, and so the user is asked once.
    void obtain(const ServerAccount& account, Reply reply);

    // Keeps `password` for the account: in the secret store, or for the run
    // where the store does not take it. `done` learns which it was (true:
    // the store holds it).
    void store(const ServerAccount& account, const QString& password,
               std::function<void(bool remembered)> done = {});

    // The server refused the password: it is dropped here and from the store,
    // so that the next obtain() asks again.
    void reject(const ServerAccount& account);

    // Asks the secret store whether it answers and tells `done`.
    void checkStore(std::function<void(bool answers)> done);

    // What the store did the last time it was asked: nothing while it never
    // was.
    std::optional<bool> storeAnswers() const { return m_storeAnswers; }

private:
    void onRead(const QString& key, const ServerAccount& account, QKeychain::Job* job);
    void deliver(const QString& key, const std::optional<QString>& password);
    void later(std::function<void()> f);
    void noteStoreAnswered(QKeychain::Job* job);

    Asker m_asker;
    // Passwords held for the run because the store did not take them.
    std::map<QString, QString> m_held;
    // Replies waiting for a fetch under way, by store key.
    std::map<QString, std::vector<Reply>> m_waiting;
    std::optional<bool> m_storeAnswers;
};
