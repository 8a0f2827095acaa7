// SPDX-License-Identifier: GPL-3.0-or-later
// A whole program started in a temporary directory (main window and contact
// editor), with message boxes answered by the test, for the tests of the
// commands that work on the list.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/model/phonebooklist.h"
#include "gui/editor/contacteditor.h"
#include "gui/mainwindow/application.h"
#include "gui/mainwindow/apppaths.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/widgets/prompts.h"
#include "support/phonebooknames.h"
#include "support/programdirtest.h"
#include "support/whenshown.h"
#include "support/windowparts.h"

class WindowTest : public ProgramDirTest {
protected:
    void SetUp() override {
        ProgramDirTest::SetUp();
        app = startTelvario(paths);
        w = app->mainWindow.get();
        if (!w->isVisible())
            w->show();
        ASSERT_NE(editor(), nullptr);
    }
    void TearDown() override {
        w->setModified(false);  // nothing to write at exit
        app.reset();
        ProgramDirTest::TearDown();
    }

    PhonebookList& list() { return w->list(); }
    ContactEditor* editor() { return w->findChild<ContactEditor*>(); }

    // Contacts named by the letters of `names`, "a" to "z", or by the given texts.
    void add(const std::vector<std::string>& names) {
        for (const std::string& n : names)
            list().append(Contact::make(n, "Co " + n, "555-" + n, "", "", ""));
    }
    std::vector<std::string> names() const { return namesOf(app->mainWindow->list()); }
    void select(const std::vector<int>& rows) {
        list().clearSelection();
        for (int r : rows)
            list().setSelected(r, true);
    }

    // Triggers a menu action the way a user can: only when it is enabled.
    void trigger(QAction* a) {
        ASSERT_TRUE(a->isEnabled()) << a->objectName().toStdString();
        a->trigger();
    }

    // Runs `command`, which may open the editor; `interact` runs inside the
    // editor's modal loop. An editor left open is cancelled and reported;
    // `editorShown` tells whether it opened at all.
    bool withEditor(const std::function<void()>& command,
                    const std::function<void(ContactEditor&)>& interact) {
        return interactWith<ContactEditor>(*editor(), command, interact);
    }

    std::unique_ptr<Application> app;
    MainWindow* w = nullptr;
};
