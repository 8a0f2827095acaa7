// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/settings/optionsdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QUrl>
#include <initializer_list>
#include <utility>

#include "core/model/ansicodec.h"
#include "core/settings/password.h"
#include "core/settings/settings.h"
#include "gui/settings/ansifield.h"
#include "gui/widgets/commandguard.h"
#include "gui/widgets/prompts.h"
#include "gui/widgets/windowplacement.h"

namespace {

// Builds the tabbed options window in code, fills it from the settings at each showing and writes
// the settings back when OK is pressed. The small helpers place each control at fixed pixels, and
// the constructor wires the controls to slots that mostly just enable OK. FormShow loads the
// values and then disables OK again; onOk converts them back and accepts. The Server page also
// runs a search for address books whose answer may come late: m_searchSerial is raised at each new
// search, edit of the account or showing, and an answer carrying an older number is dropped.
template <class W>
W* named(W* w, const char* name, int x, int y, int width = 0, int height = 0) {
    w->setObjectName(QString::fromLatin1(name));
    // A width of 0 asks for the control's natural size, and the height is then ignored. label()
    // relies on this, since the length of a translated caption is not known beforehand.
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
// The height the dialog, its notebook and so every page have grown by.
constexpr int kExtraRow = 24;

// Returns a label sized to its text and squeezed if it would pass the page's edge. At x = 4 a
// label may be 244 pixels wide (250 - 2 - 4). A wider one is tried at a stretch of 95, 90, 85 and
// at last 80 percent, measured again after each step, and stays at 80 even if that is still too
// wide.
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

QLineEdit* edit(QWidget* page, const char* name, int x, int y, int w, int h) {
    auto* e = named(new QLineEdit(page), name, x, y, w, h);
    e->setMaxLength(32767);
    makeAnsiField(e);
    return e;
}

QCheckBox* check(QWidget* page, const char* name, const QString& text, int x, int y, int w, int h) {
    return named(new QCheckBox(text, page), name, x, y, w, h);
}

// Used for the page buttons as well as OK and Cancel. A push button inside a QDialog is
// auto-default unless told otherwise, so both properties are switched off explicitly.
QPushButton* button(QWidget* parent, const char* name, const QString& text, int x, int y, int w,
                    int h) {
    auto* b = named(new QPushButton(text, parent), name, x, y, w, h);
    // No button of this dialog is pressed by Enter.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

// Settings keep their text as Windows-1252 bytes while the controls hold QString. This and bytes()
// are the two directions of that crossing; FormShow uses this one and onOk mainly the other.
QString text(const std::string& bytes) {
    return ansi::decode(bytes);
}

std::string bytes(const QString& s) {
    return ansi::encode(s);
}

// Six tabs side by side in the notebook's width: less room around each tab's
// text than the style gives.
class CompactTabStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    // Replaces one measure, the extra horizontal room of a tab, and passes every other query to
    // the base style, so the tabs otherwise look as the platform draws them.
    int pixelMetric(PixelMetric m, const QStyleOption* o, const QWidget* w) const override {
        if (m == PM_TabBarTabHSpace)
            return 4;
        return QProxyStyle::pixelMetric(m, o, w);
    }
};

class Notebook : public QTabWidget {
public:
    explicit Notebook(QWidget* parent) : QTabWidget(parent) {
        // QWidget::setStyle does not take ownership, so the style is made a child of the notebook
        // to be deleted with it. It is set on the tab bar alone, which leaves the controls on the
        // pages with the application's style.
        auto* style = new CompactTabStyle;
        style->setParent(this);
        tabBar()->setStyle(style);
    }
};

// What the address book list shows for an address book known by its address
// alone: the last part of its path, which servers make of its name.
QString addressBookCaption(const QString& url) {
    // Skipping empty parts makes a trailing slash harmless: the path /dav/home/contacts/ splits
    // into dav, home and contacts, and the caption is "contacts". An address without any path part
    // is shown whole.
    const QStringList parts = QUrl(url).path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? url : QUrl::fromPercentEncoding(parts.last().toUtf8());
}

// The conflict list's entries, in the order of SyncConflict.
constexpr SyncConflict kConflictChoices[] = {SyncConflict::ServerWins, SyncConflict::ComputerWins,
                                             SyncConflict::KeepBoth};

// The Tab key goes through `widgets` in their order.
void tabChain(std::initializer_list<QWidget*> widgets) {
    // Links each widget to its successor: for a, b, c it sets a to b, then b to c. The list must
    // hold at least one widget, because the loop looks one place past the first before it tests
    // for the end.
    for (auto it = widgets.begin(); it + 1 != widgets.end(); ++it)
        QWidget::setTabOrder(*it, *(it + 1));
}

}  // namespace

// Creates all controls once; their values come later from FormShow, except the print columns,
// which start from m_columns. The order matters: the signals are connected after every control
// exists and the lists are filled, because the slots reach for okButton, which is made after the
// pages, and adding the first items to a combo box already changes its index.
OptionsDialog::OptionsDialog(Settings& settings, QWidget* parent)
    : QDialog(parent), m_settings(settings) {
    setObjectName(QStringLiteral("OptionsForm"));
    setWindowTitle(tr("Options"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // One row taller than the classic layout, for the Modem page's choice of
    // how to dial below its last row; every page keeps its controls' places.
    setFixedSize(260, 203 + kExtraRow);

    // With the extra row the notebook is 185 high and ends at y = 189, just above the buttons at
    // 196. A change to kExtraRow moves both together.
    pages = named(new Notebook(this), "TabbedNotebook1", 4, 4, 253, 161 + kExtraRow);
    // Without scroll buttons all six tabs have to fit into the 253 pixels, which is why Notebook
    // narrows them.
    pages->setUsesScrollButtons(false);
    // The page is made without a parent because addTab puts it into the notebook, which then owns
    // it and, through it, the controls on it.
    auto page = [this](const char* name, const QString& title) {
        auto* w = new QWidget;
        w->setObjectName(QString::fromLatin1(name));
        pages->addTab(w, title);
        return w;
    };

    // Each page's controls are made in their tab order.
    QWidget* pw = page("PasswordPage", tr("Password"));
    passwordCheck = check(pw, "CheckBox1", tr("Enable password protection"), 8, 76, 157, 17);
    protectMinimizedCheck = check(pw, "CheckBox2", tr("Protect minimized state"), 8, 100, 133, 17);
    passwordLabel = label(pw, "Label1", tr("Enter password:"), 4, 16);
    passwordEdit = edit(pw, "Edit1", 100, 12, 121, 21);
    passwordAgainLabel = label(pw, "Label2", tr("Reenter password:"), 4, 40);
    passwordAgainEdit = edit(pw, "Edit2", 100, 36, 121, 21);
    // edit() has already set the plain validator; this puts the upper-casing one in its place and
    // masks the field. Typed letters therefore reach HashPassword in upper case.
    makePasswordField(passwordEdit);
    makePasswordField(passwordAgainEdit);
    tabChain({passwordCheck, protectMinimizedCheck, passwordEdit, passwordAgainEdit});

    QWidget* mp = page("ModemPage", tr("Modem"));
    portLabel = label(mp, "Label3", tr("Communication Port:"), 12, 8);
    portCombo = named(new QComboBox(mp), "ComboBox1", 12, 24, 100, 21);
    // The position in this list is the value kept in Settings::ModemPort: 0 for COM1, 3 for COM4,
    // 4 for the blank entry. Reordering the entries would change the meaning of saved settings;
    // the same holds for the volume list and SpeakerVolume.
    portCombo->addItems({QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3"),
                         QStringLiteral("COM4"), QString()});
    volumeLabel = label(mp, "Label4", tr("Speaker Volume:"), 132, 8);
    volumeCombo = named(new QComboBox(mp), "ComboBox2", 132, 24, 100, 21);
    volumeCombo->addItems({tr("Off"), tr("Low"), tr("Medium"), tr("High")});
    dialPrefixLabel = label(mp, "Label5", tr("Dial Prefix:"), 12, 56);
    dialPrefixEdit = edit(mp, "Edit3", 12, 72, 100, 21);
    outsideLineLabel = label(mp, "Label6", tr("Outside Line:"), 132, 56);
    outsideLineEdit = edit(mp, "Edit4", 132, 72, 100, 21);
    dialUpCheck = check(mp, "CheckBox3", tr("Enable Dial-up"), 12, 108, 97, 17);
    // Both radio buttons share the page as parent, so Qt keeps them exclusive without a button
    // group. onOk therefore needs to read the Tone button alone.
    toneRadio = named(new QRadioButton(tr("Tone"), mp), "RadioButton1", 132, 108, 49, 17);
    pulseRadio = named(new QRadioButton(tr("Pulse"), mp), "RadioButton2", 184, 108, 49, 17);
    telephoneProgramCheck =
        check(mp, "CheckBox11", tr("Dial through the telephone program"), 12, 132, 221, 17);
    tabChain({portCombo, volumeCombo, dialPrefixEdit, outsideLineEdit, dialUpCheck, toneRadio,
              pulseRadio, telephoneProgramCheck});

    QWidget* fp = page("FormattingPage", tr("Formatting"));
    mailTemplateLabel =
        label(fp, "Label8", tr("Template for the \"Mail Clip\" menu command:"), 4, 4);
    mailTemplateEdit = edit(fp, "Edit5", 4, 20, 237, 21);
    faxTemplateLabel =
        label(fp, "Label9", tr("Template for the \"Fax Clip\" menu command:"), 4, 48);
    faxTemplateEdit = edit(fp, "Edit6", 4, 64, 237, 21);
    givenNameFirstCheck =
        check(fp, "CheckBox10", tr("Given name is displayed first"), 4, 108, 197, 17);
    tabChain({mailTemplateEdit, faxTemplateEdit, givenNameFirstCheck});

    QWidget* pp = page("PrintPage", tr("Print"));
    printColumnsLabel = label(pp, "Label7", tr("Colums to be printed"), 4, 4);
    printNameCheck = check(pp, "CheckBox4", tr("Name"), 16, 24, 73, 17);
    printCompanyCheck = check(pp, "CheckBox5", tr("Company"), 16, 40, 69, 17);
    printPhoneCheck = check(pp, "CheckBox6", tr("Phone"), 16, 56, 69, 17);
    printFaxCheck = check(pp, "CheckBox7", tr("Fax"), 16, 72, 69, 17);
    printEMailCheck = check(pp, "CheckBox8", tr("EMail"), 16, 88, 69, 17);
    printAddressCheck = check(pp, "CheckBox9", tr("Address"), 16, 104, 69, 17);
    // Name and company are fixed parts of the printout: their boxes are shown ticked but cannot be
    // changed, and m_columns is given values for the other four columns only.
    for (QCheckBox* always : {printNameCheck, printCompanyCheck}) {
        always->setChecked(true);
        always->setEnabled(false);
    }
    printPhoneCheck->setChecked(m_columns.Phone);
    printFaxCheck->setChecked(m_columns.Fax);
    printEMailCheck->setChecked(m_columns.EMail);
    printAddressCheck->setChecked(m_columns.Address);
    printBevel = named(new QFrame(pp), "Bevel1", 108, 4, 2, 125);
    printBevel->setFrameShape(QFrame::VLine);
    printBevel->setFrameShadow(QFrame::Sunken);
    printFontTitleLabel = label(pp, "Label12", tr("Current print font"), 116, 4);
    printFontLabel = label(pp, "Label13", QString(), 116, 24);
    changeFontButton = button(pp, "Button5", tr("Change..."), 160, 96, 75, 25);
    tabChain(
        {printPhoneCheck, printFaxCheck, printEMailCheck, printAddressCheck, changeFontButton});

    QWidget* rp = page("RunPage", tr("Run"));
    mailProgramLabel =
        label(rp, "Label10", tr("Run this mail program when \"Mail Clip\" is selected:"), 4, 8);
    mailProgramEdit = edit(rp, "Edit7", 4, 24, 209, 21);
    chooseMailProgramButton = button(rp, "Button3", QStringLiteral("..."), 220, 24, 21, 21);
    faxProgramLabel =
        label(rp, "Label11", tr("Run this fax program when \"Fax Clip\" is selected:"), 4, 56);
    faxProgramEdit = edit(rp, "Edit8", 4, 72, 209, 21);
    chooseFaxProgramButton = button(rp, "Button4", QStringLiteral("..."), 220, 72, 21, 21);
    tabChain({mailProgramEdit, chooseMailProgramButton, faxProgramEdit, chooseFaxProgramButton});

    // The account the phonebook synchronizes with. Labels stand left of their
    // fields, as on the Password page. One line below the password says what
    // the page has to say: why the last Find found nothing, or else that the
    // password is not remembered.
    QWidget* sp = page("ServerPage", tr("Server"));
    serverAddressLabel = label(sp, "Label14", tr("Server &address:"), 4, 8);
    serverAddressEdit = edit(sp, "Edit9", 100, 4, 141, 21);
    serverUserLabel = label(sp, "Label15", tr("&User name:"), 4, 32);
    serverUserEdit = edit(sp, "Edit10", 100, 28, 141, 21);
    serverPasswordLabel = label(sp, "Label16", tr("Pass&word:"), 4, 56);
    // Any character a password may hold: it goes to the secret store, never
    // into the settings file.
    serverPasswordEdit = named(new QLineEdit(sp), "Edit11", 100, 52, 141, 21);
    serverPasswordEdit->setEchoMode(QLineEdit::Password);
    // The size is fixed, not fitted to a text, because showServerStatus shortens each message to
    // this width.
    serverStatusLabel = named(new QLabel(sp), "Label17", 4, 76, 237, 14);
    addressBookLabel = label(sp, "Label18", tr("Address &book:"), 4, 95);
    addressBookCombo = named(new QComboBox(sp), "ComboBox3", 100, 91, 86, 21);
    findAddressBooksButton = button(sp, "Button6", tr("&Find"), 190, 91, 51, 21);
    conflictLabel = label(sp, "Label19", tr("Both &changed:"), 4, 119);
    conflictCombo = named(new QComboBox(sp), "ComboBox4", 100, 115, 141, 21);
    // The order has to match kConflictChoices and also the numeric values of SyncConflict: onOk
    // turns the index into a value through the array, while FormShow casts the value straight to
    // an index.
    conflictCombo->addItems({tr("The server wins"), tr("This computer wins"), tr("Keep both")});
    conflictCombo->setItemData(2, tr("Keep both as two contacts"), Qt::ToolTipRole);
    syncAtStartCheck =
        check(sp, "CheckBox12", tr("&Synchronize at start and exit"), 4, 139, 237, 17);
    tabChain({serverAddressEdit, serverUserEdit, serverPasswordEdit, addressBookCombo,
              findAddressBooksButton, conflictCombo, syncAtStartCheck});

    okButton = button(this, "Button1", QStringLiteral("OK"), 100, 172 + kExtraRow, 75, 25);
    cancelButton = button(this, "Button2", tr("Cancel"), 180, 172 + kExtraRow, 75, 25);

    fontDialog = new PrintFontDialog(this);

    // Each label names its field for a screen reader (and gives it its
    // mnemonic, where a caption has one).
    const std::pair<QLabel*, QWidget*> labelled[] = {
        {passwordLabel, passwordEdit},
        {passwordAgainLabel, passwordAgainEdit},
        {portLabel, portCombo},
        {volumeLabel, volumeCombo},
        {dialPrefixLabel, dialPrefixEdit},
        {outsideLineLabel, outsideLineEdit},
        {mailTemplateLabel, mailTemplateEdit},
        {faxTemplateLabel, faxTemplateEdit},
        {mailProgramLabel, mailProgramEdit},
        {faxProgramLabel, faxProgramEdit},
        {serverAddressLabel, serverAddressEdit},
        {serverUserLabel, serverUserEdit},
        {serverPasswordLabel, serverPasswordEdit},
        {addressBookLabel, addressBookCombo},
        {conflictLabel, conflictCombo},
    };
    for (const auto& [l, field] : labelled)
        l->setBuddy(field);
    // The "..." buttons and "Change..." say what they are for.
    chooseMailProgramButton->setAccessibleDescription(mailProgramLabel->text());
    chooseFaxProgramButton->setAccessibleDescription(faxProgramLabel->text());
    changeFontButton->setAccessibleDescription(printFontTitleLabel->text());
    // The caption carries a mnemonic mark, which a description should not contain: "Address
    // &book:" becomes "Address book:". text() returns a copy, so the label itself keeps its mark.
    findAddressBooksButton->setAccessibleDescription(addressBookLabel->text().remove('&'));

    // The enabling rules: each event changes only what it names.
    connect(passwordCheck, &QCheckBox::clicked, this, &OptionsDialog::onPasswordCheckClicked);
    connect(dialUpCheck, &QCheckBox::clicked, this, &OptionsDialog::onDialUpCheckClicked);
    connect(protectMinimizedCheck, &QCheckBox::clicked, this, &OptionsDialog::enableOk);
    connect(passwordEdit, &QLineEdit::textChanged, this, &OptionsDialog::onPasswordAgainChanged);
    connect(passwordAgainEdit, &QLineEdit::textChanged, this,
            &OptionsDialog::onPasswordAgainChanged);
    for (QComboBox* c : {portCombo, volumeCombo})
        connect(c, &QComboBox::currentIndexChanged, this, &OptionsDialog::enableOk);
    for (QLineEdit* e : {dialPrefixEdit, outsideLineEdit, mailTemplateEdit, faxTemplateEdit,
                         mailProgramEdit, faxProgramEdit})
        connect(e, &QLineEdit::textChanged, this, &OptionsDialog::enableOk);
    for (QRadioButton* r : {toneRadio, pulseRadio})
        connect(r, &QRadioButton::clicked, this, &OptionsDialog::enableOk);
    connect(telephoneProgramCheck, &QCheckBox::clicked, this, &OptionsDialog::enableOk);
    connect(givenNameFirstCheck, &QCheckBox::clicked, this, &OptionsDialog::enableOk);
    for (QCheckBox* c : {printPhoneCheck, printFaxCheck, printEMailCheck, printAddressCheck})
        connect(c, &QCheckBox::clicked, this, &OptionsDialog::onPrintColumnClicked);
    connect(chooseMailProgramButton, &QPushButton::clicked, this,
            &OptionsDialog::onChooseMailProgram);
    connect(chooseFaxProgramButton, &QPushButton::clicked, this,
            &OptionsDialog::onChooseFaxProgram);
    connect(changeFontButton, &QPushButton::clicked, this, &OptionsDialog::onChangeFont);
    for (QLineEdit* e : {serverAddressEdit, serverUserEdit}) {
        // textEdited is sent for typing but not for setText. With textChanged here, loading the
        // account in FormShow would count as an edit by the user.
        connect(e, &QLineEdit::textEdited, this, &OptionsDialog::onServerAccountEdited);
        connect(e, &QLineEdit::textChanged, this, &OptionsDialog::enableOk);
        connect(e, &QLineEdit::textChanged, this, &OptionsDialog::updateFindButton);
    }
    connect(serverPasswordEdit, &QLineEdit::textChanged, this, &OptionsDialog::enableOk);
    for (QComboBox* c : {addressBookCombo, conflictCombo})
        connect(c, &QComboBox::currentIndexChanged, this, &OptionsDialog::enableOk);
    connect(syncAtStartCheck, &QCheckBox::clicked, this, &OptionsDialog::enableOk);
    connect(findAddressBooksButton, &QPushButton::clicked, this,
            &OptionsDialog::onFindAddressBooks);
    connect(pages, &QTabWidget::currentChanged, this, [this, sp] {
        if (pages->currentWidget() == sp)
            onServerPageShown();
    });

    // An empty finder installs the stand-by answer, so m_finder can be called from the start.
    setAddressBookFinder({});
    // A store of the dialog's own, used until setServerPassword hands over another one.
    m_passwords = new ServerPassword(this);

    // Hashing a new password can fail: the box shows, the dialog stays.
    connect(okButton, &QPushButton::clicked, this,
            [this] { runGuarded(this, [this] { onOk(); }); });
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Shows the dialog modally in the middle of the screen. The result is QDialog::Accepted after onOk
// has run to its end and Rejected when the user cancels or closes the window.
int OptionsDialog::Execute() {
    windowplacement::centreOnScreen(this);
    return exec();
}

// A spontaneous show event comes from the window system, for instance when a minimized window is
// restored. Refilling then would throw away what the user has entered so far.
void OptionsDialog::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (!e->spontaneous())
        FormShow();
}

void OptionsDialog::FormShow() {
    const Settings& s = m_settings;
    // The font is edited as a copy: onChangeFont alters m_pendingFont, and the settings receive it
    // in onOk, so Cancel drops the choice.
    m_pendingFont = {text(s.PrintFontName), s.PrintFontSize, s.PrintBold, s.PrintItalic};
    showPendingFont();

    passwordCheck->setChecked(s.PasswordEnabled);
    protectMinimizedCheck->setChecked(s.PasswordOnRestore);
    // The settings hold a code made from the password, not its text, so there is nothing to show.
    // Fields left empty mean that the present password stays.
    passwordEdit->clear();
    passwordAgainEdit->clear();
    dialUpCheck->setChecked(s.DialEnabled);
    // An index outside the list selects nothing. With five entries 0 to 4 are accepted, while 7 or
    // a negative number becomes -1.
    portCombo->setCurrentIndex(s.ModemPort >= 0 && s.ModemPort < portCombo->count() ? s.ModemPort
                                                                                    : -1);
    volumeCombo->setCurrentIndex(
        s.SpeakerVolume >= 0 && s.SpeakerVolume < volumeCombo->count() ? s.SpeakerVolume : -1);
    dialPrefixEdit->setText(text(s.DialPrefix));
    outsideLineEdit->setText(text(s.OutsideLine));
    (s.ToneDialing ? toneRadio : pulseRadio)->setChecked(true);
    telephoneProgramCheck->setChecked(s.DialWithTelephoneProgram);
    mailTemplateEdit->setText(text(s.MailTemplate));
    faxTemplateEdit->setText(text(s.FaxTemplate));
    givenNameFirstCheck->setChecked(s.GivenNameFirst);
    mailProgramEdit->setText(text(s.MailProgram));
    faxProgramEdit->setText(text(s.FaxProgram));

    // An answer to a Find of an earlier showing has no place here.
    ++m_searchSerial;
    m_searching = false;
    serverAddressEdit->setText(text(s.ServerAddress));
    serverUserEdit->setText(text(s.ServerUser));
    serverPasswordEdit->clear();
    addressBookCombo->clear();
    // The saved address book is the list's one entry until a Find replaces it. Its address is
    // stored as item data, which is what onOk reads, so pressing OK without a new search keeps the
    // same address book.
    if (!s.ServerAddressBook.empty()) {
        const QString url = text(s.ServerAddressBook);
        addressBookCombo->addItem(addressBookCaption(url), url);
        addressBookCombo->setItemData(0, url, Qt::ToolTipRole);
    }
    m_findStatus.clear();
    showServerStatus();
    conflictCombo->setCurrentIndex(static_cast<int>(s.ServerConflict));
    syncAtStartCheck->setChecked(s.SyncAtStartAndExit);
    updateFindButton();

    // Filling is not a change.
    okButton->setEnabled(false);
    // setChecked above sent no clicked signal, so the groups have to be brought in line with their
    // boxes here.
    setPasswordGroupEnabled(passwordCheck->isChecked());
    setModemGroupEnabled(dialUpCheck->isChecked());
    // If the dialog opens with the Server page already in front, currentChanged does not fire, so
    // the secret store is asked from here.
    if (pages->currentWidget() == serverAddressEdit->parentWidget())
        onServerPageShown();
}

// Sets the function that carries out the search. It has to pass its result to `done`, at once or
// later. For an empty function a substitute is installed that answers immediately with an error
// text, which then takes the usual path to the status line.
void OptionsDialog::setAddressBookFinder(AddressBookFinder finder) {
    if (!finder)
        finder = [](const ServerAccount&, const QString&,
                    const std::function<void(AddressBookSearch)>& done) {
            done({{}, tr("Finding address books is not available.")});
        };
    m_finder = std::move(finder);
}

// Replaces the password store. The one made in the constructor is recognized by its parent and
// deleted from the event loop; a store owned elsewhere is left to its owner. `passwords` must not
// be null, since the Server page calls it without a check.
void OptionsDialog::setServerPassword(ServerPassword* passwords) {
    if (m_passwords && m_passwords->parent() == this && m_passwords != passwords)
        m_passwords->deleteLater();
    m_passwords = passwords;
}

void OptionsDialog::onServerPageShown() {
    // Asked each time, so that a keyring started since is seen; the note
    // stays hidden until the store has been heard from.
    QPointer<OptionsDialog> self(this);
    // The answer may arrive after the dialog is gone, hence the guarded pointer. No search number
    // is compared, because whether a store answers does not depend on the account in the fields.
    m_passwords->checkStore([self](bool answers) {
        if (self) {
            self->m_storeSilent = !answers;
            self->showServerStatus();
        }
    });
}

// The outcome of a Find takes precedence over the note about the secret store, which appears only
// while m_findStatus is empty.
void OptionsDialog::showServerStatus() {
    QString status = m_findStatus;
    QString tip = status;
    if (status.isEmpty() && m_storeSilent) {
        status = tr("The password is not remembered.");
        tip = tr("No secret store answers: the password is kept until the program ends.");
    }
    // The label gets a shortened text if the message is wider than the field; the tool tip and the
    // accessible name carry it in full.
    serverStatusLabel->setText(serverStatusLabel->fontMetrics().elidedText(
        status, Qt::ElideRight, serverStatusLabel->width()));
    serverStatusLabel->setToolTip(tip);
    serverStatusLabel->setAccessibleName(status);
}

void OptionsDialog::onServerAccountEdited() {
    // The address books found belong to the account they were found for.
    ++m_searchSerial;
    m_searching = false;
    // With the list empty there is no current address, so OK pressed before another Find stores an
    // empty address book instead of one belonging to the former account.
    addressBookCombo->clear();
    m_findStatus.clear();
    showServerStatus();
    updateFindButton();
}

// Call this after each change of m_searching or of the address. An address of blanks alone counts
// as empty, in line with the trimming in onFindAddressBooks and onOk.
void OptionsDialog::updateFindButton() {
    findAddressBooksButton->setEnabled(!m_searching &&
                                       !serverAddressEdit->text().trimmed().isEmpty());
}

// Starts a search for the account as it stands in the fields, saved or not. A typed password is
// used directly; otherwise the store is asked, and the search goes on in its callback.
void OptionsDialog::onFindAddressBooks() {
    const ServerAccount account{serverAddressEdit->text().trimmed(),
                                serverUserEdit->text().trimmed()};
    // If this search gets number 3 and the user then edits the address, the counter becomes 4 and
    // the answer to number 3 no longer matches. m_searching also keeps the Find button disabled
    // meanwhile, so two searches for the same account do not overlap.
    const int serial = ++m_searchSerial;
    m_searching = true;
    updateFindButton();
    m_findStatus = tr("Searching...");
    showServerStatus();
    if (!serverPasswordEdit->text().isEmpty()) {
        findWithPassword(account, serverPasswordEdit->text());
        return;
    }
    // The password already kept for the account, or the user's answer.
    QPointer<OptionsDialog> self(this);
    m_passwords->obtain(account, [self, serial, account](std::optional<QString> password) {
        // A stale answer leaves without touching anything: whatever raised the number has already
        // set m_searching and the status for the new situation.
        if (!self || serial != self->m_searchSerial)
            return;
        // No password means there is nothing to search with. The search has to be closed here, or
        // the Find button would stay disabled.
        if (!password) {
            self->m_searching = false;
            self->updateFindButton();
            self->m_findStatus = tr("Finding needs the password.");
            self->showServerStatus();
            return;
        }
        self->findWithPassword(account, *password);
    });
}

void OptionsDialog::findWithPassword(const ServerAccount& account, const QString& password) {
    QPointer<OptionsDialog> self(this);
    // Takes the current number without raising it. Both callers get here while their own search is
    // still the current one, so this is the number given out in onFindAddressBooks.
    const int serial = m_searchSerial;
    m_finder(account, password, [self, serial, password](AddressBookSearch search) {
        if (self && serial == self->m_searchSerial)
            self->showFoundAddressBooks(search, password);
    });
}

void OptionsDialog::showFoundAddressBooks(const AddressBookSearch& search,
                                          const QString& password) {
    m_searching = false;
    updateFindButton();
    // After an error the list keeps its former entries, so a failed search does not lose the
    // address book chosen before.
    if (!search.error.isEmpty()) {
        // Whatever the finder put into its text, the password is not shown.
        QString error = search.error.simplified();
        // The test for an empty password is needed: QString::replace with an empty search text
        // would insert the asterisks between all the characters of the message.
        if (!password.isEmpty())
            error.replace(password, QStringLiteral("********"));
        m_findStatus = error;
        showServerStatus();
        return;
    }
    // The choice is remembered by address because clear() discards it and the new list may have
    // another order or other names.
    const QString chosen = addressBookCombo->currentData().toString();
    addressBookCombo->clear();
    for (const FoundAddressBook& book : search.books) {
        addressBookCombo->addItem(book.name.isEmpty() ? addressBookCaption(book.url) : book.name,
                                  book.url);
        addressBookCombo->setItemData(addressBookCombo->count() - 1, book.url, Qt::ToolTipRole);
    }
    // If the former address is now the third entry, findData gives 2 and it is selected again. If
    // it is missing, the result is -1 and the first entry is taken; in an empty list index 0
    // selects nothing.
    const int again = addressBookCombo->findData(chosen);
    addressBookCombo->setCurrentIndex(again >= 0 ? again : 0);
    m_findStatus = search.books.empty() ? tr("No address book was found.") : QString();
    showServerStatus();
    enableOk();
}

void OptionsDialog::showPendingFont() {
    QFont f(m_pendingFont.face);
    // A size of 0 or less is not a valid point size, so the sample then keeps the default size of
    // the font.
    if (m_pendingFont.size > 0)
        f.setPointSize(m_pendingFont.size);
    f.setBold(m_pendingFont.bold);
    f.setItalic(m_pendingFont.italic);
    printFontLabel->setFont(f);
    printFontLabel->setText(m_pendingFont.face);
    // The label was created without text and has to grow to fit each new face name and size.
    printFontLabel->adjustSize();
}

// Protection of the minimized state belongs to the group, as it needs a password. Disabling leaves
// the contents alone, and onOk reads the fields whether they are enabled or not.
void OptionsDialog::setPasswordGroupEnabled(bool on) {
    for (QWidget* w :
         std::initializer_list<QWidget*>{passwordLabel, passwordAgainLabel, passwordEdit,
                                         passwordAgainEdit, protectMinimizedCheck})
        w->setEnabled(on);
}

void OptionsDialog::setModemGroupEnabled(bool on) {
    for (QWidget* w : std::initializer_list<QWidget*>{
             portLabel, volumeLabel, dialPrefixLabel, outsideLineLabel, portCombo, volumeCombo,
             dialPrefixEdit, outsideLineEdit, toneRadio, pulseRadio, telephoneProgramCheck})
        w->setEnabled(on);
}

// Any touch counts as a change: nothing is compared with the settings, so setting a value back by
// hand leaves OK enabled.
void OptionsDialog::enableOk() {
    okButton->setEnabled(true);
}

void OptionsDialog::onPasswordCheckClicked() {
    setPasswordGroupEnabled(passwordCheck->isChecked());
    enableOk();
}

void OptionsDialog::onDialUpCheckClicked() {
    setModemGroupEnabled(dialUpCheck->isChecked());
    enableOk();
}

// Serves both password fields, so it does not matter which one is typed last: "AB" against "ABC"
// disables OK, and the missing letter enables it.
void OptionsDialog::onPasswordAgainChanged() {
    okButton->setEnabled(!passwordEdit->text().isEmpty() &&
                         passwordEdit->text() == passwordAgainEdit->text());
}

// Reads all four boxes whichever was clicked. The choice lives in m_columns and is taken at the
// click; it is not among the values onOk writes to the settings.
void OptionsDialog::onPrintColumnClicked() {
    m_columns.Phone = printPhoneCheck->isChecked();
    m_columns.Fax = printFaxCheck->isChecked();
    m_columns.EMail = printEMailCheck->isChecked();
    m_columns.Address = printAddressCheck->isChecked();
    enableOk();
}

// Lets the user pick a program for `field`. m_lastProgram is shared by the mail and fax buttons,
// so the second choice starts from the file picked in the first. Cancelling leaves both the field
// and m_lastProgram as they were.
void OptionsDialog::chooseProgram(QLineEdit* field) {
    prompts::FileDialog d;
    d.title = tr("Open");
    // Programs here carry no ".exe": the first entry lists executable files.
    d.filter = tr("Applications|*|All files|*");
    d.filterIndex = 1;
    // Both filter entries have the same pattern, so this index is what sets the first apart from
    // "All files".
    d.executablesFilterIndex = 1;
    d.refuseReadOnly = true;
    d.initialFile = m_lastProgram;
    if (auto choice = prompts::chooseFile(this, d)) {
        m_lastProgram = choice->fileName;
        // setText sends textChanged, which enables OK; no further call is needed.
        field->setText(choice->fileName);
    }
}

void OptionsDialog::onChooseMailProgram() {
    chooseProgram(mailProgramEdit);
}

void OptionsDialog::onChooseFaxProgram() {
    chooseProgram(faxProgramEdit);
}

void OptionsDialog::onChangeFont() {
    if (auto f = fontDialog->Execute(m_pendingFont)) {
        m_pendingFont = *f;
        showPendingFont();
        enableOk();
    }
}

// Copies the controls into the settings and closes the dialog. accept() comes last, so an
// exception on the way, which runGuarded catches, leaves the dialog open.
void OptionsDialog::onOk() {
    Settings& s = m_settings;
    s.PasswordEnabled = passwordCheck->isChecked();
    s.PasswordOnRestore = protectMinimizedCheck->isChecked();
    // The code is replaced only when a new password was typed; an empty field keeps the existing
    // one.
    if (!passwordEdit->text().isEmpty())
        s.PasswordCode = HashPassword(bytes(passwordEdit->text()));
    s.DialEnabled = dialUpCheck->isChecked();
    s.ModemPort = portCombo->currentIndex();
    s.SpeakerVolume = volumeCombo->currentIndex();
    s.DialPrefix = bytes(dialPrefixEdit->text());
    s.OutsideLine = bytes(outsideLineEdit->text());
    s.ToneDialing = toneRadio->isChecked();
    s.DialWithTelephoneProgram = telephoneProgramCheck->isChecked();
    s.MailTemplate = bytes(mailTemplateEdit->text());
    s.FaxTemplate = bytes(faxTemplateEdit->text());
    s.GivenNameFirst = givenNameFirstCheck->isChecked();
    s.MailProgram = bytes(mailProgramEdit->text());
    s.FaxProgram = bytes(faxProgramEdit->text());
    s.PrintFontName = bytes(m_pendingFont.face);
    s.PrintFontSize = m_pendingFont.size;
    s.PrintBold = m_pendingFont.bold;
    s.PrintItalic = m_pendingFont.italic;
    s.ServerAddress = bytes(serverAddressEdit->text().trimmed());
    s.ServerUser = bytes(serverUserEdit->text().trimmed());
    // The item's data is the address. The visible text is just a name or a caption made from the
    // address and could not be used to reach the address book.
    s.ServerAddressBook = bytes(addressBookCombo->currentData().toString());
    // With nothing selected the index is -1, which would read before the start of the array, so
    // the server's version is chosen as the default.
    s.ServerConflict = conflictCombo->currentIndex() >= 0
                           ? kConflictChoices[conflictCombo->currentIndex()]
                           : SyncConflict::ServerWins;
    s.SyncAtStartAndExit = syncAtStartCheck->isChecked();
    // An empty field keeps the password the account has.
    if (!serverPasswordEdit->text().isEmpty() && !s.ServerAddress.empty())
        m_passwords->store({text(s.ServerAddress), text(s.ServerUser)}, serverPasswordEdit->text());
    accept();
}
