/*
 * Builds the main window of the phonebook program and runs it from start-up to exit. The
 * constructor makes the views, bars and menus, reads the settings, loads the contacts unless a
 * password has to be accepted first, and then makes the dialogs and the command objects that many
 * handlers hand over to. A change in the contact list updates the counts, the enabled commands and
 * the column widths. Menu and button signals run their handlers inside guarded, which reports by
 * its result whether they ended without a failure. Long jobs let events through in UpdateMessage,
 * and closing writes the settings and, if Modified is set, the phonebook.
 */
#include "mainwindow/tform1.h"

#include <sys/stat.h>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <functional>

#include "dial/tdialform.h"
#include "editor/teditform.h"
#include "mainwindow/clips.h"
#include "mainwindow/contactcommands.h"
#include "mainwindow/contactviews.h"
#include "mainwindow/dialing.h"
#include "mainwindow/exchange.h"
#include "mainwindow/finding.h"
#include "mainwindow/helpviewer.h"
#include "mainwindow/listdelegate.h"
#include "mainwindow/printing.h"
#include "mainwindow/settingscommands.h"
#include "mainwindow/sorting.h"
#include "mainwindow/statusline.h"
#include "model/fileerror.h"
#include "model/phonebookfile.h"
#include "model/phonebooklist.h"
#include "model/safewrite.h"
#include "settings/optionsform.h"
#include "settings/passwordform.h"
#include "settings/settings.h"
#include "settings/settingsfile.h"
#include "widgets/commandguard.h"
#include "widgets/imagelists.h"
#include "widgets/prompts.h"
#include "widgets/toolbarpanel.h"

namespace {

// How often a running loop lets events through.
constexpr int kEventIntervalMs = 30;

// Makes a folder and its missing parents, for this user only (as the XDG
// rules ask of data folders).
void makeFolder(const QString& folder) {
    // cleanPath drops doubled and trailing slashes, so a slash found ends a real folder name, and
    // the search from index 1 skips the root slash. For /home/u/data the loop makes /home, then
    // /home/u and, with no slash left, the whole path. A part that exists already is passed over;
    // another errno, read straight after mkdir, ends the loop as a FileError.
    const QByteArray path = QFile::encodeName(QDir::cleanPath(folder));
    for (qsizetype slash = path.indexOf('/', 1);; slash = path.indexOf('/', slash + 1)) {
        const QByteArray part = slash < 0 ? path : path.left(slash);
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST)
            throw FileError::fromErrno(errno);
        if (slash < 0)
            break;
    }
}

}  // namespace

// The order of the steps counts. buildBars lays out the list that buildViews made,
// describeForScreenReaders reads the buttons and the menu actions, and ListView1Change, connected
// after them, writes to the status line and enables actions. FormCreate reads the settings before
// createDialogs, whose password prompt depends on them.
TForm1::TForm1(const AppPaths& paths, QWidget* parent)
    : QMainWindow(parent),
      m_paths(paths),
      m_settings(std::make_unique<Settings>()),
      m_list(new PhonebookList(this)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Telvario"));
    m_sinceEvents.start();
    buildImages();
    buildViews();
    buildBars();
    buildMenus();
    buildPopupMenu();
    describeForScreenReaders();
    connect(m_list, &PhonebookList::changed, this, &TForm1::ListView1Change);
    FormCreate();
    createDialogs();
}

TForm1::~TForm1() {
    // The views still ask for pictures while the window's base class tears
    // them down, after the icon lists are gone.
    m_list->setDecorator({});
}

// ---------------------------------------------------------------- building

void TForm1::buildImages() {
    m_small = imagelists::smallImages();
    m_large = imagelists::largeImages();
    m_icons = imagelists::categoryIcons();
    setWindowIcon(imagelists::applicationIcon());
    // The model asks for a picture through this function, which looks m_icons up at the time of
    // the call. A contact's category may lie outside the icon list, for example after reading a
    // damaged file; it then gets no picture instead of reading past the list.
    m_list->setDecorator([this](int category) -> QVariant {
        if (category < 0 || category >= m_icons.size())
            return {};
        return m_icons[category];
    });
}

// Stacks a list view for Large Icons, Small Icons and List with a tree for Details. What differs
// between the three icon styles is left to applyViewStyle, which is called last because it needs
// both views in the stack.
void TForm1::buildViews() {
    ListView1 = new QStackedWidget;
    ListView1->setObjectName(QStringLiteral("ListView1"));

    iconView = new ContactIconView;
    iconView->setObjectName(QStringLiteral("ListView1Items"));
    iconView->setModel(m_list);
    // Both views take the selection model of m_list, so selection and focus mark stay the same
    // when the style changes. It has to follow setModel, which gives the view a new selection
    // model of its own.
    iconView->setSelectionModel(m_list->selectionModel());
    iconView->setModelColumn(PhonebookList::NameColumn);
    iconView->setItemDelegate(new ListItemDelegate(iconView));
    iconView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    iconView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    iconView->setUniformItemSizes(true);
    iconView->setMovement(QListView::Static);
    iconView->setResizeMode(QListView::Fixed);
    // Batched layout places 2000 items at a time and returns to the event loop in between, so a
    // long phonebook does not block the window while it is laid out.
    iconView->setLayoutMode(QListView::Batched);
    iconView->setBatchSize(2000);
    iconView->setContextMenuPolicy(Qt::CustomContextMenu);
    // The viewport is watched and not the view, because its size, without frame and scroll bars,
    // decides how many icons fit in a row. eventFilter handles its resizes.
    iconView->viewport()->installEventFilter(this);

    detailsView = new ContactDetailsView;
    detailsView->setObjectName(QStringLiteral("ListView1Details"));
    detailsView->setModel(m_list);
    detailsView->setSelectionModel(m_list->selectionModel());
    detailsView->setRootIsDecorated(false);
    detailsView->setItemsExpandable(false);
    detailsView->setUniformRowHeights(true);
    detailsView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    detailsView->setSelectionBehavior(QAbstractItemView::SelectRows);
    detailsView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    detailsView->setIconSize(QSize(16, 16));
    detailsView->setContextMenuPolicy(Qt::CustomContextMenu);
    detailsView->header()->setSectionsClickable(true);
    detailsView->header()->setSectionsMovable(false);
    detailsView->header()->setStretchLastSection(false);
    detailsView->header()->setSectionResizeMode(QHeaderView::Interactive);
    // An exception must not leave a slot through Qt's signal delivery, so the handler runs inside
    // guarded, as do the handlers of the buttons and menu items below.
    connect(detailsView->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { guarded([this, column] { ListView1ColumnClick(column); }); });

    // The selection shows also while the list does not have the focus.
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(iconView),
                                 static_cast<QAbstractItemView*>(detailsView)}) {
        QPalette pal = v->palette();
        for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
            pal.setColor(QPalette::Inactive, role, pal.color(QPalette::Active, role));
        v->setPalette(pal);
        connect(v, &QAbstractItemView::doubleClicked, this,
                [this] { guarded([this] { Edit2Click(); }); });
        connect(v, &QWidget::customContextMenuRequested, this, &TForm1::showContextMenu);
    }
    ListView1->addWidget(iconView);
    ListView1->addWidget(detailsView);

    // Column widths follow the widest entry; they are fitted once per burst of
    // changes, not once per contact.
    connect(m_list, &QAbstractItemModel::dataChanged, this, &TForm1::scheduleColumnFit);
    connect(m_list, &QAbstractItemModel::rowsInserted, this, &TForm1::scheduleColumnFit);
    connect(m_list, &QAbstractItemModel::rowsRemoved, this, &TForm1::scheduleColumnFit);
    connect(m_list, &QAbstractItemModel::modelReset, this, &TForm1::scheduleColumnFit);
    applyViewStyle(LargeIcons);
}

void TForm1::buildBars() {
    Toolbar = new TToolbarPanel;
    Toolbar->setObjectName(QStringLiteral("Toolbar"));
    Toolbar->setFixedHeight(30);
    struct Button {
        int left;
        const char* hint;
        const char* picture;
    };
    // Entry 0 is empty so that the index equals the number in SpeedButton. The buttons are 25
    // pixels wide and touch each other, except that the fourth ends at 77 + 25 = 102 and the fifth
    // starts at 110: these 8 pixels part the commands from the view styles.
    static const Button buttons[9] = {{},
                                      {2, "New contact", "new"},
                                      {27, "Delete contact", "delete"},
                                      {52, "Save phonebook", "save"},
                                      {77, "Print phonebook", "print"},
                                      {110, "Large icons", "largeicons"},
                                      {135, "Small icons", "smallicons"},
                                      {160, "List", "list"},
                                      {185, "Details", "details"}};
    for (int i = 1; i <= 8; ++i) {
        auto* b = new QToolButton(Toolbar);
        b->setObjectName(QStringLiteral("SpeedButton%1").arg(i));
        b->setGeometry(buttons[i].left, 4, 25, 25);
        b->setIconSize(QSize(16, 16));
        b->setIcon(imagelists::toolbarPicture(QString::fromLatin1(buttons[i].picture)));
        b->setAutoRaise(true);
        // A click on a button leaves the focus where it is, so the keyboard goes on working in the
        // list or the quick find field.
        b->setFocusPolicy(Qt::NoFocus);
        b->setToolTip(QString::fromLatin1(buttons[i].hint));
        b->setStatusTip(QString::fromLatin1(buttons[i].hint));
        SpeedButton[i] = b;
    }
    auto onClick = [this](int i, void (TForm1::*handler)()) {
        connect(SpeedButton[i], &QToolButton::clicked, this,
                [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    onClick(1, &TForm1::New1Click);
    onClick(2, &TForm1::Delete1Click);
    onClick(3, &TForm1::Save1Click);
    onClick(4, &TForm1::Print1Click);
    // Tags 0 to 3 are the styles in the order Large Icons, Small Icons, List, Details. Buttons 5
    // to 8, the View menu and the context menu all rely on this order, because ChangeView uses the
    // tag both as the style and as an index.
    for (int tag = 0; tag < 4; ++tag)
        connect(SpeedButton[5 + tag], &QToolButton::clicked, this,
                [this, tag] { guarded([this, tag] { ChangeView(tag); }); });

    QuickFindBar = new TToolbarPanel;
    QuickFindBar->setObjectName(QStringLiteral("QuickFindBar"));
    QuickFindBar->setFixedHeight(30);
    Label1 = new QLabel(QStringLiteral("Quick Find:"), QuickFindBar);
    Label1->setObjectName(QStringLiteral("Label1"));
    Edit3 = new QLineEdit(QuickFindBar);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    Label2 = new QLabel(QStringLiteral("In:"), QuickFindBar);
    Label2->setObjectName(QStringLiteral("Label2"));
    ComboBox1 = new QComboBox(QuickFindBar);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    // A box the user may also type into: quick find then searches the Name
    // only while it reads exactly "Name". What is typed stays as typed: no
    // completion from the entries and no new entry on Enter.
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->setCompleter(nullptr);
    ComboBox1->addItems({QStringLiteral("Name"), QStringLiteral("Company")});
    ComboBox1->setCurrentIndex(0);
    ComboBox1->setEditText(QStringLiteral("Name"));
    Label1->setBuddy(Edit3);
    Label2->setBuddy(ComboBox1);
    // Positions of the classic layout, centred vertically on the field row.
    const int rowHeight = std::min(22, std::max(Edit3->sizeHint().height(), 18));
    // The row is 18 to 22 pixels high, so that it ends inside the bar's 30: a field that asks for
    // 27 gets 22 and, from a top of 6, ends at 28.
    const int rowTop = 6 - std::max(0, rowHeight - 21) / 2;
    Label1->move(4, rowTop);
    Label1->setFixedHeight(rowHeight);
    Label1->adjustSize();
    Label1->setFixedHeight(rowHeight);
    // The field starts at 60 unless a wide font makes the label reach further: a label 70 pixels
    // wide starts at 4 and moves the field to 4 + 70 + 2 = 76. Label2 and the box follow in the
    // same way, so a larger font shifts the row instead of letting captions overlap the fields.
    Edit3->setGeometry(std::max(60, Label1->x() + Label1->width() + 2), rowTop, 121, rowHeight);
    Label2->move(Edit3->geometry().right() + 6, rowTop);
    Label2->adjustSize();
    Label2->setFixedHeight(rowHeight);
    ComboBox1->setGeometry(std::max(200, Label2->x() + Label2->width() + 2), rowTop, 73, rowHeight);
    connect(Edit3, &QLineEdit::textChanged, this, [this] { guarded([this] { Edit3Change(); }); });

    auto* central = new QWidget;
    central->setObjectName(QStringLiteral("ClientArea"));
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Toolbar);
    layout->addWidget(QuickFindBar);
    layout->addWidget(ListView1, 1);
    setCentralWidget(central);

    StatusLine_ = new StatusLine;
    setStatusBar(StatusLine_);
}

// Makes one command of the menus. A null handler means that the caller connects the action itself,
// as makeToggle and the style items do; an empty shortcut leaves it without a key.
QAction* TForm1::makeAction(const char* name, const QString& caption, const QString& hint,
                            void (TForm1::*handler)(), const QKeySequence& shortcut) {
    auto* a = new QAction(caption, this);
    a->setObjectName(QString::fromLatin1(name));
    a->setStatusTip(hint);
    if (!shortcut.isEmpty()) {
        a->setShortcut(shortcut);
        a->setShortcutContext(Qt::WindowShortcut);
    }
    if (handler != nullptr)
        connect(a, &QAction::triggered, this,
                [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    // The window itself holds the action too, so its shortcut belongs to the whole window and not
    // just to the menu that lists it.
    addAction(a);
    return a;
}

QAction* TForm1::makeToggle(const char* name, const QString& caption, const QString& hint,
                            void (TForm1::*handler)()) {
    // No handler is passed on, since a second connection made in makeAction would run it before
    // the tick is turned back.
    QAction* a = makeAction(name, caption, hint, nullptr);
    a->setCheckable(true);
    // Qt turns a checkable item's tick over before it reports the trigger;
    // the handler does that itself, so the automatic turn is taken back.
    connect(a, &QAction::triggered, this, [this, a, handler](bool checked) {
        // For a ticked item Qt reports false; this line ticks it again, and the handler then finds
        // the state from before the click. setChecked does not emit triggered, so the slot does
        // not call itself.
        a->setChecked(!checked);
        guarded([this, handler] { (this->*handler)(); });
    });
    return a;
}

// Makes the actions and sorts them into the menus. The object names double as stable identifiers
// beside the translated captions, and the members set here are what updateCommandStates,
// ChangeView and PopupMenu1Popup work on later.
void TForm1::buildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu"));
    auto submenu = [bar](const char* name, const QString& caption, const QString& hint) {
        QMenu* m = bar->addMenu(caption);
        m->setObjectName(QString::fromLatin1(name));
        m->menuAction()->setObjectName(QString::fromLatin1(name));
        m->menuAction()->setStatusTip(hint);
        m->setToolTipsVisible(false);
        return m;
    };
    auto separator = [](QMenu* m, const char* name) {
        m->addSeparator()->setObjectName(QString::fromLatin1(name));
    };

    QMenu* file =
        submenu("File1", tr("&File"), tr("Contains commands for working on the selected items"));
    New1 =
        makeAction("New1", tr("&New"), tr("Insert a new item"), &TForm1::New1Click, Qt::Key_Insert);
    Delete1 = makeAction("Delete1", tr("&Delete"), tr("Deletes the selected item(s)"),
                         &TForm1::Delete1Click, Qt::Key_Delete);
    Duplicate1 = makeAction("Duplicate1", tr("D&uplicate"),
                            tr("Copy the content of the selected item in a new item"),
                            &TForm1::Duplicate1Click, QKeySequence(Qt::CTRL | Qt::Key_D));
    Edit2 = makeAction("Edit2", tr("&Properties"),
                       tr("Displays the properties for the selected item(s)"), &TForm1::Edit2Click);
    Open1 = makeAction("Open1", tr("&Open"), QString(), &TForm1::Open1Click);
    // The action exists with its handler connected, but an invisible action takes no place in the
    // File menu.
    Open1->setVisible(false);
    Save1 = makeAction("Save1", tr("&Save"), tr("Writes the content of the phonebook to disk"),
                       &TForm1::Save1Click, QKeySequence(Qt::CTRL | Qt::Key_S));
    Print1 = makeAction("Print1", tr("&Print"), tr("Prints the content of the phonebook"),
                        &TForm1::Print1Click, QKeySequence(Qt::CTRL | Qt::Key_P));
    Close1 = makeAction("Close1", tr("E&xit"), tr("Closes the windows"), &TForm1::Close1Click,
                        QKeySequence(Qt::ALT | Qt::Key_F4));
    file->addActions({New1, Delete1, Duplicate1, Edit2});
    separator(file, "N6");
    file->addActions({Open1, Save1});
    separator(file, "N1");
    file->addAction(Print1);
    separator(file, "N3");
    file->addAction(Close1);

    QMenu* edit =
        submenu("Edit1", tr("&Edit"), tr("Contains command for selecting and handling items"));
    Dial1 = makeAction("Dial1", tr("&Dial"), tr("Dial the phone number of the selected item"),
                       &TForm1::Dial1Click, QKeySequence(Qt::CTRL | Qt::Key_Z));
    CopyccMailformat1 = makeAction(
        "CopyccMailformat1", tr("&Mail Clip"), tr("Copies the Email address to the clipboard"),
        &TForm1::CopyccMailformat1Click, QKeySequence(Qt::CTRL | Qt::Key_X));
    CopyccFaxformat1 = makeAction(
        "CopyccFaxformat1", tr("&Fax Clip"), tr("Copies the Fax number to the clipboard"),
        &TForm1::CopyccFaxformat1Click, QKeySequence(Qt::CTRL | Qt::Key_C));
    SelectAll1 = makeAction("SelectAll1", tr("Select &All"), tr("Selects all items in the windows"),
                            &TForm1::SelectAll1Click);
    InvertSelection1 = makeAction("InvertSelection1", tr("&Invert Selection"),
                                  tr("Reverts which items are selected and which are not"),
                                  &TForm1::InvertSelection1Click);
    edit->addActions({Dial1, CopyccMailformat1, CopyccFaxformat1});
    separator(edit, "N7");
    edit->addActions({SelectAll1, InvertSelection1});

    QMenu* view =
        submenu("View1", tr("&View"), tr("Contains commands for customizing this windows"));
    Toolbar1 = makeToggle("Toolbar1", tr("&Toolbar"), tr("Shows or hides the Toolbar"),
                          &TForm1::Toolbar1Click);
    StatusBar1 = makeToggle("StatusBar1", tr("Status &Bar"), tr("Shows or hides the Status Bar"),
                            &TForm1::StatusBar1Click);
    QuickFindBar1 =
        makeToggle("QuickFindBar1", tr("&Quick Find Bar"), QString(), &TForm1::QuickFindBar1Click);
    // The three bars start ticked. FormCreate reads the ticks after the settings were loaded and
    // shows or hides the bars to match.
    for (QAction* a : {Toolbar1, StatusBar1, QuickFindBar1})
        a->setChecked(true);
    auto styleItem = [this](const char* name, const QString& caption, const QString& hint,
                            int tag) {
        // The four style items are in no exclusive group. Qt would untick the current style when
        // it is chosen a second time, but ChangeView clears all four and ticks the chosen one, so
        // one stays ticked.
        QAction* a = makeAction(name, caption, hint, nullptr);
        a->setCheckable(true);
        a->setData(tag);
        connect(a, &QAction::triggered, this,
                [this, tag] { guarded([this, tag] { ChangeView(tag); }); });
        return a;
    };
    LargeIcons1 =
        styleItem("LargeIcons1", tr("Lar&ge Icons"), tr("Display items by using large icons"), 0);
    SmallIcons1 =
        styleItem("SmallIcons1", tr("S&mall Icons"), tr("Display items by using small icons"), 1);
    List1 = styleItem("List1", tr("&List"), tr("Display items in a list"), 2);
    Details1 = styleItem("Details1", tr("&Details"),
                         tr("Displays informations about each item in the list"), 3);
    view->addActions({Toolbar1, StatusBar1, QuickFindBar1});
    separator(view, "N2");
    view->addActions({LargeIcons1, SmallIcons1, List1, Details1});
    separator(view, "N4");
    QMenu* arrange = view->addMenu(tr("Arrange &Icons"));
    arrange->setObjectName(QStringLiteral("ArrangeIcons1"));
    arrange->menuAction()->setObjectName(QStringLiteral("ArrangeIcons1"));
    arrange->menuAction()->setStatusTip(tr("Contains command for arranigng items in the windows"));
    byName1 = makeAction("byName1", tr("by &Name"), tr("Sorts items  alphabetically by name"),
                         &TForm1::byName1Click);
    byCompany1 = makeAction("byCompany1", tr("by &Company"),
                            tr("Sorts items  alphabetically by company"), &TForm1::byCompany1Click);
    byCategory1 = makeAction("byCategory1", tr("by C&ategory"), tr("Sorts items by category"),
                             &TForm1::byCategory1Click);
    AutoArrange1 = makeToggle("AutoArrange1", tr("&Auto Arrange"),
                              tr("Arrange the icons automatically"), &TForm1::AutoArrange1Click);
    arrange->addActions({byName1, byCompany1, byCategory1});
    separator(arrange, "N5");
    arrange->addAction(AutoArrange1);

    QMenu* tools = submenu("Tools1", tr("&Tools"), tr("Contains extra commands for the phonebook"));
    Find1 = makeAction("Find1", tr("&Find"), tr("Finds text in the phonebook"), &TForm1::Find1Click,
                       QKeySequence(Qt::CTRL | Qt::Key_F));
    Import1 = makeAction("Import1", tr("&Import"), tr("Import items from an external file"),
                         &TForm1::Import1Click);
    Export1 = makeAction("Export1", tr("&Export"), tr("Export items to an external file"),
                         &TForm1::Export1Click);
    Options1 = makeAction("Options1", tr("&Options"), tr("Displays severe configuration options"),
                          &TForm1::Options1Click, QKeySequence(Qt::CTRL | Qt::Key_O));
    tools->addAction(Find1);
    separator(tools, "N8");
    tools->addActions({Import1, Export1});
    separator(tools, "N11");
    tools->addAction(Options1);

    QMenu* help = submenu("Help1", tr("&Help"), tr("Contains command for displaying help"));
    HelpTopics1 = makeAction("HelpTopics1", tr("&Help Topics"), tr("Opens help"),
                             &TForm1::HelpTopics1Click, Qt::Key_F1);
    About1 = makeAction("About1", tr("&About Telvario"),
                        tr("Display program informations, version numbers, and copyrights"),
                        &TForm1::About1Click);
    help->addAction(HelpTopics1);
    separator(help, "N10");
    help->addAction(About1);

    // A highlighted menu item without a hint leaves panel 1 empty.
    for (QMenu* m : bar->findChildren<QMenu*>())
        connect(m, &QMenu::hovered, this, [this](QAction* a) {
            // An entry that opens a submenu and has no hint of its own is passed over and leaves
            // panel 1 as it is. A plain item clears the panel if its hint is empty, as Quick Find
            // Bar does.
            if (a->menu() == nullptr || !a->statusTip().isEmpty())
                DisplayHint(a->statusTip());
        });
}

// The context menu has actions of its own that run the same handlers as the main menu. They carry
// no shortcuts, because the same key on two actions would be ambiguous, and their ticks and
// visibility are set afresh by PopupMenu1Popup each time the menu opens.
void TForm1::buildPopupMenu() {
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    auto item = [this](QMenu* menu, const char* name, const QString& caption) {
        auto* a = new QAction(caption, menu);
        a->setObjectName(QString::fromLatin1(name));
        menu->addAction(a);
        return a;
    };
    auto runs = [this](QAction* a, void (TForm1::*handler)()) {
        connect(a, &QAction::triggered, this,
                [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    New2 = item(PopupMenu1, "New2", tr("&New"));
    Delete2 = item(PopupMenu1, "Delete2", tr("&Delete"));
    Duplicate2 = item(PopupMenu1, "Duplicate2", tr("D&uplicate"));
    Properties1 = item(PopupMenu1, "Properties1", tr("&Properties"));
    runs(New2, &TForm1::New1Click);
    runs(Delete2, &TForm1::Delete1Click);
    runs(Duplicate2, &TForm1::Duplicate1Click);
    runs(Properties1, &TForm1::Edit2Click);

    QMenu* viewSub = PopupMenu1->addMenu(tr("&View"));
    viewSub->setObjectName(QStringLiteral("ViewSub"));
    ViewSub = viewSub->menuAction();
    ViewSub->setObjectName(QStringLiteral("ViewSub"));
    LargeIcons3 = item(viewSub, "LargeIcons3", tr("Lar&ge Icons"));
    SmallIcons2 = item(viewSub, "SmallIcons2", tr("S&mall Icons"));
    List2 = item(viewSub, "List2", tr("&List"));
    Details2 = item(viewSub, "Details2", tr("&Details"));
    // The list below has to keep the order of the styles, since the running tag is what ChangeView
    // receives.
    int tag = 0;
    for (QAction* a : {LargeIcons3, SmallIcons2, List2, Details2}) {
        a->setCheckable(true);
        a->setData(tag);
        connect(a, &QAction::triggered, this,
                [this, tag] { guarded([this, tag] { ChangeView(tag); }); });
        ++tag;
    }

    QMenu* arrangeSub = PopupMenu1->addMenu(tr("Arrange &Icons"));
    arrangeSub->setObjectName(QStringLiteral("ArrangeSub"));
    ArrangeSub = arrangeSub->menuAction();
    ArrangeSub->setObjectName(QStringLiteral("ArrangeSub"));
    byName2 = item(arrangeSub, "byName2", tr("by &Name"));
    byCompany2 = item(arrangeSub, "byCompany2", tr("by &Company"));
    byCategory2 = item(arrangeSub, "byCategory2", tr("by C&ategory"));
    arrangeSub->addSeparator()->setObjectName(QStringLiteral("N9"));
    AutoArrange2 = item(arrangeSub, "AutoArrange2", tr("&Auto Arrange"));
    AutoArrange2->setCheckable(true);
    runs(byName2, &TForm1::byName1Click);
    runs(byCompany2, &TForm1::byCompany1Click);
    runs(byCategory2, &TForm1::byCategory1Click);
    // The handler turns the tick of AutoArrange1, which is the one the window reads. The tick of
    // this copy needs no care here: it is taken over from AutoArrange1 before the menu is next
    // shown with its submenus.
    runs(AutoArrange2, &TForm1::AutoArrange1Click);
    connect(PopupMenu1, &QMenu::aboutToShow, this, &TForm1::PopupMenu1Popup);
}

// What a screen reader says for the controls that show no text of their own:
// a toolbar button is named by the menu caption of its command (without the
// "&"), its hint describes it; a bar is named by its View menu item.
void TForm1::describeForScreenReaders() {
    auto caption = [](const QAction* a) {
        // "&&" stands for one "&"; a single "&" marks the mnemonic.
        const QString text = a->text();
        QString out;
        // A "&" is skipped and the letter after it copied, so "Lar&ge Icons" becomes "Large Icons"
        // and "A&&B" becomes "A&B". A lone "&" at the very end has no letter to copy and ends the
        // loop.
        for (qsizetype k = 0; k < text.size(); ++k) {
            if (text[k] == QLatin1Char('&') && ++k >= text.size())
                break;
            out += text[k];
        }
        return out;
    };
    // The commands stand at the index of their button, with entry 0 unused, and must follow the
    // table in buildBars: a button moved there without a change here would be read out under
    // another command's name.
    const QAction* commands[9] = {nullptr,     New1,        Delete1, Save1,   Print1,
                                  LargeIcons1, SmallIcons1, List1,   Details1};
    for (int i = 1; i <= 8; ++i) {
        SpeedButton[i]->setAccessibleName(caption(commands[i]));
        SpeedButton[i]->setAccessibleDescription(SpeedButton[i]->toolTip());
    }
    Toolbar->setAccessibleName(caption(Toolbar1));
    QuickFindBar->setAccessibleName(caption(QuickFindBar1));
}

// ---------------------------------------------------------------- lifecycle

void TForm1::FormCreate() {
    BusyCursor busy;
    // Two paths come back: the file that saves write to and the file the start-up load reads. They
    // may differ until the first save, after which writePhonebook makes the saved file the source
    // as well.
    const PhonebookPlace place = phonebookPlace(m_paths);
    PhonebookFileName = place.file;
    m_phonebookSource = place.loadFrom;
    HelpFileName = helpFilePath(m_paths);
    Modified = false;
    // What a killed save may have left beside the two files.
    RemoveLeftoverTemporaries(PhonebookFileName);
    RemoveLeftoverTemporaries(m_paths.settingsFile);
    // Bounds for a start without stored ones. They are set before the settings are read, so that
    // bounds from there replace them and not the other way round.
    move(349, 239);
    resize(444, 353);
    // A settings file that cannot be read does not end the start: the steps below go on with
    // whatever values the window and m_settings hold by then.
    guarded([this] { LoadSettings(*m_settings, *this, m_paths.settingsFile); });
    Toolbar->setVisible(Toolbar1->isChecked());
    StatusLine_->setVisible(StatusBar1->isChecked());
    QuickFindBar->setVisible(QuickFindBar1->isChecked());
    // With a password set nothing is loaded here. The prompt made in createDialogs calls
    // LoadAtStartup through its loadAtStartup action instead.
    if (!m_settings->PasswordEnabled)
        LoadAtStartup();
}

void TForm1::createDialogs() {
    // The dialogs come before the command objects, which take references to them. The click
    // handlers hand over to these objects through plain pointers, so they can be used only after
    // this function has filled them.
    EditForm = new TEditForm(m_small, *m_list, this);
    OptionsForm = new TOptionsForm(*m_settings, this);
    DialForm = new TDialForm(*this, this, this);
    m_contactCommands = std::make_unique<ContactCommands>(*this, *EditForm);
    m_sortCommands = std::make_unique<SortCommands>(*this);
    m_findCommands = std::make_unique<FindCommands>(*this);
    m_exchangeCommands = std::make_unique<ExchangeCommands>(*this);
    m_clipCommands = std::make_unique<ClipCommands>(*this);
    m_printCommand = std::make_unique<PrintCommand>(*this, *OptionsForm);
    m_dialCommand = std::make_unique<DialCommand>(*this, *DialForm);
    m_settingsCommands = std::make_unique<SettingsCommands>(*this, *OptionsForm);
    // The password prompt comes last: with a password set, it asks at once.
    createPasswordPrompt();
}

// With a password set, the prompt asks before the window was ever shown and
// the start-up load waits for its answer; it also guards every restore of the
// minimized window while both password settings are on.
void TForm1::createPasswordPrompt() {
    // The guard exists before the prompt because the loadAtStartup action below uses it. It learns
    // of the prompt through setPrompt, which in turn has to come before the first question.
    m_restoreGuard = new RestoreGuard(*this, *ListView1, *m_settings);
    PasswordGateActions actions;
    // StartupPending is read when the prompt asks and not copied now, because FormShow clears it
    // as soon as the window is shown.
    actions.startupPending = [this] { return StartupPending; };
    actions.loadAtStartup = [this] {
        // The load ends by showing the list, so hiding it for a window that the settings minimized
        // has to come afterwards. The other way round, the load would bring the contacts back into
        // view.
        LoadAtStartup();
        m_restoreGuard->hideIfMinimized();
    };
    actions.refuse = [this] {
        // The flag is set before close() because closing runs FormClose at once, and that reads
        // the flag to leave out its question about a failed save.
        ClosingAfterWrongPassword = true;
        close();
    };
    actions.focusMain = [this] {
        raise();
        activateWindow();
    };
    PasswordForm = new TPasswordForm(*m_settings, std::move(actions), this);
    m_restoreGuard->setPrompt(PasswordForm);
    PasswordForm->AskPasswordAtStartup();
}

// Runs from FormCreate when no password is set, otherwise from the password prompt. The window is
// shown first so that the progress in the status line can be seen, and the list stays hidden until
// the contacts are in.
void TForm1::LoadAtStartup() {
    if (!isVisible())
        show();
    // A missing file is no failure but an empty phonebook, as on a first start. showEvent has then
    // already set the command states and the focus.
    if (!QFileInfo::exists(m_phonebookSource))
        return;
    SavedViewStyle = m_viewStyle;
    // applyViewStyle is used here and not ChangeView, so the ticks in the View menu keep naming
    // the user's style while the load runs in another one. SavedViewStyle brings that style back
    // below.
    applyViewStyle(ListStyle);
    ListView1->hide();
    // A failure ends inside guarded, so the lines after it run in either case and the list is not
    // left hidden in the temporary style.
    guarded([this] {
        FileOperation op(*this);
        try {
            LoadPhonebook(*m_list, m_phonebookSource, *this);
        } catch (const FileError& e) {
            // A trailing part of less than a record is all there was; any
            // other failure left contacts unread, which a save must not lose.
            m_phonebookIncomplete = e.code() != FileError::ReadBeyondEnd;
            // Thrown on so that guarded still learns of the failure. The flag set above stays
            // behind for writePhonebook, which then puts the damaged file aside before it writes a
            // new one.
            throw;
        }
    });
    applyViewStyle(SavedViewStyle);
    ListView1->show();
    // Hiding the list took the focus away from it, so it is given back explicitly.
    currentView()->setFocus();
    // The first contact gets the focus mark without being selected, so the arrow keys have a
    // starting point while the commands for a selection stay disabled. An empty phonebook has no
    // row 0 to mark.
    if (m_list->count() > 0) {
        m_list->clearSelection();
        m_list->setFocusMark(0, true);
    }
}

void TForm1::FormShow() {
    // From the first show on, the startupPending action of the password prompt answers false.
    // LoadAtStartup shows the window itself, so this has happened before the contacts are read.
    StartupPending = false;
}

void TForm1::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    FormShow();
    // Show events also arrive later, for example when a minimized window is restored. Those must
    // not move the focus away from where the user left it.
    if (!m_firstShowDone) {
        m_firstShowDone = true;
        // The commands' states, so that an empty phonebook starts with them
        // disabled; panel 0 stays as the load left it.
        updateCommandStates();
        // Keys go to the list from the start, also when there was nothing to
        // load (the load gives it the focus itself).
        if (QApplication::focusWidget() == nullptr || !isAncestorOf(QApplication::focusWidget()))
            currentView()->setFocus();
    }
}

// Does the exit steps and says whether the window may close. Settings and phonebook each run in a
// guarded call of their own, so a failure in the first does not keep the second from being tried.
bool TForm1::FormClose() {
    // The phonebook is written whatever became of the settings; each failure
    // has its own box.
    guarded([this] {
        BusyCursor busy;
        SaveSettings(*m_settings, *this, m_paths.settingsFile);
    });
    // Stays true if there is nothing to write, so an unchanged phonebook closes without a
    // question.
    bool saved = true;
    if (Modified) {
        QString kept;
        // kept is filled through the reference and stays empty if writePhonebook throws, so the
        // message below appears just for a save that succeeded. The busy cursor lives inside the
        // function body and has ended before a box opens.
        saved = guarded([this, &kept] {
            BusyCursor busy;
            kept = writePhonebook();
        });
        // The window goes away with the status line that names the file.
        if (!kept.isEmpty())
            prompts::message(this, QStringLiteral("Information"), keptPhonebookText(kept),
                             prompts::Icon::Information);
    }
    // A failed settings write alone loses nothing that matters: no question.
    if (saved || ClosingAfterWrongPassword)
        return true;
    // No is the default answer, so a hasty Enter keeps the window open and the unsaved contacts in
    // memory. After a wrong password the line above has already let the window go.
    return prompts::message(
               this, QStringLiteral("Confirm"),
               QStringLiteral(
                   "The phonebook could not be saved. Close anyway and lose the changes?"),
               prompts::Icon::Question, prompts::Buttons::YesNoDefaultNo) == prompts::Answer::Yes;
}

QString TForm1::keptPhonebookText(const QString& keptPath) {
    return QStringLiteral("The phonebook file could not be read to its end; it was kept as %1")
        .arg(QDir::toNativeSeparators(keptPath));
}

// Writes the phonebook to its file and returns the path under which an unreadable old file was
// kept, or an empty text if there was none. Failures leave it as exceptions. It does not clear
// Modified; Save1Click does that once this has returned.
QString TForm1::writePhonebook() {
    QString kept;
    // The old file still holds contacts that could not be read, so it is put aside before the save
    // takes over its name. If that throws, the flag stays set and nothing is written, and the next
    // save tries again.
    if (m_phonebookIncomplete) {
        kept = KeepDamagedPhonebook(PhonebookFileName);
        m_phonebookIncomplete = false;
    }
    // The data folder is made at the first save.
    const QString folder = QFileInfo(PhonebookFileName).absolutePath();
    // Just the program's own data folder is made. If the phonebook lies in another folder, that
    // folder is left alone, and a missing one shows up as a failed save. cleanPath brings both
    // sides to the same form, so a trailing slash in dataDir does not matter.
    if (!m_paths.dataDir.isEmpty() && folder == QDir::cleanPath(m_paths.dataDir))
        makeFolder(folder);
    FileOperation op(*this);
    SavePhonebook(*m_list, PhonebookFileName, *this);
    m_phonebookSource = PhonebookFileName;
    // Comes after the save so that its progress texts in the same panel do not replace this one.
    if (!kept.isEmpty())
        UpdateStatusLine(1, keptPhonebookText(kept));
    return kept;
}

void TForm1::closeEvent(QCloseEvent* e) {
    // A close that arrives while the exit steps run (through UpdateMessage)
    // waits for them.
    if (m_closing) {
        e->ignore();
        return;
    }
    // Set while the exit steps and their boxes run, which may deliver a second close event. It is
    // cleared again before the answer is used, so after a No the next close goes through all steps
    // anew.
    m_closing = true;
    bool mayClose = FormClose();
    m_closing = false;
    if (mayClose)
        e->accept();
    else
        e->ignore();
}

void TForm1::Close1Click() {
    // Goes through closeEvent, so Exit saves and asks in the same way as the window's own close
    // button.
    close();
}

// Help Topics (F1): the help window at the contents of the help file.
void TForm1::HelpTopics1Click() {
    THelpViewer::showContents(this, HelpFileName);
}

void TForm1::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    FormResize();
}

void TForm1::FormResize() {
    // The view has a fixed resize mode and does not rearrange its icons by itself; this does it
    // while Auto Arrange is ticked. List and Details are left out.
    if ((m_viewStyle == LargeIcons || m_viewStyle == SmallIcons) && AutoArrange1->isChecked())
        iconView->doItemsLayout();
}

bool TForm1::event(QEvent* e) {
    // Hints go to panel 1, never as a passing message over both panels.
    if (e->type() == QEvent::StatusTip) {
        DisplayHint(static_cast<QStatusTipEvent*>(e)->tip());
        return true;
    }
    return QMainWindow::event(e);
}

bool TForm1::eventFilter(QObject* watched, QEvent* e) {
    // Auto Arrange also follows the list's own size in the icon styles.
    if (watched == iconView->viewport() && e->type() == QEvent::Resize) {
        // The new layout waits until the resize event has been handled, because the view works out
        // its own sizes in that event. With iconView as the timer's context, the call is dropped
        // if the view is destroyed first.
        if (AutoArrange1->isChecked() && (m_viewStyle == LargeIcons || m_viewStyle == SmallIcons))
            QTimer::singleShot(0, iconView, [v = iconView] { v->doItemsLayout(); });
    }
    return QMainWindow::eventFilter(watched, e);
}

// ---------------------------------------------------------------- status line

void TForm1::UpdateStatusLine(int panel, const QString& text) {
    // Any number but 0 means panel 1. Afterwards events may be let through, so a caller has to
    // expect timers and repaints to run inside this call, and user input too unless a
    // FileOperation is open.
    StatusLine_->panel(panel == 0 ? 0 : 1)->setText(text);
    UpdateMessage();
}

bool TForm1::eventsDue() const {
    return m_sinceEvents.elapsed() >= kEventIntervalMs;
}

// Cheap enough to be called for each contact of a loop: if a step takes 1 ms, about 29 calls
// return at once and the next one lets events through.
void TForm1::UpdateMessage() {
    if (!eventsDue())
        return;
    QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents;
    // During a file operation keys and clicks are held back, so no command can change the list the
    // operation is working on. Repaints and timers still run, and the held input is delivered
    // later by the normal event loop.
    if (m_fileOperations > 0)
        flags |= QEventLoop::ExcludeUserInputEvents;
    QCoreApplication::processEvents(flags);
    // Restarted after the events and not before, so slow event handling does not use up the
    // interval and the loop gets its full 30 ms of work.
    m_sinceEvents.restart();
}

QString TForm1::statusText(int panel) const {
    return StatusLine_->panel(panel)->text();
}

void TForm1::DisplayHint(const QString& hint) {
    // Sets the text without letting events through, since hints arrive from event handlers and the
    // event loop that called them repaints the panel anyway.
    StatusLine_->panel(1)->setText(hint);
}

bool TForm1::guarded(const std::function<void()>& body) {
    // The result is true if the body ran to its end; FormClose uses it to tell a finished save
    // from a failed one.
    return runGuarded(this, body);
}

// ---------------------------------------------------------------- views

QWidget* TForm1::currentView() const {
    return m_viewStyle == Details ? static_cast<QWidget*>(detailsView) : iconView;
}

// Sets up the views for a style without touching the menu ticks, which ChangeView does. The three
// icon styles are one list view with different flow, icon and cell sizes.
void TForm1::applyViewStyle(int style) {
    m_viewStyle = style;
    auto* delegate = static_cast<ListItemDelegate*>(iconView->itemDelegate());
    switch (style) {
        case LargeIcons:
            // The mode comes first in each case because it brings its own defaults for flow,
            // wrapping and movement, which the calls after it then settle.
            iconView->setViewMode(QListView::ListMode);
            static_cast<ContactIconView*>(iconView)->setIconsAboveNames(true);
            iconView->setIconSize(QSize(32, 32));
            iconView->setFlow(QListView::LeftToRight);
            iconView->setWrapping(true);
            iconView->setWordWrap(false);  // the view wraps the names itself
            // A cell holds the icon, 10 pixels of space and two lines of the name: with a line
            // spacing of 15 it is 32 + 10 + 30 = 72 pixels high. The height follows the font,
            // unlike in the two styles below.
            iconView->setGridSize(QSize(ListItemDelegate::kLargeCellWidth,
                                        32 + 10 + 2 * iconView->fontMetrics().lineSpacing()));
            iconView->setMovement(QListView::Static);
            // Zero tells the delegate to force no width, which undoes the 150 that Small Icons or
            // List may have left there.
            delegate->setCellWidth(0);
            break;
        case SmallIcons:
            iconView->setViewMode(QListView::ListMode);
            static_cast<ContactIconView*>(iconView)->setIconsAboveNames(false);
            iconView->setIconSize(QSize(16, 16));
            iconView->setFlow(QListView::LeftToRight);
            iconView->setWrapping(true);
            iconView->setWordWrap(false);
            // The delegate's width matches the grid cell below. Without it the view would take the
            // width of the first contact for all items, and a short first name would cut off the
            // others.
            delegate->setCellWidth(150);
            iconView->setGridSize(QSize(150, 20));
            break;
        case ListStyle:
            iconView->setViewMode(QListView::ListMode);
            static_cast<ContactIconView*>(iconView)->setIconsAboveNames(false);
            iconView->setIconSize(QSize(16, 16));
            // Items run down and wrap into the next column, where Small Icons fills rows from left
            // to right.
            iconView->setFlow(QListView::TopToBottom);
            iconView->setWrapping(true);
            iconView->setWordWrap(false);
            delegate->setCellWidth(150);
            iconView->setGridSize(QSize(150, 18));
            break;
        default:
            // A value that names no icon style ends up as Details, so m_viewStyle does not keep an
            // unknown number that the other functions would have to handle.
            m_viewStyle = Details;
            break;
    }
    // Asked before the page changes, because the page that is hidden loses the focus. Without the
    // answer the keyboard would stop reaching the list after a change of style. With no focus
    // widget at all the result is false.
    bool hadFocus = ListView1->isAncestorOf(focusWidget());
    ListView1->setCurrentWidget(currentView());
    // A hidden tree that shows the focus across all columns lays out every
    // row whenever the focus mark moves; only the shown one does that.
    detailsView->setAllColumnsShowFocus(m_viewStyle == Details);
    // Changes made while an icon style was showing just marked the widths as stale; they are
    // fitted now that the columns come into view.
    if (m_viewStyle == Details && m_columnsStale)
        fitDetailColumns();
    if (hadFocus)
        currentView()->setFocus();
}

// The entry point for menus, buttons and settings: it changes the style and moves the tick in the
// View menu. A tag outside 0 to 3 is ignored, whereas applyViewStyle would turn it into Details.
void TForm1::ChangeView(int tag) {
    if (tag < 0 || tag > 3)
        return;
    applyViewStyle(tag);
    for (QAction* a : {LargeIcons1, SmallIcons1, List1, Details1})
        a->setChecked(false);
    QAction* items[4] = {LargeIcons1, SmallIcons1, List1, Details1};
    items[tag]->setChecked(true);
}

// The first change starts a timer of 0 ms and the following ones find it pending, so a burst of
// changes leads to one fit at the next round of the event loop.
void TForm1::scheduleColumnFit() {
    m_columnsStale = true;
    if (m_columnFitPending)
        return;
    m_columnFitPending = true;
    QTimer::singleShot(0, this, [this] {
        m_columnFitPending = false;
        // Checked again because the style may have changed since the timer was started, or
        // applyViewStyle may have fitted the columns already. Outside Details the stale mark stays
        // for the next switch.
        if (m_viewStyle == Details && m_columnsStale)
            fitDetailColumns();
    });
}

void TForm1::fitDetailColumns() {
    // Each column as wide as its widest entry. Measuring every text of a large
    // phonebook would take long, so only the longest texts of each column (by
    // character count) are measured: the widest entry is among them. One pass
    // keeps the longest few of every column in a small heap.
    constexpr size_t kCandidates = 24;
    using Candidate = std::pair<size_t, int>;  // text length, row
    // One heap per column, ordered with std::greater so that its front is the shortest text kept.
    // One comparison with the front then decides whether a new text belongs in.
    std::vector<Candidate> longest[PhonebookList::kColumnCount];
    const auto& contacts = m_list->contacts();
    for (size_t i = 0; i < contacts.size(); ++i) {
        for (int col = 0; col < PhonebookList::kColumnCount; ++col) {
            auto& heap = longest[col];
            // The cast relies on columns and contact fields having the same numbers.
            const Candidate c{contacts[i].text(static_cast<ContactField>(col)).size(),
                              static_cast<int>(i)};
            if (heap.size() < kCandidates) {
                heap.push_back(c);
                std::push_heap(heap.begin(), heap.end(), std::greater<>());
            } else if (c.first > heap.front().first) {
                // The shortest text moves to the back and is overwritten by the new one. If the
                // front has length 10, a text of 12 replaces it, while another of 10 is passed
                // over and the earlier row stays.
                std::pop_heap(heap.begin(), heap.end(), std::greater<>());
                heap.back() = c;
                std::push_heap(heap.begin(), heap.end(), std::greater<>());
            }
        }
    }
    const QFontMetrics fm(detailsView->font());
    // With a focus margin of 2 the padding is 2 * 2 + 8 = 12 pixels. A heading gets it twice, an
    // entry once: a heading of 40 and a widest entry of 100 give max(40 + 24, 100 + 12) = 112. In
    // an empty phonebook the headings alone set the widths.
    const int padding = 2 * detailsView->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 8;
    for (int col = 0; col < PhonebookList::kColumnCount; ++col) {
        int width =
            fm.horizontalAdvance(m_list->headerData(col, Qt::Horizontal).toString()) + 2 * padding;
        for (const Candidate& c : longest[col]) {
            QString text = m_list->data(m_list->index(c.second, col)).toString();
            width = std::max(width, fm.horizontalAdvance(text) + padding);
        }
        // The Name column also shows the category picture, so with 16-pixel icons it gets 16 + 6 =
        // 22 pixels more.
        if (col == PhonebookList::NameColumn)
            width += detailsView->iconSize().width() + 6;
        detailsView->header()->resizeSection(col, width);
    }
    m_columnsStale = false;
}

// Runs on each change the list reports, of contacts as well as of the selection, and brings panel
// 0 and the enabled commands up to date.
void TForm1::ListView1Change() {
    const int count = m_list->count();
    const int selected = m_list->selectedCount();
    // With 12 contacts of which 3 are selected the text is "12 object(s), 3 selected"; without a
    // selection objectsText supplies it.
    const QString counts =
        selected >= 1 ? QStringLiteral("%1 object(s), %2 selected").arg(count).arg(selected)
                      : objectsText(count);
    // During a file operation the count is painted at once; otherwise the
    // event loop paints it right after the change, and letting events through
    // here would run user input inside the view's own handling of a click.
    if (m_fileOperations > 0)
        UpdateStatusLine(0, counts);
    else
        StatusLine_->panel(0)->setText(counts);
    updateCommandStates();
}

// Enables the commands to suit the selection. Duplicate, Dial and the two clips work on exactly
// one contact, and the last three also need the matching field to be filled; Properties and Delete
// take one or more.
void TForm1::updateCommandStates() {
    const int selected = m_list->selectedCount();
    // Null without a selection; the conditions below test the pointer before they read a field.
    const Contact* first = selected > 0 ? m_list->contactAt(m_list->firstSelected()) : nullptr;
    Duplicate1->setEnabled(selected == 1);
    Dial1->setEnabled(m_settings->DialEnabled && selected == 1 && first && !first->phone().empty());
    CopyccMailformat1->setEnabled(selected == 1 && first && !first->email().empty());
    CopyccFaxformat1->setEnabled(selected == 1 && first && !first->fax().empty());
    Edit2->setEnabled(selected >= 1);
    Delete1->setEnabled(selected >= 1);
    // The Delete button is a widget of its own and does not follow the action Delete1, so it is
    // switched separately.
    SpeedButton[2]->setEnabled(selected >= 1);
}

void TForm1::showContextMenu(const QPoint& pos) {
    // Both views are connected to this slot, and the sender tells which one asked. The position is
    // relative to its viewport, not to the view with its frame and header, so the viewport has to
    // convert it. Without a view as sender the menu opens at the mouse pointer.
    auto* view = qobject_cast<QAbstractItemView*>(sender());
    PopupMenu1->popup(view != nullptr ? view->viewport()->mapToGlobal(pos) : QCursor::pos());
}

// The menu has two faces: with a selection it offers Delete, Duplicate and Properties, without one
// New, View and Arrange Icons. Duplicate stays in sight but disabled when several contacts are
// selected.
void TForm1::PopupMenu1Popup() {
    const int selected = m_list->selectedCount();
    const bool some = selected >= 1;
    New2->setVisible(!some);
    Delete2->setVisible(some);
    Duplicate2->setVisible(some);
    Duplicate2->setEnabled(selected == 1);
    Properties1->setVisible(some);
    ViewSub->setVisible(!some);
    ArrangeSub->setVisible(!some);
    // The ticks are copied from the main menu, which holds the valid state. With a selection the
    // submenus that show them are hidden and need no copy.
    if (!some) {
        LargeIcons3->setChecked(LargeIcons1->isChecked());
        SmallIcons2->setChecked(SmallIcons1->isChecked());
        List2->setChecked(List1->isChecked());
        Details2->setChecked(Details1->isChecked());
        AutoArrange2->setChecked(AutoArrange1->isChecked());
    }
}

// ---------------------------------------------------------------- bars

void TForm1::Toolbar1Click() {
    // isVisibleTo tells whether the bar would show together with the window, so the switch also
    // works while the window itself is hidden; isVisible would then be false for a bar that is
    // switched on. The two handlers below do the same.
    Toolbar->setVisible(!Toolbar->isVisibleTo(this));
    Toolbar1->setChecked(!Toolbar1->isChecked());
}

void TForm1::StatusBar1Click() {
    StatusLine_->setVisible(!StatusLine_->isVisibleTo(this));
    StatusBar1->setChecked(!StatusBar1->isChecked());
}

void TForm1::QuickFindBar1Click() {
    QuickFindBar->setVisible(!QuickFindBar->isVisibleTo(this));
    QuickFindBar1->setChecked(!QuickFindBar1->isChecked());
}

// Only the tick changes; the icons are arranged at the next resize.
void TForm1::AutoArrange1Click() {
    AutoArrange1->setChecked(!AutoArrange1->isChecked());
}

// ---------------------------------------------------------------- file commands

void TForm1::Save1Click() {
    // Modified is cleared only if writePhonebook returns. If it throws, the exception passes on to
    // the guarded call around this handler and the changes still count as unsaved, so closing
    // tries to write them again.
    BusyCursor busy;
    writePhonebook();
    Modified = false;
}

QString TForm1::phonebookFolder() const {
    // The data folder may not exist before the first save. A file dialog then starts in the home
    // folder or, if none is known, in the program's folder.
    const QFileInfo folder(QFileInfo(PhonebookFileName).absolutePath());
    if (folder.isDir())
        return folder.absoluteFilePath();
    return m_paths.homeDir.isEmpty() ? m_paths.programDir : m_paths.homeDir;
}

void TForm1::Open1Click() {
    prompts::FileDialog d;
    d.title = tr("Open");
    d.filter = QStringLiteral("Telvario Files|*.tvd");
    d.initialDir = phonebookFolder();
    auto choice = prompts::chooseFile(this, d);
    // A cancelled dialog leaves the list as it was; the file operation starts only once a file has
    // been chosen.
    if (!choice)
        return;
    FileOperation op(*this);
    LoadPhonebook(*m_list, choice->fileName, *this);
}

// ---------------------------------------------------------------- command units

void TForm1::withListHidden(const std::function<void()>& reorder) {
    // The window's own focus widget: the application has none while the
    // window is not active, and the list must keep the focus all the same.
    QWidget* focus = focusWidget();
    // Asked before the list is hidden, since hiding takes the focus away.
    const bool listHadFocus = focus != nullptr && ListView1->isAncestorOf(focus);
    ListView1->hide();
    // The work is done by a destructor so that the list comes back even if reorder throws. It is
    // shown before it gets the focus, because a hidden widget cannot take it.
    struct ShowAgain {
        TForm1& w;
        bool refocus;
        ~ShowAgain() {
            w.ListView1->show();
            if (refocus)
                w.currentView()->setFocus();
        }
    } showAgain{*this, listHadFocus};
    reorder();
}

void TForm1::scrollToContact(int row) {
    // EnsureVisible scrolls just as far as needed, so a contact already in view does not make the
    // list jump.
    if (auto* view = qobject_cast<QAbstractItemView*>(currentView()))
        view->scrollTo(m_list->index(row, 0), QAbstractItemView::EnsureVisible);
}

// From here to About1Click the handlers hand over to the command objects made in createDialogs.
// They catch nothing themselves; exceptions go up to the guarded call in the connection that
// started them.
void TForm1::New1Click() {
    m_contactCommands->newContact();
}
void TForm1::Edit2Click() {
    m_contactCommands->editSelected();
}
void TForm1::Delete1Click() {
    m_contactCommands->deleteSelected();
}
void TForm1::Duplicate1Click() {
    m_contactCommands->duplicateSelected();
}
void TForm1::SelectAll1Click() {
    m_contactCommands->selectAll();
}
void TForm1::InvertSelection1Click() {
    m_contactCommands->invertSelection();
}
void TForm1::byName1Click() {
    m_sortCommands->byName();
}
void TForm1::byCompany1Click() {
    m_sortCommands->byCompany();
}
void TForm1::byCategory1Click() {
    m_sortCommands->byCategory();
}
void TForm1::ListView1ColumnClick(int column) {
    m_sortCommands->columnClicked(column);
}
// Both texts go over as they stand at this moment. The box can be typed into, so its text need not
// be one of its two entries.
void TForm1::Edit3Change() {
    m_findCommands->quickFind(Edit3->text(), ComboBox1->currentText());
}
void TForm1::Find1Click() {
    m_findCommands->showFindDialog();
}
void TForm1::Import1Click() {
    m_exchangeCommands->importFile();
}
void TForm1::Export1Click() {
    m_exchangeCommands->exportFile();
}
void TForm1::CopyccMailformat1Click() {
    m_clipCommands->copyMailClip();
}
void TForm1::CopyccFaxformat1Click() {
    m_clipCommands->copyFaxClip();
}
void TForm1::Print1Click() {
    m_printCommand->print();
}
void TForm1::Dial1Click() {
    m_dialCommand->dialSelected();
}
void TForm1::Options1Click() {
    m_settingsCommands->showOptions();
}
void TForm1::About1Click() {
    m_settingsCommands->showAbout();
}

// ---------------------------------------------------------------- settings target

QRect TForm1::windowBounds() const {
    // A minimized or maximized window reports the size it would return to, so that a later start
    // does not take the full-screen size for the normal one.
    QRect normal = (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) ? normalGeometry()
                                                                                 : geometry();
    // pos() counts the window frame, as move() in setWindowBounds does. With a title bar of 30
    // pixels geometry() might give a top of 130 where pos() gives 100; storing the 130 would shift
    // the window down by 30 at each start.
    return {pos().x(), pos().y(), normal.width(), normal.height()};
}

void TForm1::setWindowBounds(const QRect& r) {
    // Bounds from the settings file may be anything: the window stays on the
    // available area of the screen it is meant for (else the primary
    // screen) and no larger than that area. Bounds that fit are kept as
    // they are.
    QRect area;
    // The screen under the middle of the window counts: bounds of 349, 239, 444, 353 have their
    // centre at 571, 415. A window that reaches over an edge thus stays on the screen that shows
    // its middle.
    const QPoint centre(r.x() + r.width() / 2, r.y() + r.height() / 2);
    if (QScreen* screen = QGuiApplication::screenAt(centre))
        area = screen->availableGeometry();
    else if (QScreen* primary = QGuiApplication::primaryScreen())
        area = primary->availableGeometry();
    int width = std::max(r.width(), 1);
    int height = std::max(r.height(), 1);
    int left = r.x();
    int top = r.y();
    // Without a screen the area is invalid, and the bounds are used as given apart from the least
    // size of 1 by 1.
    if (area.isValid()) {
        // The size is cut before the position is clamped, because the upper limit for left must
        // not fall below the lower one. On an area from 0 with a width of 1920, a window of 444
        // may start at 1476 at most: 1800 becomes 1476 and -50 becomes 0.
        width = std::min(width, area.width());
        height = std::min(height, area.height());
        left = std::clamp(left, area.left(), area.left() + area.width() - width);
        top = std::clamp(top, area.top(), area.top() + area.height() - height);
    }
    move(left, top);
    resize(width, height);
}

// Gives 2 for minimized, 3 for maximized and 1 otherwise. Minimized is tested first, so a
// maximized window that was then minimized counts as 2.
int TForm1::windowStatus() const {
    if (windowState() & Qt::WindowMinimized)
        return 2;
    if (windowState() & Qt::WindowMaximized)
        return 3;
    return 1;
}

// Adds the state to those already set and ignores other numbers, so 1 does not bring a minimized
// window back.
void TForm1::setWindowStatus(int status) {
    if (status == 2)
        setWindowState(windowState() | Qt::WindowMinimized);
    else if (status == 3)
        setWindowState(windowState() | Qt::WindowMaximized);
}

// Goes through ChangeView so that the menu tick follows the style. A number out of range leaves
// the current style in place.
void TForm1::setViewStyle(int style) {
    if (style >= 0 && style <= 3)
        ChangeView(style);
}

bool TForm1::autoArrangeChecked() const {
    return AutoArrange1->isChecked();
}
void TForm1::setAutoArrangeChecked(bool on) {
    AutoArrange1->setChecked(on);
}
bool TForm1::toolbarChecked() const {
    return Toolbar1->isChecked();
}
// Moves just the tick and not the bar; FormCreate turns the ticks into visible bars after loading.
// setChecked emits no triggered signal, so the click handler does not run either.
void TForm1::setToolbarChecked(bool on) {
    Toolbar1->setChecked(on);
}
bool TForm1::statusBarChecked() const {
    return StatusBar1->isChecked();
}
void TForm1::setStatusBarChecked(bool on) {
    StatusBar1->setChecked(on);
}
bool TForm1::quickFindBarChecked() const {
    return QuickFindBar1->isChecked();
}
void TForm1::setQuickFindBarChecked(bool on) {
    QuickFindBar1->setChecked(on);
}
