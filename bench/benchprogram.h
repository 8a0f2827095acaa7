// SPDX-License-Identifier: GPL-3.0-or-later
// What the benchmarks that run the whole program share: a program folder
// per view style and list size with its phonebook and settings, and the
// waits for the list's first paint and for its settled layout.
#pragma once

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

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
    QWidget* view = w.currentView();
    auto* area = qobject_cast<QAbstractScrollArea*>(view);
    QWidget* canvas = area ? area->viewport() : view;
    PaintWatch watch;
    canvas->installEventFilter(&watch);
    while (!watch.painted)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::processEvents();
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

}  // namespace benchprogram
