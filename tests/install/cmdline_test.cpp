// SPDX-License-Identifier: GPL-3.0-or-later
// The program's command line, run as a process: help and version print and
// end without a window (they work without any display), wrong arguments are
// named on standard error with status 1, and Qt's own options stay Qt's.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

struct Case {
    const char* what;
    QStringList args;
    bool display;  // false: no display at all, so a window could not open
    int status;
    const char* out;  // a pattern the standard output must match
    const char* err;  // a pattern standard error must match; "^$": empty
};

TEST(CommandLine, Cases) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Case cases[] = {
        {"--help",
         {"--help"},
         false,
         0,
         "^Usage: telvario \\[options\\] \\[phonebook\\]\\n.*--version",
         "^$"},
        {"-h", {"-h"}, false, 0, "^Usage: telvario ", "^$"},
        {"--version", {"--version"}, false, 0, "^Telvario 1\\.20\\n$", "^$"},
        {"-v", {"-v"}, false, 0, "^Telvario 1\\.20\\n$", "^$"},
        {"version after a Qt option",
         {"-style", "fusion", "--version"},
         false,
         0,
         "^Telvario 1\\.20\\n$",
         "^$"},
        {"help with a file", {"some.tvd", "--help"}, false, 0, "^Usage: ", "^$"},
        {"--help-all lists Qt's options", {"--help-all"}, true, 0, "--platform", ""},
        {"unknown long option", {"--bogus"}, true, 1, "^$", "Unknown option 'bogus'"},
        {"unknown option without a display",
         {"--bogus"},
         false,
         1,
         "^$",
         "^telvario: Unknown option 'bogus'\\.\\nTry 'telvario --help'"},
        {"unknown option after Qt's", {"-style", "fusion", "-q"}, false, 1, "^$", "'q'"},
        {"two files without a display", {"a.tvd", "b.tvd"}, false, 1, "^$", "only one"},
        {"unknown short option", {"-q"}, true, 1, "^$", "Unknown option 'q'"},
        {"unknown option after a file", {"a.tvd", "--frobnicate"}, true, 1, "^$", "'frobnicate'"},
        {"two files", {"a.tvd", "b.tvd"}, true, 1, "^$", "only one phonebook file"},
        {"a folder", {dir.path()}, true, 1, "^$", "is a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.insert("QT_QPA_PLATFORM", c.display ? "offscreen" : "xcb");
        env.insert("XDG_RUNTIME_DIR", dir.path());
        env.insert("XDG_CONFIG_HOME", dir.path() + "/config");
        env.insert("XDG_DATA_HOME", dir.path() + "/data");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
        p.start(TELVARIO_EXECUTABLE, c.args);
        ASSERT_TRUE(p.waitForFinished(60000)) << "still running: it opened a window";
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), c.status) << err.toStdString();
        const auto dotAll = QRegularExpression::DotMatchesEverythingOption;
        EXPECT_TRUE(QRegularExpression(c.out, dotAll).match(out).hasMatch()) << out.toStdString();
        // Qt's own start-up notes may stand on standard error too.
        if (QByteArray(c.err) == "^$")
            EXPECT_TRUE(err.isEmpty()) << err.toStdString();
        else
            EXPECT_TRUE(QRegularExpression(c.err, dotAll).match(err).hasMatch())
                << err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(dir.path() + "/config")) << "no settings were written";
    }
}

}  // namespace
