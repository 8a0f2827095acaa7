/*
 * Shows message boxes and file dialogs, or in test mode records each request and answers it from a
 * queue without opening a window. Both modes share the entry points message() and chooseFile(), so
 * callers run the same code in either. The queues and records live in one static TestState, which
 * lasts until clearTestRecords() empties it.
 */
#include "widgets/prompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace prompts {
namespace {

struct TestState {
    bool on = false;
    std::deque<Answer> answers;
    std::deque<std::optional<FileChoice>> choices;
    std::vector<ShownMessage> messages;
    std::vector<FileDialog> dialogs;
};

// Built at the first call and shared by the whole process, with no locking.
TestState& test() {
    static TestState s;
    return s;
}

QMessageBox::Icon qtIcon(Icon icon) {
    switch (icon) {
        case Icon::Information: return QMessageBox::Information;
        case Icon::Warning: return QMessageBox::Warning;
        case Icon::Error: return QMessageBox::Critical;
        case Icon::Question: return QMessageBox::Question;
        // None leaves the switch and gets NoIcon, as would a value outside the enum.
        case Icon::None: break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

Answer message(QWidget* parent, const QString& caption, const QString& text, Icon icon,
               Buttons buttons) {
    if (test().on) {
        test().messages.push_back({caption, text, icon, buttons});
        Answer a = Answer::Ok;
        // A queued answer is returned whatever the buttons are. With an empty queue YesNo gives No
        // and other button sets give Ok.
        if (!test().answers.empty()) {
            a = test().answers.front();
            test().answers.pop_front();
        } else if (buttons == Buttons::YesNo) {
            a = Answer::No;
        }
        return a;
    }
    QMessageBox box(qtIcon(icon), caption, text, QMessageBox::NoButton, parent);
    if (buttons == Buttons::YesNo) {
        QPushButton* yes = box.addButton(QObject::tr("&Yes"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QObject::tr("&No"), QMessageBox::NoRole);
        box.setDefaultButton(yes);
        box.setEscapeButton(no);
        box.exec();
        // Enter picks Yes by default, while Esc or closing the box picks No.
        return box.clickedButton() == yes ? Answer::Yes : Answer::No;
    }
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
    return Answer::Ok;
}

// Adds the full stop itself, so the text must come without one.
void errorBox(QWidget* parent, const QString& text) {
    message(parent, QStringLiteral("Telvario"), text + QLatin1Char('.'), Icon::Error);
}

// Turns description|patterns pairs into Qt filters: "Text|*.txt;*.csv|All (*.*)|*.*" becomes "Text
// (*.txt *.csv)" and "All (*.*)". A last part without a partner is dropped, so an empty string
// gives an empty list.
QStringList qtNameFilters(const QString& classicFilter) {
    QStringList parts = classicFilter.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // A description that already names its patterns keeps its own text.
        out << (parts[i].contains(QLatin1Char('(')) ? parts[i]
                                                    : parts[i] + QStringLiteral(" (") + patterns +
                                                          QLatin1Char(')'));
    }
    return out;
}

std::optional<FileChoice> chooseFile(QWidget* parent, const FileDialog& d) {
    if (test().on) {
        test().dialogs.push_back(d);
        // An empty queue acts as Cancel, just as a queued nullopt does.
        if (test().choices.empty()) return std::nullopt;
        auto c = test().choices.front();
        test().choices.pop_front();
        return c;
    }
    QFileDialog dlg(parent, d.title, d.initialDir);
    dlg.setAcceptMode(d.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving may name a file that does not exist yet; opening may not.
    dlg.setFileMode(d.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!d.defaultSuffix.isEmpty()) dlg.setDefaultSuffix(d.defaultSuffix);
    const QStringList filters = qtNameFilters(d.filter);
    dlg.setNameFilters(filters);
    // filterIndex counts from 1, so 2 selects filters[1]. An index out of range leaves the
    // dialog's own selection.
    if (d.filterIndex >= 1 && d.filterIndex <= filters.size())
        dlg.selectNameFilter(filters[d.filterIndex - 1]);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
    FileChoice c;
    c.fileName = dlg.selectedFiles().constFirst();
    // Back to counting from 1: the second filter gives 2. A filter not found gives -1 + 1 = 0,
    // which the next line raises to 1.
    c.filterIndex = static_cast<int>(filters.indexOf(dlg.selectedNameFilter())) + 1;
    if (c.filterIndex < 1) c.filterIndex = 1;
    return c;
}

// Switches the mode only; queues and records stay as they are.
void enableTestMode(bool on) { test().on = on; }
void queueAnswer(Answer a) { test().answers.push_back(a); }
void queueFileChoice(std::optional<FileChoice> choice) { test().choices.push_back(choice); }
// Refers to the live list, so later messages show up in it and clearTestRecords() empties it.
const std::vector<ShownMessage>& shownMessages() { return test().messages; }
const std::vector<FileDialog>& shownFileDialogs() { return test().dialogs; }
// Also drops unused answers and choices, which would otherwise reach the next test; the mode stays
// on or off.
void clearTestRecords() {
    test().messages.clear();
    test().dialogs.clear();
    test().answers.clear();
    test().choices.clear();
}

}  // namespace prompts
