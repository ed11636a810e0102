// The command line, the start-up and closing sequences and the setup
// commands, with a scripted front end on the simulated box.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>

#include "app_fixture.h"
#include "c_numbers.h"
#include "cmdline.h"
#include "eeprom_cells.h"
#include "host_hooks.h"
#include "setup_commands.h"
#include "text_match.h"

namespace {

using apptest::AppOnBox;
using quorin::MenuCommand;

using testsupport::contains;

// Choices 0, 1 and 2 map to 378h, 3BCh and 278h and back; any other port, 300h or 0, maps back to
// 3. c starts at 3, so the table holds whether choice_from_port writes 3 or leaves c as it is.
TEST(PortChoice, BothDirections)
{
    EXPECT_EQ(quorin::port_from_choice(0), 0x378);
    EXPECT_EQ(quorin::port_from_choice(1), 0x3BC);
    EXPECT_EQ(quorin::port_from_choice(2), 0x278);
    const std::pair<int32_t, int32_t> back[] = {{0x378, 0}, {0x3BC, 1}, {0x278, 2}, {0x300, 3}, {0, 3}};
    for (const auto& [port, choice] : back) {
        int32_t c = 3;
        quorin::choice_from_port(port, c);
        EXPECT_EQ(c, choice) << std::hex << port;
    }
}

TEST_F(AppOnBox, CommandLine)
{
    struct Case {
        const char* args;
        bool posted;
        int32_t port, choice;
        float ref;
    } cases[] = {
        {"", true, 0x278, 3, 0.0f},
        {"378 4.6 KPRZ 0 0", false, 0x378, 0, 4.6f},
        {"378  4.6 KPRZ 0 0 ", false, 0x378, 0, 4.6f},          // runs of blanks give no empty tokens
        {"378 4.6 kprz 0 0", false, 0x278, 3, 0.0f},             // letter case counts
        {"378 4.6 KPRZ 0", false, 0x278, 3, 0.0f},               // four tokens
        {"378 4.6 KPRZ 0 0 0", false, 0x278, 3, 0.0f},           // six tokens
        {"300 4.6 KPRZ 0 0", false, 0x300, 3, 4.6f},             // no choice for 300h
        {"zz 4.6 KPRZ 0 0", false, 0x278, 2, 4.6f},              // port unchanged, choice follows it
        {"3bc x KPRZ 0 0", false, 0x3BC, 1, 0.0f},               // voltage unchanged
        {"3bc 4.6x KPRZ 0 0", false, 0x3BC, 1, 0.0f},            // a number must read whole
        {"378x 4.6 KPRZ 0 0", false, 0x278, 2, 4.6f},
        {"0x3bc nan KPRZ 0 0", false, 0x3BC, 1, 0.0f},
    };
    for (const auto& c : cases) {
        // Destroying the previous App first means no state carries from one case to the next; fe_
        // outlives it, so its records are cleared by hand.
        app_.reset();
        start("", c.args);
        EXPECT_EQ(app_->autosetup_posted(), c.posted) << '"' << c.args << '"';
        EXPECT_EQ(app_->port(), c.port) << '"' << c.args << '"';
        EXPECT_EQ(app_->port_choice(), c.choice) << '"' << c.args << '"';
        EXPECT_EQ(app_->ref_voltage(), c.ref) << '"' << c.args << '"';
        // answers is empty, so a posted AutoSetup is answered No and leaves exactly one question.
        app_->run_posted();
        EXPECT_EQ(fe_.questions.size(), c.posted ? 1u : 0u) << '"' << c.args << '"';
        fe_.questions.clear();
    }
}

TEST_F(AppOnBox, StartUpBannerSystemLineAndDriverMessage)
{
    start("", "");
    const std::string& con = app_->console().text();
    // The banner opens with a blank, 58 stars and the title lines, all ending in CR LF; the same
    // star line closes it before the operating system line.
    const std::string stars(58, '*');
    const std::string head = " " + stars + "\r\n \tQuorin for Windows 9x/NT 4.0\r\n \ttest and initialize routines\r\n";
    ASSERT_EQ(con.substr(0, head.size()), head);
    EXPECT_TRUE(contains(con, "\r\n " + stars + "\r\n\r\n Operating system ...\t--> Linux\r\n")) << con;
    EXPECT_TRUE(app_->library_ready());
    EXPECT_FALSE(app_->close_requested());
    EXPECT_FALSE(app_->system_drive().empty());
    // the posted AutoSetup asks first; No calls nothing and changes nothing
    tee_->log.clear();
    app_->run_posted();
    EXPECT_EQ(fe_.questions, std::vector<std::string>{"Auto-Setup, auto searching for a device ?"});
    EXPECT_TRUE(tee_->log.empty());
    EXPECT_EQ(app_->port(), 0x278);
    EXPECT_EQ(app_->port_choice(), 3);
    // A second run finds nothing queued, so the question count stays at one.
    app_->run_posted();   // posted once only
    EXPECT_EQ(fe_.questions.size(), 1u);
}

TEST_F(AppOnBox, WithoutPortAccessTheTiedEntriesAreOffAndClosingWritesNothing)
{
    // The unknown backend name is set only around create, so the rebuilt App starts without port
    // access; the override is removed so nothing supplies the port instead.
    setenv("TARVENIX_BACKEND", "none-such", 1);
    start("", "");
    port_session().set_override(nullptr);
    app_.reset();
    app_ = std::make_unique<quorin::App>(fe_);
    app_->log_path = cwd_ + "/Quorin.log";
    app_->create("");
    unsetenv("TARVENIX_BACKEND");
    EXPECT_FALSE(app_->library_ready());
    // The entries that need the library are disabled; the Init entries for 378h and 278h, EEPROM,
    // Exit and About stay enabled.
    for (auto c : {MenuCommand::FileAutoSetup, MenuCommand::FileSetup, MenuCommand::InitPort3BC, MenuCommand::TestCommand})
        EXPECT_FALSE(app_->is_enabled(c));
    for (auto c : {MenuCommand::InitAutoSearch, MenuCommand::InitPort378, MenuCommand::InitPort278,
                   MenuCommand::InitEeprom, MenuCommand::FileExit, MenuCommand::About})
        EXPECT_TRUE(app_->is_enabled(c));
    // No question follows, because no AutoSetup was posted without the library.
    app_->run_posted();
    EXPECT_TRUE(fe_.questions.empty());
    const std::string before = app_->console().text();
    // A disabled test command leaves the console and message boxes untouched.
    EXPECT_EQ(app_->run_test_command("G 1 F0"), quorin::TestCommandResult::Disabled);
    EXPECT_EQ(app_->console().text(), before);
    EXPECT_TRUE(fe_.boxes.empty());
    EXPECT_FALSE(app_->execute(MenuCommand::FileSetup));
    EXPECT_FALSE(fe_.setup_opened_with.has_value());
    // Closing only saves the window placement; no log file appears at log_path.
    app_->close();
    EXPECT_EQ(fe_.calls, std::vector<std::string>{"save placement"});
    EXPECT_FALSE(std::ifstream(cwd_ + "/Quorin.log").good());
}

TEST_F(AppOnBox, AutoSetupYesSetsUpAndTheNextSetupProposesTheFoundPort)
{
    // start_set_up answers Yes to the AutoSetup, which finds the box at 378h (choice 0).
    start_set_up("");
    EXPECT_EQ(app_->port(), 0x378);
    EXPECT_EQ(app_->port_choice(), 0);
    EXPECT_TRUE(contains(app_->console().text(), " -> OK\r\n"));
    // The dialog is opened with the found choice and an unchecked voltage box, and Cancel reaches
    // the bus with nothing.
    fe_.setup_result = std::nullopt;   // Cancel
    app_->file_setup();
    ASSERT_TRUE(fe_.setup_opened_with.has_value());
    EXPECT_EQ(fe_.setup_opened_with->port_choice, 0);
    EXPECT_FALSE(fe_.setup_opened_with->set_ref);
    EXPECT_TRUE(tee_->log.empty()) << "Cancel calls nothing";
}

// SetupDialogData is {choice, volts, set_ref}. Choice 3 searches and its search line differs
// ("3BCh ..." with a blank before the dots). An unchecked voltage, even an out-of-range 4.9, is
// ignored, and the reference read after the setup is kept (4.591 with the box at 378h, 0 with no
// box). A checked 4.5 makes the library ask one host question before replacing the stored voltage.
TEST_F(AppOnBox, SetupDialogResults)
{
    struct Case {
        const char* name;
        const char* box;
        quorin::SetupDialogData result;
        const char* search_line;   // how the library was asked to look
        int32_t port, choice;
        float ref;                  // after the call
    } cases[] = {
        {"search, unchecked", "", {3, 0.0f, false}, " Search device on I/O address 3BCh ...", 0x378, 0, 4.591f},
        {"0x3BC checked 4.5", "box.port = 3BCh\n", {1, 4.5f, true}, " Search device on I/O address 3BCh...", 0x3BC, 1, 4.5f},
        {"4.9 unchecked passes 0.0", "", {0, 4.9f, false}, " Search device on I/O address 378h...", 0x378, 0, 4.591f},
        {"0x278 without a box there", "", {2, 0.0f, false}, " Search device on I/O address 278h...", 0x278, 2, 0.0f},
    };
    for (const auto& c : cases) {
        app_.reset();
        start(c.box);
        // These cases check only the console, the port and the voltage, so bus traffic is not
        // kept.
        tee_->recording = false;   // reads no bus log: the setups run unlogged
        fe_.setup_result = c.result;
        testsupport::g_host.clear();
        testsupport::g_host.answers = {1};   // the library asks before replacing the stored voltage
        app_->file_setup();
        EXPECT_EQ(testsupport::g_host.questions.size(), c.result.set_ref ? 1u : 0u) << c.name;
        const std::string& con = app_->console().text();
        EXPECT_TRUE(contains(con, c.search_line)) << c.name << "\n" << con;
        EXPECT_EQ(app_->port(), c.port) << c.name;
        EXPECT_EQ(app_->port_choice(), c.choice) << c.name;
        EXPECT_NEAR(app_->ref_voltage(), c.ref, 0.0005) << c.name;
        // Each setup is framed by the wait cursor only: no progress, beep or dialog tags.
        EXPECT_EQ(fe_.calls, (std::vector<std::string>{"wait on", "wait off"})) << c.name;
        fe_.calls.clear();
    }
}

TEST_F(AppOnBox, SetupWithAnOutOfRangeVoltageCallsNothing)
{
    start("");
    // 4.81 with the box checked is refused with a message box before anything reaches the bus, and
    // the choice keeps its default 3.
    fe_.setup_result = quorin::SetupDialogData{1, 4.81f, true};
    tee_->log.clear();
    app_->file_setup();
    EXPECT_EQ(fe_.boxes, std::vector<std::string>{"RefVoltage:\n\nInput out of valid range\nplease correct input"});
    EXPECT_TRUE(tee_->log.empty());
    EXPECT_EQ(app_->port_choice(), 3);
}

// The 4.4-4.8 V rule has one home: the dialog's check, the core's re-check of
// what a front end returns and the function itself agree at both limits, to
// the next float.
// A test command typed without the dialog runs under the dialog's rules.
TEST_F(AppOnBox, TestCommandWithoutTheDialog)
{
    // Before a setup the box is not initialised: a test command is refused with a message box, and
    // neither the console nor the box's bus address sees anything.
    start("");
    const std::string before = app_->console().text();
    EXPECT_FALSE(app_->box_initialised());
    EXPECT_EQ(app_->run_test_command("I"), quorin::TestCommandResult::NotInitialised);
    EXPECT_EQ(fe_.boxes, std::vector<std::string>{"Device first has to be initialized"});
    EXPECT_EQ(app_->console().text(), before);
    EXPECT_TRUE(bus_writes(tee_->log, box_->box_base()).empty()) << "nothing reached the box";

    app_.reset();
    fe_.boxes.clear();
    // After start_set_up a lowercase "i" runs; the console echoes it between blanks, then prints
    // the P1 line.
    start_set_up("");
    EXPECT_TRUE(app_->box_initialised());
    EXPECT_EQ(app_->run_test_command("i"), quorin::TestCommandResult::Ran);
    EXPECT_TRUE(fe_.boxes.empty());
    EXPECT_TRUE(contains(app_->console().text(), " i \r\n P1: ")) << app_->console().text();
}

// For each value the range function, the text check and the core's re-check in file_setup must
// agree. std::nextafter gives the neighbouring float just beyond each limit.
TEST_F(AppOnBox, OneRangeRuleForTheReferenceVoltage)
{
    const struct {
        const char* name;
        float volts;
        bool valid;
    } cases[] = {
        {"just below 4.4", std::nextafter(4.4f, 0.0f), false},
        {"4.4", 4.4f, true},
        {"4.6", 4.6f, true},
        {"4.8", 4.8f, true},
        {"just above 4.8", std::nextafter(4.8f, 5.0f), false},
        {"nan", std::nanf(""), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quorin::ref_voltage_in_range(c.volts), c.valid) << c.name;
        // NaN skips the text path: it would print as "nan", which the text check reports as
        // NotANumber, and read == NaN never holds.
        if (!std::isnan(c.volts)) {
            float read = 0.0f;
            // "%.9g" gives enough digits for any float to read back exactly, so read must equal
            // volts bit for bit.
            EXPECT_EQ(quorin::validate_ref_voltage(quorin::format_c("%.9g", static_cast<double>(c.volts)), &read),
                      c.valid ? quorin::RefCheck::Valid : quorin::RefCheck::OutOfRange) << c.name;
            EXPECT_EQ(read, c.volts) << c.name;
        }
        // a front end that did not check: only the core's re-check stands
        // between the value and the library (no box at 278h: the search fails fast)
        app_.reset();
        fe_.boxes.clear();
        start("");
        // Choice 2 is 278h, where there is no box, so an accepted voltage leads to a search that
        // fails at once.
        fe_.setup_result = quorin::SetupDialogData{2, c.volts, true};
        app_->file_setup();
        const bool refused = fe_.boxes == std::vector<std::string>{quorin::kRefRangeMessage};
        EXPECT_EQ(refused, !c.valid) << c.name;
        EXPECT_EQ(contains(app_->console().text(), "Search device on I/O address 278h"), c.valid) << c.name;
        // A refused voltage leaves the reference at 0; an accepted one is stored even though the
        // search finds nothing.
        EXPECT_EQ(app_->ref_voltage(), c.valid ? c.volts : 0.0f) << c.name;
    }
}

TEST(SetupDialog, ReferenceVoltageField)
{
    // Blanks around the number, a comma as the decimal point, a leading plus and an exponent are
    // accepted. "1e999" and "1e300" parse but exceed the float range, so they are OutOfRange, not
    // NotANumber; "-4.5" is also OutOfRange.
    const std::pair<const char*, quorin::RefCheck> cases[] = {
        {"4.4", quorin::RefCheck::Valid},        {"4.8", quorin::RefCheck::Valid},
        {"  4.591 ", quorin::RefCheck::Valid},   {"4,6", quorin::RefCheck::Valid},
        {"+4.5", quorin::RefCheck::Valid},       {"45e-1", quorin::RefCheck::Valid},
        // a number must read whole: no unit, no hexadecimal form, no nan or inf
        {"4.5V", quorin::RefCheck::NotANumber},  {"4.6x", quorin::RefCheck::NotANumber},
        {"0x4.8p0", quorin::RefCheck::NotANumber}, {"inf", quorin::RefCheck::NotANumber},
        {"4.6.1", quorin::RefCheck::NotANumber}, {"4,6,1", quorin::RefCheck::NotANumber},
        {"4. 6", quorin::RefCheck::NotANumber},  {"1e999", quorin::RefCheck::OutOfRange},
        {"1e300", quorin::RefCheck::OutOfRange},
        {"4.81", quorin::RefCheck::OutOfRange},  {"4.39", quorin::RefCheck::OutOfRange},
        {"4.8000001", quorin::RefCheck::Valid},  // rounds to the float 4.8
        {"4.80001", quorin::RefCheck::OutOfRange},
        {"nan", quorin::RefCheck::NotANumber},   {"-4.5", quorin::RefCheck::OutOfRange},
        {"", quorin::RefCheck::NotANumber},      {"volts", quorin::RefCheck::NotANumber},
    };
    for (const auto& [text, want] : cases) {
        float v = 0;
        EXPECT_EQ(quorin::validate_ref_voltage(text, &v), want) << '"' << text << '"';
    }
    // 0 formats as "0" and 4.6f as "4.6", not with the float's full digits.
    EXPECT_EQ(quorin::format_ref_voltage(0.0f), "0");
    EXPECT_EQ(quorin::format_ref_voltage(4.6f), "4.6");
    // The copy path is home plus Diadem/Tarvenix.par, with one slash whether or not home ends in
    // '/'. The browse start is the directory part, or empty for a bare file name.
    EXPECT_EQ(quorin::default_copy_path("/home/lab"), "/home/lab/Diadem/Tarvenix.par");
    EXPECT_EQ(quorin::default_copy_path("/home/lab/"), "/home/lab/Diadem/Tarvenix.par");
    EXPECT_EQ(quorin::browse_start_dir("/home/lab/Diadem/Tarvenix.par"), "/home/lab/Diadem");
    EXPECT_EQ(quorin::browse_start_dir("Tarvenix.par"), "");
}

TEST_F(AppOnBox, InitializeDeviceEntries)
{
    start("");
    tee_->recording = false;   // reads no bus log: the setup runs unlogged
    const std::pair<MenuCommand, const char*> cases[] = {
        {MenuCommand::InitAutoSearch, "Device not found at 3BCh, 378h, 278h"},
        {MenuCommand::InitPort3BC, "Device not found at 3BCh"},
        {MenuCommand::InitPort378, "Device not found at 378h"},   // no parameter file yet
        {MenuCommand::InitPort278, "Device not found at 278h"},
    };
    for (const auto& [cmd, text] : cases) {
        fe_.boxes.clear();
        // Without a box found, each Init entry still returns true and reports in one message box
        // the ports it tried.
        EXPECT_TRUE(app_->execute(cmd));
        EXPECT_EQ(fe_.boxes, std::vector<std::string>{text});
    }
    // After a successful AutoSetup, Init at 378h raises no box and the library reports itself
    // initialised, yet the app's port, choice and reference stay as they were.
    fe_.answers = {true};
    app_->file_autosetup();
    const auto before = std::make_tuple(app_->port(), app_->port_choice(), app_->ref_voltage());
    fe_.boxes.clear();
    app_->execute(MenuCommand::InitPort378);
    EXPECT_TRUE(fe_.boxes.empty());
    EXPECT_EQ(IsTarvenixInitialized(), 1);
    EXPECT_EQ(std::make_tuple(app_->port(), app_->port_choice(), app_->ref_voltage()), before);
}

TEST_F(AppOnBox, CommandNeedsAnInitialisedBox)
{
    start("");
    // The menu's test command is refused before initialisation, with the same message as a typed
    // command.
    EXPECT_FALSE(app_->execute(MenuCommand::TestCommand));
    EXPECT_EQ(fe_.boxes, std::vector<std::string>{"Device first has to be initialized"});
}

TEST_F(AppOnBox, InitializeEepromAsksBeforeOverwriting)
{
    start("");
    // The test expects the file's last line, 41, to land at EEPROM offset 8 once overwriting is
    // allowed.
    dir_.write("AD_SETUP_DATA.TXT", "378h\n1000\n7a03h\n4.5912\n41\n");
    const auto serial = testsupport::eeprom_value<uint32_t>(*box_, 8);
    // No leaves the stored value untouched; each InitEeprom asks once.
    fe_.answers = {false};
    app_->execute(MenuCommand::InitEeprom);
    EXPECT_EQ(fe_.questions, std::vector<std::string>{"WARNING, EEPROM contains data. Overwrite ?"});
    EXPECT_EQ(testsupport::eeprom_value<uint32_t>(*box_, 8), serial);

    fe_.questions.clear();
    fe_.answers = {true};
    app_->execute(MenuCommand::InitEeprom);
    EXPECT_EQ(fe_.questions.size(), 1u);
    EXPECT_EQ(testsupport::eeprom_value<uint32_t>(*box_, 8), 41u);
}

TEST_F(AppOnBox, ClosingWithoutAWrittenParameterFileWritesTheLogOnly)
{
    start("");
    // Initialising a device alone writes no parameter file, so closing offers no copy.
    app_->init_device(0x378);
    app_->close();
    EXPECT_EQ(fe_.calls, std::vector<std::string>{"save placement"});
    const std::string log = read_cwd("Quorin.log");
    // The log file is exactly the console's log bytes, CR LF line ends included.
    EXPECT_EQ(log, app_->console().log_bytes());
    EXPECT_TRUE(contains(log, "\r\n Operating system ...\t--> Linux\r\n"));
    // A second close does nothing more: the calls still hold one entry.
    app_->close();   // once only
    EXPECT_EQ(fe_.calls.size(), 1u);
}

TEST_F(AppOnBox, ClosingAfterASetupWritesTheLogThenOffersTheCopy)
{
    const std::string home = cwd_ + "/home";
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    const char* old_home = std::getenv("HOME");
    const std::string saved_home = old_home != nullptr ? old_home : "";
    // HOME points at the test's home only while the setup runs. The copy proposal at close still
    // uses that home, after HOME is restored.
    setenv("HOME", home.c_str(), 1);
    start_set_up("");
    setenv("HOME", saved_home.c_str(), 1);

    bool log_first = false;
    // The hook runs while the copy dialog is open, so log_first shows that the log was written
    // before the copy was offered.
    fe_.on_copy_dialog = [&] { log_first = std::ifstream(cwd_ + "/Quorin.log").good(); };
    const std::string dest = cwd_ + "/diadem";
    ASSERT_EQ(mkdir(dest.c_str(), 0755), 0);
    fe_.copy_result = dest + "/Tarvenix.par";
    app_->close();
    EXPECT_TRUE(log_first);
    EXPECT_EQ(fe_.calls, (std::vector<std::string>{"save placement", "copy dialog"}));
    EXPECT_EQ(*fe_.copy_opened_with, home + "/Diadem/Tarvenix.par");
    EXPECT_EQ(fe_.texts["DiademDir/DestPath"], dest + "/Tarvenix.par");
    struct stat st {};
    // Either case of the copied file's name is accepted.
    EXPECT_EQ(stat((dest + "/TARVENIX.PAR").c_str(), &st) == 0 || stat((dest + "/Tarvenix.par").c_str(), &st) == 0, true);
}

TEST_F(AppOnBox, CopyOfferProposesTheStoredPathAndCancelKeepsIt)
{
    start_set_up("");
    // A stored destination is proposed instead of the home default, and Cancel leaves it as
    // stored.
    fe_.texts["DiademDir/DestPath"] = "/data/diadem/Tarvenix.par";
    fe_.copy_result = std::nullopt;
    app_->close();
    EXPECT_EQ(*fe_.copy_opened_with, "/data/diadem/Tarvenix.par");
    EXPECT_EQ(fe_.texts["DiademDir/DestPath"], "/data/diadem/Tarvenix.par");
}

TEST_F(AppOnBox, ACopyPathWithAZeroByteIsRefusedNotCut)
{
    start_set_up("");
    const std::string dest = cwd_ + "/diadem";
    ASSERT_EQ(mkdir(dest.c_str(), 0755), 0);
    // cut at the zero, this would copy into the working directory's "diadem"
    fe_.copy_result = dest + "/Tarvenix.par" + std::string(1, '\0') + "/elsewhere";
    app_->close();
    // The zero byte is refused with a message box; no setting is stored.
    EXPECT_EQ(fe_.boxes, std::vector<std::string>{quorin::kPathHasZero});
    EXPECT_EQ(fe_.texts.count("DiademDir/DestPath"), 0u);
    // test -z "$(ls -A dir)" exits 0 only when the directory has no entries, hidden ones included.
    EXPECT_EQ(std::system(("test -z \"$(ls -A '" + dest + "')\"").c_str()), 0) << "something was copied";
}

TEST_F(AppOnBox, ALogThatCannotBeWrittenIsSaidOnStderr)
{
    start("");
    // The directory does not exist, so the log cannot be opened.
    app_->log_path = cwd_ + "/missing/Quorin.log";
    testing::internal::CaptureStderr();
    app_->close();
    const std::string err = testing::internal::GetCapturedStderr();
    // The message on stderr holds the program name, the path and the system's error text, on one
    // line.
    EXPECT_EQ(err, "Quorin: could not write " + cwd_ + "/missing/Quorin.log: No such file or directory\n");
}

}  // namespace
