// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: the phonebook list in its four view styles, the menus,
// the toolbar and quick-find bar, the status line, and the start-up and exit
// steps of the program. The window builds itself and its dialogs (its menus,
// pop-up menu and toolbar from the tables in commandtable.cpp) and wires
// every command to its handler; what the file, contact, sorting, finding,
// exchange, clip, printing, dial and options commands do lives in units of
// their own, which see the window only as their CommandContext.
#pragma once

#include <QElapsedTimer>
#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QPixmap>
#include <functional>
#include <memory>
#include <span>

#include "core/model/statusreporter.h"
#include "core/settings/settingstarget.h"
#include "gui/mainwindow/apppaths.h"
#include "gui/mainwindow/commandcontext.h"
#include "gui/mainwindow/commandtable.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QStackedWidget;
class QToolButton;
class ContactIconView;
class ContactDetailsView;
class PhonebookList;
class StatusLine;
class ToolbarPanel;
class ContactEditor;
class OptionsDialog;
class PasswordPrompt;
class DialDialog;
class CardBook;
class FileCommands;
class SyncCommand;
class ContactCommands;
class SortCommands;
class FindCommands;
class ExchangeCommands;
class ClipCommands;
class PrintCommand;
class DialCommand;
class SettingsCommands;
class RestoreGuard;
struct Settings;

class MainWindow : public QMainWindow,
                   public SettingsTarget,
                   public StatusReporter,
                   public CommandContext {
    Q_OBJECT
public:
    // View styles, by the number the settings file stores.
    enum ViewStyle { LargeIcons = 0, SmallIcons = 1, ListStyle = 2, Details = 3 };

    // Creating the window runs FormCreate, then makes the dialogs: the
    // contact editor, the options dialog, the dial dialog and, last, the
    // password prompt, which with a password set asks at once.
    explicit MainWindow(const AppPaths& paths, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The phonebook changed since it was read or written: it is written at exit.
    bool isModified() const { return Modified; }
    void setModified(bool on) { Modified = on; }
    const QString& phonebookFileName() const;
    const QString& helpFileName() const { return HelpFileName; }
    // True until the window was shown for the first time.
    bool startupPending() const { return StartupPending; }
    // A wrong password closed the window: the program then ends even when
    // writing at exit fails.
    bool closingAfterWrongPassword() const { return ClosingAfterWrongPassword; }

    const AppPaths& paths() const { return m_paths; }
    // A file handed to the program that is not a phonebook (named on its
    // command line, or on that of a later start): imported by its content as
    // Tools > Import would import it, or named in an error box when it holds
    // no contacts the program can read. The file itself is never written.
    void importNamedFile(const QString& fileName);
    PhonebookList& list() override { return *m_list; }
    CardBook& cards() override { return *m_cards; }
    Settings& settings() override { return *m_settings; }

    // The two category image lists: index = category.
    const QList<QPixmap>& smallImages() const { return m_small; }
    const QList<QPixmap>& largeImages() const { return m_large; }

    // The widget that shows the list in the current style.
    QWidget* currentView() const;
    int currentViewStyle() const { return m_viewStyle; }

    // --- status line ---
    void UpdateStatusLine(int panel, const QString& text) override;
    bool eventsDue() const override;
    QString statusText(int panel) const;

    // While an object of this lives, UpdateMessage lets no user input through,
    // so no command can change the list under a running file operation.
    using FileOperation = FileOperationScope;

    // --- SettingsTarget ---
    QRect windowBounds() const override;
    void setWindowBounds(const QRect& r) override;
    int windowStatus() const override;
    void setWindowStatus(int status) override;
    int viewStyle() const override { return m_viewStyle; }
    void setViewStyle(int style) override;  // as the View menu does
    bool autoArrangeChecked() const override;
    void setAutoArrangeChecked(bool on) override;
    bool toolbarChecked() const override;
    void setToolbarChecked(bool on) override;
    bool statusBarChecked() const override;
    void setStatusBarChecked(bool on) override;
    bool quickFindBarChecked() const override;
    void setQuickFindBarChecked(bool on) override;

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // --- state of the run ---
    QString HelpFileName;
    bool Modified = false;
    bool StartupPending = true;
    int SavedViewStyle = LargeIcons;
    // The contact editor, the options dialog, the dial dialog with its
    // serial port and the password prompt, made once at start-up.
    ContactEditor* contactEditor = nullptr;
    OptionsDialog* optionsDialog = nullptr;
    DialDialog* dialDialog = nullptr;
    PasswordPrompt* passwordPrompt = nullptr;
    // Set when a wrong password closes the window: the program then ends even
    // when writing at exit fails.
    bool ClosingAfterWrongPassword = false;

    // --- controls and menu items, by their component names ---
    ToolbarPanel* toolbar = nullptr;
    ToolbarPanel* quickFindBar = nullptr;
    QLabel* quickFindLabel = nullptr;
    QLineEdit* quickFindEdit = nullptr;
    QLabel* searchFieldLabel = nullptr;
    QComboBox* searchFieldCombo = nullptr;
    QStackedWidget* viewStack = nullptr;
    ContactIconView* iconView = nullptr;        // Large Icons, Small Icons, List
    ContactDetailsView* detailsView = nullptr;  // Details
    StatusLine* statusLine = nullptr;
    QToolButton* toolButtons[9] = {};  // 1 to 8

    // The menu items that the window's code itself changes; the menus hold
    // the rest (commandtable.cpp).
    QAction* synchronizeAction = nullptr;
    QAction *deleteAction, *duplicateAction, *propertiesAction, *dialAction, *mailClipAction,
        *faxClipAction;
    QAction *toolbarAction, *statusBarAction, *quickFindBarAction, *autoArrangeAction;
    QAction *largeIconsAction, *smallIconsAction, *listAction, *detailsAction;
    QMenu* contextMenu = nullptr;
    QAction *contextNewAction, *contextDeleteAction, *contextDuplicateAction,
        *contextPropertiesAction, *contextViewAction, *contextArrangeAction;
    QAction *contextLargeIconsAction, *contextSmallIconsAction, *contextListAction,
        *contextDetailsAction, *contextAutoArrangeAction;

    // --- CommandContext ---
    StatusReporter& status() override { return *this; }
    QWidget* boxParent() override { return this; }
    QString fileDialogDir() const override;
    void markModified() override { Modified = true; }
    void markSaved() override { Modified = false; }
    void beginFileOperation() override { ++m_fileOperations; }
    void endFileOperation() override;
    void withListHidden(const std::function<void()>& reorder) override;
    void scrollToContact(int row) override;
    // The enabled states of the commands that depend on the selection.
    void updateCommandStates() override;

    // Lets waiting events through, at most once every 30 ms of a running loop.
    void UpdateMessage();
    // Runs a command body through runGuarded, the error boxes over this
    // window; true when it ran to its end.
    bool guarded(const std::function<void()>& body);

    // --- handlers of this window; the menu commands of the units are wired
    // to the units straight away ---
    void ChangeView(int tag);
    void onToolbarToggled();
    void onStatusBarToggled();
    void onQuickFindBarToggled();
    void onAutoArrangeToggled();
    void onSelectionChanged();
    void onContextMenuAboutToShow();
    void onQuickFindTextChanged();
    void onExitTriggered();
    void onHelpTopicsTriggered();
    void DisplayHint(const QString& hint);

    void FormCreate();
    // The start-up load: shows the window and reads the phonebook; with a
    // password set, the prompt runs it once the password was accepted.
    void LoadAtStartup();
    // Reads the phonebook of the run into the list, shown as List while it
    // loads.
    void readStartupPhonebook();
    // The dialogs and the command units that drive them, in their order.
    void createDialogs();
    void createPasswordPrompt();
    void FormShow();
    void FormResize();
    // Returns false when writing failed and the window must stay open.
    bool FormClose();

    void buildImages();
    void buildViews();
    void buildBars();
    void buildToolbar();
    void buildQuickFindBar();
    void buildMenus();
    void buildPopupMenu();
    void findMenuItems();
    void describeForScreenReaders();

    // --- the command tables (commandtable.cpp) ---
    static std::span<const MenuEntry> menuBarEntries();
    static std::span<const MenuEntry> popupEntries();
    static std::span<const ToolButtonEntry> toolButtonEntries();
    static const MenuEntry& menuBarEntry(const char* name);
    // The command of a table: `step` of the unit it belongs to, or of this
    // window.
    template <auto step>
    static void run(MainWindow& w);
    template <typename Unit>
    Unit& commandUnit();
    // What an entry runs; every handler runs guarded.
    using Handler = std::function<void()>;
    Handler handlerFor(const MenuEntry& e);
    QAction* makeItem(const MenuEntry& e, QObject* parent);

    void applyViewStyle(int style);
    void showContextMenu(const QPoint& pos);

    AppPaths m_paths;
    std::unique_ptr<Settings> m_settings;
    PhonebookList* m_list;
    std::unique_ptr<CardBook> m_cards;
    QList<QPixmap> m_small;
    QList<QPixmap> m_large;
    QList<QIcon> m_icons;
    int m_viewStyle = LargeIcons;
    int m_fileOperations = 0;
    QElapsedTimer m_sinceEvents;
    bool m_firstShowDone = false;
    bool m_closing = false;
    // A close came while a file operation ran: it follows the operation.
    bool m_closeAfterFileOperation = false;

    std::unique_ptr<FileCommands> m_fileCommands;
    std::unique_ptr<ContactCommands> m_contactCommands;
    std::unique_ptr<SortCommands> m_sortCommands;
    std::unique_ptr<FindCommands> m_findCommands;
    std::unique_ptr<ExchangeCommands> m_exchangeCommands;
    std::unique_ptr<ClipCommands> m_clipCommands;
    std::unique_ptr<PrintCommand> m_printCommand;
    std::unique_ptr<DialCommand> m_dialCommand;
    std::unique_ptr<SettingsCommands> m_settingsCommands;
    std::unique_ptr<SyncCommand> m_syncCommand;
    RestoreGuard* m_restoreGuard = nullptr;
};
