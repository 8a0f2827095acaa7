// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up to a painted list. The whole program ("BM_WholeProgram"): a new
// process (this benchmark started again, which runs the program as main.cpp
// does) from its exec to the first paint of the list, against the same with
// an empty phonebook (aim: at most 4 at 1,000,000 contacts), the icon layout
// settled (aim: within 6 times the empty start), and the close of an
// unchanged phonebook from the close request to the end of the process (aim:
// at most 30 ms at 1,000,000); and its peak resident memory up to the
// settled layout against the resident memory then, both above an empty start
// ("peak_ratio", aim at most 1.3). In-process on the offscreen platform: the main
// window and the dialogs are made as the program makes them (settings read,
// phonebook loaded), the window is shown, and the clock stops once the
// current view has painted. For each of the four view styles, 100,000 and
// 1,000,000 contacts against an empty phonebook ("ratio" counter; aim at
// 1,000,000: at most 4 cold), and the time until the icon styles have laid
// out every item ("settled_ratio", aim at most 6). Also the close of an
// unchanged phonebook: from the close request to the window and the list
// gone ("close_ms", aim at most 30 ms at 1,000,000).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
    MainWindow& w = *app->mainWindow;
    showUntilPainted(w);
    auto since = [](Clock::time_point from) {
        return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
    };
    StartTimes times;
    times.paintedMs = since(t);
    if (w.list().count() != expectedCount)
        std::abort();
    waitUntilLaidOut(w, expectedCount);
    times.settledMs = since(t);
    w.setModified(false);
    auto closing = Clock::now();
    w.close();
    app.reset();
    times.closeMs = since(closing);
    qapp.reset();
    return times;
}

// The times of every start, reported as medians: a start now and then
// waits for the machine.
struct StartSamples {
    std::vector<double> empty, painted, settled, close;

    void add(double emptyMs, double paintedMs, double settledMs, double closeMs) {
        empty.push_back(emptyMs);
        painted.push_back(paintedMs);
        settled.push_back(settledMs);
        close.push_back(closeMs);
    }
    static double median(std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    }
    void report(benchmark::State& state) const {
        state.counters["startup_ms"] = median(painted);
        state.counters["empty_ms"] = median(empty);
        state.counters["ratio"] = median(painted) / median(empty);
        state.counters["settled_ms"] = median(settled);
        state.counters["settled_ratio"] = median(settled) / median(empty);
        state.counters["close_ms"] = median(close);
    }
};

void BM_StartupToPaintedList(benchmark::State& state) {
    const int style = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    const bool cold = state.range(2) != 0;
    const Setup& full = setup(style, n);
    const Setup& empty = setup(style, 0);
    StartSamples samples;
    for (auto _ : state) {
        const double emptyMs = startOnce(empty.paths, 0, cold).paintedMs;
        const StartTimes times = startOnce(full.paths, n, cold);
        samples.add(emptyMs, times.paintedMs, times.settledMs, times.closeMs);
        state.SetIterationTime(times.paintedMs / 1000);
    }
    state.SetLabel(std::string(kStyleNames[style]) + (cold ? ", cold" : ", warm"));
    samples.report(state);
}

// The whole program in a process of its own: see main().
struct ChildTimes {
    double paintedMs = 0, settledMs = 0, closeMs = 0;
    // Resident memory once the layout settled, and the most the process had
    // resident until then (kB).
    long long residentKb = 0, peakKb = 0;
};

// VmRSS and VmHWM of this process, in kB.
std::pair<long long, long long> residentAndPeak() {
    long long rss = 0, hwm = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            std::sscanf(line, "VmRSS: %lld", &rss);
            std::sscanf(line, "VmHWM: %lld", &hwm);
        }
        std::fclose(f);
    }
    return {rss, hwm};
}

ChildTimes runChild(const AppPaths& paths, int n) {
    const auto start = Clock::now();
    const std::optional<std::string> child = benchprogram::runSelf(
        {"startup_bench", "--whole-program", paths.programDir.toLocal8Bit().toStdString(),
         paths.settingsFile.toLocal8Bit().toStdString(), std::to_string(n),
         std::to_string(start.time_since_epoch().count())});
    if (!child)
        std::abort();
    const std::string& text = *child;
    const auto ended = Clock::now();
    long long painted = 0, settled = 0, closing = 0, resident = 0, peak = 0;
    if (std::sscanf(text.c_str(), "%lld %lld %lld %lld %lld", &painted, &settled, &closing,
                    &resident, &peak) != 5)
        std::abort();
    auto ms = [&](long long ns) {
        return static_cast<double>(ns - start.time_since_epoch().count()) / 1e6;
    };
    ChildTimes t;
    t.paintedMs = ms(painted);
    t.settledMs = ms(settled);
    t.closeMs = static_cast<double>(ended.time_since_epoch().count() - closing) / 1e6;
    t.residentKb = resident;
    t.peakKb = peak;
    return t;
}

// The child: the program started as main.cpp starts it; prints when the list
// painted, when its layout settled and when the close began (steady clock).
int wholeProgramChild(int argc, char** argv) {
    if (argc < 6)
        return 2;
    QApplication qapp(argc, argv);
    AppPaths paths;
    paths.programDir = QString::fromLocal8Bit(argv[2]);
    paths.settingsFile = QString::fromLocal8Bit(argv[3]);
    const int n = std::atoi(argv[4]);
    prepareApplication(qapp);
    auto app = startTelvario(paths);
    MainWindow& w = *app->mainWindow;
    showUntilPainted(w);
    const auto painted = Clock::now();
    if (w.list().count() != n)
        return 3;
    waitUntilLaidOut(w, n);
    const auto settled = Clock::now();
    const auto [resident, peak] = residentAndPeak();
    const auto closing = Clock::now();
    std::printf("%lld %lld %lld %lld %lld\n",
                static_cast<long long>(painted.time_since_epoch().count()),
                static_cast<long long>(settled.time_since_epoch().count()),
                static_cast<long long>(closing.time_since_epoch().count()), resident, peak);
    std::fflush(stdout);
    w.close();
    app.reset();
    return 0;
}

void BM_WholeProgram(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Setup& full = setup(MainWindow::LargeIcons, n);
    const Setup& empty = setup(MainWindow::LargeIcons, 0);
    StartSamples samples;
    double peakRatio = 0, peakPerContact = 0, settledPerContact = 0;
    for (auto _ : state) {
        const ChildTimes e = runChild(empty.paths, 0);
        const ChildTimes t = runChild(full.paths, n);
        samples.add(e.paintedMs, t.paintedMs, t.settledMs, t.closeMs);
        state.SetIterationTime(t.paintedMs / 1000);
        // Above an empty start: the worst start's peak against its settled figure.
        const double settledKb = static_cast<double>(t.residentKb - e.residentKb);
        const double peakKb = static_cast<double>(t.peakKb - e.residentKb);
        if (settledKb > 0 && peakKb / settledKb > peakRatio) {
            peakRatio = peakKb / settledKb;
            peakPerContact = n > 0 ? peakKb * 1024 / n : 0;
            settledPerContact = n > 0 ? settledKb * 1024 / n : 0;
        }
    }
    state.SetLabel("LargeIcons, new process");
    samples.report(state);
    state.counters["peak_ratio"] = peakRatio;
    state.counters["peak_bytes_per_contact"] = peakPerContact;
    state.counters["settled_bytes_per_contact"] = settledPerContact;
}

BENCHMARK(BM_WholeProgram)
    ->ArgName("contacts")
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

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
    if (argc > 1 && std::strcmp(argv[1], "--whole-program") == 0)
        return wholeProgramChild(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    warmApplication().reset();
    return 0;
}
