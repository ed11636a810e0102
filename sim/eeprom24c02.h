// The box's identity EEPROM: a 24C02 (256 bytes) on a two-wire bus that the
// box exposes through two register bits.
//
//   register 02h, write: bit 7 = 1 pulls the data line low, bit 6 = 1 pulls
//                        the clock line low (open drain; 0 releases the line)
//   register 12h, read:  bit 1 = the data line as it is (wired AND of the
//                        library's drive and the chip's)
//
// Layered as the hardware is: TwoWireDecoder (two_wire.h) turns line changes
// into start, stop, byte and acknowledge events; At24c02 (at24c02.h) is the
// chip on those events. This block wires them to the registers, keeps the
// chip's image file and arms the power-cut fault. Only the newer family has
// the chip; without it the data input reads its pull-up.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "at24c02.h"
#include "block.h"
#include "box_file.h"
#include "clock.h"
#include "two_wire.h"

namespace tvsim {

// Writes the image file whole or not at all: an unnamed temporary file beside
// it (a new, exclusively created name where the file system has none),
// flushed to disk, then renamed over path. Never follows a link planted at a
// temporary name; temporaries left by simulators that have ended are removed
// first. False when the place cannot be written.
bool write_image_file(const std::string& path, const uint8_t* bytes, size_t size);

class Eeprom24c02 : public Block {
public:
    // present: the chip is fitted. power_cut: what the box does when the
    // power-cut fault (fault.power_cut_after_eeprom_bytes) strikes.
    Eeprom24c02(BoxFile& cfg, const VirtualClock& clock, bool present, std::function<void()> power_cut);
    void write(uint8_t reg, uint8_t value) override;
    uint8_t read(uint8_t reg, uint8_t v) override;

    // Tests and tools: the chip's contents and its bus state.
    uint8_t cell(int offset) const { return chip_.cell(static_cast<uint8_t>(offset & 0xFF)); }
    const At24c02::Image& image() const { return chip_.contents(); }
    const std::string& image_path() const { return image_path_; }
    bool present() const { return present_; }
    bool busy() const { return chip_.busy(); }
    uint64_t writes_committed() const { return chip_.writes_committed(); }
    TwoWireDecoder::State bus_state() const { return decoder_.state(); }

    // The user's state directory of the simulated box: $XDG_STATE_HOME/tarvenix,
    // else ~/.local/state/tarvenix, else "" (none).
    static std::string state_dir();
    // Where the built-in default box keeps its image: <state_dir>/eeprom.bin,
    // or "" (memory only).
    static std::string default_image_path();
    // Where the box file at box_file keeps its EEPROM: <dir>/<name>.eeprom
    // beside it ("demo.box" keeps "demo.eeprom"), or image_in_state_dir when
    // its directory cannot be written; "" for no file.
    static std::string image_beside(const std::string& box_file);
    // <state_dir>/boxes/<name>.eeprom; "" for no file or no state directory.
    static std::string image_in_state_dir(const std::string& box_file);

private:
    static std::string image_place(BoxFile& cfg);
    void power_up_contents(BoxFile& cfg);
    void save_image();

    bool present_;
    std::string image_path_;
    At24c02 chip_;
    TwoWireDecoder decoder_{chip_};
};

}  // namespace tvsim
