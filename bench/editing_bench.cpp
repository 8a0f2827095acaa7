// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the commands that work on the whole list, run through the real
// main window (shown offscreen, views attached) at 100,000 and 1,000,000
// contacts of realistic length. Aims: at most 200 ms each at 100,000
// (median), and at 1,000,000 at most 12 times the 100,000 figure.
//  - the three sorts, from a shuffled list;
//  - deleting 50,000 selected contacts spread over the list (answered Yes);
//  - Select All and Invert Selection from every tenth contact selected, and
//    from every other one;
//  - one quick-find keystroke that matches nothing;
//  - Find Next for a text that every tenth contact holds.
// Events the views have queued are let through between iterations, outside
// the measured time. The sorts build their keys on several threads, so
// their figure is the wall-clock time.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/model/phonebooklist.h"
#include "gui/mainwindow/application.h"
#include "gui/mainwindow/apppaths.h"
#include "gui/mainwindow/finddialog.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/widgets/prompts.h"

namespace {

Contact realisticContact(std::mt19937& rng, int i) {
    static const char* first[] = {"Anna",  "Bernd",    "Claudia", "Dieter",  "Elisabeth",
                                  "Frank", "Gabriele", "Hans",    "Ingrid",  "J\xFCrgen",
                                  "Karin", "Lothar",   "Monika",  "Norbert", "Petra"};
    static const char* last[] = {"M\xFCller",
                                 "Schmidt",
                                 "Schneider",
                                 "Fischer",
                                 "Weber",
                                 "Meyer",
                                 "Wagner",
                                 "Becker",
                                 "Schulz",
                                 "Hoffmann",
                                 "Koch",
                                 "Richter",
                                 "Klein",
                                 "Wolf",
                                 "Schr\xF6"
                                 "der"};
    static const char* firms[] = {"Bauer & S\xF6hne GmbH",
                                  "Nordlicht Versicherung AG",
                                  "Stadtwerke Rheinfeld",
                                  "Caf\xE9 am Markt",
                                  "Hotel Seeblick",
                                  "TSV Blau-Weiss 1898 e.V.",
                                  "Kanzlei Roth",
                                  "Autohaus Lindner KG",
                                  ""};
    auto pick = [&rng](const auto& arr) { return std::string(arr[rng() % std::size(arr)]); };
    std::string f = pick(first), l = pick(last);
    const std::string phone =
        "+49 " + std::to_string(10 + rng() % 90) + " " + std::to_string(1000000 + rng() % 9000000);
    // Every tenth contact holds the text that Find Next looks for.
    const std::string fax = i % 10 == 0 ? "+49 30 4242" + std::to_string(rng() % 1000) : "";
    return Contact::make(l + ", " + f + " " + std::to_string(rng() % 1000), pick(firms), phone, fax,
                         f + "." + l + "@example.org",
                         "Hauptstrasse " + std::to_string(1 + rng() % 200) + ", 10115 Berlin",
                         static_cast<int>(rng() % 6));
}

// One program per list size, kept for all benchmarks of that size.
struct Program {
    QTemporaryDir dir;
    std::unique_ptr<Application> app;
    std::vector<Contact> contacts;
    std::mt19937 rng{42};

    explicit Program(int n) {
        AppPaths paths;
        paths.programDir = dir.path();
        paths.settingsFile = dir.path() + "/TELVA.INI";
        app = startTelvario(paths);
        app->mainWindow->show();
        contacts.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            contacts.push_back(realisticContact(rng, i));
        refill();
    }
    ~Program() { app->mainWindow->setModified(false); }

    MainWindow& w() { return *app->mainWindow; }
    PhonebookList& list() { return app->mainWindow->list(); }

    void refill() {
        list().clear();
        std::vector<Contact> copy = contacts;
        list().appendMany(std::move(copy));
        settle();
    }
    void shuffle() {
        std::vector<int> order(static_cast<size_t>(list().count()));
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = static_cast<int>(i);
        std::shuffle(order.begin(), order.end(), rng);
        list().reorder(order);
        settle();
    }
    // Selects every stride-th contact, from the first.
    void selectEvery(int stride) {
        std::vector<PhonebookList::RowRange> ranges;
        for (int i = 0; i < list().count(); i += stride)
            ranges.emplace_back(i, i);
        list().setSelectedRanges(ranges);
        settle();
    }
    static void settle() { QCoreApplication::processEvents(); }
};

// The program of the running benchmark; main() ends it while the
// application object still lives (a window must not outlive it).
std::unique_ptr<Program>& currentProgram() {
    static std::unique_ptr<Program> current;
    return current;
}

Program& program(int n) {
    // One size at a time keeps the memory down.
    static int currentSize = -1;
    std::unique_ptr<Program>& current = currentProgram();
    if (currentSize != n || !current) {
        current.reset();
        current = std::make_unique<Program>(n);
        currentSize = n;
    }
    return *current;
}

// The window's menu item of that name, looked up outside the timed loop.
QAction* menuItem(Program& p, const char* name) {
    return p.w().findChild<QAction*>(QString::fromLatin1(name));
}

void BM_Sort(benchmark::State& state, const char* item) {
    Program& p = program(static_cast<int>(state.range(0)));
    QAction* sort = menuItem(p, item);
    for (auto _ : state) {
        state.PauseTiming();
        p.shuffle();
        state.ResumeTiming();
        sort->trigger();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SortByName(benchmark::State& state) {
    BM_Sort(state, "byName1");
}
void BM_SortByCompany(benchmark::State& state) {
    BM_Sort(state, "byCompany1");
}
void BM_SortByCategory(benchmark::State& state) {
    BM_Sort(state, "byCategory1");
}

// 50,000 contacts spread evenly over the list, whatever its size.
void BM_Delete50000(benchmark::State& state) {
    Program& p = program(static_cast<int>(state.range(0)));
    const int stride = static_cast<int>(state.range(0) / 50000);
    QAction* remove = menuItem(p, "Delete1");
    for (auto _ : state) {
        state.PauseTiming();
        p.refill();
        p.selectEvery(stride);
        prompts::queueAnswer(prompts::Answer::Yes);
        state.ResumeTiming();
        remove->trigger();
        state.PauseTiming();
        const bool allGone = p.list().count() == state.range(0) - 50000;
        state.ResumeTiming();
        if (!allGone) {
            state.SkipWithError("not every selected contact went");
            break;
        }
    }
    p.refill();  // after the loop: no longer timed
}

// From every tenth contact selected (as Find Next leaves it) and, the
// hardest case, from every other one: second argument.
void BM_SelectAll(benchmark::State& state) {
    Program& p = program(static_cast<int>(state.range(0)));
    QAction* selectAll = menuItem(p, "SelectAll1");
    for (auto _ : state) {
        state.PauseTiming();
        p.selectEvery(static_cast<int>(state.range(1)));
        state.ResumeTiming();
        selectAll->trigger();
    }
}

void BM_InvertSelection(benchmark::State& state) {
    Program& p = program(static_cast<int>(state.range(0)));
    QAction* invert = menuItem(p, "InvertSelection1");
    for (auto _ : state) {
        state.PauseTiming();
        p.selectEvery(static_cast<int>(state.range(1)));
        state.ResumeTiming();
        invert->trigger();
    }
}

void BM_QuickFindNoMatch(benchmark::State& state) {
    Program& p = program(static_cast<int>(state.range(0)));
    QWidget* area = p.w().centralWidget();
    area->findChild<QComboBox*>(QStringLiteral("ComboBox1"))
        ->setCurrentText(QStringLiteral("Name"));
    auto* edit = area->findChild<QLineEdit*>(QStringLiteral("Edit3"));
    int k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        edit->setText(QStringLiteral("Zz"));
        Program::settle();
        state.ResumeTiming();
        // One more character typed: the change handler runs once.
        edit->setText(k++ % 2 ? QStringLiteral("Zzq") : QStringLiteral("Zzx"));
    }
    edit->clear();
}

void BM_FindNextEveryTenth(benchmark::State& state) {
    Program& p = program(static_cast<int>(state.range(0)));
    menuItem(p, "Find1")->trigger();
    auto* dialog = p.w().findChild<FindDialog*>(QStringLiteral("FindDialog1"));
    dialog->setFindText(QStringLiteral("30 4242"));
    dialog->setMatchCase(false);
    for (auto _ : state) {
        state.PauseTiming();
        p.list().clearSelection();
        Program::settle();
        state.ResumeTiming();
        emit dialog->findNext();
        state.PauseTiming();
        const bool right = p.list().selectedCount() == (state.range(0) + 9) / 10;
        state.ResumeTiming();
        if (!right) {
            state.SkipWithError("Find Next found the wrong number");
            break;
        }
    }
    dialog->hide();
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
    b->ReportAggregatesOnly(true);
}

void sizesAndStrides(benchmark::internal::Benchmark* b) {
    b->ArgNames({"contacts", "stride"});
    for (int stride : {10, 2})
        for (int n : {100000, 1000000})
            b->Args({n, stride});
    b->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_SortByName)->Apply(sizes)->UseRealTime();
BENCHMARK(BM_SortByCompany)->Apply(sizes)->UseRealTime();
BENCHMARK(BM_SortByCategory)->Apply(sizes)->UseRealTime();
BENCHMARK(BM_Delete50000)->Apply(sizes);
BENCHMARK(BM_SelectAll)->Apply(sizesAndStrides);
BENCHMARK(BM_InvertSelection)->Apply(sizesAndStrides);
BENCHMARK(BM_QuickFindNoMatch)->Apply(sizes);
BENCHMARK(BM_FindNextEveryTenth)->Apply(sizes);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    prepareApplication(app);
    prompts::enableTestMode();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    currentProgram().reset();
    return 0;
}
