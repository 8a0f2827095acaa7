// SPDX-License-Identifier: GPL-3.0-or-later
// The program as a user gets it: installed with cmake --install into a
// temporary prefix and started from there by a user who cannot write its
// bin/ folder (root drops to "nobody"), on a private X server, and driven
// with real key presses. Also the Debian package built by CPack, checked by
// lintian.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <string>
#include <vector>

#include "core/model/phonebookfile.h"
#include "core/model/phonebooklist.h"
#include "core/model/statusreporter.h"
#include "support/filebytes.h"
#include "support/phonebooknames.h"

namespace {

// The longest a wait may take, not a delay: the polling loops go on as soon as their condition
// holds.
constexpr int kWaitMs = 30000;
// Comes from the build, so the tests look for the same id that the installed files were made with.
const QString kAppId = QStringLiteral(TELVARIO_APP_ID);

// A status of -1 stands for a program that did not start, did not finish in time or crashed, so a
// check for status 0 covers those cases as well.
struct Output {
    int status = -1;
    QString out, err;
};

// Runs a program to its end and collects what it printed. It reports no test failure itself;
// callers check the status, or just use the output.
Output run(const QString& program, const QStringList& args,
           const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    Output o;
    // Also false when the program could not be started, for instance because it is not installed.
    // The limit of five minutes is shared by quick tools and by the packaging run.
    if (!p.waitForFinished(300000)) {
        // The second wait lets the killed process end before its QProcess object is destroyed.
        p.kill();
        p.waitForFinished();
        o.err = program + " did not finish";
        return o;
    }
    // After a crash exitCode() has no meaning, so -1 is put in its place.
    o.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    o.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    o.err = QString::fromLocal8Bit(p.readAllStandardError());
    return o;
}

// Every file and folder below `dir` with its size and time of change: what
// "touched no file" compares.
QStringList snapshot(const QString& dir) {
    QStringList out;
    QDir d(dir);
    // Hidden entries count because the program keeps its files below .local and .config. Sorting
    // by name gives two snapshots of an unchanged folder the same order, so the lists can be
    // compared directly.
    for (const QFileInfo& i :
         d.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        out << QStringLiteral("%1 %2 %3")
                   .arg(i.filePath())
                   .arg(i.size())
                   .arg(i.lastModified().toMSecsSinceEpoch());
        // Links to folders are listed but not followed, which keeps the walk inside `dir` and out
        // of endless loops.
        if (i.isDir() && !i.isSymLink())
            out << snapshot(i.filePath());
    }
    return out;
}

// One installation and one X server serve the whole suite, while each test gets a fresh home
// folder and its own list of started programs. A test typically calls start(), drives the window
// through addContact() and closeProgram(), and then reads the files left in the home folder.
class Installed : public ::testing::Test {
protected:
    // A failed ASSERT leaves just this function. If that happens before the server object exists,
    // SetUp() sees the null pointer and fails each test in turn.
    static void SetUpTestSuite() {
        // QTemporaryDir makes a folder that its owner alone can enter. It is opened to 0755 below,
        // or "nobody" could not reach the installed program.
        root = new QTemporaryDir;
        ASSERT_TRUE(root->isValid());
        ::chmod(QFile::encodeName(root->path()).constData(), 0755);
        prefix = root->path() + "/prefix";
        const Output install =
            run(CMAKE_COMMAND, {"--install", TELVARIO_BINARY_DIR, "--prefix", prefix, "--strip"});
        ASSERT_EQ(install.status, 0) << install.out.toStdString() << install.err.toStdString();
        // As root the program runs as "nobody", who may not write here
        // anyway; anyone else is kept out by the permission bits.
        ::chmod(QFile::encodeName(prefix + "/bin").constData(), 0555);

        xserver = new QProcess;
        // The server ends with this test, however this test ends.
        xserver->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        // With -displayfd 1 the server picks a free display and writes its number to standard
        // output, so it cannot clash with a display already in use. The option -ac turns access
        // control off, which lets a different user connect.
        xserver->start(
            "Xvfb", {"-displayfd", "1", "-ac", "-nolisten", "tcp", "-screen", "0", "1024x768x24"});
        ASSERT_TRUE(xserver->waitForStarted()) << "Xvfb is needed (package xvfb)";
        QByteArray number;
        // The number may arrive in pieces and is complete only with its newline. The wait returns
        // false on a timeout or when the server ends, and that leaves the loop too.
        while (!number.contains('\n') && xserver->waitForReadyRead(kWaitMs))
            number += xserver->readAllStandardOutput();
        ASSERT_TRUE(number.contains('\n')) << "Xvfb gave no display";
        // The line "99\n", for example, becomes ":99".
        display = ":" + QString::fromLatin1(number.trimmed());
        // The program's first start must find the server taking connections,
        // also as the user it runs as.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        QDeadlineTimer deadline(kWaitMs);
        bool reachable = false;
        while (!reachable && !deadline.hasExpired()) {
            // Any xdotool command that needs the display would do as a probe; status 0 means that
            // a connection was made.
            reachable = run("xdotool", {"getdisplaygeometry"}, env).status == 0;
            if (!reachable)
                QThread::msleep(20);
        }
        ASSERT_TRUE(reachable) << "Xvfb on " << display.toStdString() << " takes no connection";
    }
    // Also has to cope with a setup that stopped halfway, hence the null checks. The pointers are
    // reset because they are static and outlive the fixture objects.
    static void TearDownTestSuite() {
        if (xserver) {
            xserver->terminate();
            // The server is asked to end first and killed only if it does not do so in time; the
            // wait after that collects it before the object is deleted.
            if (!xserver->waitForFinished(kWaitMs))
                xserver->kill();
            xserver->waitForFinished();
        }
        delete xserver;
        xserver = nullptr;
        // Write permission on bin/ is given back before the temporary folder is deleted, because
        // files cannot be removed from a folder without it.
        if (root)
            ::chmod(QFile::encodeName(prefix + "/bin").constData(), 0755);
        delete root;
        root = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(xserver, nullptr);
        ASSERT_TRUE(home.isValid());
        ::chmod(QFile::encodeName(home.path()).constData(), 0755);
        // The runtime folder must belong to the user and be closed to others, so it gets mode 0700
        // below, unlike the home folder with 0755.
        runtime = home.path() + "/run";
        for (const QString& d : {home.path(), runtime}) {
            QDir().mkpath(d);
            // Only root can hand folders over, and only then does start() change the user; 65534
            // must stay the same number as there. Otherwise the program runs as the tester, who
            // owns the folders already.
            if (::geteuid() == 0) {
                ASSERT_EQ(::chown(QFile::encodeName(d).constData(), 65534, 65534), 0);
            }
        }
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
    }
    void TearDown() override {
        // A test that stopped at a failed ASSERT may leave its program running; it must be gone
        // before its home folder is deleted.
        for (auto& p : started) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished();
            }
        }
        QFile::remove(besideProgram());
    }

    QString besideProgram() const { return prefix + "/bin/TELVA.TVD"; }
    // The environment below sets HOME but no XDG_DATA_HOME, so the default data folder inside the
    // test's home applies.
    QString dataFile() const { return home.path() + "/.local/share/telvario/TELVA.TVD"; }

    QProcessEnvironment userEnvironment() const {
        // Starts empty instead of from the tester's environment, so no display, desktop or XDG
        // setting of the running session reaches the program.
        QProcessEnvironment env;
        env.insert("PATH", "/usr/bin:/bin");
        env.insert("HOME", home.path());
        env.insert("DISPLAY", display);
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("LANG", "C.UTF-8");
        return env;
    }

    // Starts the installed program as the user without write access to bin/.
    QProcess& start(const QStringList& args = {}) {
        // Held by pointer so that the returned reference stays valid when a later start() makes
        // the vector grow; tests keep using the first process after starting a second.
        started.push_back(std::make_unique<QProcess>());
        QProcess& p = *started.back();
        p.setProcessEnvironment(userEnvironment());
        p.setWorkingDirectory(home.path());
        // Runs in the child between fork and exec. Groups are dropped before the user id, since
        // after setuid() the process may no longer change them. If a step fails the child ends
        // with 126, so the program does not run as root by accident.
        p.setChildProcessModifier([] {
            if (::geteuid() == 0 &&
                (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(126);
        });
        p.start(prefix + "/bin/telvario", args);
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(p.waitForStarted());
        return p;
    }

    // Gives the output lines, for a search one window id each. The exit status is dropped: a
    // search without a match simply gives an empty list.
    static QStringList xdotool(const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        const Output o = run("xdotool", args, env);
        return o.out.split('\n', Qt::SkipEmptyParts);
    }
    // The visible windows of `p` whose title matches `title`.
    static QStringList windows(const QProcess& p, const QString& title) {
        // xdotool accepts a window that meets any one of its conditions unless told --all; here
        // process and title must both fit.
        return xdotool({"search", "--all", "--onlyvisible", "--pid", QString::number(p.processId()),
                        "--name", title});
    }
    // Returns the id of the first match. On failure it records the error but does not stop the
    // test, so a caller that cannot go on without the window has to check for an empty string.
    static QString waitForWindow(const QProcess& p, const QString& title) {
        QDeadlineTimer deadline(kWaitMs);
        while (!deadline.hasExpired() && p.state() == QProcess::Running) {
            const QStringList ids = windows(p, title);
            if (!ids.isEmpty())
                return ids.first();
            QThread::msleep(20);
        }
        ADD_FAILURE() << "no window " << title.toStdString();
        return {};
    }
    // Leaves reporting to the caller and returns false if a matching window is still there at the
    // deadline.
    static bool waitForNoWindow(const QProcess& p, const QString& title) {
        QDeadlineTimer deadline(kWaitMs);
        while (!deadline.hasExpired()) {
            if (windows(p, title).isEmpty())
                return true;
            QThread::msleep(20);
        }
        return false;
    }
    // Keys go to the window as after a click on it.
    static void keys(const QString& window, const QStringList& keyNames) {
        // The fixture starts no window manager, so the focus is set directly on the window; --sync
        // waits until it has arrived. The keys are sent without naming a window, which makes
        // xdotool produce them as real input for whatever has the focus.
        xdotool({"windowfocus", "--sync", window});
        xdotool(QStringList{"key", "--clearmodifiers"} + keyNames);
    }

    // Ins, the name, Enter: a new contact, as a user adds one.
    static void addContact(const QProcess& p, const QString& name) {
        keys(waitForWindow(p, "^Telvario$"), {"Insert"});
        const QString editor = waitForWindow(p, "^New Contact");
        // Leaves this helper only; the calling test goes on with the failure recorded.
        ASSERT_FALSE(editor.isEmpty());
        xdotool({"windowfocus", "--sync", editor});
        xdotool({"type", "--delay", "5", name});
        xdotool({"key", "Return"});
        // Waiting until the editor is gone makes sure that the contact has been taken before a
        // caller goes on to close the program.
        ASSERT_TRUE(waitForNoWindow(p, "^New Contact")) << "the editor stays open";
    }
    // Alt+F4 on the main window; the program saves and ends with status 0.
    static void closeProgram(QProcess& p) {
        // The title pattern is anchored at both ends, so the main window is meant and not a dialog
        // with a longer title.
        keys(waitForWindow(p, "^Telvario$"), {"alt+F4"});
        ASSERT_TRUE(p.waitForFinished(kWaitMs)) << "the program did not end";
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }

    static inline QTemporaryDir* root = nullptr;
    static inline QString prefix;
    static inline QProcess* xserver = nullptr;
    static inline QString display;
    QTemporaryDir home;
    QString runtime;
    // Declared after `home` and therefore destroyed before it: the process objects go first, then
    // the folder they worked in.
    std::vector<std::unique_ptr<QProcess>> started;
};

TEST_F(Installed, FilesAreInTheirPlacesAndPassTheirValidators) {
    const QString share = prefix + "/share";
    const QString desktop = share + "/applications/" + kAppId + ".desktop";
    const QString metainfo = share + "/metainfo/" + kAppId + ".metainfo.xml";
    const QString man = share + "/man/man1/telvario.1";
    for (const QString& f : {prefix + "/bin/telvario", share + "/telvario/TELVA.HLP", desktop,
                             metainfo, man, share + "/mime/packages/" + kAppId + ".xml"})
        EXPECT_TRUE(QFileInfo(f).isFile()) << f.toStdString();
    EXPECT_FALSE(QFileInfo::exists(prefix + "/bin/TELVA.HLP")) << "the help lives in share/";
    // The section .symtab holds the full symbol table, which stripping removes; the dynamic
    // symbols are in another section and stay.
    EXPECT_FALSE(run("readelf", {"-S", prefix + "/bin/telvario"}).out.contains(".symtab"))
        << "--strip strips the program";

    // One icon per size the program is drawn in, each as large as its folder says.
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        // %2 stands twice and is filled by one argument: size 48 leads to the folder 48x48.
        const QString icon =
            QStringLiteral("%1/icons/hicolor/%2x%2/apps/%3.png").arg(share).arg(size).arg(kAppId);
        const QByteArray png = fileBytes(icon);
        // A PNG starts with 8 signature bytes, then the header chunk's 4-byte length and 4-byte
        // type; width and height follow at offsets 16 and 20. The first 24 bytes are therefore all
        // that is read.
        ASSERT_GE(png.size(), 24) << icon.toStdString();
        // PNG numbers are big-endian: the bytes 0, 0, 1, 0 give 256. The casts to uchar matter for
        // size 128, whose last byte 0x80 would be negative as a signed char.
        auto be32 = [&png](int at) {
            return (uchar(png[at]) << 24) | (uchar(png[at + 1]) << 16) | (uchar(png[at + 2]) << 8) |
                   uchar(png[at + 3]);
        };
        EXPECT_EQ(be32(16), size) << icon.toStdString();
        EXPECT_EQ(be32(20), size) << icon.toStdString();
    }

    // Option --no-net keeps appstreamcli from fetching the addresses in the file, so the result
    // does not depend on a connection.
    const struct {
        const char* what;
        QString program;
        QStringList args;
    } validators[] = {
        {"desktop entry", "desktop-file-validate", {desktop}},
        {"AppStream data", "appstreamcli", {"validate", "--no-net", metainfo}},
    };
    for (const auto& v : validators) {
        SCOPED_TRACE(v.what);
        const Output o = run(v.program, v.args);
        EXPECT_EQ(o.status, 0) << o.out.toStdString() << o.err.toStdString();
        // Stricter than the exit status: a warning line is a failure too, even if the validator
        // ends with 0.
        EXPECT_FALSE(
            o.out.contains(QRegularExpression("^(E|W):", QRegularExpression::MultilineOption)))
            << o.out.toStdString();
    }

    // The same id names the entry, its icon, the AppStream component and
    // what the program tells the desktop.
    const QString entry = QString::fromUtf8(fileBytes(desktop));
    // The newlines on both sides match the whole line. The Exec check below has none at its end,
    // as arguments may follow the program's name.
    EXPECT_TRUE(entry.contains("\nIcon=" + kAppId + "\n")) << entry.toStdString();
    EXPECT_TRUE(entry.contains("\nExec=telvario")) << entry.toStdString();
    EXPECT_TRUE(entry.contains("\nCategories=Office;ContactManagement;\n"));
    const QString component = QString::fromUtf8(fileBytes(metainfo));
    EXPECT_TRUE(component.contains("<id>" + kAppId + "</id>"));
    EXPECT_TRUE(component.contains("<launchable type=\"desktop-id\">" + kAppId + ".desktop<"));
    EXPECT_TRUE(component.contains("<project_license>GPL-3.0-or-later</project_license>"));
    EXPECT_TRUE(component.contains("<release version=\"1.20\""));
    // Qt string literals are stored as UTF-16, so the id is searched for as two bytes per
    // character in the machine's byte order.
    const QByteArray appIdUtf16(reinterpret_cast<const char*>(kAppId.utf16()), kAppId.size() * 2);
    EXPECT_TRUE(fileBytes(prefix + "/bin/telvario").contains(appIdUtf16));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A fixed width and locale keep the page's line breaks and characters the same on every
    // machine; otherwise a searched phrase could be split across lines.
    env.insert("MANWIDTH", "80");
    env.insert("LANG", "C.UTF-8");
    const Output page = run("man", {"--warnings", "-l", man}, env);
    EXPECT_EQ(page.status, 0);
    // With --warnings man reports formatting problems on standard error, possibly with status 0,
    // so the stream itself has to be empty.
    EXPECT_TRUE(page.err.isEmpty()) << page.err.toStdString();
    EXPECT_TRUE(page.out.contains("telvario - desktop phonebook")) << page.out.toStdString();
    EXPECT_TRUE(page.out.contains("~/.local/share/telvario/")) << page.out.toStdString();
}

// "Open With" offers the program for vCards and for its own phonebook
// files, whose type the install adds to the shared MIME database: a copy of
// the installed share/ folder, indexed as a desktop indexes it, gives *.tvd
// that type and names the program for all three types.
TEST_F(Installed, VCardsAndPhonebookFilesOpenWithTheProgram) {
    const QString share = prefix + "/share";
    const QString phonebookType = "application/x-telvario-phonebook";
    const QString entry =
        QString::fromUtf8(fileBytes(share + "/applications/" + kAppId + ".desktop"));
    const QRegularExpressionMatch mimeLine =
        QRegularExpression("^MimeType=(.*)$", QRegularExpression::MultilineOption).match(entry);
    ASSERT_TRUE(mimeLine.hasMatch()) << entry.toStdString();
    const QStringList types = mimeLine.captured(1).split(';', Qt::SkipEmptyParts);
    // Compares the whole list, so an additional type or another order fails as well.
    EXPECT_EQ(types, (QStringList{"text/vcard", "text/x-vcard", phonebookType}));

    const QString package = share + "/mime/packages/" + kAppId + ".xml";
    ASSERT_TRUE(QFileInfo(package).isFile()) << package.toStdString();
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    ASSERT_TRUE(QDir().mkpath(data.path() + "/mime/packages"));
    ASSERT_TRUE(QDir().mkpath(data.path() + "/applications"));
    ASSERT_TRUE(QFile::copy(package, data.path() + "/mime/packages/" + kAppId + ".xml"));
    ASSERT_TRUE(QFile::copy(share + "/applications/" + kAppId + ".desktop",
                            data.path() + "/applications/" + kAppId + ".desktop"));
    const struct {
        const char* program;
        QString folder;
    } indexers[] = {{"update-mime-database", data.path() + "/mime"},
                    {"update-desktop-database", data.path() + "/applications"}};
    // The indexers write their results into the folder they are given, here the copy, which leaves
    // the installed share/ folder as it was.
    for (const auto& i : indexers) {
        const Output o = run(i.program, {i.folder});
        ASSERT_EQ(o.status, 0) << i.program << ": " << o.out.toStdString() << o.err.toStdString();
    }
    const QString globs = QString::fromUtf8(fileBytes(data.path() + "/mime/globs2"));
    // Lines of weight:type:pattern.
    EXPECT_TRUE(globs.contains(":" + phonebookType + ":*.tvd\n")) << globs.toStdString();
    const QString cache =
        QString::fromUtf8(fileBytes(data.path() + "/applications/mimeinfo.cache"));
    // The optional group lets other entries stand before this one, as in
    // "text/vcard=other.desktop;" followed by the program's own. Escaping makes the dots in type
    // and id match literally.
    for (const QString& type : types)
        EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(type) + "=(.*;)?" +
                                           QRegularExpression::escape(kAppId) + "\\.desktop;",
                                       QRegularExpression::MultilineOption)
                        .match(cache)
                        .hasMatch())
            << type.toStdString() << "\n"
            << cache.toStdString();

    // A desktop asks the shared MIME database (here through GLib, as GNOME
    // does) what a file is: by its name, whatever it holds.
    const QString file = data.path() + "/Contacts.TVD";
    // The content is plain text and the ending is in capitals, so the right answer can come only
    // from the name, matched without regard to case.
    writeFile(file, QByteArray(247, 'x'));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The indexed copy comes first and the system's database second. The data home points to a
    // folder that does not exist, so types set up by the tester have no influence.
    env.insert("XDG_DATA_DIRS", data.path() + ":/usr/share");
    env.insert("XDG_DATA_HOME", data.path() + "/no-such-folder");
    env.insert("XDG_CURRENT_DESKTOP", "GNOME");
    const Output query = run("xdg-mime", {"query", "filetype", file}, env);
    EXPECT_EQ(query.status, 0) << query.err.toStdString();
    EXPECT_EQ(query.out.trimmed(), phonebookType) << query.err.toStdString();
}

TEST_F(Installed, SavesIntoTheDataFolderAndLoadsItAtTheNextStart) {
    QProcess& first = start();
    addContact(first, "Ada");
    closeProgram(first);
    ASSERT_TRUE(QFileInfo::exists(dataFile())) << "the data folder is made at the first save";
    // Read back from the file itself, after the program has ended, so this shows what was saved
    // and not what was on the screen.
    EXPECT_EQ(namesIn(dataFile()), std::vector<std::string>{"Ada"});
    EXPECT_FALSE(QFileInfo::exists(besideProgram()));
    EXPECT_TRUE(QFileInfo::exists(home.path() + "/.config/telvario/TELVA.INI"));

    // The same home folder is used again, so this start finds the phonebook and settings of the
    // first.
    QProcess& second = start();
    addContact(second, "Bert");
    closeProgram(second);
    EXPECT_EQ(namesIn(dataFile()), (std::vector<std::string>{"Ada", "Bert"}))
        << "the second start loaded what the first saved";
}

TEST_F(Installed, PhonebookBesideTheProgramIsLoadedAndLeftUntouched) {
    {
        PhonebookList list;
        list.append(Contact::make("Cleo", "Shipped", "", "", "", "", 2));
        NullStatusReporter quiet;
        ::chmod(QFile::encodeName(prefix + "/bin").constData(), 0755);
        // The folder is made writable just for this save and closed again before the program
        // starts. The file gets 0644 so that the user the program runs as can read it.
        SavePhonebook(list, besideProgram(), quiet);
        ::chmod(QFile::encodeName(prefix + "/bin").constData(), 0555);
        ::chmod(QFile::encodeName(besideProgram()).constData(), 0644);
    }
    // Taken before the first start, so that both runs of the program lie between this state and
    // the comparison at the end.
    const QByteArray shipped = fileBytes(besideProgram());
    const QDateTime stamp = QFileInfo(besideProgram()).lastModified();

    QProcess& first = start();
    addContact(first, "Dora");
    closeProgram(first);
    // Cleo was only in the file beside the program, so her name here shows that it was loaded
    // while the result was saved elsewhere.
    EXPECT_EQ(namesIn(dataFile()), (std::vector<std::string>{"Cleo", "Dora"}));

    // From now on the data folder's phonebook is the one.
    QProcess& second = start();
    addContact(second, "Emil");
    closeProgram(second);
    // Dora is only in the data folder's file, so the second start must have read that one and not
    // the shipped file again.
    EXPECT_EQ(namesIn(dataFile()), (std::vector<std::string>{"Cleo", "Dora", "Emil"}));
    EXPECT_EQ(fileBytes(besideProgram()), shipped);
    // Checked besides the bytes because writing the same content again would still change the
    // time.
    EXPECT_EQ(QFileInfo(besideProgram()).lastModified(), stamp);
}

TEST_F(Installed, OneCopyAtATime) {
    QProcess& first = start();
    // Waits for the window before taking the snapshot, so that files made during start-up are
    // already in it and do not look like changes by the second start.
    ASSERT_FALSE(waitForWindow(first, "^Telvario$").isEmpty());
    const QStringList before = snapshot(home.path());

    QProcess& second = start();
    ASSERT_TRUE(second.waitForFinished(kWaitMs)) << "the second start keeps running";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    // Searches without a process id, so a window opened by either copy would be counted.
    EXPECT_EQ(xdotool({"search", "--onlyvisible", "--name", "^Telvario$"}).size(), 1)
        << "one window";
    EXPECT_EQ(snapshot(home.path()), before) << "the second start touched no file";

    // A copy that was killed leaves its lock, which does not stop the next.
    ::kill(first.processId(), SIGKILL);
    // The killed process must be gone before the next start, or that start would still find a
    // running owner of the lock.
    ASSERT_TRUE(first.waitForFinished(kWaitMs));
    QProcess& third = start();
    ASSERT_FALSE(waitForWindow(third, "^Telvario$").isEmpty());
    closeProgram(third);
}

// Does not use the Installed fixture: packaging works from the build folder and needs neither the
// prefix nor an X server.
TEST(Package, DebianPackageBuildsAndPassesLintian) {
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    // Option -B sends the package to the temporary folder, so the search below finds just what
    // this run made.
    const Output pack =
        run(CPACK_COMMAND,
            {"-G", "DEB", "--config", TELVARIO_BINARY_DIR "/CPackConfig.cmake", "-B", out.path()});
    ASSERT_EQ(pack.status, 0) << pack.out.toStdString() << pack.err.toStdString();
    const QStringList debs = QDir(out.path()).entryList({"telvario_1.20-*_*.deb"}, QDir::Files);
    ASSERT_EQ(debs.size(), 1) << QDir(out.path()).entryList().join(' ').toStdString();
    const QString deb = out.path() + "/" + debs.first();

    // Only findings of error level fail here; warnings from lintian are let through.
    const Output lint = run("lintian", {"--fail-on", "error", deb});
    EXPECT_EQ(lint.status, 0) << lint.out.toStdString() << lint.err.toStdString();
    EXPECT_FALSE(lint.out.contains(QRegularExpression("^E:", QRegularExpression::MultilineOption)))
        << lint.out.toStdString();

    const QString contents = run("dpkg-deb", {"--contents", deb}).out;
    // Each line of the listing ends with the path, so the added newline matches the end of a name:
    // "man1/telvario.1.gz" does not pass for "man1/telvario.1".
    for (const char* f :
         {"./usr/bin/telvario", "./usr/share/man/man1/telvario.1.gz",
          "./usr/share/doc/telvario/copyright", "./usr/share/doc/telvario/changelog.Debian.gz",
          "./usr/share/telvario/TELVA.HLP", "./usr/share/mime/packages/" TELVARIO_APP_ID ".xml"})
        EXPECT_TRUE(contents.contains(QString(f) + "\n")) << f;
    EXPECT_FALSE(contents.contains("man1/telvario.1\n")) << "the manual page is compressed";
    // Dependencies come from the libraries the program links.
    const QString depends = run("dpkg-deb", {"--field", deb, "Depends"}).out;
    // Names are matched as parts of the field, since packages may carry a version or suffix:
    // "libicu" also fits a name with a number behind it.
    for (const char* lib : {"libqt6widgets6", "libqt6network6", "libssl3", "libicu"})
        EXPECT_TRUE(depends.contains(lib)) << depends.toStdString();
}

}  // namespace
