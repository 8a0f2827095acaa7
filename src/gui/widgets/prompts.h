// SPDX-License-Identifier: GPL-3.0-or-later
// Every message box and file dialog of the program goes through here, so that
// tests can answer them in advance and read back what would have been shown
// instead of waiting on a modal window.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include <vector>

class QFileDialog;
class QWidget;

namespace prompts {

enum class Icon { None, Information, Warning, Error, Question };
// YesNoDefaultNo: the same buttons, with No the default (for a question
// whose Yes loses something). OkCancel: OK the default, Esc answers Cancel.
enum class Buttons { Ok, YesNo, YesNoDefaultNo, OkCancel };
enum class Answer { Ok, Yes, No, Cancel };

// One box as it would have been shown.
struct ShownMessage {
    QString caption;
    QString text;
    Icon icon;
    Buttons buttons;
};

// Shows a modal box. With Buttons::YesNo the buttons read "&Yes" and "&No",
// Yes is the default and Esc answers No.
Answer message(QWidget* parent, const QString& caption, const QString& text, Icon icon,
               Buttons buttons = Buttons::Ok);

// The application's error box: caption "Telvario", the stop icon, OK, and the
// message followed by a period.
void errorBox(QWidget* parent, const QString& message);

// A file dialog as the program describes it. `filter` is written the classic
// way, "Description|pattern;pattern|Description|pattern", and `filterIndex`
// counts its entries from 1.
struct FileDialog {
    QString title;
    QString filter;
    int filterIndex = 1;
    QString initialDir;
    QString defaultSuffix;
    bool save = false;
    // The file the dialog opens on (its directory and name).
    QString initialFile;
    // This entry of the filter (counted from 1) lists executable files only,
    // whatever its patterns say; 0 for none.
    int executablesFilterIndex = 0;
    // Files that nobody may write (no write permission bit at all) are
    // refused with a message, and the dialog stays open.
    bool refuseReadOnly = false;
    // An open dialog that also takes the name of a file that does not exist.
    bool mayNotExist = false;
    // A save dialog that replaces an existing file without asking.
    bool replaceSilently = false;
};

// The chosen file and the entry of the filter that was active when the user
// confirmed; empty when cancelled.
struct FileChoice {
    QString fileName;
    int filterIndex = 1;
};
std::optional<FileChoice> chooseFile(QWidget* parent, const FileDialog& dialog);

// The classic filter written as Qt's name filters ("Description (pattern
// pattern)"), each pattern matching its letters in either case: every file
// dialog of the platform (Qt's own, GTK's, the desktop portal's) then finds
// "contacts.csv" under "*.CSV", as the program's dialogs always have. The
// descriptions stay as the program gives them.
QStringList qtNameFilters(const QString& classicFilter);
// A glob pattern that matches its letters in either case: "*.CSV" gives
// "*.[cC][sS][vV]".
QString anyCasePattern(const QString& pattern);
// Gives a dialog the classic filter: the name filters above, shown by their
// descriptions alone.
void applyNameFilters(QFileDialog& dialog, const QString& classicFilter);
// The entry of those filters (counted from 1) that the dialog has chosen.
int chosenFilterIndex(const QFileDialog& dialog);

// --- test seam ---
// In test mode nothing is shown. message() records what it would show and
// gives the next queued answer; with none queued it answers Ok, or No to a
// Yes/No question. chooseFile() records the dialog and gives the next queued
// choice; with none queued it answers as a cancelled dialog.
void enableTestMode(bool on = true);
void queueAnswer(Answer a);
void queueFileChoice(std::optional<FileChoice> choice);
const std::vector<ShownMessage>& shownMessages();
const std::vector<FileDialog>& shownFileDialogs();
void clearTestRecords();

}  // namespace prompts
