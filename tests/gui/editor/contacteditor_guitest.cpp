// SPDX-License-Identifier: GPL-3.0-or-later
// The contact editor driven as a user drives it: typed into, OK or Cancel
// pressed, Esc and the close box; and its category list as drawn.
#include "gui/editor/contacteditor.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>

#include "core/model/phonebooklist.h"
#include "support/grab.h"
#include "support/whenshown.h"

namespace {

// Six pictures with an olive frame around a coloured square, so that a test
// sees both the picture and what shows through its olive pixels.
QList<QPixmap> paintedPictures() {
    QList<QPixmap> pictures;
    for (int c = 0; c < kCategoryCount; ++c) {
        QPixmap p(16, 16);
        p.fill(QColor(128, 128, 0));
        QPainter painter(&p);
        // The square covers pixels 4 to 11 each way. The hue step of 60 gives each category its
        // own colour; category 2, for instance, gets hue 120.
        painter.fillRect(4, 4, 8, 8, QColor::fromHsv(c * 60, 255, 255));
        pictures << p;
    }
    return pictures;
}

// Types text that QTest's key tables do not cover, one key press per character.
void typeUnicode(QWidget* w, const QString& text) {
    // Going through UCS-4 keeps a character outside the basic plane together as one key press;
    // walking over the QString would split it into two surrogates.
    for (char32_t ch : text.toUcs4()) {
        const QString one = QString::fromUcs4(&ch, 1);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, one);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, one);
        // sendEvent delivers at once, so the events may live on the stack and the text is in the
        // widget when the function returns.
        QApplication::sendEvent(w, &press);
        QApplication::sendEvent(w, &release);
    }
}

// Holds a phonebook of three contacts and one editor working on it. Tests select rows in the list,
// open the editor through run() and compare the list afterwards. list is declared before form
// because the form is constructed with it.
class EditorTest : public ::testing::Test {
protected:
    EditorTest() : form(paintedPictures(), list) {}

    void SetUp() override {
        // The arguments are name, company, phone, fax, e-mail, address and category, which is not
        // the order of the fields: the address is the sixth argument but sits in Edit3. The three
        // categories differ, so the one shown tells which contact was loaded.
        list.append(Contact::make("Ann", "Acme", "555-1", "555-2", "ann@acme.com", "Road 1", 1));
        list.append(Contact::make("Bob", "Burns", "", "", "", "", 3));
        list.append(Contact::make("Cy", "Cogs", "9", "", "", "Lane", 2));
    }

    template <typename T = QLineEdit>
    T* child(const char* name) {
        // Looks the control up by its object name. A wrong name is reported as a failure that
        // shows the name.
        T* w = form.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QPushButton* ok() { return child<QPushButton>("Button1"); }

    // Opens the dialog through `entry` and runs `interact` inside its modal
    // loop; a dialog the interaction leaves open is cancelled and reported.
    void run(void (ContactEditor::*entry)(), const std::function<void()>& interact) {
        // The entry method returns only when its dialog has closed, so code after run() sees the
        // list in its final state, while checks on the open dialog belong inside interact.
        EXPECT_TRUE(interactWith<ContactEditor>(
            form, [&] { (form.*entry)(); }, [&](ContactEditor&) { interact(); }))
            << "the dialog did not open";
    }

    // Returns a copy, so later changes to the list do not alter what a test kept for comparison.
    std::vector<Contact> snapshot() const { return list.contacts(); }

    PhonebookList list;
    ContactEditor form;
};

TEST_F(EditorTest, NewContactIsAppendedWithWhatWasTyped) {
    // Row 1 is selected and focused so that the end of the test can show that appending moves
    // neither mark and does not select the new row.
    list.setSelected(1, true);
    list.setFocusMark(1, true);
    QSignalSpy modified(&form, &ContactEditor::phonebookModified);
    run(&ContactEditor::EditNewContact, [&] {
        EXPECT_EQ(form.windowTitle(), "New Contact");
        // OK depends on the name alone: it is off while the field is empty, on after "D" and off
        // again after Backspace.
        EXPECT_FALSE(ok()->isEnabled());
        QTest::keyClicks(child("Edit1"), "D");
        EXPECT_TRUE(ok()->isEnabled());
        QTest::keyClick(child("Edit1"), Qt::Key_Backspace);
        EXPECT_FALSE(ok()->isEnabled());
        QTest::keyClicks(child("Edit1"), "Dee");
        QTest::keyClicks(child("Edit2"), "Dyes");
        QTest::keyClicks(child("Edit3"), "Dock 4");
        QTest::keyClicks(child("Edit4"), "1");
        QTest::keyClicks(child("Edit5"), "2");
        QTest::keyClicks(child("Edit6"), "d@d");
        auto* category = child<QComboBox>("ComboBox1");
        EXPECT_EQ(category->currentIndex(), 0);
        category->setFocus();
        // Two steps down from entry 0 select category 2, the value expected in the new contact.
        QTest::keyClick(category, Qt::Key_Down);
        QTest::keyClick(category, Qt::Key_Down);
        QTest::mouseClick(ok(), Qt::LeftButton);
    });
    ASSERT_EQ(list.count(), 4);
    EXPECT_EQ(*list.contactAt(3), Contact::make("Dee", "Dyes", "1", "2", "d@d", "Dock 4", 2));
    EXPECT_FALSE(list.isSelected(3));
    EXPECT_EQ(list.selectedRows(), std::vector<int>{1});
    EXPECT_EQ(list.focusIndex(), 1);
    // One accepted dialog gives exactly one signal, however many fields were filled in.
    EXPECT_EQ(modified.count(), 1);
}

TEST_F(EditorTest, NewContactStartsEmptyAgainAfterAnEdit) {
    list.setSelected(0, true);
    // Loads Ann's data into the form and leaves by Esc. The same form is used next, so texts left
    // over from this edit would show up in the new contact.
    run(&ContactEditor::EditContact, [&] { QTest::keyClick(&form, Qt::Key_Escape); });
    run(&ContactEditor::EditNewContact, [&] {
        for (const char* name : {"Edit1", "Edit2", "Edit3", "Edit4", "Edit5", "Edit6"}) {
            EXPECT_TRUE(child(name)->text().isEmpty()) << name;
            EXPECT_TRUE(child(name)->isEnabled()) << name;
        }
        EXPECT_EQ(child<QComboBox>("ComboBox1")->currentIndex(), 0);
        QTest::keyClicks(child("Edit1"), "Ann");
        // Enter presses the default button.
        QTest::keyClick(child("Edit1"), Qt::Key_Return);
    });
    ASSERT_EQ(list.count(), 4);
    // Only the name was typed; the other fields are stored empty and the category stays at the
    // first entry, 0.
    EXPECT_EQ(*list.contactAt(3), Contact::make("Ann", "", "", "", "", "", 0));
}

TEST_F(EditorTest, CancelEscAndTheCloseBoxChangeNothing) {
    list.setSelected(0, true);
    const std::vector<Contact> before = snapshot();
    QSignalSpy modified(&form, &ContactEditor::phonebookModified);
    const std::function<void()> ways[] = {
        [&] { QTest::mouseClick(child<QPushButton>("Button2"), Qt::LeftButton); },
        [&] { QTest::keyClick(child("Edit2"), Qt::Key_Escape); },
        [&] { form.close(); },
    };
    // Three ways in times three ways out makes nine dialogs. They share one snapshot, so a change
    // that slips through in a single round makes the final comparison fail.
    for (auto entry : {&ContactEditor::EditNewContact, &ContactEditor::EditContact,
                       &ContactEditor::EditMultipleContacts}) {
        for (const auto& closeIt : ways) {
            run(entry, [&] {
                QTest::keyClicks(child("Edit1"), "X");
                // In the multiple mode the text fields are disabled, so this category change is
                // what puts that mode to the test.
                child<QComboBox>("ComboBox1")->setCurrentIndex(5);
                closeIt();
            });
        }
    }
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(list.selectedRows(), std::vector<int>{0});
    EXPECT_EQ(modified.count(), 0);
}

TEST_F(EditorTest, EditContactRewritesTheSelectedOne) {
    list.setSelected(2, true);
    QSignalSpy modified(&form, &ContactEditor::phonebookModified);
    run(&ContactEditor::EditContact, [&] {
        EXPECT_EQ(form.windowTitle(), "Edit Contact");
        EXPECT_EQ(child("Edit1")->text(), "Cy");
        EXPECT_EQ(child("Edit3")->text(), "Lane");
        EXPECT_EQ(child("Edit4")->text(), "9");
        EXPECT_EQ(child<QComboBox>("ComboBox1")->currentIndex(), 2);
        EXPECT_TRUE(ok()->isEnabled());
        // Selecting the old text makes the typing replace it; typed at the end, the result would
        // be "9777".
        child("Edit4")->selectAll();
        QTest::keyClicks(child("Edit4"), "777");
        QTest::mouseClick(ok(), Qt::LeftButton);
    });
    EXPECT_EQ(*list.contactAt(2), Contact::make("Cy", "Cogs", "777", "", "", "Lane", 2));
    EXPECT_EQ(list.selectedRows(), std::vector<int>{2});
    // OK without any change still counts as a change of the phonebook.
    const std::vector<Contact> before = snapshot();
    // Together with the edit above this makes two signals, although the second dialog leaves the
    // contacts equal to the snapshot.
    run(&ContactEditor::EditContact, [&] { QTest::mouseClick(ok(), Qt::LeftButton); });
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(modified.count(), 2);
}

TEST_F(EditorTest, EmptyNameKeepsOkDisabled) {
    list.append(Contact::make("", "Nameless", "", "", "", "", 4));
    // The nameless contact is row 3, after the three from SetUp.
    list.setSelected(3, true);
    run(&ContactEditor::EditContact, [&] {
        EXPECT_FALSE(ok()->isEnabled());
        QTest::keyClick(&form, Qt::Key_Escape);
    });
    // Several selected with the nameless one first: only Cancel is left.
    list.setSelected(0, false);
    list.setSelected(3, true);
    list.clearSelection();
    // The fields show the first selected contact. Row 3 comes before Eve in row 4, so the empty
    // name is the one that decides whether OK is enabled.
    list.setSelected(3, true);
    list.append(Contact::make("Eve", "", "", "", "", ""));
    list.setSelected(4, true);
    run(&ContactEditor::EditMultipleContacts, [&] {
        EXPECT_EQ(child("Edit2")->text(), "Nameless");
        EXPECT_FALSE(ok()->isEnabled());
        // Return would press the default button, but OK is disabled, so the dialog must stay open.
        QTest::keyClick(child<QComboBox>("ComboBox1"), Qt::Key_Return);
        EXPECT_TRUE(form.isVisible());
        QTest::keyClick(&form, Qt::Key_Escape);
    });
}

TEST_F(EditorTest, EditMultipleGivesEverySelectedOneTheCategoryOnly) {
    list.append(Contact::make("Dee", "", "", "", "", "", 0));
    list.setSelected(1, true);
    list.setSelected(2, true);
    list.setSelected(3, true);
    // The expected list is built from a copy in which only the categories of rows 1 to 3 change.
    // Comparing all contacts then catches a text that was overwritten with Bob's, and a change to
    // Ann, who is not selected.
    std::vector<Contact> expected = snapshot();
    for (int i : {1, 2, 3})
        expected[static_cast<size_t>(i)].setCategory(5);
    run(&ContactEditor::EditMultipleContacts, [&] {
        EXPECT_EQ(form.windowTitle(), "Edit Multiple Contacts");
        EXPECT_EQ(child("Edit1")->text(), "Bob");
        for (const char* name : {"Edit1", "Edit2", "Edit3", "Edit4", "Edit5", "Edit6"})
            EXPECT_FALSE(child(name)->isEnabled()) << name;
        auto* category = child<QComboBox>("ComboBox1");
        // Category 3 is Bob's; he is the first of the selected rows, and his data fills the form.
        EXPECT_EQ(category->currentIndex(), 3);
        // With the six text fields disabled, the focus has to start on the category list for the
        // key press below to make sense to a user.
        EXPECT_EQ(form.focusWidget(), category);
        // End jumps to the last entry, index 5, which matches the category set in the expected
        // list.
        QTest::keyClick(category, Qt::Key_End);
        EXPECT_EQ(category->currentText(), "Sports");
        QTest::mouseClick(ok(), Qt::LeftButton);
    });
    EXPECT_EQ(snapshot(), expected);
    EXPECT_EQ(list.selectedRows(), (std::vector<int>{1, 2, 3}));
}

TEST_F(EditorTest, FieldsTakeNoMoreThanTheirLimitAndPutOtherLettersInLatinForm) {
    struct Case {
        const char* edit;
        int limit;
    };
    // The limits are counted in characters and differ by field: 80 for the address, 20 for phone
    // and fax, 40 for the rest.
    const Case cases[] = {{"Edit1", 40}, {"Edit2", 40}, {"Edit3", 80},
                          {"Edit4", 20}, {"Edit5", 20}, {"Edit6", 40}};
    run(&ContactEditor::EditNewContact, [&] {
        for (const Case& c : cases) {
            QLineEdit* e = child(c.edit);
            // Fills the field exactly to its limit, so the "y" typed next is the first character
            // too many and must leave the text as it is.
            QTest::keyClicks(e, QString(c.limit, QLatin1Char('x')));
            EXPECT_EQ(e->text().size(), c.limit) << c.edit;
            QTest::keyClicks(e, "y");
            EXPECT_EQ(e->text(), QString(c.limit, QLatin1Char('x'))) << c.edit;
        }
        // Letters Windows-1252 cannot hold take their Latin form as they are
        // typed or pasted, the cursor behind them; é, ó and € stay, and a
        // character without a Latin form becomes "?".
        QLineEdit* name = child("Edit1");
        name->clear();
        typeUnicode(name, QString::fromUtf8("\u0141ukasz \u00E9\u20AC"));
        EXPECT_EQ(name->text(), QString::fromUtf8("Lukasz \u00E9\u20AC"));
        // Position 7 is just behind "Lukasz " with its space, so the inserted text lands in front
        // of "é€", which must survive behind it.
        name->setCursorPosition(7);
        name->insert(QString::fromUtf8("\u017B\u00F3\u0142\u0107 \U0001F600"));
        EXPECT_EQ(name->text(), QString::fromUtf8("Lukasz Z\u00F3lc ?\u00E9\u20AC"));
        // The insertion turns into the six characters "Zólc ?", so the cursor moves from 7 to 13.
        // The emoji takes two UTF-16 units but becomes a single "?".
        EXPECT_EQ(name->cursorPosition(), 13);
        // Longer in its Latin form than the field takes: cut at the limit.
        QLineEdit* fax = child("Edit5");
        fax->clear();
        // Six characters become "wang wei" three times over, 26 characters with the spaces. The
        // first 20 are kept, which cuts the fifth word after "wa".
        fax->insert(QString::fromUtf8("\u738B\u4F1F\u738B\u4F1F\u738B\u4F1F"));
        EXPECT_EQ(fax->text(), QStringLiteral("wang wei wang wei wa"));
        QTest::mouseClick(ok(), Qt::LeftButton);
    });
    ASSERT_EQ(list.count(), 4);
    // The contact stores single Windows-1252 bytes: ó is F3, é is E9 and € is 80.
    EXPECT_EQ(list.contactAt(3)->name(), "Lukasz Z\xF3lc ?\xE9\x80");
    // The phone still holds the 20 characters from the loop above, without the extra "y".
    EXPECT_EQ(list.contactAt(3)->phone(), std::string(20, 'x'));
}

TEST_F(EditorTest, AnOverlongImportedTextIsNotCut) {
    const std::string longCompany(60, 'c');
    // 60 characters are 20 more than the company field takes from the keyboard. Loading them must
    // not shorten them, or merely opening the contact and pressing OK would lose data.
    list.append(Contact::make("Ivy", longCompany, "", "", "", ""));
    list.setSelected(3, true);
    run(&ContactEditor::EditContact, [&] {
        QLineEdit* company = child("Edit2");
        EXPECT_EQ(company->text().size(), 60);
        // Puts the cursor at the end without selecting, so the next key would add a character
        // rather than replace the text.
        company->end(false);
        QTest::keyClicks(company, "d");
        EXPECT_EQ(company->text().size(), 60);
        QTest::keyClick(company, Qt::Key_Backspace);
        // Shortened, it may not grow again while it is over the limit.
        QTest::keyClicks(company, "d");
        // 59 is still above 40, so the "d" is refused although the text was 60 characters long a
        // moment ago.
        EXPECT_EQ(company->text().size(), 59);
        QTest::mouseClick(ok(), Qt::LeftButton);
    });
    // OK stores the 59 characters as they stand, so saving does not cut at the limit either.
    EXPECT_EQ(list.contactAt(3)->company(), std::string(59, 'c'));
    // Once shortened below the limit, the limit holds again.
    run(&ContactEditor::EditNewContact, [&] {
        // The form is the one that just held the overlong text. A limit that had been raised for
        // it would let all 45 characters in; 40 shows that it is back in force.
        QTest::keyClicks(child("Edit2"), QString(45, QLatin1Char('z')));
        EXPECT_EQ(child("Edit2")->text().size(), 40);
        QTest::keyClick(&form, Qt::Key_Escape);
    });
}

TEST_F(EditorTest, LayoutAndTabOrder) {
    EXPECT_EQ(form.size(), QSize(420, 188));
    // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    // The first seven names stand in the same order as the labels, so order[i] is the control that
    // belongs to Label(i + 1). Keep the two arrays in step.
    const char* order[] = {"Edit1", "Edit2", "Edit3",   "ComboBox1", "Edit4",
                           "Edit5", "Edit6", "Button1", "Button2"};
    const char* labels[] = {"Name", "Company", "Address", "Category", "Phone", "Fax", "E-Mail"};
    run(&ContactEditor::EditNewContact, [&] {
        // Starting from the widget that has the focus also checks that the dialog opens with the
        // cursor in Edit1.
        QWidget* w = form.focusWidget();
        for (const char* name : order) {
            EXPECT_EQ(w->objectName(), QString::fromLatin1(name));
            // The focus chain also contains widgets that Tab does not stop at, so they are skipped
            // until the next one with a Tab focus policy.
            do
                w = w->nextInFocusChain();
            while (!(w->focusPolicy() & Qt::TabFocus));
        }
        for (int i = 0; i < 7; ++i) {
            auto* label = child<QLabel>(("Label" + std::to_string(i + 1)).c_str());
            EXPECT_EQ(label->text(), labels[i]);
            // Looked up as a plain QWidget because the fourth control is a combo box and the
            // others are line edits.
            QWidget* control = form.findChild<QWidget*>(order[i]);
            EXPECT_EQ(label->x(), control->x()) << labels[i];
            EXPECT_EQ(label->y(), control->y() - 16) << labels[i];
            // No label is cut off.
            EXPECT_GE(label->width(), label->sizeHint().width()) << labels[i];
        }
        QTest::keyClick(&form, Qt::Key_Escape);
    });
}

TEST_F(EditorTest, CategoryEntriesAreDrawnWithTheirPictures) {
    auto* category = child<QComboBox>("ComboBox1");
    QStringList texts;
    for (int i = 0; i < category->count(); ++i)
        texts << category->itemText(i);
    EXPECT_EQ(texts, (QStringList{"Emergency", "Personal", "Business", "Restaurants",
                                  "Accomodations", "Sports"}));

    // One entry drawn on a white background as the list draws it.
    QPixmap picture = category->itemData(2).value<QPixmap>();
    // Exactly as large as the entry drawn into it, so canvas coordinates are entry coordinates.
    QImage canvas(120, 16, QImage::Format_RGB32);
    // Black at first, so a white corner proves that the function paints the background itself.
    canvas.fill(Qt::black);
    {
        // The inner block ends the painter before the pixels of the canvas are read.
        QPainter p(&canvas);
        editor::drawCategoryEntry(p, QRect(0, 0, 120, 16), picture, "Business", QBrush(Qt::white),
                                  Qt::black);
    }
    EXPECT_EQ(canvas.pixel(0, 0), qRgb(255, 255, 255));  // the background
    // The picture starts at x = 2, so this is its top left pixel, part of the olive frame.
    EXPECT_EQ(canvas.pixel(2, 0), qRgb(255, 255, 255));  // olive shows the background
    // Canvas pixel (10, 8) is pixel (8, 8) of the picture, inside the coloured square. Hue 120
    // belongs to entry 2.
    EXPECT_EQ(canvas.pixel(2 + 8, 8), QColor::fromHsv(120, 255, 255).rgb());  // the picture
    // The text starts 24 pixels in: nothing drawn between picture and text.
    for (int x = 18; x < 24; ++x)
        for (int y = 0; y < 16; ++y)
            ASSERT_EQ(canvas.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
    // Looks for a single pixel that is not white rather than for exact shapes, so the check does
    // not depend on the font.
    bool textFound = false;
    for (int x = 24; x < 120 && !textFound; ++x)
        for (int y = 0; y < 16; ++y)
            textFound |= canvas.pixel(x, y) != qRgb(255, 255, 255);
    EXPECT_TRUE(textFound);

    // Without a picture the text starts 2 pixels in.
    canvas.fill(Qt::white);
    {
        QPainter p(&canvas);
        editor::drawCategoryEntry(p, QRect(0, 0, 120, 16), QPixmap(), "W", QBrush(Qt::white),
                                  Qt::black);
    }
    bool early = false;
    // These columns end well before 24. Text that kept its place for a missing picture would leave
    // them white.
    for (int x = 2; x < 12; ++x)
        for (int y = 0; y < 16; ++y)
            early |= canvas.pixel(x, y) != qRgb(255, 255, 255);
    EXPECT_TRUE(early);

    // The dialog as shown, for a look at it.
    if (!testgrab::directory().isEmpty()) {
        // Runs only when a directory for the pictures is set; it saves images and makes no checks
        // of its own on them.
        run(&ContactEditor::EditNewContact, [&] {
            QTest::keyClicks(child("Edit1"), "Ann Example");
            testgrab::save(form, "editor.png");
            category->showPopup();
            // The list view sits inside a popup window of its own, so that window has to be
            // grabbed; it is not part of the dialog's picture.
            QWidget* popup = category->view()->window();
            if (QTest::qWaitForWindowExposed(popup))
                testgrab::save(*popup, "editor-popup.png");
            category->hidePopup();
            QTest::keyClick(&form, Qt::Key_Escape);
        });
    }
}

}  // namespace
