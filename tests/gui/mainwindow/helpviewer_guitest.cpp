// SPDX-License-Identifier: GPL-3.0-or-later
// Help Topics: the help window shows TELVA.HLP from the program's directory
// as HTML, at its contents, and explains a missing file instead of failing.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

#include "gui/mainwindow/helpviewer.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/widgets/prompts.h"
#include "support/filebytes.h"
#include "support/windowparts.h"

namespace {

// Long enough to scroll, with a link from the contents to a section.
QByteArray guide(const char* title) {
    QByteArray html = "<html><body><h1><a name=\"contents\"></a>";
    html += title;
    html += "</h1><p><a href=\"#far\">Far section</a></p>";
    for (int i = 0; i < 200; ++i)
        html += "<p>Filler line " + QByteArray::number(i) + "</p>";
    html += "<h2><a name=\"far\"></a>The far section</h2><p>Caf\xc3\xa9 au lait</p></body></html>";
    return html;
}

class HelpViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        prompts::enableTestMode();
        prompts::clearTestRecords();
    }
    QString hlp() const { return dir.path() + "/TELVA.HLP"; }
    QTemporaryDir dir;
    QWidget owner;
};

TEST_F(HelpViewerTest, ShowsTheFileAsHtmlAtItsContents) {
    writeFile(hlp(), guide("Guide One"));
    HelpViewer* v = HelpViewer::showContents(&owner, hlp());
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
    QTextBrowser* b = v->TextBrowser1;
    const QString text = b->toPlainText();
    // Rendered, not shown as source; UTF-8 read as such.
    EXPECT_TRUE(text.startsWith("Guide One")) << text.left(60).toStdString();
    EXPECT_FALSE(text.contains("<h1>"));
    EXPECT_TRUE(text.contains(QString::fromUtf8("Caf\xc3\xa9 au lait")));
    EXPECT_EQ(b->verticalScrollBar()->value(), 0);
    EXPECT_FALSE(v->backButton->isEnabled());
}

// The help window opens on the owner's screen, inside its available area,
// wherever the owner stands; a window already open stays where it is.
TEST_F(HelpViewerTest, OpensInsideTheAvailableAreaOfTheOwnersScreen) {
    writeFile(hlp(), guide("Guide"));
    QScreen* screen = owner.screen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    owner.resize(444, 353);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    const QPoint corners[] = {area.topLeft(), area.bottomRight() - QPoint(200, 150),
                              QPoint(area.right() - 100, area.top()),
                              QPoint(area.left(), area.bottom() - 100)};
    for (const QPoint& at : corners) {
        SCOPED_TRACE(at.x());
        SCOPED_TRACE(at.y());
        owner.move(at);
        if (auto* open = owner.findChild<HelpViewer*>())
            open->close();
        HelpViewer* v = HelpViewer::showContents(&owner, hlp());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
        EXPECT_EQ(v->screen(), screen);
        EXPECT_TRUE(area.contains(v->frameGeometry()))
            << v->frameGeometry().x() << "," << v->frameGeometry().y() << " "
            << v->frameGeometry().width() << "x" << v->frameGeometry().height();
    }
    // Where it fits, centred on the owner.
    owner.move(area.center() - owner.rect().center());
    owner.findChild<HelpViewer*>()->close();
    HelpViewer* v = HelpViewer::showContents(&owner, hlp());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
    EXPECT_LE((v->frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(), 2);
    v->move(area.topLeft() + QPoint(3, 4));
    const QPoint kept = v->pos();
    HelpViewer::showContents(&owner, hlp());
    EXPECT_EQ(v->pos(), kept);
}

// Following a link moves down and can be gone back; Help Topics again
// reloads the file and returns to the top, in the same window.
TEST_F(HelpViewerTest, LinksHistoryAndReopeningAtTheContents) {
    writeFile(hlp(), guide("Guide One"));
    HelpViewer* v = HelpViewer::showContents(&owner, hlp());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
    QTextBrowser* b = v->TextBrowser1;
    b->setSource(QUrl("#far"));
    QCoreApplication::processEvents();
    EXPECT_GT(b->verticalScrollBar()->value(), 0);
    ASSERT_TRUE(v->backButton->isEnabled());
    v->backButton->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(b->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(v->forwardButton->isEnabled());

    b->setSource(QUrl("#far"));
    QCoreApplication::processEvents();
    v->contentsButton->click();  // Contents
    EXPECT_EQ(b->verticalScrollBar()->value(), 0);

    b->setSource(QUrl("#far"));
    v->showMinimized();
    writeFile(hlp(), guide("Guide Two"));
    EXPECT_EQ(HelpViewer::showContents(&owner, hlp()), v);
    QCoreApplication::processEvents();
    EXPECT_TRUE(b->toPlainText().startsWith("Guide Two"));
    EXPECT_EQ(b->verticalScrollBar()->value(), 0);
    EXPECT_FALSE(v->backButton->isEnabled());
    EXPECT_EQ(owner.findChildren<HelpViewer*>().size(), 1);
    EXPECT_FALSE(v->isMinimized());

    QTest::keyClick(v, Qt::Key_Escape);
    EXPECT_FALSE(v->isVisible());
}

// A file that cannot be read leaves a window that says which file and why;
// once the file is there, the next Help Topics shows it.
TEST_F(HelpViewerTest, UnreadableFileIsExplainedInTheWindow) {
    struct Case {
        const char* name;
        bool makeDirectory;
        const char* reason;
    };
    for (const Case& c : {Case{"missing", false, "File not found."},
                          Case{"a directory", true, "File access denied."}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir d;
        const QString path = d.path() + "/TELVA.HLP";
        if (c.makeDirectory) {
            ASSERT_TRUE(QDir().mkdir(path));
        }
        QWidget w;
        HelpViewer* v = HelpViewer::showContents(&w, path);
        ASSERT_TRUE(v->isVisible());
        const QString text = v->TextBrowser1->toPlainText();
        EXPECT_TRUE(text.contains("Help is not available"));
        EXPECT_TRUE(text.contains(path)) << text.toStdString();
        EXPECT_TRUE(text.contains(c.reason)) << text.toStdString();
        EXPECT_TRUE(prompts::shownMessages().empty());

        if (c.makeDirectory) {
            ASSERT_TRUE(QDir().rmdir(path));
        }
        writeFile(path, guide("Now Here"));
        HelpViewer::showContents(&w, path);
        EXPECT_TRUE(v->TextBrowser1->toPlainText().startsWith("Now Here"));
    }
}

// A file name is shown as text, never read as markup.
TEST_F(HelpViewerTest, FileNameInTheMessageIsNotMarkup) {
    const QString path = dir.path() + "/<b>x</b>&amp;/TELVA.HLP";
    HelpViewer* v = HelpViewer::showContents(&owner, path);
    EXPECT_TRUE(v->TextBrowser1->toPlainText().contains("<b>x</b>&amp;/TELVA.HLP"));
}

// F1 in the main window opens the help file of the program's directory; the
// guide shipped with the program describes every command of the menus with
// its shortcut.
TEST_F(HelpViewerTest, HelpTopicsShowsTheShippedGuideCoveringEveryMenuCommand) {
    const QString shipped = qEnvironmentVariable("TELVARIO_SOURCE_DIR") + "/resources/TELVA.HLP";
    ASSERT_TRUE(QFile::copy(shipped, hlp())) << shipped.toStdString();
    AppPaths paths;
    paths.programDir = dir.path();
    paths.settingsFile = dir.path() + "/config/TELVA.INI";
    MainWindow w(paths);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto* help = w.findChild<QAction*>("HelpTopics1");
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->shortcut(), QKeySequence(Qt::Key_F1));
    help->trigger();
    auto* v = w.findChild<HelpViewer*>();
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->isVisible());
    EXPECT_EQ(v->helpFile(), QDir(dir.path()).filePath("TELVA.HLP"));
    const QString text = v->TextBrowser1->toPlainText();
    EXPECT_TRUE(
        QString(text).remove(QChar::ObjectReplacementCharacter).trimmed().startsWith("Telvario"));

    // Every picture of the guide is one of the program's own.
    int pictures = 0;
    QTextDocument* doc = v->TextBrowser1->document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (!f.isImageFormat())
                continue;
            ++pictures;
            const QString name = f.toImageFormat().name();
            const QVariant image =
                v->TextBrowser1->loadResource(QTextDocument::ImageResource, name);
            EXPECT_FALSE(image.value<QPixmap>().isNull()) << name.toStdString();
        }
    EXPECT_GE(pictures, 15);

    int commands = 0;
    std::function<void(QMenu*)> walk = [&](QMenu* menu) {
        for (QAction* a : menu->actions()) {
            if (a->menu()) {
                walk(a->menu());
                continue;
            }
            if (a->isSeparator() || !a->isVisible() || a->text().isEmpty())
                continue;
            ++commands;
            const QString caption = QString(a->text()).remove('&');
            EXPECT_TRUE(text.contains(caption, Qt::CaseInsensitive)) << caption.toStdString();
            if (!a->shortcut().isEmpty()) {
                const QString keys = a->shortcut().toString(QKeySequence::PortableText);
                EXPECT_TRUE(text.contains(keys)) << keys.toStdString();
            }
        }
    };
    for (QAction* top : w.menuBar()->actions())
        if (top->menu())
            walk(top->menu());
    EXPECT_GT(commands, 20);
    w.setModified(false);
}

}  // namespace
