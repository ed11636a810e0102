#include "instrument.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "channels.h"

namespace scpid {

namespace {

constexpr size_t kErrorQueue = 20;
constexpr uint32_t kRing = 24576;       // the library's sample ring
constexpr size_t kMaxChannels = 24;
constexpr uint16_t kNoTrigger = 0xFFFE, kNoSamples = 0xFFFF;
constexpr float kInvalidVolts = 20.0f;  // beyond: the converter did not answer

// ESR bits
constexpr uint8_t kOpc = 0x01, kQye = 0x04, kDde = 0x08, kExe = 0x10, kCme = 0x20;

// The last non-empty line of the library's texts, for an error's detail.
std::string last_line(const std::string& texts)
{
    size_t end = texts.size();
    while (end > 0) {
        while (end > 0 && (texts[end - 1] == '\n' || texts[end - 1] == '\r' || texts[end - 1] == ' '))
            --end;
        size_t begin = texts.rfind('\n', end == 0 ? 0 : end - 1);
        begin = begin == std::string::npos ? 0 : begin + 1;
        std::string line = texts.substr(begin, end - begin);
        // the library's arrows are decoration
        size_t k = 0;
        while (k < line.size() && (line[k] == ' ' || line[k] == '-' || line[k] == '>'))
            ++k;
        line.erase(0, k);
        if (!line.empty())
            return line;
        end = begin;
    }
    return "";
}

std::string nr3d(double v)
{
    return scpi::nr3(static_cast<float>(v));
}

}  // namespace

// ---- Instrument ---------------------------------------------------------------

Instrument::Instrument(Box& box, InstrumentOptions options) : box_(box), options_(std::move(options)) {}

bool Instrument::start(std::string* texts)
{
    std::lock_guard<std::mutex> g(lock_);
    ready_ = box_.start(texts);
    return ready_;
}

void Instrument::restore_outputs()
{
    for (int k = 0; k < 2; ++k)
        if (output[k] != 0.0f)
            box_.set_output(k + 1, output[k]);
    if (p0 != 0)
        box_.set_p0(p0);
    for (int k = 0; k < 3; ++k)
        if (card_written[k] && box_.card_present())
            box_.set_card_port(k + 1, card[k]);
}

// ---- Session: messages, errors, status ------------------------------------------

struct Session::Reply {
    std::vector<std::string> parts;
};

Session::Session(Instrument& instrument) : inst_(instrument) {}

void Session::push_error(int code, std::string_view detail)
{
    if (code <= -100 && code > -200)
        esr_ |= kCme;
    else if (code <= -200 && code > -300)
        esr_ |= kExe;
    else if (code <= -300 && code > -400)
        esr_ |= kDde;
    else if (code <= -400 && code > -500)
        esr_ |= kQye;
    if (errors_.size() >= kErrorQueue) {
        errors_.back() = scpi::error(-350);
        return;
    }
    errors_.push_back(scpi::error(code, detail));
}

std::string Session::execute(std::string_view message)
{
    Reply reply;
    path_.clear();
    for (std::string_view text : scpi::split_units(message)) {
        scpi::Error err;
        const auto unit = scpi::parse_unit(text, &err);
        if (!unit) {
            push_error(err.code, err.text.substr(err.text.find(';') == std::string::npos ? err.text.size()
                                                                                         : err.text.find(';') + 1));
            break;   // the rest of the message cannot be placed
        }
        // a header without ':' in front continues the path of the command before
        Handler handler = nullptr;
        int suffix = 1;
        std::vector<std::string> full;
        auto find = [&](const std::vector<std::string>& nodes) {
            for (const Command& c : commands())
                if (scpi::matches(c.pattern, nodes, unit->query, unit->common, &suffix)) {
                    handler = c.handler;
                    full = nodes;
                    return true;
                }
            return false;
        };
        if (!unit->common && !unit->rooted && !path_.empty()) {
            std::vector<std::string> nodes = path_;
            nodes.insert(nodes.end(), unit->nodes.begin(), unit->nodes.end());
            find(nodes);
        }
        if (handler == nullptr)
            find(unit->nodes);
        if (handler == nullptr) {
            push_error(-113);
            break;
        }
        if (!unit->common) {
            path_ = full;
            path_.pop_back();
        }
        (this->*handler)(*unit, suffix, reply);
    }
    if (reply.parts.empty())
        return "";
    std::string out;
    for (size_t i = 0; i < reply.parts.size(); ++i) {
        if (i > 0)
            out += ';';
        out += reply.parts[i];
    }
    out += '\n';
    return out;
}

bool Session::params(const scpi::Unit& u, size_t min, size_t max)
{
    if (u.params.size() < min) {
        push_error(-109);
        return false;
    }
    if (u.params.size() > max) {
        push_error(-108);
        return false;
    }
    return true;
}

bool Session::box_ready()
{
    if (inst_.ready())
        return true;
    push_error(-200, "the box is not initialised (no box, or no setup yet: CALibration:AUTO?)");
    return false;
}

void Session::box_failed(std::string_view what)
{
    const std::string line = last_line(inst_.box().take_texts());
    std::string detail(what);
    if (!line.empty())
        detail += ": " + line;
    push_error(-200, detail);
}

const std::vector<Session::Command>& Session::commands()
{
    static const std::vector<Command> table = [] {
        const std::pair<const char*, Handler> entries[] = {
            {"*IDN?", &Session::idn},
            {"*RST", &Session::rst},
            {"*CLS", &Session::cls},
            {"*OPC", &Session::opc},
            {"*OPC?", &Session::opc_query},
            {"*WAI", &Session::wai},
            {"*ESR?", &Session::esr_query},
            {"*ESE", &Session::ese},
            {"*ESE?", &Session::ese_query},
            {"*SRE", &Session::sre},
            {"*SRE?", &Session::sre_query},
            {"*STB?", &Session::stb_query},
            {"*TST?", &Session::tst_query},
            {"SYSTem:ERRor[:NEXT]?", &Session::error_next},
            {"SYSTem:ERRor:COUNt?", &Session::error_count},
            {"SYSTem:VERSion?", &Session::version},
            {"MEASure:VOLTage[:DC]?", &Session::meas_volt},
            {"[SOURce#]:VOLTage[:LEVel][:IMMediate][:AMPLitude]", &Session::source_volt},
            {"[SOURce#]:VOLTage[:LEVel][:IMMediate][:AMPLitude]?", &Session::source_volt_query},
            {"DIGital:P0", &Session::dig_p0},
            {"DIGital:P0?", &Session::dig_p0_query},
            {"DIGital:P1?", &Session::dig_p1_query},
            {"DIGital:CARD#", &Session::dig_card},
            {"DIGital:CARD#?", &Session::dig_card_query},
            {"MEASure:FREQuency?", &Session::meas_freq},
            {"MEASure:PWIDth?", &Session::meas_pwidth},
            {"MEASure:COUNt?", &Session::meas_count},
            {"ACQuire:CHANnels", &Session::acq_channels},
            {"ACQuire:CHANnels?", &Session::acq_channels_query},
            {"ACQuire:INTerval", &Session::acq_interval},
            {"ACQuire:INTerval?", &Session::acq_interval_query},
            {"ACQuire:POINts", &Session::acq_points},
            {"ACQuire:POINts?", &Session::acq_points_query},
            {"ACQuire:PRETrigger", &Session::acq_pre},
            {"ACQuire:PRETrigger?", &Session::acq_pre_query},
            {"ACQuire:TIMeout", &Session::acq_timeout},
            {"ACQuire:TIMeout?", &Session::acq_timeout_query},
            {"ACQuire:LOST?", &Session::acq_lost_query},
            {"TRIGger:SOURce", &Session::trig_source},
            {"TRIGger:SOURce?", &Session::trig_source_query},
            {"TRIGger:SLOPe", &Session::trig_slope},
            {"TRIGger:SLOPe?", &Session::trig_slope_query},
            {"TRIGger:LEVel", &Session::trig_level},
            {"TRIGger:LEVel?", &Session::trig_level_query},
            {"INITiate[:IMMediate]", &Session::initiate},
            {"FETCh[:VOLTage]?", &Session::fetch},
            {"FETCh:TIME?", &Session::fetch_time},
            {"READ?", &Session::read},
            {"FORMat[:DATA]", &Session::format},
            {"FORMat[:DATA]?", &Session::format_query},
            {"FORMat:BORDer", &Session::border},
            {"FORMat:BORDer?", &Session::border_query},
            {"CALibration:AUTO?", &Session::cal_auto},
        };
        std::vector<Command> t;
        for (const auto& [text, handler] : entries)
            t.push_back({scpi::compile_pattern(text), handler});
        return t;
    }();
    return table;
}

// ---- common commands ------------------------------------------------------------

void Session::idn(const scpi::Unit& u, int, Reply& r)
{
    if (!params(u, 0, 0))
        return;
    std::lock_guard<std::mutex> g(inst_.lock());
    std::string id = inst_.box().identity();
    if (id.empty())
        id = "0";
    r.parts.push_back("Orvelcom,Tarvenix," + id + "," + inst_.options().version);
}

void Session::rst(const scpi::Unit& u, int, Reply&)
{
    if (!params(u, 0, 0))
        return;
    acq_ = AcquireSettings{};
    real32_ = swapped_ = false;
    have_record_ = false;
    if (!inst_.ready())
        return;
    std::lock_guard<std::mutex> g(inst_.lock());
    Box& box = inst_.box();
    for (int k = 1; k <= 2; ++k) {
        box.set_output(k, 0.0f);
        inst_.output[k - 1] = 0.0f;
    }
    box.set_p0(0);
    inst_.p0 = 0;
    for (int k = 0; k < 3; ++k)
        if (inst_.card_written[k] && box.card_present()) {
            box.set_card_port(k + 1, 0);
            inst_.card[k] = 0;
        }
}

void Session::cls(const scpi::Unit& u, int, Reply&)
{
    if (!params(u, 0, 0))
        return;
    errors_.clear();
    esr_ = 0;
}

void Session::opc(const scpi::Unit& u, int, Reply&)
{
    // every command has ended when the next one is read
    if (params(u, 0, 0))
        esr_ |= kOpc;
}

void Session::opc_query(const scpi::Unit& u, int, Reply& r)
{
    if (params(u, 0, 0))
        r.parts.push_back("1");
}

void Session::wai(const scpi::Unit& u, int, Reply&)
{
    params(u, 0, 0);
}

void Session::esr_query(const scpi::Unit& u, int, Reply& r)
{
    if (!params(u, 0, 0))
        return;
    r.parts.push_back(scpi::nr1(esr_));
    esr_ = 0;
}

namespace {

// A register value 0-255 for *ESE and *SRE.
std::optional<uint8_t> register_value(const std::string& text, int* error)
{
    const auto v = scpi::read_number(text);
    if (!v) {
        *error = -104;
        return std::nullopt;
    }
    const double rounded = std::nearbyint(*v);
    if (rounded < 0 || rounded > 255) {
        *error = -222;
        return std::nullopt;
    }
    return static_cast<uint8_t>(rounded);
}

}  // namespace

void Session::ese(const scpi::Unit& u, int, Reply&)
{
    if (!params(u, 1, 1))
        return;
    int e = 0;
    if (const auto v = register_value(u.params[0], &e))
        ese_ = *v;
    else
        push_error(e);
}

void Session::ese_query(const scpi::Unit& u, int, Reply& r)
{
    if (params(u, 0, 0))
        r.parts.push_back(scpi::nr1(ese_));
}

void Session::sre(const scpi::Unit& u, int, Reply&)
{
    if (!params(u, 1, 1))
        return;
    int e = 0;
    if (const auto v = register_value(u.params[0], &e))
        sre_ = static_cast<uint8_t>(*v & ~0x40);   // bit 6 cannot be enabled
    else
        push_error(e);
}

void Session::sre_query(const scpi::Unit& u, int, Reply& r)
{
    if (params(u, 0, 0))
        r.parts.push_back(scpi::nr1(sre_));
}

void Session::stb_query(const scpi::Unit& u, int, Reply& r)
{
    if (!params(u, 0, 0))
        return;
    uint8_t stb = 0;
    if (!errors_.empty())
        stb |= 0x04;   // error/event queue not empty
    if ((esr_ & ese_) != 0)
        stb |= 0x20;   // event summary
    if ((stb & sre_) != 0)
        stb |= 0x40;   // master summary
    r.parts.push_back(scpi::nr1(stb));
}

void Session::tst_query(const scpi::Unit& u, int, Reply& r)
{
    if (!params(u, 0, 0))
        return;
    std::lock_guard<std::mutex> g(inst_.lock());
    // the initialisation runs the link test; it sets the outputs to 0 V,
    // which are put back as they were
    const bool ok = inst_.box().reinit();
    inst_.box().take_texts();
    if (ok) {
        inst_.set_ready(true);
        inst_.restore_outputs();
    }
    r.parts.push_back(ok ? "0" : "1");
}

// ---- system ---------------------------------------------------------------------

void Session::error_next(const scpi::Unit& u, int, Reply& r)
{
    if (!params(u, 0, 0))
        return;
    scpi::Error e = scpi::error(0);
    if (!errors_.empty()) {
        e = errors_.front();
        errors_.pop_front();
    }
    r.parts.push_back(scpi::nr1(e.code) + ",\"" + e.text + "\"");
}

void Session::error_count(const scpi::Unit& u, int, Reply& r)
{
    if (params(u, 0, 0))
        r.parts.push_back(scpi::nr1(static_cast<int64_t>(errors_.size())));
}

void Session::version(const scpi::Unit& u, int, Reply& r)
{
    if (params(u, 0, 0))
        r.parts.push_back("1999.0");
}

// ---- measuring and controlling ----------------------------------------------------

void Session::meas_volt(const scpi::Unit& u, int, Reply& r)
{
    if (!params(u, 1, 1))
        return;
    const auto names = scpi::read_channel_list(u.params[0]);
    if (!names) {
        push_error(-104, "expected a channel list such as (@in0,in1)");
        return;
    }
    if (names->size() > 64) {
        push_error(-223, "at most 64 channels");
        return;
    }
    std::vector<tvfmt::Channel> channels;
    for (const std::string& n : *names) {
        const auto c = tvfmt::channel_by_name(n);
        if (!c) {
            push_error(-224, "unknown channel " + n);
            return;
        }
        channels.push_back(*c);
    }
    if (!box_ready())
        return;
    std::string text;
    std::lock_guard<std::mutex> g(inst_.lock());
    for (const tvfmt::Channel& c : channels) {
        float v = 0;
        if (c.source == tvfmt::Source::supply) {
            // the supply measurement uses P0's register and leaves P0 at 00h
            // on the newer boxes: the digital outputs are put back
            v = inst_.box().supply_volts();
            inst_.box().set_p0(inst_.p0);
        } else {
            v = inst_.box().read_volts(c.mux);
        }
        if (!std::isfinite(v) || (std::fabs(v) > kInvalidVolts && std::fabs(v) != 99.999f)) {
            push_error(-200, "the converter did not answer (" + c.name + ")");
            return;
        }
        if (!text.empty())
            text += ',';
        text += scpi::nr3(v);
    }
    r.parts.push_back(text);
}

void Session::source_volt(const scpi::Unit& u, int suffix, Reply&)
{
    if (!params(u, 1, 1))
        return;
    if (suffix < 1 || suffix > 2) {
        push_error(-113, "the outputs are SOURce1 and SOURce2");
        return;
    }
    const auto v = scpi::read_number(u.params[0]);
    if (!v) {
        push_error(-104);
        return;
    }
    if (!box_ready())
        return;
    std::lock_guard<std::mutex> g(inst_.lock());
    double lo = 0, hi = 0;
    if (!inst_.box().output_range(suffix, &lo, &hi)) {
        push_error(-200, "the output is not calibrated: CALibration:AUTO?");
        return;
    }
    if (*v < lo || *v > hi) {
        push_error(-222, "the output's range is " + scpi::nr3(static_cast<float>(lo)) + " to " +
                             scpi::nr3(static_cast<float>(hi)) + " V");
        return;
    }
    if (inst_.box().set_output(suffix, static_cast<float>(*v)) != 0) {
        box_failed("the output could not be set");
        return;
    }
    inst_.output[suffix - 1] = static_cast<float>(*v);
}

void Session::source_volt_query(const scpi::Unit& u, int suffix, Reply& r)
{
    if (!params(u, 0, 0))
        return;
    if (suffix < 1 || suffix > 2) {
        push_error(-113, "the outputs are SOURce1 and SOURce2");
        return;
    }
    std::lock_guard<std::mutex> g(inst_.lock());
    r.parts.push_back(scpi::nr3(inst_.output[suffix - 1]));
}

namespace {

std::optional<uint8_t> byte_value(const scpi::Unit& u, Session& s)
{
    const auto v = scpi::read_integer(u.params[0]);
    if (!v) {
        s.push_error(scpi::read_number(u.params[0]) ? -222 : -104, "expected a whole number 0-255");
        return std::nullopt;
    }
    if (*v < 0 || *v > 255) {
        s.push_error(-222, "expected 0-255");
        return std::nullopt;
    }
    return static_cast<uint8_t>(*v);
}

}  // namespace

void Session::dig_p0(const scpi::Unit& u, int, Reply&)
{
    if (!params(u, 1, 1))
        return;
    const auto v = byte_value(u, *this);
    if (!v || !box_ready())
        return;
    std::lock_guard<std::mutex> g(inst_.lock());
    inst_.box().set_p0(*v);
    inst_.p0 = *v;
}

void Session::dig_p0_query(const scpi::Unit& u, int, Reply& r)
{
    if (!params(u, 0, 0))
        return;
    std::lock_guard<std::mutex> g(inst_.lock());
    r.parts.push_back(scpi::nr1(inst_.p0));
}

void Session::dig_p1_query(const scpi::Unit& u, int, Reply& r)
{
    if (!params(u, 0, 0) || !box_ready())
        return;
    std::lock_guard<std::mutex> g(inst_.lock());
    r.parts.push_back(scpi::nr1(inst_.box().get_p1()));
}

void Session::dig_card(const scpi::Unit& u, int suffix, Reply&)
{
    if (!params(u, 1, 1))
        return;
    if (suffix < 1 || suffix > 3) {
        push_error(-113, "the expansion ports are CARD1 to CARD3");
        return;
    }
    const auto v = byte_value(u, *this);
    if (!v || !box_ready())
        return;
    std::lock_guard<std::mutex> g(inst_.lock());
    if (!inst_.box().card_present()) {
        box_failed("no expansion card answers");
        return;
    }
    inst_.card_written[suffix - 1] = true;
    inst_.box().set_card_port(suffix, *v);
    inst_.card[suffix - 1] = *v;
}

void Session::dig_card_query(const scpi::Unit& u, int suffix, Reply& r)
{
    if (!params(u, 0, 0))
        return;
    if (suffix < 1 || suffix > 3) {
        push_error(-113, "the expansion ports are CARD1 to CARD3");
        return;
    }
    if (!box_ready())
        return;
    std::lock_guard<std::mutex> g(inst_.lock());
    if (!inst_.box().card_present()) {
        box_failed("no expansion card answers");
        return;
    }
    r.parts.push_back(scpi::nr1(inst_.box().get_card_port(suffix)));
}

namespace {

// Polls a timer measurement until it is no longer running.
template <typename Get>
float poll_timer(Get get, std::initializer_list<float> running, std::chrono::milliseconds limit, bool* timed_out)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const float v = get();
        bool busy = false;
        for (float s : running)
            busy = busy || v == s;
        if (!busy)
            return v;
        if (std::chrono::steady_clock::now() > deadline) {
            *timed_out = true;
            return v;
        }
    }
}

}  // namespace

bool Session::timers(bool measuring)
{
    bool loaded = false;
    std::string texts;
    if (!inst_.box().timers(measuring, &loaded, &texts)) {
        push_error(-200, std::string(measuring ? "the timer" : "the counter") +
                             " configuration did not load: " + last_line(texts));
        return false;
    }
    // a logic device was loaded again: what the server set is put back
    if (loaded)
        inst_.restore_outputs();
    return true;
}

void Session::meas_freq(const scpi::Unit& u, int, Reply& r)
{
    if (!params(u, 0, 1))
        return;
    uint16_t gate = 8;
    if (!u.params.empty()) {
        const auto v = scpi::read_integer(u.params[0]);
        if (!v || *v < 1 || *v > 65535) {
            push_error(v || scpi::read_number(u.params[0]) ? -222 : -104, "the gate is 1-65535 x 128 us");
            return;
        }
        gate = static_cast<uint16_t>(*v);
    }
    if (!box_ready())
        return;
    std::lock_guard<std::mutex> g(inst_.lock());
    Box& box = inst_.box();
    if (!timers(true))
        return;
    box.start_frequency(gate);
    bool timed_out = false;
    const auto limit = std::chrono::milliseconds(1000 + gate * 128 * 2 / 1000);
    const float f = poll_timer([&] { return box.get_frequency(gate); }, {-1.0f, -3.0f}, limit, &timed_out);
    if (timed_out) {
        push_error(-200, "the gate did not close");
        return;
    }
    if (f == -2.0f) {
        push_error(-200, "counter overflow: 65536 or more events in the gate (use a shorter gate)");
        return;
    }
    if (f < 0) {
        push_error(-200, "the frequency measurement failed");
        return;
    }
    r.parts.push_back(scpi::nr3(f));
}

void Session::meas_pwidth(const scpi::Unit& u, int, Reply& r)
{
    if (!params(u, 0, 1))
        return;
    uint8_t mode = 0;
    if (!u.params.empty()) {
        const auto v = scpi::read_integer(u.params[0]);
        if (!v || *v < 0 || *v > 10) {
            push_error(v || scpi::read_number(u.params[0]) ? -222 : -104, "the mode is 0-10");
            return;
        }
        mode = static_cast<uint8_t>(*v);
    }
    if (!box_ready())
        return;
    std::lock_guard<std::mutex> g(inst_.lock());
    Box& box = inst_.box();
    if (!timers(true))
        return;
    box.start_pulse_width(mode);
    bool timed_out = false;
    const float w =
        poll_timer([&] { return box.get_pulse_width(mode); }, {-1.0f, -2.0f}, std::chrono::milliseconds(1000),
                   &timed_out);
    if (timed_out) {
        push_error(-200, "no pulse within 1 s");
        return;
    }
    if (w == -3.0f) {
        push_error(-200, "overflow: the pulse is longer than the time base's range");
        return;
    }
    if (w <= -4.0f) {
        push_error(-200, "the pulse-width measurement failed");
        return;
    }
    r.parts.push_back(scpi::nr3(w));
}

void Session::meas_count(const scpi::Unit& u, int, Reply& r)
{
    if (!params(u, 1, 1))
        return;
    const auto v = scpi::read_integer(u.params[0]);
    if (!v || *v < 0 || *v > 2) {
        push_error(v || scpi::read_number(u.params[0]) ? -222 : -104, "the counters are 0-2");
        return;
    }
    if (!box_ready())
        return;
    std::lock_guard<std::mutex> g(inst_.lock());
    if (!timers(false))
        return;
    r.parts.push_back(scpi::nr1(inst_.box().count16(static_cast<uint8_t>(*v))));
}

// ---- acquisition -----------------------------------------------------------------

void Session::acq_channels(const scpi::Unit& u, int, Reply&)
{
    if (!params(u, 1, 1))
        return;
    const auto names = scpi::read_channel_list(u.params[0]);
    if (!names) {
        push_error(-104, "expected a channel list such as (@in0,in1)");
        return;
    }
    if (names->empty() || names->size() > kMaxChannels) {
        push_error(-222, "1 to 24 channels");
        return;
    }
    for (const std::string& n : *names) {
        const auto c = tvfmt::channel_by_name(n);
        if (!c || c->source != tvfmt::Source::converter) {
            push_error(-224, "not a converter channel: " + n);
            return;
        }
    }
    acq_.channels = *names;
}

void Session::acq_channels_query(const scpi::Unit& u, int, Reply& r)
{
    if (!params(u, 0, 0))
        return;
    std::string t = "(@";
    for (size_t k = 0; k < acq_.channels.size(); ++k)
        t += (k > 0 ? "," : "") + acq_.channels[k];
    r.parts.push_back(t + ")");
}

void Session::acq_interval(const scpi::Unit& u, int, Reply&)
{
    if (!params(u, 1, 1))
        return;
    const auto v = scpi::read_number(u.params[0]);
    if (!v) {
        push_error(-104);
        return;
    }
    const double us = std::nearbyint(*v * 1e6);
    if (us < 1 || us > 65535 || std::fabs(*v * 1e6 - us) > 1e-3) {
        push_error(-222, "whole microseconds, 1E-6 to 0.065535 s");
        return;
    }
    acq_.interval_us = static_cast<uint32_t>(us);
}

void Session::acq_interval_query(const scpi::Unit& u, int, Reply& r)
{
    if (params(u, 0, 0))
        r.parts.push_back(nr3d(acq_.interval_us * 1e-6));
}

void Session::acq_points(const scpi::Unit& u, int, Reply&)
{
    if (!params(u, 1, 1))
        return;
    const auto v = scpi::read_integer(u.params[0]);
    if (!v || *v < 1 || *v >= kRing) {
        push_error(v || scpi::read_number(u.params[0]) ? -222 : -104, "1 to 24575 points per channel");
        return;
    }
    acq_.points = static_cast<uint32_t>(*v);
}

void Session::acq_points_query(const scpi::Unit& u, int, Reply& r)
{
    if (params(u, 0, 0))
        r.parts.push_back(scpi::nr1(acq_.points));
}

void Session::acq_pre(const scpi::Unit& u, int, Reply&)
{
    if (!params(u, 1, 1))
        return;
    const auto v = scpi::read_integer(u.params[0]);
    if (!v || *v < 0 || *v >= kRing) {
        push_error(v || scpi::read_number(u.params[0]) ? -222 : -104, "0 to 24575 points per channel");
        return;
    }
    acq_.pre = static_cast<uint32_t>(*v);
}

void Session::acq_pre_query(const scpi::Unit& u, int, Reply& r)
{
    if (params(u, 0, 0))
        r.parts.push_back(scpi::nr1(acq_.pre));
}

void Session::acq_timeout(const scpi::Unit& u, int, Reply&)
{
    if (!params(u, 1, 1))
        return;
    const auto v = scpi::read_number(u.params[0]);
    if (!v) {
        push_error(-104);
        return;
    }
    if (*v <= 0 || *v > 3600) {
        push_error(-222, "above 0 to 3600 s");
        return;
    }
    acq_.timeout_s = *v;
}

void Session::acq_timeout_query(const scpi::Unit& u, int, Reply& r)
{
    if (params(u, 0, 0))
        r.parts.push_back(nr3d(acq_.timeout_s));
}

void Session::acq_lost_query(const scpi::Unit& u, int, Reply& r)
{
    if (params(u, 0, 0))
        r.parts.push_back(scpi::nr1(have_record_ ? rec_lost_ : 0));
}

void Session::trig_source(const scpi::Unit& u, int, Reply&)
{
    if (!params(u, 1, 1))
        return;
    if (scpi::read_choice(u.params[0], {"IMMediate"})) {
        acq_.trigger_source.clear();
        return;
    }
    std::string name;
    for (char c : u.params[0])
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto c = tvfmt::channel_by_name(name);
    if (!c || c->source != tvfmt::Source::converter) {
        push_error(-224, "expected IMMediate or a sampled channel");
        return;
    }
    acq_.trigger_source = name;
}

void Session::trig_source_query(const scpi::Unit& u, int, Reply& r)
{
    if (params(u, 0, 0))
        r.parts.push_back(acq_.trigger_source.empty() ? "IMM" : acq_.trigger_source);
}

void Session::trig_slope(const scpi::Unit& u, int, Reply&)
{
    if (!params(u, 1, 1))
        return;
    const auto c = scpi::read_choice(u.params[0], {"POSitive", "NEGative"});
    if (!c) {
        push_error(-224, "POSitive or NEGative");
        return;
    }
    acq_.rising = *c == 0;
}

void Session::trig_slope_query(const scpi::Unit& u, int, Reply& r)
{
    if (params(u, 0, 0))
        r.parts.push_back(acq_.rising ? "POS" : "NEG");
}

void Session::trig_level(const scpi::Unit& u, int, Reply&)
{
    if (!params(u, 1, 1))
        return;
    const auto v = scpi::read_number(u.params[0]);
    if (!v) {
        push_error(-104);
        return;
    }
    if (std::fabs(*v) > 100) {
        push_error(-222, "-100 to 100 V");
        return;
    }
    acq_.level = static_cast<float>(*v);
}

void Session::trig_level_query(const scpi::Unit& u, int, Reply& r)
{
    if (params(u, 0, 0))
        r.parts.push_back(scpi::nr3(acq_.level));
}

bool Session::acquire()
{
    const size_t n = acq_.channels.size();
    if (uint64_t(acq_.points) * n >= kRing) {
        push_error(-221, "points x channels must stay below 24576");
        return false;
    }
    if (acq_.pre >= acq_.points) {
        push_error(-221, "the pre-trigger points must be fewer than the points");
        return false;
    }
    AcquireRequest req;
    for (size_t k = 0; k < n; ++k) {
        req.mux.push_back(tvfmt::channel_by_name(acq_.channels[k])->mux);
        if (acq_.channels[k] == acq_.trigger_source)
            req.trigger_entry = static_cast<int>(k + 1);
    }
    if (!acq_.trigger_source.empty() && req.trigger_entry == 0) {
        push_error(-221, "the trigger source is not among the acquired channels");
        return false;
    }
    req.interval_us = acq_.interval_us;
    req.points = acq_.points;
    req.pre = acq_.pre;
    req.rising = acq_.rising;
    req.level = acq_.level;
    const double samples = std::ceil(acq_.timeout_s * 1e6 / acq_.interval_us);
    req.timeout_samples = samples >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(samples);
    if (!box_ready())
        return false;
    have_record_ = false;
    AcquireResult res;
    {
        std::lock_guard<std::mutex> g(inst_.lock());
        res = inst_.box().acquire(req);
        inst_.box().take_texts();
    }
    if (res.status == kNoTrigger) {
        push_error(-200, "no trigger within the acquisition timeout");
        return false;
    }
    if (res.status == kNoSamples) {
        push_error(-200, "the box delivered no samples (interval too short for the port, or no box)");
        return false;
    }
    rec_channels_ = acq_.channels;
    rec_points_ = acq_.points;
    rec_times_ = std::move(res.times);
    rec_volts_ = std::move(res.volts);
    rec_lost_ = res.status;
    have_record_ = true;
    return true;
}

void Session::initiate(const scpi::Unit& u, int, Reply&)
{
    if (params(u, 0, 0))
        acquire();
}

std::string Session::values_text(const float* v, size_t n) const
{
    if (real32_) {
        std::string bytes(n * 4, '\0');
        for (size_t i = 0; i < n; ++i) {
            uint32_t bits = 0;
            std::memcpy(&bits, &v[i], 4);
            for (int b = 0; b < 4; ++b) {
                // NORMal: the most significant byte first
                const int shift = swapped_ ? 8 * b : 8 * (3 - b);
                bytes[i * 4 + b] = static_cast<char>((bits >> shift) & 0xFF);
            }
        }
        return scpi::definite_block(bytes);
    }
    std::string t;
    t.reserve(n * 16);
    for (size_t i = 0; i < n; ++i) {
        if (i > 0)
            t += ',';
        t += scpi::nr3(v[i]);
    }
    return t;
}

void Session::fetch_values(const scpi::Unit& u, bool times, Reply& r)
{
    if (!params(u, 0, 1))
        return;
    if (!have_record_) {
        push_error(-230, "no acquisition: INITiate first");
        return;
    }
    size_t k = 0;
    if (!u.params.empty()) {
        const auto names = scpi::read_channel_list(u.params[0]);
        if (!names || names->size() != 1) {
            push_error(-104, "expected one channel such as (@in0)");
            return;
        }
        k = rec_channels_.size();
        for (size_t i = 0; i < rec_channels_.size(); ++i)
            if (rec_channels_[i] == (*names)[0])
                k = i;
        if (k == rec_channels_.size()) {
            push_error(-224, "not a channel of the acquisition: " + (*names)[0]);
            return;
        }
    }
    const std::vector<float>& src = times ? rec_times_ : rec_volts_;
    r.parts.push_back(values_text(src.data() + k * rec_points_, rec_points_));
}

void Session::fetch(const scpi::Unit& u, int, Reply& r)
{
    fetch_values(u, false, r);
}

void Session::fetch_time(const scpi::Unit& u, int, Reply& r)
{
    fetch_values(u, true, r);
}

void Session::read(const scpi::Unit& u, int, Reply& r)
{
    if (!params(u, 0, 1))
        return;
    if (acquire())
        fetch_values(u, false, r);
}

void Session::format(const scpi::Unit& u, int, Reply&)
{
    if (!params(u, 1, 2))
        return;
    const auto c = scpi::read_choice(u.params[0], {"ASCii", "REAL"});
    if (!c) {
        push_error(-224, "ASCii or REAL,32");
        return;
    }
    if (*c == 0) {
        if (u.params.size() > 1) {
            push_error(-108);
            return;
        }
        real32_ = false;
        return;
    }
    if (u.params.size() > 1) {
        const auto w = scpi::read_integer(u.params[1]);
        if (!w || *w != 32) {
            push_error(-224, "REAL,32 only");
            return;
        }
    }
    real32_ = true;
}

void Session::format_query(const scpi::Unit& u, int, Reply& r)
{
    if (params(u, 0, 0))
        r.parts.push_back(real32_ ? "REAL,32" : "ASC");
}

void Session::border(const scpi::Unit& u, int, Reply&)
{
    if (!params(u, 1, 1))
        return;
    const auto c = scpi::read_choice(u.params[0], {"NORMal", "SWAPped"});
    if (!c) {
        push_error(-224, "NORMal or SWAPped");
        return;
    }
    swapped_ = *c == 1;
}

void Session::border_query(const scpi::Unit& u, int, Reply& r)
{
    if (params(u, 0, 0))
        r.parts.push_back(swapped_ ? "SWAP" : "NORM");
}

void Session::cal_auto(const scpi::Unit& u, int, Reply& r)
{
    if (!params(u, 0, 1))
        return;
    float ref = 0;
    if (!u.params.empty()) {
        const auto v = scpi::read_number(u.params[0]);
        if (!v) {
            push_error(-104);
            return;
        }
        if (*v != 0 && (*v < 4.4 || *v > 4.8)) {
            push_error(-222, "the reference voltage is 4.4 to 4.8 V (0: the stored one)");
            return;
        }
        ref = static_cast<float>(*v);
    }
    if (!inst_.options().allow_setup) {
        push_error(-200, "the automatic setup is not allowed: start the server with --allow-setup");
        return;
    }
    std::lock_guard<std::mutex> g(inst_.lock());
    std::string texts;
    const bool ok = inst_.box().auto_setup(ref, &texts);
    inst_.set_ready(ok || inst_.ready());
    if (!ok) {
        const std::string line = last_line(texts);
        push_error(-200, "the automatic setup failed" + (line.empty() ? std::string() : ": " + line));
        r.parts.push_back("1");
        return;
    }
    // the setup leaves the outputs at 0 V; the digital outputs are put back
    inst_.output[0] = inst_.output[1] = 0.0f;
    inst_.restore_outputs();
    r.parts.push_back("0");
}

}  // namespace scpid
