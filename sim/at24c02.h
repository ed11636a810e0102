// A 24C02 serial EEPROM on the two-wire decoder's events: 256 bytes, device
// address 1010 A2 A1 A0 R/W with the select pins tied low (answers A0h/A1h
// only), 8-byte write pages, one address pointer shared by writes and reads.
// A write is committed by the stop condition and then runs a self-timed
// write cycle during which the chip answers nothing. It knows nothing of
// lines or registers.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "clock.h"
#include "two_wire.h"

namespace tvsim {

class At24c02 : public TwoWireTarget {
public:
    static constexpr size_t kSize = 256;
    using Image = std::array<uint8_t, kSize>;

    At24c02(const VirtualClock& clock, uint64_t write_cycle_ns) : clock_(clock), write_cycle_ns_(write_cycle_ns)
    {
        memory_.fill(0xFF);   // erased
    }

    void start_condition() override;
    void stop_condition() override;
    bool select(uint8_t address_byte) override;
    bool receive(uint8_t byte) override;
    uint8_t transmit() override;

    // The contents the chip powers up with (a programmed or saved image).
    void load(const Image& image) { memory_ = image; }
    const Image& contents() const { return memory_; }
    uint8_t cell(uint8_t offset) const { return memory_[offset]; }
    // A worn cell: it keeps its value on every write.
    void stick(uint8_t cell) { stuck_.insert(cell); }

    bool busy() const;
    uint64_t writes_committed() const { return writes_; }
    // Called when a write cycle starts (the block saves its image file there).
    void on_commit(std::function<void()> handler) { on_commit_ = std::move(handler); }
    // The power-cut fault: the chip writes `bytes` more bytes; the write cycle
    // that uses the last of them calls handler after the commit handler, and
    // nothing more is written.
    void cut_power_after(uint64_t bytes, std::function<void()> handler);

private:
    const VirtualClock& clock_;
    uint64_t write_cycle_ns_;
    Image memory_;
    std::set<uint8_t> stuck_;
    std::function<void()> on_commit_;
    uint64_t bytes_before_power_cut_ = UINT64_MAX;   // UINT64_MAX: no cut
    std::function<void()> on_power_cut_;
    uint64_t busy_until_ = 0;
    uint64_t writes_ = 0;
    uint8_t pointer_ = 0;
    bool word_address_next_ = false;
    std::vector<std::pair<uint8_t, uint8_t>> page_;   // (cell, value) latched, not yet written
};

}  // namespace tvsim
