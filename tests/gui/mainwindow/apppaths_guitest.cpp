// SPDX-License-Identifier: GPL-3.0-or-later
// Where a run finds its files: the help file beside the program or in the
// installed share/ folder, and a phonebook named on the command line, which
// is loaded, saved and offered as the file dialogs' folder in place of the
// program's directory; and the folder of the lock of the running copy, which
// only the user may change.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/model/phonebookfile.h"
#include "core/model/phonebooklist.h"
#include "gui/mainwindow/application.h"
#include "gui/mainwindow/apppaths.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/mainwindow/singleinstance.h"
#include "gui/widgets/prompts.h"
#include "support/filebytes.h"
#include "support/phonebooknames.h"
#include "support/programdirtest.h"
#include "support/windowparts.h"

namespace {

// Starts the program or its main window on a temporary directory and checks which files and
// folders it picks. Each test lays out files or environment variables first and sets the paths
// before start-up, because the application and the window receive them when they are made. The
// phonebook tests keep the running application in the fixture, while the help test builds a bare
// MainWindow and the lock test only asks AppPaths. ScopedEnvironment confines changes of the
// process environment to one case of the lock test.
class AppPathsTest : public ProgramDirTest {
protected:
    // The application goes first, while what the base class set up is still there; left to the
    // member's destructor, it would go only after the base's TearDown.
    void TearDown() override {
        app.reset();
        ProgramDirTest::TearDown();
    }
    // Makes missing parent folders too. A failed ASSERT in here returns from this helper only, and
    // the calling test runs on, marked as failed.
    static void write(const QString& path, const QByteArray& content = "x") {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        writeFile(path, content);
    }
    // Writes through the program's own SavePhonebook, so the files have the format that loading
    // expects. Unlike write(), it makes no folders, which is why the tests create "elsewhere"
    // first.
    static void savePhonebook(const QString& path, const std::vector<std::string>& names) {
        PhonebookList list;
        for (const std::string& n : names)
            list.append(Contact::make(n, "", "", "", "", "", 1));
        NullStatusReporter quiet;
        SavePhonebook(list, path, quiet);
    }

    // Stays null in tests that start no application; resetting it then does nothing.
    std::unique_ptr<Application> app;
};

TEST_F(AppPathsTest, HelpFileBesideTheProgramElseInTheInstalledShareFolder) {
    const struct {
        const char* what;
        bool beside, shared;
        const char* expected;  // below the temporary directory
    } cases[] = {
        {"both", true, true, "/bin/TELVA.HLP"},
        {"installed", false, true, "/share/telvario/TELVA.HLP"},
        {"neither: the usual place, which the viewer reports", false, false, "/bin/TELVA.HLP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Wipes what the case before left, or the help files of "both" would still be found in the
        // later cases. This removes the temporary directory itself, and the next line makes it
        // again together with bin.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path() + "/bin");
        if (c.beside)
            write(dir.path() + "/bin/TELVA.HLP");
        if (c.shared)
            write(dir.path() + "/share/telvario/TELVA.HLP");
        // The program sits in bin so that the installed folder, share/telvario, lies beside bin
        // and not below it.
        paths.programDir = dir.path() + "/bin";
        MainWindow w(paths);
        EXPECT_EQ(w.helpFileName(), dir.path() + c.expected);
    }
}

TEST_F(AppPathsTest, PhonebookNamedOnTheCommandLineIsLoadedAndSavedInstead) {
    const QString usual = dir.path() + "/TELVA.TVD";
    const QString named = dir.path() + "/elsewhere/club.tvd";
    savePhonebook(usual, {"Usual"});
    QDir().mkpath(dir.path() + "/elsewhere");
    savePhonebook(named, {"Ada", "Bert"});
    // Taken before the start and compared after the close, so that even a rewrite with the same
    // contacts would show.
    const QByteArray usualBytes = fileBytes(usual);

    paths.phonebookFile = named;
    app = startTelvario(paths);
    MainWindow& w = *app->mainWindow;
    EXPECT_EQ(w.phonebookFileName(), named);
    EXPECT_EQ(w.list().count(), 2);
    w.list().append(Contact::make("Cleo", "", "", "", "", "", 0));
    // The contact went straight into the list and not through a command, so the test sets the
    // changed mark itself to give close() something to save.
    w.setModified(true);
    ASSERT_TRUE(w.close());
    EXPECT_EQ(namesIn(named), (std::vector<std::string>{"Ada", "Bert", "Cleo"}));
    QFile f(usual);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), usualBytes) << "TELVA.TVD is left alone";
}

TEST_F(AppPathsTest, MissingNamedPhonebookStartsEmptyAndIsMadeAtTheFirstSave) {
    const QString named = dir.path() + "/elsewhere/new.tvd";
    QDir().mkpath(dir.path() + "/elsewhere");
    // With a filled phonebook at the usual place, the empty list below proves that a missing named
    // file does not fall back to it.
    savePhonebook(dir.path() + "/TELVA.TVD", {"Usual"});
    paths.phonebookFile = named;
    app = startTelvario(paths);
    MainWindow& w = *app->mainWindow;
    EXPECT_EQ(w.list().count(), 0);
    EXPECT_TRUE(prompts::shownMessages().empty()) << "a missing phonebook is no error";

    // The file dialogs start in the phonebook's folder.
    for (QAction* a : {action(w, "Import1"), action(w, "Export1"), action(w, "Open1")}) {
        SCOPED_TRACE(a->objectName().toStdString());
        // Old records are dropped each time, so the single dialog checked below belongs to this
        // command.
        prompts::clearTestRecords();
        // No file name stands for a cancelled dialog: the command ends there, and the list is
        // still empty for the save below.
        prompts::queueFileChoice(std::nullopt);
        a->trigger();
        ASSERT_EQ(prompts::shownFileDialogs().size(), 1u);
        EXPECT_EQ(prompts::shownFileDialogs().front().initialDir, dir.path() + "/elsewhere");
    }

    w.list().append(Contact::make("Dora", "", "", "", "", "", 0));
    action(w, "Save1")->trigger();
    EXPECT_EQ(namesIn(named), std::vector<std::string>{"Dora"});
    EXPECT_EQ(namesIn(dir.path() + "/TELVA.TVD"), std::vector<std::string>{"Usual"});
}

// Sets environment variables for as long as it lives; a null value unsets.
class ScopedEnvironment {
public:
    // Remembers each variable before changing it. A null string removes the variable, while an
    // empty but non-null one sets it to an empty value.
    ScopedEnvironment(std::initializer_list<std::pair<const char*, QString>> values) {
        for (const auto& [name, value] : values) {
            m_saved.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, QFile::encodeName(value));
        }
    }
    ~ScopedEnvironment() {
        // Restores in the order of saving, so a name should be listed once: for a second entry,
        // the saved value would be the one set by the first.
        for (const Saved& s : m_saved) {
            if (s.wasSet)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }
    // A copy would restore the variables a second time, at the end of its own life.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    struct Saved {
        // Only the pointer is kept, so the name must outlive the object, as a string literal does.
        const char* name;
        QByteArray value;
        // qgetenv returns an empty array both for an unset variable and for an empty one; this
        // flag tells them apart.
        bool wasSet;
    };
    std::vector<Saved> m_saved;
};

TEST_F(AppPathsTest, LockLivesInAFolderThatOnlyTheUserCanChange) {
    const passwd* me = ::getpwuid(::geteuid());
    ASSERT_NE(me, nullptr);
    // A temporary folder that everyone shares, as /tmp.
    const QString shared = dir.path() + "/tmp";
    ASSERT_EQ(::mkdir(QFile::encodeName(shared).constData(), 0700), 0);
    // mkdir's mode is cut by the umask and may lose the write bits, so the exact mode, with the
    // sticky bit, is set by chmod.
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    // Where Qt keeps its runtime files without $XDG_RUNTIME_DIR.
    const QString inTemp = shared + "/runtime-" + QString::fromLocal8Bit(me->pw_name);
    const QString own = dir.path() + "/run";
    const QString open = dir.path() + "/open";
    ASSERT_EQ(::mkdir(QFile::encodeName(own).constData(), 0700), 0);
    ASSERT_EQ(::mkdir(QFile::encodeName(open).constData(), 0700), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    const struct {
        const char* what;
        QString runtime;  // $XDG_RUNTIME_DIR; null for none
        bool takenByOther;
        QString expected;
    } cases[] = {
        {"the user's runtime folder", own, false, own},
        {"a runtime folder that anyone may write: the one in the temporary folder", open, false,
         inTemp},
        {"a relative runtime folder: the one in the temporary folder", "run", false, inTemp},
        {"no runtime folder: the one in the temporary folder", QString(), false, inTemp},
        {"that one taken by another user: one in the user's cache folder", QString(), true,
         dir.path() + "/cache/telvario"},
    };
    bool skipped = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only root can give a folder to another user. The other cases still run, and the test
        // reports itself as skipped at the end.
        if (c.takenByOther && ::geteuid() != 0) {
            skipped = true;
            continue;
        }
        // Each case starts without this folder; one left by an earlier case would also make the
        // mkdir below fail.
        QDir(inTemp).removeRecursively();
        if (c.takenByOther) {
            const QByteArray name = QFile::encodeName(inTemp);
            ASSERT_EQ(::mkdir(name.constData(), 0700), 0);
            // All the case needs is an owner other than root, who is the one running it.
            ASSERT_EQ(::chown(name.constData(), 65534, 65534), 0);
        }
        // Must be set before fromSystem() reads the environment, and is undone at the end of each
        // pass of the loop.
        const ScopedEnvironment env{{"XDG_RUNTIME_DIR", c.runtime},
                                    {"TMPDIR", shared},
                                    {"XDG_CACHE_HOME", dir.path() + "/cache"}};
        const QString runtimeDir = AppPaths::fromSystem().runtimeDir;
        EXPECT_EQ(runtimeDir.toStdString(), c.expected.toStdString());
        struct stat st;
        // lstat does not follow links, so a symbolic link to a folder fails the directory check.
        ASSERT_EQ(::lstat(QFile::encodeName(runtimeDir).constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, ::geteuid());
        // The mask drops the file type and keeps the set-id and sticky bits, so the mode has to be
        // 0700 exactly.
        EXPECT_EQ(st.st_mode & 07777, 0700u) << std::oct << st.st_mode;
    }
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(open).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0777u) << "a folder the program does not use is left as it is";
    if (skipped)
        GTEST_SKIP() << "a folder of another user needs root to make";
}

}  // namespace
