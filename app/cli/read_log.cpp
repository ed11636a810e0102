// read: readings of channels, or a log of one row per interval.
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <unistd.h>

#include <tarvenix.h>

#include "acquisition.h"
#include "channels.h"
#include "cli.h"
#include "numbers.h"
#include "session.h"
#include "whole_file.h"

namespace tvcli {

namespace {

// Above this the converter did not deliver (no box): the library returns
// 65535 digits converted.
constexpr float kNoConversion = 20.0f;

// 366 days in nanoseconds is about 3.2e16, far below the int64 limit of about 9.2e18. start + k x
// every_ns therefore cannot overflow once rows is capped by this over every_ns.
constexpr int64_t kLongestLog_ns = int64_t(366) * 24 * 3600 * 1000000000;

// Written only by on_stop and read by the log loop and wait_until; volatile sig_atomic_t is the
// type a signal handler may set.
volatile std::sig_atomic_t g_stop = 0;

void on_stop(int)
{
    g_stop = 1;
}

// Ctrl-C, SIGTERM and a closed terminal end the log after the row in hand.
// No SA_RESTART: the wait for the next row returns at once.
void catch_stop_signals()
{
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    // sa_flags stays zero from the value-initialisation, which leaves out SA_RESTART; SIGHUP
    // covers a closed terminal.
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);
}

// The supply channel is read by GetUDC without averaging or a range check. Other channels use
// getADVm with the mean when more than one conversion is asked for, else getADV.
float reading(const tvfmt::Channel& c, int mean)
{
    if (c.source == tvfmt::Source::supply)
        return GetUDC();
    const float v = mean > 1 ? getADVm(1, c.mux, mean) : getADV(1, c.mux);
    // The negated comparison is also true for NaN. Any magnitude above 20 throws, except exactly
    // 99.999, which is passed on as the out-of-range marker that cmd_read explains.
    if (!(std::fabs(v) <= kNoConversion) && std::fabs(v) != 99.999f)
        throw BoxError("the converter did not deliver a value for " + c.name);
    return v;
}

// A single reading keeps every_ns 0 and rows 1, so its only slot is the start time itself.
struct Plan {
    std::vector<tvfmt::Channel> channels;
    int mean = 1;
    int64_t every_ns = 0;   // 0: one reading
    int64_t rows = 1;       // rows of the log (slots of the schedule)
    std::string file;
};

int64_t monotonic_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // For example, 2 s and 5 ns give 2000000005.
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Sleeps until the monotonic time t; false when a stop signal came.
bool wait_until(int64_t t)
{
    timespec ts{};
    ts.tv_sec = t / 1000000000;
    ts.tv_nsec = t % 1000000000;
    while (!g_stop) {
        // An absolute deadline on the monotonic clock means a late wake-up does not push later
        // slots back. An interrupted sleep is resumed unless the stop flag is set, and any other
        // error returns at once.
        const int r = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
        if (r == 0)
            return !g_stop;
        if (r != EINTR)
            return !g_stop;
    }
    return false;
}

std::string iso_now_micros()
{
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    // Splits the microseconds into whole seconds and a remainder, for example 5000123 into 5 and
    // 123.
    return iso_utc(us / 1000000, static_cast<int>(us % 1000000));
}

// Rows go either to stdout or into a WholeFile, which only finish() commits. An exception before
// finish() therefore never commits the file.
class RowSink {
public:
    explicit RowSink(const std::string& file)
    {
        // Opening fails before any session is created, so the box is untouched.
        if (!file.empty() && !file_.open(file))
            throw BoxError(file_.error());
        to_file_ = !file.empty();
    }
    void write(const std::string& text)
    {
        if (to_file_) {
            if (!file_.write(text))
                throw BoxError(file_.error());
        } else {
            // a row at a time: a reader of the pipe sees every row whole
            if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
                throw BoxError("stdout: write error");
        }
    }
    void finish()
    {
        if (to_file_ && !file_.commit())
            throw BoxError(file_.error());
    }

private:
    tvfmt::WholeFile file_;
    bool to_file_ = false;
};

int run_log(const Plan& p)
{
    RowSink out(p.file);
    Session s;
    s.open();
    s.init(0);
    const BoxFacts f = s.facts();

    // Setting lines start with '#', followed by one column header: time, elapsed seconds, then
    // each channel with its unit.
    std::string head = "# tarvenix log\n";
    head += "# date: " + iso_utc_now() + "\n";
    head += "# box: " + f.box_text() + "\n";
    head += "# calibration: " + f.calibration + "\n";
    if (p.every_ns > 0)
        head += "# every: " + tvfmt::micros_as_seconds(p.every_ns / 1000) + " s\n";
    head += "# conversions per reading: " + std::to_string(p.mean) + "\n";
    head += "time [UTC],elapsed [s]";
    for (const auto& c : p.channels)
        head += "," + c.name + " [" + c.unit + "]";
    head += "\n";
    out.write(head);

    catch_stop_signals();
    // Progress is shown only for a timed log into a file with a terminal on stderr, so data on
    // stdout and a redirected stderr get no carriage-return lines.
    const bool progress = p.every_ns > 0 && !p.file.empty() && ::isatty(STDERR_FILENO);
    const int64_t start = monotonic_ns();
    int64_t written = 0, skipped = 0, last_progress = start;
    int64_t largest_gap = 0, previous = -1;
    for (int64_t k = 0; k < p.rows; ++k) {
        // Each slot is measured from the start, not from the previous row. Row 3 of a 1 s log is
        // due at start + 3 s, however late row 2 was.
        const int64_t slot = start + k * p.every_ns;
        if (!wait_until(slot))
            break;
        const int64_t now = monotonic_ns();
        // a row taken a whole interval late would stand in the next slot:
        // it is left out and the schedule kept
        if (p.every_ns > 0 && now - slot >= p.every_ns) {
            ++skipped;
            continue;
        }
        // The elapsed column is the actual time since the start in microseconds, not the slot's
        // scheduled time.
        std::string row = iso_now_micros() + "," + tvfmt::micros_as_seconds((now - start) / 1000);
        for (const auto& c : p.channels)
            row += "," + tvfmt::float_text(reading(c, p.mean));
        row += "\n";
        out.write(row);
        ++written;
        // The largest gap is measured between written rows, so slots left out widen it.
        if (previous >= 0)
            largest_gap = std::max(largest_gap, now - previous);
        previous = now;
        // The progress line is refreshed at most every 0.2 s.
        if (progress && now - last_progress > 200000000) {
            last_progress = now;
            std::fprintf(stderr, "\r%lld of %lld rows", static_cast<long long>(written), static_cast<long long>(p.rows));
        }
        // A signal during the row's readings ends the loop only after the row is written, so the
        // file never ends in half a row.
        if (g_stop)
            break;
    }
    // Reached after a stop signal too, so an interrupted log is committed with the rows it has.
    out.finish();
    if (progress)
        std::fprintf(stderr, "\r%lld rows written\n", static_cast<long long>(written));
    // The summary is printed for timed logs only, on stderr.
    if (p.every_ns > 0)
        std::fprintf(stderr, "tarvenix read: %lld rows, %lld intervals left out (late), largest gap %s s\n",
                     static_cast<long long>(written), static_cast<long long>(skipped),
                     tvfmt::micros_as_seconds(largest_gap / 1000).c_str());
    return kDone;
}

}  // namespace

// Options and channel names may be mixed in any order. Every non-option argument is a channel, and
// repeats are kept.
int cmd_read(Args& a)
{
    Plan p;
    std::optional<int64_t> count, duration_ns;
    while (!a.done()) {
        if (auto v = a.option("--mean")) {
            const auto n = tvfmt::read_unsigned(*v, 0x7FFFFFFF);
            if (!n || *n < 1)
                throw UsageError("--mean '" + *v + "': expected 1 or more conversions");
            p.mean = static_cast<int>(*n);
        } else if (auto e = a.option("--every")) {
            const auto ns = tvfmt::read_duration_ns(*e, 1000000000);
            // The lower bound of 1000 ns is the 1 us minimum named in the message.
            if (!ns || *ns < 1000)
                throw UsageError("--every '" + *e + "': expected seconds, at least 1 us (e.g. 0.001 or 1ms)");
            p.every_ns = *ns;
        } else if (auto c = a.option("--count")) {
            // The row count is capped at 2^40 here, and again below by the year limit.
            const auto n = tvfmt::read_unsigned(*c, uint64_t(1) << 40);
            if (!n || *n < 1)
                throw UsageError("--count '" + *c + "': expected 1 or more rows");
            count = static_cast<int64_t>(*n);
        } else if (auto d = a.option("--duration")) {
            const auto ns = tvfmt::read_duration_ns(*d, 1000000000);
            if (!ns || *ns <= 0)
                throw UsageError("--duration '" + *d + "': expected seconds above 0");
            duration_ns = *ns;
        } else if (auto o = a.option("-o")) {
            if (tvfmt::format_of(*o) != "csv")
                throw UsageError("'" + *o + "': a log is written as .csv");
            p.file = *o;
        } else if (a.next_is_option()) {
            throw UsageError("unknown option '" + a.peek() + "'");
        } else {
            const std::string name = a.next();
            const auto ch = tvfmt::channel_by_name(name);
            if (!ch)
                throw UsageError("unknown channel '" + name + "': expected in0..in11, ref, zero, ao1, ao2 or udc");
            p.channels.push_back(*ch);
        }
    }
    if (p.channels.empty())
        throw UsageError("no channel given");
    if (p.every_ns > 0) {
        // Exactly one of --count or --duration is required: both, or neither, is a usage error.
        if (count.has_value() == duration_ns.has_value())
            throw UsageError("--every needs either --count or --duration");
        // the slots k x every that begin within the duration
        p.rows = count ? *count : (*duration_ns + p.every_ns - 1) / p.every_ns;
        // a year of log at most: the schedule's nanoseconds stay far inside 64 bits
        if (p.rows > kLongestLog_ns / p.every_ns)
            throw UsageError("a log may last a year at most");
        return run_log(p);
    }
    // Without --every there is no schedule, so --count and --duration are refused.
    if (count || duration_ns)
        throw UsageError("--count and --duration go with --every");
    // Here every_ns is 0 and rows is 1, so the file gets the header and a single row.
    if (!p.file.empty())
        return run_log(p);   // one row into the file

    Session s;
    s.open();
    s.init(0);
    std::string text;
    bool outside = false;
    for (const auto& c : p.channels) {
        const float v = reading(c, p.mean);
        // The note is printed when any reading is exactly plus or minus 99.999.
        outside = outside || std::fabs(v) == 99.999f;
        text += c.name + " " + tvfmt::fixed_text(v, 4) + " " + c.unit + "\n";
    }
    std::fputs(text.c_str(), stdout);
    if (outside)
        std::fprintf(stderr, "tarvenix read: 99.999 V means outside the input range\n");
    return kDone;
}

}  // namespace tvcli
