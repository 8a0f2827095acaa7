// SPDX-License-Identifier: GPL-3.0-or-later
// Binding of card store entries to a phonebook file's records at a load: a
// million records, a hundred thousand entries (every tenth contact keeps a
// card; aim: well under a second in every case):
//  - every record where it was (the usual load: each entry binds at once);
//  - the first record deleted elsewhere, so that every entry has moved by one;
//  - the file sorted elsewhere (the records shuffled), every entry by content;
// and the hash of a million records, which the load works out beside them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "core/cards/cardbinding.h"
#include "core/model/phonebookfile.h"

namespace {

constexpr size_t kRecords = 1000000;
constexpr size_t kEveryNth = 10;

// Distinct records' hashes, and an entry for every tenth record.
struct Phonebook {
    std::vector<uint64_t> hashes;
    std::vector<EntryPlace> entries;
};

Phonebook phonebook() {
    Phonebook p;
    std::mt19937_64 random(21);
    p.hashes.resize(kRecords);
    for (uint64_t& h : p.hashes)
        h = random();
    for (size_t r = 0; r < kRecords; r += kEveryNth) {
        p.entries.push_back(EntryPlace{p.entries.size(), static_cast<int>(r), p.hashes[r]});
    }
    return p;
}

void runBinding(benchmark::State& state, const Phonebook& p, const std::vector<uint64_t>& hashes) {
    size_t aside = 0;
    for (auto _ : state) {
        Binding b = bindEntries(hashes, p.entries, p.entries.size());
        aside = b.aside.size();
        benchmark::DoNotOptimize(b);
    }
    state.counters["aside"] = static_cast<double>(aside);
}

void BM_BindInPlace(benchmark::State& state) {
    const Phonebook p = phonebook();
    runBinding(state, p, p.hashes);
}

void BM_BindFirstRecordDeleted(benchmark::State& state) {
    const Phonebook p = phonebook();
    const std::vector<uint64_t> hashes(p.hashes.begin() + 1, p.hashes.end());
    runBinding(state, p, hashes);
}

void BM_BindSortedElsewhere(benchmark::State& state) {
    const Phonebook p = phonebook();
    std::vector<uint64_t> hashes = p.hashes;
    std::shuffle(hashes.begin(), hashes.end(), std::mt19937_64(7));
    runBinding(state, p, hashes);
}

void BM_HashRecords(benchmark::State& state) {
    std::vector<unsigned char> file(kRecords * kRecordSize);
    std::mt19937 random(21);
    std::generate(file.begin(), file.end(), [&] { return static_cast<unsigned char>(random()); });
    std::vector<uint64_t> hashes(kRecords);
    for (auto _ : state) {
        for (size_t r = 0; r < kRecords; ++r)
            hashes[r] = recordHash(file.data() + r * kRecordSize);
        benchmark::DoNotOptimize(hashes.data());
    }
}

}  // namespace

BENCHMARK(BM_BindInPlace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BindFirstRecordDeleted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BindSortedElsewhere)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashRecords)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
