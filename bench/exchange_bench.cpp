// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the CSV exchange at 100,000 and 1,000,000 contacts of ordinary
// length, each timed in the same iteration as the phonebook file operation
// it is held against ("ratio" counters; the aim is at most 2):
//  - ImportContacts of an exported CSV file against LoadPhonebook of the
//    same contacts, both into an empty list;
//  - ExportContacts against SavePhonebook of the same list;
//  - ImportVCards against ImportContacts of the same contacts (aim: at most
//    3), and ExportVCards against ExportContacts (aim: at most 2).
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/cards/cardbook.h"
#include "core/exchange/csvexchange.h"
#include "core/exchange/vcard.h"
#include "core/model/phonebookfile.h"
#include "core/model/phonebooklist.h"
#include "core/model/statusreporter.h"
#include "windowlikereporter.h"

namespace {

using Clock = std::chrono::steady_clock;

// Gives fractional milliseconds, so the sums the benchmarks build from many calls lose nothing to
// rounding. The steady clock never steps back, so a difference cannot be negative.
double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Draws everything from the caller's generator, so one seed repeats the same contacts within a
// build. The order in which the arguments of a call are evaluated is up to the compiler, so
// another compiler may give other contacts for that seed.
Contact ordinaryContact(std::mt19937& rng) {
    static const char* first[] = {"Anna", "Bernd", "Claudia", "Dieter", "Elisabeth", "Frank"};
    static const char* last[] = {"Mueller", "Schmidt", "Schneider", "Fischer", "Weber", "Meyer"};
    // The quotation marks and the comma in two of these names force quoting in a comma-separated
    // file, as do the commas in every name and address below. The CSV side is thus timed with its
    // quoting work.
    static const char* firms[] = {"Bauer & Soehne GmbH", "Nordlicht Versicherung AG",
                                  "Cafe am Markt", "Hotel \"Seeblick\"", "Kanzlei Roth, Partner"};
    static const char* streets[] = {"Hauptstrasse", "Bahnhofstrasse", "Gartenweg", "Lindenallee"};
    auto pick = [&rng](const auto& arr) { return std::string(arr[rng() % std::size(arr)]); };
    std::string f = pick(first), l = pick(last);
    // The area code runs from 30 to 999 and the number from 1000000 to 9999999, so the second part
    // has seven digits in every contact.
    std::string number =
        "+49 " + std::to_string(30 + rng() % 970) + " " + std::to_string(1000000 + rng() % 9000000);
    // A remainder of 1 or 2 gives a fax number, 0 leaves it empty, so about one contact in three
    // has none.
    return Contact::make(l + ", " + f, pick(firms), number, rng() % 3 ? number + "-9" : "",
                         f + "." + l + "@example.de",
                         pick(streets) + " " + std::to_string(1 + rng() % 200) + ", 10115 Berlin",
                         0);
}

// One set of contacts in four forms: in memory and as three files written from that list. A null
// list marks an entry that is not built yet.
struct Fixture {
    std::unique_ptr<PhonebookList> list;
    QString tvd, csv, vcf;
};

// Created at the first call and removed with its contents when the program ends, so paths from it
// hold for all benchmarks.
QTemporaryDir& workDir() {
    static QTemporaryDir dir;
    return dir;
}

// Builds the contacts and files of a size once and keeps them until the program ends. The
// benchmarks call it before their loops, so the building is not timed, even when the library calls
// a benchmark again with more iterations. References stay valid when another size is added,
// because a std::map does not move its elements.
Fixture& fixture(int n) {
    static std::map<int, Fixture> made;
    Fixture& f = made[n];
    if (!f.list) {
        // The size is the seed, so the smaller list is not simply the start of the larger one.
        std::mt19937 rng(static_cast<unsigned>(n));
        std::vector<Contact> batch;
        batch.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            batch.push_back(ordinaryContact(rng));
        f.list = std::make_unique<PhonebookList>();
        f.list->appendMany(std::move(batch));
        f.tvd = workDir().filePath(QStringLiteral("bench%1.tvd").arg(n));
        f.csv = workDir().filePath(QStringLiteral("bench%1.csv").arg(n));
        NullStatusReporter quiet;
        SavePhonebook(*f.list, f.tvd, quiet);
        ExportContacts(*f.list, f.csv, ',', quiet);
        f.vcf = workDir().filePath(QStringLiteral("bench%1.vcf").arg(n));
        ExportVCards(*f.list, f.vcf, quiet);
    }
    return f;
}

void BM_ImportAgainstLoad(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    NullStatusReporter quiet;
    double importMs = 0, loadMs = 0;
    for (auto _ : state) {
        // Each list goes before the other is made, so that both start from
        // the same state of the heap.
        auto list = std::make_unique<PhonebookList>();
        auto t = Clock::now();
        LoadPhonebook(*list, f.tvd, quiet);
        loadMs += msSince(t);
        benchmark::DoNotOptimize(list->count());
        // The loaded list is freed while the timing is paused. The sums have their own clock,
        // which is why t must be set again after this pause.
        state.PauseTiming();
        list = std::make_unique<PhonebookList>();
        state.ResumeTiming();
        t = Clock::now();
        ImportContacts(*list, f.csv, ',', quiet);
        importMs += msSince(t);
        benchmark::DoNotOptimize(list->count());
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
    // The sum is divided by the number of iterations, while the ratio takes the undivided sums.
    // With 4 iterations, 1200 ms of import and 800 ms of load give 300, 200 and a ratio of 1.5.
    state.counters["import_ms"] = benchmark::Counter(importMs, benchmark::Counter::kAvgIterations);
    state.counters["load_ms"] = benchmark::Counter(loadMs, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = importMs / loadMs;
}

void BM_ExportAgainstSave(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    NullStatusReporter quiet;
    const QString out = workDir().filePath(QStringLiteral("out.csv"));
    const QString tvd = workDir().filePath(QStringLiteral("out.tvd"));
    double exportMs = 0, saveMs = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        SavePhonebook(*f.list, tvd, quiet);
        saveMs += msSince(t);
        // Restarted so that the save just measured does not count towards the export.
        t = Clock::now();
        ExportContacts(*f.list, out, ',', quiet);
        exportMs += msSince(t);
    }
    state.counters["export_ms"] = benchmark::Counter(exportMs, benchmark::Counter::kAvgIterations);
    state.counters["save_ms"] = benchmark::Counter(saveMs, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = exportMs / saveMs;
}

// Both imports get a card book here, unlike the CSV import in BM_ImportAgainstLoad, so the csv_ms
// figure and that import_ms figure do not measure the same work.
void BM_VCardImportAgainstCsvImport(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    NullStatusReporter quiet;
    double vcardMs = 0, csvMs = 0;
    for (auto _ : state) {
        auto list = std::make_unique<PhonebookList>();
        auto t = Clock::now();
        {
            // Its block closes before the clock is read, so the destruction of this card book
            // counts in csvMs.
            CardBook cards;
            ImportContacts(*list, f.csv, ',', quiet, &cards);
        }
        csvMs += msSince(t);
        benchmark::DoNotOptimize(list->count());
        state.PauseTiming();
        list = std::make_unique<PhonebookList>();
        state.ResumeTiming();
        t = Clock::now();
        {
            // The cards kept as the program keeps them, until the list goes.
            CardBook cards;
            ImportVCards(*list, f.vcf, quiet, &cards);
            // Read before the block closes, so the destruction of the card book is not in vcardMs.
            // The pause that follows keeps it out of the library's own time as well.
            vcardMs += msSince(t);
            state.PauseTiming();
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(list->count());
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
    state.counters["vcard_ms"] = benchmark::Counter(vcardMs, benchmark::Counter::kAvgIterations);
    state.counters["csv_ms"] = benchmark::Counter(csvMs, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = vcardMs / csvMs;
}

// The longest time between two moments that let events through while a
// vCard file is imported as Tools > Import does, its cards kept (aim: at
// most 50 ms, as the load and the save).
void BM_EventGapDuringVCardImport(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    double worst = 0;
    for (auto _ : state) {
        auto list = std::make_unique<PhonebookList>();
        // Held by pointer so that it can be released at a chosen point, inside the pause below and
        // after the list.
        auto cards = std::make_unique<CardBook>();
        WindowLikeReporter status;
        ImportVCards(*list, f.vcf, status, cards.get());
        status.finish();
        // Keeps the maximum over all iterations, not an average: gaps of 30, 45 and 38 ms are
        // reported as 45. The reporter is new in each iteration, and its figure is read only after
        // finish().
        worst = std::max(worst, status.maxEventGapMs);
        state.PauseTiming();
        list.reset();
        cards.reset();
        state.ResumeTiming();
    }
    state.counters["max_event_gap_ms"] = worst;
}

// No card source is passed to ExportVCards, so this covers contacts without kept cards;
// BM_ExportKeptCards measures the export with them.
void BM_VCardExportAgainstCsvExport(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    NullStatusReporter quiet;
    // The same path as in BM_ExportAgainstSave, so neither benchmark may count on what the other
    // left there.
    const QString csv = workDir().filePath(QStringLiteral("out.csv"));
    const QString vcf = workDir().filePath(QStringLiteral("out.vcf"));
    double vcardMs = 0, csvMs = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        ExportContacts(*f.list, csv, ',', quiet);
        csvMs += msSince(t);
        t = Clock::now();
        ExportVCards(*f.list, vcf, quiet);
        vcardMs += msSince(t);
    }
    state.counters["vcard_ms"] = benchmark::Counter(vcardMs, benchmark::Counter::kAvgIterations);
    state.counters["csv_ms"] = benchmark::Counter(csvMs, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = vcardMs / csvMs;
}

}  // namespace

// Each Arg is a run of its own and arrives as state.range(0). The first benchmark to ask for a
// size builds its fixture, whichever that is when a filter selects only some.
BENCHMARK(BM_ImportAgainstLoad)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportAgainstSave)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VCardImportAgainstCsvImport)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventGapDuringVCardImport)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VCardExportAgainstCsvExport)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
