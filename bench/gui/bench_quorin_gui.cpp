// The Qt front end's speed in a real X server (run under xvfb-run):
//  - start to banner: from main() to the first paint of the console holding
//    the banner (QApplication, main window, registration on the simulated box);
//  - the same for a further main window in the running program;
//  - 10,000 typical library lines through the message sink into the console,
//    which empties itself at its 16,384-character limit on the way, then one
//    repaint.
// Settings, log and data files go to a temporary directory.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>

#include "app.h"
#include "buffer_wnd.h"
#include "main_frame.h"

namespace {
using Clock = std::chrono::steady_clock;

struct PaintWatch : QObject {
    bool painted = false;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// Creates and shows a main window; returns once its console has painted.
std::unique_ptr<CMainFrame> openFrame()
{
    auto f = std::make_unique<CMainFrame>("bench");   // an argument: no start-up AutoSetup
    PaintWatch watch;
    f->buffer()->viewport()->installEventFilter(&watch);
    f->showAtStart();
    while (!watch.painted)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    f->buffer()->viewport()->removeEventFilter(&watch);
    return f;
}

void BM_FrameToBanner(benchmark::State& state)
{
    for (auto _ : state) {
        auto f = openFrame();
        state.PauseTiming();
        f->close();
        f.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FrameToBanner)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_Append10000Lines(benchmark::State& state)
{
    auto f = openFrame();
    const char* line = "-> Device supply voltage UDC+: 12.05 Volt\n";   // a typical library line
    int64_t clears = 0;
    for (auto _ : state) {
        size_t before = f->app().console().text().size();
        for (int i = 0; i < 10000; ++i) {
            quorin::OnLibraryMessage(line);
            const size_t now = f->app().console().text().size();
            clears += now < before;
            before = now;
        }
        QApplication::processEvents();   // the repaint of what is in view
    }
    state.counters["clears_per_10000"] = benchmark::Counter(static_cast<double>(clears) / state.iterations());
    state.counters["lines_per_s"] = benchmark::Counter(10000.0 * state.iterations(), benchmark::Counter::kIsRate);
    f->close();
}
BENCHMARK(BM_Append10000Lines)->Unit(benchmark::kMillisecond)->Iterations(10);
}  // namespace

int main(int argc, char** argv)
{
    const auto t0 = Clock::now();
    const std::clock_t c0 = std::clock();
    QTemporaryDir root;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.path()));
    qputenv("XDG_STATE_HOME", QFile::encodeName(root.path()));
    if (qEnvironmentVariableIsEmpty("TARVENIX_BACKEND"))
        qputenv("TARVENIX_BACKEND", "sim");
    QDir::setCurrent(root.path());   // Quorin.log at each closing
    QApplication app(argc, argv);
    {
        auto f = openFrame();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        const double cpu = 1000.0 * static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
        std::printf("start to banner (main() to the console's first paint): %.1f ms wall, %.1f ms CPU\n", ms, cpu);
        f->close();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
