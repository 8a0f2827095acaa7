// SPDX-License-Identifier: GPL-3.0-or-later
// The server password against a real secret store, and the Server page of
// Options that hands it what the user typed. CTest runs this twice, each
// time on a D-Bus session of its own: once with a gnome-keyring-daemon that
// the test starts (TELVARIO_SECRET_STORE=keyring: the suites Keyring and
// ServerPage), once with no secret service at all (=none: the suite
// NoSecretStore).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>

#include "core/settings/settings.h"
#include "core/settings/settingsfile.h"
#include "core/settings/settingstarget.h"
#include "gui/mainwindow/application.h"
#include "gui/settings/optionsdialog.h"
#include "gui/settings/serverpassword.h"
#include "support/grab.h"
#include "support/secretservice.h"

namespace {

constexpr int kLimitMs = 120000;  // for the store's answers; they come in milliseconds

bool withKeyring() {
    return qEnvironmentVariable("TELVARIO_SECRET_STORE") == QLatin1String("keyring");
}

// The secret store this run was started for: the keyring daemon, or none.
class SecretStoreEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const QString problem = secretservice::privateBusProblem();
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        if (withKeyring()) {
            m_daemon = std::make_unique<secretservice::KeyringDaemon>();
            const QString error = m_daemon->start();
            ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        } else {
            ASSERT_FALSE(secretservice::running()) << "a secret store answers";
        }
    }
    void TearDown() override { m_daemon.reset(); }

private:
    std::unique_ptr<secretservice::KeyringDaemon> m_daemon;
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SecretStoreEnvironment);

// Every message the program and its libraries log while a test runs.
class LogCapture {
public:
    LogCapture() {
        s_lines.clear();
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    static QStringList lines() {
        std::lock_guard lock(s_mutex);
        return s_lines;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& text) {
        std::lock_guard lock(s_mutex);
        s_lines << text;
    }
    static inline std::mutex s_mutex;
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

// The password an obtain() gives, waited for.
struct Obtained {
    bool replied = false;
    std::optional<QString> password;
};

std::shared_ptr<Obtained> obtain(ServerPassword& p, const ServerAccount& account) {
    auto result = std::make_shared<Obtained>();
    p.obtain(account, [result](std::optional<QString> pw) {
        EXPECT_FALSE(result->replied) << "replied twice";
        result->replied = true;
        result->password = pw;
    });
    EXPECT_FALSE(result->replied) << "replied before obtain() returned";
    return result;
}

std::optional<QString> obtainNow(ServerPassword& p, const ServerAccount& account) {
    auto result = obtain(p, account);
    EXPECT_TRUE(QTest::qWaitFor([&] { return result->replied; }, kLimitMs)) << "no reply";
    return result->password;
}

std::optional<bool> storeNow(ServerPassword& p, const ServerAccount& account,
                             const QString& password) {
    std::optional<bool> remembered;
    p.store(account, password, [&](bool r) { remembered = r; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return remembered.has_value(); }, kLimitMs));
    return remembered;
}

std::optional<bool> checkStoreNow(ServerPassword& p) {
    std::optional<bool> answers;
    p.checkStore([&](bool a) { answers = a; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answers.has_value(); }, kLimitMs));
    return answers;
}

// Answers every question for a password with `answer`, and counts them.
struct Asker {
    explicit Asker(std::optional<QString> a = std::nullopt) : answer(std::move(a)) {}
    std::optional<QString> answer;
    int asked = 0;
    std::vector<ServerAccount> accounts;
    ServerPassword::Asker function() {
        return [this](const ServerAccount& a) {
            ++asked;
            accounts.push_back(a);
            return answer;
        };
    }
};

// A password with characters of several scripts, which the settings file
// could not hold.
const QString kPassword = QString::fromUtf8("p\xc3\xa4ss w\xc3\xb6rd \xe2\x9c\x93 \xd0\x96");

void expectNowhereInTheLog(const QString& password) {
    for (const QString& line : LogCapture::lines())
        EXPECT_FALSE(line.contains(password)) << line.toStdString();
}

// --- with a keyring -------------------------------------------------------

TEST(Keyring, EachAccountsPasswordComesBackInTheNextRunWithoutAsking) {
    LogCapture log;
    // Filed under address and user together: the same user on another
    // server, and another user on the same server, are other accounts.
    const struct {
        ServerAccount account;
        QString password;
    } accounts[] = {
        {{"https://dav.example.org/", "anna"}, kPassword},
        {{"https://dav.example.org/", "ben"}, "ben's"},
        {{"https://other.example.org/", "anna"}, "other"},
    };
    {
        ServerPassword run;
        Asker asker;
        run.setAsker(asker.function());
        for (const auto& a : accounts)
            EXPECT_EQ(storeNow(run, a.account, a.password), true);
        EXPECT_EQ(run.storeAnswers(), true);
        EXPECT_EQ(asker.asked, 0);
    }
    ServerPassword nextRun;
    Asker asker;
    nextRun.setAsker(asker.function());
    for (const auto& a : accounts) {
        SCOPED_TRACE(a.account.user.toStdString());
        EXPECT_EQ(obtainNow(nextRun, a.account), a.password);
    }
    EXPECT_EQ(asker.asked, 0) << "the store had them all";
    expectNowhereInTheLog(kPassword);
}

TEST(Keyring, APasswordAskedForGoesIntoTheStore) {
    const ServerAccount account{"https://asked.example.org/", "anna"};
    ServerPassword run;
    Asker asker{"typed"};
    run.setAsker(asker.function());
    EXPECT_EQ(obtainNow(run, account), "typed");
    ASSERT_EQ(asker.accounts.size(), 1u);
    EXPECT_EQ(asker.accounts[0].address, account.address);
    EXPECT_EQ(asker.accounts[0].user, account.user);

    // The next run finds it there, once the write under way has ended.
    Asker declines;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            ServerPassword nextRun;
            nextRun.setAsker(declines.function());
            return obtainNow(nextRun, account) == QStringLiteral("typed");
        },
        kLimitMs));
    EXPECT_EQ(asker.asked, 1);
}

TEST(Keyring, RequestsWhileTheStoreIsAskedShareOneQuestion) {
    ServerPassword run;
    Asker asker{"once"};
    run.setAsker(asker.function());
    const ServerAccount account{"https://twice.example.org/", "anna"};
    auto first = obtain(run, account);
    auto second = obtain(run, account);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->replied && second->replied; }, kLimitMs));
    EXPECT_EQ(first->password, "once");
    EXPECT_EQ(second->password, "once");
    EXPECT_EQ(asker.asked, 1);
}

TEST(Keyring, ARejectedOrDeclinedPasswordIsAskedForAgain) {
    const ServerAccount account{"https://rejected.example.org/", "anna"};
    {
        ServerPassword run;
        EXPECT_EQ(storeNow(run, account, "wrong"), true);
        run.reject(account);
    }
    ServerPassword nextRun;
    Asker asker;  // declines
    nextRun.setAsker(asker.function());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !obtainNow(nextRun, account).has_value(); }, kLimitMs))
        << "the store still gives the rejected password";
    const int asked = asker.asked;
    EXPECT_EQ(obtainNow(nextRun, account), std::nullopt);
    EXPECT_EQ(asker.asked, asked + 1) << "a declined question is asked again next time";
}

// --- without a secret store -------------------------------------------------

TEST(NoSecretStore, ThePasswordIsHeldForTheRunAndAskedForOncePerRun) {
    LogCapture log;
    const ServerAccount account{"https://dav.example.org/", "anna"};
    {
        ServerPassword run;
        Asker asker{kPassword};
        run.setAsker(asker.function());
        EXPECT_EQ(checkStoreNow(run), false);
        EXPECT_EQ(obtainNow(run, account), kPassword);
        EXPECT_EQ(obtainNow(run, account), kPassword);
        EXPECT_EQ(asker.asked, 1);
        EXPECT_EQ(run.storeAnswers(), false);

        // One typed on the Server page is held the same way.
        EXPECT_EQ(storeNow(run, account, "changed"), false);
        EXPECT_EQ(obtainNow(run, account), "changed");
        EXPECT_EQ(asker.asked, 1);
        // One the server refused is not.
        run.reject(account);
        asker.answer = "again";
        EXPECT_EQ(obtainNow(run, account), "again");
        EXPECT_EQ(asker.asked, 2);
    }
    ServerPassword nextRun;
    Asker asker;
    nextRun.setAsker(asker.function());
    EXPECT_EQ(obtainNow(nextRun, account), std::nullopt) << "nothing outlives the run";
    EXPECT_EQ(obtainNow(nextRun, account), std::nullopt);
    EXPECT_EQ(asker.asked, 2) << "declining holds nothing";
    expectNowhereInTheLog(kPassword);
}

// --- the Server page ----------------------------------------------------------

struct NoWindow : SettingsTarget {
    QRect windowBounds() const override { return {0, 0, 400, 300}; }
    void setWindowBounds(const QRect&) override {}
    int windowStatus() const override { return 1; }
    void setWindowStatus(int) override {}
    int viewStyle() const override { return 0; }
    void setViewStyle(int) override {}
    bool autoArrangeChecked() const override { return false; }
    void setAutoArrangeChecked(bool) override {}
    bool toolbarChecked() const override { return false; }
    void setToolbarChecked(bool) override {}
    bool statusBarChecked() const override { return false; }
    void setStatusBarChecked(bool) override {}
    bool quickFindBarChecked() const override { return false; }
    void setQuickFindBarChecked(bool) override {}
};

// A finder that remembers what it was asked and answers when the test says.
struct ScriptedFinder {
    int calls = 0;
    ServerAccount account;
    QString password;
    std::function<void(AddressBookSearch)> pending;
    AddressBookFinder function() {
        return [this](const ServerAccount& a, const QString& pw,
                      std::function<void(AddressBookSearch)> done) {
            ++calls;
            account = a;
            password = pw;
            pending = std::move(done);
        };
    }
    void answer(AddressBookSearch search) {
        ASSERT_TRUE(pending) << "no search under way";
        auto done = std::exchange(pending, {});
        done(std::move(search));
    }
};

class ServerPageTest : public ::testing::Test {
public:
    void SetUp() override {
        s.ServerAddress = "https://dav.example.org/";
        s.ServerUser = "anna";
        s.ServerAddressBook = "https://dav.example.org/anna/contacts/";
        s.ServerConflict = SyncConflict::ComputerWins;
        form = std::make_unique<OptionsDialog>(s);
        form->serverPassword()->setAsker(asker.function());
        form->setAddressBookFinder(finder.function());
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->pages->setCurrentWidget(form->serverAddressEdit->parentWidget());
    }
    void reopen() {
        form->hide();
        form->show();
    }
    void type(QLineEdit* e, const QString& text) {
        e->setFocus();
        for (QChar c : text)
            QTest::sendKeyEvent(QTest::Click, e, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    void click(QAbstractButton* b) {
        ASSERT_TRUE(b->isEnabled()) << b->objectName().toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // The store answers its questions in turn: once this one is answered,
    // so is the one the page asked when it was shown.
    bool noteShown() {
        EXPECT_TRUE(checkStoreNow(*form->serverPassword()).has_value());
        return form->serverStatusLabel->text() == QStringLiteral("The password is not remembered.");
    }

    Settings s;
    Asker asker;
    ScriptedFinder finder;
    std::unique_ptr<OptionsDialog> form;
};

class ServerPage : public ServerPageTest {};

TEST_F(ServerPage, FillsFromTheRecordAndOkStoresEveryControl) {
    EXPECT_EQ(form->serverAddressEdit->text(), "https://dav.example.org/");
    EXPECT_EQ(form->serverUserEdit->text(), "anna");
    EXPECT_EQ(form->serverPasswordEdit->text(), "");
    EXPECT_EQ(form->serverPasswordEdit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form->addressBookCombo->currentText(), "contacts");
    EXPECT_EQ(form->addressBookCombo->currentData().toString(),
              "https://dav.example.org/anna/contacts/");
    EXPECT_EQ(form->conflictCombo->currentText(), "This computer wins");
    EXPECT_FALSE(form->syncAtStartCheck->isChecked());
    EXPECT_FALSE(form->okButton->isEnabled()) << "filling is not a change";

    LogCapture log;
    form->serverAddressEdit->clear();
    type(form->serverAddressEdit, " https://cloud.example.org/remote.php/dav ");
    EXPECT_EQ(form->addressBookCombo->count(), 0) << "the books of another account are gone";
    form->serverUserEdit->clear();
    type(form->serverUserEdit, "ben");
    type(form->serverPasswordEdit, kPassword);
    EXPECT_EQ(form->serverPasswordEdit->text(), kPassword) << "no character is refused";
    click(form->findAddressBooksButton);
    finder.answer({{{"Family", "https://cloud.example.org/remote.php/dav/ab/ben/family/"},
                    {"Work", "https://cloud.example.org/remote.php/dav/ab/ben/work/"}},
                   {}});
    form->addressBookCombo->setCurrentIndex(1);
    form->conflictCombo->setCurrentIndex(2);
    click(form->syncAtStartCheck);
    click(form->okButton);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(s.ServerAddress, "https://cloud.example.org/remote.php/dav");
    EXPECT_EQ(s.ServerUser, "ben");
    EXPECT_EQ(s.ServerAddressBook, "https://cloud.example.org/remote.php/dav/ab/ben/work/");
    EXPECT_EQ(s.ServerConflict, SyncConflict::KeepBoth);
    EXPECT_TRUE(s.SyncAtStartAndExit);

    // The password went into the keyring, and nowhere else.
    const ServerAccount account{"https://cloud.example.org/remote.php/dav", "ben"};
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            ServerPassword nextRun;
            nextRun.setAsker([](const ServerAccount&) { return std::nullopt; });
            return obtainNow(nextRun, account) == kPassword;
        },
        kLimitMs));
    QTemporaryDir dir;
    const QString path = dir.path() + "/TELVA.INI";
    NoWindow w;
    SaveSettings(s, w, path);
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::stringstream file;
    file << in.rdbuf();
    EXPECT_NE(file.str().find("User=ben"), std::string::npos) << file.str();
    for (const std::string& piece : {std::string("ss w"), kPassword.toStdString()})
        EXPECT_EQ(file.str().find(piece), std::string::npos) << file.str();
    expectNowhereInTheLog(kPassword);
    EXPECT_EQ(asker.asked, 0);
}

TEST_F(ServerPage, OkWithAnEmptyPasswordFieldKeepsTheStoredPassword) {
    const ServerAccount account{"https://dav.example.org/", "anna"};
    EXPECT_EQ(storeNow(*form->serverPassword(), account, "kept"), true);
    click(form->syncAtStartCheck);
    click(form->okButton);
    EXPECT_TRUE(s.SyncAtStartAndExit);
    ServerPassword nextRun;
    nextRun.setAsker([](const ServerAccount&) { return std::nullopt; });
    EXPECT_EQ(obtainNow(nextRun, account), "kept");
}

TEST_F(ServerPage, CancelChangesNothing) {
    const Settings before = s;
    const ServerAccount account{"https://cancelled.example.org/", "zoe"};
    for (int how = 0; how < 3; ++how) {
        reopen();
        form->serverAddressEdit->clear();
        type(form->serverAddressEdit, account.address);
        form->serverUserEdit->clear();
        type(form->serverUserEdit, account.user);
        type(form->serverPasswordEdit, "not kept");
        form->conflictCombo->setCurrentIndex(2);
        click(form->syncAtStartCheck);
        ASSERT_TRUE(form->okButton->isEnabled());
        if (how == 0)
            click(form->cancelButton);
        else if (how == 1)
            QTest::keyClick(form->serverUserEdit, Qt::Key_Escape);
        else
            form->close();
        EXPECT_FALSE(form->isVisible()) << how;
        EXPECT_EQ(s.ServerAddress, before.ServerAddress);
        EXPECT_EQ(s.ServerUser, before.ServerUser);
        EXPECT_EQ(s.ServerAddressBook, before.ServerAddressBook);
        EXPECT_EQ(s.ServerConflict, before.ServerConflict);
        EXPECT_EQ(s.SyncAtStartAndExit, before.SyncAtStartAndExit);
    }
    reopen();
    EXPECT_EQ(form->serverAddressEdit->text(), "https://dav.example.org/");
    EXPECT_EQ(form->serverPasswordEdit->text(), "");
    EXPECT_EQ(form->addressBookCombo->currentData().toString(),
              "https://dav.example.org/anna/contacts/");
    EXPECT_FALSE(form->syncAtStartCheck->isChecked());
    EXPECT_EQ(obtainNow(*form->serverPassword(), account), std::nullopt)
        << "the password was not stored";
}

TEST_F(ServerPage, FindFillsTheListAndKeepsTheChosenBook) {
    type(form->serverPasswordEdit, "typed");
    click(form->findAddressBooksButton);
    EXPECT_FALSE(form->findAddressBooksButton->isEnabled()) << "while the search runs";
    EXPECT_EQ(finder.calls, 1);
    EXPECT_EQ(finder.account.address, "https://dav.example.org/");
    EXPECT_EQ(finder.account.user, "anna");
    EXPECT_EQ(finder.password, "typed");
    finder.answer({{{"Family", "https://dav.example.org/anna/family/"},
                    {"Contacts", "https://dav.example.org/anna/contacts/"},
                    {"", "https://dav.example.org/anna/no%20name/"}},
                   {}});
    EXPECT_TRUE(form->findAddressBooksButton->isEnabled());
    ASSERT_EQ(form->addressBookCombo->count(), 3);
    EXPECT_EQ(form->addressBookCombo->currentText(), "Contacts") << "the stored choice stays";
    EXPECT_EQ(form->addressBookCombo->itemText(2), "no name");
    EXPECT_EQ(form->serverStatusLabel->text(), "");
    form->addressBookCombo->setCurrentIndex(0);
    click(form->okButton);
    EXPECT_EQ(s.ServerAddressBook, "https://dav.example.org/anna/family/");
    EXPECT_EQ(asker.asked, 0);
}

TEST_F(ServerPage, FindSaysWhyItFoundNothing) {
    const struct {
        const char* what;
        AddressBookSearch answer;
        QString shown;
    } cases[] = {
        {"an error", {{}, "Host dav.example.org not found"}, "Host dav.example.org not found"},
        {"an error naming the password",
         {{}, "Login https://anna:s3cret@dav.example.org/ refused"},
         "Login https://anna:********@dav.example.org/ refused"},
        {"no books", {{}, {}}, "No address book was found."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reopen();
        type(form->serverPasswordEdit, "s3cret");
        click(form->findAddressBooksButton);
        finder.answer(c.answer);
        EXPECT_EQ(form->serverStatusLabel->toolTip(), c.shown);
        EXPECT_TRUE(form->findAddressBooksButton->isEnabled());
        if (!c.answer.error.isEmpty()) {
            EXPECT_EQ(form->addressBookCombo->currentData().toString(),
                      "https://dav.example.org/anna/contacts/")
                << "a failed search keeps the list";
        }
    }

    // Without a finder given, Find says so.
    OptionsDialog plain(s);
    plain.show();
    plain.pages->setCurrentWidget(plain.serverAddressEdit->parentWidget());
    plain.serverPasswordEdit->setText("x");
    QTest::mouseClick(plain.findAddressBooksButton, Qt::LeftButton);
    EXPECT_EQ(plain.serverStatusLabel->text(), "Finding address books is not available.");
    EXPECT_TRUE(plain.findAddressBooksButton->isEnabled());
}

TEST_F(ServerPage, FindWithAnEmptyPasswordFieldUsesTheKeptPasswordOrAsks) {
    const ServerAccount account{"https://dav.example.org/", "anna"};
    EXPECT_EQ(storeNow(*form->serverPassword(), account, "from the keyring"), true);
    click(form->findAddressBooksButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finder.calls == 1; }, kLimitMs));
    EXPECT_EQ(finder.password, "from the keyring");
    EXPECT_EQ(asker.asked, 0);
    finder.answer({{{"Contacts", "https://dav.example.org/anna/contacts/"}}, {}});

    // An account the store knows nothing of: the user is asked; declining
    // ends the search.
    form->serverUserEdit->clear();
    type(form->serverUserEdit, "nobody");
    click(form->findAddressBooksButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return asker.asked == 1; }, kLimitMs));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return form->findAddressBooksButton->isEnabled(); }, kLimitMs));
    EXPECT_EQ(finder.calls, 1);
    EXPECT_EQ(form->serverStatusLabel->text(), "Finding needs the password.");
}

TEST_F(ServerPage, AnAnswerForAnEarlierShowingOrAccountIsDropped) {
    type(form->serverPasswordEdit, "pw");
    click(form->findAddressBooksButton);
    click(form->cancelButton);
    form->show();
    finder.answer({{{"Late", "https://dav.example.org/anna/late/"}}, {}});
    EXPECT_EQ(form->addressBookCombo->count(), 1);
    EXPECT_EQ(form->addressBookCombo->currentText(), "contacts");
    EXPECT_FALSE(form->okButton->isEnabled());

    type(form->serverPasswordEdit, "pw");
    click(form->findAddressBooksButton);
    type(form->serverUserEdit, "x");  // another account now
    EXPECT_TRUE(form->findAddressBooksButton->isEnabled());
    finder.answer({{{"Stale", "https://dav.example.org/anna/stale/"}}, {}});
    EXPECT_EQ(form->addressBookCombo->count(), 0);

    // Find needs an address.
    form->serverAddressEdit->clear();
    EXPECT_FALSE(form->findAddressBooksButton->isEnabled());
}

TEST_F(ServerPage, NoteIsHiddenWhileTheKeyringAnswers) {
    EXPECT_FALSE(noteShown());
}

TEST_F(ServerPage, KeyboardReachesEveryControl) {
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    const std::vector<QWidget*> order = {form->serverAddressEdit,      form->serverUserEdit,
                                         form->serverPasswordEdit,     form->addressBookCombo,
                                         form->findAddressBooksButton, form->conflictCombo,
                                         form->syncAtStartCheck};
    for (size_t i = 0; i + 1 < order.size(); ++i) {
        order[i]->setFocus();
        QTest::keyClick(order[i], Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), order[i + 1])
            << "after " << order[i]->objectName().toStdString();
    }
    // Each mnemonic of the page once, and Alt with it reaches its control.
    const struct {
        char key;
        QWidget* target;
    } mnemonics[] = {{'a', form->serverAddressEdit},
                     {'u', form->serverUserEdit},
                     {'w', form->serverPasswordEdit},
                     {'b', form->addressBookCombo},
                     {'c', form->conflictCombo}};
    std::multiset<QChar> used;
    for (QWidget* w : form->serverAddressEdit->parentWidget()->findChildren<QWidget*>()) {
        QString caption;
        if (auto* l = qobject_cast<QLabel*>(w))
            caption = l->text();
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            caption = b->text();
        const qsizetype amp = caption.indexOf('&');
        if (amp >= 0 && amp + 1 < caption.size())
            used.insert(caption[amp + 1].toLower());
    }
    for (QChar c : used)
        EXPECT_EQ(used.count(c), 1u) << "mnemonic " << QString(c).toStdString();
    for (const auto& m : mnemonics) {
        form->syncAtStartCheck->setFocus();
        QTest::keyClick(form.get(), m.key, Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), m.target) << m.key;
    }
    form->serverAddressEdit->setFocus();
    QTest::keyClick(form.get(), 's', Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), form->syncAtStartCheck);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->syncAtStartCheck->isChecked(); }, kLimitMs));
}

// In the program's own font: a sixth tab after Run whose tab shows whole,
// every control within the page, no caption cut off, the fields' left edges
// in one column, and the five other pages' tabs as they were.
TEST_F(ServerPage, FitsThePageInTheProgramsFont) {
    const QFont appFont = QApplication::font();
    prepareApplication(*qApp);
    OptionsDialog dialog(s);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QWidget* page = dialog.serverAddressEdit->parentWidget();
    dialog.pages->setCurrentWidget(page);
    ASSERT_EQ(dialog.pages->count(), 6);
    EXPECT_EQ(dialog.pages->indexOf(page), 5);
    const QStringList titles = {"Password", "Modem", "Formatting", "Print", "Run", "Server"};
    QTabBar* tabs = dialog.pages->tabBar();
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(dialog.pages->tabText(i), titles[i]);
        EXPECT_TRUE(tabs->rect().contains(tabs->tabRect(i))) << "tab " << i << " is cut off";
    }
    for (QWidget* w : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_TRUE(page->rect().adjusted(0, 0, -2, -2).contains(w->geometry()))
            << "page " << page->width() << "x" << page->height();
        if (qobject_cast<QLabel*>(w) == nullptr && qobject_cast<QAbstractButton*>(w) == nullptr)
            continue;
        if (auto* l = qobject_cast<QLabel*>(w); l && l->wordWrap())
            continue;
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            // A push button's size hint has a floor far above its caption.
            EXPECT_LE(b->fontMetrics().horizontalAdvance(QString(b->text()).remove('&')) + 8,
                      b->width())
                << "the caption is cut off";
            continue;
        }
        EXPECT_LE(w->sizeHint().width(), w->width()) << "the caption is cut off";
    }
    for (QWidget* field : std::initializer_list<QWidget*>{
             dialog.serverAddressEdit, dialog.serverUserEdit, dialog.serverPasswordEdit,
             dialog.addressBookCombo, dialog.conflictCombo})
        EXPECT_EQ(field->x(), dialog.serverAddressEdit->x()) << field->objectName().toStdString();
    // Each label is level with its field.
    for (auto [label, field] : std::initializer_list<std::pair<QWidget*, QWidget*>>{
             {dialog.serverAddressLabel, dialog.serverAddressEdit},
             {dialog.serverUserLabel, dialog.serverUserEdit},
             {dialog.serverPasswordLabel, dialog.serverPasswordEdit},
             {dialog.addressBookLabel, dialog.addressBookCombo},
             {dialog.conflictLabel, dialog.conflictCombo}}) {
        EXPECT_LE(label->geometry().right(), field->x() - 2) << label->objectName().toStdString();
        EXPECT_EQ(label->x(), dialog.serverAddressLabel->x());
    }
    // The status line under the password holds a longer text whole in its
    // tool tip.
    EXPECT_EQ(dialog.serverStatusLabel->x(), dialog.serverAddressLabel->x());
    EXPECT_EQ(dialog.serverStatusLabel->geometry().right(),
              dialog.serverAddressEdit->geometry().right());
    testgrab::save(dialog, "options-server.png");
    dialog.serverPasswordEdit->setText("pw");
    QTest::mouseClick(dialog.findAddressBooksButton, Qt::LeftButton);
    EXPECT_EQ(dialog.serverStatusLabel->toolTip(), "Finding address books is not available.");
    EXPECT_LE(dialog.serverStatusLabel->sizeHint().width(), dialog.serverStatusLabel->width());
    testgrab::save(dialog, "options-server-find.png");
    dialog.pages->setCurrentIndex(1);
    testgrab::save(dialog, "options-modem-beside-server.png");
    QApplication::setFont(appFont);
}

TEST_F(ServerPage, ObjectNamesAndCaptions) {
    const struct {
        QWidget* w;
        const char* name;
        QString caption;
    } controls[] = {
        {form->serverAddressLabel, "Label14", "Server &address:"},
        {form->serverAddressEdit, "Edit9", ""},
        {form->serverUserLabel, "Label15", "&User name:"},
        {form->serverUserEdit, "Edit10", ""},
        {form->serverPasswordLabel, "Label16", "Pass&word:"},
        {form->serverPasswordEdit, "Edit11", ""},
        {form->serverStatusLabel, "Label17", ""},
        {form->addressBookLabel, "Label18", "Address &book:"},
        {form->addressBookCombo, "ComboBox3", ""},
        {form->findAddressBooksButton, "Button6", "&Find"},
        {form->conflictLabel, "Label19", "Both &changed:"},
        {form->conflictCombo, "ComboBox4", ""},
        {form->syncAtStartCheck, "CheckBox12", "&Synchronize at start and exit"},
    };
    for (const auto& c : controls) {
        EXPECT_EQ(c.w->objectName(), c.name);
        if (auto* l = qobject_cast<QLabel*>(c.w)) {
            EXPECT_EQ(l->text(), c.caption) << c.name;
        }
        if (auto* b = qobject_cast<QAbstractButton*>(c.w)) {
            EXPECT_EQ(b->text(), c.caption) << c.name;
        }
    }
    EXPECT_EQ(form->serverAddressEdit->parentWidget()->objectName(), "ServerPage");
    QStringList choices;
    for (int i = 0; i < form->conflictCombo->count(); ++i)
        choices << form->conflictCombo->itemText(i);
    EXPECT_EQ(choices, (QStringList{"The server wins", "This computer wins", "Keep both"}));
}

// --- the Server page without a secret store ------------------------------------

// In the program's own font, for the picture.
class NoSecretStorePage : public ServerPageTest {
public:
    void SetUp() override {
        prepareApplication(*qApp);
        ServerPageTest::SetUp();
    }
    void TearDown() override { QApplication::setFont(m_font); }

private:
    QFont m_font = QApplication::font();
};

TEST_F(NoSecretStorePage, SaysThePasswordIsNotRememberedAndHoldsItForTheRun) {
    EXPECT_TRUE(noteShown());
    testgrab::save(*form, "options-server-no-keyring.png");
    type(form->serverPasswordEdit, kPassword);
    click(form->okButton);
    const ServerAccount account{"https://dav.example.org/", "anna"};
    EXPECT_EQ(obtainNow(*form->serverPassword(), account), kPassword);
    EXPECT_EQ(asker.asked, 0);
}

}  // namespace
