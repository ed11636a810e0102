// sample: a triggered sampling written to every -o file in the format of
// its extension.
#include <cmath>
#include <csignal>
#include <cstdio>
#include <unistd.h>
#include <memory>

#include <tarvenix.h>

#include "acquisition.h"
#include "channels.h"
#include "cli.h"
#include "numbers.h"
#include "session.h"
#include "whole_file.h"

namespace tvcli {

namespace {

constexpr size_t kRing = 24576;     // the library's sample ring (6000h)
// This is the upper limit on channels in the conversion list that parse enforces.
constexpr size_t kMaxEntries = 24;
constexpr uint16_t kGain1 = 0xE0;   // gain register of gain 1
// These are the two special results of getADTesDat. Any other nonzero result is a count of
// lost-sample events.
constexpr uint16_t kNoSamples = 0xFFFF, kNoTrigger = 0xFFFE;

// trigger_entry is the 1-based position of the trigger channel in the list and stays 1 without
// --trigger. edge and trigger_channel stay empty in that case.
struct Request {
    std::vector<tvfmt::Channel> channels;
    uint32_t interval_us = 0;
    uint32_t count = 0;
    uint32_t pre = 0;
    double timeout_s = 10.0;
    std::string trigger_channel, edge;
    float level = 0;
    int trigger_entry = 1;
    std::vector<std::string> files;
};

// The temporary files of a run: removed when a signal ends the program
// during the acquisition (a busy loop in the library that nothing stops).
std::vector<std::string> g_temporaries;

// Removes every recorded temporary, then restores the default action and raises the signal again.
// The process therefore ends with that signal's own status.
void remove_temporaries_and_die(int sig)
{
    for (const std::string& t : g_temporaries)
        ::unlink(t.c_str());
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

struct TemporariesGuard {
    // The paths are recorded before the handlers are installed, so a signal always sees the full
    // list. The destructor restores default handling and empties the list when cmd_sample returns
    // or throws.
    explicit TemporariesGuard(const std::vector<std::unique_ptr<tvfmt::WholeFile>>& files)
    {
        for (const auto& f : files)
            g_temporaries.push_back(f->temp_path());
        for (int sig : {SIGINT, SIGTERM, SIGHUP})
            std::signal(sig, remove_temporaries_and_die);
    }
    ~TemporariesGuard()
    {
        for (int sig : {SIGINT, SIGTERM, SIGHUP})
            std::signal(sig, SIG_DFL);
        g_temporaries.clear();
    }
};

// Empty parts are kept: "a,,b" gives "a", "" and "b", and an empty string gives one empty part,
// which then fails as a channel name.
std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t at = s.find(sep, from);
        parts.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            return parts;
        from = at + 1;
    }
}

// Options may come in any order. --channels and -o may repeat and append; the other options keep
// their last value.
Request parse(Args& a)
{
    Request r;
    std::string trigger;
    bool have_interval = false, have_count = false;
    while (!a.done()) {
        if (auto c = a.option("--channels")) {
            for (const std::string& name : split(*c, ',')) {
                const auto ch = tvfmt::channel_by_name(name);
                if (!ch)
                    throw UsageError("unknown channel '" + name + "': expected in0..in11, ref, zero, ao1 or ao2");
                if (ch->source != tvfmt::Source::converter)
                    throw UsageError("'" + name + "' is not a converter channel: it cannot be sampled");
                r.channels.push_back(*ch);
            }
        } else if (auto i = a.option("--interval")) {
            const auto ns = tvfmt::read_duration_ns(*i, 1000);
            // The interval must be whole microseconds from 1 to 65535. "50us" gives 50000 ns,
            // hence 50, while 1.5 us gives 1500 ns and is refused by the remainder test.
            if (!ns || *ns % 1000 != 0 || *ns < 1000 || *ns > 65535000)
                throw UsageError("--interval '" + *i + "': expected whole microseconds 1-65535 (e.g. 50us)");
            r.interval_us = static_cast<uint32_t>(*ns / 1000);
            have_interval = true;
        } else if (auto n = a.option("--count")) {
            const auto v = tvfmt::read_unsigned(*n, kRing);
            if (!v || *v < 1)
                throw UsageError("--count '" + *n + "': expected 1 to 24575 samples per channel");
            r.count = static_cast<uint32_t>(*v);
            have_count = true;
        } else if (auto p = a.option("--pre")) {
            const auto v = tvfmt::read_unsigned(*p, kRing);
            if (!v)
                throw UsageError("--pre '" + *p + "': expected a number of samples");
            r.pre = static_cast<uint32_t>(*v);
        } else if (auto t = a.option("--timeout")) {
            const auto ns = tvfmt::read_duration_ns(*t, 1000000000);
            if (!ns || *ns <= 0)
                throw UsageError("--timeout '" + *t + "': expected seconds above 0");
            r.timeout_s = static_cast<double>(*ns) / 1e9;
        } else if (auto tr = a.option("--trigger")) {
            trigger = *tr;
        } else if (auto o = a.option("-o")) {
            if (tvfmt::format_of(*o).empty())
                throw UsageError("'" + *o + "': the format follows the extension, .csv or .sr");
            r.files.push_back(*o);
        } else {
            throw UsageError("unexpected argument '" + a.peek() + "'");
        }
    }
    if (r.channels.empty())
        throw UsageError("--channels is missing");
    if (r.channels.size() > kMaxEntries)
        throw UsageError("at most 24 channels");
    if (!have_interval)
        throw UsageError("--interval is missing");
    if (!have_count)
        throw UsageError("--count is missing");
    // The product of count and channels must stay below the ring size. With 3 channels at most
    // 8191 samples each are allowed, since 3 x 8192 is 24576.
    if (uint64_t(r.count) * r.channels.size() >= kRing)
        throw UsageError("--count x channels must stay below 24576");
    // pre below count leaves at least one sample at or after the trigger.
    if (r.pre >= r.count)
        throw UsageError("--pre must be below --count");
    if (r.files.empty())
        throw UsageError("no -o FILE given");
    if (!trigger.empty()) {
        // For example, "in1:rising:0.5" splits into "in1", "rising" and "0.5". The entry becomes
        // the 1-based position of the first sampled channel with that name.
        const auto parts = split(trigger, ':');
        if (parts.size() != 3 || (parts[1] != "rising" && parts[1] != "falling"))
            throw UsageError("--trigger '" + trigger + "': expected CH:rising:VOLTS or CH:falling:VOLTS");
        r.trigger_entry = 0;
        for (size_t k = 0; k < r.channels.size(); ++k)
            if (r.channels[k].name == parts[0]) {
                r.trigger_entry = static_cast<int>(k + 1);
                break;
            }
        if (r.trigger_entry == 0)
            throw UsageError("--trigger: '" + parts[0] + "' is not among the sampled channels");
        const auto v = tvfmt::read_double(parts[2]);
        if (!v || std::fabs(*v) > 100.0)
            throw UsageError("--trigger level '" + parts[2] + "': expected volts");
        r.trigger_channel = parts[0];
        r.edge = parts[1];
        r.level = static_cast<float>(*v);
    }
    return r;
}

}  // namespace

int cmd_sample(Args& a)
{
    const Request r = parse(a);
    const size_t n = r.channels.size();

    // Every file is opened before the box is touched, and put in place only
    // when all of them are written: all or none.
    std::vector<std::unique_ptr<tvfmt::WholeFile>> files;
    // Every file is opened before the session, so a path that cannot be opened ends with exit 1
    // and the box untouched.
    for (const std::string& path : r.files) {
        files.push_back(std::make_unique<tvfmt::WholeFile>());
        if (!files.back()->open(path))
            throw BoxError(files.back()->error());
    }
    const TemporariesGuard guard(files);

    Session s;
    s.open();
    s.init(0);
    const BoxFacts f = s.facts();

    // The first word is the number of channels. Each following word holds the gain register in the
    // high byte and the channel's mux in the low byte, so mux 3 gives 0xE003.
    std::vector<uint16_t> list(1 + n);
    list[0] = static_cast<uint16_t>(n);
    for (size_t k = 0; k < n; ++k)
        list[k + 1] = static_cast<uint16_t>(kGain1 << 8 | r.channels[k].mux);
    std::vector<uint16_t> ring(kRing);
    // There are 2 x count floats per channel; the second half of each channel's block holds the
    // volts used below.
    std::vector<float> output(2 * size_t(r.count) * n);
    uint16_t trigger_index = 0;
    // The mode is 1 for a rising edge, 0 for a falling edge, and 2 when no trigger was given and
    // edge is empty.
    const uint8_t mode = r.edge == "rising" ? 1 : r.edge == "falling" ? 0 : 2;
    // The timeout is converted to sample intervals, rounded up, and saturates at 0xFFFFFFFF. For
    // example, 10 s at 50 us gives 200000.
    const double timeout_samples = std::ceil(r.timeout_s * 1e6 / r.interval_us);
    const uint32_t timeout = timeout_samples >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(timeout_samples);
    const uint16_t result =
        getADTesDat(list.data(), ring.data(), output.data(), static_cast<uint16_t>(r.count),
                    static_cast<uint16_t>(r.interval_us), r.trigger_entry, static_cast<uint16_t>(r.pre), r.level,
                    mode, timeout, &trigger_index);
    if (result == kNoSamples)
        throw BoxError("the box delivered no samples (interval too short for the port, or no box)");
    if (result == kNoTrigger)
        throw BoxError("no " + r.edge + " edge of " + r.trigger_channel + " through " + tvfmt::float_text(r.level) +
                       " V within " + tvfmt::double_text(r.timeout_s) + " s");
    // Lost samples only warn. The acquisition is still written, and the count is stored in
    // acq.lost.
    if (result != 0)
        std::fprintf(stderr, "tarvenix sample: %u lost-sample events (interval too short for this port)\n",
                     unsigned(result));

    tvfmt::Acquisition acq;
    acq.date = iso_utc_now();
    acq.box = f.box_text();
    acq.calibration = f.calibration;
    acq.interval_us = r.interval_us;
    acq.trigger_channel = r.trigger_channel;
    acq.trigger_edge = r.edge;
    acq.trigger_level = r.level;
    acq.trigger_entry = r.trigger_entry;
    acq.pre = r.pre;
    acq.lost = result;
    acq.count = r.count;
    for (size_t k = 0; k < n; ++k) {
        acq.names.push_back(r.channels[k].name);
        acq.units.push_back(r.channels[k].unit);
        // Channel k's volts start at 2 x count x k + count. acq.volts holds the channels one after
        // another, count values each.
        const float* volts = output.data() + 2 * size_t(r.count) * k + r.count;
        acq.volts.insert(acq.volts.end(), volts, volts + r.count);
    }

    // Each format is rendered once, at its first file, and reused for later files of the same
    // format. Any extension other than csv is rendered as a sigrok session.
    std::string csv, sr;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string format = tvfmt::format_of(r.files[i]);
        std::string* bytes = format == "csv" ? &csv : &sr;
        if (bytes->empty()) {
            std::string error;
            if (format == "csv")
                csv = tvfmt::csv_text(acq);
            else if (!tvfmt::sigrok_session(acq, &sr, &error))
                throw BoxError(r.files[i] + ": " + error);
        }
        if (!files[i]->write(*bytes))
            throw BoxError(files[i]->error());
    }
    // Commits start only after every file's bytes are written, so a render or write error leaves
    // no file in place.
    for (auto& file : files)
        if (!file->commit())
            throw BoxError(file->error());
    return kDone;
}

}  // namespace tvcli
