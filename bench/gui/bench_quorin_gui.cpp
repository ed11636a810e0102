// The Qt front end's speed in a real X server (run under xvfb-run):
//  - start to banner: from main() to the first paint of the console holding
//    the banner (QApplication, main window, registration on the simulated box);
//  - the same for a further main window in the running program;
//  - 10,000 typical library lines through the message sink into the console,
//    which empties itself at its 16,384-character limit on the way, then one
//    repaint;
//  - the scope: one redraw of two channels of 24,576 samples each (min/max
//    per pixel column), and Run's rate for two channels of 1,000 samples on
//    the simulated box.
// Settings, log and data files go to a temporary directory.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QAbstractButton>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>

#include <cmath>

#include "app.h"
#include "buffer_wnd.h"
#include "main_frame.h"
#include "scope.h"
#include "scope_view.h"
#include "scope_wnd.h"
#include "tarvenix.h"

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

void BM_ScopeRedraw2x24576(benchmark::State& state)
{
    CScopeView view;
    view.resize(1000, 600);
    std::vector<quorin::Trace> traces(2);
    for (int k = 0; k < 2; ++k) {
        traces[k].name = k == 0 ? "in0" : "in1";
        traces[k].t0_s = -0.1;
        traces[k].dt_s = 20e-6;
        for (int i = 0; i < 24576; ++i)
            traces[k].values.push_back(static_cast<float>(k + 2.0 * std::sin(i * 0.01 * (k + 1)) + 0.01 * (i % 7)));
    }
    view.setTraces(std::move(traces), false);
    view.setCursorsShown(true);
    view.show();
    QApplication::processEvents();
    for (auto _ : state)
        view.repaint();   // paints at once, without the event loop
    state.counters["samples"] = 2 * 24576;
}
BENCHMARK(BM_ScopeRedraw2x24576)->Unit(benchmark::kMillisecond)->Iterations(50);

// Run: one acquisition and its display per event-loop turn.
void BM_ScopeRun2x1000(benchmark::State& state)
{
    auto f = openFrame();
    // The setup's questions are answered Yes, its boxes OK.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            QAbstractButton* b = box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes) : box->button(QMessageBox::Ok);
            if (b)
                b->click();
        } else if (auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            dlg->reject();   // the copy offered at closing
        }
    });
    answer.start(10);
    f->app().file_autosetup();
    if (!f->app().box_initialised()) {
        state.SkipWithError("the simulated box could not be set up");
        return;
    }
    CScopeWnd* w = f->showScope();
    quorin::ScopeSettings s = w->settings();
    s.channels = {"in0", "in1"};
    s.interval_us = 40;   // 80 ms of the box's time per record
    s.count = 1000;
    s.pre = 100;
    s.trigger_channel = "";
    w->setSettings(s);
    for (auto _ : state) {
        w->run();
        while (w->runs() < 20 && w->running())
            QApplication::processEvents(QEventLoop::AllEvents);
        if (!w->running()) {
            static std::string why;
            why = w->statusLabel()->text().toStdString();
            state.SkipWithError(why.c_str());
            break;
        }
        w->stop();
    }
    state.counters["acquisitions_per_s"] =
        benchmark::Counter(20.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    f->close();
    answer.stop();
}
BENCHMARK(BM_ScopeRun2x1000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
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
    qputenv("TARVENIX_DIR", QFile::encodeName(root.path()));   // the scope's setup writes its files there
    QDir::setCurrent(root.path());   // Quorin.log at each closing
    QApplication app(argc, argv);
    // The bitstream files of the simulated box, from the build's output folder.
    const QDir bin(QCoreApplication::applicationDirPath());
    for (const QString& f : bin.entryList({QStringLiteral("*.LCB")}, QDir::Files))
        QFile::link(bin.filePath(f), QDir(root.path()).filePath(f));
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
