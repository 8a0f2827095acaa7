// SPDX-License-Identifier: GPL-3.0-or-later
// The Print command on the running main window, printing through Qt's real
// print dialog and printer into a PDF file whose text, pages and fonts are
// read back with poppler's tools.
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>

#include "core/settings/settings.h"
#include "gui/settings/optionsdialog.h"
#include "support/windowfixture.h"

namespace {

using Lines = std::vector<std::string>;

class PrintingTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        w->settings().PrintFontName = "DejaVu Sans Mono";
        w->settings().PrintFontSize = 10;
        w->settings().PrintBold = false;
        w->settings().PrintItalic = false;
    }

    struct DialogSeen {
        bool shown = false;
        bool selectionOffered = false;
        bool pageRangeOffered = false;
        std::vector<std::string> questions;
    };

    // Runs Print and answers the print dialog: the PDF file name typed when
    // given, the Selection range when asked for, then Print (or Cancel).
    DialogSeen print(const QString& pdf, bool selection = false, bool cancel = false) {
        DialogSeen seen;
        QTimer timer;
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                // Qt asks before it replaces an existing PDF file.
                // Any other box is Qt refusing the file name: the dialog
                // then stays, and the test leaves it with Cancel.
                seen.questions.push_back(box->text().toStdString());
                if (QAbstractButton* yes = box->button(QMessageBox::Yes))
                    yes->click();
                else
                    box->reject();
                return;
            }
            auto* d = qobject_cast<QPrintDialog*>(modal);
            if (d == nullptr)
                return;
            if (seen.shown) {
                d->reject();
                return;
            }
            seen.shown = true;
            seen.selectionOffered = d->testOption(QAbstractPrintDialog::PrintSelection) &&
                                    !d->findChild<QRadioButton*>("printSelection")->isHidden();
            // A page range is offered when any of its choices can be taken
            // (the group may sit in the folded "Options" part).
            auto* range = d->findChild<QWidget*>("gbPrintRange");
            for (const char* name : {"printRange", "pagesRadioButton", "from", "to"}) {
                auto* choice = d->findChild<QWidget*>(name);
                if (choice != nullptr && !range->isHidden() && !choice->isHidden() &&
                    choice->isEnabled())
                    seen.pageRangeOffered = true;
            }
            auto* buttons = d->findChild<QDialogButtonBox*>();
            if (cancel) {
                QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
                return;
            }
            if (!pdf.isEmpty()) {
                auto* name = d->findChild<QLineEdit*>("filename");
                name->clear();
                QTest::keyClicks(name, pdf);
            }
            if (selection)
                d->findChild<QRadioButton*>("printSelection")->click();
            // Clicked from a fresh event, so that this timer can answer the
            // box the click may open.
            QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
            QTimer::singleShot(0, ok, [ok] { QTest::mouseClick(ok, Qt::LeftButton); });
        });
        timer.start();
        trigger(action(*w, "Print1"));
        timer.stop();
        EXPECT_TRUE(seen.shown);
        return seen;
    }

    static QString run(const QString& program, const QStringList& args) {
        QProcess p;
        p.start(program, args);
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    // The printed lines, page after page, without the form feeds.
    // pdftotext places every character by its position on a grid of the
    // print font's pitch, so the blanks between columns come back as printed.
    Lines textOf(const QString& pdf) const {
        QFont font(QString::fromStdString(w->settings().PrintFontName));
        font.setPointSize(w->settings().PrintFontSize);
        font.setBold(w->settings().PrintBold);
        QImage points(1, 1, QImage::Format_RGB32);
        points.setDotsPerMeterX(qRound(72 / 0.0254));
        points.setDotsPerMeterY(qRound(72 / 0.0254));
        const double pitch = QFontMetricsF(font, &points).horizontalAdvance(QLatin1Char('0'));
        Lines out;
        const QString text = run("pdftotext", {"-fixed", QString::number(pitch, 'f', 4), pdf, "-"});
        for (const QString& l : text.split('\n')) {
            QString line = l;
            line.remove('\f');
            if (!line.trimmed().isEmpty())
                out.push_back(line.trimmed().toStdString());
        }
        return out;
    }
    static int pagesOf(const QString& pdf) {
        QRegularExpression re("Pages:\\s+(\\d+)");
        return re.match(run("pdfinfo", {pdf})).captured(1).toInt();
    }

    // Ticks or clears print-column boxes on the options dialog's Print page
    // and leaves the dialog with Cancel: the choice holds all the same.
    void setColumns(const std::vector<std::pair<const char*, bool>>& boxes) {
        QTimer::singleShot(0, [&] {
            OptionsDialog* f = w->findChild<OptionsDialog*>();
            f->pages->setCurrentIndex(f->pages->count() - 2);
            for (auto [name, on] : boxes) {
                auto* box = f->findChild<QCheckBox*>(name);
                if (box->isChecked() != on)
                    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
            }
            QTest::mouseClick(f->cancelButton, Qt::LeftButton);
        });
        trigger(action(*w, "Options1"));
    }

    QString pdf(const char* name) const { return dir.filePath(name); }
};

TEST_F(PrintingTest, DefaultColumnsLineUpAndTheSelectionKeepsTheirWidths) {
    list().append(Contact::make("Smith John", "Acme", "555-1", "555-9", "js@x", "Main St"));
    list().append(Contact::make("Al", "Widgets and Gadgets Ltd", "1", "", "", ""));
    list().append(Contact::make("Bea Longest-Name-Here", "", "555-0000", "", "", ""));

    DialogSeen seen = print(pdf("all.pdf"));
    EXPECT_FALSE(seen.selectionOffered);
    EXPECT_FALSE(seen.pageRangeOffered);
    EXPECT_EQ(textOf(pdf("all.pdf")), (Lines{
                                          "Smith John            Acme                    555-1",
                                          "Al                    Widgets and Gadgets Ltd 1",
                                          "Bea Longest-Name-Here                         555-0000",
                                      }));
    EXPECT_EQ(pagesOf(pdf("all.pdf")), 1);
    EXPECT_EQ(w->statusText(1), "");
    EXPECT_TRUE(prompts::shownMessages().empty());
    // The job has no document name.
    const QString info = run("pdfinfo", {pdf("all.pdf")});
    EXPECT_FALSE(info.contains(QRegularExpression("(^|\\n)Title:[ \\t]*\\S")))
        << info.toStdString();

    select({1});
    seen = print(pdf("selected.pdf"), true);
    EXPECT_TRUE(seen.selectionOffered);
    EXPECT_FALSE(seen.pageRangeOffered);
    EXPECT_EQ(textOf(pdf("selected.pdf")),
              (Lines{"Al                    Widgets and Gadgets Ltd 1"}));

    // The printer chosen last is the program's printer: the dialog opens on
    // it, and printing to it again replaces the file.
    list().clearSelection();
    print(QString());
    EXPECT_EQ(textOf(pdf("selected.pdf")).size(), 3u);
}

TEST_F(PrintingTest, ChosenColumnsAndTheFontOfTheSettings) {
    list().append(Contact::make("Ann", "Co", "555-1", "fax-1", "ann@x", "1 Road"));
    list().append(Contact::make("Bob", "Company", "", "", "b@x", "22 Street"));
    // Address without EMail: the Address follows the Fax column.
    setColumns({{"CheckBox6", false}, {"CheckBox7", true}, {"CheckBox9", true}});
    w->settings().PrintBold = true;
    print(pdf("cols.pdf"));
    EXPECT_EQ(textOf(pdf("cols.pdf")), (Lines{
                                           "Ann Co      fax-1 1 Road",
                                           "Bob Company       22 Street",
                                       }));
    const QString fonts = run("pdffonts", {pdf("cols.pdf")});
    EXPECT_TRUE(fonts.contains("DejaVuSansMono-Bold")) << fonts.toStdString();
}

TEST_F(PrintingTest, LongLinesGoOnAtTheLeftEdgeAndPagesBreak) {
    w->settings().PrintFontSize = 24;
    const std::string digits = [] {
        std::string s;
        for (int i = 0; i < 40; ++i)
            s += std::to_string(i % 10);
        return s;
    }();
    list().append(Contact::make(digits + digits, "Co", "5", "", "", ""));
    print(pdf("long.pdf"));
    Lines lines = textOf(pdf("long.pdf"));
    ASSERT_GE(lines.size(), 2u);
    // Cut at the last digit that fits; the next line starts with the next one.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_LT(lines[0].size(), digits.size());
    EXPECT_EQ(lines[1].size(), lines[0].size());
    std::string joined;
    for (const std::string& l : lines)
        joined += l + "|";
    EXPECT_EQ(joined.substr(0, lines[0].size()), digits.substr(0, lines[0].size()));
    std::string digitsOnly;
    for (char c : joined)
        if (c != '|')
            digitsOnly += c;
    EXPECT_EQ(digitsOnly.substr(0, 2 * digits.size()), digits + digits);

    list().clear();
    for (int i = 0; i < 120; ++i)
        list().append(Contact::make("Contact " + std::to_string(i), "", "", "", "", ""));
    print(pdf("pages.pdf"));
    lines = textOf(pdf("pages.pdf"));
    ASSERT_EQ(lines.size(), 120u);
    for (int i = 0; i < 120; ++i)
        EXPECT_EQ(lines[i], "Contact " + std::to_string(i));
    EXPECT_GE(pagesOf(pdf("pages.pdf")), 3);
}

TEST_F(PrintingTest, EmptyPhonebookAndNoPrint) {
    print(pdf("empty.pdf"));
    EXPECT_EQ(pagesOf(pdf("empty.pdf")), 1);
    EXPECT_TRUE(textOf(pdf("empty.pdf")).empty());

    list().append(Contact::make("A", "", "", "", "", ""));
    print(pdf("cancelled.pdf"), false, true);
    EXPECT_FALSE(QFile::exists(pdf("cancelled.pdf")));
    EXPECT_EQ(w->statusText(1), "");

    // A file name that cannot be written: the dialog refuses it and stays,
    // and after its Cancel nothing has been printed.
    ASSERT_TRUE(QFile::link(dir.filePath("missing/folder/out.pdf"), pdf("dangling.pdf")));
    const DialogSeen seen = print(pdf("dangling.pdf"));
    ASSERT_EQ(seen.questions.size(), 1u);
    EXPECT_NE(seen.questions[0].find("is not writable"), std::string::npos);
    EXPECT_TRUE(prompts::shownMessages().empty());
    EXPECT_EQ(w->statusText(1), "");
}

}  // namespace
