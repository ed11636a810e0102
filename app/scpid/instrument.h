// The instrument behind the socket: the box with its lock and what the
// server remembers of it (outputs, digital outputs), and one session per
// client with that client's error queue, status registers, acquisition
// settings, last record and reply format.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "box.h"
#include "scpi_parser.h"

namespace scpid {

struct InstrumentOptions {
    bool allow_setup = false;     // CALibration:AUTO? may run
    std::string version = "0";    // the program's version for *IDN?
};

class Instrument {
public:
    Instrument(Box& box, InstrumentOptions options);

    // Brings the box up. false when it could not be initialised; with
    // allow_setup the server still runs and the box commands ask for the
    // setup until CALibration:AUTO? succeeded.
    bool start(std::string* texts);
    bool ready() const { return ready_; }

    // The box and its lock: every box call is made with the lock held.
    std::mutex& lock() { return lock_; }
    Box& box() { return box_; }
    const InstrumentOptions& options() const { return options_; }

    // What the server set last (the library keeps no copy). Under lock().
    float output[2] = {0, 0};
    uint8_t p0 = 0;
    uint8_t card[3] = {0, 0, 0};
    bool card_written[3] = {false, false, false};
    // Puts the remembered outputs back after an initialisation set them to 0.
    void restore_outputs();
    void set_ready(bool r) { ready_ = r; }

private:
    Box& box_;
    InstrumentOptions options_;
    std::mutex lock_;
    std::atomic<bool> ready_{false};   // read without the lock by the sessions
};

// The last non-empty line of the library's texts without its arrows
// ("-> ERROR: ..." gives "ERROR: ..."): the detail of an execution error.
std::string last_library_line(const std::string& texts);

// Acquisition settings of one client.
struct AcquireSettings {
    std::vector<std::string> channels{"in0"};
    uint32_t interval_us = 100;
    uint32_t points = 1000;
    uint32_t pre = 0;
    std::string trigger_source;       // empty = immediate
    bool rising = true;
    float level = 0;
    double timeout_s = 10.0;
};

class Session {
public:
    explicit Session(Instrument& instrument);

    // Runs one message (a line without its LF) and returns the reply with
    // its LF, or nothing when the message held no query.
    std::string execute(std::string_view message);
    // Queues an error (the queue holds 20; then the last becomes -350).
    void push_error(int code, std::string_view detail = {});
    size_t errors_queued() const { return errors_.size(); }

    // The replies of one message's queries, joined by ';' when sent.
    struct Reply {
        std::vector<std::string> parts;
    };
    using Handler = void (Session::*)(const scpi::Unit&, int suffix, Reply&);

private:
    // common commands
    void idn(const scpi::Unit&, int, Reply&);
    void rst(const scpi::Unit&, int, Reply&);
    void cls(const scpi::Unit&, int, Reply&);
    void opc(const scpi::Unit&, int, Reply&);
    void opc_query(const scpi::Unit&, int, Reply&);
    void wai(const scpi::Unit&, int, Reply&);
    void esr_query(const scpi::Unit&, int, Reply&);
    void ese(const scpi::Unit&, int, Reply&);
    void ese_query(const scpi::Unit&, int, Reply&);
    void sre(const scpi::Unit&, int, Reply&);
    void sre_query(const scpi::Unit&, int, Reply&);
    void stb_query(const scpi::Unit&, int, Reply&);
    void tst_query(const scpi::Unit&, int, Reply&);
    // system
    void error_next(const scpi::Unit&, int, Reply&);
    void error_count(const scpi::Unit&, int, Reply&);
    void version(const scpi::Unit&, int, Reply&);
    // measuring and controlling
    void meas_volt(const scpi::Unit&, int, Reply&);
    void source_volt(const scpi::Unit&, int, Reply&);
    void source_volt_query(const scpi::Unit&, int, Reply&);
    void dig_p0(const scpi::Unit&, int, Reply&);
    void dig_p0_query(const scpi::Unit&, int, Reply&);
    void dig_p1_query(const scpi::Unit&, int, Reply&);
    void dig_card(const scpi::Unit&, int, Reply&);
    void dig_card_query(const scpi::Unit&, int, Reply&);
    void meas_freq(const scpi::Unit&, int, Reply&);
    void meas_pwidth(const scpi::Unit&, int, Reply&);
    void meas_count(const scpi::Unit&, int, Reply&);
    // acquisition
    void acq_channels(const scpi::Unit&, int, Reply&);
    void acq_channels_query(const scpi::Unit&, int, Reply&);
    void acq_interval(const scpi::Unit&, int, Reply&);
    void acq_interval_query(const scpi::Unit&, int, Reply&);
    void acq_points(const scpi::Unit&, int, Reply&);
    void acq_points_query(const scpi::Unit&, int, Reply&);
    void acq_pre(const scpi::Unit&, int, Reply&);
    void acq_pre_query(const scpi::Unit&, int, Reply&);
    void acq_timeout(const scpi::Unit&, int, Reply&);
    void acq_timeout_query(const scpi::Unit&, int, Reply&);
    void acq_lost_query(const scpi::Unit&, int, Reply&);
    void trig_source(const scpi::Unit&, int, Reply&);
    void trig_source_query(const scpi::Unit&, int, Reply&);
    void trig_slope(const scpi::Unit&, int, Reply&);
    void trig_slope_query(const scpi::Unit&, int, Reply&);
    void trig_level(const scpi::Unit&, int, Reply&);
    void trig_level_query(const scpi::Unit&, int, Reply&);
    void initiate(const scpi::Unit&, int, Reply&);
    void fetch(const scpi::Unit&, int, Reply&);
    void fetch_time(const scpi::Unit&, int, Reply&);
    void read(const scpi::Unit&, int, Reply&);
    void format(const scpi::Unit&, int, Reply&);
    void format_query(const scpi::Unit&, int, Reply&);
    void border(const scpi::Unit&, int, Reply&);
    void border_query(const scpi::Unit&, int, Reply&);
    void cal_auto(const scpi::Unit&, int, Reply&);

    struct Command {
        scpi::Pattern pattern;
        Handler handler;
    };
    static const std::vector<Command>& commands();

    // helpers
    bool params(const scpi::Unit& u, size_t min, size_t max);
    bool box_ready();
    // the timer block's configuration: measuring (frequency, pulse width)
    // or counting
    bool timers(bool measuring);
    void box_failed(std::string_view what);
    bool acquire();
    void fetch_values(const scpi::Unit& u, bool times, Reply& r);
    std::string values_text(const float* v, size_t n) const;

    Instrument& inst_;
    std::deque<scpi::Error> errors_;
    uint8_t esr_ = 0, ese_ = 0, sre_ = 0;
    std::vector<std::string> path_;   // the header path of the last command
    AcquireSettings acq_;
    bool real32_ = false, swapped_ = false;
    // the last record: its channels, points, times and volts, lost events
    std::vector<std::string> rec_channels_;
    uint32_t rec_points_ = 0;
    std::vector<float> rec_times_, rec_volts_;
    uint32_t rec_lost_ = 0;
    bool have_record_ = false;
};

}  // namespace scpid
