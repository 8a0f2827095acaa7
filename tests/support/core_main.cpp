// SPDX-License-Identifier: GPL-3.0-or-later
// Test entry point for core tests: a QCoreApplication so that posted events,
// timers and threads behave as in the program, without a display.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
