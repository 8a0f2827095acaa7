/*
 * Builds and runs the modal options dialog: five tabbed pages of controls laid out at fixed
 * positions, with OK and Cancel below. The constructor makes and connects the controls; each time
 * the dialog is shown, FormShow() fills them from m_settings, and Button1Click() copies them back
 * on OK, so Cancel leaves m_settings as it was. Two values are held outside the controls: the
 * print font waits in m_pendingFont until OK, and the print columns are kept in m_columns. OK
 * starts disabled after each filling and is enabled by the change handlers. Texts are byte strings
 * in the settings and QStrings in the controls, converted by text() and bytes().
 */
#include "settings/optionsform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QTabBar>
#include <QTabWidget>
#include <utility>

#include "model/ansicodec.h"
#include "settings/ansifield.h"
#include "settings/password.h"
#include "settings/settings.h"
#include "widgets/commandguard.h"
#include "widgets/prompts.h"

namespace {

// Names and places a widget and returns it with its own type, so that creation and assignment fit
// in one expression. With no width given, the widget takes the size of its content and `height` is
// ignored.
template <class W>
W* named(W* w, const char* name, int x, int y, int width = 0, int height = 0) {
    w->setObjectName(QString::fromLatin1(name));
    if (width > 0)
        w->setGeometry(x, y, width, height);
    else {
        w->move(x, y);
        w->adjustSize();
    }
    return w;
}

// Width of a page's client area in the fixed-size dialog.
constexpr int kPageWidth = 250;

// Makes a caption as wide as its text. At x = 4 it may be 244 pixels wide before it is narrowed;
// the stretch then goes through 95, 90, 85 and 80 percent and stops at the first that fits. A text
// still too wide at 80 stays that way.
QLabel* label(QWidget* page, const char* name, const QString& text, int x, int y) {
    QLabel* l = named(new QLabel(text, page), name, x, y);
    // The long prompts were laid out for a narrower face than most systems
    // have; rather than lose their last characters at the page's edge they
    // are set a little narrower.
    for (int stretch = 95; x + l->width() > kPageWidth - 2 && stretch >= 80; stretch -= 5) {
        QFont f = l->font();
        f.setStretch(stretch);
        l->setFont(f);
        l->adjustSize();
    }
    return l;
}

// All line edits of the dialog are made here, so each one gets makeAnsiField(); their texts are
// later stored through bytes().
QLineEdit* edit(QWidget* page, const char* name, int x, int y, int w, int h) {
    auto* e = named(new QLineEdit(page), name, x, y, w, h);
    e->setMaxLength(32767);
    makeAnsiField(e);
    return e;
}

QCheckBox* check(QWidget* page, const char* name, const QString& text, int x, int y, int w, int h) {
    return named(new QCheckBox(text, page), name, x, y, w, h);
}

QPushButton* button(QWidget* parent, const char* name, const QString& text, int x, int y, int w,
                    int h) {
    // Inside a QDialog a push button is auto-default unless told otherwise, and Enter in a line
    // edit would then click one. Clearing the default flag alone would not prevent that.
    auto* b = named(new QPushButton(text, parent), name, x, y, w, h);
    // No button of this dialog is pressed by Enter.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

QString text(const std::string& bytes) {
    return ansi::decode(bytes);
}

std::string bytes(const QString& s) {
    return ansi::encode(s);
}

// Five tabs side by side in the notebook's width: less room around each
// tab's text than the style gives.
class CompactTabStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    // Only the horizontal tab space differs; every other metric comes from the base style, so the
    // tabs otherwise keep the usual look.
    int pixelMetric(PixelMetric m, const QStyleOption* o, const QWidget* w) const override {
        if (m == PM_TabBarTabHSpace)
            return 10;
        return QProxyStyle::pixelMetric(m, o, w);
    }
};

class Notebook : public QTabWidget {
public:
    explicit Notebook(QWidget* parent) : QTabWidget(parent) {
        // setStyle() does not take ownership, so the notebook becomes the style's parent and
        // deletes it. The style is set on the tab bar alone, which leaves the pages with the
        // application's style.
        auto* style = new CompactTabStyle;
        style->setParent(this);
        tabBar()->setStyle(style);
    }
};

}  // namespace

TOptionsForm::TOptionsForm(Settings& settings, QWidget* parent)
    : QDialog(parent), m_settings(settings) {
    setObjectName(QStringLiteral("OptionsForm"));
    setWindowTitle(tr("Options"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(260, 203);

    // The notebook ends at y = 165, which leaves the strip beneath it for the OK and Cancel
    // buttons at y = 172.
    TabbedNotebook1 = named(new Notebook(this), "TabbedNotebook1", 4, 4, 253, 161);
    // Without scroll buttons all five tabs have to fit the width at once, which is what
    // CompactTabStyle makes room for. A longer title or a sixth tab needs a look at this.
    TabbedNotebook1->setUsesScrollButtons(false);
    // addTab() makes the notebook the parent of the page, so the page and the controls on it are
    // deleted with the form. Tabs appear in the order of these calls.
    auto page = [this](const char* name, const QString& title) {
        auto* w = new QWidget;
        w->setObjectName(QString::fromLatin1(name));
        TabbedNotebook1->addTab(w, title);
        return w;
    };

    // Each page's controls are made in their tab order.
    QWidget* pw = page("PasswordPage", tr("Password"));
    CheckBox1 = check(pw, "CheckBox1", tr("Enable password protection"), 8, 76, 157, 17);
    CheckBox2 = check(pw, "CheckBox2", tr("Protect minimized state"), 8, 100, 133, 17);
    Label1 = label(pw, "Label1", tr("Enter password:"), 4, 16);
    Edit1 = edit(pw, "Edit1", 100, 12, 121, 21);
    Label2 = label(pw, "Label2", tr("Reenter password:"), 4, 40);
    Edit2 = edit(pw, "Edit2", 100, 36, 121, 21);
    makePasswordField(Edit1);
    makePasswordField(Edit2);
    // The check boxes come before the edits in the tab order, although they stand below them on
    // the page.
    setTabOrder(CheckBox1, CheckBox2);
    setTabOrder(CheckBox2, Edit1);
    setTabOrder(Edit1, Edit2);

    QWidget* mp = page("ModemPage", tr("Modem"));
    Label3 = label(mp, "Label3", tr("Communication Port:"), 12, 8);
    ComboBox1 = named(new QComboBox(mp), "ComboBox1", 12, 24, 100, 21);
    // The position in this list is the stored value: COM1 is 0, COM4 is 3 and the empty entry is
    // 4. Reordering the entries would change the meaning of saved settings.
    ComboBox1->addItems({QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3"),
                         QStringLiteral("COM4"), QString()});
    Label4 = label(mp, "Label4", tr("Speaker Volume:"), 132, 8);
    ComboBox2 = named(new QComboBox(mp), "ComboBox2", 132, 24, 100, 21);
    // Here too the index is stored, from 0 for off to 3 for high, so translating the captions does
    // not affect the settings.
    ComboBox2->addItems({tr("Off"), tr("Low"), tr("Medium"), tr("High")});
    Label5 = label(mp, "Label5", tr("Dial Prefix:"), 12, 56);
    Edit3 = edit(mp, "Edit3", 12, 72, 100, 21);
    Label6 = label(mp, "Label6", tr("Outside Line:"), 132, 56);
    Edit4 = edit(mp, "Edit4", 132, 72, 100, 21);
    CheckBox3 = check(mp, "CheckBox3", tr("Enable Dial-up"), 12, 108, 97, 17);
    // Radio buttons with the same parent exclude each other, so checking one clears the other.
    // FormShow() and Button1Click() count on this.
    RadioButton1 = named(new QRadioButton(tr("Tone"), mp), "RadioButton1", 132, 108, 49, 17);
    RadioButton2 = named(new QRadioButton(tr("Pulse"), mp), "RadioButton2", 184, 108, 49, 17);
    setTabOrder(ComboBox1, ComboBox2);
    setTabOrder(ComboBox2, Edit3);
    setTabOrder(Edit3, Edit4);
    setTabOrder(Edit4, CheckBox3);
    setTabOrder(CheckBox3, RadioButton1);
    setTabOrder(RadioButton1, RadioButton2);

    QWidget* fp = page("FormattingPage", tr("Formatting"));
    Label8 = label(fp, "Label8", tr("Template for the \"Mail Clip\" menu command:"), 4, 4);
    Edit5 = edit(fp, "Edit5", 4, 20, 237, 21);
    Label9 = label(fp, "Label9", tr("Template for the \"Fax Clip\" menu command:"), 4, 48);
    Edit6 = edit(fp, "Edit6", 4, 64, 237, 21);
    CheckBox10 = check(fp, "CheckBox10", tr("Given name is displayed first"), 4, 108, 197, 17);
    setTabOrder(Edit5, Edit6);
    setTabOrder(Edit6, CheckBox10);

    QWidget* pp = page("PrintPage", tr("Print"));
    Label7 = label(pp, "Label7", tr("Colums to be printed"), 4, 4);
    CheckBox4 = check(pp, "CheckBox4", tr("Name"), 16, 24, 73, 17);
    CheckBox5 = check(pp, "CheckBox5", tr("Company"), 16, 40, 69, 17);
    CheckBox6 = check(pp, "CheckBox6", tr("Phone"), 16, 56, 69, 17);
    CheckBox7 = check(pp, "CheckBox7", tr("Fax"), 16, 72, 69, 17);
    CheckBox8 = check(pp, "CheckBox8", tr("EMail"), 16, 88, 69, 17);
    CheckBox9 = check(pp, "CheckBox9", tr("Address"), 16, 104, 69, 17);
    // These two columns cannot be switched off: they are shown ticked and disabled, and
    // CheckBox6Click() does not read them.
    for (QCheckBox* always : {CheckBox4, CheckBox5}) {
        always->setChecked(true);
        always->setEnabled(false);
    }
    // The column ticks are set here from m_columns and not in FormShow(), as they are no part of
    // m_settings.
    CheckBox6->setChecked(m_columns.Phone);
    CheckBox7->setChecked(m_columns.Fax);
    CheckBox8->setChecked(m_columns.EMail);
    CheckBox9->setChecked(m_columns.Address);
    Bevel1 = named(new QFrame(pp), "Bevel1", 108, 4, 2, 125);
    Bevel1->setFrameShape(QFrame::VLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Label12 = label(pp, "Label12", tr("Current print font"), 116, 4);
    // Empty until showPendingFont() gives it the font's name and resizes it.
    Label13 = label(pp, "Label13", QString(), 116, 24);
    Button5 = button(pp, "Button5", tr("Change..."), 160, 96, 75, 25);
    setTabOrder(CheckBox6, CheckBox7);
    setTabOrder(CheckBox7, CheckBox8);
    setTabOrder(CheckBox8, CheckBox9);
    setTabOrder(CheckBox9, Button5);

    QWidget* rp = page("RunPage", tr("Run"));
    Label10 =
        label(rp, "Label10", tr("Run this mail program when \"Mail Clip\" is selected:"), 4, 8);
    Edit7 = edit(rp, "Edit7", 4, 24, 209, 21);
    Button3 = button(rp, "Button3", QStringLiteral("..."), 220, 24, 21, 21);
    Label11 =
        label(rp, "Label11", tr("Run this fax program when \"Fax Clip\" is selected:"), 4, 56);
    Edit8 = edit(rp, "Edit8", 4, 72, 209, 21);
    Button4 = button(rp, "Button4", QStringLiteral("..."), 220, 72, 21, 21);
    setTabOrder(Edit7, Button3);
    setTabOrder(Button3, Edit8);
    setTabOrder(Edit8, Button4);

    Button1 = button(this, "Button1", QStringLiteral("OK"), 100, 172, 75, 25);
    Button2 = button(this, "Button2", tr("Cancel"), 180, 172, 75, 25);

    FontDialog1 = new TPrintFontDialog(this);

    // Each label names its field for a screen reader (and gives it its
    // mnemonic, where a caption has one).
    const std::pair<QLabel*, QWidget*> labelled[] = {
        {Label1, Edit1},  {Label2, Edit2},  {Label3, ComboBox1}, {Label4, ComboBox2},
        {Label5, Edit3},  {Label6, Edit4},  {Label8, Edit5},     {Label9, Edit6},
        {Label10, Edit7}, {Label11, Edit8},
    };
    for (const auto& [l, field] : labelled)
        l->setBuddy(field);
    // The "..." buttons and "Change..." say what they are for.
    Button3->setAccessibleDescription(Label10->text());
    Button4->setAccessibleDescription(Label11->text());
    Button5->setAccessibleDescription(Label12->text());

    // The enabling rules: each event changes only what it names.
    connect(CheckBox1, &QCheckBox::clicked, this, &TOptionsForm::CheckBox1Click);
    connect(CheckBox3, &QCheckBox::clicked, this, &TOptionsForm::CheckBox3Click);
    // clicked() comes from the user only, not from setChecked(), so filling the check boxes
    // triggers none of these handlers. textChanged() and currentIndexChanged() below do fire while
    // FormShow() fills the controls, which is why it disables OK after the filling.
    connect(CheckBox2, &QCheckBox::clicked, this, &TOptionsForm::enableOk);
    // Both password fields share one handler, since a change in either can make or break the
    // match.
    connect(Edit1, &QLineEdit::textChanged, this, &TOptionsForm::Edit2Change);
    connect(Edit2, &QLineEdit::textChanged, this, &TOptionsForm::Edit2Change);
    for (QComboBox* c : {ComboBox1, ComboBox2})
        connect(c, &QComboBox::currentIndexChanged, this, &TOptionsForm::enableOk);
    for (QLineEdit* e : {Edit3, Edit4, Edit5, Edit6, Edit7, Edit8})
        connect(e, &QLineEdit::textChanged, this, &TOptionsForm::enableOk);
    for (QRadioButton* r : {RadioButton1, RadioButton2})
        connect(r, &QRadioButton::clicked, this, &TOptionsForm::enableOk);
    connect(CheckBox10, &QCheckBox::clicked, this, &TOptionsForm::enableOk);
    for (QCheckBox* c : {CheckBox6, CheckBox7, CheckBox8, CheckBox9})
        connect(c, &QCheckBox::clicked, this, &TOptionsForm::CheckBox6Click);
    connect(Button3, &QPushButton::clicked, this, &TOptionsForm::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TOptionsForm::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TOptionsForm::Button5Click);
    // Hashing a new password can fail: the box shows, the dialog stays.
    connect(Button1, &QPushButton::clicked, this,
            [this] { runGuarded(this, [this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

int TOptionsForm::Execute() {
    // Centres the dialog in the part of the screen that panels leave free. With 1920 by 1040
    // available from the origin, the centre is (959, 519); less the dialog's own (129, 101), its
    // corner goes to (830, 418).
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    return exec();
}

// Spontaneous show events come from the window system, for instance when a minimized window is
// restored. Filling the controls again then would throw away what the user has entered, so only
// the program's own show does it.
void TOptionsForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (!e->spontaneous())
        FormShow();
}

void TOptionsForm::FormShow() {
    const Settings& s = m_settings;
    m_pendingFont = {text(s.PrintFontName), s.PrintFontSize, s.PrintBold, s.PrintItalic};
    showPendingFont();

    CheckBox1->setChecked(s.PasswordEnabled);
    CheckBox2->setChecked(s.PasswordOnRestore);
    // The password fields start blank at each showing; Button1Click() takes a blank field to mean
    // that the stored password stays.
    Edit1->clear();
    Edit2->clear();
    CheckBox3->setChecked(s.DialEnabled);
    // A stored port outside the list selects nothing: with five entries, 7 becomes -1. OK then
    // stores that -1 unless the user picks an entry, and -1 selects nothing the next time as well.
    ComboBox1->setCurrentIndex(s.ModemPort >= 0 && s.ModemPort < ComboBox1->count() ? s.ModemPort
                                                                                    : -1);
    ComboBox2->setCurrentIndex(
        s.SpeakerVolume >= 0 && s.SpeakerVolume < ComboBox2->count() ? s.SpeakerVolume : -1);
    Edit3->setText(text(s.DialPrefix));
    Edit4->setText(text(s.OutsideLine));
    (s.ToneDialing ? RadioButton1 : RadioButton2)->setChecked(true);
    Edit5->setText(text(s.MailTemplate));
    Edit6->setText(text(s.FaxTemplate));
    CheckBox10->setChecked(s.GivenNameFirst);
    Edit7->setText(text(s.MailProgram));
    Edit8->setText(text(s.FaxProgram));

    // Filling is not a change.
    Button1->setEnabled(false);
    // setChecked() does not run the click handlers, so the enabled state of both groups has to be
    // set by hand to match the boxes.
    setPasswordGroupEnabled(CheckBox1->isChecked());
    setModemGroupEnabled(CheckBox3->isChecked());
}

// Shows the font's name in the font itself. A size of 0 or less is not passed on, as
// setPointSize() accepts only positive values; the label then has the default size. The label was
// made empty, so it must be resized for each new name.
void TOptionsForm::showPendingFont() {
    QFont f(m_pendingFont.face);
    if (m_pendingFont.size > 0)
        f.setPointSize(m_pendingFont.size);
    f.setBold(m_pendingFont.bold);
    f.setItalic(m_pendingFont.italic);
    Label13->setFont(f);
    Label13->setText(m_pendingFont.face);
    Label13->adjustSize();
}

// CheckBox1 is not in this group, or the user could not switch the protection on again. Disabling
// changes no values, so entries are still there when the group is enabled once more.
void TOptionsForm::setPasswordGroupEnabled(bool on) {
    for (QWidget* w : std::initializer_list<QWidget*>{Label1, Label2, Edit1, Edit2, CheckBox2})
        w->setEnabled(on);
}

// Leaves out CheckBox3, the switch of this group, for the same reason.
void TOptionsForm::setModemGroupEnabled(bool on) {
    for (QWidget* w :
         std::initializer_list<QWidget*>{Label3, Label4, Label5, Label6, ComboBox1, ComboBox2,
                                         Edit3, Edit4, RadioButton1, RadioButton2})
        w->setEnabled(on);
}

void TOptionsForm::enableOk() {
    Button1->setEnabled(true);
}

void TOptionsForm::CheckBox1Click() {
    setPasswordGroupEnabled(CheckBox1->isChecked());
    enableOk();
}

void TOptionsForm::CheckBox3Click() {
    setModemGroupEnabled(CheckBox3->isChecked());
    enableOk();
}

void TOptionsForm::Edit2Change() {
    // Sets the button in both directions, where enableOk() only turns it on. With "abc" above and
    // "ab" below it is off; typing the "c" turns it on. Two empty fields are equal but do not
    // count as a match.
    Button1->setEnabled(!Edit1->text().isEmpty() && Edit1->text() == Edit2->text());
}

// Serves all four column boxes and reads every one of them, so it does not matter which was
// clicked.
void TOptionsForm::CheckBox6Click() {
    m_columns.Phone = CheckBox6->isChecked();
    m_columns.Fax = CheckBox7->isChecked();
    m_columns.EMail = CheckBox8->isChecked();
    m_columns.Address = CheckBox9->isChecked();
    enableOk();
}

// Lets the user pick a program for `field`. Both browse buttons share m_lastProgram, so the dialog
// for the fax program starts from the file last chosen for mail, and the other way round.
// Cancelling leaves the field and m_lastProgram alone.
void TOptionsForm::chooseProgram(QLineEdit* field) {
    prompts::FileDialog d;
    d.title = tr("Open");
    // Programs here carry no ".exe": the first entry lists executable files.
    d.filter = tr("Applications|*|All files|*");
    // Captions and patterns alternate in the filter text and entries count from 1, so both indexes
    // mean the "Applications" pair and must follow it if the order changes.
    d.filterIndex = 1;
    d.executablesFilterIndex = 1;
    d.refuseReadOnly = true;
    d.initialFile = m_lastProgram;
    if (auto choice = prompts::chooseFile(this, d)) {
        m_lastProgram = choice->fileName;
        // A new text fires textChanged(), which enables OK; no call is needed here.
        field->setText(choice->fileName);
    }
}

void TOptionsForm::Button3Click() {
    chooseProgram(Edit7);
}

void TOptionsForm::Button4Click() {
    chooseProgram(Edit8);
}

void TOptionsForm::Button5Click() {
    // The font dialog starts from the pending font, so a second visit continues from the first
    // choice. An empty result changes nothing.
    if (auto f = FontDialog1->Execute(m_pendingFont)) {
        m_pendingFont = *f;
        showPendingFont();
        enableOk();
    }
}

// Copies the controls to m_settings and closes the dialog. accept() comes last: if hashing throws,
// it is not reached, and runGuarded() in the constructor's connection deals with the exception
// while the dialog stays open.
void TOptionsForm::Button1Click() {
    Settings& s = m_settings;
    s.PasswordEnabled = CheckBox1->isChecked();
    s.PasswordOnRestore = CheckBox2->isChecked();
    if (!Edit1->text().isEmpty())
        s.PasswordCode = HashPassword(bytes(Edit1->text()));
    s.DialEnabled = CheckBox3->isChecked();
    // Stores -1 when no entry is selected, a value FormShow() accepts.
    s.ModemPort = ComboBox1->currentIndex();
    s.SpeakerVolume = ComboBox2->currentIndex();
    s.DialPrefix = bytes(Edit3->text());
    s.OutsideLine = bytes(Edit4->text());
    // One button is enough to read, as exactly one of the pair is checked once FormShow() has run.
    s.ToneDialing = RadioButton1->isChecked();
    s.MailTemplate = bytes(Edit5->text());
    s.FaxTemplate = bytes(Edit6->text());
    s.GivenNameFirst = CheckBox10->isChecked();
    s.MailProgram = bytes(Edit7->text());
    s.FaxProgram = bytes(Edit8->text());
    // The font comes from m_pendingFont and not from Label13, whose font may have a default size
    // in place of the stored one.
    s.PrintFontName = bytes(m_pendingFont.face);
    s.PrintFontSize = m_pendingFont.size;
    s.PrintBold = m_pendingFont.bold;
    s.PrintItalic = m_pendingFont.italic;
    accept();
}
