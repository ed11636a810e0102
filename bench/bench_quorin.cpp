// Quorin's core: AppendText of typical library lines on a console near its
// 16,384-character limit, and the sampling command "$ 50" end to end on the
// simulated box (acquisition, conversion, four files).
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app.h"
#include "console.h"
#include "frontend.h"
#include "port/port.h"
#include "port/port_session.h"
#include "sim/box.h"

namespace {

// A front end that answers Yes and never cancels.
struct QuietFrontend : quorin::Frontend {
    // Totals the length of every text the console reports as inserted.
    std::size_t inserted = 0;
    void console_inserted(std::size_t, std::string_view t) override { inserted += t.size(); }
    void console_cleared() override {}
    bool ask_yes_no(const std::string&) override { return true; }
    void message_box(const std::string&) override {}
    void wait_cursor(bool) override {}
    void beep() override {}
    std::optional<quorin::SetupDialogData> run_setup_dialog(const quorin::SetupDialogData&) override { return std::nullopt; }
    std::optional<std::string> run_copy_dialog(const std::string&) override { return std::nullopt; }
    void progress_show() override {}
    void progress_step() override {}
    bool check_cancel() override { return true; }
    void progress_hide() override {}
    std::optional<std::string> setting_text(const std::string&, const std::string&) override { return std::nullopt; }
    void set_setting_text(const std::string&, const std::string&, const std::string&) override {}
    std::optional<int32_t> setting_int(const std::string&, const std::string&) override { return std::nullopt; }
    void set_setting_int(const std::string&, const std::string&, int32_t) override {}
    void save_placement() override {}
};

// Cycled by i % 5. They are 37, 11, 60, 42 and 29 characters long, 179 per cycle, and only the
// first has no line feed.
const char* const kLines[] = {
    "Search device on I/O address 378h ...",
    " --> found\n",
    "-> A/D Jumper-Settings, Input-Range:  -10V...+10V at Gain=1\n",
    "-> Device supply voltage UDC+: 12.05 Volt\n",
    "MUX: F0   VOLTAGE: 1.502554\n\n",
};

void BM_AppendTextNearLimit(benchmark::State& state)
{
    QuietFrontend fe;
    quorin::Console con(&fe);
    const std::string fill(16000, 'x');
    // Starts the console 384 characters below the limit. If lines are appended as they stand, the
    // third cycle passes the limit.
    con.edit(0, 0, fill);
    std::size_t i = 0, clears = 0;
    for (auto _ : state) {
        const std::size_t before = con.text().size();
        con.append_text(kLines[i++ % 5]);
        // A drop in size is counted as the console emptying itself at the limit.
        if (con.text().size() < before)
            ++clears;
        benchmark::DoNotOptimize(con.text().data());
    }
    state.counters["clears"] = static_cast<double>(clears);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendTextNearLimit);

// mkdtemp replaces XXXXXX inside t's own buffer, so t then holds the created path; the benchmark
// cannot run without it, hence the abort.
std::string make_temp(const char* what)
{
    std::string t = std::string("/tmp/bench-quorin-") + what + "-XXXXXX";
    if (mkdtemp(t.data()) == nullptr)
        std::abort();
    return t;
}

std::string bin_dir()
{
    char buf[4096];
    // One byte is kept free for the terminator, which readlink does not write. On failure n is -1
    // and the buffer becomes empty.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    buf[n > 0 ? n : 0] = '\0';
    std::string p(buf);
    // Keeps the path up to and including the last '/'. For an empty path, rfind gives npos, npos +
    // 1 wraps to 0, and the result is empty.
    return p.substr(0, p.rfind('/') + 1);
}

void BM_SampleToFiles(benchmark::State& state)
{
    // a private library directory with the bitstreams, state and working directory
    const std::string lib = make_temp("lib"), work = make_temp("work"), st = make_temp("state");
    const std::string bin = bin_dir();
    if (DIR* d = opendir(bin.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::size_t len = std::strlen(e->d_name);
            // Links each file ending in .LCB, in any case and with at least one character before
            // the extension; a failed link is ignored.
            if (len > 4 && strcasecmp(e->d_name + len - 4, ".LCB") == 0)
                (void)symlink((bin + e->d_name).c_str(), (lib + "/" + e->d_name).c_str());
        }
        closedir(d);
    }
    // range 1: a 50 Hz sine on the trigger input; range 0: no trigger, the run
    // waits out its 50,000-sample time-out
    std::string error;
    auto box = tvsim::Box::from_text(state.range(0) != 0 ? "adc.in0 = sine 0 4 50\nadc.in1 = dc 1.25\n" : "adc.in0 = dc 1\n",
                                     &error);
    if (!box)
        std::abort();
    // The box becomes the session's simulator and that simulator the override, so port accesses
    // reach the box.
    port_session().attach_box(box.get());
    port_session().set_override(port_session().sim());
    // Set before the App exists, so the library finds the linked bitstreams in lib and keeps its
    // state under st.
    setenv("TARVENIX_DIR", lib.c_str(), 1);
    setenv("TARVENIX_BACKEND", "sim", 1);
    setenv("XDG_STATE_HOME", st.c_str(), 1);
    char old[4096];
    // The old directory is restored after the run; the command writes its files into work.
    if (getcwd(old, sizeof old) == nullptr || chdir(work.c_str()) != 0)
        std::abort();

    QuietFrontend fe;
    {
        quorin::App app(fe);
        app.log_path = work + "/Quorin.log";
        // Creation and setup happen before the timed loop, so each iteration times only the
        // command.
        app.create("-");
        app.file_autosetup();
        std::size_t files = 0, triggered = 0;
        for (auto _ : state) {
            // Searches start at the length before the command, so only text added by this command
            // is examined.
            const std::size_t before = app.console().text().size();
            app.command_execute("$ 50");
            if (app.console().text().find("samples saved", before) != std::string::npos)
                files += 4;
            if (app.console().text().find("no trigger", before) == std::string::npos)
                ++triggered;
        }
        state.counters["files"] = static_cast<double>(files);
        state.counters["triggered"] = static_cast<double>(triggered);
        app.close();
    }
    (void)chdir(old);
    port_session().reset();
    std::system(("rm -rf '" + lib + "' '" + work + "' '" + st + "'").c_str());
}
// Arguments 0 and 1 select the two box texts above; real time is used so that waiting, as for the
// time-out, counts.
BENCHMARK(BM_SampleToFiles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
