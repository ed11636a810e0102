#include "blocks/link_eeprom.h"

#include <cstring>

#include "bus/bus.h"
#include "port/port.h"

namespace {

// The map is indexed by EeField and must stay in rising, non-overlapping order.
constexpr bool map_is_consistent()
{
    constexpr size_t n = sizeof kEepromMap / sizeof kEepromMap[0];
    for (size_t i = 0; i < n; ++i) {
        if (static_cast<size_t>(kEepromMap[i].field) != i)
            return false;
        if (kEepromMap[i].offset + kEepromMap[i].size > kEepromSize)
            return false;
        if (i > 0 && kEepromMap[i - 1].offset + kEepromMap[i - 1].size > kEepromMap[i].offset)
            return false;
    }
    return ee_map(EeField::DevError).offset == kRecordFirst &&
           ee_map(EeField::DA1VoltProDigit).offset + ee_map(EeField::DA1VoltProDigit).size == kRecordEnd;
}
static_assert(map_is_consistent(), "EEPROM map out of order");

using namespace ee_line;

// Line states written to register 02h.
constexpr uint8_t kBothHigh = 0x00;
constexpr uint8_t kDataLowClockHigh = kDataLow;
constexpr uint8_t kBothLow = kDataLow | kClockLow;
constexpr uint8_t kClockLowDataHigh = kClockLow;

inline void lines(uint8_t v)
{
    bus_out(reg::kEeLines, v);
}

// Data falls while the clock is high, then the clock goes low. Also the
// repeated start of a random read.
void start_condition()
{
    lines(kBothHigh);
    lines(kDataLowClockHigh);
    lines(kBothLow);
}

// Data rises while the clock is high.
void stop_condition()
{
    lines(kBothLow);
    lines(kDataLowClockHigh);
    lines(kBothHigh);
}

}  // namespace

uint8_t ee_device_address(int32_t offset, bool read)
{
    const uint8_t block = static_cast<uint8_t>(((offset >> 8) & 7) << 1);
    return static_cast<uint8_t>(kDeviceWrite | block | (read ? kRead : 0));
}

void ee_send_byte(uint8_t b)
{
    for (int bit = 7; bit >= 0; --bit) {
        const uint8_t v = (b >> bit) & 1 ? kClockLowDataHigh : kBothLow;
        lines(v);
        lines(static_cast<uint8_t>(v & kDataLow));   // clock high: the chip samples
        lines(v);
    }
    // acknowledge clock with data released; the chip's answer is not read
    lines(kClockLowDataHigh);
    lines(kBothHigh);
    lines(kClockLowDataHigh);
}

void ee_write_byte(int32_t offset, uint8_t value)
{
    start_condition();
    ee_send_byte(ee_device_address(offset, false));
    ee_send_byte(static_cast<uint8_t>(offset & 0xFF));
    ee_send_byte(value);
    stop_condition();
}

uint8_t ee_read_byte(int32_t offset)
{
    // random read: a dummy write sets the chip's address pointer
    start_condition();
    ee_send_byte(ee_device_address(offset, false));
    ee_send_byte(static_cast<uint8_t>(offset & 0xFF));
    start_condition();
    ee_send_byte(ee_device_address(offset, true));
    uint8_t result = 0;
    for (int bit = 7; bit >= 0; --bit) {
        lines(kBothHigh);   // clock high, data released: the chip drives its bit
        if (bus_in(reg::kEeDataIn) & kDataIn)
            result = static_cast<uint8_t>(result | (1u << bit));
        lines(kClockLowDataHigh);
    }
    // no acknowledge (data stays high on the ninth clock), then stop
    lines(kBothHigh);
    lines(kClockLowDataHigh);
    lines(kBothLow);
    lines(kDataLowClockHigh);
    lines(kBothHigh);
    return result;
}

void ee_read_block(int32_t start, int32_t count, void* buffer)
{
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (int32_t i = 0; i < count; ++i)
        bytes[i] = ee_read_byte(start + i);
}

int ee_write_block(int32_t start, int32_t count, void* buffer)
{
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (int32_t i = 0; i < count; ++i) {
        ee_write_byte(start + i, bytes[i]);
        sleep_ms(kWritePauseMs);
    }
    int mismatch = 0;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t v = ee_read_byte(start + i);
        if (v != bytes[i])
            mismatch = 1;
        bytes[i] = v;
    }
    return mismatch;
}

namespace {

void check_bytes(const uint8_t (&reference)[4], uint8_t (&check)[4])
{
    for (int i = 0; i < 4; ++i)
        check[i] = static_cast<uint8_t>(~reference[i]);
}

}  // namespace

StoredReference ee_read_reference(float* volts)
{
    uint8_t ref[4];
    uint8_t stored_check[4];
    ee_read_block(ee::kRefVoltage.offset, 4, ref);
    ee_read_block(ee_map(EeField::RefCheck).offset, 4, stored_check);
    std::memcpy(volts, ref, sizeof *volts);
    uint8_t check[4];
    check_bytes(ref, check);
    if (std::memcmp(check, stored_check, 4) == 0)
        return StoredReference::Checked;
    const uint8_t never[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    return std::memcmp(stored_check, never, 4) == 0 ? StoredReference::Unchecked : StoredReference::Torn;
}

int ee_write_reference(float* volts)
{
    const uint16_t at_check = ee_map(EeField::RefCheck).offset;
    uint8_t ref[4];
    std::memcpy(ref, volts, sizeof ref);
    uint8_t check[4];
    check_bytes(ref, check);
    // A void check matches no reference but FFFFFFFFh, which no box keeps as
    // its reference (not a number).
    uint8_t void_check[4] = {0, 0, 0, 0};
    if (ee_write_block(at_check, 4, void_check) != 0)
        return 1;
    const int ref_bad = ee_write_block(ee::kRefVoltage.offset, 4, ref);
    std::memcpy(volts, ref, sizeof *volts);
    if (ref_bad != 0)
        return 1;
    return ee_write_block(at_check, 4, check);
}
