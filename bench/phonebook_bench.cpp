// SPDX-License-Identifier: GPL-3.0-or-later
// Speed and memory of the phonebook file at 100,000 and 1,000,000 contacts
// of realistic length:
//  - LoadPhonebook into a list and SavePhonebook, each timed in the same
//    iteration as plain read()/write() of the same bytes ("ratio" counters;
//    the aim is at most 4). Reads are measured into a reused 1 MiB buffer
//    and into one new buffer of the file's size; writes with and without
//    the sync that the save does;
//  - memory above an empty phonebook per contact, heap and resident (aim: at
//    most 120 bytes);
//  - the longest time between two moments that let events through while a
//    million contacts load or save, with a reporter that lets them through
//    every 30 ms as the main window does (aim: at most 50 ms).
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/model/pagebuffer.h"
#include "core/model/phonebookfile.h"
#include "core/model/phonebooklist.h"
#include "core/model/statusreporter.h"
#include "windowlikereporter.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Contacts as an office phonebook holds them: names, companies, street
// addresses, international numbers and mail addresses of ordinary length.
Contact realisticContact(std::mt19937& rng) {
    static const char* first[] = {"Anna",  "Bernd",    "Claudia", "Dieter",  "Elisabeth",
                                  "Frank", "Gabriele", "Hans",    "Ingrid",  "Juergen",
                                  "Karin", "Lothar",   "Monika",  "Norbert", "Petra"};
    static const char* last[] = {"Mueller", "Schmidt", "Schneider", "Fischer", "Weber",
                                 "Meyer",   "Wagner",  "Becker",    "Schulz",  "Hoffmann",
                                 "Koch",    "Richter", "Klein",     "Wolf",    "Schroeder"};
    static const char* firms[] = {"Bauer & Soehne GmbH",  "Nordlicht Versicherung AG",
                                  "Stadtwerke Rheinfeld", "Cafe am Markt",
                                  "Hotel Seeblick",       "TSV Blau-Weiss 1898 e.V.",
                                  "Kanzlei Roth",         "Autohaus Lindner KG"};
    static const char* streets[] = {"Hauptstrasse", "Bahnhofstrasse", "Gartenweg",
                                    "Lindenallee",  "Am Schlossberg", "Kirchplatz"};
    static const char* towns[] = {"10115 Berlin", "80331 Muenchen", "50667 Koeln", "20095 Hamburg",
                                  "70173 Stuttgart"};
    auto pick = [&rng](const auto& arr) { return std::string(arr[rng() % std::size(arr)]); };
    std::string f = pick(first), l = pick(last);
    std::string number = std::to_string(1000000 + rng() % 9000000);
    std::string area = std::to_string(30 + rng() % 970);
    return Contact::make(l + ", " + f, pick(firms), "+49 " + area + " " + number,
                         rng() % 3 ? "+49 " + area + " " + number + "-9" : std::string(),
                         f + "." + l + "@example.de",
                         pick(streets) + " " + std::to_string(1 + rng() % 200) + ", " + pick(towns),
                         static_cast<int>(rng() % kCategoryCount));
}

QTemporaryDir& workDir() {
    static QTemporaryDir dir;
    return dir;
}

// One list of n contacts and its file, made once per size.
struct Fixture {
    std::unique_ptr<PhonebookList> list;
    QString file;
    std::string bytes;
};

Fixture& fixture(int n) {
    static std::map<int, Fixture> made;
    Fixture& f = made[n];
    if (!f.list) {
        std::mt19937 rng(static_cast<unsigned>(n));
        std::vector<Contact> batch;
        batch.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            batch.push_back(realisticContact(rng));
        f.list = std::make_unique<PhonebookList>();
        f.list->appendMany(std::move(batch));
        f.file = workDir().filePath(QStringLiteral("TELVA%1.TVD").arg(n));
        NullStatusReporter quiet;
        SavePhonebook(*f.list, f.file, quiet);
        f.bytes.resize(static_cast<size_t>(n) * kRecordSize);
        unsigned char* p = reinterpret_cast<unsigned char*>(f.bytes.data());
        for (int i = 0; i < n; ++i)
            encodeRecord(*f.list->contactAt(i), p + static_cast<size_t>(i) * kRecordSize);
    }
    return f;
}

void plainRead(const QString& file) {
    int fd = ::open(file.toStdString().c_str(), O_RDONLY | O_CLOEXEC);
    // On a page boundary, as the load's own buffer: the kernel copies into
    // it at its best speed.
    static PageBuffer buf(1 << 20);
    while (::read(fd, buf.data(), buf.size()) > 0) {
    }
    ::close(fd);
}

// The whole file into one new buffer of its size, so that the bytes end up
// in memory as the contacts do (fresh pages cost as much as the copying).
void plainReadWhole(const QString& file, size_t size) {
    int fd = ::open(file.toStdString().c_str(), O_RDONLY | O_CLOEXEC);
    auto buf = std::make_unique_for_overwrite<char[]>(size);
    size_t got = 0;
    while (got < size) {
        ssize_t n = ::read(fd, buf.get() + got, size - got);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    benchmark::DoNotOptimize(buf[size / 2]);
    ::close(fd);
}

// The same bytes written in 1 MiB pieces, optionally synced as the save does.
void plainWrite(const QString& file, const std::string& bytes, bool sync) {
    int fd = ::open(file.toStdString().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (size_t at = 0; at < bytes.size(); at += 1 << 20) {
        size_t n = std::min<size_t>(1 << 20, bytes.size() - at);
        if (::write(fd, bytes.data() + at, n) != static_cast<ssize_t>(n))
            std::abort();
    }
    if (sync)
        ::fsync(fd);
    ::close(fd);
}

void BM_LoadPhonebook(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Fixture& f = fixture(n);
    double loadMs = 0, readMs = 0, wholeMs = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        plainRead(f.file);
        readMs += msSince(t);
        t = Clock::now();
        plainReadWhole(f.file, f.bytes.size());
        wholeMs += msSince(t);

        PhonebookList list;
        WindowLikeReporter status;
        t = Clock::now();
        LoadPhonebook(list, f.file, status);
        double ms = msSince(t);
        loadMs += ms;
        state.SetIterationTime(ms / 1000);
        if (list.count() != n)
            state.SkipWithError("wrong count");
    }
    state.counters["load_ms"] = loadMs / static_cast<double>(state.iterations());
    state.counters["read_ms"] = readMs / static_cast<double>(state.iterations());
    state.counters["read_whole_ms"] = wholeMs / static_cast<double>(state.iterations());
    state.counters["ratio"] = loadMs / readMs;
    state.counters["ratio_whole"] = loadMs / wholeMs;
}

void BM_SavePhonebook(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Fixture& f = fixture(n);
    const QString target = workDir().filePath(QStringLiteral("save.tvd"));
    const QString plain = workDir().filePath(QStringLiteral("plain.tvd"));
    double saveMs = 0, syncedMs = 0, unsyncedMs = 0;
    for (auto _ : state) {
        // Unsynced first, then synced, so that no dirty data of one write
        // is left for the next one's sync to wait for.
        auto t = Clock::now();
        plainWrite(plain, f.bytes, false);
        unsyncedMs += msSince(t);
        ::sync();
        t = Clock::now();
        plainWrite(plain, f.bytes, true);
        syncedMs += msSince(t);

        WindowLikeReporter status;
        t = Clock::now();
        SavePhonebook(*f.list, target, status);
        double ms = msSince(t);
        saveMs += ms;
        state.SetIterationTime(ms / 1000);
    }
    const double it = static_cast<double>(state.iterations());
    state.counters["save_ms"] = saveMs / it;
    state.counters["write_sync_ms"] = syncedMs / it;
    state.counters["write_nosync_ms"] = unsyncedMs / it;
    state.counters["ratio"] = saveMs / syncedMs;
    state.counters["ratio_nosync"] = saveMs / unsyncedMs;
}

// Heap and resident memory above an empty phonebook, per contact, after the
// phonebook file was loaded into the list.
void BM_MemoryPerContact(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Fixture& f = fixture(n);
    auto rssBytes = [] {
        long pages = 0, resident = 0;
        if (FILE* s = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(s, "%ld %ld", &pages, &resident) != 2)
                resident = 0;
            std::fclose(s);
        }
        return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
    };
    double heap = 0, rss = 0;
    for (auto _ : state) {
        ::malloc_trim(0);
        auto list = std::make_unique<PhonebookList>();
        // Large blocks come from mmap and count apart from the heap proper.
        auto heapBytes = [] {
            const auto m = ::mallinfo2();
            return m.uordblks + m.hblkhd;
        };
        size_t heapBefore = heapBytes();
        double rssBefore = rssBytes();
        NullStatusReporter quiet;
        LoadPhonebook(*list, f.file, quiet);
        ::malloc_trim(0);
        heap = static_cast<double>(heapBytes() - heapBefore) / n;
        rss = (rssBytes() - rssBefore) / n;
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
    state.counters["heap_bytes_per_contact"] = heap;
    state.counters["rss_bytes_per_contact"] = rss;
}

void BM_EventGapDuringLoad(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Fixture& f = fixture(n);
    double worst = 0, worstCall = 0;
    int shown = 0;
    for (auto _ : state) {
        PhonebookList list;
        WindowLikeReporter status(true);
        LoadPhonebook(list, f.file, status);
        status.finish();
        worst = std::max(worst, status.maxEventGapMs);
        worstCall = std::max(worstCall, status.maxCallGapMs);
        shown = status.countsShown;
    }
    state.counters["max_event_gap_ms"] = worst;
    state.counters["max_call_gap_ms"] = worstCall;
    state.counters["counts_shown"] = shown;
}

void BM_EventGapDuringSave(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Fixture& f = fixture(n);
    const QString target = workDir().filePath(QStringLiteral("gap.tvd"));
    double worst = 0, worstCall = 0;
    int shown = 0;
    for (auto _ : state) {
        WindowLikeReporter status(true);
        SavePhonebook(*f.list, target, status);
        status.finish();
        worst = std::max(worst, status.maxEventGapMs);
        worstCall = std::max(worstCall, status.maxCallGapMs);
        shown = status.countsShown;
    }
    state.counters["max_event_gap_ms"] = worst;
    state.counters["max_call_gap_ms"] = worstCall;
    state.counters["counts_shown"] = shown;
}

BENCHMARK(BM_LoadPhonebook)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavePhonebook)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryPerContact)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventGapDuringLoad)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventGapDuringSave)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
