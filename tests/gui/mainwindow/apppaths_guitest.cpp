// Where a run finds its files: the help file beside the program or in the
// installed share/ folder, and a phonebook named on the command line, which
// is loaded, saved and offered as the file dialogs' folder in place of the
// program's directory.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/model/phonebookfile.h"
#include "core/model/phonebooklist.h"
#include "gui/mainwindow/application.h"
#include "gui/mainwindow/apppaths.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/widgets/prompts.h"
#include "support/filebytes.h"
#include "support/phonebooknames.h"
#include "support/programdirtest.h"
#include "support/windowparts.h"

namespace {

class AppPathsTest : public ProgramDirTest {
protected:
    void TearDown() override {
        app.reset();
        ProgramDirTest::TearDown();
    }
    static void write(const QString& path, const QByteArray& content = "x") {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        writeFile(path, content);
    }
    static void savePhonebook(const QString& path, const std::vector<std::string>& names) {
        PhonebookList list;
        for (const std::string& n : names)
            list.append(Contact::make(n, "", "", "", "", "", 1));
        NullStatusReporter quiet;
        SavePhonebook(list, path, quiet);
    }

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
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path() + "/bin");
        if (c.beside)
            write(dir.path() + "/bin/TELVA.HLP");
        if (c.shared)
            write(dir.path() + "/share/telvario/TELVA.HLP");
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
    const QByteArray usualBytes = fileBytes(usual);

    paths.phonebookFile = named;
    app = startTelvario(paths);
    MainWindow& w = *app->mainWindow;
    EXPECT_EQ(w.phonebookFileName(), named);
    EXPECT_EQ(w.list().count(), 2);
    w.list().append(Contact::make("Cleo", "", "", "", "", "", 0));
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
    savePhonebook(dir.path() + "/TELVA.TVD", {"Usual"});
    paths.phonebookFile = named;
    app = startTelvario(paths);
    MainWindow& w = *app->mainWindow;
    EXPECT_EQ(w.list().count(), 0);
    EXPECT_TRUE(prompts::shownMessages().empty()) << "a missing phonebook is no error";

    // The file dialogs start in the phonebook's folder.
    for (QAction* a : {action(w, "Import1"), action(w, "Export1"), action(w, "Open1")}) {
        SCOPED_TRACE(a->objectName().toStdString());
        prompts::clearTestRecords();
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

}  // namespace
