// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/widgets/prompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QPushButton>
#include <QSortFilterProxyModel>

namespace prompts {
namespace {

// Shows the program's message boxes and file dialogs, or in test mode answers them from queues.
// message() and chooseFile() both look at this one shared state first: with its flag on they
// record the request and return the oldest queued reply, and no Qt window is built. Replies must
// therefore be queued before the call they are meant for. Otherwise both run a modal Qt dialog and
// translate its outcome. The classic filter string goes through qtNameFilters(), which keeps the
// entry order, so that chosenFilterIndex() can turn the active entry back into the 1-based number
// that callers use.
struct TestState {
    bool on = false;
    std::deque<Answer> answers;
    std::deque<std::optional<FileChoice>> choices;
    std::vector<ShownMessage> messages;
    std::vector<FileDialog> dialogs;
};

// Created on the first call and kept until the program ends, so queues and records carry over from
// one dialog to the next.
TestState& test() {
    static TestState s;
    return s;
}

QMessageBox::Icon qtIcon(Icon icon) {
    switch (icon) {
        case Icon::Information:
            return QMessageBox::Information;
        case Icon::Warning:
            return QMessageBox::Warning;
        case Icon::Error:
            return QMessageBox::Critical;
        case Icon::Question:
            return QMessageBox::Question;
        case Icon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

// Hides the files that are not executable while `on` is set; folders stay,
// so that the user can walk to the program.
class ExecutablesOnly : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setOn(bool on) {
        // Refilters only on a real change, since invalidateFilter() makes the view's rows pass
        // through filterAcceptsRow() again.
        if (on != m_on) {
            m_on = on;
            invalidateFilter();
        }
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        if (!m_on)
            return true;
        // The check needs the file behind the row, which is asked of a QFileSystemModel; over
        // another kind of model the filter lets everything through.
        auto* fs = qobject_cast<QFileSystemModel*>(sourceModel());
        if (!fs)
            return true;
        const QFileInfo info = fs->fileInfo(fs->index(row, 0, parent));
        return info.isDir() || info.isExecutable();
    }

private:
    bool m_on = false;
};

// A file dialog that can refuse read-only files before it closes.
class ProgramFileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    bool refuseReadOnly = false;

    void accept() override {
        if (refuseReadOnly) {
            const QStringList files = selectedFiles();
            if (!files.isEmpty()) {
                const QFileInfo info(files.constFirst());
                // Looks at the permission bits, not at whether this user may write: mode 0444 is
                // refused, while 0644 passes even when another user owns the file. A name that
                // does not exist yet passes too.
                if (info.exists() &&
                    !(info.permissions() & (QFileDevice::WriteOwner | QFileDevice::WriteGroup |
                                            QFileDevice::WriteOther))) {
                    message(this, windowTitle(),
                            info.fileName() +
                                QObject::tr("\nThis file is set to read-only.\nUse a different "
                                            "file name."),
                            Icon::Warning);
                    // Leaving without the base accept() keeps the dialog from finishing, so that
                    // another name can be chosen.
                    return;
                }
            }
        }
        QFileDialog::accept();
    }
};

}  // namespace

Answer message(QWidget* parent, const QString& caption, const QString& text, Icon icon,
               Buttons buttons) {
    if (test().on) {
        test().messages.push_back({caption, text, icon, buttons});
        // A queued answer is returned as it is, even one the box has no button for. With an empty
        // queue OkCancel gives Cancel and both Yes/No kinds give No.
        Answer a = Answer::Ok;
        if (!test().answers.empty()) {
            a = test().answers.front();
            test().answers.pop_front();
        } else if (buttons == Buttons::OkCancel) {
            a = Answer::Cancel;
        } else if (buttons != Buttons::Ok) {
            a = Answer::No;
        }
        return a;
    }
    QMessageBox box(qtIcon(icon), caption, text, QMessageBox::NoButton, parent);
    if (buttons == Buttons::OkCancel) {
        QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        box.setDefaultButton(ok);
        box.setEscapeButton(cancel);
        box.exec();
        return box.clickedButton() == ok ? Answer::Ok : Answer::Cancel;
    }
    if (buttons != Buttons::Ok) {
        QPushButton* yes = box.addButton(QObject::tr("&Yes"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QObject::tr("&No"), QMessageBox::NoRole);
        box.setDefaultButton(buttons == Buttons::YesNo ? yes : no);
        // Esc or closing the window counts as a click on the escape button, so the comparison
        // below then yields No.
        box.setEscapeButton(no);
        box.exec();
        return box.clickedButton() == yes ? Answer::Yes : Answer::No;
    }
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
    return Answer::Ok;
}

void errorBox(QWidget* parent, const QString& text) {
    message(parent, QStringLiteral("Telvario"), text + QLatin1Char('.'), Icon::Error);
}

QString anyCasePattern(const QString& pattern) {
    QString out;
    bool inClass = false;  // a [...] of the pattern stays as it is
    for (const QChar c : pattern) {
        if (c == QLatin1Char('['))
            inClass = true;
        else if (c == QLatin1Char(']'))
            inClass = false;
        const char16_t u = c.unicode();
        const bool asciiLetter = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
        // A letter inside a class must not be wrapped, because the inner "]" would end the class
        // early. So "*.c[ab]1" becomes "*.[cC][ab]1"; letters outside ASCII are copied unchanged.
        if (!inClass && asciiLetter)
            out += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
        else
            out += c;
    }
    return out;
}

QStringList qtNameFilters(const QString& classicFilter) {
    QStringList parts = classicFilter.split(QLatin1Char('|'));
    QStringList out;
    // Parts come in pairs, description then patterns, and a last description without patterns is
    // dropped. "Text|*.txt;*.csv|All|*" has four parts and gives two entries, the second being
    // "All (*)"; an empty filter gives none.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList list = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& p : list)
            p = anyCasePattern(p.trimmed());
        const QString patterns = list.join(QLatin1Char(' '));
        // The patterns go last, in the group the dialogs read them from; a
        // description that names its patterns itself keeps that text.
        out << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return out;
}

void applyNameFilters(QFileDialog& dialog, const QString& classicFilter) {
    // Qt's own dialog would show the patterns after each description;
    // GTK's and the portal's show the description alone anyway.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilters(qtNameFilters(classicFilter));
}

// The fallback cuts each entry at its last " (", which removes only the group that qtNameFilters()
// added: "Text (*.txt) (*.[tT][xX][tT])" is compared as "Text (*.txt)". The first match wins, and
// a text that matches nothing counts as entry 1.
int chosenFilterIndex(const QFileDialog& dialog) {
    const QStringList filters = dialog.nameFilters();
    const QString chosen = dialog.selectedNameFilter();
    qsizetype i = filters.indexOf(chosen);
    // Qt's own dialog may name the entry by its description alone.
    for (qsizetype k = 0; i < 0 && k < filters.size(); ++k)
        if (filters[k].left(filters[k].lastIndexOf(QStringLiteral(" ("))) == chosen)
            i = k;
    return i < 0 ? 1 : static_cast<int>(i) + 1;
}

std::optional<FileChoice> chooseFile(QWidget* parent, const FileDialog& d) {
    if (test().on) {
        test().dialogs.push_back(d);
        if (test().choices.empty())
            return std::nullopt;
        auto c = test().choices.front();
        test().choices.pop_front();
        return c;
    }
    ProgramFileDialog dlg(parent, d.title, d.initialDir);
    dlg.refuseReadOnly = d.refuseReadOnly;
    dlg.setAcceptMode(d.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // ExistingFile would refuse a name that is not on disk yet, so saving and mayNotExist need
    // AnyFile.
    dlg.setFileMode(d.save || d.mayNotExist ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dlg.setOption(QFileDialog::DontConfirmOverwrite, d.replaceSilently);
    if (!d.defaultSuffix.isEmpty())
        dlg.setDefaultSuffix(d.defaultSuffix);
    applyNameFilters(dlg, d.filter);
    const QStringList filters = dlg.nameFilters();
    // The index counts from 1 and the list from 0, so 2 selects filters[1]. A number outside the
    // list leaves the dialog's own selection.
    if (d.filterIndex >= 1 && d.filterIndex <= filters.size())
        dlg.selectNameFilter(filters[d.filterIndex - 1]);
    if (d.executablesFilterIndex >= 1 && d.executablesFilterIndex <= filters.size()) {
        // Only the dialog of our own takes a proxy model.
        dlg.setOption(QFileDialog::DontUseNativeDialog);
        auto* proxy = new ExecutablesOnly(&dlg);
        dlg.setProxyModel(proxy);
        const int executables = d.executablesFilterIndex;
        // The signal connected below reports later choices by the user, so the entry selected
        // above has to be applied here.
        proxy->setOn(chosenFilterIndex(dlg) == executables);
        QObject::connect(&dlg, &QFileDialog::filterSelected, proxy, [proxy, executables, &dlg] {
            proxy->setOn(chosenFilterIndex(dlg) == executables);
        });
    }
    if (!d.initialFile.isEmpty())
        dlg.selectFile(d.initialFile);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return std::nullopt;
    FileChoice c;
    c.fileName = dlg.selectedFiles().constFirst();
    c.filterIndex = chosenFilterIndex(dlg);
    return c;
}

// Switches the flag alone; queued replies and records stay until clearTestRecords().
void enableTestMode(bool on) {
    test().on = on;
}
void queueAnswer(Answer a) {
    test().answers.push_back(a);
}
// An empty optional queued here plays a cancelled dialog, which lets a test place a cancel between
// two choices.
void queueFileChoice(std::optional<FileChoice> choice) {
    test().choices.push_back(choice);
}
// Refers to the live list: later boxes appear in it and clearTestRecords() empties it, so copy
// what must outlast that.
const std::vector<ShownMessage>& shownMessages() {
    return test().messages;
}
const std::vector<FileDialog>& shownFileDialogs() {
    return test().dialogs;
}
// Drops unused replies as well, so that they cannot answer the dialogs of the next test; test mode
// itself stays as it was.
void clearTestRecords() {
    test().messages.clear();
    test().dialogs.clear();
    test().answers.clear();
    test().choices.clear();
}

}  // namespace prompts
