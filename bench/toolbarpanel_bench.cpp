// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of the bars and pictures: one paint of a toolbar panel as wide as a
// large screen (a fill and at most eight lines, nothing cached), and cutting
// the two category strips at start-up.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "gui/widgets/imagelists.h"
#include "gui/widgets/toolbarpanel.h"

namespace {

void BM_ToolbarPanelPaint(benchmark::State& state) {
    ToolbarPanel panel;
    panel.resize(static_cast<int>(state.range(0)), 30);
    const bool all = state.range(1) != 0;
    panel.setLeftBevel(all);
    panel.setRightBevel(all);
    panel.setBottomBevel(all);
    QImage target(panel.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        panel.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_ToolbarPanelPaint)->Args({1920, 0})->Args({1920, 1})->Args({3840, 1});

void BM_CategoryImageLists(benchmark::State& state) {
    for (auto _ : state) {
        auto small = imagelists::smallImages();
        auto large = imagelists::largeImages();
        auto icons = imagelists::categoryIcons();
        benchmark::DoNotOptimize(icons.size() + small.size() + large.size());
    }
}
BENCHMARK(BM_CategoryImageLists)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
