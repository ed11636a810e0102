// tarvenix-scpid: the box as a network instrument. One box per server, the
// library through its exports only.
#include <charconv>
#include <csignal>
#include <mutex>
#include <signal.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "box_exports.h"
#include "instrument.h"
#include "library_version.h"
#include "server.h"

namespace {

// Printed by --help; the listen, client and timeout limits it states are the ones main enforces.
const char kUsage[] =
    "Usage: tarvenix-scpid [OPTION]...\n"
    "Serves the measurement box as an instrument: SCPI commands over a raw TCP\n"
    "socket, messages and replies ended by LF (VISA: TCPIP::<host>::5025::SOCKET).\n"
    "\n"
    "  --listen ADDR:PORT  address to listen on (default 127.0.0.1:5025; [::1]:5025\n"
    "                      for IPv6, port 0 picks a free port); the address bound\n"
    "                      is printed on stdout as 'listening on ADDR:PORT'\n"
    "  --max-clients N     clients served at once (default 8, 1-1024); a further\n"
    "                      connection is closed at once\n"
    "  --allow LIST        accept connections only from these addresses or\n"
    "                      networks (comma-separated, e.g. 127.0.0.1,10.0.0.0/8);\n"
    "                      may be repeated\n"
    "  --idle-timeout S    drop a client that sent nothing for S seconds\n"
    "                      (default 300)\n"
    "  --allow-setup       let clients run the automatic setup (CALibration:AUTO?),\n"
    "                      which writes the calibration; without a usable\n"
    "                      calibration the server then starts anyway\n"
    "  --help              this text\n"
    "  --version           the program's and the library's versions\n"
    "\n"
    "The box is chosen as for every program of the library (TARVENIX_BACKEND,\n"
    "TARVENIX_SIM_BOX, TARVENIX_DIR). Under systemd the socket unit's sockets are\n"
    "used instead of --listen.\n"
    "\n"
    "Exit status: 0 stopped by SIGTERM or SIGINT; 1 the box or the socket failed;\n"
    "2 usage.\n";

// Only asks the server to stop; run() then returns in main, which releases the box.
void on_signal(int)
{
    scpid::Server::stop();
}

// Accepts only a whole decimal integer within lo..hi: "8" passes, while "", "8x", "0" for lo 1 and
// "2000" for hi 1024 fail.
bool read_count(std::string_view text, long lo, long hi, long* out)
{
    long v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

int usage_error(const std::string& text)
{
    std::fprintf(stderr, "tarvenix-scpid: %s\nTry 'tarvenix-scpid --help'.\n", text.c_str());
    // Exit status 2 marks a usage error, as the help text lists.
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    scpid::ServerOptions server;
    scpid::InstrumentOptions instrument;
    instrument.version = TARVENIX_SCPID_VERSION;
    std::vector<std::string> args(argv + 1, argv + argc);
    // Options are accepted as "--opt value" or "--opt=value"; the '=' split applies only to
    // arguments beginning with "--".
    for (size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i], value;
        const size_t eq = a.find('=');
        const bool inline_value = a.rfind("--", 0) == 0 && eq != std::string::npos;
        if (inline_value) {
            value = a.substr(eq + 1);
            a = a.substr(0, eq);
        }
        // Fails when a separate value is needed but the argument list ends.
        auto take = [&](std::string* v) {
            if (inline_value) {
                *v = value;
                return true;
            }
            if (i + 1 >= args.size())
                return false;
            *v = args[++i];
            return true;
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--version") {
            std::printf("tarvenix-scpid %s\nlibrary %s\n", TARVENIX_SCPID_VERSION,
                        tvfmt::library_version().c_str());
            return 0;
        }
        if (a == "--allow-setup") {
            instrument.allow_setup = true;
        } else if (a == "--listen") {
            if (!take(&server.listen))
                return usage_error("--listen needs ADDR:PORT");
            std::string host;
            int port = 0;
            // The address is checked now, so a bad --listen exits with status 2 before the box is
            // opened; the parsed host and port are not kept.
            if (!scpid::split_listen(server.listen, &host, &port))
                return usage_error("--listen '" + server.listen + "': expected ADDR:PORT, e.g. 127.0.0.1:5025");
        } else if (a == "--max-clients") {
            long n = 0;
            if (!take(&value) || !read_count(value, 1, 1024, &n))
                return usage_error("--max-clients: expected 1 to 1024");
            server.max_clients = static_cast<size_t>(n);
        } else if (a == "--idle-timeout") {
            long n = 0;
            if (!take(&value) || !read_count(value, 1, 86400, &n))
                return usage_error("--idle-timeout: expected 1 to 86400 seconds");
            server.idle_timeout_s = static_cast<int>(n);
        } else if (a == "--allow") {
            if (!take(&value))
                return usage_error("--allow needs a list of addresses");
            // Comma-separated items are parsed one by one, and any bad item ends the program.
            // Repeated --allow options add to the same list.
            size_t from = 0;
            for (;;) {
                const size_t comma = value.find(',', from);
                const std::string item = value.substr(from, comma == std::string::npos ? comma : comma - from);
                const auto e = scpid::parse_allow(item);
                if (!e)
                    return usage_error("--allow '" + item + "': expected an address or ADDRESS/PREFIX");
                server.allow.push_back(*e);
                if (comma == std::string::npos)
                    break;
                from = comma + 1;
            }
        } else {
            // Any other argument, positional ones included, is a usage error.
            return usage_error("unknown argument '" + args[i] + "'");
        }
    }

    // The box is created only after all options parse, so --help, --version and usage errors never
    // touch it.
    auto box = scpid::make_export_box();
    scpid::Instrument inst(*box, instrument);
    std::string texts;
    // The library's texts explain the failure. With --allow-setup the server still runs with the
    // box not ready, until a client's setup succeeds.
    if (!inst.start(&texts)) {
        std::fputs(texts.c_str(), stderr);
        if (!instrument.allow_setup) {
            std::fprintf(stderr, "tarvenix-scpid: the box could not be initialised from its stored calibration "
                                 "(no box, or no setup yet: run 'tarvenix setup', or start with --allow-setup "
                                 "and send CALibration:AUTO?)\n");
            return 1;
        }
        std::fprintf(stderr, "tarvenix-scpid: no usable box yet: waiting for CALibration:AUTO?\n");
    }

    scpid::Server srv(inst, server);
    std::string error;
    // The box is already open here, so it is released before exiting with status 1.
    if (!srv.open(&error)) {
        std::fprintf(stderr, "tarvenix-scpid: %s\n", error.c_str());
        scpid::release_export_box();
        return 1;
    }
    // Handlers are installed only once the socket is open. SIGPIPE is ignored so that writing to a
    // client that went away returns an error instead of ending the process.
    struct sigaction sa{};
    sa.sa_handler = on_signal;
    ::sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::printf("listening on %s\n", srv.bound().c_str());
    // Flushed so a process reading stdout through a pipe sees the bound address before run()
    // blocks.
    std::fflush(stdout);
    srv.run();
    // outputs to 0 V, counters stopped: the box is left as the library releases it
    {
        // Taken under the instrument lock, so the release never overlaps a box call a session may
        // still be making.
        std::lock_guard<std::mutex> g(inst.lock());
        scpid::release_export_box();
    }
    return 0;
}
