// The test command interpreter against the simulated box: console bytes,
// what reached the box, the looping frame and the sampling files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "app_fixture.h"
#include "formulas.h"
#include "interpreter.h"
#include "sim/dac.h"
#include "text_match.h"

namespace {

using apptest::AppOnBox;

// A quiet converter, so that voltages come out as the inputs are set.
const std::string kQuietBox = "adc.noise = 0\n";

std::string crlf(std::string s)
{
    std::string out;
    for (char c : s) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// " <text>\r\n" as one appended message shows.
std::string line(const std::string& text) { return crlf(" " + text); }

// The echo of a typed command: the text, then the line end as its own message.
std::string echo(const std::string& typed) { return " " + typed + " \r\n"; }

// The value of "%f" in `out` behind `prefix`, checking the six decimals.
double value_after(const std::string& out, const std::string& prefix, const std::string& suffix)
{
    const auto m = testsupport::full_match(
        out, testsupport::regex_escape(prefix) + R"((-?\d+\.\d{6}))" + testsupport::regex_escape(suffix));
    if (!m) {
        ADD_FAILURE() << "unexpected console bytes: " << out;
        return NAN;
    }
    return std::stod(m[1]);
}

// The last register write to one of the A/D gain registers E0h-E2h.
BusEvent last_gain_write(const std::vector<BusEvent>& w)
{
    for (auto it = w.rbegin(); it != w.rend(); ++it)
        if (it->reg >= 0xE0 && it->reg <= 0xE2)
            return *it;
    return {'-', 0, 0};
}

TEST_F(AppOnBox, SingleMeasurementEchoesAsTypedAndPrintsSixDecimals)
{
    start_set_up(kQuietBox + "adc.in0 = dc 1.5\n");
    for (const char* typed : {"G 1 F0", "g 1 f0"}) {
        const std::string out = run(typed);
        const double v = value_after(out, echo(typed) + " MUX: F0   VOLTAGE: ", "\r\n\r\n");
        EXPECT_NEAR(v, 1.5, 0.006) << typed;
    }
    // the mean value command takes its count as the third argument
    EXPECT_NEAR(value_after(run("H 1 F0 100"), echo("H 1 F0 100") + " MUX: F0   VOLTAGE: ", "\r\n\r\n"), 1.5, 0.006);
}

TEST_F(AppOnBox, GainIsHexadecimalForGAndHButDecimalForTheStatistics)
{
    start_set_up(kQuietBox);
    struct Case {
        const char* typed;
        uint8_t gain_reg;   // E0h gain 1, E1h gain 10, E2h gain 100
    } cases[] = {
        {"G 10 F0", 0xE0},   // sixteen: no gain of the box, the library measures at gain 1
        {"G A F0", 0xE1},
        {"G 64 F0", 0xE2},
        {"H A F0 10", 0xE1},
        {": 10 F0 10", 0xE1},
        {": 100 F0 10", 0xE2},
    };
    fe_.cancel_at = 1;   // the statistics loop: one pass
    for (const auto& c : cases) {
        tee_->log.clear();
        fe_.cancel_checks = 0;
        run(c.typed);
        const BusEvent w = last_gain_write(writes());
        EXPECT_EQ(w.reg, c.gain_reg) << c.typed;
        EXPECT_EQ(w.value, 0xF0) << c.typed;
    }
}

TEST_F(AppOnBox, HelpAndUnknownCommands)
{
    start_set_up(kQuietBox);
    const char* const help[] = {
        "\n",
        "Cmdline help for test routines\n",
        "---------------------------------\n\n",
        "007-ad-statistics                 :   <1/10/100><MUXh><COUNT>, : 1 ff 1000\n",
        "Find max. TES-rate                \xA7" "   <\xB5" "s>, \xA7" " 3000\n",
        "TES-Sampling to file              $   <\xB5" "s>, $ 50\n",
        "set U0 voltage                    A   <VOLTAGE>, A 7.597\n",
        "set U1 voltage                    B   <VOLTAGE>, B 2.467>\n",
        "read internal supply voltage UDC  C   \n",
        "output digital port P0            O   <DATAh>, O AF\n",
        "input digital port P1             I   \n",
        "Box Card Kestel-1 digital direction  D   <DIR><DIR><DIR><DIR>, D 0 0 1 1, in in out out\n",
        "Box Card Kestel-1 digital out        E   <PORT 1/2/3><DATAh>, E 1 AF\n",
        "Box Card Kestel-1 digital in         F   <PORT 1/2/3>, F 3\n",
        "get A/D-Voltage                   G   <GAIN=1/10/100><MUX=00..FFh>, G 1 F0\n",
        "get A/D-Voltage mean value        H   <GAIN=1/10/100><MUX=00..FFh><COUNT>, H 1 F0 1000\n",
        "5B temperature M1 type K, M2 RTD  S   \n",
        "get Ref-Voltage                   T   \n",
        "set D/A-voltage                   J   <CHANNEL 1/2>, J 1 3.378\n",
        "put D/A-voltage bc kestel-1          K   <CHANNEL 1..8><VOLTAGE>, K 8 -3.568\n",
        "set trigger voltage it1           U   <VOLTAGE>, U 21.764\n",
        "set device to pwm/frequency mode  M   \n",
        "get pulseWith                     N   <MODE=0x0..0xAh>, N 0, Period Resolution125ns\n",
        "get frequencY                     V   <GateX128\xB5" "s>, V 8, GateTime1024\xB5" "s\n",
        "set device to counter mode        P   \n",
        "get 16-bit count                  Q   <CHANNEL 0/1/2><RESET 0/1>, Q 1 0\n",
        "get 32-bit count                  R   <CHANNEL 0/1><RESET 0/1>, R 0 1\n",
        "help                              ?\n\n",
    };
    std::string expect = echo("?");
    for (const char* h : help)
        expect += line(h);
    EXPECT_EQ(run("?"), expect);

    // Test > Command shows the same help before the dialog opens
    const std::size_t before = app_->console().text().size();
    ASSERT_TRUE(app_->execute(quorin::MenuCommand::TestCommand));
    EXPECT_EQ(app_->console().text().substr(before), expect.substr(echo("?").size()));

    for (const char* typed : {"L", "W 1", " G 1 F0"}) {
        fe_.calls.clear();
        tee_->log.clear();
        EXPECT_EQ(run(typed), echo(typed) + line("Sorry, this command is not implemented\n\n")) << typed;
        EXPECT_EQ(fe_.calls, std::vector<std::string>{"beep"}) << typed;
        EXPECT_TRUE(writes().empty()) << typed;
    }
}

TEST_F(AppOnBox, MissingOrUnreadableArgumentsGiveTheUsageAndTouchNothing)
{
    start_set_up(kQuietBox);
    const std::pair<const char*, const char*> cases[] = {
        {"G 1", "get A/D-Voltage                   G   <GAIN=1/10/100><MUX=00..FFh>, G 1 F0\n"},
        {"J 7", "set D/A-voltage                   J   <CHANNEL 1/2>, J 1 3.378\n"},
        {"O zz", "output digital port P0            O   <DATAh>, O AF\n"},
        {"$", "TES-Sampling to file              $   <\xB5" "s>, $ 50\n"},
        {"Q 1", "get 16-bit count                  Q   <CHANNEL 0/1/2><RESET 0/1>, Q 1 0\n"},
    };
    for (const auto& [typed, help] : cases) {
        tee_->log.clear();
        fe_.calls.clear();
        EXPECT_EQ(run(typed), echo(typed) + line(help) + line("\n")) << typed;
        EXPECT_TRUE(tee_->log.empty()) << typed << ": the box was touched";
        EXPECT_TRUE(fe_.calls.empty()) << typed;
    }
    // A value beyond the width it is passed on with, or one that reads only
    // in part, gets the usage too: nothing wraps, nothing is half-read.
    for (const char* typed : {"$ 70000", "\xA7 65536", "V 65536", "F 99999999999", "F 2147483648", "E 1 100",
                              "G 100 F0", "G 1 1F0", "G 1 F0zz", "O 100", "O -1", "N 1FF", "Q 256 0", "R 0 -1",
                              "D 0 0 1 256", "K 65536 1.0", "H 1 F0 2147483648", "H 1 F0 -5", ": 1 FF 2147483648",
                              ": 1 FF -2147483649", "J 1 3.378x", "J 1 3,378", "J 1 1e39", "J 1 nan", "A inf",
                              "U 0x4.8p0", "B -"}) {
        tee_->log.clear();
        fe_.calls.clear();
        std::string upper = typed;
        const quorin::Interpreter::Command* cmd = quorin::Interpreter::find(upper[0]);
        ASSERT_NE(cmd, nullptr) << typed;
        EXPECT_EQ(run(typed), echo(typed) + line(cmd->help) + line("\n")) << typed;
        EXPECT_TRUE(tee_->log.empty()) << typed << ": the box was touched";
        EXPECT_TRUE(fe_.questions.empty()) << typed;
    }
    // the largest values of a field still pass: the card's port as a 32-bit
    // number, hexadecimal with or without 0x, a sign in front
    EXPECT_EQ(run("F 2147483647"), echo("F 2147483647") + line("Port 2147483647: 0h\n\n"));
    EXPECT_EQ(run("O 0xff"), echo("O 0xff") + line("\n"));
    EXPECT_NEAR(value_after(run("G +1 0XF0"), echo("G +1 0XF0") + " MUX: F0   VOLTAGE: ", "\r\n\r\n"), 0.0, 0.006);
    EXPECT_FALSE(std::ifstream(cwd_ + "/CH0TIME.DAT").good());
    // an empty command text does nothing but its echo
    tee_->log.clear();
    EXPECT_EQ(run(""), echo(""));
    EXPECT_TRUE(tee_->log.empty());
}

TEST_F(AppOnBox, AnalogOutputOutsideItsRangeIsSaidAfterTheCommand)
{
    start_set_up(kQuietBox);
    // the box's outputs reach about +-10 V: 50 V is limited, and the library says so
    EXPECT_EQ(run("J 1 50"),
              echo("J 1 50") + line("\n") +
                  line("WARNING --> AO1 not set as asked: 50.000000 V is outside its range (limited) or it is not "
                       "calibrated\n"));
    EXPECT_GT(box_->dac().ao_volts(1), 5.0);
    EXPECT_LT(box_->dac().ao_volts(1), 50.0);
    EXPECT_EQ(run("J 2 1.5"), echo("J 2 1.5") + line("\n"));
}

TEST_F(AppOnBox, CallsLongerThanAMinuteAreAskedFirst)
{
    start_set_up(kQuietBox + "adc.in0 = dc 1.5\n");
    const std::string asked_re = R"(takes about \d+(\.\d)? (minutes|hours|days) at the box's speed and cannot be stopped )"
                                 R"(while it runs\. Start it \?)";
    struct Case {
        const char* typed;
        const char* what;
        bool converts;   // a few conversions are timed before the question
    } cases[] = {
        {"H 1 F0 2147483647", "This mean value ", true},
        {": 1 ff 2147483647", "Each statistics call ", true},
        {"\xA7 65535", "The search for the maximum TES-rate ", false},
        {"$ 65535", "This sampling, when no trigger comes, ", false},
    };
    for (const auto& c : cases) {
        tee_->log.clear();
        fe_.questions.clear();
        fe_.answers = {false};
        EXPECT_EQ(run(c.typed), echo(c.typed) + line("--> not started\n\n")) << c.typed;
        ASSERT_EQ(fe_.questions.size(), 1u) << c.typed;
        EXPECT_TRUE(testsupport::full_match(fe_.questions[0], testsupport::regex_escape(c.what) + asked_re))
            << fe_.questions[0];
        EXPECT_EQ(!tee_->log.empty(), c.converts) << c.typed;
    }
    // at the box's sampling clock: the sampling waits up to 55.9 minutes for
    // its trigger (the question of the last case), the search from 65535 us
    // samples for 14.9 hours
    EXPECT_TRUE(testsupport::contains(fe_.questions[0], "about 56 minutes")) << fe_.questions[0];
    EXPECT_FALSE(std::ifstream(cwd_ + "/CH0TIME.DAT").good()) << "not started: no files";
    fe_.questions.clear();
    fe_.answers = {false};
    run("\xA7 65535");
    EXPECT_TRUE(testsupport::contains(fe_.questions.at(0), "about 14.9 hours")) << fe_.questions[0];
    // short calls ask nothing
    fe_.questions.clear();
    run("H 1 F0 1000");
    run("\xA7 25");
    run("$ 100");   // up to 5 seconds
    EXPECT_TRUE(fe_.questions.empty());
}

TEST_F(AppOnBox, AnalogOutputChannelOtherThanOneMeansTwo)
{
    start_set_up(kQuietBox);
    const double ao1 = box_->dac().ao_volts(1);
    EXPECT_EQ(run("J 7 1.0"), echo("J 7 1.0") + line("\n"));
    EXPECT_NEAR(box_->dac().ao_volts(2), 1.0, 0.01);
    EXPECT_DOUBLE_EQ(box_->dac().ao_volts(1), ao1);
    run("J 1 -2.5");
    EXPECT_NEAR(box_->dac().ao_volts(1), -2.5, 0.01);
    EXPECT_NEAR(box_->dac().ao_volts(2), 1.0, 0.01);
}

// The sampling clock's first count (register 16h, low byte then high byte).
int first_clock_count(const std::vector<BusEvent>& w)
{
    for (std::size_t i = 0; i + 1 < w.size(); ++i)
        if (w[i].reg == 0x16 && w[i + 1].reg == 0x16)
            return w[i].value | (w[i + 1].value << 8);
    return -1;
}

TEST_F(AppOnBox, RateSearchStartsAt800BelowTwentyFive)
{
    // on a port whose reads all give FFh the first run fails at once: only the start counts here
    port_session().set_override(&rec_);
    app_ = std::make_unique<quorin::App>(fe_);
    app_->create("-");
    testsupport::open_link(0x378, 0x04, 10);
    const std::pair<const char*, int> cases[] = {{"\xA7 10", 800}, {"\xA7 0", 800}, {"\xA7 24", 800},
                                                 {"\xA7 25", 25},  {"\xA7 3000", 3000}};
    fe_.answers = {true, true, true, true};   // all but the start at 25 us take minutes
    for (const auto& [typed, start_us] : cases) {
        rec_.log.clear();
        const std::string out = run(typed);
        EXPECT_EQ(first_clock_count(bus_writes(rec_.log, 0x378)), start_us) << typed;
        EXPECT_EQ(out.substr(0, echo(typed).size()), echo(typed));
    }    EXPECT_EQ(fe_.questions.size(), 4u);
}

TEST_F(AppOnBox, RateSearchResults)
{
    start_set_up(kQuietBox);
    // from 25 us the box gets down to the link's limit
    const std::string ok = run("\xA7 25");
    const auto m = testsupport::full_match(ok, " \xA7 25 \r\n Please wait...\\(up to some minutes...\\)\r\n"
                                                " OK --> maximum TES-Rate: (\\d+) \xB5s\r\n\r\n");
    ASSERT_TRUE(m)
        << ok;
    const int best = std::stoi(m[1]);
    EXPECT_GT(best, 20);
    EXPECT_LE(best, 25);
}

TEST_F(AppOnBox, RateSearchStartedTooFast)
{
    // a port without bidirectional data lines: nibble reads, far slower than 25 us per sample pair
    start_set_up(kQuietBox + "port.378 = output\n");
    const std::string fast = run("\xA7 25");
    const auto m = testsupport::full_match(
        fast, " \xA7 25 \r\n Please wait...\\(up to some minutes...\\)\r\n"
              " WARNING: 24576 samples / (\\d+) errors, Start TES-Rate too fast --> slow down\r\n\r\n");
    ASSERT_TRUE(m)
        << fast;
    EXPECT_GT(std::stoi(m[1]), 0);
}

// The four files as floats.
std::vector<float> floats_of(const std::string& bytes)
{
    std::vector<float> v(bytes.size() / 4);
    std::memcpy(v.data(), bytes.data(), v.size() * 4);
    return v;
}

TEST_F(AppOnBox, SamplingWritesFourFilesOfTheInputSignals)
{
    start_set_up(kQuietBox + "adc.in0 = sine 0 4 50\nadc.in1 = dc 1.25\n");
    EXPECT_EQ(run("$ 50"), echo("$ 50") + line("--> samples saved to files CHxVOLT.DAT and CHxTIME.DAT\n") + line("\n"));
    const char* names[] = {"CH0TIME.DAT", "CH0VOLT.DAT", "CH1TIME.DAT", "CH1VOLT.DAT"};
    std::vector<float> f[4];
    for (int i = 0; i < 4; ++i) {
        const std::string b = read_cwd(names[i]);
        ASSERT_EQ(b.size(), 2000u) << names[i];
        f[i] = floats_of(b);
    }
    // 100 samples before the trigger, two entries: 100 us between samples of one input
    EXPECT_FLOAT_EQ(f[0][100], 0.0f);
    EXPECT_NEAR(f[0][1] - f[0][0], 100e-6, 1e-9);
    EXPECT_NEAR(f[2][0] - f[0][0], 50e-6, 1e-9);
    // rising through 2.5 V at the trigger, then the sine of the box file. The
    // trigger compares A/D digits; the calibrated volts of the trigger digit
    // lie within one digit (20 V / 4096) of the level.
    constexpr float kDigit = 20.0f / 4096.0f;
    EXPECT_GE(f[1][100], 2.5f - kDigit);
    EXPECT_LT(f[1][99], 2.5f + kDigit);
    EXPECT_GT(f[1][100], f[1][99]);
    const double phase = std::asin(2.5 / 4.0);
    const double step = 2.0 * M_PI * 50.0 * 100e-6;
    for (int n = 0; n < 500; ++n) {
        EXPECT_NEAR(f[1][n], 4.0 * std::sin(phase + 2.0 * M_PI * 50.0 * f[0][n]), 4.0 * step + 0.02) << n;
        EXPECT_NEAR(f[3][n], 1.25, 0.01) << n;
    }
}

TEST_F(AppOnBox, SamplingWithoutTriggerStillWritesTheFiles)
{
    start_set_up(kQuietBox + "adc.in0 = dc 1\nadc.in1 = dc -3\n");
    EXPECT_EQ(run("$ 50"), echo("$ 50") + line("--> samples saved to files CHxVOLT.DAT and CHxTIME.DAT\n") +
                               line("ERROR --> no trigger, timeout\n") + line("\n"));
    const auto v0 = floats_of(read_cwd("CH0VOLT.DAT"));
    const auto v1 = floats_of(read_cwd("CH1VOLT.DAT"));
    ASSERT_EQ(v0.size(), 500u);
    ASSERT_EQ(v1.size(), 500u);
    ASSERT_EQ(read_cwd("CH0TIME.DAT").size(), 2000u);
    ASSERT_EQ(read_cwd("CH1TIME.DAT").size(), 2000u);
    for (int n = 0; n < 500; ++n) {
        EXPECT_NEAR(v0[n], 1.0, 0.01) << n;
        EXPECT_NEAR(v1[n], -3.0, 0.01) << n;
    }
}

TEST_F(AppOnBox, SamplingFileThatCannotBeWrittenIsReportedAndTheOthersWritten)
{
    start_set_up(kQuietBox + "adc.in0 = sine 0 4 50\n");
    // a directory in the way of one file
    ASSERT_EQ(mkdir((cwd_ + "/CH1TIME.DAT").c_str(), 0755), 0);
    const std::string out = run("$ 50");
    // not all saved: the line that says so is left out
    EXPECT_EQ(out, echo("$ 50") + line("FILE ERRROR TIME2\n") + line("\n"));
    EXPECT_EQ(read_cwd("CH0TIME.DAT").size(), 2000u);
    EXPECT_EQ(read_cwd("CH0VOLT.DAT").size(), 2000u);
    EXPECT_EQ(read_cwd("CH1VOLT.DAT").size(), 2000u);
}

TEST_F(AppOnBox, SamplingFilesGoToTheChosenDirectoryInsteadOfTheWorkingOne)
{
    start_set_up(kQuietBox);
    ASSERT_EQ(mkdir((cwd_ + "/out").c_str(), 0755), 0);
    app_->sampling_dir = cwd_ + "/out";
    run("$ 50");
    for (const char* name : {"CH0TIME.DAT", "CH0VOLT.DAT", "CH1TIME.DAT", "CH1VOLT.DAT"}) {
        EXPECT_EQ(read_cwd(std::string("out/") + name).size(), 2000u) << name;
        EXPECT_NE(access((cwd_ + "/" + name).c_str(), F_OK), 0) << name;
    }
}

TEST_F(AppOnBox, SupplyVoltageLoopEndsAtTheCancelWithABlankLine)
{
    start_set_up(kQuietBox);
    fe_.cancel_at = 13;   // the check opens each pass: twelve passes complete
    const std::string out = run("C");
    // the box file's supply is 12.0 V; the comparator search resolves it to a few 10 mV
    const std::string udc = " -> Device supply voltage UDC\\+: (\\d+\\.\\d\\d) Volt\r\n";
    const std::string head = echo("C");
    ASSERT_EQ(out.substr(0, head.size()), head);
    std::string rest = out.substr(head.size());
    int lines = 0;
    for (auto m = testsupport::first_match(rest, udc); m && m.position == 0; m = testsupport::first_match(rest, udc)) {
        EXPECT_NEAR(std::stod(m[1]), 12.0, 0.1);
        rest = rest.substr(m.end());
        ++lines;
    }
    EXPECT_EQ(lines, 12);
    EXPECT_EQ(rest, " \r\n");
    EXPECT_EQ(fe_.calls, (std::vector<std::string>{"progress show", "progress step", "progress hide"}));
}

TEST_F(AppOnBox, PulseWidthWithoutPulsesWaitsUntilCancelledThenTwoBlankLines)
{
    start_set_up(kQuietBox + "timer.pulse_high_us = 0\n");
    ASSERT_EQ(run("M"), echo("M") + line("-->LCA CONFIGURATION with '007ca003.lcb' done\n\n"));
    fe_.cancel_at = 50;
    EXPECT_EQ(run("N 0"), echo("N 0") + line("PWM in progress - waiting for trigger, press any key to abort...\n") +
                              line("\n") + line("\n"));
    EXPECT_EQ(fe_.cancel_checks, 50);
}

TEST_F(AppOnBox, PulseWidthAndFrequencyOfTheBoxInputs)
{
    start_set_up(kQuietBox + "timer.pulse_high_us = 250\ntimer.pulse_low_us = 750\ntimer.freq_hz = 2000\n");
    run("M");
    // the first pass that measured, then the next cancel check ends it
    fe_.cancel_when = [this] { return app_->console().text().find("Pulsewith") != std::string::npos; };
    const std::string n = run("N 0");
    const std::string nhead = echo("N 0") + line("PWM in progress - waiting for trigger, press any key to abort...\n");
    ASSERT_EQ(n.substr(0, nhead.size()), nhead);
    const std::string rest = n.substr(nhead.size());
    auto m = testsupport::first_match(rest, " Pulsewith: (\\d+\\.\\d{6})s      (\\d+\\.\\d{6})ms      (\\d+\\.\\d{6})\xB5s\r\n");
    ASSERT_TRUE(m)
        << n;
    EXPECT_NEAR(std::stod(m[1]), 250e-6, 1e-6);
    EXPECT_NEAR(std::stod(m[3]), 250.0, 1.0);

    // V: the first complete pass, then the cancel check at its end
    fe_.cancel_when = [this] { return app_->console().text().find("Frequency:") != std::string::npos; };
    const std::string v = run("V 800");
    fe_.cancel_when = nullptr;
    const std::string vhead = echo("V 800") + line("FM in progress, press any key to abort...\n");
    ASSERT_EQ(v.substr(0, vhead.size()), vhead) << v;
    const std::string vrest = v.substr(vhead.size());
    m = testsupport::full_match(vrest, " Frequency: (\\d+\\.\\d{6})Hz      (\\d+\\.\\d{6})KHz      (\\d+\\.\\d{6})MHz\r\n \r\n");
    ASSERT_TRUE(m)
        << v;
    EXPECT_NEAR(std::stod(m[1]), 2000.0, 2000.0 * 0.01);
    EXPECT_NEAR(std::stod(m[2]), std::stod(m[1]) / 1000, 1e-6);
}

TEST_F(AppOnBox, TemperaturesOfTheTwoModules)
{
    start_set_up(kQuietBox + "adc.in0 = dc 0.5\n");
    fe_.cancel_at = 1;
    const std::string out = run("S");
    // M1 on F0h: +0.5 V is 45 degC; M2 on 0Fh reads the same pair (the library's sign rule)
    const std::string head = echo("S") + line("5B temperature measurement, press any key to abort...\n");
    ASSERT_EQ(out.substr(0, head.size()), head);
    const std::string rest = out.substr(head.size());
    const auto m = testsupport::full_match(rest, " M1 Temperature Type K, -100..1350\xB0" "C: ([+-]\\d+\\.\\d) \xB0" "C\r\n"
                                                 " M2 Temperature RTD, -100..100\xB0" "C:     ([+-]\\d+\\.\\d) \xB0" "C\r\n \r\n");
    ASSERT_TRUE(m)
        << out;
    EXPECT_NEAR(std::stod(m[1]), 0.5 * 290 - 100, 1.0);
    EXPECT_NEAR(std::stod(m[2]), std::fabs(getADVm(1, 0x0F, 1000)) * 40 - 100, 0.2);
    EXPECT_NEAR(std::stod(m[2]), 0.5 * 40 - 100, 0.2);
}

TEST(Formulas, DoubleProductsOfFloatConstants)
{
    // 290.0 and 40.0 are exact floats; 0.1f is not 0.1: the product keeps the float's value
    EXPECT_EQ(quorin::temperature_type_k(0.1f), double(0.1f) * 290.0 - 100.0);
    EXPECT_NE(quorin::temperature_type_k(0.1f), 0.1 * 290.0 - 100.0);
    EXPECT_EQ(quorin::temperature_type_k(0.0f), -100.0);
    EXPECT_EQ(quorin::temperature_type_k(5.0f), 1350.0);
    EXPECT_EQ(quorin::temperature_rtd(5.0f), 100.0);
    EXPECT_EQ(quorin::temperature_rtd(3.3f), double(3.3f) * 40.0 - 100.0);
}

TEST_F(AppOnBox, DigitalPortsAndCounters)
{
    start_set_up(kQuietBox + "p1 = A5h\n");
    EXPECT_EQ(run("I"), echo("I") + line("P1: A5h\n\n"));
    EXPECT_EQ(run("P"), echo("P") + line("-->LCA CONFIGURATION with '007ca004.lcb' done\n\n"));
    fe_.cancel_at = 2;
    EXPECT_EQ(run("Q 1 1"), echo("Q 1 1") + line("Ch 1 -->     0 Counts\n") + line("Ch 1 -->     0 Counts\n") + line("\n"));
    fe_.cancel_checks = 0;
    fe_.cancel_at = 1;
    EXPECT_EQ(run("R 0 1"), echo("R 0 1") + line("Ch 0 -->          0 Counts\n") + line("\n"));
}

TEST(InterpreterTable, EveryCommandOnceWithAHelpLine)
{
    std::size_t n = 0;
    const auto* t = quorin::Interpreter::table(&n);
    EXPECT_EQ(n, 25u);
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(quorin::Interpreter::find(t[i].ch), &t[i]);
        EXPECT_NE(std::strchr(t[i].help, t[i].ch), nullptr) << t[i].help;
    }
    EXPECT_EQ(quorin::Interpreter::find('L'), nullptr);
    EXPECT_EQ(quorin::Interpreter::find('a'), nullptr);
}

}  // namespace

namespace {

// A box whose frequency gate never closes: every register reads FFh.
TEST_F(AppOnBox, FrequencyWaitForAGateThatNeverClosesCanBeStopped)
{
    port_session().set_override(&rec_);
    app_ = std::make_unique<quorin::App>(fe_);
    app_->pass_wait_ms = 0;
    app_->create("-");
    testsupport::open_link(0x378, 0x04, 10);
    rec_.default_read = 0xFF;
    ASSERT_EQ(GetFreqM(2, 8), -1.0f) << "the gate must stay open for this test";
    fe_.cancel_at = 25;
    EXPECT_EQ(run("V 8"), echo("V 8") + line("FM in progress, press any key to abort...\n") + line("\n") + line("\n"));
    EXPECT_EQ(fe_.cancel_checks, 25);
    EXPECT_EQ(fe_.calls, (std::vector<std::string>{"progress show", "progress hide"}));
}

}  // namespace
