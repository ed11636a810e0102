// The reference timer block (three 8254-style counters at 14h-16h, control
// register 17h) and the reference sources it drives: counter 0 sets U0,
// counter 1 U1, counter 2 UM (and is the sampling clock, one count per
// microsecond). The comparators at 12h compare UM with the divided supply,
// a 2.5 V and a 10 V reference, U0 and U1.
//
// A source programmed in mode 1 sits at offset + slope x count (count 0 =
// 65536, as the 8254 counts), limited to +-rail; in any other mode the
// counter does not produce the source's pulse train and it falls to its
// offset. Each source settles exponentially towards a new value (UM with
// refs.um_tau_us, U0/U1 with refs.source_tau_us).
//
// The counters are Counter8254s that nothing clocks: a source follows the
// count register itself, from the moment its last byte is written.
#pragma once
#include <array>
#include <cstdint>

#include "block.h"
#include "box_file.h"
#include "clock.h"
#include "counter8254.h"

namespace tvsim {

class DigitalPorts;

class RefSources : public Block {
public:
    // newer_family: U1 is a source and the supply goes through a divider
    // (P0 bit 7 of digital switches it on later revisions); otherwise U1 is
    // a fixed voltage.
    RefSources(BoxFile& cfg, const VirtualClock& clock, bool newer_family, const DigitalPorts& digital);
    void write(uint8_t reg, uint8_t value) override;
    uint8_t read(uint8_t reg, uint8_t v) override;

    // Count and mode of counter 0..2 of the reference timer block (counter 2
    // is also the sampling clock, one count per microsecond).
    uint16_t count(int counter) const;
    int mode(int counter) const;

    // Voltages now, for tests and other blocks.
    double um_volts() const { return source_now(kUM); }
    double u0_volts() const { return source_now(kU0); }
    double u1_volts() const;
    // The supply as the supply comparator sees it (after the divider).
    double supply_seen() const;
    double supply_volts() const { return supply_; }

private:
    enum Source { kU0 = 0, kU1 = 1, kUM = 2 };
    struct Line {                // true model of one source
        double offset = 0.0;     // V at count 0
        double slope = 0.0;      // V per count
        double tau_ns = 1.0;
        double from = 0.0;       // settling from this value ...
        double target = 0.0;     // ... towards this one, since t0
        uint64_t t0 = 0;
    };
    void control(uint8_t value);
    void retarget(int counter);
    double source_now(int counter) const;

    const VirtualClock& clock_;
    const DigitalPorts& digital_;
    std::array<Counter8254, 3> counters_;
    std::array<uint16_t, 3> counts_{};   // the last full count written to each counter
    Line lines_[3];
    double rail_ = 14.0;
    double ref_2v5_ = 2.5;
    double ref_10v_ = 10.0;
    double supply_ = 12.0;
    bool newer_family_ = true;
    bool fixed_u1_ = false;      // older family: U1 is a fixed voltage
    double u1_fixed_ = 15.2;
    uint16_t revision_ = 0x1000;
};

}  // namespace tvsim
