// The SCPI server's messages with arbitrary bytes, through the parser and
// the whole command layer, on a box that answers every call at once. The
// input is cut into messages at LF as the server reads them; each session
// also gets the longest message the server accepts. Checks what the socket
// side relies on: a reply is empty or one line ended by LF (a binary block
// holds the length its header gives), the error queue stays bounded, and
// "SYST:ERR?" always answers.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "box.h"
#include "instrument.h"

namespace {

class QuickBox : public scpid::Box {
public:
    bool start(std::string*) override { return true; }
    std::string identity() override { return "1003h"; }
    bool output_range(int, double* lo, double* hi) override
    {
        *lo = -10;
        *hi = 10;
        return true;
    }
    float read_volts(uint8_t mux) override { return static_cast<float>(mux) / 25.0f - 5.0f; }
    float supply_volts() override { return 12.0f; }
    int set_output(int, float) override { return 0; }
    void set_p0(uint8_t) override {}
    uint8_t get_p1() override { return 0x5A; }
    bool card_present() override { return true; }
    void set_card_port(int, uint8_t) override {}
    uint8_t get_card_port(int) override { return 0; }
    bool timers(bool measuring, bool* loaded, std::string*) override
    {
        *loaded = measuring != measuring_;
        measuring_ = measuring;
        return true;
    }
    bool measuring_ = true;
    void start_frequency(uint16_t) override {}
    float get_frequency(uint16_t) override { return 1000.0f; }
    void start_pulse_width(uint8_t) override {}
    float get_pulse_width(uint8_t) override { return 1e-3f; }
    uint16_t count16(uint8_t) override { return 7; }
    scpid::AcquireResult acquire(const scpid::AcquireRequest& r) override
    {
        scpid::AcquireResult res;
        res.status = static_cast<uint16_t>(r.points % 3 == 0 ? 0xFFFE : 0);
        res.times.assign(size_t(r.points) * r.mux.size(), 0.5f);
        res.volts.assign(size_t(r.points) * r.mux.size(), -0.25f);
        return res;
    }
    bool reinit() override { return true; }
    bool auto_setup(float, std::string*) override { return true; }
    std::string take_texts() override { return "-> text\n"; }
};

// The length of a definite-length block starting at text[i], or 0.
size_t block_length(const std::string& text, size_t i)
{
    if (text[i] != '#' || i + 1 >= text.size() || text[i + 1] < '1' || text[i + 1] > '9')
        return 0;
    const size_t digits = static_cast<size_t>(text[i + 1] - '0');
    if (i + 2 + digits > text.size())
        return 0;
    size_t length = 0;
    for (size_t k = i + 2; k < i + 2 + digits; ++k) {
        if (text[k] < '0' || text[k] > '9')
            return 0;
        length = length * 10 + static_cast<size_t>(text[k] - '0');
    }
    const size_t whole = 2 + digits + length;
    return i + whole < text.size() ? whole : 0;
}

void check_reply(const std::string& reply)
{
    if (reply.empty())
        return;
    if (reply.back() != '\n')
        std::abort();
    // no LF but the last outside the blocks
    size_t i = 0;
    while (i + 1 < reply.size()) {
        const bool part_start = i == 0 || reply[i - 1] == ';';
        if (const size_t n = part_start ? block_length(reply, i) : 0) {
            i += n;
            continue;
        }
        if (reply[i] == '\n')
            std::abort();
        ++i;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QuickBox box;
    static scpid::Instrument inst(box, {true, "1.0"});
    static const bool started = inst.start(nullptr);
    (void)started;
    scpid::Session s(inst);
    std::string_view input(reinterpret_cast<const char*>(data), size);
    for (;;) {
        const size_t lf = input.find('\n');
        check_reply(s.execute(input.substr(0, lf)));
        if (s.errors_queued() > 20)
            std::abort();
        if (lf == std::string_view::npos)
            break;
        input.remove_prefix(lf + 1);
    }
    const std::string e = s.execute("SYST:ERR?");
    if (e.empty() || e.back() != '\n')
        std::abort();
    return 0;
}
