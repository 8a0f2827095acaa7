// SPDX-License-Identifier: GPL-3.0-or-later
// A program of its own for each test: the phonebook and the help file go to
// a temporary directory, the settings file below it (as the configuration
// directory holds it), and every message box and file dialog is answered by
// the test instead of waiting for a user.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "gui/mainwindow/apppaths.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/widgets/prompts.h"

class ProgramDirTest : public ::testing::Test {
protected:
    // The paths are there already in a derived test's SetUp, before this
    // SetUp runs, so that it can write the files the program finds at start.
    ProgramDirTest() {
        paths.programDir = dir.path();
        paths.settingsFile = dir.path() + "/config/telvario/TELVA.INI";
    }
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        prompts::enableTestMode();
        prompts::clearTestRecords();
    }
    void TearDown() override { prompts::clearTestRecords(); }

    // The main window of the program in the test's folders, shown (which a
    // start-up password may already have done).
    std::unique_ptr<MainWindow> start() {
        auto w = std::make_unique<MainWindow>(paths);
        if (!w->isVisible())
            w->show();
        return w;
    }

    QTemporaryDir dir;
    AppPaths paths;
};
