// The instrument language and the command layer without a socket, on a box
// of the test's own that records what reaches it.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <locale>
#include <string>
#include <vector>

#include "box.h"
#include "comma_locale.h"
#include "instrument.h"
#include "scpi_parser.h"

namespace {

using scpid::Session;

// Records each box action as a text line in calls, so tests can compare the exact order of what
// reached the box. Reads return values the test set beforehand, and outputs are formatted with
// scpi::nr3, so a call line uses the same notation as a reply.
class FakeBox : public scpid::Box {
public:
    std::vector<std::string> calls;
    float volts_of[256] = {};
    uint8_t p1 = 0x5A;
    bool card = false;
    // When false, start fails and the instrument stays uninitialised, as in the last test.
    bool init_ok = true;

    bool start(std::string*) override { return init_ok; }
    std::string identity() override { return "1003h"; }
    bool output_range(int, double* lo, double* hi) override
    {
        *lo = -10.0;
        *hi = 9.995;
        return true;
    }
    float read_volts(uint8_t mux) override
    {
        calls.push_back("read " + std::to_string(mux));
        return volts_of[mux];
    }
    float supply_volts() override { return 12.05f; }
    int set_output(int output, float volts) override
    {
        calls.push_back("out" + std::to_string(output) + " " + scpi::nr3(volts));
        return 0;
    }
    void set_p0(uint8_t v) override { calls.push_back("p0 " + std::to_string(v)); }
    uint8_t get_p1() override { return p1; }
    bool card_present() override { return card; }
    void set_card_port(int port, uint8_t v) override
    {
        calls.push_back("card" + std::to_string(port) + " " + std::to_string(v));
    }
    uint8_t get_card_port(int) override { return 0; }
    // Reports loaded only when the requested configuration differs from the one held, then keeps
    // the new one. Starting from measuring, the first MEAS:COUN? loads, a second one does not, and
    // MEAS:PWID? loads again.
    bool timers(bool measuring, bool* loaded, std::string*) override
    {
        *loaded = measuring != measuring_;
        measuring_ = measuring;
        return true;
    }
    bool measuring_ = true;
    void start_frequency(uint16_t) override {}
    // A frequency query therefore always fails, which is why MEAS:FREQ? queues -200 in the error
    // table.
    float get_frequency(uint16_t) override { return -2.0f; }   // overflow
    void start_pulse_width(uint8_t) override {}
    float get_pulse_width(uint8_t) override { return 0.001f; }
    // Counter c answers 100 + c, so MEAS:COUN? 1 replies 101.
    uint16_t count16(uint8_t c) override { return static_cast<uint16_t>(100 + c); }
    // Keeps the request for later checks and fills points samples per channel, channel by channel.
    // Time is i x 1e-4 s and volts are k + 0.5 i. Channel index 1 with 3 points therefore gives 1,
    // 1.5, 2.
    scpid::AcquireResult acquire(const scpid::AcquireRequest& r) override
    {
        last = r;
        scpid::AcquireResult res;
        res.status = status;
        for (size_t k = 0; k < r.mux.size(); ++k)
            for (uint32_t i = 0; i < r.points; ++i) {
                res.times.push_back(static_cast<float>(i) * 1e-4f);
                res.volts.push_back(static_cast<float>(k) + 0.5f * static_cast<float>(i));
            }
        return res;
    }
    bool reinit() override
    {
        calls.push_back("reinit");
        return true;
    }
    bool auto_setup(float, std::string* texts) override
    {
        *texts = "-> OK\n";
        return true;
    }
    std::string take_texts() override { return ""; }

    scpid::AcquireRequest last;
    uint16_t status = 0;
};

// Members are built in declaration order, so box exists before inst takes it and inst exists
// before the session does. With init_ok left true, the constructor leaves the instrument ready.
struct Fixture {
    FakeBox box;
    scpid::Instrument inst{box, {false, "1.0"}};
    Session s{inst};
    Fixture() { inst.start(nullptr); }
    std::string q(const std::string& m) { return s.execute(m); }
    // Each call removes one entry from the error queue.
    std::string next_error() { return s.execute("SYST:ERR?"); }
};

TEST(ScpiParser, HeadersMatchShortAndLongFormsInAnyCase)
{
    // Upper-case letters form the short header, the whole word the long one, matched in any case.
    // A bracketed node may be left out, and the trailing ? must agree with the query flag.
    const auto p = scpi::compile_pattern("MEASure:VOLTage[:DC]?");
    struct Row {
        std::vector<std::string> nodes;
        bool query, match;
    } rows[] = {
        {{"MEAS", "VOLT"}, true, true},    {{"measure", "voltage", "dc"}, true, true},
        {{"Meas", "Volt", "Dc"}, true, true}, {{"MEASU", "VOLT"}, true, false},   // neither form
        {{"MEAS", "VOLT"}, false, false},  {{"MEAS"}, true, false},
        {{"MEAS", "VOLT", "DC", "X"}, true, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(scpi::matches(p, r.nodes, r.query, false, nullptr), r.match) << r.nodes[0];
    // The # in a node takes a numeric suffix. When the optional node is left out, the suffix reads
    // as 1.
    int suffix = 0;
    const auto src = scpi::compile_pattern("[SOURce#]:VOLTage");
    EXPECT_TRUE(scpi::matches(src, {"SOUR2", "VOLT"}, false, false, &suffix));
    EXPECT_EQ(suffix, 2);
    EXPECT_TRUE(scpi::matches(src, {"VOLT"}, false, false, &suffix));
    EXPECT_EQ(suffix, 1);
}

TEST(ScpiParser, UnitsSplitOutsideListsAndQuotes)
{
    // Splits at semicolons outside parentheses and quotes, trims each unit and drops blank ones.
    // Five pieces therefore leave four units.
    const auto units = scpi::split_units(" *IDN? ; MEAS:VOLT? (@in0,in1);SYST:ERR?;  ; \"a;b\"");
    ASSERT_EQ(units.size(), 4u);
    EXPECT_EQ(units[1], "MEAS:VOLT? (@in0,in1)");
    scpi::Error e;
    const auto u = scpi::parse_unit(units[1], &e);
    ASSERT_TRUE(u);
    EXPECT_TRUE(u->query);
    ASSERT_EQ(u->params.size(), 1u);
    EXPECT_EQ(u->params[0], "(@in0,in1)");
    // Each malformed unit is refused as a syntax error, -102.
    for (const char* bad : {"MEAS:VOLT?x", "1ABC", ":", "SOUR1:VOLT 1,,2", "ACQ:CHAN (@in0", "MEAS::VOLT?"}) {
        EXPECT_FALSE(scpi::parse_unit(bad, &e)) << bad;
        EXPECT_EQ(e.code, -102) << bad;
    }
}

TEST(ScpiParser, NumbersReadWholeInTheCNotation)
{
    struct Row {
        const char* text;
        bool ok;
        double v;
    } rows[] = {{"2.5", true, 2.5}, {"-1", true, -1}, {"+3E-3", true, 0.003}, {".5", true, 0.5},
                {"1e2", true, 100}, {"2,5", false, 0}, {"1.5V", false, 0}, {"nan", false, 0},
                {"inf", false, 0},  {"0x10", false, 0}, {"", false, 0},   {"++1", false, 0},
                {"1e999", false, 0}};
    for (const Row& r : rows) {
        // The whole text must be one number in C notation. "2,5", a unit suffix, nan, inf, hex,
        // empty text and an overflowing exponent all give no value.
        const auto v = scpi::read_number(r.text);
        EXPECT_EQ(v.has_value(), r.ok) << r.text;
        if (v && r.ok) {
            EXPECT_DOUBLE_EQ(*v, r.v) << r.text;
        }
    }
    // A range runs in the order written, here from in2 down to in0, and names come back in lower
    // case.
    EXPECT_EQ(scpi::read_channel_list("(@in2:in0,REF)"),
              (std::vector<std::string>{"in2", "in1", "in0", "ref"}));
    EXPECT_FALSE(scpi::read_channel_list("(@in0:in12)"));
    EXPECT_FALSE(scpi::read_channel_list("in0"));
    EXPECT_EQ(scpi::nr3(0.75f), "7.5E-01");
    // The block header is # and the digit count, then the length and then the data: 3 bytes gives
    // #13.
    EXPECT_EQ(scpi::definite_block("abc"), "#13abc");
    // an error string stays within 255 characters, whatever it echoes
    EXPECT_EQ(scpi::error(-224, std::string(1000, 'x')).text.size(), 255u);
    // 24575 x 4 = 98300 bytes, a five-digit length, hence #598300.
    EXPECT_EQ(scpi::definite_block(std::string(24575 * 4, 'x')).substr(0, 8), "#598300x");
}

TEST(ScpiSession, CommonCommandsAndTheCompoundPath)
{
    Fixture f;
    // The third field is the box's identity and the fourth the version given to the instrument.
    EXPECT_EQ(f.q("*IDN?"), "Orvelcom,Tarvenix,1003h,1.0\n");
    f.box.volts_of[0xF1] = 0.75f;
    f.box.volts_of[0xFE] = 4.591f;
    // two queries, one reply line; the second header continues MEASure
    EXPECT_EQ(f.q("meas:volt? (@in1,ref);VOLT:DC? (@in1)"), "7.5E-01,4.591E+00;7.5E-01\n");
    EXPECT_EQ(f.q("SOUR2:VOLT 2.5;VOLT?"), "2.5E+00\n");
    // A leading colon starts again at the root, and all long optional nodes are accepted.
    EXPECT_EQ(f.q(":SOURCE1:VOLTAGE:LEVEL:IMMEDIATE:AMPLITUDE -1.25;:SOUR1:VOLT?"), "-1.25E+00\n");
    EXPECT_EQ(f.q("*OPC?;*ESR?"), "1;0\n");
    // *OPC sets the completion bit, the first *ESR? reads and clears it, and the second reads 0.
    EXPECT_EQ(f.q("*OPC;*ESR?;*ESR?"), "1;0\n");
    EXPECT_EQ(f.q("SYST:VERS?"), "1999.0\n");
    // udc reads supply_volts, 12.05 V.
    EXPECT_EQ(f.q("MEAS:VOLT? (@udc)"), "1.205E+01\n");
    EXPECT_EQ(f.next_error(), "0,\"No error\"\n");
}

TEST(ScpiSession, ErrorsAreQueuedWithTheirCodesAndNothingIsSet)
{
    Fixture f;
    struct Row {
        const char* message;
        int code;
    } rows[] = {
        {"SOUR1:VOLT 12", -222},      {"SOUR3:VOLT 1", -114},         {"SOUR1:VOLT abc", -104},
        {"SOUR1:VOLT", -109},         {"SOUR1:VOLT 1,2", -108},       {"DIG:P0 256", -222},
        {"DIG:P0 1.5", -222},         {"FOO:BAR", -113},              {"*IDN", -113},
        {"MEAS:VOLT? (@in12)", -224}, {"MEAS:VOLT? in0", -104},        {"MEAS:VOLT?x", -102},
        {"ACQ:POIN 24576", -222},     {"ACQ:INT 0.0000005", -222},    {"TRIG:SLOP UP", -224},
        {"FETC?", -230},              {"CAL:AUTO?", -200},            {"MEAS:FREQ?", -200},
        {"FORM REAL,64", -224},       {"ACQ:CHAN (@udc)", -224},
    };
    for (const Row& r : rows) {
        f.box.calls.clear();
        f.q(r.message);
        const std::string e = f.next_error();
        EXPECT_EQ(e.substr(0, e.find(',')), std::to_string(r.code)) << r.message << " -> " << e;
        // Only the -200 cases reach the box; every other error leaves the call log empty.
        if (r.code != -200) {
            EXPECT_TRUE(f.box.calls.empty()) << r.message;
        }
    }
    // The refused setting leaves output 1 at 0 V, and the query after it in the same message still
    // runs.
    EXPECT_EQ(f.q("SOUR1:VOLT 12;SOUR1:VOLT?"), "0E+00\n");
    EXPECT_EQ(f.next_error(), "-222,\"Data out of range;the output's range is -1E+01 to 9.995E+00 V\"\n");
    // a header error ends the message: what follows it is not run
    f.box.calls.clear();
    EXPECT_EQ(f.q("NOPE;SOUR1:VOLT 1;*IDN?"), "");
    EXPECT_TRUE(f.box.calls.empty());
    // Only the header error was queued; the two units after it never ran.
    EXPECT_EQ(f.q("SYST:ERR:COUN?"), "1\n");
    // the status byte shows the queue, *ESR? the command and execution
    // errors since it was last read, *CLS empties both
    EXPECT_EQ(f.q("*STB?;*ESR?"), "4;48\n");
    EXPECT_EQ(f.q("*CLS;*STB?;SYST:ERR?"), "0;0,\"No error\"\n");
}

TEST(ScpiSession, TheErrorQueueEndsInQueueOverflow)
{
    Fixture f;
    // The queue keeps 20 entries: 19 errors and then -350 in the last slot. The later errors are
    // dropped, and once all are read it reports no error.
    for (int i = 0; i < 25; ++i)
        f.q("FOO");
    EXPECT_EQ(f.q("SYST:ERR:COUN?"), "20\n");
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ(f.next_error(), "-113,\"Undefined header\"\n");
    EXPECT_EQ(f.next_error(), "-350,\"Queue overflow\"\n");
    EXPECT_EQ(f.next_error(), "0,\"No error\"\n");
}

TEST(ScpiSession, AcquisitionSettingsReachTheBoxAndTheBlockIsBigEndianUnlessSwapped)
{
    Fixture f;
    f.q("ACQ:CHAN (@in0,in2);ACQ:INT 5E-5;ACQ:POIN 3;ACQ:PRET 1;TRIG:SOUR in2;TRIG:SLOP NEG;TRIG:LEV 0.5");
    EXPECT_EQ(f.next_error(), "0,\"No error\"\n");
    EXPECT_EQ(f.q("ACQ:CHAN?;ACQ:INT?;ACQ:POIN?;TRIG:SOUR?;TRIG:SLOP?"), "(@in0,in2);5E-05;3;in2;NEG\n");
    EXPECT_EQ(f.q("INIT"), "");
    // The mux codes follow the channel list, and 5E-5 s becomes 50 us.
    EXPECT_EQ(f.box.last.mux, (std::vector<uint8_t>{0xF0, 0xF2}));
    EXPECT_EQ(f.box.last.interval_us, 50u);
    EXPECT_EQ(f.box.last.trigger_entry, 2);
    EXPECT_FALSE(f.box.last.rising);
    // 10 s divided by 50 us gives 200000 samples.
    EXPECT_EQ(f.box.last.timeout_samples, 200000u);   // 10 s at 50 us
    EXPECT_EQ(f.q("FETC? (@in2)"), "1E+00,1.5E+00,2E+00\n");
    EXPECT_EQ(f.q("FETC:TIME?"), "0E+00,1E-04,2E-04\n");
    f.q("FORM REAL,32");
    const std::string normal = f.q("FETC? (@in0)");
    // Four header bytes "#212", three 4-byte floats and the newline.
    ASSERT_EQ(normal.size(), 4 + 12 + 1u);
    EXPECT_EQ(normal.substr(0, 4), "#212");
    // 0.5f = 3F000000h: most significant byte first
    EXPECT_EQ(normal.substr(8, 4), std::string("\x3F\x00\x00\x00", 4));
    f.q("FORM:BORD SWAP");
    EXPECT_EQ(f.q("FETC? (@in0)").substr(8, 4), std::string("\x00\x00\x00\x3F", 4));
    EXPECT_EQ(f.q("FORM?;FORM:BORD?"), "REAL,32;SWAP\n");
    // settings that do not fit together are refused when the run starts
    f.q("*RST;ACQ:CHAN (@in0,in1);ACQ:POIN 12288;INIT");
    EXPECT_EQ(f.next_error().substr(0, 5), "-221,");
    // A pretrigger as long as the record is refused too.
    f.q("ACQ:POIN 10;ACQ:PRET 10;INIT");
    EXPECT_EQ(f.next_error().substr(0, 5), "-221,");
    f.box.status = 0xFFFE;
    f.q("ACQ:PRET 0;READ?");
    EXPECT_EQ(f.next_error(), "-200,\"Execution error;no trigger within the acquisition timeout\"\n");
    // A failed READ? leaves no data, so FETC? queues -230.
    EXPECT_EQ(f.q("FETC?"), "");
    EXPECT_EQ(f.next_error().substr(0, 5), "-230,");
}

TEST(ScpiSession, ResetSetsOutputsAndDigitalOutputsToZero)
{
    Fixture f;
    f.q("SOUR1:VOLT 1;:SOUR2:VOLT 2;:DIG:P0 165");
    EXPECT_EQ(f.q("DIG:P0?;DIG:P1?"), "165;90\n");
    f.box.calls.clear();
    f.q("*RST");
    // *RST sends both outputs and then P0, in that order.
    EXPECT_EQ(f.box.calls, (std::vector<std::string>{"out1 0E+00", "out2 0E+00", "p0 0"}));
    EXPECT_EQ(f.q("SOUR1:VOLT?;:SOUR2:VOLT?;:DIG:P0?"), "0E+00;0E+00;0\n");
    // the self-test initialises again and puts the outputs back
    f.q("SOUR1:VOLT 3;:DIG:P0 7");
    f.box.calls.clear();
    EXPECT_EQ(f.q("*TST?"), "0\n");
    // Output 2, left at 0 by *RST, is not sent again after reinit.
    EXPECT_EQ(f.box.calls, (std::vector<std::string>{"reinit", "out1 3E+00", "p0 7"}));
}

TEST(ScpiSession, MeasurementsThatDisturbTheOutputsPutThemBack)
{
    Fixture f;
    f.q("DIG:P0 165;:SOUR1:VOLT 3");
    // the supply measurement leaves P0 at 00h on the newer boxes
    f.box.calls.clear();
    EXPECT_EQ(f.q("MEAS:VOLT? (@udc)"), "1.205E+01\n");
    // Only P0 is sent back, since this measurement leaves the analogue outputs alone.
    EXPECT_EQ(f.box.calls, (std::vector<std::string>{"p0 165"}));
    // loading the counting configuration, and the measuring one back
    f.box.calls.clear();
    EXPECT_EQ(f.q("MEAS:COUN? 1"), "101\n");
    EXPECT_EQ(f.box.calls, (std::vector<std::string>{"out1 3E+00", "p0 165"}));
    f.box.calls.clear();
    EXPECT_EQ(f.q("MEAS:COUN? 2"), "102\n");
    EXPECT_TRUE(f.box.calls.empty());
    EXPECT_EQ(f.q("MEAS:PWID?"), "1E-03\n");
    EXPECT_EQ(f.box.calls, (std::vector<std::string>{"out1 3E+00", "p0 165"}));
}

TEST(ScpiSession, NumbersStayInTheCNotationUnderACommaLocale)
{
    const char* comma = testsupport::comma_locale();
    if (comma == nullptr)
        GTEST_SKIP() << "no comma locale on this machine";
    ASSERT_NE(std::setlocale(LC_ALL, comma), nullptr);
    // Both the C locale and the global C++ locale are switched. The inner block destroys the
    // fixture before both are put back.
    const std::locale before = std::locale::global(std::locale(comma));
    {
        Fixture f;
        f.box.volts_of[0xF1] = 0.75f;
        EXPECT_EQ(f.q("SOUR1:VOLT 2.5;VOLT?;:MEAS:VOLT? (@in1);:ACQ:INT 0.0001;INT?"), "2.5E+00;7.5E-01;1E-04\n");
        f.q("SOUR1:VOLT 2,5");
        // In C notation the comma separates parameters.
        EXPECT_EQ(f.next_error().substr(0, 5), "-108,");   // "2" and "5": two parameters
    }
    std::locale::global(before);
    std::setlocale(LC_ALL, "C");
}

TEST(ScpiSession, WithoutABoxTheBoxCommandsAskForTheSetup)
{
    FakeBox box;
    box.init_ok = false;
    // start fails because init_ok is false, so box commands queue -200 until CAL:AUTO? succeeds.
    scpid::Instrument inst(box, {true, "1.0"});
    EXPECT_FALSE(inst.start(nullptr));
    Session s(inst);
    EXPECT_EQ(s.execute("MEAS:VOLT? (@in0)"), "");
    EXPECT_EQ(s.execute("SYST:ERR?"),
              "-200,\"Execution error;the box is not initialised (no box, or no setup yet: CALibration:AUTO?)\"\n");
    EXPECT_EQ(s.execute("CAL:AUTO? 5.0"), "");
    // CAL:AUTO? with 5.0 as its parameter is refused as out of range.
    EXPECT_EQ(s.execute("SYST:ERR?").substr(0, 5), "-222,");
    // Without a parameter, the setup succeeds and marks the instrument ready.
    EXPECT_EQ(s.execute("CAL:AUTO?"), "0\n");
    EXPECT_TRUE(inst.ready());
    EXPECT_EQ(s.execute("MEAS:VOLT? (@zero)"), "0E+00\n");
}

}  // namespace
