/*
 * Simulates the box's A/D converter, turning a multiplexer code into a clipped 12-bit code. The
 * constructor reads the range, reference, per-gain zero and gain errors, noise, drift, timing and
 * twelve input signals from the box file. input_volts evaluates an input at the virtual clock's
 * time, ideal_digits scales the differential voltage to fractional digits, and convert adds seeded
 * noise, rounds and clips. write computes a result at once and holds it until the clock passes
 * done_at_; read then publishes it. sample converts immediately without touching that state.
 */
#include "adc.h"

#include <cmath>
#include <cstdio>
#include <locale>
#include <sstream>

#include "box_regs.h"

namespace tvsim {

namespace {
// Multiplier for gain index 0/1/2.
constexpr double kGainFactor[3] = {1.0, 10.0, 100.0};
constexpr double kPi = 3.14159265358979323846;
}  // namespace

Adc::Adc(BoxFile& cfg, const VirtualClock& clock, const Dac& dac, uint32_t seed) : clock_(clock), dac_(dac)
{
    struct Range {
        double low, span;
    };
    // Indexed by the choice below, in the same order; the default 3 is -10..10.
    static const Range kRanges[] = {{0.0, 5.0}, {0.0, 10.0}, {-5.0, 10.0}, {-10.0, 20.0}};
    const int r = cfg.choice("adc.range", {"0..5", "0..10", "-5..5", "-10..10"}, 3);
    low_ = kRanges[r].low;
    span_ = kRanges[r].span;
    reference_ = cfg.number("adc.reference", 4.591);
    zero_[0] = cfg.number("adc.zero1", 2.6);
    zero_[1] = cfg.number("adc.zero10", 7.3);
    zero_[2] = cfg.number("adc.zero100", 21.8);
    gain_error_[0] = cfg.number("adc.gain_error", -0.0040);
    gain_error_[1] = cfg.number("adc.gain10_error", -0.0025);
    gain_error_[2] = cfg.number("adc.gain100_error", 0.0040);
    noise_ = cfg.number("adc.noise", 0.3);
    zero_drift_per_s_ = cfg.number("adc.zero_drift", 0.0);
    gain_drift_per_s_ = cfg.number("adc.gain_drift", 0.0);
    if (noise_ < 0.0)
        cfg.error("adc.noise", "must not be negative");
    const long conv = cfg.integer("timing.conversion_ns", 10000);
    if (conv < 0)
        cfg.error("timing.conversion_ns", "must not be negative");
    // A negative setting is reported and replaced by 10000 so the unsigned cast cannot wrap.
    conversion_ns_ = static_cast<uint64_t>(conv < 0 ? 10000 : conv);
    never_ready_ = cfg.flag("fault.adc_never_ready", false);
    for (int i = 0; i < 12; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "adc.in%d", i);
        parse_signal(cfg, key, &inputs_[i]);
    }
    // The same box seed always yields the same noise sequence.
    rng_.seed(seed * 2654435761u + 0xADC);
}

// "dc <level>", "sine <level> <amplitude> <hz>" or "square <level>
// <amplitude> <hz>" (level + amplitude for the first half period, level -
// amplitude for the second).
bool Adc::parse_signal(BoxFile& cfg, const std::string& key, Signal* s)
{
    const std::string text = cfg.text(key, "dc 0");
    std::istringstream in(text);
    in.imbue(std::locale::classic());   // a decimal point whatever the host's locale
    std::string kind;
    in >> kind;
    if (kind == "dc") {
        s->kind = Signal::Dc;
        in >> s->level;
    } else if (kind == "sine" || kind == "square") {
        s->kind = kind == "sine" ? Signal::Sine : Signal::Square;
        in >> s->level >> s->amplitude >> s->hz;
    } else {
        cfg.error(key, "expected 'dc V', 'sine V A Hz' or 'square V A Hz', not '" + text + "'");
        return false;
    }
    std::string rest;
    // For "dc", amplitude and hz keep their defaults of zero, so only the level is checked.
    const bool sane = std::fabs(s->level) <= 1000.0 && std::fabs(s->amplitude) <= 1000.0 && s->hz >= 0.0 &&
                      s->hz <= 1e9;
    // fail() catches missing or non-numeric fields; a successful extra read means trailing text.
    // On error the input falls back to dc 0.
    if (in.fail() || (in >> rest) || !sane) {
        cfg.error(key, "bad signal '" + text + "'");
        *s = Signal{};
        return false;
    }
    return true;
}

double Adc::input_volts(int input) const
{
    switch (input) {
    case reg::adc::kInputAo1: return dac_.ao_volts(1);
    case reg::adc::kInputAo2: return dac_.ao_volts(2);
    case reg::adc::kInputReference: return reference_;
    case reg::adc::kInputGround: return 0.0;
    default: break;
    }
    // Only codes 0-B reach the external signals; anything else reads 0 V.
    if (input < 0 || input > 11)
        return 0.0;
    const Signal& s = inputs_[input];
    const double t = static_cast<double>(clock_.now()) * 1e-9;
    switch (s.kind) {
    case Signal::Sine: return s.level + s.amplitude * std::sin(2.0 * kPi * s.hz * t);
    // Phase is the fractional cycle count: at 50 Hz and t = 0.015 s, 0.75 falls in the second half
    // and gives level - amplitude.
    case Signal::Square: return s.level + (std::fmod(t * s.hz, 1.0) < 0.5 ? s.amplitude : -s.amplitude);
    default: return s.level;
    }
}

double Adc::ideal_digits(int gain, uint8_t mux) const
{
    // Code of 0 V: for -10..10 it is 10/20*4096 = 2048; for 0..5 it is 0.
    const double nominal_zero = -low_ / span_ * 4096.0;
    // a drifting converter: its zero and the converter's own gain wander
    // linearly with the box's time since power-up
    const double seconds = static_cast<double>(clock_.now()) * 1e-9;
    const double amplified = mux_volts(mux) * kGainFactor[gain] * (1.0 + gain_error_[gain]);
    // At gain 10 and 100 the gain-1 error also applies as the converter's own error; at gain 1 it
    // is already in amplified.
    const double converter = 1.0 + (gain == 0 ? 0.0 : gain_error_[0]) + gain_drift_per_s_ * seconds;
    // Example: range -10..10, gain 1, code FEh, reference 4.591 V. That gives 4.591*0.996 = 4.5726
    // V and 2048 + 2.6 + 4.5726*4096/20 ≈ 2987.1 digits.
    return nominal_zero + zero_[gain] + zero_drift_per_s_ * seconds + amplified * converter * 4096.0 / span_;
}

uint16_t Adc::convert(int gain, uint8_t mux)
{
    ++conversions_;
    double d = ideal_digits(gain, mux);
    if (noise_ > 0.0)
        d += noise_ * gauss_(rng_);
    // Rounds half up before clipping to 0..4095.
    d = std::floor(d + 0.5);
    if (d < 0.0)
        return 0;
    if (d > 4095.0)
        return 4095;
    return static_cast<uint16_t>(d);
}

uint16_t Adc::sample(uint8_t gain_reg, uint8_t mux)
{
    // Any other register value converts at gain 1.
    const int gain = gain_reg >= reg::adc::kGain1 && gain_reg <= reg::adc::kGain100 ? gain_reg - reg::adc::kGain1 : 0;
    return convert(gain, mux);
}

void Adc::write(uint8_t reg, uint8_t value)
{
    // Only the three gain registers start a conversion; status and high
    // byte are read-only.
    if (reg < reg::adc::kGain1 || reg > reg::adc::kGain100)
        return;
    // The input is sampled when the conversion starts; a new start abandons
    // a conversion in progress.
    converting_ = convert(reg - reg::adc::kGain1, value);
    // converting_ stays hidden until read sees the conversion time has passed.
    busy_ = true;
    ready_ = false;
    done_at_ = clock_.now() + conversion_ns_;
}

uint8_t Adc::read(uint8_t reg, uint8_t v)
{
    // Completion is detected lazily on a read; with the never-ready fault a started conversion
    // stays busy forever.
    if (busy_ && !never_ready_ && clock_.now() >= done_at_) {
        busy_ = false;
        ready_ = true;
        result_ = converting_;
    }
    if (reg == reg::adc::kStatus)
        return static_cast<uint8_t>(v | ((result_ & 0x0F) << 4) | (ready_ ? reg::adc::kReady : 0));
    // Any other mapped register returns result bits 11-4; a 12-bit result fits in a byte after the
    // shift.
    return static_cast<uint8_t>(v | (result_ >> 4));
}

void Adc::reset()
{
    // Clearing busy_ drops a conversion in progress; converting_ and the conversion count are
    // kept.
    busy_ = false;
    ready_ = false;
    result_ = 0;
}

}  // namespace tvsim
