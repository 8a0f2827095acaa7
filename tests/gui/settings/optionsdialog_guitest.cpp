// SPDX-License-Identifier: GPL-3.0-or-later
// The options dialog driven as a user drives it: filling, the enabling rules
// of OK, what OK stores and Cancel keeps, the print columns, the font chooser
// and the program chooser.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "core/settings/password.h"
#include "core/settings/settings.h"
#include "gui/mainwindow/application.h"
#include "gui/settings/optionsdialog.h"
#include "gui/widgets/prompts.h"
#include "support/grab.h"
#include "support/whenshown.h"

namespace {

// Compares the records field by field, strings included. A field missing from this list could
// change without CancelEscAndCloseChangeNothing noticing, so a setting the dialog learns to edit
// has to be added here by hand.
bool sameSettings(const Settings& a, const Settings& b) {
    return a.PasswordEnabled == b.PasswordEnabled && a.PasswordOnRestore == b.PasswordOnRestore &&
           a.PasswordCode == b.PasswordCode && a.DialEnabled == b.DialEnabled &&
           a.ModemPort == b.ModemPort && a.SpeakerVolume == b.SpeakerVolume &&
           a.DialPrefix == b.DialPrefix && a.OutsideLine == b.OutsideLine &&
           a.ToneDialing == b.ToneDialing &&
           a.DialWithTelephoneProgram == b.DialWithTelephoneProgram &&
           a.MailTemplate == b.MailTemplate && a.FaxTemplate == b.FaxTemplate &&
           a.GivenNameFirst == b.GivenNameFirst && a.MailProgram == b.MailProgram &&
           a.FaxProgram == b.FaxProgram && a.PrintFontName == b.PrintFontName &&
           a.PrintFontSize == b.PrintFontSize && a.PrintBold == b.PrintBold &&
           a.PrintItalic == b.PrintItalic;
}

// The dialog works on the fixture's own record: tests change s and show the form again to see it
// filled, and read s after OK to see what was stored. The members are public because the step
// functions in EnablingRulesLastEventDecides reach them through an OptionsFormTest reference,
// which C++ would refuse a test class derived from this one if they were protected.
class OptionsFormTest : public ::testing::Test {
public:
    // Test mode comes first, so that a prompt or file dialog is answered from the queue and
    // recorded. The record gets values that differ from an empty dialog, and PasswordEnabled is
    // left alone, so the password group starts disabled. The record must be complete before
    // show(), which fills the controls.
    void SetUp() override {
        prompts::enableTestMode();
        prompts::clearTestRecords();
        s.PasswordCode = "OLD";
        s.DialEnabled = true;
        s.ModemPort = 2;
        s.SpeakerVolume = 1;
        s.DialPrefix = "9";
        s.OutsideLine = "0";
        s.MailTemplate = "Dear %n";
        s.MailProgram = "/usr/bin/mail";
        form = std::make_unique<OptionsDialog>(s);
        form->show();
        // Clicks and focus need a window that is really on screen. A failure here is fatal in
        // SetUp, so the test body does not run.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    // The prompt records belong to the process, not to the fixture; whatever stayed here would be
    // counted by the next test.
    void TearDown() override { prompts::clearTestRecords(); }

    // Brings the control's page to the front first, since a control on a hidden page cannot be
    // clicked; this relies on each control being a direct child of its page. OK and Cancel sit
    // outside the pages, so for them the current page stays, as OpensOnThePageShownLast needs. The
    // assertion leaves only this helper: the test records the failure and goes on.
    void click(QAbstractButton* b) {
        ASSERT_TRUE(b->isEnabled()) << b->objectName().toStdString();
        form->pages->setCurrentWidget(b->parentWidget());
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Adds to what the field already holds: typing "," into an outside line of "0" gives "0,". A
    // test that wants to replace the text clears the field first. The keys pass through the
    // field's own input rules, which setText would not show in the same way.
    void type(QLineEdit* e, const QString& text) {
        form->pages->setCurrentWidget(e->parentWidget());
        e->setFocus();
        // Character by character, as typed: keyClicks knows only ASCII.
        for (QChar c : text)
            QTest::sendKeyEvent(QTest::Click, e, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    bool okEnabled() const { return form->okButton->isEnabled(); }

    // Declared before the form, so it is destroyed after the dialog that refers to it.
    Settings s;
    std::unique_ptr<OptionsDialog> form;
};

// Checks both what SetUp stored and the defaults of Settings: tone dialing, the modem instead of
// the telephone program, and Courier New in bold italic are not set by the fixture.
TEST_F(OptionsFormTest, FillsFromTheRecordAndStartsWithOkDisabled) {
    EXPECT_FALSE(okEnabled());
    EXPECT_FALSE(form->passwordCheck->isChecked());
    EXPECT_EQ(form->passwordEdit->text(), "");
    EXPECT_TRUE(form->dialUpCheck->isChecked());
    // Stored numbers are list positions counted from zero: port 2 shows as COM3, and volume 1 as
    // Low.
    EXPECT_EQ(form->portCombo->currentText(), "COM3");
    EXPECT_EQ(form->volumeCombo->currentText(), "Low");
    EXPECT_EQ(form->dialPrefixEdit->text(), "9");
    EXPECT_TRUE(form->toneRadio->isChecked());
    EXPECT_FALSE(form->telephoneProgramCheck->isChecked()) << "dials through the modem";
    EXPECT_EQ(form->mailTemplateEdit->text(), "Dear %n");
    EXPECT_EQ(form->mailProgramEdit->text(), "/usr/bin/mail");
    EXPECT_EQ(form->printFontLabel->text(), "Courier New");
    EXPECT_TRUE(form->printFontLabel->font().bold() && form->printFontLabel->font().italic());
    // The password group follows its check box, the modem group likewise.
    for (QWidget* w : std::initializer_list<QWidget*>{form->passwordLabel, form->passwordAgainLabel,
                                                      form->passwordEdit, form->passwordAgainEdit,
                                                      form->protectMinimizedCheck})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(form->portCombo->isEnabled());
    // The name and company columns are fixed: checked, but disabled so that they cannot be taken
    // out of the print.
    EXPECT_FALSE(form->printNameCheck->isEnabled());
    EXPECT_FALSE(form->printCompanyCheck->isEnabled());
    EXPECT_TRUE(form->printNameCheck->isChecked() && form->printCompanyCheck->isChecked());

    // A change to the record reaches the controls only when the dialog is shown, hence the hide
    // and show. Filling sets the check box from code, and that must not count as a change by the
    // user: OK is still disabled afterwards.
    s.DialWithTelephoneProgram = true;
    form->hide();
    form->show();
    EXPECT_TRUE(form->telephoneProgramCheck->isChecked());
    EXPECT_FALSE(okEnabled());
}

// OK is not worked out from all fields at once. Each event sets its state by its own rule: a
// password edit compares the two password fields, while a change elsewhere simply enables it.
TEST_F(OptionsFormTest, EnablingRulesLastEventDecides) {
    // Each row starts from a freshly shown dialog; the steps run in order
    // and OK's state is checked after every one.
    using Step = std::pair<std::function<void(OptionsFormTest&)>, bool>;
    // The password row shows the rule best. Typing "a" in the first field gives "A" against an
    // empty second one, so OK goes off; "a" in the second makes them equal, and it comes on. After
    // "b" they are "A" and "AB", off again. The given-name click turns OK on although they still
    // differ, and "x" then compares "AX" with "AB" and turns it off.
    const struct {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"Pulse while Tone is checked", {{[](auto& t) { t.click(t.form->pulseRadio); }, true}}},
        {"password typed once, then again",
         {{[](auto& t) { t.click(t.form->passwordCheck); }, true},
          {[](auto& t) { t.type(t.form->passwordEdit, "a"); }, false},
          {[](auto& t) { t.type(t.form->passwordAgainEdit, "a"); }, true},
          {[](auto& t) { t.type(t.form->passwordAgainEdit, "b"); }, false},
          {[](auto& t) { t.click(t.form->givenNameFirstCheck); }, true},
          {[](auto& t) { t.type(t.form->passwordEdit, "x"); }, false}}},
        {"port list changed", {{[](auto& t) { t.form->portCombo->setCurrentIndex(0); }, true}}},
        {"dial prefix", {{[](auto& t) { t.type(t.form->dialPrefixEdit, "1"); }, true}}},
        {"template", {{[](auto& t) { t.type(t.form->faxTemplateEdit, "%f"); }, true}}},
        {"print column", {{[](auto& t) { t.click(t.form->printEMailCheck); }, true}}},
        {"program field", {{[](auto& t) { t.type(t.form->faxProgramEdit, "fax"); }, true}}},
        {"Enable Dial-up", {{[](auto& t) { t.click(t.form->dialUpCheck); }, true}}},
        {"telephone program", {{[](auto& t) { t.click(t.form->telephoneProgramCheck); }, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Showing the dialog again refills it from the record, which no row changes because none
        // presses OK. Without this, Tone would no longer be checked or the password fields would
        // still hold text from an earlier row.
        form->hide();
        form->show();
        ASSERT_FALSE(okEnabled());
        int n = 0;
        for (const auto& [step, expected] : c.steps) {
            step(*this);
            EXPECT_EQ(okEnabled(), expected) << "after step " << n;
            ++n;
        }
    }
}

// The fields turn letters to upper case as they are typed, so "secret9" and "SeCrEt9" count as
// equal and OK is enabled.
TEST_F(OptionsFormTest, PasswordFieldsMaskAndUpperCase) {
    click(form->passwordCheck);
    type(form->passwordEdit, "secret9");
    EXPECT_EQ(form->passwordEdit->text(), "SECRET9");
    EXPECT_EQ(form->passwordEdit->displayText(), "*******");
    type(form->passwordAgainEdit, "SeCrEt9");
    EXPECT_EQ(form->passwordAgainEdit->text(), "SECRET9");
    ASSERT_TRUE(okEnabled());
    click(form->okButton);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(s.PasswordEnabled);
    // What is stored is a hash, not the typed text, so it can only be tested with CheckPassword,
    // and with the upper-case form the field held.
    EXPECT_TRUE(IsHashedPassword(s.PasswordCode)) << s.PasswordCode;
    EXPECT_TRUE(CheckPassword("SECRET9", s.PasswordCode));
}

// The mismatch "ABC" and "XYZ" disables OK, but the later click on the given-name box enables it
// again. OK then takes the first field without comparing the two.
TEST_F(OptionsFormTest, OkStoresTheFirstPasswordFieldEvenWhenTheSecondDiffers) {
    click(form->passwordCheck);
    type(form->passwordEdit, "abc");
    type(form->passwordAgainEdit, "xyz");
    click(form->givenNameFirstCheck);
    click(form->okButton);
    EXPECT_TRUE(CheckPassword("ABC", s.PasswordCode));
}

// Two empty fields mean that no new password was given. Turning the check box on is enough to
// enable OK, and the old code stays in the record.
TEST_F(OptionsFormTest, OkWithEmptyPasswordFieldsKeepsTheStoredPassword) {
    click(form->passwordCheck);
    click(form->okButton);
    EXPECT_TRUE(s.PasswordEnabled);
    EXPECT_EQ(s.PasswordCode, "OLD");
}

// Disabling the group leaves the contents of its controls as they are, and OK reads them all the
// same. Dial-up can therefore be turned off and on again later without losing the port, the volume
// or the prefixes.
TEST_F(OptionsFormTest, DisabledModemGroupStillSuppliesItsValues) {
    click(form->dialUpCheck);
    for (QWidget* w : std::initializer_list<QWidget*>{
             form->portLabel, form->volumeLabel, form->dialPrefixLabel, form->outsideLineLabel,
             form->portCombo, form->volumeCombo, form->dialPrefixEdit, form->outsideLineEdit,
             form->toneRadio, form->pulseRadio, form->telephoneProgramCheck})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    // The box that governs the group stays outside its rule; otherwise the group could not be
    // enabled again.
    EXPECT_TRUE(form->dialUpCheck->isEnabled());
    click(form->okButton);
    EXPECT_FALSE(s.DialEnabled);
    EXPECT_EQ(s.ModemPort, 2);
    EXPECT_EQ(s.SpeakerVolume, 1);
    EXPECT_EQ(s.DialPrefix, "9");
    EXPECT_EQ(s.OutsideLine, "0");
    EXPECT_TRUE(s.ToneDialing);
    EXPECT_FALSE(s.DialWithTelephoneProgram);
}

// The password must be enabled in the record first, since the box is disabled without it and
// click() would fail.
TEST_F(OptionsFormTest, ProtectMinimizedStateAloneEnablesOk) {
    s.PasswordEnabled = true;
    form->hide();
    form->show();
    ASSERT_FALSE(okEnabled());
    click(form->protectMinimizedCheck);
    EXPECT_TRUE(okEnabled());
    click(form->okButton);
    EXPECT_TRUE(s.PasswordOnRestore);
    EXPECT_EQ(s.PasswordCode, "OLD");
}

// Changes controls on several pages and leaves others untouched, so that a value stored in the
// wrong field, or lost on the way, shows up. The mail template and the print font are not edited
// and must come back as they were.
TEST_F(OptionsFormTest, OkCopiesEveryControl) {
    click(form->pulseRadio);
    click(form->telephoneProgramCheck);
    form->portCombo->setCurrentIndex(3);
    form->volumeCombo->setCurrentIndex(3);
    // Cleared first, so "AT" replaces the "9". The outside line below is not cleared and ends as
    // "0,".
    form->dialPrefixEdit->clear();
    type(form->dialPrefixEdit, "AT");
    type(form->outsideLineEdit, ",");
    type(form->faxTemplateEdit, "Fax to %n \u00e9");
    click(form->givenNameFirstCheck);
    form->mailProgramEdit->clear();
    type(form->faxProgramEdit, "/opt/fax");
    click(form->okButton);
    EXPECT_FALSE(s.ToneDialing);
    EXPECT_TRUE(s.DialWithTelephoneProgram);
    EXPECT_EQ(s.ModemPort, 3);
    EXPECT_EQ(s.SpeakerVolume, 3);
    EXPECT_EQ(s.DialPrefix, "AT");
    EXPECT_EQ(s.OutsideLine, "0,");
    EXPECT_EQ(s.MailTemplate, "Dear %n");
    EXPECT_EQ(s.FaxTemplate, "Fax to %n \xe9") << "kept as Windows-1252 bytes";
    EXPECT_TRUE(s.GivenNameFirst);
    EXPECT_EQ(s.MailProgram, "");
    EXPECT_EQ(s.FaxProgram, "/opt/fax");
    EXPECT_EQ(s.PrintFontName, "Courier New");
    EXPECT_EQ(s.PrintFontSize, 8);
    EXPECT_TRUE(s.PrintBold && s.PrintItalic);
}

// Refusal works character by character: the euro sign is taken, Zhe is dropped, and the x after it
// still arrives.
TEST_F(OptionsFormTest, FieldsRefuseCharactersTheFileCannotHold) {
    type(form->mailTemplateEdit, "\u20ac\u0416x");  // the euro sign is in Windows-1252, Zhe is not
    EXPECT_EQ(form->mailTemplateEdit->text(), "Dear %n\u20acx");
}

TEST_F(OptionsFormTest, PortIndexWithoutEntry) {
    // Position 4 exists in the list but has no caption. Positions 7 and -1 do not exist, so
    // nothing is selected and the index is -1. OK stores the index shown, not the one read: a
    // stored 7 becomes -1, while 4 stays 4.
    const struct {
        int stored;
        int shown;
        QString text;
    } cases[] = {{4, 4, ""}, {7, -1, ""}, {-1, -1, ""}, {0, 0, "COM1"}};
    for (const auto& c : cases) {
        s.ModemPort = c.stored;
        form->hide();
        form->show();
        EXPECT_EQ(form->portCombo->currentIndex(), c.shown) << c.stored;
        EXPECT_EQ(form->portCombo->currentText(), c.text);
        click(form->givenNameFirstCheck);  // any change, so that OK can be pressed
        click(form->okButton);
        EXPECT_EQ(s.ModemPort, c.shown);
    }
}

// Each round makes the same edits and leaves by another way: 0 by Cancel, 1 by Esc, 2 by closing
// the window. The record is compared with a copy taken before the first round, so a change made in
// any round is seen.
TEST_F(OptionsFormTest, CancelEscAndCloseChangeNothing) {
    const Settings before = s;
    for (int how = 0; how < 3; ++how) {
        form->hide();
        form->show();
        click(form->passwordCheck);
        type(form->passwordEdit, "x");
        type(form->passwordAgainEdit, "x");
        type(form->mailTemplateEdit, " more");
        click(form->pulseRadio);
        click(form->telephoneProgramCheck);
        if (how == 0)
            click(form->cancelButton);
        else if (how == 1)
            QTest::keyClick(form->mailTemplateEdit, Qt::Key_Escape);
        else
            form->close();
        EXPECT_FALSE(form->isVisible()) << how;
        EXPECT_TRUE(sameSettings(s, before)) << how;
    }
}

// A dialog normally presses its default button on Enter. OK is enabled first, because a disabled
// button would not react anyway and the test would prove nothing.
TEST_F(OptionsFormTest, EnterDoesNotPressOk) {
    type(form->dialPrefixEdit, "5");
    ASSERT_TRUE(okEnabled());
    QTest::keyClick(form->dialPrefixEdit, Qt::Key_Return);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(s.DialPrefix, "9");
}

// The columns are kept by the dialog object and not in Settings. A click changes them at once,
// Cancel does not take it back, and showing the dialog again does not refill them.
TEST_F(OptionsFormTest, PrintColumnsActAtTheClickAndSurviveCancel) {
    EXPECT_TRUE(form->printColumns().Phone);
    EXPECT_FALSE(form->printColumns().Fax || form->printColumns().EMail ||
                 form->printColumns().Address);
    click(form->printPhoneCheck);
    click(form->printAddressCheck);
    EXPECT_FALSE(form->printColumns().Phone);
    EXPECT_TRUE(form->printColumns().Address);
    click(form->cancelButton);
    EXPECT_FALSE(form->printColumns().Phone);
    form->show();
    EXPECT_FALSE(form->printPhoneCheck->isChecked()) << "the boxes keep their state";
    EXPECT_TRUE(form->printAddressCheck->isChecked());

    // A new run starts from Phone only.
    OptionsDialog fresh(s);
    // Built from the same record as the form, yet it starts with Phone only, which shows that the
    // choice does not travel through the record.
    EXPECT_TRUE(fresh.printColumns().Phone);
    EXPECT_FALSE(fresh.printColumns().Address);
}

// The page is remembered by the dialog object itself. Closing through click() does not disturb it,
// since Cancel is on no page.
TEST_F(OptionsFormTest, OpensOnThePageShownLast) {
    EXPECT_EQ(form->pages->currentIndex(), 0);
    form->pages->setCurrentIndex(3);
    click(form->cancelButton);
    form->show();
    EXPECT_EQ(form->pages->currentIndex(), 3);
}

TEST_F(OptionsFormTest, TabOrderFollowsEachPage) {
    // The position in this list is the page index. Controls that Tab passes over are left out:
    // Pulse, because Tab enters a group of radio buttons only at the checked one, and the name and
    // company boxes, because they are disabled.
    const std::vector<std::vector<QWidget*>> pages = {
        {form->passwordCheck, form->protectMinimizedCheck, form->passwordEdit,
         form->passwordAgainEdit},
        {form->portCombo, form->volumeCombo, form->dialPrefixEdit, form->outsideLineEdit,
         form->dialUpCheck, form->toneRadio, form->telephoneProgramCheck},
        {form->mailTemplateEdit, form->faxTemplateEdit, form->givenNameFirstCheck},
        {form->printPhoneCheck, form->printFaxCheck, form->printEMailCheck, form->printAddressCheck,
         form->changeFontButton},
        {form->mailProgramEdit, form->chooseMailProgramButton, form->faxProgramEdit,
         form->chooseFaxProgramButton},
    };
    click(form->passwordCheck);  // the password group takes part in the order
    for (size_t p = 0; p < pages.size(); ++p) {
        form->pages->setCurrentIndex(static_cast<int>(p));
        // Checks neighbouring pairs, so the last control of a page is only ever a target. Writing
        // i + 1 < size() instead of subtracting from the unsigned size keeps an empty list from
        // wrapping around.
        for (size_t i = 0; i + 1 < pages[p].size(); ++i) {
            // Focus is set anew for each pair, so one wrong step does not make all later ones
            // fail.
            pages[p][i]->setFocus();
            QTest::keyClick(pages[p][i], Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), pages[p][i + 1])
                << "page " << p << " after " << pages[p][i]->objectName().toStdString();
        }
    }
}

TEST_F(OptionsFormTest, ProgramChooserFillsTheFieldAndRemembersTheFile) {
    prompts::queueFileChoice(prompts::FileChoice{"/usr/bin/thunderbird", 1});
    click(form->chooseMailProgramButton);
    EXPECT_EQ(form->mailProgramEdit->text(), "/usr/bin/thunderbird");
    EXPECT_TRUE(okEnabled()) << "counts as a change of the field";
    // An empty choice stands for the user cancelling the file dialog.
    prompts::queueFileChoice(std::nullopt);
    click(form->chooseFaxProgramButton);
    EXPECT_EQ(form->faxProgramEdit->text(), "") << "cancel changes nothing";
    ASSERT_EQ(prompts::shownFileDialogs().size(), 2u);
    const auto& first = prompts::shownFileDialogs()[0];
    EXPECT_EQ(prompts::qtNameFilters(first.filter),
              (QStringList{"Applications (*)", "All files (*)"}));
    EXPECT_EQ(first.executablesFilterIndex, 1);
    EXPECT_TRUE(first.refuseReadOnly);
    // The fax chooser opens at the file picked for mail: the last choice is shared by both
    // buttons, not kept for each field.
    EXPECT_EQ(prompts::shownFileDialogs()[1].initialFile, "/usr/bin/thunderbird");
    click(form->okButton);
    EXPECT_EQ(s.MailProgram, "/usr/bin/thunderbird");
    EXPECT_EQ(s.FaxProgram, "");
}

// The font picked in the font dialog changes only the label and enables OK. The record gets it
// when OK is pressed, and showing the dialog again without OK goes back to the record.
TEST_F(OptionsFormTest, NewPrintFontIsPendingUntilOk) {
    QString mono;
    // Any fixed-pitch family other than the stored one will do; with Courier New itself a change
    // of the label could not be seen.
    for (const QString& f : QFontDatabase::families())
        if (QFontDatabase::isFixedPitch(f) && f != "Courier New") {
            mono = f;
            break;
        }
    ASSERT_FALSE(mono.isEmpty()) << "no fixed-pitch font installed";

    // The handler has to be in place before the click, because the font dialog is modal and the
    // click does not return until it is closed. The handler fills it in and presses OK or Cancel,
    // and acted() proves that the dialog really appeared.
    auto chooseMono = [&](bool accept) {
        WhenShown<PrintFontDialog> fontDialog(
            modalDialog<PrintFontDialog>, [&, accept](PrintFontDialog& d) {
                d.FaceBox->setCurrentFont(QFont(mono));
                // The first style is the plain one, so bold and italic are both expected to go
                // off.
                d.StyleBox->setCurrentIndex(0);
                d.SizeBox->setEditText("12");
                QTest::mouseClick(accept ? d.OKButton : d.CancelButton, Qt::LeftButton);
            });
        click(form->changeFontButton);
        EXPECT_TRUE(fontDialog.acted());
    };

    chooseMono(false);
    EXPECT_EQ(form->printFontLabel->text(), "Courier New");
    EXPECT_FALSE(okEnabled());

    chooseMono(true);
    EXPECT_EQ(form->printFontLabel->text(), mono);
    EXPECT_FALSE(form->printFontLabel->font().bold());
    EXPECT_EQ(form->printFontLabel->font().pointSize(), 12);
    EXPECT_TRUE(okEnabled());

    // Cancel drops it: the next opening shows the stored font again.
    click(form->cancelButton);
    EXPECT_EQ(s.PrintFontName, "Courier New");
    form->show();
    EXPECT_EQ(form->printFontLabel->text(), "Courier New");

    // The font has to be chosen again, since the Cancel above dropped the earlier choice and OK
    // would have nothing new to store.
    chooseMono(true);
    click(form->okButton);
    EXPECT_EQ(s.PrintFontName, mono.toStdString());
    EXPECT_EQ(s.PrintFontSize, 12);
    EXPECT_FALSE(s.PrintBold);
    EXPECT_FALSE(s.PrintItalic);
}

// In the program's own font: the choice of how to dial sits in a row of its
// own below the Modem page's last one, at the left edge of the page's other
// controls, its caption whole and within the page; those controls keep the
// places they always had.
TEST(OptionsModemPage, TheDialChoiceFitsBelowThePagesRows) {
    // The font belongs to the whole application, so it is kept here before prepareApplication runs
    // and put back at the end for the tests that follow. The dialog is built after that call, so
    // its measurements are those of the program's font.
    const QFont appFont = QApplication::font();
    prepareApplication(*qApp);
    Settings s;
    s.DialEnabled = true;
    OptionsDialog form(s);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QCheckBox* choice = form.telephoneProgramCheck;
    QWidget* page = choice->parentWidget();
    form.pages->setCurrentWidget(page);

    // Positions are relative to the page. A size of 0 by 0 marks a label, for which only the
    // position is checked.
    const struct {
        QWidget* control;
        QRect place;  // a label's size follows its text
    } classic[] = {
        {form.portLabel, QRect(12, 8, 0, 0)},
        {form.portCombo, QRect(12, 24, 100, 21)},
        {form.volumeLabel, QRect(132, 8, 0, 0)},
        {form.volumeCombo, QRect(132, 24, 100, 21)},
        {form.dialPrefixLabel, QRect(12, 56, 0, 0)},
        {form.dialPrefixEdit, QRect(12, 72, 100, 21)},
        {form.outsideLineLabel, QRect(132, 56, 0, 0)},
        {form.outsideLineEdit, QRect(132, 72, 100, 21)},
        {form.dialUpCheck, QRect(12, 108, 97, 17)},
        {form.toneRadio, QRect(132, 108, 49, 17)},
        {form.pulseRadio, QRect(184, 108, 49, 17)},
    };
    // Collects the lowest edge of all the controls above. QRect::bottom() is y + height - 1, so
    // the row at 108 with a height of 17 ends at 124.
    int lastRowBottom = 0;
    for (const auto& c : classic) {
        SCOPED_TRACE(c.control->objectName().toStdString());
        EXPECT_EQ(c.control->parentWidget(), page);
        EXPECT_EQ(c.control->pos(), c.place.topLeft());
        if (!c.place.size().isEmpty()) {
            EXPECT_EQ(c.control->size(), c.place.size());
        }
        lastRowBottom = std::max(lastRowBottom, c.control->geometry().bottom());
    }

    EXPECT_EQ(choice->text(), "Dial through the telephone program");
    EXPECT_EQ(choice->objectName(), "CheckBox11");
    EXPECT_EQ(choice->x(), form.dialUpCheck->x());
    EXPECT_EQ(choice->height(), form.dialUpCheck->height());
    // With a last row ending at 124, the choice has to start at 129 or lower, which makes it a row
    // of its own.
    EXPECT_GT(choice->y(), lastRowBottom + 4);
    // Leaves at least 4 pixels free at the right and bottom edges of the page.
    EXPECT_TRUE(page->rect().adjusted(0, 0, -4, -4).contains(choice->geometry()))
        << "page " << page->width() << "x" << page->height();
    // The size hint is the width the box needs for its whole caption in the current font.
    EXPECT_LE(choice->sizeHint().width(), choice->width()) << "the caption is cut off";
    // OK and Cancel stay below the notebook.
    EXPECT_GT(form.okButton->y(), form.pages->geometry().bottom());
    EXPECT_TRUE(form.rect().contains(form.cancelButton->geometry()));
    testgrab::save(form, "options-modem.png");
    QApplication::setFont(appFont);
}

TEST(PrintFontDialog, OffersFixedPitchFacesAndSizesUpTo16) {
    PrintFontDialog d;
    ASSERT_GT(d.FaceBox->count(), 0);
    for (int i = 0; i < d.FaceBox->count(); ++i)
        EXPECT_TRUE(QFontDatabase::isFixedPitch(d.FaceBox->itemText(i)))
            << d.FaceBox->itemText(i).toStdString();
    // The list of sizes can change with the face, so each face is selected in turn and its sizes
    // are read afresh.
    for (int i = 0; i < d.FaceBox->count(); ++i) {
        d.FaceBox->setCurrentIndex(i);
        for (int j = 0; j < d.SizeBox->count(); ++j)
            EXPECT_LE(d.SizeBox->itemText(j).toInt(), 16);
    }
    d.show();
    d.SizeBox->lineEdit()->clear();
    // The limit applies to typing too: the "1" is accepted, then the "7" would make 17 and is
    // refused, which leaves "1". The limit itself, 16, is typed below and must be accepted.
    QTest::keyClicks(d.SizeBox->lineEdit(), "17");
    EXPECT_EQ(d.SizeBox->currentText(), "1") << "a size above 16 cannot be typed";
    d.SizeBox->lineEdit()->clear();
    QTest::keyClicks(d.SizeBox->lineEdit(), "16");
    EXPECT_EQ(d.chosen().size, 16);
}

}  // namespace
