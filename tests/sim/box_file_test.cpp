// The box file reader: line numbers, unknown keys, number forms, comments,
// and each block's checks of its keys' ranges, as one table of box files.
#include <gtest/gtest.h>

#include <string>

#include "sim/box.h"
#include "sim/box_file.h"

namespace {

// One row of the table. Its name becomes the test's suffix, so it must be unique and hold only
// letters, digits and underscores, as gtest requires of parameter names.
struct BoxFileCase {
    const char* name;
    const char* text;
    const char* error;   // a line of the error text, "" = the file is accepted
};

const BoxFileCase kCases[] = {
    {"hex_with_h", "box.port = 278h\n", ""},
    {"hex_with_0x", "box.port = 0x278\n", ""},
    {"decimal", "box.port = 632\n", ""},
    {"comments_and_blank_lines", "# a box\n\n  box.port = 378h   # the usual port\n\t\n", ""},
    {"no_equals_sign", "\nbox.port 378h\n", "box file:2: expected 'key = value'"},
    {"missing_key", "box.port = 378h\n = 5\n", "box file:2: missing key"},
    {"key_twice", "box.port = 378h\n\nbox.port = 278h\n", "box file:3: key 'box.port' given twice"},
    {"unknown_key", "box.port = 378h\n# note\nbox.colour = red\n", "box file:3: unknown key 'box.colour'"},
    {"hash_ends_the_value", "box.port = # 378h\n", "box file:1: box.port: bad integer ''"},
    {"bad_hex", "\n\n\nbox.port = 37gh\n", "box file:4: box.port: bad integer '37gh'"},
    {"bad_number", "adc.noise = 1,5\n", "box file:1: adc.noise: bad number '1,5'"},
    {"bad_flag", "box.present = maybe\n", "box file:1: box.present: expected yes or no, not 'maybe'"},
    {"bad_choice", "box.family = newest\n", "box file:1: box.family: 'newest' is not one of"},
    {"negative_noise", "adc.noise = -0.1\n", "box file:1: adc.noise: must not be negative"},
    {"negative_conversion_time", "timing.conversion_ns = -1\n", "box file:1: timing.conversion_ns: must not be negative"},
    {"nibble_settling_of_its_own", "timing.settle_ns = 600\ntiming.nibble_settle_ns = 2500\n", ""},
    {"negative_nibble_settling", "timing.nibble_settle_ns = -5\n", "box file:1: timing.nibble_settle_ns: must not be negative"},
    {"flaky_status_line", "fault.status_bit_error_every = 1000\n", ""},
    {"negative_status_error_period", "\nfault.status_bit_error_every = -1\n",
     "box file:2: fault.status_bit_error_every: must not be negative"},
    {"status_error_period_beyond_range", "fault.status_bit_error_every = 2000000000\n",
     "box file:1: fault.status_bit_error_every: '2000000000' is outside 0..1e+09"},
    {"zero_settling_of_um", "refs.um_tau_us = 0\n", "box file:1: refs.um_tau_us: must be above 0"},
    {"zero_settling_of_sources", "refs.source_tau_us = 0\n", "box file:1: refs.source_tau_us: must be above 0"},
    {"stuck_cell_beyond_the_chip", "fault.eeprom_stuck_cells = 100h\n",
     "box file:1: fault.eeprom_stuck_cells: '100h' is not a cell 0..FFh"},
    {"bad_signal", "adc.in2 = triangle 1 2 3\n", "box file:1: adc.in2: expected 'dc V', 'sine V A Hz' or 'square V A Hz'"},
};

// Empty fixture. TestWithParam supplies GetParam() for each row of kCases.
class BoxFileTable : public ::testing::TestWithParam<BoxFileCase> {};

TEST_P(BoxFileTable, AcceptsOrNamesTheLine)
{
    const BoxFileCase& c = GetParam();
    std::string error;
    // A rejected file gives a null box and fills error. Both halves are checked: an accepted file
    // must leave error empty, and a rejected one must yield no box.
    auto box = tvsim::Box::from_text(c.text, &error);
    // An empty error string, tested by its first character, marks a row the reader must accept.
    if (*c.error == '\0') {
        EXPECT_TRUE(box != nullptr) << error;
        EXPECT_EQ(error, "");
    } else {
        EXPECT_TRUE(box == nullptr);
        // A substring match, not equality: bad_choice can stop before the list of allowed values,
        // and the row's line may sit anywhere in a longer message.
        EXPECT_NE(error.find(c.error), std::string::npos) << "error text:\n" << error;
    }
}

// The lambda names each instance after its row, for example
// Rows/BoxFileTable.AcceptsOrNamesTheLine/hex_with_h.
INSTANTIATE_TEST_SUITE_P(Rows, BoxFileTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BoxFileCase>& info) { return std::string(info.param.name); });

// A trailing h or H, or a leading 0x or 0X, marks hex; anything else is decimal. Surrounding
// spaces pass, but a marker with no digits, an empty string, stray letters or an inner space fail.
TEST(BoxFileNumbers, IntegerForms)
{
    struct Row {
        const char* text;
        bool ok;
        long value;
    };
    const Row rows[] = {
        {"378h", true, 0x378}, {"378H", true, 0x378}, {"0x3bc", true, 0x3BC}, {"0X3BC", true, 0x3BC},
        {"632", true, 632},    {" 12 ", true, 12},    {"h", false, 0},        {"0x", false, 0},
        {"", false, 0},        {"12a", false, 0},     {"1 2", false, 0},
    };
    for (const Row& r : rows) {
        bool ok = false;
        const long v = tvsim::parse_integer(r.text, &ok);
        EXPECT_EQ(ok, r.ok) << "'" << r.text << "'";
        // The value is compared only for rows that parse; what v holds after a failure is not
        // pinned down.
        if (r.ok) {
            EXPECT_EQ(v, r.value) << "'" << r.text << "'";
        }
    }
}

}  // namespace

namespace {

// The flaky status line: every Nth status read of the box's port has bit 5
// (nibble bit 3) inverted; the acknowledge line and other ports stay sound.
TEST(SimPortLines, FlakyStatusLineInvertsBitFiveOnEveryNthRead)
{
    std::string error;
    // The port.3BC line makes 3BDh a second status register to read alongside 379h. The fault sets
    // the period N to 3.
    auto box = tvsim::Box::from_text("box.family = older\nport.3BC = bidir\nfault.status_bit_error_every = 3\n", &error);
    ASSERT_TRUE(box != nullptr) << error;
    // These reads are read 1 of each port, not a multiple of 3, so they give the untouched values.
    const uint8_t sound = box->port_read(0x379);
    const uint8_t other = box->port_read(0x3BD);
    for (int read = 2; read <= 9; ++read) {
        SCOPED_TRACE(read);
        // Counting the read before the loop as read 1, reads 3, 6 and 9 come back as sound ^ 20h,
        // and the others equal sound.
        EXPECT_EQ(box->port_read(0x379), read % 3 == 0 ? sound ^ 0x20 : sound);
        // 3BDh never flips, and its interleaved reads do not shift which 379h reads flip.
        EXPECT_EQ(box->port_read(0x3BD), other);
    }
}

}  // namespace
