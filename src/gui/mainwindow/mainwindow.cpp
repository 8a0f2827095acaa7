// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/mainwindow/mainwindow.h"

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
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <functional>
#include <utility>

#include "core/cards/cardbook.h"
#include "core/exchange/exchangeformat.h"
#include "core/model/fileerror.h"
#include "core/model/phonebookfile.h"
#include "core/model/phonebooklist.h"
#include "core/model/safewrite.h"
#include "core/settings/settings.h"
#include "core/settings/settingsfile.h"
#include "gui/dial/dialdialog.h"
#include "gui/editor/contacteditor.h"
#include "gui/mainwindow/clips.h"
#include "gui/mainwindow/contactcommands.h"
#include "gui/mainwindow/contactviews.h"
#include "gui/mainwindow/dialing.h"
#include "gui/mainwindow/exchange.h"
#include "gui/mainwindow/filecommands.h"
#include "gui/mainwindow/finding.h"
#include "gui/mainwindow/helpviewer.h"
#include "gui/mainwindow/listdelegate.h"
#include "gui/mainwindow/printing.h"
#include "gui/mainwindow/settingscommands.h"
#include "gui/mainwindow/sorting.h"
#include "gui/mainwindow/statusline.h"
#include "gui/mainwindow/synccommand.h"
#include "gui/settings/optionsdialog.h"
#include "gui/settings/passwordprompt.h"
#include "gui/widgets/commandguard.h"
#include "gui/widgets/imagelists.h"
#include "gui/widgets/prompts.h"
#include "gui/widgets/toolbarpanel.h"
#include "gui/widgets/windowplacement.h"

namespace {

// How often a running loop lets events through.
constexpr int kEventIntervalMs = 30;

// Marks the actions and buttons of commands that change the list or the kept
// cards: disabled while a sync runs.
constexpr char kChangesList[] = "changesList";

// While a sync runs, `step` waits for its end (the sync holds rows and keys
// of the list meanwhile): true when it was put off.
bool putOffPastSync(SyncCommand* sync, std::function<void()> step) {
    if (sync == nullptr || !sync->running())
        return false;
    sync->whenDone(std::move(step));
    return true;
}

}  // namespace

MainWindow::MainWindow(const AppPaths& paths, QWidget* parent)
    : QMainWindow(parent),
      m_paths(paths),
      m_settings(std::make_unique<Settings>()),
      m_list(new PhonebookList(this)),
      m_cards(std::make_unique<CardBook>()) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Telvario"));
    m_sinceEvents.start();
    buildImages();
    buildViews();
    buildBars();
    buildMenus();
    buildPopupMenu();
    describeForScreenReaders();
    connect(m_list, &PhonebookList::changed, this, &MainWindow::onSelectionChanged);
    FormCreate();
    createDialogs();
}

MainWindow::~MainWindow() {
    // The views still ask for pictures while the window's base class tears
    // them down, after the icon lists are gone.
    m_list->setDecorator({});
}

// ---------------------------------------------------------------- building

void MainWindow::buildImages() {
    m_small = imagelists::smallImages();
    m_large = imagelists::largeImages();
    m_icons = imagelists::categoryIcons();
    setWindowIcon(imagelists::applicationIcon());
    m_list->setDecorator([this](int category) -> QVariant {
        if (category < 0 || category >= m_icons.size())
            return {};
        return m_icons[category];
    });
}

void MainWindow::buildViews() {
    viewStack = new QStackedWidget;
    viewStack->setObjectName(QStringLiteral("ListView1"));

    iconView = new ContactIconView;
    iconView->setObjectName(QStringLiteral("ListView1Items"));
    iconView->setModel(m_list);
    iconView->setSelectionModel(m_list->selectionModel());
    iconView->setModelColumn(PhonebookList::NameColumn);
    iconView->setItemDelegate(new ListItemDelegate(iconView));
    iconView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    iconView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    iconView->setUniformItemSizes(true);
    iconView->setMovement(QListView::Static);
    iconView->setResizeMode(QListView::Fixed);
    iconView->setLayoutMode(QListView::Batched);
    iconView->setBatchSize(2000);
    iconView->setContextMenuPolicy(Qt::CustomContextMenu);
    iconView->viewport()->installEventFilter(this);

    detailsView = new ContactDetailsView;
    detailsView->setObjectName(QStringLiteral("ListView1Details"));
    detailsView->setModel(m_list);
    detailsView->setSelectionModel(m_list->selectionModel());
    detailsView->fitColumnsTo(m_list);
    detailsView->setItemDelegate(new ContactItemDelegate(detailsView));
    keepSelectionReadableByAssistiveTechnology(m_list->selectionModel());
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
    connect(detailsView->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        const Handler sort = [this, column] { m_sortCommands->columnClicked(column); };
        if (!putOffPastSync(m_syncCommand.get(), [this, sort] { guarded(sort); }))
            guarded(sort);
    });

    // The selection shows also while the list does not have the focus.
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(iconView),
                                 static_cast<QAbstractItemView*>(detailsView)}) {
        QPalette pal = v->palette();
        for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
            pal.setColor(QPalette::Inactive, role, pal.color(QPalette::Active, role));
        v->setPalette(pal);
        connect(v, &QAbstractItemView::doubleClicked, this,
                [this] { guarded([this] { m_contactCommands->editSelected(); }); });
        connect(v, &QWidget::customContextMenuRequested, this, &MainWindow::showContextMenu);
    }
    // Enter asks for the properties as a double click does.
    connect(iconView, &ContactIconView::enterPressed, this,
            [this] { guarded([this] { m_contactCommands->editSelected(); }); });
    connect(detailsView, &ContactDetailsView::enterPressed, this,
            [this] { guarded([this] { m_contactCommands->editSelected(); }); });
    viewStack->addWidget(iconView);
    viewStack->addWidget(detailsView);
    applyViewStyle(LargeIcons);
}

void MainWindow::buildBars() {
    buildToolbar();
    buildQuickFindBar();
    auto* central = new QWidget;
    central->setObjectName(QStringLiteral("ClientArea"));
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolbar);
    layout->addWidget(quickFindBar);
    layout->addWidget(viewStack, 1);
    setCentralWidget(central);

    statusLine = new StatusLine;
    setStatusBar(statusLine);
}

void MainWindow::buildToolbar() {
    toolbar = new ToolbarPanel;
    toolbar->setObjectName(QStringLiteral("Toolbar"));
    toolbar->setFixedHeight(30);
    // Each button runs the command of its menu bar item.
    const std::span<const ToolButtonEntry> buttons = toolButtonEntries();
    for (int i = 1; i <= static_cast<int>(buttons.size()); ++i) {
        const ToolButtonEntry& entry = buttons[i - 1];
        auto* b = new QToolButton(toolbar);
        b->setObjectName(QStringLiteral("SpeedButton%1").arg(i));
        b->setGeometry(entry.left, 4, 25, 25);
        b->setIconSize(QSize(16, 16));
        b->setIcon(imagelists::toolbarPicture(QString::fromLatin1(entry.picture)));
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setToolTip(QString::fromLatin1(entry.hint));
        b->setStatusTip(QString::fromLatin1(entry.hint));
        if (menuBarEntry(entry.command).changing)
            b->setProperty(kChangesList, true);
        connect(b, &QToolButton::clicked, this,
                [this, handler = handlerFor(menuBarEntry(entry.command))] { guarded(handler); });
        toolButtons[i] = b;
    }
}

void MainWindow::buildQuickFindBar() {
    quickFindBar = new ToolbarPanel;
    quickFindBar->setObjectName(QStringLiteral("QuickFindBar"));
    quickFindBar->setFixedHeight(30);
    quickFindLabel = new QLabel(QStringLiteral("Quick Find:"), quickFindBar);
    quickFindLabel->setObjectName(QStringLiteral("Label1"));
    quickFindEdit = new QLineEdit(quickFindBar);
    quickFindEdit->setObjectName(QStringLiteral("Edit3"));
    searchFieldLabel = new QLabel(QStringLiteral("In:"), quickFindBar);
    searchFieldLabel->setObjectName(QStringLiteral("Label2"));
    searchFieldCombo = new QComboBox(quickFindBar);
    searchFieldCombo->setObjectName(QStringLiteral("ComboBox1"));
    // A box the user may also type into: quick find then searches the Name
    // only while it reads exactly "Name". What is typed stays as typed: no
    // completion from the entries and no new entry on Enter.
    searchFieldCombo->setEditable(true);
    searchFieldCombo->setInsertPolicy(QComboBox::NoInsert);
    searchFieldCombo->setCompleter(nullptr);
    searchFieldCombo->addItems({QStringLiteral("Name"), QStringLiteral("Company")});
    searchFieldCombo->setCurrentIndex(0);
    searchFieldCombo->setEditText(QStringLiteral("Name"));
    quickFindLabel->setBuddy(quickFindEdit);
    searchFieldLabel->setBuddy(searchFieldCombo);
    // Positions of the classic layout, centred vertically on the field row.
    const int rowHeight = std::min(22, std::max(quickFindEdit->sizeHint().height(), 18));
    const int rowTop = 6 - std::max(0, rowHeight - 21) / 2;
    quickFindLabel->move(4, rowTop);
    quickFindLabel->setFixedHeight(rowHeight);
    quickFindLabel->adjustSize();
    quickFindLabel->setFixedHeight(rowHeight);
    quickFindEdit->setGeometry(std::max(60, quickFindLabel->x() + quickFindLabel->width() + 2),
                               rowTop, 121, rowHeight);
    searchFieldLabel->move(quickFindEdit->geometry().right() + 6, rowTop);
    searchFieldLabel->adjustSize();
    searchFieldLabel->setFixedHeight(rowHeight);
    searchFieldCombo->setGeometry(
        std::max(200, searchFieldLabel->x() + searchFieldLabel->width() + 2), rowTop, 73,
        rowHeight);
    connect(quickFindEdit, &QLineEdit::textChanged, this,
            [this] { guarded([this] { onQuickFindTextChanged(); }); });
}

MainWindow::Handler MainWindow::handlerFor(const MenuEntry& e) {
    if (e.style >= 0)
        return [this, style = e.style] { ChangeView(style); };
    Handler run = [this, command = e.command] { command(*this); };
    if (!e.changing)
        return run;
    // Disabled during a sync; what reaches it all the same runs after it.
    return [this, run] {
        if (!putOffPastSync(m_syncCommand.get(), [this, run] { guarded(run); }))
            run();
    };
}

QAction* MainWindow::makeItem(const MenuEntry& e, QObject* parent) {
    auto* a = new QAction(tr(e.caption), parent);
    a->setObjectName(QString::fromLatin1(e.name));
    if (e.hint != nullptr)
        a->setStatusTip(tr(e.hint));
    if (e.hasShortcut()) {
        a->setShortcut(e.shortcut);
        a->setShortcutContext(Qt::WindowShortcut);
    }
    if (e.tick != MenuEntry::NoTick)
        a->setCheckable(true);
    if (e.ticked)
        a->setChecked(true);
    if (e.hidden)
        a->setVisible(false);
    if (e.changing)
        a->setProperty(kChangesList, true);
    if (e.style >= 0)
        a->setData(e.style);
    Handler handler = handlerFor(e);
    if (e.tick == MenuEntry::CommandTicks) {
        // Qt turns a checkable item's tick over before it reports the
        // trigger; the command does that itself, so the automatic turn is
        // taken back.
        connect(a, &QAction::triggered, this, [this, a, handler](bool checked) {
            a->setChecked(!checked);
            guarded(handler);
        });
    } else {
        connect(a, &QAction::triggered, this, [this, handler] { guarded(handler); });
    }
    return a;
}

// The menu bar's items belong to the window, so that their shortcuts work
// while no menu is open; the pop-up's belong to the pop-up.
void MainWindow::buildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu"));
    addMenuEntries(bar, menuBarEntries(), [this](const MenuEntry& e, QMenu*) {
        QAction* a = makeItem(e, this);
        addAction(a);
        return a;
    });
    // A highlighted menu item without a hint leaves panel 1 empty.
    for (QMenu* m : bar->findChildren<QMenu*>())
        connect(m, &QMenu::hovered, this, [this](QAction* a) {
            if (a->menu() == nullptr || !a->statusTip().isEmpty())
                DisplayHint(a->statusTip());
        });
}

void MainWindow::buildPopupMenu() {
    contextMenu = new QMenu(this);
    contextMenu->setObjectName(QStringLiteral("PopupMenu1"));
    addMenuEntries(contextMenu, popupEntries(),
                   [this](const MenuEntry& e, QMenu* menu) { return makeItem(e, menu); });
    connect(contextMenu, &QMenu::aboutToShow, this, &MainWindow::onContextMenuAboutToShow);
    findMenuItems();
}

void MainWindow::findMenuItems() {
    const std::pair<QAction * MainWindow::*, const char*> items[] = {
        {&MainWindow::deleteAction, "Delete1"},
        {&MainWindow::duplicateAction, "Duplicate1"},
        {&MainWindow::propertiesAction, "Edit2"},
        {&MainWindow::dialAction, "Dial1"},
        {&MainWindow::synchronizeAction, "Synchronize1"},
        {&MainWindow::mailClipAction, "CopyccMailformat1"},
        {&MainWindow::faxClipAction, "CopyccFaxformat1"},
        {&MainWindow::toolbarAction, "Toolbar1"},
        {&MainWindow::statusBarAction, "StatusBar1"},
        {&MainWindow::quickFindBarAction, "QuickFindBar1"},
        {&MainWindow::autoArrangeAction, "AutoArrange1"},
        {&MainWindow::largeIconsAction, "LargeIcons1"},
        {&MainWindow::smallIconsAction, "SmallIcons1"},
        {&MainWindow::listAction, "List1"},
        {&MainWindow::detailsAction, "Details1"},
        {&MainWindow::contextNewAction, "New2"},
        {&MainWindow::contextDeleteAction, "Delete2"},
        {&MainWindow::contextDuplicateAction, "Duplicate2"},
        {&MainWindow::contextPropertiesAction, "Properties1"},
        {&MainWindow::contextViewAction, "ViewSub"},
        {&MainWindow::contextArrangeAction, "ArrangeSub"},
        {&MainWindow::contextLargeIconsAction, "LargeIcons3"},
        {&MainWindow::contextSmallIconsAction, "SmallIcons2"},
        {&MainWindow::contextListAction, "List2"},
        {&MainWindow::contextDetailsAction, "Details2"},
        {&MainWindow::contextAutoArrangeAction, "AutoArrange2"},
    };
    for (const auto& [member, name] : items) {
        this->*member = findChild<QAction*>(QLatin1String(name));
        Q_ASSERT_X(this->*member != nullptr, "findMenuItems", name);
    }
}

// What a screen reader says for the controls that show no text of their own:
// a toolbar button is named by the menu caption of its command (without the
// "&"), its hint describes it; a bar is named by its View menu item.
void MainWindow::describeForScreenReaders() {
    auto caption = [](const QAction* a) {
        // "&&" stands for one "&"; a single "&" marks the mnemonic.
        const QString text = a->text();
        QString out;
        for (qsizetype k = 0; k < text.size(); ++k) {
            if (text[k] == QLatin1Char('&') && ++k >= text.size())
                break;
            out += text[k];
        }
        return out;
    };
    const std::span<const ToolButtonEntry> buttons = toolButtonEntries();
    for (int i = 1; i <= static_cast<int>(buttons.size()); ++i) {
        const auto* command = findChild<QAction*>(QLatin1String(buttons[i - 1].command));
        toolButtons[i]->setAccessibleName(caption(command));
        toolButtons[i]->setAccessibleDescription(toolButtons[i]->toolTip());
    }
    toolbar->setAccessibleName(caption(toolbarAction));
    quickFindBar->setAccessibleName(caption(quickFindBarAction));
}

// ---------------------------------------------------------------- lifecycle

void MainWindow::FormCreate() {
    BusyCursor busy;
    m_fileCommands = std::make_unique<FileCommands>(*this, m_paths);
    // Before the start-up load, which imports a file named on the command line.
    m_exchangeCommands = std::make_unique<ExchangeCommands>(*this);
    HelpFileName = helpFilePath(m_paths);
    Modified = false;
    // What a killed save may have left beside the two files.
    RemoveLeftoverTemporaries(m_fileCommands->phonebookFileName());
    RemoveLeftoverTemporaries(m_paths.settingsFile);
    setWindowBounds(QRect(349, 239, 444, 353));
    guarded([this] { LoadSettings(*m_settings, *this, m_paths.settingsFile); });
    toolbar->setVisible(toolbarAction->isChecked());
    statusLine->setVisible(statusBarAction->isChecked());
    quickFindBar->setVisible(quickFindBarAction->isChecked());
    if (!m_settings->PasswordEnabled)
        LoadAtStartup();
}

void MainWindow::createDialogs() {
    contactEditor = new ContactEditor(m_small, *m_list, this);
    optionsDialog = new OptionsDialog(*m_settings, this);
    dialDialog = new DialDialog(*this, this, this);
    m_contactCommands = std::make_unique<ContactCommands>(*this, *contactEditor);
    m_sortCommands = std::make_unique<SortCommands>(*this);
    m_findCommands = std::make_unique<FindCommands>(*this);
    m_clipCommands = std::make_unique<ClipCommands>(*this);
    m_printCommand = std::make_unique<PrintCommand>(*this, *optionsDialog);
    m_dialCommand = std::make_unique<DialCommand>(*this, *dialDialog);
    m_settingsCommands = std::make_unique<SettingsCommands>(*this, *optionsDialog);
    m_syncCommand = std::make_unique<SyncCommand>(*this, *optionsDialog->serverPassword());
    // Properties opened during a sync shows the contact; its OK waits.
    m_syncCommand->holdWhileRunning(
        contactEditor->findChild<QPushButton*>(QStringLiteral("Button1")));
    optionsDialog->setAddressBookFinder([this](const ServerAccount& account,
                                               const QString& password,
                                               std::function<void(AddressBookSearch)> done) {
        m_syncCommand->findAddressBooks(account, password, done);
    });
    // The password prompt comes last: with a password set, it asks at once.
    createPasswordPrompt();
}

// With a password set, the prompt asks before the window was ever shown and
// the start-up load waits for its answer; it also guards every restore of the
// minimized window while both password settings are on.
void MainWindow::createPasswordPrompt() {
    m_restoreGuard = new RestoreGuard(*this, *viewStack, *m_settings);
    PasswordGateActions actions;
    actions.startupPending = [this] { return StartupPending; };
    actions.loadAtStartup = [this] {
        LoadAtStartup();
        m_restoreGuard->hideIfMinimized();
    };
    actions.refuse = [this] {
        ClosingAfterWrongPassword = true;
        close();
    };
    actions.focusMain = [this] {
        raise();
        activateWindow();
    };
    passwordPrompt = new PasswordPrompt(*m_settings, std::move(actions), this);
    m_restoreGuard->setPrompt(passwordPrompt);
    passwordPrompt->AskPasswordAtStartup();
}

void MainWindow::LoadAtStartup() {
    if (!isVisible())
        show();
    if (m_fileCommands->hasStartupPhonebook())
        readStartupPhonebook();
    if (!m_paths.importFile.isEmpty())
        importNamedFile(m_paths.importFile);
    // Once the window runs its events, with the phonebook read.
    QTimer::singleShot(0, this, [this] {
        if (m_syncCommand)
            m_syncCommand->atStart();
    });
}

void MainWindow::readStartupPhonebook() {
    SavedViewStyle = m_viewStyle;
    applyViewStyle(ListStyle);
    viewStack->hide();
    guarded([this] { m_fileCommands->loadAtStartup(); });
    applyViewStyle(SavedViewStyle);
    viewStack->show();
    currentView()->setFocus();
    if (m_list->count() > 0) {
        m_list->clearSelection();
        m_list->setFocusMark(0, true);
    }
}

void MainWindow::importNamedFile(const QString& fileName) {
    // The box names the file: nothing else on the screen says which one it was.
    const QString shown = QDir::toNativeSeparators(fileName);
    QString failure;
    try {
        if (const std::optional<ExchangeFormat> format = exchangeFormatOfFile(fileName))
            m_exchangeCommands->importNamedFile(fileName, *format);
        else
            failure = QStringLiteral(
                          "%1 is neither a phonebook nor a file of vCards or of comma- "
                          "or tab-separated values; it was left as it is")
                          .arg(shown);
    } catch (const FileError& e) {
        failure = QStringLiteral("%1: %2").arg(shown, e.message());
    } catch (const std::exception& e) {
        failure = QStringLiteral("%1: %2").arg(shown, QString::fromUtf8(e.what()));
    }
    if (!failure.isEmpty())
        prompts::errorBox(this, failure);
}

void MainWindow::FormShow() {
    StartupPending = false;
}

void MainWindow::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    FormShow();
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

bool MainWindow::FormClose() {
    // A sync the settings ask for at exit comes first, within its limit, so
    // that what it changed is written with the phonebook.
    if (!ClosingAfterWrongPassword && m_syncCommand)
        m_syncCommand->atExit();
    // The phonebook is written whatever became of the settings; each failure
    // has its own box.
    guarded([this] {
        BusyCursor busy;
        SaveSettings(*m_settings, *this, m_paths.settingsFile);
    });
    // A failed settings write alone loses nothing that matters: no question.
    return !Modified || m_fileCommands->writeAtExit(ClosingAfterWrongPassword);
}

void MainWindow::closeEvent(QCloseEvent* e) {
    // A close that arrives while the exit steps run (through UpdateMessage)
    // waits for them.
    if (m_closing) {
        e->ignore();
        return;
    }
    // A close that comes while a load, save, import or export lets events
    // through (the window manager's close is no input the operation holds
    // back) follows it: the exit steps would write a list half loaded or
    // half imported, and the operation would go on in a closed window.
    if (m_fileOperations > 0) {
        m_closeAfterFileOperation = true;
        e->ignore();
        return;
    }
    // A close during a sync (the close box, Exit, a refused password)
    // comes once the sync is done: the exit steps write the list it holds.
    if (putOffPastSync(m_syncCommand.get(), [this] { close(); })) {
        e->ignore();
        return;
    }
    m_closing = true;
    bool mayClose = FormClose();
    m_closing = false;
    if (mayClose)
        e->accept();
    else
        e->ignore();
}

void MainWindow::endFileOperation() {
    if (--m_fileOperations == 0 && std::exchange(m_closeAfterFileOperation, false))
        QTimer::singleShot(0, this, [this] { close(); });
}

void MainWindow::onExitTriggered() {
    close();
}

// Help Topics (F1): the help window at the contents of the help file.
void MainWindow::onHelpTopicsTriggered() {
    HelpViewer::showContents(this, HelpFileName);
}

void MainWindow::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    FormResize();
}

void MainWindow::FormResize() {
    if ((m_viewStyle == LargeIcons || m_viewStyle == SmallIcons) && autoArrangeAction->isChecked())
        iconView->doItemsLayout();
}

bool MainWindow::event(QEvent* e) {
    // Hints go to panel 1, never as a passing message over both panels.
    if (e->type() == QEvent::StatusTip) {
        DisplayHint(static_cast<QStatusTipEvent*>(e)->tip());
        return true;
    }
    return QMainWindow::event(e);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* e) {
    // Auto Arrange also follows the list's own size in the icon styles.
    if (watched == iconView->viewport() && e->type() == QEvent::Resize) {
        if (autoArrangeAction->isChecked() &&
            (m_viewStyle == LargeIcons || m_viewStyle == SmallIcons))
            QTimer::singleShot(0, iconView, [v = iconView] { v->doItemsLayout(); });
    }
    return QMainWindow::eventFilter(watched, e);
}

// ---------------------------------------------------------------- status line

void MainWindow::UpdateStatusLine(int panel, const QString& text) {
    statusLine->panel(panel == 0 ? 0 : 1)->setText(text);
    UpdateMessage();
}

bool MainWindow::eventsDue() const {
    return m_sinceEvents.elapsed() >= kEventIntervalMs;
}

void MainWindow::UpdateMessage() {
    if (!eventsDue())
        return;
    QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents;
    if (m_fileOperations > 0)
        flags |= QEventLoop::ExcludeUserInputEvents;
    QCoreApplication::processEvents(flags);
    m_sinceEvents.restart();
}

QString MainWindow::statusText(int panel) const {
    return statusLine->panel(panel)->text();
}

void MainWindow::DisplayHint(const QString& hint) {
    statusLine->panel(1)->setText(hint);
}

bool MainWindow::guarded(const std::function<void()>& body) {
    return runGuarded(this, body);
}

// ---------------------------------------------------------------- views

QWidget* MainWindow::currentView() const {
    return m_viewStyle == Details ? static_cast<QWidget*>(detailsView) : iconView;
}

void MainWindow::applyViewStyle(int style) {
    m_viewStyle = style >= LargeIcons && style <= ListStyle ? style : Details;
    if (m_viewStyle != Details)
        iconView->showStyle(m_viewStyle);
    bool hadFocus = viewStack->isAncestorOf(focusWidget());
    viewStack->setCurrentWidget(currentView());
    detailsView->setInUse(m_viewStyle == Details);
    if (hadFocus)
        currentView()->setFocus();
}

void MainWindow::ChangeView(int tag) {
    if (tag < 0 || tag > 3)
        return;
    applyViewStyle(tag);
    for (QAction* a : {largeIconsAction, smallIconsAction, listAction, detailsAction})
        a->setChecked(false);
    QAction* items[4] = {largeIconsAction, smallIconsAction, listAction, detailsAction};
    items[tag]->setChecked(true);
}

void MainWindow::onSelectionChanged() {
    const int count = m_list->count();
    const int selected = m_list->selectedCount();
    const QString counts = countsText(count, selected);
    // During a file operation the count is painted at once; otherwise the
    // event loop paints it right after the change, and letting events through
    // here would run user input inside the view's own handling of a click.
    // During a sync, panel 0 counts its cards.
    if (m_fileOperations > 0)
        UpdateStatusLine(0, counts);
    else if (!(m_syncCommand && m_syncCommand->running()))
        statusLine->panel(0)->setText(counts);
    updateCommandStates();
}

void MainWindow::updateCommandStates() {
    const int selected = m_list->selectedCount();
    const Contact* first = selected > 0 ? m_list->contactAt(m_list->firstSelected()) : nullptr;
    const bool syncing = m_syncCommand && m_syncCommand->running();
    // The commands that change the list wait for a sync's end. New in the
    // pop-up menu is one of them, and nothing else sets its state: when it
    // already shows the sync's state, so do all the others.
    if (contextNewAction->isEnabled() == syncing) {
        for (QAction* a : findChildren<QAction*>())
            if (a->property(kChangesList).toBool())
                a->setEnabled(!syncing);
        for (QToolButton* b : toolButtons)
            if (b != nullptr && b->property(kChangesList).toBool())
                b->setEnabled(!syncing);
    }
    duplicateAction->setEnabled(!syncing && selected == 1);
    dialAction->setEnabled(m_settings->DialEnabled && selected == 1 && first &&
                           !first->phone().empty());
    mailClipAction->setEnabled(selected == 1 && first && !first->email().empty());
    faxClipAction->setEnabled(selected == 1 && first && !first->fax().empty());
    propertiesAction->setEnabled(selected >= 1);
    deleteAction->setEnabled(!syncing && selected >= 1);
    toolButtons[2]->setEnabled(!syncing && selected >= 1);
    synchronizeAction->setEnabled(!syncing && m_syncCommand && m_syncCommand->available());
}

void MainWindow::showContextMenu(const QPoint& pos) {
    auto* view = qobject_cast<QAbstractItemView*>(sender());
    contextMenu->popup(view != nullptr ? view->viewport()->mapToGlobal(pos) : QCursor::pos());
}

void MainWindow::onContextMenuAboutToShow() {
    const int selected = m_list->selectedCount();
    const bool some = selected >= 1;
    contextNewAction->setVisible(!some);
    contextDeleteAction->setVisible(some);
    contextDuplicateAction->setVisible(some);
    contextDuplicateAction->setEnabled(selected == 1 &&
                                       !(m_syncCommand && m_syncCommand->running()));
    contextPropertiesAction->setVisible(some);
    contextViewAction->setVisible(!some);
    contextArrangeAction->setVisible(!some);
    if (!some) {
        contextLargeIconsAction->setChecked(largeIconsAction->isChecked());
        contextSmallIconsAction->setChecked(smallIconsAction->isChecked());
        contextListAction->setChecked(listAction->isChecked());
        contextDetailsAction->setChecked(detailsAction->isChecked());
        contextAutoArrangeAction->setChecked(autoArrangeAction->isChecked());
    }
}

// ---------------------------------------------------------------- bars

void MainWindow::onToolbarToggled() {
    toolbar->setVisible(!toolbar->isVisibleTo(this));
    toolbarAction->setChecked(!toolbarAction->isChecked());
}

void MainWindow::onStatusBarToggled() {
    statusLine->setVisible(!statusLine->isVisibleTo(this));
    statusBarAction->setChecked(!statusBarAction->isChecked());
}

void MainWindow::onQuickFindBarToggled() {
    quickFindBar->setVisible(!quickFindBar->isVisibleTo(this));
    quickFindBarAction->setChecked(!quickFindBarAction->isChecked());
}

// Only the tick changes; the icons are arranged at the next resize.
void MainWindow::onAutoArrangeToggled() {
    autoArrangeAction->setChecked(!autoArrangeAction->isChecked());
}

// ---------------------------------------------------------------- file commands

const QString& MainWindow::phonebookFileName() const {
    return m_fileCommands->phonebookFileName();
}

QString MainWindow::fileDialogDir() const {
    return m_fileCommands->phonebookFolder();
}

// ---------------------------------------------------------------- command units

void MainWindow::withListHidden(const std::function<void()>& reorder) {
    // The window's own focus widget: the application has none while the
    // window is not active, and the list must keep the focus all the same.
    QWidget* focus = focusWidget();
    const bool listHadFocus = focus != nullptr && viewStack->isAncestorOf(focus);
    viewStack->hide();
    struct ShowAgain {
        MainWindow& w;
        bool refocus;
        ~ShowAgain() {
            w.viewStack->show();
            if (refocus)
                w.currentView()->setFocus();
        }
    } showAgain{*this, listHadFocus};
    reorder();
}

void MainWindow::scrollToContact(int row) {
    if (auto* view = qobject_cast<QAbstractItemView*>(currentView()))
        view->scrollTo(m_list->index(row, 0), QAbstractItemView::EnsureVisible);
}

void MainWindow::onQuickFindTextChanged() {
    m_findCommands->quickFind(quickFindEdit->text(), searchFieldCombo->currentText());
}
// ---------------------------------------------------------------- settings target

QRect MainWindow::windowBounds() const {
    QRect normal = (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) ? normalGeometry()
                                                                                 : geometry();
    return {pos().x(), pos().y(), normal.width(), normal.height()};
}

void MainWindow::setWindowBounds(const QRect& r) {
    // Bounds from the settings file may be anything: the window, frame
    // included, stays on the available area of the screen it is meant for
    // (else the primary screen) and no larger than that area. Bounds that
    // fit are kept as they are.
    windowplacement::place(this, r.topLeft(), r.size());
}

int MainWindow::windowStatus() const {
    if (windowState() & Qt::WindowMinimized)
        return 2;
    if (windowState() & Qt::WindowMaximized)
        return 3;
    return 1;
}

void MainWindow::setWindowStatus(int status) {
    if (status == 2)
        setWindowState(windowState() | Qt::WindowMinimized);
    else if (status == 3)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void MainWindow::setViewStyle(int style) {
    if (style >= 0 && style <= 3)
        ChangeView(style);
}

bool MainWindow::autoArrangeChecked() const {
    return autoArrangeAction->isChecked();
}
void MainWindow::setAutoArrangeChecked(bool on) {
    autoArrangeAction->setChecked(on);
}
bool MainWindow::toolbarChecked() const {
    return toolbarAction->isChecked();
}
void MainWindow::setToolbarChecked(bool on) {
    toolbarAction->setChecked(on);
}
bool MainWindow::statusBarChecked() const {
    return statusBarAction->isChecked();
}
void MainWindow::setStatusBarChecked(bool on) {
    statusBarAction->setChecked(on);
}
bool MainWindow::quickFindBarChecked() const {
    return quickFindBarAction->isChecked();
}
void MainWindow::setQuickFindBarChecked(bool on) {
    quickFindBarAction->setChecked(on);
}
