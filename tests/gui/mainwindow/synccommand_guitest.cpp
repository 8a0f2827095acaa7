// SPDX-License-Identifier: GPL-3.0-or-later
// Tools > Synchronize as the user meets it, against a real Radicale on
// loopback: the first sync asks once with the counts and changes nothing
// before OK; the contacts then reach the server and a card another client
// puts there comes here; while a sync runs the list is read and what would
// change it waits for the end; a wrong password ends in the error box and is
// asked for again; and Find on the Server page fills the address books.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <optional>

#include "core/model/ansicodec.h"
#include "core/model/phonebookfile.h"
#include "core/model/phonebooklist.h"
#include "core/model/statusreporter.h"
#include "core/settings/settings.h"
#include "gui/editor/contacteditor.h"
#include "gui/mainwindow/commandcontext.h"
#include "gui/mainwindow/finddialog.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/mainwindow/statusline.h"
#include "gui/settings/optionsdialog.h"
#include "gui/settings/serverpassword.h"
#include "gui/widgets/prompts.h"
#include "support/carddavserver.h"
#include "support/phonebooknames.h"
#include "support/programdirtest.h"
#include "support/whenshown.h"
#include "support/windowparts.h"

namespace {

class SyncCommandTest : public ProgramDirTest {
protected:
    void SetUp() override {
        ProgramDirTest::SetUp();
        if (!CardDavServer::available(CardDavServer::Kind::Radicale))
            GTEST_SKIP() << "radicale is not installed";
        QString why;
        ASSERT_TRUE(server.start(&why)) << why.toStdString();
    }

    // A window whose settings name the server's address book, and whose
    // password question answers `password` (or declines with none).
    std::unique_ptr<MainWindow> window(std::optional<QString> password) {
        auto w = start();
        Settings& s = w->settings();
        s.ServerAddress = ansi::encode(server.baseUrl().toString());
        s.ServerUser = ansi::encode(server.user());
        s.ServerAddressBook = ansi::encode(server.addressBook().toString());
        w->findChild<OptionsDialog*>()->serverPassword()->setAsker(
            [this, password](const ServerAccount&) {
                ++asked;
                return password;
            });
        return w;
    }
    void synchronize(MainWindow& w) {
        QAction* a = action(w, QStringLiteral("Synchronize1"));
        static_cast<CommandContext&>(w).updateCommandStates();
        ASSERT_TRUE(a->isEnabled());
        a->trigger();
    }
    // The cards the server holds, as their FN lines.
    std::vector<std::string> namesThere() const {
        const CardDavServer::Reply r = server.request(
            "REPORT", server.addressBook(),
            "<?xml version=\"1.0\"?><C:addressbook-query xmlns:D=\"DAV:\" "
            "xmlns:C=\"urn:ietf:params:xml:ns:carddav\"><D:prop><C:address-data/></D:prop>"
            "</C:addressbook-query>",
            {{"Depth", "1"}, {"Content-Type", "application/xml"}});
        std::vector<std::string> names;
        const std::string body = r.body.toStdString();
        for (size_t at = body.find("FN:"); at != std::string::npos; at = body.find("FN:", at + 1))
            names.push_back(body.substr(at + 3, body.find_first_of("\r\n", at) - at - 3));
        std::sort(names.begin(), names.end());
        return names;
    }

    CardDavServer server{CardDavServer::Kind::Radicale};
    int asked = 0;
};

TEST_F(SyncCommandTest, FirstSyncAsksOnceThenBothSidesHoldTheSameContacts) {
    auto w = window(server.password());
    w->list().append(Contact::make("Doe Jane", "Acme", "+1 555 0100", "", "", ""));
    w->list().append(Contact::make("Roe Rick", "", "+1 555 0111", "", "", ""));

    // Cancel at the counts: nothing changes on either side.
    prompts::queueAnswer(prompts::Answer::Cancel);
    synchronize(*w);
    ASSERT_EQ(prompts::shownMessages().size(), 1u);
    EXPECT_EQ(prompts::shownMessages()[0].buttons, prompts::Buttons::OkCancel);
    EXPECT_TRUE(prompts::shownMessages()[0].text.startsWith(QStringLiteral("2 contacts")))
        << prompts::shownMessages()[0].text.toStdString();
    EXPECT_TRUE(namesThere().empty());
    EXPECT_EQ(w->list().count(), 2);

    prompts::clearTestRecords();
    prompts::queueAnswer(prompts::Answer::Ok);
    synchronize(*w);
    EXPECT_EQ(prompts::shownMessages().size(), 1u);
    EXPECT_EQ(namesThere(), (std::vector<std::string>{"Jane Doe", "Rick Roe"}));
    EXPECT_EQ(asked, 1) << "the password is asked once per run";
    EXPECT_TRUE(w->isModified()) << "what the sync changed goes with the next write";

    // A phone adds a card; the next sync brings it here without a question.
    const CardDavServer::Reply put =
        server.request("PUT", server.addressBook().resolved(QUrl(QStringLiteral("phone-1.vcf"))),
                       "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:phone-1\r\nN:Poe;Pia;;;\r\nFN:Pia Poe\r\n"
                       "TEL;TYPE=CELL:+1 555 0199\r\nNOTE:from the phone\r\nEND:VCARD\r\n",
                       {{"Content-Type", "text/vcard"}});
    ASSERT_TRUE(put.status == 201 || put.status == 204) << put.status;
    prompts::clearTestRecords();
    synchronize(*w);
    EXPECT_TRUE(prompts::shownMessages().empty());
    EXPECT_EQ(namesOf(w->list()), (std::vector<std::string>{"Doe Jane", "Roe Rick", "Poe Pia"}));
    EXPECT_EQ(w->statusText(1), QString());
    w->setModified(false);
}

TEST_F(SyncCommandTest, DuringASyncTheListIsReadAndWhatWouldChangeItWaitsForTheEnd) {
    auto w = window(server.password());
    constexpr int kContacts = 150;
    for (int i = 0; i < kContacts; ++i)
        w->list().append(
            Contact::make(QStringLiteral("Name %1").arg(i, 3, 10, QLatin1Char('0')).toStdString(),
                          "", "555 0100", "", "", ""));
    auto* editor = w->findChild<ContactEditor*>();
    ASSERT_NE(editor, nullptr);
    prompts::queueAnswer(prompts::Answer::Ok);  // the first sync's counts

    // Acts once, while panel 0 counts the cards sent so far: some went,
    // not all.
    bool acted = false;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const int sent = w->statusText(0).section(QLatin1Char(' '), 0, 0).toInt();
        if (w->statusText(1) != QStringLiteral("Synchronizing phonebook") || sent < 1 ||
            sent >= kContacts)
            return;
        tick.stop();
        acted = true;

        // A click selects, the view switches, End scrolls to the last contact.
        auto* view = qobject_cast<QAbstractItemView*>(w->currentView());
        ASSERT_NE(view, nullptr);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(w->list().index(0, 0)).center());
        EXPECT_EQ(w->list().selectedCount(), 1);
        EXPECT_EQ(w->list().firstSelected(), 0);
        chooseViewStyle(*w, MainWindow::Details);
        ASSERT_EQ(w->currentViewStyle(), MainWindow::Details);
        auto* details = qobject_cast<QAbstractItemView*>(w->currentView());
        QTest::keyClick(details, Qt::Key_End);
        EXPECT_EQ(w->list().firstSelected(), kContacts - 1);
        EXPECT_GT(details->verticalScrollBar()->value(), 0);

        for (const char* reading : {"Edit2", "Find1", "Print1", "Export1", "SelectAll1",
                                    "LargeIcons1", "Options1", "HelpTopics1"})
            EXPECT_TRUE(action(*w, QString::fromLatin1(reading))->isEnabled()) << reading;
        for (const char* changing : {"New1", "Delete1", "Duplicate1", "Save1", "Import1", "byName1",
                                     "Synchronize1", "New2", "Delete2", "byCompany2"})
            EXPECT_FALSE(action(*w, QString::fromLatin1(changing))->isEnabled()) << changing;
        for (const char* button : {"SpeedButton1", "SpeedButton2", "SpeedButton3"})
            EXPECT_FALSE(control<QWidget>(*w, QString::fromLatin1(button))->isEnabled()) << button;

        // Find shows its dialog; Properties shows the contact, its OK waits.
        action(*w, QStringLiteral("Find1"))->trigger();
        auto* find = w->findChild<FindDialog*>();
        ASSERT_NE(find, nullptr);
        EXPECT_TRUE(find->isVisible());
        find->hide();
        const bool shown = interactWith<ContactEditor>(
            *editor, [&] { action(*w, QStringLiteral("Edit2"))->trigger(); },
            [&](ContactEditor& d) {
                auto* name = d.findChild<QLineEdit*>(QStringLiteral("Edit1"));
                auto* ok = d.findChild<QPushButton*>(QStringLiteral("Button1"));
                EXPECT_EQ(name->text(), QStringLiteral("Name 149"));
                EXPECT_FALSE(ok->isEnabled());
                name->setText(QStringLiteral("Renamed"));
                EXPECT_FALSE(ok->isEnabled());
                d.reject();
            });
        EXPECT_TRUE(shown);

        // A Delete that reaches its command, and the close box: both wait.
        prompts::queueAnswer(prompts::Answer::Yes);
        triggerAnyway(action(*w, QStringLiteral("Delete1")));
        w->close();
        EXPECT_EQ(w->list().count(), kContacts);
        EXPECT_TRUE(w->isVisible());
    });
    tick.start(5);
    synchronize(*w);
    ASSERT_TRUE(acted) << "the sync ended before the test could act";
    EXPECT_EQ(w->statusText(1), QString());
    EXPECT_EQ(w->statusText(0), countsText(kContacts, 1));
    EXPECT_EQ(w->list().count(), kContacts);
    EXPECT_TRUE(action(*w, QStringLiteral("Delete1"))->isEnabled());
    EXPECT_TRUE(w->isVisible());

    // Then, from the event loop, the Delete runs and the window closes,
    // writing the phonebook; the card goes from the server at the next sync.
    for (int i = 0; i < 500 && w->isVisible(); ++i)
        QTest::qWait(10);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->list().count(), kContacts - 1);
    PhonebookList written;
    NullStatusReporter quiet;
    LoadPhonebook(written, w->phonebookFileName(), quiet);
    EXPECT_EQ(written.count(), kContacts - 1);
    EXPECT_EQ(namesThere().size(), size_t(kContacts));
}

TEST_F(SyncCommandTest, AWrongPasswordEndsInTheErrorBoxAndIsAskedForAgain) {
    auto w = window(QStringLiteral("not the password"));
    synchronize(*w);
    ASSERT_EQ(prompts::shownMessages().size(), 1u);
    const prompts::ShownMessage& box = prompts::shownMessages()[0];
    EXPECT_EQ(box.caption, "Telvario");
    EXPECT_EQ(box.icon, prompts::Icon::Error);
    EXPECT_FALSE(box.text.contains(QStringLiteral("not the password")));
    synchronize(*w);
    EXPECT_EQ(asked, 2) << "a refused password is not kept";
    w->setModified(false);
}

TEST_F(SyncCommandTest, FindOnTheServerPageListsTheAddressBooks) {
    auto w = window(server.password());
    auto* options = w->findChild<OptionsDialog*>();
    auto* find = options->findChild<QPushButton*>(QStringLiteral("Button6"));
    auto* books = options->findChild<QComboBox*>(QStringLiteral("ComboBox3"));
    ASSERT_NE(find, nullptr);
    ASSERT_NE(books, nullptr);
    bool found = false;
    interactWith<OptionsDialog>(
        *options, [&] { action(*w, QStringLiteral("Options1"))->trigger(); },
        [&](OptionsDialog& d) {
            d.findChild<QTabWidget*>()->setCurrentIndex(5);
            find->click();
            for (int i = 0; i < books->count(); ++i)
                found = found || books->itemData(i).toString() == server.addressBook().toString() ||
                        books->itemText(i).contains(server.addressBook().toString());
            d.reject();
        });
    EXPECT_TRUE(found) << books->count();
    w->setModified(false);
}

}  // namespace
