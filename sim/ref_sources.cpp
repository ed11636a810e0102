#include "ref_sources.h"

#include <algorithm>
#include <cmath>

#include "box_regs.h"
#include "digital_ports.h"

namespace tvsim {

RefSources::RefSources(BoxFile& cfg, const VirtualClock& clock, bool newer_family, const DigitalPorts& digital)
    : clock_(clock), digital_(digital), newer_family_(newer_family)
{
    const bool newer = newer_family;
    // The older family's UM spans about 18 V, so that its supply and fixed U1
    // (about 15 V) stay inside the comparator range.
    lines_[kUM].offset = cfg.number("refs.um_offset", 0.004);
    lines_[kUM].slope = cfg.number("refs.um_slope", newer ? 0.0125 : 0.0180);
    lines_[kU0].offset = cfg.number("refs.u0_offset", 0.012);
    lines_[kU0].slope = cfg.number("refs.u0_slope", newer ? 0.0110 : 0.0155);
    lines_[kU1].offset = cfg.number("refs.u1_offset", -0.008);
    lines_[kU1].slope = cfg.number("refs.u1_slope", newer ? 0.0105 : 0.0150);
    u1_fixed_ = cfg.number("refs.u1_fixed", 15.2);
    fixed_u1_ = !newer;
    rail_ = cfg.number("refs.rail", newer ? 14.0 : 19.0);
    ref_2v5_ = cfg.number("refs.ref_2v5", 2.4992);
    ref_10v_ = cfg.number("refs.ref_10v", 10.006);
    supply_ = cfg.number("refs.supply", newer ? 12.0 : 15.0);
    // The supply divider is a matter of the board revision, which is the
    // device class the box carries in its EEPROM.
    revision_ = static_cast<uint16_t>(cfg.integer("eeprom.device_class", 0x1000));
    const double um_tau_us = cfg.number("refs.um_tau_us", 500.0);
    const double src_tau_us = cfg.number("refs.source_tau_us", 5000.0);
    if (um_tau_us <= 0.0)
        cfg.error("refs.um_tau_us", "must be above 0");
    if (src_tau_us <= 0.0)
        cfg.error("refs.source_tau_us", "must be above 0");
    lines_[kUM].tau_ns = std::max(um_tau_us, 0.001) * 1000.0;
    lines_[kU0].tau_ns = lines_[kU1].tau_ns = std::max(src_tau_us, 0.001) * 1000.0;
    for (int i = 0; i < 3; ++i) {
        lines_[i].target = lines_[i].from = lines_[i].offset;
        lines_[i].t0 = 0;
    }
}

// The counters are never read back, so the read-back (counter 3) and latch
// (access 0) commands change nothing here.
void RefSources::control(uint8_t value)
{
    const ControlWord8254 cw(value);
    if (cw.counter == 3 || cw.access == 0)
        return;
    counters_[cw.counter].control(cw.access, cw.mode);
    retarget(cw.counter);
}

void RefSources::retarget(int counter)
{
    Line& l = lines_[counter];
    const double n = counts_[counter] == 0 ? 65536.0 : counts_[counter];
    double v = counters_[counter].mode() == 1 ? l.offset + l.slope * n : l.offset;
    v = std::clamp(v, -rail_, rail_);
    l.from = source_now(counter);
    l.target = v;
    l.t0 = clock_.now();
}

double RefSources::source_now(int counter) const
{
    const Line& l = lines_[counter];
    const double dt = static_cast<double>(clock_.now() - l.t0);
    return l.target + (l.from - l.target) * std::exp(-dt / l.tau_ns);
}

double RefSources::u1_volts() const
{
    return fixed_u1_ ? u1_fixed_ : source_now(kU1);
}

double RefSources::supply_seen() const
{
    if (!newer_family_)
        return supply_;
    if (revision_ == 0x1000)
        return supply_ / 4.404;
    if (revision_ == 0x1001)
        return supply_ / 1.5;
    // Later revisions switch the divider in with P0 bit 7; without it the
    // comparator input is at ground.
    return (digital_.p0() & reg::digital::kP0SupplySwitch) ? supply_ / 4.404 : 0.0;
}

void RefSources::write(uint8_t reg, uint8_t value)
{
    if (reg == reg::refs::kControl) {
        control(value);
    } else if (reg >= reg::refs::kCount0 && reg < reg::refs::kControl) {
        const int i = reg - reg::refs::kCount0;
        if (counters_[i].write(value)) {
            counts_[i] = counters_[i].count_register();
            retarget(i);
        }
    }
}

uint8_t RefSources::read(uint8_t reg, uint8_t v)
{
    if (reg != reg::refs::kComparators)
        return v;   // counter read-back is not modelled
    const double um = um_volts();
    uint8_t bits = 0;
    if (um > supply_seen())
        bits |= reg::refs::kCmpSupply;
    if (um > ref_2v5_)
        bits |= reg::refs::kCmp2V5;
    if (um > ref_10v_)
        bits |= reg::refs::kCmp10V;
    if (um > u0_volts())
        bits |= reg::refs::kCmpU0;
    if (um > u1_volts())
        bits |= reg::refs::kCmpU1;
    return static_cast<uint8_t>(v | bits);
}

uint16_t RefSources::count(int counter) const
{
    return counter >= 0 && counter < 3 ? counts_[counter] : 0;
}

int RefSources::mode(int counter) const
{
    return counter >= 0 && counter < 3 ? counters_[counter].mode() : 0;
}

}  // namespace tvsim
