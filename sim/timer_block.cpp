/*
 * Simulates the board's measurement timer: three 8254-style counters whose clocks and gates depend
 * on the design the logic device has loaded. Every register access and counter() first calls sync.
 * When the design changes, sync rewires and clears the block. It then advances the counters from
 * last_ns_ to now by counting the edges of ideal periodic inputs arithmetically. Writes to F8h and
 * F9h set the pulse-width window and the frequency gate as absolute time intervals, which later
 * advances intersect with each counter's clock edges.
 */
#include "timer_block.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "box_regs.h"

namespace tvsim {

namespace {

// Period of counter 1's clock, and the grid on which the frequency gate opens.
constexpr uint64_t kGateClockNs = 128000;               // 128 us
// Indexed by F8h bits 3-2; indices 2 and 3 both give 128 us.
constexpr uint64_t kTimeBaseNs[4] = {125, 4000, 128000, 128000};
constexpr uint64_t kForever = std::numeric_limits<uint64_t>::max();

}  // namespace

TimerBlock::TimerBlock(BoxFile& cfg, const VirtualClock& clock, const MainLogic& logic)
    : clock_(clock), logic_(logic)
{
    // Microsecond settings become whole nanoseconds, rounded; zero or negative values give 0,
    // which arm_pwm treats as a constant input.
    const auto ns = [](double us) { return us > 0 ? static_cast<uint64_t>(std::llround(us * 1000.0)) : 0; };
    pulse_high_ns_ = ns(cfg.number("timer.pulse_high_us", 100.0));
    pulse_low_ns_ = ns(cfg.number("timer.pulse_low_us", 900.0));
    freq_hz_ = std::max(0.0, cfg.number("timer.freq_hz", 1000.0));
    for (int i = 0; i < 3; ++i)
        events_hz_[i] = std::max(0.0, cfg.number("timer.events" + std::to_string(i) + "_hz", 0.0));
}

void TimerBlock::clear()
{
    c_ = {};
    f8_ = 0;
    pwm_armed_ = pwm_window_ = false;
    gate_triggered_ = false;
    // Advances start from the moment of clearing, so edges before it are never counted.
    last_ns_ = clock_.now();
}

void TimerBlock::reset()
{
    clear();
}

TimerBlock::Wiring TimerBlock::sync()
{
    const std::string& d = logic_.design();
    if (d != design_) {
        design_ = d;
        // A design change discards all counter state, since the counts were made under the old
        // wiring.
        wiring_ = d == "007CA003" ? Wiring::PulseFrequency : d == "007CA004" ? Wiring::Events : Wiring::None;
        clear();
    }
    if (wiring_ != Wiring::None)
        advance(clock_.now());
    return wiring_;
}

const Counter8254& TimerBlock::counter(int i)
{
    sync();
    return c_[i];
}

uint64_t TimerBlock::time_base_ns() const
{
    return kTimeBaseNs[(f8_ >> reg::timers::kTimeBaseShift) & 3];
}

uint64_t TimerBlock::train_edges(double hz, uint64_t t)
{
    if (hz <= 0)
        return 0;
    // Edges fall at k/hz seconds, so the count is floor(t x hz / 1e9); at 1000 Hz and t =
    // 2,500,000 ns that is 2. Long double keeps large t from losing nanoseconds.
    return static_cast<uint64_t>(std::floor(static_cast<long double>(t) * hz * 1e-9L));
}

void TimerBlock::advance(uint64_t to)
{
    const uint64_t from = last_ns_;
    if (to <= from)
        return;
    last_ns_ = to;

    // Clock edges of a source counted by index: idx(t) = edges in (0, t].
    // A pending load takes the first edge in (from, to], gate or not; the
    // counter then counts the edges inside the gate (ws, we].
    const auto run = [&](Counter8254& c, auto idx, uint64_t ws, uint64_t we) -> uint64_t {
        uint64_t first = idx(from);   // edges up to here are done
        if (c.wants_load()) {
            // No edge in this step: the load stays pending and nothing counts.
            if (idx(to) <= first)
                return 0;
            // The loading edge is used up and is not counted.
            ++first;
            c.load();
        }
        const uint64_t lo = std::max(from, ws);
        const uint64_t hi = std::min(to, we);
        // Step and gate do not overlap (a (0, 0) gate always lands here), so at most a pending
        // load happens.
        if (hi <= lo)
            return 0;
        const uint64_t a = std::max(first, idx(lo));
        const uint64_t b = idx(hi);
        return b > a ? c.count(b - a) : 0;
    };

    if (wiring_ == Wiring::PulseFrequency) {
        const uint64_t p = time_base_ns();
        const auto grid = [p](uint64_t t) { return t / p; };
        if (pwm_armed_ && pwm_window_)
            run(c_[0], grid, pwm_start_, pwm_end_);
        else
            run(c_[0], grid, 0, 0);
        run(c_[1], [](uint64_t t) { return t / kGateClockNs; }, 0, kForever);
        const double f = freq_hz_;
        const auto freq = [f](uint64_t t) { return train_edges(f, t); };
        if (gate_triggered_)
            run(c_[2], freq, gate_start_, gate_end_);
        else
            run(c_[2], freq, 0, 0);
        return;
    }

    // Carries counter i's reloads into counter i + 1; the order 0, 1, 2 lets a joined counter see
    // the reloads of the one below in the same step.
    uint64_t reloads = 0;
    for (int i = 0; i < 3; ++i) {
        if (f8_ & reg::timers::kSoftA[i]) {
            // A counter on the software clock is clocked only from write and passes nothing on
            // here.
            reloads = 0;   // on the software clock
        } else if (f8_ & reg::timers::kJoin[i]) {
            reloads = c_[i].pulses(reloads);
        } else {
            const double f = events_hz_[i];
            reloads = run(c_[i], [f](uint64_t t) { return train_edges(f, t); }, 0, kForever);
        }
    }
}

void TimerBlock::arm_pwm(uint64_t now, int variant)
{
    pwm_armed_ = true;
    pwm_window_ = false;
    const uint64_t high = pulse_high_ns_, low = pulse_low_ns_, period = high + low;
    // Armed without a window, a read of F8h shows the measurement running indefinitely.
    if (high == 0 || low == 0)
        return;   // a constant input never starts a phase
    const uint64_t two = 2 * time_base_ns();
    // Next rising edge strictly after now: with high 100 us, low 900 us and now 2300 us it is 3000
    // us.
    const uint64_t rise = (now / period + 1) * period;
    if (variant == 1) {
        // Next falling edge strictly after now, falls being at k x period + high: 3100 us in the
        // example above; with a 4 us time base the window then closes at 3100 + 900 + 8 = 4008 us.
        const uint64_t fall = now < high ? high : ((now - high) / period + 1) * period + high;
        pwm_start_ = fall;
        pwm_end_ = fall + low + two;
    } else if (variant == 2) {
        pwm_start_ = rise;
        // A period no longer than two time-base counts gives an empty window.
        pwm_end_ = rise + (period > two ? period - two : 0);
    } else {
        pwm_start_ = rise;
        pwm_end_ = rise + high;
    }
    pwm_window_ = true;
}

void TimerBlock::write(uint8_t reg, uint8_t value)
{
    // Advancing first makes time up to now count under the old settings before the write changes
    // them.
    const Wiring w = sync();
    if (w == Wiring::None)
        return;
    const uint64_t now = clock_.now();
    if (reg >= reg::timers::kCount0 && reg <= reg::timers::kCount2) {
        c_[reg - reg::timers::kCount0].write(value);
    } else if (reg == reg::timers::kControl) {
        const ControlWord8254 cw(value);
        if (cw.counter == 3) {   // read-back: bit 5 low latches counts, bit 4 low latches status
            for (int i = 0; i < 3; ++i) {
                if (!(value & (0x02 << i)))
                    continue;
                if (!(value & 0x20))
                    c_[i].latch_count();
                if (!(value & 0x10))
                    c_[i].latch_status();
            }
        } else if (cw.access == 0) {
            // Access field 0 is the counter-latch command.
            c_[cw.counter].latch_count();
        } else {
            c_[cw.counter].control(cw.access, cw.mode);
        }
    } else if (reg == reg::timers::kModeGate) {
        const uint8_t old = f8_;
        f8_ = value;
        if (w == Wiring::PulseFrequency) {
            // Both low bits set is the hold state; leaving it arms the measurement of the phase
            // the new bits name.
            if ((value & reg::timers::kHold) == reg::timers::kHold)
                pwm_armed_ = pwm_window_ = false;
            else if ((old & reg::timers::kHold) == reg::timers::kHold)
                arm_pwm(now, value & reg::timers::kHold);
        } else {
            uint64_t carry = 0;
            for (int i = 0; i < 3; ++i) {
                const bool a = (old & reg::timers::kSoftA[i]) && (value & reg::timers::kSoftA[i]);
                // One clock only when A was set and stays set and B goes from low to high; the
                // reloads ripple upward to joined counters within the same write.
                if (a && !(old & reg::timers::kSoftB[i]) && (value & reg::timers::kSoftB[i]))
                    carry = c_[i].pulses(1);
                else if (!(value & reg::timers::kSoftA[i]) && (value & reg::timers::kJoin[i]))
                    carry = c_[i].pulses(carry);
                else
                    carry = 0;
            }
        }
    } else if (reg == reg::timers::kFreqStart && w == Wiring::PulseFrequency) {
        c_[1].trigger();
        if (c_[1].mode() == 1) {
            const uint16_t cr = c_[1].count_register();
            gate_triggered_ = true;
            // The gate opens at the next 128 us edge and lasts the count register in clocks, 0
            // meaning 65536: with count 10 and now 300 us it is (384 us, 1664 us].
            gate_start_ = (now / kGateClockNs + 1) * kGateClockNs;
            gate_end_ = gate_start_ + (cr == 0 ? 65536u : cr) * kGateClockNs;
        }
    }
}

uint8_t TimerBlock::read(uint8_t reg, uint8_t v)
{
    const Wiring w = sync();
    // Unwired, the block does not drive the bus: the value passed in goes back unchanged.
    if (w == Wiring::None)
        return v;
    if (reg >= reg::timers::kCount0 && reg <= reg::timers::kCount2)
        return c_[reg - reg::timers::kCount0].read();
    if (reg == reg::timers::kModeGate && w == Wiring::PulseFrequency) {
        const uint64_t now = clock_.now();
        uint8_t s = 0;
        // Running while held, or while armed and either without a window or not yet past its end.
        if ((f8_ & reg::timers::kHold) == reg::timers::kHold || (pwm_armed_ && (!pwm_window_ || now <= pwm_end_)))
            s |= reg::timers::kRunning;
        if (gate_triggered_ && now <= gate_end_)
            s |= reg::timers::kGateOpen;
        return s;
    }
    return v;
}

}  // namespace tvsim
