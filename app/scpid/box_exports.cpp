/*
 * Implements Box over the library's C exports. The library's texts reach a bounded global buffer
 * through a registered sink and host hooks, and take() drains that buffer into the caller's
 * result. ExportBox also remembers which timer configuration is loaded and which expansion-card
 * ports were written; after_init resets this after every initialisation. start() must come first
 * because it registers the sink; reinit and auto_setup refuse until registration succeeded.
 * release_export_box deinitialises the library.
 */
#include "box_exports.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <tarvenix.h>

#include "box_facts.h"

namespace {

// The library's texts since they were last taken. The sink and the hooks run
// inside an export, and every export is called with the instrument's lock
// held; this mutex only keeps the text apart from a release at exit.
std::mutex g_text_lock;
std::string g_texts;
bool g_answer_yes = false;

void keep_text(const char* text)
{
    if (text == nullptr)
        return;
    std::lock_guard<std::mutex> g(g_text_lock);
    // bounded: a long run keeps the end, which holds the result
    if (g_texts.size() > 65536)
        g_texts.erase(0, g_texts.size() - 32768);
    g_texts += text;
}

void sink(const char* text)
{
    keep_text(text);
}

std::string take()
{
    std::lock_guard<std::mutex> g(g_text_lock);
    std::string t;
    t.swap(g_texts);
    return t;
}

}  // namespace

// Host hooks: the library finds them in the executable (ENABLE_EXPORTS).
// Nobody sits at the server: the question (overwrite the stored reference
// voltage?) is answered yes only when the client named a reference voltage.
extern "C" {

__attribute__((visibility("default"))) int tarvenix_host_question(const char*, const char*)
{
    // g_answer_yes is true only while auto_setup runs AutoSetup with a named voltage; every other
    // question is answered no.
    return g_answer_yes ? 1 : 0;
}

__attribute__((visibility("default"))) void tarvenix_host_diagnostic(const char* text)
{
    keep_text(text);
    // A diagnostic without its own newline gets one, so consecutive texts stay on separate lines.
    if (text != nullptr && std::strchr(text, '\n') == nullptr)
        keep_text("\n");
}

__attribute__((visibility("default"))) void tarvenix_host_error_box(const char* caption, const char* text)
{
    keep_text(caption);
    keep_text(": ");
    keep_text(text);
    keep_text("\n");
}

__attribute__((visibility("default"))) void tarvenix_host_beep(int) {}

}  // extern "C"

namespace scpid {

namespace {

// The gain code goes in the high byte of each scan-list entry and the multiplexer code in the low
// byte.
constexpr uint16_t kGain1 = 0xE0;

class ExportBox : public Box {
public:
    bool start(std::string* texts) override
    {
        // If the sink is not registered, registered_ stays false, so reinit and auto_setup refuse
        // later.
        if (enableDLLmessages_PortwardInit(sink) != 1) {
            *texts = take();
            return false;
        }
        registered_ = true;
        // The facts are read before initialisation so facts_.port holds the port to initialise.
        // They are read again afterwards so later calls see the state after initialisation.
        refresh_facts();
        const bool ok = InitTarvenixDevice(facts_.port) == 1;
        *texts = take();
        after_init();
        refresh_facts();
        return ok;
    }

    std::string identity() override
    {
        return facts_.device_code != 0 ? facts_.device_code_text() : "0";
    }

    bool output_range(int output, double* lo, double* hi) override
    {
        tvfmt::OutputRange r;
        if (tvfmt::output_range(facts_, output, &r) != tvfmt::OutputCalibration::ok)
            return false;
        *lo = r.lo;
        *hi = r.hi;
        return true;
    }

    float read_volts(uint8_t mux) override { return getADV(1, mux); }
    float supply_volts() override { return GetUDC(); }
    int set_output(int output, float volts) override
    {
        return putDAVolt(static_cast<uint8_t>(output), volts, 1);
    }
    void set_p0(uint8_t value) override { SetDigitalPortP0(value); }
    uint8_t get_p1() override { return GetDigitalPortP1(); }

    bool card_present() override
    {
        if (card_ < 0)
            card_ = lcaMM0setup("012CA000.LCB", 0) == 8 ? 1 : 0;
        return card_ == 1;
    }
    void set_card_port(int port, uint8_t value) override
    {
        // the ports written so far are outputs, the others stay inputs
        card_out_[port - 1] = true;
        BcKestel1SetDigitalPortDir(card_out_[0], card_out_[1], card_out_[2], card_out_[2]);
        BcKestel1SetDigitalPort(port, value);
    }
    uint8_t get_card_port(int port) override { return BcKestel1GetDigitalPort(port); }

    bool timers(bool measuring, bool* loaded, std::string* texts) override
    {
        *loaded = false;
        // When the requested configuration is already loaded, nothing is reloaded and *loaded
        // stays false.
        if (measuring == measuring_logic_)
            return true;
        *loaded = true;
        const int32_t r = lcasetup(measuring ? "007CA003.LCB" : "007CA004.LCB");
        *texts = take();
        // On failure measuring_logic_ is unchanged, so the next call tries the load again.
        if (r != 0)
            return false;
        measuring_logic_ = measuring;
        if (!measuring) {
            // the counting configuration starts every counter at 0
            for (uint8_t c = 0; c < 3; ++c)
                GetCount16(c, 1);
        }
        return true;
    }
    void start_frequency(uint16_t gate) override { StartFreqM(1, 2, gate); }
    float get_frequency(uint16_t gate) override { return GetFreqM(2, gate); }
    void start_pulse_width(uint8_t mode) override { StartPWM16(0, mode); }
    float get_pulse_width(uint8_t mode) override { return GetPWM16(0, mode); }
    uint16_t count16(uint8_t counter) override { return GetCount16(counter, 0); }

    AcquireResult acquire(const AcquireRequest& r) override
    {
        const size_t n = r.mux.size();
        // The list holds the channel count first, then one entry per channel.
        std::vector<uint16_t> list(1 + n);
        list[0] = static_cast<uint16_t>(n);
        for (size_t k = 0; k < n; ++k)
            list[k + 1] = static_cast<uint16_t>(kGain1 << 8 | r.mux[k]);
        std::vector<uint16_t> ring(24576);
        // The library fills one block per channel: points times followed by points volts. Example:
        // 2 channels of 1000 points need 4000 floats; channel 2's block starts at 2000 and its
        // volts at 3000.
        std::vector<float> output(2 * size_t(r.points) * n);
        uint16_t index = 0;
        // Immediate start uses mode 2 and passes entry 1 in place of 0; otherwise 1 means rising
        // and 0 falling.
        const uint8_t mode = r.trigger_entry == 0 ? 2 : r.rising ? 1 : 0;
        AcquireResult res;
        // points, interval and pre are cut to 16 bits by these casts.
        res.status = getADTesDat(list.data(), ring.data(), output.data(), static_cast<uint16_t>(r.points),
                                 static_cast<uint16_t>(r.interval_us), r.trigger_entry == 0 ? 1 : r.trigger_entry,
                                 static_cast<uint16_t>(r.pre), r.level, mode, r.timeout_samples, &index);
        res.times.reserve(size_t(r.points) * n);
        res.volts.reserve(size_t(r.points) * n);
        for (size_t k = 0; k < n; ++k) {
            const float* block = output.data() + 2 * size_t(r.points) * k;
            res.times.insert(res.times.end(), block, block + r.points);
            res.volts.insert(res.volts.end(), block + r.points, block + 2 * r.points);
        }
        return res;
    }

    bool reinit() override
    {
        if (!registered_)
            return false;
        const bool ok = InitTarvenixDevice(facts_.port) == 1;
        after_init();
        return ok;
    }

    bool auto_setup(float ref_volts, std::string* texts) override
    {
        if (!registered_) {
            *texts = "port access could not be opened";
            return false;
        }
        int32_t port = facts_.port;
        float ref = ref_volts;
        g_answer_yes = ref_volts != 0.0f;
        // port and ref are passed by address, so the library may change them. These copies are
        // then dropped, and the stored facts are read again instead.
        const int32_t ok = AutoSetup(port == 0 ? 1 : 0, 0, &port, &ref);
        // The answer returns to no straight after the setup, so later questions are refused.
        g_answer_yes = false;
        *texts = take();
        after_init();
        refresh_facts();
        return ok == 1;
    }

    std::string take_texts() override { return take(); }

private:
    void refresh_facts()
    {
        char dir[4096];
        // If the library directory cannot be found, the previous facts are kept.
        if (GetTarvenixDllDir(dir, sizeof dir) == 1)
            facts_ = tvfmt::read_box_facts(dir);
    }
    void after_init()
    {
        // the initialisation loads the measuring configuration and the card
        measuring_logic_ = true;
        card_ = -1;
        card_out_[0] = card_out_[1] = card_out_[2] = false;
    }

    bool registered_ = false;
    tvfmt::BoxFacts facts_;
    bool measuring_logic_ = true;
    int card_ = -1;
    bool card_out_[3] = {false, false, false};
};

}  // namespace

std::unique_ptr<Box> make_export_box()
{
    return std::make_unique<ExportBox>();
}

void release_export_box()
{
    DeInitTarvenix();
}

}  // namespace scpid
