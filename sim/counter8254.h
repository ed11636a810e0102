// One counter of an 8254 programmable interval timer, without time: its
// owner tells it about clock pulses and gate triggers. Both timer blocks of
// the box are built from it. Modes 0, 1 and 2 are modelled (3 counts like 2,
// 4 and 5 like 0); counts are binary.
#pragma once
#include <cstdint>

namespace tvsim {

// A control word written to an 8254: bits 7-6 the counter (3 = read-back),
// bits 5-4 the access (0 = latch the count), bits 3-1 the mode, bit 0 BCD
// (not modelled).
struct ControlWord8254 {
    explicit ControlWord8254(uint8_t v)
        : counter(v >> 6), access(static_cast<uint8_t>((v >> 4) & 3)), mode(static_cast<uint8_t>((v >> 1) & 7)) {}
    int counter;
    uint8_t access;
    uint8_t mode;
};

// One 8254 counter without time: it is told about clock pulses.
class Counter8254 {
public:
    void control(uint8_t rw, uint8_t mode);
    // One byte of a count, in the order control() set (rw 1 low, 2 high,
    // 3 low then high). Returns true when it completes the count register.
    // A timer block ignores this: its count is loaded by the next clock (or
    // trigger). The reference sources are driven by the count register
    // itself, so they follow the count as soon as its last byte is written.
    bool write(uint8_t v);
    uint8_t read();
    void latch_count();
    void latch_status();
    // Mode 1: a rising gate edge; the count is loaded by the next clock.
    void trigger();

    // A clock is wanted to load a count (its edge then does not count).
    bool wants_load() const { return load_pending_; }
    void load();
    // k clock pulses while counting is enabled; returns the reloads (passes)
    // of a mode-2 counter among them.
    uint64_t count(uint64_t k);
    // Pulses from a source without a gate: the first loads a pending count.
    uint64_t pulses(uint64_t k);

    uint16_t value() const;
    bool out() const;
    bool null_count() const { return null_count_; }
    uint8_t status() const;
    int mode() const { return mode_; }
    uint16_t count_register() const { return cr_; }

private:
    int base_mode() const { return mode_ == 3 ? 2 : (mode_ >= 4 ? 0 : mode_); }
    uint8_t rw_ = 3;
    uint8_t mode_ = 0;
    uint16_t cr_ = 0;
    bool write_msb_ = false;
    bool load_pending_ = false;
    bool armed_ = false;         // mode 1: count written, waiting for a trigger
    bool null_count_ = true;
    bool running_ = false;
    uint32_t n_ = 65536;         // loaded count, 0 taken as 65536
    uint64_t p_ = 0;             // pulses counted since the load
    bool count_latched_ = false;
    uint16_t latched_ = 0;
    bool status_latched_ = false;
    uint8_t status_ = 0;
    bool read_msb_ = false;
};

}  // namespace tvsim
