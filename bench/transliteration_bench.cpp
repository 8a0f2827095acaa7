// SPDX-License-Identifier: GPL-3.0-or-later
// What a paste into quick find costs before the search starts: the pasted
// text turned into the contacts' bytes, where every character Windows-1252
// cannot hold takes its Latin form. The text mixes Han, Hangul, emoji,
// combining accents, Cyrillic and Latin, in pieces of a few characters, as a
// paste from a chat or a web page does. Sizes of 16,384 and 32,767 UTF-16
// units (the longest text the quick-find field takes). Aims: at most 100 ms
// at 32,767, and the larger text at most about twice the smaller one's time.
#include <benchmark/benchmark.h>

#include <QString>

#include <iterator>
#include <string>

#include "core/model/ansicodec.h"

namespace {

// `units` UTF-16 units of mixed scripts; never ends inside a surrogate pair.
QString mixedText(qsizetype units) {
    static const char16_t* const pieces[] = {
        u"王伟 ",        u"😀",       u"e\u0301 ",  u"Иван Петров ",
        u"Smith, John ", u"김민준 ", u"🎉👍 ",       u"a\u0308o\u0302 ",
        u"東京都 ",      u"Ελένη ",  u"Łukasz ",   u"Müller ",
        u"n\u0303 ",     u"🇩🇪 ",     u"Ярослава ", u"北京市朝阳区 ",
    };
    QString text;
    text.reserve(units);
    for (size_t i = 0; text.size() < units; ++i) {
        const QStringView piece(pieces[i % std::size(pieces)]);
        for (QChar c : piece) {
            if (text.size() == units || (c.isHighSurrogate() && text.size() + 1 == units))
                break;
            text.append(c);
        }
    }
    return text;
}

void BM_QuickFindPaste(benchmark::State& state) {
    const QString text = mixedText(static_cast<qsizetype>(state.range(0)));
    // The first text of a script loads that script's rules; a paste after
    // the first is what is timed.
    benchmark::DoNotOptimize(ansi::encode(text));
    for (auto _ : state) {
        // Quick find hands the field's text to the codec as it stands.
        const std::string bytes = ansi::encode(text);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["units"] = static_cast<double>(text.size());
}
BENCHMARK(BM_QuickFindPaste)
    ->ArgName("units")
    ->Arg(16384)
    ->Arg(32767)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
