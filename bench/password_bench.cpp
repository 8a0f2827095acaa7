// SPDX-License-Identifier: GPL-3.0-or-later
// What the password costs the user: the check behind the prompt (start-up
// and every guarded restore) and the hash made at the options dialog's OK
// and at exit for a plain stored password. Also the settings file's parse,
// which runs once at start-up.
#include <benchmark/benchmark.h>

#include <string>

#include "core/settings/password.h"
#include "core/settings/profilefile.h"

static void BM_CheckPassword(benchmark::State& state) {
    const std::string stored = HashPassword("OPEN SESAME");
    for (auto _ : state)
        benchmark::DoNotOptimize(CheckPassword("OPEN SESAME", stored));
}
BENCHMARK(BM_CheckPassword)->Unit(benchmark::kMillisecond);

static void BM_HashPassword(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(HashPassword("OPEN SESAME"));
}
BENCHMARK(BM_HashPassword)->Unit(benchmark::kMillisecond);

static void BM_ParseSettingsFile(benchmark::State& state) {
    ProfileFile f;
    for (const char* s : {"Window", "Password", "Modem", "Formatting", "Run", "Print"})
        for (int k = 0; k < 8; ++k)
            f.writeString(s, "Key" + std::to_string(k), std::string(40, 'v'));
    const std::string text = f.text();
    for (auto _ : state) {
        ProfileFile p{text};
        benchmark::DoNotOptimize(p.readInteger("Print", "Key7", 0));
    }
}
BENCHMARK(BM_ParseSettingsFile)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
