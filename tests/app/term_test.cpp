// quorin-term end to end: a script piped in on the simulated box, the
// console on stdout, Quorin.log, the settings file and reproducibility.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "code_page.h"
#include "fixture.h"
#include "text_match.h"

namespace {

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

using testsupport::contains;

// Windows-1252 log bytes as the terminal shows them: LF line ends, UTF-8.
std::string as_terminal(const std::string& log)
{
    std::string out;
    for (std::size_t i = 0; i < log.size(); ++i) {
        const auto b = static_cast<unsigned char>(log[i]);
        if (b == '\r' && i + 1 < log.size() && log[i + 1] == '\n')
            continue;
        if (b < 0x80) {
            out.push_back(log[i]);
        } else {   // the log's non-ASCII bytes here are all Latin-1 (B0h, B5h, A7h)
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

struct Session {
    int status = -1;
    std::string out, err, log;
};

// One private world per session: library data directory with the bitstreams,
// settings, state (the built-in box's EEPROM image) and working directory.
class TermSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        char t[] = "/tmp/quorin-term-XXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        root_ = t;
    }
    void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }

    // `feed`, when given, is a shell command whose output is the input instead of `script`.
    Session run(const std::string& name, const std::string& script, const std::string& args = "",
                const std::string& backend = "sim", const std::string& feed = "")
    {
        const std::string d = root_ + "/" + name;
        for (const char* sub : {"", "/lib", "/config", "/state", "/work", "/home"})
            mkdir((d + sub).c_str(), 0755);
        std::system(("ln -sf " + testsupport::build_bin_dir() + "*.LCB '" + d + "/lib/'").c_str());
        std::ofstream(d + "/script", std::ios::binary) << script;
        const std::string cmd = "cd '" + d + "/work' && " + (feed.empty() ? "" : "{ " + feed + "; } | ") + "env -u TARVENIX_SIM_BOX -u TARVENIX_TRACE -u TARVENIX_ANSWER" +
                                " HOME='" + d + "/home' XDG_CONFIG_HOME='" + d + "/config' XDG_STATE_HOME='" + d +
                                "/state' TARVENIX_DIR='" + d + "/lib' TARVENIX_BACKEND=" + backend +
                                " TARVENIX_FIXED_TIME=1700000000 timeout 120 " QUORIN_TERM " " + args +
                                (feed.empty() ? " < '" + d + "/script'" : std::string()) + " > '" + d + "/out' 2> '" + d + "/err'";
        Session s;
        const int rc = std::system(cmd.c_str());
        s.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        s.out = slurp(d + "/out");
        s.err = slurp(d + "/err");
        s.log = slurp(d + "/work/Quorin.log");
        return s;
    }
    std::string root_;
};

const char* const kScript =
    "y\n"          // the start-up AutoSetup
    "G 1 F0\n"
    "g 1 f0\n"
    "loop 4\n"
    "C\n"
    "L\n"
    "$ 50\n"
    "command\n"
    "T\n"
    "exit\n"       // leaves the command dialog
    "exit\n"
    "n\n";         // no copy into the DIAdem directory

TEST_F(TermSession, ScriptedSessionGivesTheConsoleAndTheLog)
{
    const Session s = run("a", kScript);
    ASSERT_EQ(s.status, 0) << s.err;
    // stdout is the console as the log holds it, for the terminal
    EXPECT_EQ(as_terminal(s.log), s.out + "\n");
    EXPECT_EQ(s.log.substr(s.log.size() - 4), "\r\n\r\n") << "every line ends in CR LF, the last empty one too";
    const std::string& o = s.out;
    EXPECT_TRUE(contains(o, " Operating system ...\t--> Linux\n")) << o;
    EXPECT_TRUE(contains(o, " -> OK\n G 1 F0 \n MUX: F0   VOLTAGE: ")) << o;
    EXPECT_TRUE(contains(o, "\n g 1 f0 \n MUX: F0   VOLTAGE: ")) << o;
    // loop 4: the fourth cancel check ends C after three passes
    const std::size_t c = o.find(" C \n");
    ASSERT_NE(c, std::string::npos);
    const std::string udc = " -> Device supply voltage UDC+: ";
    std::size_t at = c + 4;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(o.compare(at, udc.size(), udc), 0) << o.substr(c, 300);
        at = o.find('\n', at) + 1;
    }
    EXPECT_EQ(o.compare(at, 8, " \n L \n S"), 0) << o.substr(c, 300);
    EXPECT_TRUE(contains(o, " L \n Sorry, this command is not implemented\n\n")) << o;
    // the default box's in0 crosses the 2.5 V trigger level rising: no time-out
    EXPECT_TRUE(contains(o, " $ 50 \n --> samples saved to files CHxVOLT.DAT and CHxTIME.DAT\n \n")) << o;
    // Test > Command: the help first (Windows-1252 on file, UTF-8 on the terminal)
    EXPECT_TRUE(contains(o, " Find max. TES-rate                \xC2\xA7   <\xC2\xB5s>, \xC2\xA7 3000\n")) << o;
    EXPECT_TRUE(contains(s.log, " Find max. TES-rate                \xA7   <\xB5s>, \xA7 3000\r\n"));
    EXPECT_TRUE(contains(o, " T \n measured RefVoltage: 4.5")) << o;
    for (const char* f : {"CH0TIME.DAT", "CH0VOLT.DAT", "CH1TIME.DAT", "CH1VOLT.DAT"})
        EXPECT_EQ(slurp(root_ + "/a/work/" + f).size(), 2000u) << f;
    // questions and boxes went to stderr with the script's answers
    EXPECT_TRUE(contains(s.err, "[Quorin] Auto-Setup, auto searching for a device ? [y/n] y\n")) << s.err;
    EXPECT_TRUE(contains(s.err, "to DIAdem directory ? [y/n] n\n")) << s.err;
}

TEST_F(TermSession, SameScriptTwiceGivesTheSameLog)
{
    const Session a = run("one", kScript);
    const Session b = run("two", kScript);
    ASSERT_FALSE(a.log.empty());
    EXPECT_EQ(a.log, b.log);
    EXPECT_EQ(slurp(root_ + "/one/work/CH0VOLT.DAT"), slurp(root_ + "/two/work/CH0VOLT.DAT"));
}

TEST_F(TermSession, CopyOfferAnsweredStoresThePathInTheSharedSettings)
{
    const std::string dest = root_ + "/c/home/Diadem";
    std::system(("mkdir -p '" + dest + "'").c_str());
    const Session s = run("c", "setup 378\nexit\ny\n\n", "378 4.6 KPRZ 0 0");
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_FALSE(contains(s.err, "Auto-Setup, auto searching")) << "the KPRZ line posts nothing";
    EXPECT_TRUE(contains(s.out, " Search device on I/O address 378h...  --> found\n")) << s.out;
    // the default path below the home folder was taken with an empty answer
    EXPECT_TRUE(contains(s.err, "DIAdem-directory : [" + dest + "/Tarvenix.par] ")) << s.err;
    const std::string conf = slurp(root_ + "/c/config/Orvelcom/Quorin.conf");
    EXPECT_TRUE(contains(conf, "[DiademDir]\nDestPath=" + dest + "/Tarvenix.par\n")) << conf;
    EXPECT_EQ(slurp(dest + "/Tarvenix.par"), slurp(root_ + "/c/lib/TARVENIX.PAR"));
    EXPECT_FALSE(slurp(dest + "/Tarvenix.par").empty());
}

TEST_F(TermSession, WrongVoltageIsAskedAgainAndCancelledByAnEmptyLine)
{
    const Session s = run("v", "setup 3bc 4.9\n4.81\n\nexit\n", "x");
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_TRUE(contains(s.err, "[Quorin] RefVoltage:\n\nInput out of valid range\nplease correct input\n")) << s.err;
    EXPECT_FALSE(contains(s.out, "please wait")) << "cancelled: no setup ran";
}

// The terminal converts through the core's table: what is typed comes back in
// the echo exactly as the core converts it, the unassigned bytes as U+FFFD.
TEST_F(TermSession, TypedCharactersGoThroughTheCoresCodePage)
{
    std::string typed;
    for (unsigned b = 0x80; b < 0x100; ++b)
        typed += quorin::cp1252_to_utf8(std::string(1, static_cast<char>(b)));
    typed += "\x81";            // a raw Windows-1252 byte, no UTF-8
    typed += "\u0090\u03A9";   // a C1 control and a character the set lacks
    const Session s = run("cp", "y\ncommand\nZ " + typed + "\nexit\nexit\n");
    ASSERT_EQ(s.status, 0) << s.err;
    const std::string echo = quorin::cp1252_to_utf8(quorin::utf8_to_cp1252(typed));
    EXPECT_TRUE(contains(s.out, "Z " + echo + " \n")) << s.out;
    // (the line end is a message of its own: blank, CR LF)
    // the Windows-1252 bytes behind it, in the log: 80h..FFh with '?' for
    // the five unassigned ones, 81h as typed, then '?' twice
    std::string bytes;
    for (unsigned b = 0x80; b < 0x100; ++b)
        bytes += quorin::cp1252_to_unicode(static_cast<unsigned char>(b)) == quorin::kNoCharacter ? '?' : static_cast<char>(b);
    bytes += "\x81??";
    EXPECT_TRUE(contains(s.log, "Z " + bytes + " \r\n")) << s.log;
}

// The terminal refuses the reference voltage by the core's rule, to the next float.
TEST_F(TermSession, ReferenceVoltageLimitsAreTheCores)
{
    const struct {
        const char* volts;
        bool valid;
    } cases[] = {{"4.39999962", false}, {"4.4", true}, {"4.8", true}, {"4.80000067", false}};
    for (const auto& c : cases) {
        const Session s = run(std::string("r") + c.volts, std::string("setup 278 ") + c.volts + "\n\nexit\n", "x");
        ASSERT_EQ(s.status, 0) << s.err;
        EXPECT_EQ(contains(s.err, "Input out of valid range"), !c.valid) << c.volts << "\n" << s.err;
        EXPECT_EQ(contains(s.out, "Search device on I/O address 278h"), c.valid) << c.volts << "\n" << s.out;
    }
}

TEST_F(TermSession, WithoutPortAccessTheProgramSaysSoAndWritesNoLog)
{
    const Session s = run("n", "autosetup\nG 1 F0\nexit\n", "", "none-such");
    EXPECT_EQ(s.status, 1);
    EXPECT_TRUE(s.log.empty());
    EXPECT_TRUE(contains(s.err, "Not available")) << s.err;
    EXPECT_FALSE(contains(s.err, "Auto-Setup, auto searching")) << s.err;
}

}  // namespace

namespace {

TEST_F(TermSession, UtfEightTypedSectionSignIsTheRateCommand)
{
    // typed on a UTF-8 terminal: C2 A7; the raw Windows-1252 byte works as well
    const Session s = run("u", "y\n\xC2\xA7\n\xA7 x\nexit\nn\n");
    ASSERT_EQ(s.status, 0) << s.err;
    const std::string usage = " Find max. TES-rate                \xA7   <\xB5s>, \xA7 3000\r\n \r\n";
    EXPECT_TRUE(contains(s.log, " \xA7 \r\n" + usage)) << s.log;
    EXPECT_TRUE(contains(s.log, " \xA7 x \r\n" + usage)) << s.log;
}

}  // namespace

namespace {

TEST_F(TermSession, SetupWithoutArgumentsAsksForPortAndVoltage)
{
    // port 3BCh and 4.5 V asked for; the default box hangs on 378h
    const Session s = run("p", "setup\n3bc\n4.5\nexit\n", "x");
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_TRUE(contains(s.err, "device iolpt address (378, 3bc, 278, auto) [auto]: 3bc\n")) << s.err;
    EXPECT_TRUE(contains(s.err, "Set reference voltage to (V, empty: not set) [0]: 4.5\n")) << s.err;
    EXPECT_TRUE(contains(s.out, " Search device on I/O address 3BCh...  --> not found\n")) << s.out;
    EXPECT_FALSE(contains(s.out, "378h")) << "no search: only the chosen port";
}

}  // namespace

namespace {

TEST_F(TermSession, OnlyAOneCharacterWordIsATestCommand)
{
    // mistyped words: C, I and S would have started loops or read the box
    const Session s = run("w", "y\ncomand\nintit\nsetpu\nGG 1 F0\nI\nexit\nn\n");
    ASSERT_EQ(s.status, 0) << s.err;
    std::size_t n = 0;
    for (std::size_t at = 0; (at = s.err.find("unknown command, type help\n", at)) != std::string::npos; ++at)
        ++n;
    EXPECT_EQ(n, 4u) << s.err;
    const std::size_t set_up = s.log.find("-> OK\r\n");
    ASSERT_NE(set_up, std::string::npos) << s.log;
    const std::string after = s.log.substr(set_up);
    for (const char* w : {"comand", "intit", "setpu", "GG", "UDC+", "Temperature"})
        EXPECT_FALSE(contains(after, w)) << w << " in " << after;
    EXPECT_TRUE(contains(s.log, " I \r\n P1: ")) << "a test command still runs";
}

TEST_F(TermSession, ASetupVoltageMustReadWhole)
{
    const Session s = run("r", "setup 3bc 4.6x\n\nsetup 3bc 0x4.8p0\n\nsetup 3bc nan\n\nsetup 3bc inf\n\nexit\n", "x");
    ASSERT_EQ(s.status, 0) << s.err;
    std::size_t n = 0;
    for (std::size_t at = 0; (at = s.err.find("[Quorin] Please enter a number.\n", at)) != std::string::npos; ++at)
        ++n;
    EXPECT_EQ(n, 4u) << s.err;
    EXPECT_FALSE(contains(s.out, "Search device")) << "no setup ran";
}

TEST_F(TermSession, ALineWithoutEndIsBoundedAndTheNextCommandRuns)
{
    // 256 MiB of zero bytes without a line end, then a command; kept whole
    // and searched again at every read, this ran out of time and memory
    const auto t0 = std::chrono::steady_clock::now();
    const Session s = run("z", "", "", "sim",
                          "printf 'y\\n'; head -c 268435456 /dev/zero; printf '\\nG 1 F0\\nexit\\nn\\n'");
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_EQ(s.status, 0) << s.err.substr(0, 2000);
    EXPECT_TRUE(contains(s.err, "unknown command, type help\n"));
    EXPECT_TRUE(contains(s.log, " G 1 F0 \r\n MUX: F0   VOLTAGE: ")) << s.log;
    EXPECT_LT(took, 60.0);
}

// quorin-term with its stdin a pipe held open here, so that it waits at its
// prompt when the signal comes.
TEST_F(TermSession, TermAndHangUpCloseAsExitWithoutQuestions)
{
    for (const int sig : {SIGTERM, SIGHUP}) {
        const std::string d = root_ + "/s" + std::to_string(sig);
        for (const char* sub : {"", "/lib", "/config", "/state", "/work", "/home"})
            mkdir((d + sub).c_str(), 0755);
        std::system(("ln -sf " + testsupport::build_bin_dir() + "*.LCB '" + d + "/lib/'").c_str());
        int in[2];
        ASSERT_EQ(pipe(in), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            close(in[0]);
            close(in[1]);
            const int out = open((d + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open((d + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            if (chdir((d + "/work").c_str()) != 0)
                _exit(126);
            for (const char* v : {"TARVENIX_SIM_BOX", "TARVENIX_TRACE", "TARVENIX_ANSWER"})
                unsetenv(v);
            setenv("HOME", (d + "/home").c_str(), 1);
            setenv("XDG_CONFIG_HOME", (d + "/config").c_str(), 1);
            setenv("XDG_STATE_HOME", (d + "/state").c_str(), 1);
            setenv("TARVENIX_DIR", (d + "/lib").c_str(), 1);
            setenv("TARVENIX_BACKEND", "sim", 1);
            execl(QUORIN_TERM, QUORIN_TERM, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        const std::string script = "y\nG 1 F0\n";
        ASSERT_EQ(write(in[1], script.data(), script.size()), static_cast<ssize_t>(script.size()));
        // wait until the command has run and the program waits for the next line
        for (int i = 0; i < 600 && !contains(slurp(d + "/out"), "VOLTAGE: "); ++i)
            usleep(100 * 1000);
        usleep(200 * 1000);
        kill(pid, sig);
        int status = -1;
        for (int i = 0; i < 300; ++i) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                break;
            usleep(100 * 1000);
        }
        close(in[1]);
        if (!WIFEXITED(status) && !WIFSIGNALED(status)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "signal " << sig << ": the program did not end";
            continue;
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "signal " << sig;
        const std::string log = slurp(d + "/work/Quorin.log");
        EXPECT_TRUE(contains(log, " G 1 F0 \r\n MUX: F0   VOLTAGE: ")) << "signal " << sig << ": " << log;
        EXPECT_EQ(as_terminal(log), slurp(d + "/out") + "\n") << "signal " << sig;
        // the setup wrote a parameter file, but no copy question came
        const std::string err = slurp(d + "/err");
        EXPECT_FALSE(contains(err, "DIAdem")) << err;
    }
}

}  // namespace

namespace {

bool dir_is_empty(const std::string& path)
{
    std::string out;
    FILE* ls = popen(("ls -A '" + path + "'").c_str(), "r");
    if (ls == nullptr)
        return false;
    for (int c; (c = std::fgetc(ls)) != EOF;)
        out.push_back(static_cast<char>(c));
    pclose(ls);
    return out.empty();
}

// --help and --version answer and start nothing: the script that follows
// would set up the box and write the log, were it read.
TEST_F(TermSession, HelpAndVersionStartNothing)
{
    const struct {
        const char* args;
        int status;
        const char* out;   // a line the answer must hold, on stdout
        const char* err;   // on stderr
    } cases[] = {
        {"--version", 0, "\nlibrary 1.0 (libtarvenix.so.1.0)\n", ""},
        {"--help", 0, "Exit status: 0 closed", ""},
        {"-h", 0, "  about                  About Quorin\n", ""},
        {"--verbose", 2, "", "quorin-term: unknown option '--verbose'\nusage: quorin-term"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "h" + std::to_string(n++);
        const Session s = run(name, "autosetup\ny\nexit\nn\n", c.args);
        EXPECT_EQ(s.status, c.status) << c.args;
        EXPECT_TRUE(contains(s.out, c.out)) << c.args << "\n" << s.out;
        EXPECT_TRUE(contains(s.err, c.err)) << c.args << "\n" << s.err;
        EXPECT_FALSE(contains(s.out + s.err, "*****")) << c.args;   // no banner: no main window
        EXPECT_TRUE(s.log.empty()) << c.args;
        for (const char* sub : {"/config", "/state", "/work"})
            EXPECT_TRUE(dir_is_empty(root_ + "/" + name + sub)) << c.args << sub;
    }
    const Session v = run("v", "", "--version");
    EXPECT_EQ(v.out.substr(0, 12), "quorin-term ") << v.out;
}

TEST_F(TermSession, AboutKeepsItsLinesAndAddsTheVersions)
{
    const Session s = run("b", "about\nexit\n", "x");
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_TRUE(contains(s.err, "About Application Quorin.exe\n  Quorin for Windows 9x/NT 4.0\n"
                                "  ----------------------------\n  test and initialize routines\n"
                                "  Version 3.4, 06 july 2000\n"))
        << s.err;
    EXPECT_TRUE(contains(s.err, ", library 1.0 (libtarvenix.so.1.0)\n")) << s.err;
}

}  // namespace

namespace {

// On a terminal (script(1) gives it one) the first prompt is preceded by the
// hint and lines are edited; from a pipe the session stays as it was.
TEST_F(TermSession, OnATerminalAHintAndLineEditing)
{
    const Session piped = run("p", "exit\n", "x");
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_FALSE(contains(piped.out + piped.err, "Type help")) << piped.err;

    if (std::system("command -v script >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "script(1) not installed";
    const std::string d = root_ + "/t";
    for (const char* sub : {"", "/lib", "/config", "/state", "/work", "/home"})
        mkdir((d + sub).c_str(), 0755);
    std::system(("ln -sf " + testsupport::build_bin_dir() + "*.LCB '" + d + "/lib/'").c_str());
    // each key comes once the program waits for it: a word completed by
    // Tab, the history's last line by Up, the choices of a second word
    // listed, then Ctrl-U drops the line and exit closes
    const std::string keys = "sleep 2; printf 'ab\\t\\n'; sleep 1; printf '\\033[A\\n'; sleep 1; "
                             "printf 'init 3\\t'; sleep 1; printf '\\025exit\\n'";
    const std::string cmd = "cd '" + d + "/work' && (" + keys + ") | env -u TARVENIX_SIM_BOX HOME='" +
                            d + "/home' XDG_CONFIG_HOME='" + d + "/config' XDG_STATE_HOME='" + d +
                            "/state' TARVENIX_DIR='" + d + "/lib' TARVENIX_BACKEND=sim timeout 60 script -qec '" +
                            QUORIN_TERM " x' /dev/null > '" + d + "/out' 2>&1";
    const int rc = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << rc;
    const std::string out = slurp(d + "/out");
    const auto hint = out.find("Type help for the list of commands.");
    ASSERT_NE(hint, std::string::npos) << out;
    EXPECT_LT(hint, out.find("quorin> ")) << out;
    // "ab" + Tab ran about, Up + Enter ran it again
    const auto first = out.find("About Application Quorin.exe");
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find("About Application Quorin.exe", first + 1), std::string::npos) << out;
    EXPECT_NE(out.find("3bc  378  "), std::string::npos) << out;
    EXPECT_FALSE(contains(out, "init: auto, 3bc, 378 or 278")) << out;   // the half line was dropped
    EXPECT_FALSE(slurp(d + "/work/Quorin.log").empty());                  // exit closed as always
}

}  // namespace
