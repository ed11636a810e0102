// Logic-device loaders: exact bus and port sequences against a recording
// port, and loads into the simulated box's devices.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "blocks/config_loaders.h"
#include "bus/bus.h"
#include "bus/state.h"
#include "bus_events.h"
#include "fixture.h"
#include "sim/adc.h"
#include "sim/box_control.h"
#include "sim/expansion_card.h"
#include "sim/logic013.h"
#include "sim/main_logic.h"
#include "tarvenix.h"

using testsupport::LibraryTest;
using testsupport::all_messages;

namespace {

// Builds the exact text the loaders send for a file they cannot open. Callers pass the data
// directory followed by the name, so the expected text names the full path the loader tried.
std::string not_found(const std::string& path)
{
    return "ERROR: LCA configuration file '" + path + "' not found\n";
}

// ---------------------------------------------------------------- sequences

class LoaderSequence : public LibraryTest {
protected:
    // Each sequence test starts with a link opened at 378h and a log emptied after the open. The
    // assertions then see only the loader's own port accesses and sleeps.
    void SetUp() override
    {
        LibraryTest::SetUp();
        use_recorder();
        // 8-bit reads: scripted values come straight from the data port
        testsupport::open_link(0x378, 0xA4, 3, 0x1000);
        // Without this clear the open's accesses would come first, and every expected sequence and
        // every empty-log check below would fail.
        rec_.log.clear();
    }
    // The register writes of the log as (register, value) pairs.
    std::vector<BusEvent> writes() const { return bus_writes(rec_.log, 0x378); }
    // Serial bit pairs on one register: (bit | a, bit | b) per bit.
    static std::vector<BusEvent> bit_pairs(uint8_t reg, const std::vector<int>& bits, uint8_t a, uint8_t b)
    {
        // Each bit gives two writes to the same register. For example, bit 1 with a = 06h and b =
        // 02h gives 07h then 03h, and bit 0 gives 06h then 02h.
        std::vector<BusEvent> out;
        for (int bit : bits) {
            out.push_back({'w', reg, static_cast<uint8_t>(bit | a)});
            out.push_back({'w', reg, static_cast<uint8_t>(bit | b)});
        }
        return out;
    }
    // Takes the first vector by value so calls can be nested without naming temporaries.
    static std::vector<BusEvent> cat(std::vector<BusEvent> a, const std::vector<BusEvent>& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
};

// Eight 1 bits. The expected streams for lcasetup and lcaMM0setup end with this byte after the
// file's data.
const std::vector<int> kOnes = {1, 1, 1, 1, 1, 1, 1, 1};

TEST_F(LoaderSequence, LptSetupPulsesProgramThenClocksBitsInTheChosenOrder)
{
    // The file holds 01h then 80h. Taken least significant bit first, these give 1 followed by
    // fifteen 0s except a final 1. Taken most significant bit first, they give seven 0s, then 1,
    // 1, then seven 0s.
    dir_.write("ONE.LCB", std::string("\x01\x80", 2));
    struct Case {
        int lsb_first;
        std::vector<int> bits;
    };
    const Case cases[] = {
        {1, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {0, {0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},
        {7, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},   // any non-zero value
    };
    for (const Case& c : cases) {
        rec_.log.clear();
        // The result is not checked here; only the order of accesses matters.
        lcaLPTsetup("ONE.LCB", c.lsb_first);
        // After the box reset pulse (its sleep is the first one): raw writes of
        // the data register until the link test starts.
        auto it = std::find_if(rec_.log.begin(), rec_.log.end(), [](const PortAccess& a) { return a.kind == 'S'; });
        ASSERT_NE(it, rec_.log.end());
        EXPECT_EQ(bus_writes(std::vector<PortAccess>(rec_.log.begin(), it), 0x378),
                  (std::vector<BusEvent>{{'w', 0x02, 0x01}, {'w', 0x02, 0x00}}));
        // After the reset's sleep, the data register is written raw: 02h, 00h, a 1 ms sleep, 02h.
        // Then comes one pair per bit with the bit in bit 0, first ORed with 06h and then with
        // 02h.
        std::vector<PortAccess> want = {{'W', 0x378, 0x02}, {'W', 0x378, 0x00}, {'S', 1, 0}, {'W', 0x378, 0x02}};
        for (int bit : c.bits) {
            want.push_back({'W', 0x378, static_cast<uint8_t>(bit | 0x06)});
            want.push_back({'W', 0x378, static_cast<uint8_t>(bit | 0x02)});
        }
        // Clipped to the log's end so a short log shows as a mismatch instead of reading past the
        // end.
        std::vector<PortAccess> got(it + 1, std::min(rec_.log.end(), it + 1 + static_cast<long>(want.size())));
        EXPECT_EQ(got, want) << "lsb_first " << c.lsb_first;
        // nothing else on the data lines before the link test's first cycle (06h)
        ASSERT_LT(it + 1 + want.size(), rec_.log.end());
        EXPECT_EQ(*(it + 1 + want.size()), (PortAccess{'W', 0x378, 0x06}));
    }
}

TEST_F(LoaderSequence, LptSetupResultFollowsTheLinkTest)
{
    dir_.write("E.LCB", "");
    struct Case {
        std::deque<uint8_t> status;   // acknowledge input (bit 6) at the link test's two reads
        uint16_t result;
        std::vector<BusEvent> tail;   // register writes after the link test
    };
    // The link test reads the acknowledge (bit 6 of 379h) up to twice. It passes, giving 8, only
    // when the first read is low (BFh) and the second high (FFh). A high first read ends the test
    // after one read. A low second read also fails. Each failure adds another register-02h reset
    // pulse before the closing 01h←00h.
    const Case cases[] = {
        {{0xBF, 0xFF}, 8, {{'w', 0x01, 0x00}}},
        {{0xFF}, 0, {{'w', 0x02, 0x01}, {'w', 0x02, 0x00}, {'w', 0x01, 0x00}}},
        {{0xBF, 0xBF}, 0, {{'w', 0x02, 0x01}, {'w', 0x02, 0x00}, {'w', 0x01, 0x00}}},
    };
    for (const Case& c : cases) {
        rec_.log.clear();
        // Each case starts from link status 04h, not the A4h opened in SetUp.
        g_device.link.io_status = 0x04;
        rec_.script[0x379] = c.status;
        EXPECT_EQ(lcaLPTsetup("E.LCB", 0), c.result);
        auto w = writes();
        // box reset, then the link test's 06h/07h/06h(/07h), then the tail
        const size_t test_cycles = c.status.size() == 2 ? 4 : 3;
        ASSERT_EQ(w.size(), 2 + test_cycles + c.tail.size());
        EXPECT_EQ(std::vector<BusEvent>(w.begin() + 2 + test_cycles, w.end()), c.tail);
    }
    EXPECT_TRUE(testsupport::g_messages.empty());
}

TEST_F(LoaderSequence, LcaSetupKeepsControlBitsAndClocksATrailingByte)
{
    struct Case {
        uint8_t reg13;   // register 13h as read at the start
        uint8_t c0, c1;
    };
    // The expected control values keep bits 4 and 1 of the 13h value read, set 88h, and alternate
    // bit 0. For example, EDh & 12h = 00h gives 88h/89h, and FFh & 12h = 12h gives 9Ah/9Bh.
    const Case cases[] = {{0xFF, 0x9A, 0x9B}, {0xED, 0x88, 0x89}, {0x10, 0x98, 0x99}};
    dir_.write("A5.LCB", "\xA5");
    for (const Case& c : cases) {
        rec_.log.clear();
        // DONE is bit 3 (08h) of the 12h reads. It must be low after PROGRAM and high once the
        // last byte is clocked.
        rec_.script[0x378] = {c.reg13, 0x00, 0x08};   // 13h, DONE low after PROGRAM, DONE high at the end
        EXPECT_EQ(lcasetup("A5.LCB"), 0);
        // The first five writes pulse PROGRAM while 13h is set. The later 12h←0Ch leaves the line
        // ready for clocking data.
        const std::vector<BusEvent> head = {
            {'w', 0x13, c.c0}, {'w', 0x12, 0x08}, {'w', 0x12, 0x00}, {'w', 0x12, 0x08}, {'w', 0x13, c.c1},
            {'w', 0x13, c.c0}, {'w', 0x12, 0x08}, {'w', 0x12, 0x0C},
        };
        // A5h most significant bit first, then eight 1 bits; the clock rises on 0Eh
        const auto bits = cat(bit_pairs(0x12, {1, 0, 1, 0, 0, 1, 0, 1}, 0x0C, 0x0E), bit_pairs(0x12, kOnes, 0x0C, 0x0E));
        EXPECT_EQ(writes(), cat(cat(head, bits), {{'w', 0x13, c.c1}}));
        const auto ev = bus_events(rec_.log, 0x378);
        // Register 12h is read exactly twice, once after PROGRAM and once at the end, and 2 ms of
        // sleep are logged in all.
        EXPECT_EQ(std::count(ev.begin(), ev.end(), BusEvent{'r', 0x12, 0}), 2);
        EXPECT_EQ(rec_.slept_ms(), 2u);
    }
}

TEST_F(LoaderSequence, LcaSetupFailuresStopWhereTheDeviceSaysSo)
{
    dir_.write("E.LCB", "");
    struct Case {
        std::deque<uint8_t> reads;   // 13h, then 12h reads
        int32_t result;
        std::string message;
        std::vector<BusEvent> tail;   // last register writes
    };
    // In the first case DONE reads 08h (still high) after PROGRAM, so the load stops with 1 after
    // five writes and no data. In the second, F7h has bit 3 clear at both reads, so the load ends
    // with 3. The failure tail ends with 12h←00h, leaving PROGRAM asserted.
    const Case cases[] = {
        {{0x00, 0x08}, 1, "ERROR: 007LAxxx LCA error, not able to reset device\n", {{'w', 0x12, 0x08}, {'w', 0x13, 0x89}}},
        {{0x00, 0xF7, 0xF7}, 3, "ERROR: 007LAxxx LCA configuration failed, DONE-pin low\n",
         {{'w', 0x13, 0x89}, {'w', 0x13, 0x88}, {'w', 0x12, 0x08}, {'w', 0x12, 0x00}}},
    };
    for (const Case& c : cases) {
        rec_.log.clear();
        testsupport::g_messages.clear();
        rec_.script[0x378] = c.reads;
        EXPECT_EQ(lcasetup("E.LCB"), c.result);
        EXPECT_EQ(all_messages(), c.message);
        const auto w = writes();
        ASSERT_GE(w.size(), c.tail.size());
        EXPECT_EQ(std::vector<BusEvent>(w.end() - static_cast<long>(c.tail.size()), w.end()), c.tail);
        if (c.result == 1) {
            EXPECT_EQ(w.size(), 5u);   // nothing clocked out
        }
    }
}

TEST_F(LoaderSequence, Lca013StrobesEachByteAndAnEmptyFileOnceWithFFh)
{
    struct Case {
        std::string content;
        std::vector<uint8_t> bytes;   // values seen in register 05h
    };
    // An empty file still gets one strobe, with FFh. A two-byte file gets one strobe per byte, in
    // file order.
    const Case cases[] = {{"", {0xFF}}, {"\x12\x34", {0x12, 0x34}}};
    for (const Case& c : cases) {
        dir_.write("B.LCB", c.content);
        rec_.log.clear();
        // Bit 0 of 10h is DONE and bit 1 is /INIT. The successful sequence is 02h, 02h, then 03h
        // at the end.
        rec_.script[0x378] = {0x02, 0x02, 0x03};   // DONE low, /INIT high; DONE high at the end
        EXPECT_EQ(lcasetup_013("B.LCB"), 0);
        std::vector<BusEvent> want = {{'w', 0x10, 0x02}, {'w', 0x10, 0x00}};
        for (uint8_t b : c.bytes) {
            // Each byte is put on 05h between 0Ch and a 0Dh/0Ch pulse on 10h.
            const std::vector<BusEvent> strobe = {{'w', 0x10, 0x0C}, {'w', 0x05, b}, {'w', 0x10, 0x0D}, {'w', 0x10, 0x0C}};
            want = cat(want, strobe);
        }
        EXPECT_EQ(writes(), want);
    }
}

TEST_F(LoaderSequence, Lca013RefusesWhileDoneHighOrInitLow)
{
    dir_.write("B.LCB", "x");
    struct Case {
        std::deque<uint8_t> reads;
        std::string message;
    };
    // A DONE-high first read refuses after one read. An /INIT-low second read refuses too. Either
    // way, only the PROGRAM pulse on 10h is written.
    const Case cases[] = {
        {{0x03}, "ERROR: 013LAxxx LCA error, not able to re-configure device, DONE high\n"},
        {{0x00, 0x00}, "ERROR: 013LAxxx LCA error, not able to re-configure device, /INIT low\n"},
    };
    for (const Case& c : cases) {
        rec_.log.clear();
        testsupport::g_messages.clear();
        rec_.script[0x378] = c.reads;
        EXPECT_EQ(lcasetup_013("B.LCB"), 1);
        EXPECT_EQ(all_messages(), c.message);
        EXPECT_EQ(writes(), (std::vector<BusEvent>{{'w', 0x10, 0x02}, {'w', 0x10, 0x00}}));
    }
    rec_.log.clear();
    testsupport::g_messages.clear();
    // DONE never rises, so the result is 3 and the last two writes pulse PROGRAM again.
    rec_.script[0x378] = {0x02, 0x02, 0x02};
    EXPECT_EQ(lcasetup_013("B.LCB"), 3);
    EXPECT_EQ(all_messages(), "ERROR: 013LAxxx LCA configuration failed, DONE low\n");
    const auto w = writes();
    EXPECT_EQ(std::vector<BusEvent>(w.end() - 2, w.end()), (std::vector<BusEvent>{{'w', 0x10, 0x02}, {'w', 0x10, 0x00}}));
}

TEST_F(LoaderSequence, CardSetupProbesAndAlwaysParksTheExpansionOutputs)
{
    struct Case {
        std::string content;
        int lsb_first;
        std::deque<uint8_t> probe;   // DFh read with bit 4 written 1, then 0
        uint16_t result;
        std::vector<int> bits;
    };
    const std::vector<int> one_lsb = {1, 0, 0, 0, 0, 0, 0, 0};
    // The card counts as found (8) only when DFh reads back bit 4 as 1 after 1 was written and as
    // 0 after 0 was written. A register stuck at 00h or FFh fails either way.
    const Case cases[] = {
        {"", 0, {0x10, 0x00}, 8, kOnes},
        {"\x01", 1, {0x10, 0x00}, 8, one_lsb},
        {"", 0, {0x00, 0x00}, 0, kOnes},          // card absent: nothing latches bit 4
        {"", 0, {0xFF, 0xFF}, 0, kOnes},          // a floating register is no card either
    };
    for (const Case& c : cases) {
        dir_.write("C.LCB", c.content);
        rec_.log.clear();
        rec_.script[0x378] = c.probe;
        EXPECT_EQ(lcaMM0setup("C.LCB", c.lsb_first), c.result);
        // Every run starts with 40h/80h on DFh and the 02h/00h/02h PROGRAM pulse. Then come the
        // bit pairs, the probe's 10h/00h, and 40h/80h again only when no card answered.
        std::vector<BusEvent> want = {{'w', 0xDF, 0x40}, {'w', 0xDF, 0x80}, {'w', 0xDF, 0x02}, {'w', 0xDF, 0x00},
                                      {'w', 0xDF, 0x02}};
        want = cat(want, bit_pairs(0xDF, c.bits, 0x06, 0x02));
        // For an empty file the bits are just the trailing FFh, so it is not appended a second
        // time.
        if (c.bits != kOnes)
            want = cat(want, bit_pairs(0xDF, kOnes, 0x06, 0x02));
        want = cat(want, {{'w', 0xDF, 0x10}, {'w', 0xDF, 0x00}});
        if (c.result == 0)
            want = cat(want, {{'w', 0xDF, 0x40}, {'w', 0xDF, 0x80}});
        // Then 08h goes to each odd register from C1h to CFh, eight writes, whatever the probe
        // found.
        for (uint8_t r = 0xC1; r <= 0xCF; r += 2)
            want.push_back({'w', r, 0x08});
        EXPECT_EQ(writes(), want);
    }
    EXPECT_TRUE(testsupport::g_messages.empty());
}

TEST_F(LoaderSequence, MissingOrShortFileTouchesNothing)
{
    // A sysfs attribute claims a page but delivers a few bytes: the same as a
    // bitstream that shrinks between taking its length and reading it.
    const char* attr = "/sys/devices/system/cpu/online";
    struct stat st;
    // The short-file case is added only where such a sysfs attribute exists as a regular file of
    // at least 64 bytes.
    const bool have_short = stat(attr, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 64;
    if (have_short) {
        ASSERT_EQ(symlink(attr, dir_.file("SHORT.LCB").c_str()), 0);
    }
    ASSERT_EQ(mkdir(dir_.file("DIR.LCB").c_str(), 0755), 0);
    struct Case {
        const char* file;
        bool told;   // lcaLPTsetup's not-found text (a short file is not told there)
    };
    std::vector<Case> cases = {{"NONE.LCB", true}, {"DIR.LCB", true}, {nullptr, true}};
    if (have_short)
        cases.push_back({"SHORT.LCB", false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file != nullptr ? c.file : "(null)");
        // For the null name the expected text names the data directory alone.
        const std::string told = not_found(dir_.path() + (c.file != nullptr ? c.file : ""));
        rec_.log.clear();
        testsupport::g_messages.clear();
        EXPECT_EQ(lcaLPTsetup(c.file, 0), 0x10);
        EXPECT_EQ(lcasetup(c.file), 2);
        EXPECT_EQ(lcasetup_013(c.file), 2);
        EXPECT_EQ(lcaMM0setup(c.file, 0), 0x10);
        // the card's loader is silent
        EXPECT_EQ(all_messages(), (c.told ? told : "") + told + told);
        EXPECT_TRUE(rec_.log.empty()) << rec_.log.size() << " port accesses or sleeps";
    }
    // without a sink the results are the same
    g_device.reg.msg_sink = nullptr;
    EXPECT_EQ(lcasetup("NONE.LCB"), 2);
    EXPECT_TRUE(rec_.log.empty());
}

// ---------------------------------------------------------------- files

TEST(BitstreamFile, OnlyWholeRegularFilesAreRead)
{
    testsupport::TempLibDir dir;
    std::vector<uint8_t> bytes;
    dir.write("OK.LCB", std::string("\x00\x01\xFF", 3));
    // Bytes come back unchanged, including 00h and FFh.
    EXPECT_EQ(read_bitstream(dir.file("OK.LCB"), &bytes), BitstreamRead::Ok);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x00, 0x01, 0xFF}));

    ASSERT_EQ(mkdir(dir.file("DIR.LCB").c_str(), 0755), 0);
    // A directory counts as missing, and the output vector is emptied even though it held the
    // previous file's bytes.
    EXPECT_EQ(read_bitstream(dir.file("DIR.LCB"), &bytes), BitstreamRead::Missing);
    EXPECT_TRUE(bytes.empty());
    // A FIFO must give Missing at once rather than block on open waiting for a writer.
    ASSERT_EQ(mkfifo(dir.file("FIFO.LCB").c_str(), 0644), 0);   // must not wait for a writer
    EXPECT_EQ(read_bitstream(dir.file("FIFO.LCB"), &bytes), BitstreamRead::Missing);
    EXPECT_EQ(read_bitstream(dir.file("NONE.LCB"), &bytes), BitstreamRead::Missing);
    rmdir(dir.file("DIR.LCB").c_str());
}

TEST(BitstreamFile, AFileThatDeliversLessThanItsLengthIsShort)
{
    // sysfs attributes claim a page but deliver a few bytes: the same as a
    // file that shrinks between taking its length and reading it.
    const std::string attr = "/sys/devices/system/cpu/online";
    struct stat st;
    if (stat(attr.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 64)
        GTEST_SKIP() << "no sysfs attribute to read";
    std::vector<uint8_t> bytes;
    // The declared size is larger than what read delivers, so the result is Short and no partial
    // bytes are returned.
    EXPECT_EQ(read_bitstream(attr, &bytes), BitstreamRead::Short);
    EXPECT_TRUE(bytes.empty());
}

// ---------------------------------------------------------------- simulated box

class LoaderOnBox : public LibraryTest {
protected:
    void on_box(const std::string& extra, uint8_t io_status = 0x04)
    {
        // The port-side logic is marked loaded, so the bus answers and the other loaders can be
        // tested directly.
        use_box("port_logic.loaded = yes\n" + extra);
        bring_up(io_status, 40);
    }
    // A copy of a generated bitstream, changed by f, under a new name.
    void variant(const std::string& from, const std::string& to, void (*f)(std::string&))
    {
        std::string s = dir_.read(from);
        ASSERT_GT(s.size(), 100u);
        f(s);
        dir_.write(to, s);
    }
};

TEST_F(LoaderOnBox, LcaSetupLoadsEachBoardDesign)
{
    // Each design must load under both link modes 04h and A4h.
    for (uint8_t mode : {uint8_t(0x04), uint8_t(0xA4)}) {
        on_box("", mode);
        for (const char* name : {"007CA000", "007CA003", "007CA004"}) {
            EXPECT_EQ(lcasetup((std::string(name) + ".LCB").c_str()), 0) << name;
            EXPECT_EQ(box_->main_logic().design(), name);
        }
        // the adjustment design's scratch register answers over the bus
        outbyte(0xA0, 0x5A);
        EXPECT_EQ(inbyte(0xA0), 0x5A);
    }
    EXPECT_TRUE(testsupport::g_messages.empty());
}

TEST_F(LoaderOnBox, BadBitstreamsLeaveDoneLow)
{
    // Altered copies of 007CA003 are made: one with a single bit flipped at byte 200, one cut to
    // half length, and one without its last four bytes.
    variant("007CA003.LCB", "FLIPPED.LCB", [](std::string& s) { s[200] ^= 0x01; });
    variant("007CA003.LCB", "HALF.LCB", [](std::string& s) { s.resize(s.size() / 2); });
    variant("007CA003.LCB", "NOSUM.LCB", [](std::string& s) { s.resize(s.size() - 4); });
    dir_.write("EMPTY.LCB", "");
    struct Case {
        const char* file;
        const char* box;
    };
    const Case cases[] = {
        {"FLIPPED.LCB", ""}, {"HALF.LCB", ""}, {"NOSUM.LCB", ""}, {"EMPTY.LCB", ""},
        {"012CA000.LCB", ""},                                 // another device's design
        {"007CA003.LCB", "fault.main_logic_rejects = yes\n"},
    };
    for (const Case& c : cases) {
        on_box(c.box);
        EXPECT_EQ(lcasetup(c.file), 3) << c.file;
        EXPECT_EQ(all_messages(), "ERROR: 007LAxxx LCA configuration failed, DONE-pin low\n") << c.file;
        // No design is reported after a rejected load, and the failure text is the same for every
        // case.
        EXPECT_EQ(box_->main_logic().design(), "") << c.file;
        // left in PROGRAM: a good load afterwards works
        EXPECT_EQ(lcasetup("007CA003.LCB"), c.box[0] == '\0' ? 0 : 3) << c.file;
    }
}

TEST_F(LoaderOnBox, LcaSetupRefusesWhenTheDeviceKeepsDone)
{
    on_box("main_logic.loaded = 007CA004\nfault.main_logic_no_reset = yes\n");
    // The device keeps DONE high through PROGRAM, so the loader refuses with 1 and the old design
    // stays loaded.
    EXPECT_EQ(lcasetup("007CA003.LCB"), 1);
    EXPECT_EQ(all_messages(), "ERROR: 007LAxxx LCA error, not able to reset device\n");
    EXPECT_EQ(box_->main_logic().design(), "007CA004");
}

TEST_F(LoaderOnBox, FilesAreFoundWhateverTheLetterCase)
{
    on_box("");
    // custom.lcb holds 007CA000's bytes. Loading it as CUSTOM.LCB shows both that the name's case
    // is ignored and that the box knows the design from the content, not the name.
    dir_.write("custom.lcb", dir_.read("007CA000.LCB"));
    EXPECT_EQ(lcasetup("007ca004.lcb"), 0);
    EXPECT_EQ(box_->main_logic().design(), "007CA004");
    EXPECT_EQ(lcasetup("CUSTOM.LCB"), 0);
    EXPECT_EQ(box_->main_logic().design(), "007CA000");
    EXPECT_EQ(lcaMM0setup("012ca000.LCB", 0), 8);
    EXPECT_TRUE(testsupport::g_messages.empty());
}

TEST_F(LoaderOnBox, MissingFilesLeaveASetUpBoxMeasuring)
{
    // A box brought up by the automatic setup, its calibration measured on
    // the box; then every loader asked for a file that is not there (the
    // 013 loader too, though this box has no 013 logic).
    use_box("adc.in5 = dc 3.3\ntimer.freq_hz = 12345\n");
    int32_t port = 0x378;
    float ref = 0.0f;
    // AutoSetup must report 1 before the box counts as set up. The sink text is shown if it does
    // not.
    ASSERT_EQ(AutoSetup(0, 0, &port, &ref), 1) << all_messages();
    ASSERT_EQ(lcasetup("007CA003.LCB"), 0);
    ASSERT_TRUE(box_->expansion().loaded());
    testsupport::g_messages.clear();

    EXPECT_EQ(lcaLPTsetup("missing.LCB", 0), 0x10);
    EXPECT_EQ(lcasetup("missing.LCB"), 2);
    EXPECT_EQ(lcasetup_013("missing.LCB"), 2);
    EXPECT_EQ(lcaMM0setup("missing.LCB", 0), 0x10);
    const std::string told = not_found(dir_.path() + "missing.LCB");
    // Three loaders name the missing file. The card loader adds nothing.
    EXPECT_EQ(all_messages(), told + told + told);

    EXPECT_TRUE(box_->bus_answers());
    EXPECT_EQ(box_->main_logic().design(), "007CA003");
    EXPECT_TRUE(box_->expansion().loaded());
    // The box still measures: mux F5h reads the 3.3 V input, and mux FEh matches the simulator's
    // voltage.
    EXPECT_NEAR(getADVm(1, 0xF5, 200), 3.3, 0.005);
    EXPECT_NEAR(getADVm(1, 0xFE, 200), box_->adc().mux_volts(0xFE), 0.005);
    StartFreqM(1, 2, 100);
    float hz = -1.0f;
    // A result of -1.0 is taken as not ready yet, so the loop polls until it changes or 200000
    // tries pass.
    for (int i = 0; i < 200000 && hz == -1.0f; ++i)
        hz = GetFreqM(2, 100);
    // The tolerance is a little over 1/(100 × 128 µs) = 78.125 Hz.
    EXPECT_NEAR(hz, 12345.0, 1.01 / (100 * 128e-6));
}

TEST_F(LoaderOnBox, Lca013OnlyWhenFitted)
{
    struct Case {
        const char* box;
        const char* file;
        int32_t result;
        const char* message;
        const char* design;   // loaded afterwards
    };
    // Only a fitted device given its own design loads (0). A wrong design or a rejecting device
    // gives 3. DONE stuck high keeps the old design and gives 1, and /INIT low gives 1 too.
    const Case cases[] = {
        {"logic013.present = yes\n", "013CA000.LCB", 0, "", "013CA000"},
        {"logic013.present = yes\n", "007CA003.LCB", 3, "ERROR: 013LAxxx LCA configuration failed, DONE low\n", ""},
        {"logic013.present = yes\nfault.logic013_rejects = yes\n", "013CA000.LCB", 3,
         "ERROR: 013LAxxx LCA configuration failed, DONE low\n", ""},
        {"logic013.present = yes\nlogic013.loaded = yes\nfault.logic013_no_reset = yes\n", "013CA000.LCB", 1,
         "ERROR: 013LAxxx LCA error, not able to re-configure device, DONE high\n", "013CA000"},
        {"logic013.present = yes\nfault.logic013_init_low = yes\n", "013CA000.LCB", 1,
         "ERROR: 013LAxxx LCA error, not able to re-configure device, /INIT low\n", ""},
        // not fitted: 10h is the P0 latch and reads back the released PROGRAM (00h)
        {"", "013CA000.LCB", 1, "ERROR: 013LAxxx LCA error, not able to re-configure device, /INIT low\n", ""},
    };
    for (const Case& c : cases) {
        on_box(c.box);
        EXPECT_EQ(lcasetup_013(c.file), c.result) << c.box << c.file;
        EXPECT_EQ(all_messages(), c.message) << c.box << c.file;
        EXPECT_EQ(box_->logic013().design(), c.design) << c.box << c.file;
    }
}

TEST_F(LoaderOnBox, CardSetupFindsOnlyALoadedCard)
{
    variant("012CA000.LCB", "CARDBAD.LCB", [](std::string& s) { s[40] ^= 0x10; });
    struct Case {
        const char* box;
        const char* file;
        int lsb_first;
        uint16_t result;
    };
    // Only 012CA000 sent most significant bit first to a present, accepting card gives 8. A
    // corrupted copy, the wrong order or another design gives 0. A card already loaded reloads.
    const Case cases[] = {
        {"", "012CA000.LCB", 0, 8},
        {"expansion.present = no\n", "012CA000.LCB", 0, 0},
        {"fault.expansion_rejects = yes\n", "012CA000.LCB", 0, 0},
        {"", "CARDBAD.LCB", 0, 0},
        {"", "012CA000.LCB", 1, 0},
        {"", "007CA003.LCB", 0, 0},
        {"expansion.loaded = yes\n", "012CA000.LCB", 0, 8},   // reloading a loaded card
    };
    for (const Case& c : cases) {
        on_box(c.box);
        EXPECT_EQ(lcaMM0setup(c.file, c.lsb_first), c.result) << c.box << c.file << c.lsb_first;
        // The card counts as loaded exactly when the result was 8.
        EXPECT_EQ(box_->expansion().loaded(), c.result == 8);
    }
    EXPECT_TRUE(testsupport::g_messages.empty());
}

TEST_F(LoaderOnBox, LptSetupBringsTheBusUpOnlyWithTheRightStream)
{
    variant("004CA000.LCB", "LPTBAD.LCB", [](std::string& s) { s[300] ^= 0x80; });
    struct Case {
        const char* file;
        int lsb_first;
        uint16_t result;
    };
    // Only 004CA000 taken most significant bit first brings the bus up. A flipped bit at byte 300,
    // the other order or another design leaves it down.
    const Case cases[] = {{"004CA000.LCB", 0, 8}, {"004CA000.LCB", 1, 0}, {"LPTBAD.LCB", 0, 0}, {"007CA003.LCB", 0, 0}};
    for (const Case& c : cases) {
        use_box("");   // the newer family's default: port-side logic not loaded
        bring_up(0x04, 40);
        EXPECT_EQ(lcaLPTsetup(c.file, c.lsb_first), c.result) << c.file << c.lsb_first;
        EXPECT_EQ(box_->bus_answers(), c.result == 8);
        outbyte(0x10, 0xA5);
        // Register 10h echoes A5h only when the bus came up.
        EXPECT_EQ(inbyte(0x10) == 0xA5, c.result == 8) << c.file;
        EXPECT_TRUE(testsupport::g_messages.empty());
    }
    use_box("");
    bring_up(0x04, 40);
    // A missing file gives 0x10, and the loader names the full path.
    EXPECT_EQ(lcaLPTsetup("NONE.LCB", 0), 0x10);
    EXPECT_EQ(all_messages(), not_found(dir_.path() + "NONE.LCB"));
}

}  // namespace
