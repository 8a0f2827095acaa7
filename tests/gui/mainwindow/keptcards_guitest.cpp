// SPDX-License-Identifier: GPL-3.0-or-later
// Kept cards as the user meets them: a vCard file imported, a contact
// duplicated and edited, saved, and exported after a restart through the
// Tools menu gives every card back whole; a card store that cannot be read
// or written is named in one box while the phonebook loads and saves.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "core/model/phonebookfile.h"
#include "core/model/phonebooklist.h"
#include "core/model/statusreporter.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/widgets/prompts.h"
#include "support/filebytes.h"
#include "support/fixturecards.h"
#include "support/programdirtest.h"
#include "support/windowparts.h"

namespace {

constexpr int kVCardEntry = 4;

class KeptCardsTest : public ProgramDirTest {
protected:
    QString file(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    void runMenu(MainWindow& w, const char* name) {
        QAction* a = action(w, QString::fromUtf8(name));
        ASSERT_TRUE(a->isEnabled()) << name;
        a->trigger();
    }
    void importFile(MainWindow& w, const QString& path) {
        prompts::queueFileChoice(prompts::FileChoice{path, kVCardEntry});
        runMenu(w, "Import1");
    }
    std::string exportFile(MainWindow& w) {
        prompts::queueFileChoice(prompts::FileChoice{file("out.vcf"), kVCardEntry});
        runMenu(w, "Export1");
        return fileText(file("out.vcf"));
    }
    // How often `text` stands in `in`.
    static int count(const std::string& in, const std::string& text) {
        int n = 0;
        for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1))
            ++n;
        return n;
    }
};

TEST_F(KeptCardsTest, ImportedCardsComeBackWholeAfterEditDuplicateSaveAndRestart) {
    writeFile(file("in.vcf"), fixturecards::kWebCard + fixturecards::kMailCard);
    {
        auto w = start();
        importFile(*w, file("in.vcf"));
        ASSERT_EQ(w->list().count(), 2);
        // The web address book's card, edited in its Phone, and duplicated.
        Contact c = *w->list().contactAt(0);
        c.setText(ContactField::Phone, "+1 555 0123");
        w->list().setContact(0, c);
        w->list().clearSelection();
        w->list().setSelected(0, true);
        runMenu(*w, "Duplicate1");
        ASSERT_EQ(w->list().count(), 3);
        runMenu(*w, "Save1");
        EXPECT_TRUE(QFile::exists(file("TELVA.cards")));
    }
    auto w = start();
    ASSERT_EQ(w->list().count(), 3);
    const std::string out = exportFile(*w);
    EXPECT_TRUE(prompts::shownMessages().empty());
    // Both copies of the edited card, each with its properties; one keeps
    // the card's UID and the other has one of its own.
    EXPECT_EQ(count(out, "\r\nNOTE:Met at the conference\\, 2019.\r\n \\nLikes tea.\r\n"), 2)
        << out;
    EXPECT_EQ(count(out, "\r\nX-SOCIALPROFILE;TYPE=twitter:https://twitter.com/janedoe\r\n"), 2);
    EXPECT_EQ(count(out, "\r\nTEL;TYPE=CELL:+1 555 0123\r\n"), 2) << out;
    EXPECT_EQ(count(out, "\r\nTEL;TYPE=WORK,FAX:+1 555 0111\r\n"), 2);
    EXPECT_EQ(count(out, "\r\nUID:web-4711\r\n"), 1);
    EXPECT_EQ(count(out, "\r\nUID:"), 3);
    // The mail program's card, as 3.0, with what 3.0 has no word for.
    EXPECT_EQ(count(out, "\r\nKIND:individual\r\n"), 1);
    EXPECT_EQ(count(out, "\r\nUID:urn:uuid:4fbe8971-0bc3-424c-9c26-36c3e1eff6b1\r\n"), 1);
    EXPECT_EQ(count(out, "VERSION:3.0\r\n"), 3);
}

// A store the program cannot read: the phonebook loads all the same, the
// one box says why and where a damaged store went; a store that cannot be
// written: the phonebook is saved all the same and the box says so.
TEST_F(KeptCardsTest, AStoreThatCannotBeUsedIsNamedInOneBox) {
    writeFile(file("in.vcf"), fixturecards::kWebCard);
    {
        auto w = start();
        importFile(*w, file("in.vcf"));
        runMenu(*w, "Save1");
    }
    writeFile(file("TELVA.cards"), std::string(8192, 'x'));
    {
        auto w = start();
        EXPECT_EQ(w->list().count(), 1);
        ASSERT_EQ(prompts::shownMessages().size(), 1u);
        const prompts::ShownMessage& box = prompts::shownMessages()[0];
        EXPECT_EQ(box.caption, "Telvario");
        EXPECT_EQ(box.icon, prompts::Icon::Error);
        const QString store = QDir::toNativeSeparators(file("TELVA.cards"));
        EXPECT_TRUE(QRegularExpression(
                        QStringLiteral("^The kept cards could not be read: The card store %1 is "
                                       "damaged; it was kept as %1\\.damaged-\\d{8}-\\d{6}\\.$")
                            .arg(QRegularExpression::escape(store)))
                        .match(box.text)
                        .hasMatch())
            << box.text.toStdString();
        EXPECT_FALSE(QFile::exists(file("TELVA.cards")));
        w->setModified(false);
    }
    // A folder where the store should be: it cannot be opened at all.
    ASSERT_TRUE(QDir().mkdir(file("TELVA.cards")));
    prompts::clearTestRecords();
    auto w = start();
    ASSERT_EQ(prompts::shownMessages().size(), 1u);
    EXPECT_TRUE(prompts::shownMessages()[0].text.startsWith(
        QStringLiteral("The kept cards could not be read: ")));
    importFile(*w, file("in.vcf"));
    prompts::clearTestRecords();
    runMenu(*w, "Save1");
    EXPECT_EQ(QFileInfo(file("TELVA.TVD")).size(), 2 * qint64(kRecordSize));
    EXPECT_FALSE(w->isModified());
    ASSERT_EQ(prompts::shownMessages().size(), 1u);
    EXPECT_TRUE(prompts::shownMessages()[0].text.startsWith(
        QStringLiteral("The kept cards could not be written: ")))
        << prompts::shownMessages()[0].text.toStdString();
}

}  // namespace
