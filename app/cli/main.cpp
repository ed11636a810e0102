// tarvenix: the measurement box from a shell. One subcommand per action;
// every subcommand has --help. The library is used through its exports only.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <tarvenix.h>

#include "cli.h"
#include "library_version.h"
#include "session.h"

namespace tvcli {

namespace {

// Each row ties the name matched against the command word to the usage line printed with usage
// errors and --help, the help text, and the handler that receives the remaining arguments.
struct Command {
    const char* name;
    const char* usage;
    const char* help;
    int (*run)(Args&);
};

// The lookup is a linear scan for an exact name; the table's order only sets the order of nothing
// else, since kProgramUsage lists the commands separately.
const Command kCommands[] = {
    {"info", "tarvenix info [--json] [--port P]",
     "The box: port, family, device code, time of the last setup (calibration) and the\n"
     "port-access backend. --json prints one JSON object.\n",
     cmd_info},
    {"setup", "tarvenix setup [--port auto|378|3bc|278] [--ref VOLTS] [--yes]",
     "Runs the automatic setup: finds the box (--port auto, the default, searches 3BCh, 378h,\n"
     "278h), calibrates its converters and stores the calibration. --ref is the reference voltage\n"
     "printed on the box; the library asks before it overwrites the stored one. --yes answers\n"
     "its questions with yes; without --yes the setup runs only with a terminal on stdin.\n",
     cmd_setup},
    {"read", "tarvenix read CH... [--mean N] [--every SECONDS (--count N | --duration SECONDS)] [-o FILE.csv]",
     "One reading per channel (\"in1 0.7501 V\"), or with --every a log: one CSV row per\n"
     "interval (time in ISO 8601 UTC, seconds since the start, one column per channel), on\n"
     "stdout or into FILE.csv. --mean N averages N conversions per reading. The rows keep to\n"
     "the wall clock without drift; a row that could not be taken in its interval is left\n"
     "out. Ctrl-C or SIGTERM ends the log with every row complete and the file in place.\n"
     "Channels: in0..in11, ref, zero, ao1, ao2 (the converter), udc (the supply voltage).\n",
     cmd_read},
    {"out", "tarvenix out ao1|ao2 VOLTS [--clamp]",
     "Sets an analog output. A value outside the output's calibrated range is refused\n"
     "(exit 2, nothing written) unless --clamp, which sets the nearest end of the range.\n"
     "The output keeps its value when the program ends, until the box is next initialised.\n",
     cmd_out},
    {"dio", "tarvenix dio read p1|card1|card2|card3 | tarvenix dio write p0|card1|card2|card3 VALUE",
     "Reads or writes a digital port: p0 (outputs), p1 (inputs), and the expansion card's\n"
     "ports card1..card3. VALUE 0-255: decimal, 0x.. or ..h hexadecimal, 0b.. binary. Writing a\n"
     "card port makes its lines outputs. A read prints \"p1 0x5A\".\n",
     cmd_dio},
    {"sample", "tarvenix sample --channels CH,CH... --interval 50us --count N [--trigger CH:rising|falling:VOLTS] "
               "[--pre N] [--timeout SECONDS] -o FILE [-o FILE ...]",
     "A triggered sampling: the channels are converted in turn, one every --interval (whole\n"
     "microseconds), N samples per channel (N x channels below 24576), --pre of them before the\n"
     "trigger. Without --trigger the record starts at once. --timeout (default 10 s) is how\n"
     "long to wait for the trigger. Every -o gets the same acquisition, in the format of its\n"
     "extension: .csv (settings, header, one row per sample, times relative to the trigger) or\n"
     ".sr (sigrok session: analog channels with names, sample rate and volts).\n",
     cmd_sample},
    {"rate", "tarvenix rate [--start MICROSECONDS]",
     "The shortest sampling interval without lost samples on this port (two inputs), trying\n"
     "from --start (default 100 us) down to 21 us, and the rate it gives.\n",
     cmd_rate},
};

const char kProgramUsage[] =
    "usage: tarvenix [--verbose] COMMAND [ARGS...]\n"
    "       tarvenix --version | --help | COMMAND --help\n"
    "\n"
    "commands:\n"
    "  info     the box, its calibration and the backend\n"
    "  setup    the automatic setup (calibration)\n"
    "  read     readings of channels, or a log\n"
    "  out      set an analog output\n"
    "  dio      read or write a digital port\n"
    "  sample   a triggered sampling into CSV and sigrok session files\n"
    "  rate     the maximum sampling rate\n"
    "\n"
    "--verbose shows the library's texts on stderr as they come (else only when a command\n"
    "fails). Exit status: 0 done, 1 the box or the library failed, 2 usage.\n"
    "Environment: TARVENIX_BACKEND (direct, ppdev, sim), TARVENIX_DIR, TARVENIX_SIM_BOX.\n";

int print_version()
{
    std::printf("tarvenix %s\n", TARVENIX_CLI_VERSION);
    std::printf("library %s\n", tvfmt::library_version().c_str());
    std::printf("file formats: CSV 1, sigrok session 2\n");
    return kDone;
}

}  // namespace

// Global options are read only before the command word. --verbose/-v may repeat, and --version or
// --help end the program at once with exit 0. The first other argument is taken as the command
// name, so a global option after it goes to the command instead.
int main_of(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    size_t i = 0;
    for (; i < args.size(); ++i) {
        if (args[i] == "--verbose" || args[i] == "-v")
            Session::set_verbose(true);
        else if (args[i] == "--version")
            return print_version();
        else if (args[i] == "--help" || args[i] == "-h") {
            std::fputs(kProgramUsage, stdout);
            return kDone;
        } else
            break;
    }
    // For example, "tarvenix --verbose" alone prints the usage on stderr and exits with 2.
    if (i == args.size()) {
        std::fputs(kProgramUsage, stderr);
        return kUsage;
    }
    const std::string name = args[i];
    const Command* cmd = nullptr;
    for (const Command& c : kCommands)
        if (name == c.name)
            cmd = &c;
    // An unknown command exits with 2 before any session exists.
    if (cmd == nullptr) {
        std::fprintf(stderr, "tarvenix: unknown command '%s'\n%s", name.c_str(), kProgramUsage);
        return kUsage;
    }
    std::vector<std::string> rest(args.begin() + static_cast<long>(i) + 1, args.end());
    // A --help or -h anywhere before a "--" prints the command's usage and help and exits with 0
    // without running the command, even when other arguments are wrong.
    for (const std::string& a : rest) {
        if (a == "--") 
            break;
        if (a == "--help" || a == "-h") {
            std::printf("usage: %s\n\n%s", cmd->usage, cmd->help);
            return kDone;
        }
    }
    // The handler receives every argument after the command word, including any "--".
    Args a(rest);
    // Each handler reports failure only by throwing. A UsageError gets the command's usage line
    // and exit 2. A BoxError gets the library's collected texts and exit 1. Running out of memory
    // also exits with 1. Other exception types are not caught here.
    try {
        return cmd->run(a);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "tarvenix %s: %s\nusage: %s\n", cmd->name, e.what(), cmd->usage);
        return kUsage;
    } catch (const BoxError& e) {
        // The texts are taken before printing, and a newline is added when they lack a final one,
        // so the next shell prompt starts on its own line.
        const std::string texts = Session::take_texts();
        std::fprintf(stderr, "tarvenix %s: %s\n", cmd->name, e.what());
        if (!texts.empty())
            std::fprintf(stderr, "library texts:\n%s%s", texts.c_str(), texts.back() == '\n' ? "" : "\n");
        return kBoxFailed;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "tarvenix %s: out of memory\n", cmd->name);
        return kBoxFailed;
    }
}

}  // namespace tvcli

int main(int argc, char** argv)
{
    return tvcli::main_of(argc, argv);
}
