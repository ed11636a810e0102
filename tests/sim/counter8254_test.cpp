// The 8254 counter's count register as its owners see it: the timer block
// loads a count on the next clock, the reference sources take it the moment
// its last byte is written.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fixture.h"
#include "sim/box.h"
#include "sim/counter8254.h"
#include "sim/ref_sources.h"

namespace {

TEST(Counter8254, WriteReportsTheByteThatCompletesTheCount)
{
    struct Case {
        const char* name;
        uint8_t rw;
        std::vector<uint8_t> bytes;
        std::vector<bool> completes;   // write()'s answer per byte
        uint16_t count_register;
    };
    const Case cases[] = {
        {"low byte only", 1, {0x34}, {true}, 0x0034},
        {"high byte only", 2, {0x12}, {true}, 0x1200},
        {"low then high", 3, {0x34, 0x12}, {false, true}, 0x1234},
        {"two counts in a row", 3, {0x34, 0x12, 0x78, 0x56}, {false, true, false, true}, 0x5678},
        {"every byte is a count of its own", 1, {0x34, 0x12}, {true, true}, 0x0012},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tvsim::Counter8254 counter;
        counter.control(c.rw, 2);
        std::vector<bool> completes;
        for (uint8_t b : c.bytes)
            completes.push_back(counter.write(b));
        EXPECT_EQ(completes, c.completes);
        EXPECT_EQ(counter.count_register(), c.count_register);
    }
}

TEST(Counter8254, ControlWordStartsTheByteOrderAgain)
{
    tvsim::Counter8254 counter;
    counter.control(3, 1);
    EXPECT_FALSE(counter.write(0x34));
    counter.control(3, 1);             // the low byte written before is not the first half any more
    EXPECT_FALSE(counter.write(0x78));
    EXPECT_TRUE(counter.write(0x56));
    EXPECT_EQ(counter.count_register(), 0x5678);
}

// A source follows its counter's count only once the count is whole: after
// the low byte alone it keeps the last count and its voltage.
TEST(SimRefSources, SourceTakesItsCountWithTheLastByte)
{
    auto box = testsupport::make_box("refs.um_offset = 0\nrefs.um_slope = 0.0125\n");
    ASSERT_TRUE(box != nullptr);
    auto& refs = box->refs();
    box->reg_write(0x17, 0xB2);        // counter 2, low then high byte, mode 1
    box->reg_write(0x16, 0x20);
    box->reg_write(0x16, 0x03);        // 800: 10 V
    box->sleep_ns(10000000);
    ASSERT_NEAR(refs.um_volts(), 10.0, 1e-4);

    box->reg_write(0x16, 0x90);        // low byte of 400 (190h)
    box->sleep_ns(10000000);
    EXPECT_EQ(refs.count(2), 800);
    EXPECT_NEAR(refs.um_volts(), 10.0, 1e-4);
    box->reg_write(0x16, 0x01);
    EXPECT_EQ(refs.count(2), 400);
    box->sleep_ns(10000000);
    EXPECT_NEAR(refs.um_volts(), 5.0, 1e-4);
}

}  // namespace
