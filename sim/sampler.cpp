#include "sampler.h"

#include <algorithm>

#include "box_regs.h"

namespace tvsim {

namespace {
constexpr int kClockCounter = 2;
constexpr uint64_t kClockTickNs = 1000;  // the reference timer runs at 1 MHz
}  // namespace

Sampler::Sampler(const VirtualClock& clock, const RefSources& clock_source, Adc& adc)
    : clock_(clock), clock_source_(clock_source), adc_(adc)
{
}

void Sampler::reset()
{
    on_ = false;
    result_ = converting_ = 0;
}

uint64_t Sampler::period_ns() const
{
    const int mode = clock_source_.mode(kClockCounter);
    if (mode != 2 && mode != 3)
        return 0;
    const uint16_t count = clock_source_.count(kClockCounter);
    return (count == 0 ? 65536u : count) * kClockTickNs;
}

void Sampler::advance()
{
    const uint64_t now = clock_.now();
    const uint64_t p = period_ns();
    if (!on_ || p == 0) {
        done_until_ = now;
        return;
    }
    // clock edges at epoch + k * p, k >= 1, after both the load and the switch-on
    const uint64_t from = std::max({done_until_, on_since_, clock_epoch_});
    done_until_ = now;
    if (now <= from)
        return;
    const uint64_t edges = (now - clock_epoch_) / p - (from - clock_epoch_) / p;
    if (edges == 0)
        return;
    // Each edge latches the finished conversion, starts converting the
    // input latched at the edge before, and latches the selected input. With
    // one selection over the whole stretch only the last three edges matter.
    for (uint64_t i = 0; i < std::min<uint64_t>(edges, 3); ++i) {
        result_ = converting_;
        converting_ = adc_.sample(mux_gain_, mux_code_);
        mux_gain_ = gain_reg_;
        mux_code_ = mux_;
    }
    samples_ += edges;
}

void Sampler::write(uint8_t reg, uint8_t value)
{
    advance();
    if (reg >= reg::adc::kGain1 && reg <= reg::adc::kGain100) {
        gain_reg_ = reg;
        mux_ = value;
    } else if (reg == reg::sampler::kClockCount) {
        clock_epoch_ = clock_.now();   // the last byte of the count starts the clock
        done_until_ = clock_epoch_;
    } else if (reg == reg::sampler::kMode) {
        const bool on = (value & reg::sampler::kOn) != 0;
        if (on && !on_) {
            on_since_ = clock_.now();
            done_until_ = on_since_;
            mux_gain_ = gain_reg_;
            mux_code_ = mux_;
            converting_ = adc_.sample(mux_gain_, mux_code_);
        }
        on_ = on;
    }
}

uint8_t Sampler::read(uint8_t reg, uint8_t v)
{
    if (!on_ || (reg != reg::adc::kStatus && reg != reg::adc::kHigh))
        return v;
    advance();
    if (reg == reg::adc::kStatus)
        return static_cast<uint8_t>(((result_ & 0x0F) << 4) | (samples_ & 0x0F));
    return static_cast<uint8_t>(result_ >> 4);
}

}  // namespace tvsim
