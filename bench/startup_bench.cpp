// Start-up to a painted list, in-process on the offscreen platform: the main
// window and the dialogs are made as the program makes them (settings read,
// phonebook loaded), the window is shown, and the clock stops once the
// current view has painted. For each of the four view styles, 100,000 and
// 1,000,000 contacts against an empty phonebook ("ratio" counter; aim at
// 1,000,000: at most 4 cold), and the time until the icon styles have laid
// out every item ("settled_ratio", aim at most 6). Also the close of an
// unchanged phonebook: from the close request to the window and the list
// gone ("close_ms", aim at most 30 ms at 1,000,000).
#include <benchmark/benchmark.h>

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mainwindow/application.h"
#include "mainwindow/apppaths.h"
#include "mainwindow/tform1.h"
#include "model/phonebookfile.h"
#include "model/phonebooklist.h"
#include "model/statusreporter.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kStyleNames[] = {"LargeIcons", "SmallIcons", "List", "Details"};

Contact someContact(std::mt19937& rng, int i) {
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

const Setup& setup(int style, int n) {
    static std::map<std::pair<int, int>, Setup> made;
    Setup& s = made[{style, n}];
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
                                 "Height=600\r\nArrangement=%1\r\nAutoArrange=1\r\nToolbar=1\r\n"
                                 "Statusbar=1\r\nQuickfindbar=1\r\n")
                      .arg(style)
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

// The application object of warm starts, made at the first one; a cold
// start needs there to be none.
std::unique_ptr<QApplication>& warmApplication() {
    static std::unique_ptr<QApplication> app;
    return app;
}

struct StartTimes {
    double paintedMs = 0;  // to the first paint of the list
    double settledMs = 0;  // to every item of the list laid out
    double closeMs = 0;    // from the close request to the window gone
};

// From nothing to a painted list. A cold start makes the application object
// too (platform, fonts, styles), as a start of the program does; a warm one
// reuses the benchmark's.
StartTimes startOnce(const AppPaths& paths, int expectedCount, bool cold) {
    static int argc = 1;
    static char arg0[] = "telvario";
    static char* argv[] = {arg0, nullptr};
    if (cold) {
        warmApplication().reset();
    } else if (!warmApplication()) {
        warmApplication() = std::make_unique<QApplication>(argc, argv);
        prepareApplication(*warmApplication());
    }
    auto t = Clock::now();
    std::unique_ptr<QApplication> qapp;
    if (cold) {
        qapp = std::make_unique<QApplication>(argc, argv);
        prepareApplication(*qapp);
    }
    auto app = startTelvario(paths);
    TForm1& w = *app->Form1;
    if (!w.isVisible())
        w.show();
    QWidget* view = w.currentView();
    // The view of a list is its viewport; the watch sees the paint arrive,
    // and the paint is done once the event loop returns.
    auto* area = qobject_cast<QAbstractScrollArea*>(view);
    QWidget* canvas = area ? area->viewport() : view;
    PaintWatch watch;
    canvas->installEventFilter(&watch);
    while (!watch.painted)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::processEvents();
    auto since = [](Clock::time_point from) {
        return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
    };
    StartTimes times;
    times.paintedMs = since(t);
    canvas->removeEventFilter(&watch);
    if (w.list().count() != expectedCount)
        std::abort();
    // Laid out: the last item has its place (a batched layout gives places
    // batch by batch, while events run).
    auto* items = qobject_cast<QAbstractItemView*>(view);
    const QModelIndex last = w.list().index(expectedCount - 1, 0);
    while (expectedCount > 0 && items && !items->visualRect(last).isValid())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    times.settledMs = since(t);
    w.setModified(false);
    auto closing = Clock::now();
    w.close();
    app.reset();
    times.closeMs = since(closing);
    qapp.reset();
    return times;
}

void BM_StartupToPaintedList(benchmark::State& state) {
    const int style = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    const bool cold = state.range(2) != 0;
    const Setup& full = setup(style, n);
    const Setup& empty = setup(style, 0);
    // Medians: a start now and then waits for the machine.
    std::vector<double> painted, settled, emptyStart, close;
    for (auto _ : state) {
        emptyStart.push_back(startOnce(empty.paths, 0, cold).paintedMs);
        const StartTimes times = startOnce(full.paths, n, cold);
        painted.push_back(times.paintedMs);
        settled.push_back(times.settledMs);
        close.push_back(times.closeMs);
        state.SetIterationTime(times.paintedMs / 1000);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.SetLabel(std::string(kStyleNames[style]) + (cold ? ", cold" : ", warm"));
    state.counters["startup_ms"] = median(painted);
    state.counters["empty_ms"] = median(emptyStart);
    state.counters["ratio"] = median(painted) / median(emptyStart);
    state.counters["settled_ms"] = median(settled);
    state.counters["settled_ratio"] = median(settled) / median(emptyStart);
    state.counters["close_ms"] = median(close);
}

BENCHMARK(BM_StartupToPaintedList)
    ->ArgsProduct({{0, 1, 2, 3}, {100000, 1000000}, {1, 0}})
    ->ArgNames({"style", "contacts", "cold"})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    warmApplication().reset();
    return 0;
}
