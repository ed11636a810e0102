#include "at24c02.h"

#include <algorithm>

namespace tvsim {

namespace {
constexpr uint8_t kDeviceType = 0xA0;     // 1010b in the high nibble, select pins A2..A0 low
constexpr uint8_t kPageMask = 0x07;       // 8-byte write page
}  // namespace

bool At24c02::busy() const
{
    return clock_.now() < busy_until_;
}

void At24c02::cut_power_after(uint64_t bytes, std::function<void()> handler)
{
    bytes_before_power_cut_ = bytes;
    on_power_cut_ = std::move(handler);
}

void At24c02::start_condition()
{
    // A start before the stop abandons a latched page: only a stop writes.
    page_.clear();
    word_address_next_ = false;
}

void At24c02::stop_condition()
{
    word_address_next_ = false;
    if (page_.empty())
        return;
    if (bytes_before_power_cut_ == 0)
        return;   // no power: nothing is written any more
    for (const auto& [cell, value] : page_) {
        if (bytes_before_power_cut_ == 0)
            break;
        if (bytes_before_power_cut_ != UINT64_MAX)
            --bytes_before_power_cut_;
        if (stuck_.count(cell) == 0)
            memory_[cell] = value;
    }
    page_.clear();
    ++writes_;
    busy_until_ = clock_.now() + write_cycle_ns_;
    if (on_commit_)
        on_commit_();
    if (bytes_before_power_cut_ == 0 && on_power_cut_)
        on_power_cut_();
}

bool At24c02::select(uint8_t address_byte)
{
    // During the write cycle the chip does not acknowledge its address.
    if ((address_byte & 0xFE) != kDeviceType || busy())
        return false;
    word_address_next_ = (address_byte & 0x01) == 0;
    return true;
}

bool At24c02::receive(uint8_t byte)
{
    if (word_address_next_) {
        pointer_ = byte;
        word_address_next_ = false;
        return true;
    }
    auto latched = std::find_if(page_.begin(), page_.end(), [&](const auto& e) { return e.first == pointer_; });
    if (latched != page_.end())
        latched->second = byte;
    else
        page_.emplace_back(pointer_, byte);
    // the pointer rolls over inside the 8-byte page while writing
    pointer_ = static_cast<uint8_t>((pointer_ & ~kPageMask) | ((pointer_ + 1) & kPageMask));
    return true;
}

uint8_t At24c02::transmit()
{
    const uint8_t v = memory_[pointer_];
    pointer_ = static_cast<uint8_t>(pointer_ + 1);
    return v;
}

}  // namespace tvsim
