// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/mainwindow/filecommands.h"

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <optional>

#include "core/cards/cardbook.h"
#include "core/model/fileerror.h"
#include "core/model/phonebookfile.h"
#include "core/model/phonebooklist.h"
#include "core/model/statusreporter.h"
#include "gui/mainwindow/commandcontext.h"
#include "gui/widgets/commandguard.h"
#include "gui/widgets/prompts.h"

namespace {

// Makes a folder and its missing parents, for this user only (as the XDG
// rules ask of data folders).
void makeFolder(const QString& folder) {
    const QByteArray path = QFile::encodeName(QDir::cleanPath(folder));
    for (qsizetype slash = path.indexOf('/', 1);; slash = path.indexOf('/', slash + 1)) {
        const QByteArray part = slash < 0 ? path : path.left(slash);
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST)
            throw FileError::fromErrno(errno);
        if (slash < 0)
            break;
    }
}

// The one box that says the kept cards could not be read or written.
void showCardsFailure(QWidget* parent, const QString& what, const CardStoreError& e,
                      const QString& keptPath) {
    QString text = QStringLiteral("The kept cards could not be %1: %2").arg(what, e.message());
    if (!keptPath.isEmpty())
        text += QStringLiteral("; it was kept as %1").arg(QDir::toNativeSeparators(keptPath));
    prompts::message(parent, QStringLiteral("Telvario"), text + QLatin1Char('.'),
                     prompts::Icon::Error);
}

QString keptPhonebookText(const QString& keptPath) {
    return QStringLiteral("The phonebook file could not be read to its end; it was kept as %1")
        .arg(QDir::toNativeSeparators(keptPath));
}

}  // namespace

FileCommands::FileCommands(CommandContext& context, const AppPaths& paths)
    : m_context(context),
      m_dataDir(paths.dataDir),
      m_homeDir(paths.homeDir),
      m_programDir(paths.programDir),
      m_place(phonebookPlace(paths)) {
    m_context.cards().setPhonebookFile(m_place.file);
}

QString FileCommands::phonebookFolder() const {
    const QFileInfo folder(QFileInfo(m_place.file).absolutePath());
    if (folder.isDir())
        return folder.absoluteFilePath();
    return m_homeDir.isEmpty() ? m_programDir : m_homeDir;
}

bool FileCommands::hasStartupPhonebook() const {
    return QFileInfo::exists(m_place.loadFrom);
}

void FileCommands::loadAtStartup() {
    FileOperationScope op(m_context);
    try {
        LoadPhonebook(m_context.list(), m_place.loadFrom, m_context.status());
    } catch (const FileError&) {
        // Whatever the load could not take, contacts it did not reach or a
        // trailing part of less than a record (all that is left of a text
        // file that was never a phonebook), a save must not destroy.
        m_phonebookIncomplete = true;
        bindCards();
        throw;
    }
    bindCards();
}

void FileCommands::bindCards() {
    CardBook& cards = m_context.cards();
    try {
        cards.bind(m_context.list(), m_place.loadFrom);
    } catch (const CardStoreError& e) {
        // The phonebook is there all the same, its contacts without their cards.
        showCardsFailure(m_context.boxParent(), QStringLiteral("read"), e, cards.takeKeptAside());
    }
}

void FileCommands::save() {
    BusyCursor busy;
    writePhonebook();
    m_context.markSaved();
}

void FileCommands::open() {
    prompts::FileDialog d;
    d.title = QStringLiteral("Open");
    d.filter = QStringLiteral("Telvario Files|*.tvd");
    d.initialDir = phonebookFolder();
    auto choice = prompts::chooseFile(m_context.boxParent(), d);
    if (!choice)
        return;
    FileOperationScope op(m_context);
    LoadPhonebook(m_context.list(), choice->fileName, m_context.status());
}

bool FileCommands::writeAtExit(bool mustClose) {
    QString kept;
    const bool saved = runGuarded(m_context.boxParent(), [this, &kept] {
        BusyCursor busy;
        kept = writePhonebook();
    });
    // The window goes away with the status line that names the file.
    if (!kept.isEmpty())
        prompts::message(m_context.boxParent(), QStringLiteral("Information"),
                         keptPhonebookText(kept), prompts::Icon::Information);
    if (saved || mustClose)
        return true;
    return prompts::message(
               m_context.boxParent(), QStringLiteral("Confirm"),
               QStringLiteral(
                   "The phonebook could not be saved. Close anyway and lose the changes?"),
               prompts::Icon::Question, prompts::Buttons::YesNoDefaultNo) == prompts::Answer::Yes;
}

QString FileCommands::writePhonebook() {
    QString kept;
    if (m_phonebookIncomplete) {
        kept = KeepDamagedPhonebook(m_place.file);
        m_phonebookIncomplete = false;
    }
    // The data folder is made at the first save.
    const QString folder = QFileInfo(m_place.file).absolutePath();
    if (!m_dataDir.isEmpty() && folder == QDir::cleanPath(m_dataDir))
        makeFolder(folder);
    FileOperationScope op(m_context);
    // The card store is written around the phonebook file, and a failure
    // of it never keeps the phonebook file from being written.
    CardBook& cards = m_context.cards();
    std::optional<CardStoreError> cardsFailure;
    try {
        cards.writeBeforeSave(m_context.list());
    } catch (const CardStoreError& e) {
        cardsFailure = e;
    }
    SavePhonebook(m_context.list(), m_place.file, m_context.status());
    m_place.loadFrom = m_place.file;
    if (!cardsFailure) {
        try {
            cards.writeAfterSave(m_context.list());
        } catch (const CardStoreError& e) {
            cardsFailure = e;
        }
    }
    if (const QString keptStore = cards.takeKeptAside(); !keptStore.isEmpty())
        m_context.status().UpdateStatusLine(1, QStringLiteral("The card store was kept as %1")
                                                   .arg(QDir::toNativeSeparators(keptStore)));
    if (cardsFailure)
        showCardsFailure(m_context.boxParent(), QStringLiteral("written"), *cardsFailure,
                         QString());
    if (!kept.isEmpty())
        m_context.status().UpdateStatusLine(1, keptPhonebookText(kept));
    return kept;
}
