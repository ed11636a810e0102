// The simulated box never crashes or hangs its host: whatever a box file
// holds, and whatever a program writes to the box's registers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fixture.h"
#include "sim/box.h"

namespace {

// The error of a box file that must not build, or "" when it builds.
std::string box_error(const std::string& text)
{
    std::string error;
    auto box = tvsim::Box::from_text(text, &error);
    return box ? "" : error;
}

TEST(SimBoxFile, EepromImageMustBeASmallRegularFile)
{
    testsupport::TempLibDir dir;
    const std::string fifo = dir.file("image.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    dir.write("big.bin", std::string(257, '\xFF'));
    const std::string cases[] = {dir.path(), "/dev/zero", fifo, dir.file("big.bin")};
    for (const std::string& image : cases) {
        SCOPED_TRACE(image);
        alarm(20);   // a box file that blocks the host ends the test instead of hanging it
        const std::string e = box_error("# the image\neeprom.image = " + image + "\n");
        alarm(0);
        EXPECT_NE(e.find("box file:2: eeprom.image"), std::string::npos) << e;
    }
    // a missing image is made at the first write; a 256-byte one is read
    EXPECT_EQ(box_error("eeprom.image = " + dir.file("new.bin") + "\n"), "");
    dir.write("ok.bin", std::string(256, '\x5A'));
    EXPECT_EQ(box_error("eeprom.image = " + dir.file("ok.bin") + "\n"), "");
}

TEST(SimBoxFile, ValuesOutsideTheirKeysRangeAreErrorsWithTheirLine)
{
    const char* const cases[] = {
        "box.port = 10378h",
        "p1 = 1FFh",
        "timing.io_access_ns = -5",
        "timing.settle_ns = -1",
        "eeprom.write_cycle_us = -1",
        "eeprom.device_class = 10000h",
        "eeprom.serial = -1",
        "adc.reference = nan",
        "refs.supply = inf",
        "adc.noise = -inf",
        "adc.zero1 = nan",
        "dac.ao1_offset = 1e400",
        "timer.freq_hz = -1000",
        "seed = -1",
    };
    for (const char* line : cases) {
        SCOPED_TRACE(line);
        const std::string e = box_error(std::string("# one bad value\n") + line + "\n");
        const std::string key = std::string(line).substr(0, std::string(line).find(' '));
        EXPECT_NE(e.find("box file:2: " + key), std::string::npos) << e;
    }
    // the limits themselves are values
    EXPECT_EQ(box_error("box.port = FFFCh\np1 = FFh\nadc.noise = 0\neeprom.device_class = FFFFh\n"), "");
}

TEST(SimBoxFile, BoxFileOfTheEnvironmentMustBeAFile)
{
    testsupport::TempLibDir dir;
    for (const std::string& path : {dir.path(), dir.file("missing.box")}) {
        SCOPED_TRACE(path);
        std::string error;
        auto box = tvsim::Box::from_file(path, &error);
        EXPECT_FALSE(box);
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
}

TEST(SimAdc, StatusAndHighByteRegistersStartNoConversion)
{
    auto box = testsupport::make_box("");
    box->reg_write(0xE0, 0xFF);   // gain 1, ground
    box->sleep_ns(50000);
    const uint8_t status = box->reg_read(0xE4);
    const uint8_t high = box->reg_read(0xE5);
    ASSERT_EQ(status & 0x01, 1);
    for (uint8_t reg : {uint8_t(0xE4), uint8_t(0xE5)}) {
        box->reg_write(reg, 0x00);
        EXPECT_EQ(box->reg_read(0xE4), status);   // still ready, same result
        EXPECT_EQ(box->reg_read(0xE5), high);
    }
}

}  // namespace
