// SPDX-License-Identifier: GPL-3.0-or-later
// Peak memory of importing a card with one huge value (100 MB), as resident
// memory above the import's start ("peak_MB"), against the value's size
// ("per_value_byte"), and beyond what a skipped value of the same size (a
// PHOTO) costs, measured in the same iteration ("beyond_photo_per_value_byte":
// the value's conversion; the aim is at most about 2). Each import runs in a
// child process of its own, whose peak the kernel keeps.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/exchange/vcard.h"
#include "core/model/phonebooklist.h"
#include "core/model/statusreporter.h"

namespace {

constexpr size_t kValueBytes = 100 * 1000 * 1000;

enum Shape { CharsetName, PlainName, QuotedPrintableCharsetName, Photo };

const char* headOf(Shape shape) {
    switch (shape) {
        case CharsetName:
            return "FN;CHARSET=ISO-8859-1:";
        case PlainName:
            return "FN:";
        case QuotedPrintableCharsetName:
            return "FN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:";
        case Photo:
            return "PHOTO;ENCODING=b;TYPE=JPEG:";
    }
    return "";
}

// A card with one value of kValueBytes bytes of the given shape.
QString writeCard(const QTemporaryDir& dir, Shape shape) {
    const QString name = dir.filePath(QStringLiteral("huge%1.vcf").arg(int(shape)));
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly))
        std::abort();
    f.write("BEGIN:VCARD\r\nVERSION:2.1\r\n");
    f.write(headOf(shape));
    // Letters above 0x7F (two bytes each in UTF-8) where a charset converts
    // them, "=E9" where quoted-printable carries them, base64 for a photo.
    const char unit = shape == Photo ? 'A' : '\xE9';
    std::string chunk(1 << 20, unit);
    if (shape == QuotedPrintableCharsetName)
        for (size_t i = 0; i + 3 <= chunk.size(); i += 3)
            std::memcpy(&chunk[i], "=E9", 3);
    for (size_t left = kValueBytes; left > 0;) {
        const size_t n = std::min(left, chunk.size());
        f.write(chunk.data(), static_cast<qint64>(n));
        left -= n;
    }
    f.write("\r\nTEL:1\r\nEND:VCARD\r\n");
    return name;
}

// A field of /proc/self/status, in KiB.
long statusKiB(const char* field) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr)
        return -1;
    char line[256];
    long value = -1;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::strncmp(line, field, n) == 0 && line[n] == ':')
            value = std::atol(line + n + 1);
    std::fclose(f);
    return value;
}

// The peak resident memory of importing the file above the child's start, in KiB.
long peakOfImport(const QString& file) {
    int fds[2];
    if (::pipe(fds) != 0)
        std::abort();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // Clears the peak the child took over from its parent.
        if (FILE* c = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", c);
            std::fclose(c);
        }
        const long start = statusKiB("VmRSS");
        PhonebookList list;
        NullStatusReporter quiet;
        ImportVCards(list, file, quiet);
        long peak = statusKiB("VmHWM") - start;
        if (list.count() != 1)
            peak = -1;
        if (::write(fds[1], &peak, sizeof peak) != sizeof peak)
            ::_exit(1);
        ::_exit(0);
    }
    ::close(fds[1]);
    long peak = -1;
    if (::read(fds[0], &peak, sizeof peak) != sizeof peak)
        peak = -1;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return peak;
}

void BM_HugeVCardValue(benchmark::State& state) {
    QTemporaryDir dir;
    const QString file = writeCard(dir, static_cast<Shape>(state.range(0)));
    const QString photo = writeCard(dir, Photo);
    long peak = 0, photoPeak = 0;
    for (auto _ : state) {
        peak = peakOfImport(file);
        photoPeak = peakOfImport(photo);
        if (peak < 0 || photoPeak < 0)
            state.SkipWithError("the child could not read the file");
    }
    auto bytes = [](long kib) { return static_cast<double>(kib) * 1024; };
    state.counters["peak_MB"] = bytes(peak) / 1e6;
    state.counters["per_value_byte"] = bytes(peak) / kValueBytes;
    // What the value costs beyond reading its line: the conversion.
    state.counters["beyond_photo_per_value_byte"] = (bytes(peak) - bytes(photoPeak)) / kValueBytes;
}

}  // namespace

BENCHMARK(BM_HugeVCardValue)
    ->ArgName("shape")
    ->Arg(CharsetName)
    ->Arg(PlainName)
    ->Arg(QuotedPrintableCharsetName)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
