// SPDX-License-Identifier: GPL-3.0-or-later
// What the view styles cost at 100,000 and 1,000,000 contacts, on the
// offscreen platform:
//  - the first switch to Details (the Details1 menu item) after the start,
//    from the Large Icons style settled, to the moment the Details view has
//    painted (aim: at most 50 ms at 1,000,000);
//  - resident memory with each view style open, above an empty start, per
//    contact: the program started as main.cpp starts it in a process of its
//    own (this benchmark started again), with the phonebook file and a
//    settings file that opens the style, measured once the list has painted
//    and every item is laid out (aim: at most 140 B per contact in every
//    style).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "benchprogram.h"
#include "core/model/phonebookfile.h"
#include "core/model/phonebooklist.h"
#include "core/model/statusreporter.h"
#include "gui/mainwindow/application.h"
#include "gui/mainwindow/apppaths.h"
#include "gui/mainwindow/mainwindow.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace benchprogram;

// One program per list size, in Large Icons with the layout settled.
struct Program {
    std::unique_ptr<Application> app;

    explicit Program(int n) {
        app = startTelvario(setup(MainWindow::LargeIcons, n, false).paths);
        MainWindow& w = *app->mainWindow;
        PaintWatch watch;
        canvasOf(w)->installEventFilter(&watch);
        w.show();
        untilPainted(watch);
        canvasOf(w)->removeEventFilter(&watch);
        waitUntilLaidOut(w, n);
    }
    MainWindow& w() { return *app->mainWindow; }
};

std::unique_ptr<Program>& currentProgram() {
    static std::unique_ptr<Program> current;
    return current;
}

Program& program(int n) {
    std::unique_ptr<Program>& current = currentProgram();
    if (!current)
        current = std::make_unique<Program>(n);
    return *current;
}

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The first switch after the start: the program is started again for
// every iteration, outside the measured time.
void BM_SwitchToDetails(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        currentProgram().reset();
        Program& p = program(n);
        MainWindow& w = p.w();
        QAction* details = w.findChild<QAction*>(QStringLiteral("Details1"));
        w.currentView()->setFocus();
        PaintWatch watch;
        const auto t = Clock::now();
        details->trigger();
        canvasOf(w)->installEventFilter(&watch);
        untilPainted(watch);
        state.SetIterationTime(msSince(t) / 1000);
        canvasOf(w)->removeEventFilter(&watch);
        if (w.currentViewStyle() != MainWindow::Details) {
            state.SkipWithError("not in Details");
            break;
        }
    }
    currentProgram().reset();
}

long residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* s = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(s, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(s);
    }
    return resident * ::sysconf(_SC_PAGESIZE);
}

// The program in a process of its own: see main(). Returns its resident
// bytes once its list painted and laid out.
long childResident(const AppPaths& paths, int n) {
    const std::optional<std::string> text = benchprogram::runSelf(
        {"views_bench", "--memory-child", paths.programDir.toLocal8Bit().toStdString(),
         paths.settingsFile.toLocal8Bit().toStdString(), std::to_string(n)});
    long bytes = 0;
    if (!text || std::sscanf(text->c_str(), "%ld", &bytes) != 1)
        std::abort();
    return bytes;
}

int memoryChild(int argc, char** argv) {
    if (argc < 5)
        return 2;
    QApplication qapp(argc, argv);
    AppPaths paths;
    paths.programDir = QString::fromLocal8Bit(argv[2]);
    paths.settingsFile = QString::fromLocal8Bit(argv[3]);
    const int n = std::atoi(argv[4]);
    prepareApplication(qapp);
    auto app = startTelvario(paths);
    MainWindow& w = *app->mainWindow;
    PaintWatch watch;
    canvasOf(w)->installEventFilter(&watch);
    w.show();
    untilPainted(watch);
    if (w.list().count() != n)
        return 3;
    waitUntilLaidOut(w, n);
    QApplication::processEvents();
    std::printf("%ld\n", residentBytes());
    std::fflush(stdout);
    w.setModified(false);
    w.close();
    app.reset();
    return 0;
}

void BM_MemoryWithViewOpen(benchmark::State& state) {
    const int style = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    const Setup& full = setup(style, n, false);
    const Setup& empty = setup(style, 0, false);
    std::vector<double> perContact;
    for (auto _ : state) {
        const long base = childResident(empty.paths, 0);
        const long used = childResident(full.paths, n);
        perContact.push_back(static_cast<double>(used - base) / n);
    }
    std::sort(perContact.begin(), perContact.end());
    state.counters["rss_bytes_per_contact"] = perContact[perContact.size() / 2];
    state.SetLabel(kStyleNames[style]);
}

BENCHMARK(BM_SwitchToDetails)
    ->ArgName("contacts")
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_MemoryWithViewOpen)
    ->ArgsProduct({{0, 1, 2, 3}, {1000000}})
    ->ArgNames({"style", "contacts"})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Writes a phonebook file of n contacts, the ones measured here, for a
// measurement of the real program from outside (scripts/measure-outside.sh).
int writePhonebook(int argc, char** argv) {
    if (argc < 4)
        return 2;
    QCoreApplication qapp(argc, argv);
    PhonebookList list;
    std::mt19937 rng(7);
    std::vector<Contact> batch;
    for (int i = 0, n = std::atoi(argv[3]); i < n; ++i)
        batch.push_back(someContact(rng, i));
    list.appendMany(std::move(batch));
    NullStatusReporter quiet;
    SavePhonebook(list, QString::fromLocal8Bit(argv[2]), quiet);
    return 0;
}

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--write-phonebook") == 0)
        return writePhonebook(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 1 && std::strcmp(argv[1], "--memory-child") == 0)
        return memoryChild(argc, argv);
    QApplication app(argc, argv);
    prepareApplication(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    currentProgram().reset();
    return 0;
}
