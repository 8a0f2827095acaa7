// SPDX-License-Identifier: GPL-3.0-or-later
// Test entry point for GUI tests: a QApplication on the offscreen platform
// unless the caller chose another one.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName("Telvario");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
