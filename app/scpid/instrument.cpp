/*
 * Instrument wraps the box with its mutex, an atomic ready flag and the last values written to the
 * two analog outputs, P0 and the three card ports, so an initialisation that zeroes them can be
 * undone. Session splits each message into program units, resolves each header against one static
 * command table and calls the matching member handler, whose query results are joined with ';'.
 * Each session keeps its own error queue, ESR/ESE/SRE bytes, header path, acquisition settings and
 * reply format. Handlers that talk to the box take the instrument's lock. Errors from anywhere go
 * through push_error, which also sets the ESR bit for the code's class.
 */
#include "instrument.h"

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace scpid {

namespace {

// Capacity of each session's error queue; when full, the oldest entries are kept and only the
// newest slot changes.
constexpr size_t kErrorQueue = 20;

// ESR bits
constexpr uint8_t kOpc = 0x01, kQye = 0x04, kDde = 0x08, kExe = 0x10, kCme = 0x20;

}  // namespace

// Walks backwards one line at a time: it trims trailing CR, LF and spaces, finds the previous '\n'
// and strips leading spaces, '-' and '>'. It returns the first line that still has text. For
// "a\n-> ERROR: x\n\n" the result is "ERROR: x". Empty or blank input gives "".
std::string last_library_line(const std::string& texts)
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
        // The next pass looks at the line above; the '\n' just before begin is trimmed as trailing
        // whitespace, and begin 0 ends the loop.
        end = begin;
    }
    return "";
}

// ---- Instrument ---------------------------------------------------------------

Instrument::Instrument(Box& box, InstrumentOptions options) : box_(box), options_(std::move(options)) {}

// The result is kept in the atomic ready_, so sessions can test it without taking the lock.
bool Instrument::start(std::string* texts)
{
    std::lock_guard<std::mutex> g(lock_);
    ready_ = box_.start(texts);
    return ready_;
}

// Zero outputs and a zero P0 are skipped because initialisation already leaves them at 0. Card
// ports are written only if a command once set them and the card is present. Box channels and
// ports count from 1; the arrays count from 0. The caller must hold lock().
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

Session::Session(Instrument& instrument) : inst_(instrument) {}

void Session::push_error(int code, std::string_view detail)
{
    // -100..-199 sets CME, -200..-299 EXE, -300..-399 DDE and -400..-499 QYE; -113 sets 0x20,
    // while 0 and positive codes set no bit. The bit is set even when the error itself is dropped
    // below.
    if (code <= -100 && code > -200)
        esr_ |= kCme;
    else if (code <= -200 && code > -300)
        esr_ |= kExe;
    else if (code <= -300 && code > -400)
        esr_ |= kDde;
    else if (code <= -400 && code > -500)
        esr_ |= kQye;
    // With 20 queued, the new error is lost and the last slot becomes -350. Further overflows
    // rewrite that same slot, so the queue never grows past 20.
    if (errors_.size() >= kErrorQueue) {
        errors_.back() = scpi::error(-350);
        return;
    }
    errors_.push_back(scpi::error(code, detail));
}

std::string Session::execute(std::string_view message)
{
    Reply reply;
    // The path is reset for every message, so a relative header continues only a command from the
    // same line.
    path_.clear();
    for (std::string_view text : scpi::split_units(message)) {
        scpi::Error err;
        const auto unit = scpi::parse_unit(text, &err);
        if (!unit) {
            // Only the part of the parser's text after its first ';' becomes the detail; with no
            // ';' the detail is empty.
            push_error(err.code, err.text.substr(err.text.find(';') == std::string::npos ? err.text.size()
                                                                                         : err.text.find(';') + 1));
            break;   // the rest of the message cannot be placed
        }
        // a header without ':' in front continues the path of the command before
        Handler handler = nullptr;
        // Stays 1 unless a '#' node in the matched pattern carries a number: SOUR2:VOLT 1 gives 2.
        int suffix = 1;
        std::vector<std::string> full;
        // The first table entry that matches wins, and the node list it matched is kept for the
        // next unit's path.
        auto find = [&](const std::vector<std::string>& nodes) {
            for (const Command& c : commands())
                if (scpi::matches(c.pattern, nodes, unit->query, unit->common, &suffix)) {
                    handler = c.handler;
                    full = nodes;
                    return true;
                }
            return false;
        };
        // After "SOUR2:VOLT 1" the path is {SOUR2}, so a following "VOLT?" is tried as SOUR2:VOLT?
        // first and only then as written.
        if (!unit->common && !unit->rooted && !path_.empty()) {
            std::vector<std::string> nodes = path_;
            nodes.insert(nodes.end(), unit->nodes.begin(), unit->nodes.end());
            find(nodes);
        }
        if (handler == nullptr)
            find(unit->nodes);
        // -113 for an unknown header; the units after it are skipped, but replies of earlier
        // queries in the message are still sent.
        if (handler == nullptr) {
            push_error(-113);
            break;
        }
        // Common (*) commands leave the path as it was; others keep every node but the last.
        if (!unit->common) {
            path_ = full;
            path_.pop_back();
        }
        (this->*handler)(*unit, suffix, reply);
    }
    // A message without queries produces no reply line at all, not even an LF.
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

// Count check shared by all handlers: too few gives -109, too many -108, and the handler then does
// nothing.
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

// Reads the atomic flag without the lock; while it is false, box commands fail with -200 naming
// CALibration:AUTO? as the way out.
bool Session::box_ready()
{
    if (inst_.ready())
        return true;
    push_error(-200, "the box is not initialised (no box, or no setup yet: CALibration:AUTO?)");
    return false;
}

void Session::box_failed(std::string_view what)
{
    // Draining the library's texts here also keeps old messages out of the next failure's detail.
    const std::string line = last_library_line(inst_.box().take_texts());
    std::string detail(what);
    if (!line.empty())
        detail += ": " + line;
    push_error(-200, detail);
}

const std::vector<Session::Command>& Session::commands()
{
    // Built once, on the first call, with every pattern compiled then. Order matters because
    // execute takes the first match.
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
    // An empty identity is reported as "0" so the reply still has four comma-separated fields.
    if (id.empty())
        id = "0";
    r.parts.push_back("Orvelcom,Tarvenix," + id + "," + inst_.options().version);
}

void Session::rst(const scpi::Unit& u, int, Reply&)
{
    if (!params(u, 0, 0))
        return;
    // Per-session settings and the last record are reset even when the box is not ready; the box
    // itself is touched only when it is.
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
    // Only ports written before and present now are zeroed; card_written stays set.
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
    // ESE and SRE keep their values; only the queue and ESR are cleared.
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
    // There is nothing to wait for; only the parameter count is checked.
    params(u, 0, 0);
}

void Session::esr_query(const scpi::Unit& u, int, Reply& r)
{
    if (!params(u, 0, 0))
        return;
    r.parts.push_back(scpi::nr1(esr_));
    // Reading the event register clears it.
    esr_ = 0;
}

namespace {

// A register value 0-255 for *ESE and *SRE.
std::optional<uint8_t> register_value(const std::string& text, int* error)
{
    // A non-number gives -104. The value is rounded to the nearest integer, so 254.6 gives 255,
    // while 255.6 rounds to 256 and gives -222.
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
    // Recomputed on every query from the live state. With errors queued, ESE 0 and SRE 4 it is
    // 0x04|0x40 = 68.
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
    // An empty queue answers with code 0; the reply has the form code,"text".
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
    // Fixed SCPI version string, the same for every box.
    if (params(u, 0, 0))
        r.parts.push_back("1999.0");
}

}  // namespace scpid
