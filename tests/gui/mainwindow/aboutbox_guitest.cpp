// SPDX-License-Identifier: GPL-3.0-or-later
// The About box: its texts, the slide open and shut on a double-click of the
// copyright line, and a fresh, shut box for every use of the About command.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "gui/mainwindow/aboutbox.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/widgets/prompts.h"
#include "support/windowparts.h"

namespace {

// Records every height the box takes.
class HeightLog : public QObject {
public:
    // The vector belongs to the test and must outlive the filter, so declare it first.
    explicit HeightLog(std::vector<int>* out) : m_out(out) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Resize)
            m_out->push_back(static_cast<QWidget*>(o)->height());
        // False lets the event go on to the box; the log only watches.
        return false;
    }

private:
    std::vector<int>* m_out;
};

TEST(AboutBox, TextsAndControls) {
    AboutBox box;
    box.show();
    EXPECT_EQ(box.windowTitle(), "About...");
    EXPECT_EQ(box.size(), QSize(265, 142));
    EXPECT_EQ(box.productName->text(), "Telvario");
    EXPECT_TRUE(box.productName->font().bold());
    EXPECT_EQ(box.version->text(), "Version 1.20");
    EXPECT_FALSE(box.copyright->text().isEmpty());
    EXPECT_TRUE(box.comments->font().italic());
    EXPECT_FALSE(box.programIcon->pixmap().isNull());
    EXPECT_FALSE(box.picture->pixmap().isNull());
    EXPECT_FALSE(box.memo->toPlainText().isEmpty());
    EXPECT_FALSE(box.detailsPanel->isEnabled());
    // The panel exists from the start but lies outside the visible part, so opening the box is
    // only a matter of making it taller.
    EXPECT_GE(box.detailsPanel->y(), box.height()) << "the second panel lies below the client area";
}

TEST(AboutBox, DoubleClickSlidesOpenAndShutOnePixelAtATime) {
    AboutBox box;
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    // Measured with the window frame, before the slide. Later heights are compared with this
    // value, so the size of the frame does not matter.
    const int outer = box.frameGeometry().height();
    ASSERT_LT(outer, 200);

    std::vector<int> heights;
    HeightLog log(&heights);
    // Installed after the box is on screen, so the resizes of showing it are not counted among the
    // steps.
    box.installEventFilter(&log);

    QTest::mouseDClick(box.copyright, Qt::LeftButton);
    // There is no wait before this check: the whole slide has to be finished when the double-click
    // returns. A box 142 pixels high inside its frame goes through 143, 144 and so on up to 330,
    // which makes 188 resize events.
    EXPECT_EQ(box.frameGeometry().height(), outer + 188);
    EXPECT_TRUE(box.detailsPanel->isEnabled() && box.picture->isEnabled() && box.memo->isEnabled());
    ASSERT_EQ(heights.size(), 188u) << "one step per pixel";
    for (size_t i = 1; i < heights.size(); ++i)
        EXPECT_EQ(heights[i], heights[i - 1] + 1);
    EXPECT_LE(box.detailsPanel->geometry().bottom(), box.height()) << "the panel is in view";

    // The same gesture reverses the slide and must return to exactly the starting height, with the
    // details disabled again.
    QTest::mouseDClick(box.copyright, Qt::LeftButton);
    EXPECT_EQ(box.frameGeometry().height(), outer);
    EXPECT_FALSE(box.detailsPanel->isEnabled() || box.picture->isEnabled() ||
                 box.memo->isEnabled());
}

TEST(AboutBox, EveryUseOfTheCommandMakesAShutBoxWithTheProgramIcon) {
    prompts::enableTestMode();
    // The paths point into a temporary directory that is removed with the test.
    QTemporaryDir dir;
    AppPaths paths;
    paths.programDir = dir.path();
    paths.settingsFile = dir.path() + "/config/TELVA.INI";
    MainWindow w(paths);
    std::vector<AboutBox*> boxes;
    std::vector<bool> openedExpanded;
    for (int use = 0; use < 2; ++use) {
        // Has to be set up before the command is triggered: trigger() does not return until the
        // box is closed, and the timer fires inside the box's modal loop.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<AboutBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            boxes.push_back(box);
            // Read while the box still exists. The stored pointers are only counted afterwards,
            // because each box is gone by then.
            openedExpanded.push_back(box->expanded());
            // The program's own icon, the one its main window shows.
            EXPECT_EQ(box->programIcon->pixmap().toImage(),
                      w.windowIcon().pixmap(32, 32).toImage());
            QTest::mouseDClick(box->copyright, Qt::LeftButton);  // close it while open
            QTest::mouseClick(box->okButton, Qt::LeftButton);
        });
        ASSERT_TRUE(action(w, "About1")->isEnabled());
        action(w, "About1")->trigger();
    }
    // Two entries show that the timer found a box both times. The first was left slid open, so two
    // false values mean that its state did not carry over.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(openedExpanded, (std::vector<bool>{false, false}));
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_NE(top->objectName(), "AboutBox") << "each box is gone after its use";
}

}  // namespace
