// SPDX-License-Identifier: GPL-3.0-or-later
// What the benchmarks that run the whole program share: a program folder
// per view style and list size with its phonebook and settings, and the
// waits for the list's first paint and for its settled layout, the run of
// this program again in a child process, and a save with the kept cards.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/cards/cardbook.h"
#include "core/model/phonebookfile.h"
#include "core/model/phonebooklist.h"
#include "core/model/statusreporter.h"
#include "gui/mainwindow/apppaths.h"
#include "gui/mainwindow/mainwindow.h"

namespace benchprogram {

inline const char* const kStyleNames[] = {"LargeIcons", "SmallIcons", "List", "Details"};

inline Contact someContact(std::mt19937& rng, int i) {
    static const char* last[] = {"Mueller", "Schmidt", "Schneider", "Fischer", "Weber",
                                 "Meyer",   "Wagner",  "Becker",    "Schulz",  "Hoffmann"};
    static const char* first[] = {"Anna", "Bernd", "Claudia", "Dieter", "Frank",
                                  "Hans", "Karin", "Monika",  "Petra",  "Lothar"};
    std::string l = last[rng() % 10], f = first[rng() % 10];
    std::string n = std::to_string(1000000 + i);
    return Contact::make(l + ", " + f, "Stadtwerke Rheinfeld", "+49 30 " + n, "+49 30 " + n + "-9",
                         f + "." + l + "@example.de", "Hauptstrasse 12, 10115 Berlin",
                         static_cast<int>(rng() % kCategoryCount));
}

// A program directory per style and size: TELVA.TVD with n contacts (none
// when n is 0) and a settings file that starts in the given style.
struct Setup {
    std::unique_ptr<QTemporaryDir> dir;
    AppPaths paths;
};

inline const Setup& setup(int style, int n, bool autoArrange = true) {
    static std::map<std::tuple<int, int, bool>, Setup> made;
    Setup& s = made[{style, n, autoArrange}];
    if (s.dir)
        return s;
    s.dir = std::make_unique<QTemporaryDir>();
    s.paths.programDir = s.dir->path();
    s.paths.settingsFile = s.dir->filePath(QStringLiteral("TELVA.INI"));
    if (n > 0) {
        PhonebookList list;
        std::mt19937 rng(7);
        std::vector<Contact> batch;
        for (int i = 0; i < n; ++i)
            batch.push_back(someContact(rng, i));
        list.appendMany(std::move(batch));
        NullStatusReporter quiet;
        SavePhonebook(list, s.dir->filePath(QStringLiteral("TELVA.TVD")), quiet);
    }
    QFile ini(s.paths.settingsFile);
    if (ini.open(QIODevice::WriteOnly)) {
        ini.write(QStringLiteral("[Window]\r\nStatus=1\r\nTop=100\r\nLeft=100\r\nWidth=800\r\n"
                                 "Height=600\r\nArrangement=%1\r\nAutoArrange=%2\r\nToolbar=1\r\n"
                                 "Statusbar=1\r\nQuickfindbar=1\r\n")
                      .arg(style)
                      .arg(autoArrange ? 1 : 0)
                      .toLatin1());
    }
    return s;
}

// Notes the first paint of the list's viewport.
class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

inline QWidget* canvasOf(MainWindow& w) {
    auto* area = qobject_cast<QAbstractScrollArea*>(w.currentView());
    return area ? area->viewport() : w.currentView();
}

// Runs events until the current view has painted, and once more so that
// the paint is over.
inline void untilPainted(PaintWatch& watch) {
    while (!watch.painted)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::processEvents();
}

// Shows the window and returns once its list has painted for the first time
// (the view of a list is its viewport; the watch sees the paint arrive, and
// the paint is done once the event loop returns).
inline void showUntilPainted(MainWindow& w) {
    if (!w.isVisible())
        w.show();
    QWidget* canvas = canvasOf(w);
    PaintWatch watch;
    canvas->installEventFilter(&watch);
    untilPainted(watch);
    canvas->removeEventFilter(&watch);
}

// Returns once the last of `count` items has its place (a batched layout
// gives places batch by batch, while events run).
inline void waitUntilLaidOut(MainWindow& w, int count) {
    auto* items = qobject_cast<QAbstractItemView*>(w.currentView());
    const QModelIndex last = w.list().index(count - 1, 0);
    while (count > 0 && items && !items->visualRect(last).isValid())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Runs this program again in a child process with `args` (its name first),
// and gives what the child wrote to its standard output; none when it could
// not be started or did not end with status 0. posix_spawn, not fork: a copy
// of a large benchmark process would be timed too.
inline std::optional<std::string> runSelf(const std::vector<std::string>& args) {
    int out[2];
    if (::pipe(out) != 0)
        return std::nullopt;
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buf[256];
    for (ssize_t got; spawned == 0 && (got = ::read(out[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<size_t>(got));
    ::close(out[0]);
    if (spawned != 0)
        return std::nullopt;
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0)
        return std::nullopt;
    return text;
}

// A save as the program makes it: the store's two steps around the file.
inline void saveWithCards(PhonebookList& list, CardBook& cards, const QString& file) {
    NullStatusReporter quiet;
    cards.writeBeforeSave(list);
    SavePhonebook(list, file, quiet);
    cards.writeAfterSave(list);
}

}  // namespace benchprogram
