/*
 * Models one counter by counts alone: control() clears access and load state, write() builds the
 * count register and marks a load pending (or arms mode 1 for a trigger), and the owner then
 * drives load(), pulses() or count(). value(), out() and status() derive from n_ and p_, and
 * read() serves latched status before a latched or live count.
 */
#include "counter8254.h"

namespace tvsim {

void Counter8254::control(uint8_t rw, uint8_t mode)
{
    rw_ = rw;
    // Modes 6 and 7 lose bit 2 and become 2 and 3.
    mode_ = mode > 5 ? static_cast<uint8_t>(mode & 3) : mode;   // 6, 7 are 2, 3
    write_msb_ = false;
    read_msb_ = false;
    count_latched_ = false;
    status_latched_ = false;
    load_pending_ = false;
    armed_ = false;
    running_ = false;
    null_count_ = true;
}

bool Counter8254::write(uint8_t v)
{
    if (rw_ == 1) {
        cr_ = v;
    } else if (rw_ == 2) {
        cr_ = static_cast<uint16_t>(v << 8);
    } else if (!write_msb_) {
        cr_ = static_cast<uint16_t>((cr_ & 0xFF00) | v);
        write_msb_ = true;
        // This is the low byte of a two-byte count, so nothing is loaded until the high byte
        // follows.
        return false;
    } else {
        cr_ = static_cast<uint16_t>((cr_ & 0x00FF) | (v << 8));
        write_msb_ = false;
    }
    null_count_ = true;
    if (base_mode() == 1) {
        armed_ = true;          // loaded by the clock after the next trigger
    } else {
        load_pending_ = true;
        if (base_mode() == 0)
            running_ = false;   // mode 0: writing a count stops the old one
    }
    return true;
}

void Counter8254::trigger()
{
    // A trigger before any count is written does nothing; while the counter is running, a trigger
    // reloads the count.
    if (base_mode() == 1 && (armed_ || running_))
        load_pending_ = true;
}

void Counter8254::load()
{
    n_ = cr_ == 0 ? 65536u : cr_;
    p_ = 0;
    running_ = true;
    load_pending_ = false;
    null_count_ = false;
}

uint64_t Counter8254::count(uint64_t k)
{
    if (!running_ || k == 0)
        return 0;
    const uint64_t before = p_;
    p_ += k;
    if (base_mode() == 2)
        return p_ / n_ - before / n_;
    return 0;
}

uint64_t Counter8254::pulses(uint64_t k)
{
    if (k == 0)
        return 0;
    if (load_pending_) {
        load();
        --k;
    }
    return count(k);
}

uint16_t Counter8254::value() const
{
    if (base_mode() == 2)
        return static_cast<uint16_t>(n_ - p_ % n_);
    // Modes 0 and 1 keep counting down past zero and wrap at 65536: n_ 10 after 12 pulses reads
    // FFFEh.
    return static_cast<uint16_t>((n_ - p_ % 65536u) & 0xFFFF);
}

bool Counter8254::out() const
{
    switch (base_mode()) {
    case 0:
        return running_ && p_ >= n_;
    case 1:
        return !running_ || p_ >= n_;
    default:
        // A mode-2 output goes low for the one pulse before each reload: with n_ 4 it is low at p_
        // 3, 7 and 11.
        return !(running_ && p_ % n_ == n_ - 1);
    }
}

uint8_t Counter8254::status() const
{
    return static_cast<uint8_t>((out() ? 0x80 : 0) | (null_count_ ? 0x40 : 0) | (rw_ << 4) | (mode_ << 1));
}

void Counter8254::latch_count()
{
    // A second latch before the read keeps the first latched value.
    if (!count_latched_) {
        latched_ = value();
        count_latched_ = true;
    }
}

void Counter8254::latch_status()
{
    if (!status_latched_) {
        status_ = status();
        status_latched_ = true;
    }
}

uint8_t Counter8254::read()
{
    if (status_latched_) {
        status_latched_ = false;
        return status_;
    }
    const uint16_t v = count_latched_ ? latched_ : value();
    uint8_t byte;
    bool done = true;
    if (rw_ == 1) {
        byte = static_cast<uint8_t>(v & 0xFF);
    } else if (rw_ == 2) {
        byte = static_cast<uint8_t>(v >> 8);
    } else if (!read_msb_) {
        byte = static_cast<uint8_t>(v & 0xFF);
        read_msb_ = true;
        done = false;
    } else {
        byte = static_cast<uint8_t>(v >> 8);
        read_msb_ = false;
    }
    // A latched count is released only after its last byte is read.
    if (done)
        count_latched_ = false;
    return byte;
}

}  // namespace tvsim
