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

// Each mode against a run of events: the value and the output after each.
// The box uses modes 0, 1 and 2; 4 and 5 are modelled as 0, 3 as 2, and 6
// and 7 (bit 2 a don't-care) are 2 and 3.
TEST(Counter8254, ModesAgainstEvents)
{
    struct Step {
        char event;   // 'p': n clock pulses (the first loads a pending count), 't': a gate trigger
        int n;
        uint16_t value;
        bool out;
    };
    struct Case {
        const char* name;
        uint8_t mode;
        uint16_t count;
        std::vector<Step> steps;
    };
    const std::vector<Step> one_shot_terminal = {
        {'p', 1, 5, false}, {'p', 4, 1, false}, {'p', 1, 0, true}, {'p', 1, 0xFFFF, true}};
    const std::vector<Step> retriggerable = {
        {'p', 3, 0, true},                       // armed: no count before the trigger
        {'t', 0, 0, true}, {'p', 1, 5, false}, {'p', 4, 1, false}, {'p', 1, 0, true},
        {'t', 0, 0, true}, {'p', 1, 5, false},   // a new trigger starts it again
    };
    const std::vector<Step> rate = {
        {'p', 1, 4, true}, {'p', 2, 2, true}, {'p', 1, 1, false}, {'p', 1, 4, true}, {'p', 7, 1, false}};
    const Case cases[] = {
        {"mode 0", 0, 5, one_shot_terminal}, {"mode 4 as 0", 4, 5, one_shot_terminal},
        {"mode 1", 1, 5, retriggerable},     {"mode 5 as 0", 5, 5, one_shot_terminal},
        {"mode 2", 2, 4, rate},              {"mode 3 as 2", 3, 4, rate},
        {"mode 6 as 2", 6, 4, rate},         {"mode 7 as 3", 7, 4, rate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tvsim::Counter8254 counter;
        counter.control(3, c.mode);
        EXPECT_EQ(counter.mode(), c.mode < 6 ? c.mode : c.mode - 4);
        counter.write(static_cast<uint8_t>(c.count));
        counter.write(static_cast<uint8_t>(c.count >> 8));
        int i = 0;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(testing::Message() << "step " << i++);
            if (s.event == 't')
                counter.trigger();
            else
                counter.pulses(static_cast<uint64_t>(s.n));
            EXPECT_EQ(counter.value(), s.value);
            EXPECT_EQ(counter.out(), s.out);
        }
    }
}

// A latched count holds until it is read; a second latch command before
// that is ignored.
TEST(Counter8254, SecondLatchBeforeTheReadIsIgnored)
{
    tvsim::Counter8254 counter;
    counter.control(3, 2);
    counter.write(100);
    counter.write(0);
    counter.pulses(11);   // load, then 10 counts: 90
    counter.latch_count();
    counter.pulses(5);
    counter.latch_count();                 // ignored: 90 is still latched
    EXPECT_EQ(counter.read(), 90);
    EXPECT_EQ(counter.read(), 0);
    counter.latch_count();                 // read whole: a new latch takes 85
    EXPECT_EQ(counter.read(), 85);
    EXPECT_EQ(counter.read(), 0);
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
