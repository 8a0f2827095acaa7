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
#include <QFileSystemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "widgets/prompts.h"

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

void whenDialog(std::function<void(QFileDialog*)> action) {
    auto* poll = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [=] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d && ++*tries < 500)
            return;
        poll->stop();
        poll->deleteLater();
        if (d)
            action(d);
    });
    poll->start(10);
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

    QStringList applications, all;
    bool refusedStaysOpen = false;
    QStringList initiallySelected;
    whenDialog([&](QFileDialog* d) {
        initiallySelected = d->selectedFiles();
        EXPECT_TRUE(QTest::qWaitFor([&] { return listed(d).size() >= 3; }, 20000));
        applications = listed(d);
        d->selectNameFilter("All files (*)");
        emit d->filterSelected("All files (*)");
        EXPECT_TRUE(QTest::qWaitFor([&] { return listed(d).size() >= 4; }, 20000));
        all = listed(d);

        // From here on, the refusal message is recorded instead of shown.
        prompts::enableTestMode(true);
        // The dialog's directory model still settles after the filter
        // change: the refused file is offered once the dialog has taken it.
        const QStringList locked{dir.filePath("locked")};
        d->selectFile(locked.constFirst());
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                if (d->selectedFiles() != locked)
                    d->selectFile(locked.constFirst());
                return d->selectedFiles() == locked;
            },
            20000));
        static_cast<QDialog*>(d)->accept();  // the Open button
        refusedStaysOpen = d->isVisible();
        d->selectFile(dir.filePath("mailer"));
        static_cast<QDialog*>(d)->accept();  // the Open button
    });
    auto choice = prompts::chooseFile(nullptr, fd);

    EXPECT_EQ(initiallySelected, QStringList{dir.filePath("mailer")});
    EXPECT_EQ(applications, (QStringList{"locked", "mailer", "sub"}));
    EXPECT_EQ(all, (QStringList{"locked", "mailer", "notes.txt", "sub"}));
    EXPECT_TRUE(refusedStaysOpen);
    ASSERT_EQ(prompts::shownMessages().size(), 1u);
    EXPECT_TRUE(prompts::shownMessages()[0].text.contains("locked"));
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->fileName, dir.filePath("mailer"));
    prompts::clearTestRecords();
}

}  // namespace
