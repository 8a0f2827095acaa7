// SPDX-License-Identifier: GPL-3.0-or-later
// The program chooser as the real file dialog shows it: the "Applications"
// entry lists executable files (programs here have no ".exe"), "All files"
// lists everything, it opens on the file chosen last, and a file nobody may
// write is refused with a message while the dialog stays open.
#include <gtest/gtest.h>

#include <QAbstractProxyModel>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "gui/widgets/prompts.h"
#include "support/whenshown.h"

namespace {

void touch(const QString& path, QFile::Permissions perms) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n");
    f.close();
    ASSERT_TRUE(f.setPermissions(perms));
}

// The names the dialog lists in its current directory, once it has read it.
QStringList listed(QFileDialog* d) {
    QStringList names;
    QAbstractProxyModel* proxy = d->proxyModel();
    if (!proxy)
        return names;
    auto* fs = static_cast<QFileSystemModel*>(proxy->sourceModel());
    const QModelIndex root = proxy->mapFromSource(fs->index(d->directory().absolutePath()));
    for (int r = 0; r < proxy->rowCount(root); ++r)
        names << proxy->index(r, 0, root).data().toString();
    names.sort();
    return names;
}

// Chooses `path` as a user does who types its name into the dialog.
// QFileDialog::selectFile() clears the list's selection, but leaves the name
// field as it was while that field has the focus, which the dialog gives it
// whenever the window system gets round to activating the dialog.
void choose(QFileDialog* d, const QString& path) {
    d->selectFile(path);
    auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(QFileInfo(path).fileName());
}

TEST(ProgramChooser, ApplicationsListsExecutablesAndReadOnlyFilesAreRefused) {
    QTemporaryDir dir;
    const QFile::Permissions rw = QFile::ReadOwner | QFile::WriteOwner;
    const QFile::Permissions rwx = rw | QFile::ExeOwner;
    touch(dir.filePath("mailer"), rwx);
    touch(dir.filePath("notes.txt"), rw);
    touch(dir.filePath("locked"), QFile::ReadOwner | QFile::ExeOwner);
    QDir(dir.path()).mkdir("sub");

    prompts::enableTestMode(false);
    prompts::clearTestRecords();
    prompts::FileDialog fd;
    fd.title = "Open";
    fd.filter = "Applications|*|All files|*";
    fd.executablesFilterIndex = 1;
    fd.refuseReadOnly = true;
    fd.initialFile = dir.filePath("mailer");

    const QStringList applicationsWanted{"locked", "mailer", "sub"};
    const QStringList allWanted{"locked", "mailer", "notes.txt", "sub"};
    QStringList applications, all, lockedChosen;
    bool refusedStaysOpen = false;
    QStringList initiallySelected;
    WhenShown<QFileDialog> answer(modalDialog<QFileDialog>, [&](QFileDialog& dialog) {
        QFileDialog* d = &dialog;
        initiallySelected = d->selectedFiles();
        // The directory model reads the folder on a thread of its own.
        EXPECT_TRUE(QTest::qWaitFor([&] { return listed(d) == applicationsWanted; }, 20000));
        applications = listed(d);
        d->selectNameFilter("All files (*)");
        emit d->filterSelected("All files (*)");
        EXPECT_TRUE(QTest::qWaitFor([&] { return listed(d) == allWanted; }, 20000));
        all = listed(d);

        // From here on, the refusal message is recorded instead of shown.
        prompts::enableTestMode(true);
        choose(d, dir.filePath("locked"));
        lockedChosen = d->selectedFiles();
        static_cast<QDialog*>(d)->accept();  // the Open button
        refusedStaysOpen = d->isVisible();
        choose(d, dir.filePath("mailer"));
        static_cast<QDialog*>(d)->accept();  // the Open button
    });
    auto choice = prompts::chooseFile(nullptr, fd);

    ASSERT_TRUE(answer.acted());
    EXPECT_EQ(initiallySelected, QStringList{dir.filePath("mailer")});
    EXPECT_EQ(applications, applicationsWanted);
    EXPECT_EQ(all, allWanted);
    EXPECT_EQ(lockedChosen, QStringList{dir.filePath("locked")});
    EXPECT_TRUE(refusedStaysOpen);
    ASSERT_EQ(prompts::shownMessages().size(), 1u);
    EXPECT_TRUE(prompts::shownMessages()[0].text.contains("locked"));
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->fileName, dir.filePath("mailer"));
    prompts::clearTestRecords();
}

}  // namespace
