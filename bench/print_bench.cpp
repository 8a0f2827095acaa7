// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the print's preparation, without a printer:
//  - MeasurePrintColumns over 100,000 and 1,000,000 contacts, timed in the
//    same iteration as one plain pass that reads the same five texts of every
//    contact ("ratio"; the aim is at most 1);
//  - the layout of a 100,000-line print (line texts, cutting, page breaks)
//    with the metrics of a 10-point fixed-pitch font on an A4 page at 1200
//    dots per inch, with every line wider than the page (aim: under 1 s).
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/commands/printlayout.h"
#include "core/model/phonebooklist.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

PhonebookList& phonebook(int n) {
    static std::map<int, std::unique_ptr<PhonebookList>> made;
    auto& l = made[n];
    if (!l) {
        l = std::make_unique<PhonebookList>();
        std::vector<Contact> batch;
        batch.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            std::string k = std::to_string(i);
            batch.push_back(Contact::make("Mueller, Anna " + k, "Nordlicht Versicherung AG",
                                          "+49 30 " + k, i % 3 ? "+49 30 " + k + "-9" : "",
                                          "anna.mueller" + k + "@example.de",
                                          "Hauptstrasse " + k + ", 10115 Berlin"));
        }
        l->appendMany(std::move(batch));
    }
    return *l;
}

class CountingSink : public PrintSink {
public:
    void newPage() override { ++pages; }
    void drawText(double, double, std::string_view text) override { chars += text.size(); }
    size_t chars = 0;
    int pages = 1;
};

void BM_MeasurePrintColumns(benchmark::State& state) {
    const PhonebookList& list = phonebook(static_cast<int>(state.range(0)));
    double measureMs = 0, passMs = 0;
    // The two take turns in going first, so that neither profits from the
    // other having brought the contacts into the cache.
    bool measureFirst = false;
    for (auto _ : state) {
        measureFirst = !measureFirst;
        for (int turn = 0; turn < 2; ++turn) {
            auto t = Clock::now();
            if ((turn == 0) == measureFirst) {
                PrintWidths w = MeasurePrintColumns(list);
                benchmark::DoNotOptimize(w);
                measureMs += msSince(t);
            } else {
                size_t total = 0;
                for (const Contact& c : list.contacts())
                    total += c.name().size() + c.company().size() + c.phone().size() +
                             c.fax().size() + c.email().size();
                benchmark::DoNotOptimize(total);
                passMs += msSince(t);
            }
        }
    }
    state.counters["measure_ms"] =
        benchmark::Counter(measureMs, benchmark::Counter::kAvgIterations);
    state.counters["pass_ms"] = benchmark::Counter(passMs, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = measureMs / passMs;
}

void BM_LayoutOf100000Lines(benchmark::State& state) {
    const PhonebookList& list = phonebook(100000);
    PrintMetrics m;
    m.advance.fill(100);  // 10 points at 1200 dpi, 0.6 em
    m.textHeight = 195;
    m.pageWidth = 9583;
    m.pageHeight = 13699;
    const PrintColumns all{true, true, true, true};
    CountingSink sink;
    for (auto _ : state) {
        sink = CountingSink();
        PrintLayout layout(m, sink);
        layoutPrint(list, false, all, MeasurePrintColumns(list), layout);
        benchmark::DoNotOptimize(sink.chars);
    }
    state.counters["pages"] = sink.pages;
}

}  // namespace

BENCHMARK(BM_MeasurePrintColumns)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutOf100000Lines)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
