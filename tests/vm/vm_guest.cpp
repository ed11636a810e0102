// The program of the virtual-machine test, linked against libtarvenix.so.
//
// As the VM's /init (process 1) it mounts the kernel file systems, runs its
// own scenarios as child processes (direct backend first, then the kernel's
// parallel-port modules and the ppdev backend), and writes their output in
// sections to the second serial port, which the host reads as a file.
// Booted with tarvenix_vm=bench it measures the cost of a port access instead.
// Between the phases it writes a marker byte to base+7 of the port at 278h:
// a register of QEMU's parallel port that the library never touches, so the
// host can cut QEMU's trace of port writes into the same phases.
//
// The same program runs the scenarios on the host, on the simulated box, to
// give the texts the VM's runs must reproduce.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define VM_HAVE_PORT_IO 1
#endif

#include <linux/ppdev.h>

#include "tarvenix.h"

namespace {

// ---- scenarios (run as their own processes, so each starts with fresh library state) ----

// One line per text the library reports, bytes outside printable ASCII escaped.
void print_escaped(const char* prefix, const char* text)
{
    std::string line = prefix;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        if (*p == '\n') {
            line += "\\n";
        } else if (*p == '\\') {
            line += "\\\\";
        } else if (*p < 0x20 || *p > 0x7E) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", *p);
            line += hex;
        } else {
            line += static_cast<char>(*p);
        }
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void sink(const char* text)
{
    print_escaped("T ", text);
}

// Registration, the automatic setup with search, the initialisation by
// search, release: what a program does first with a box on some port.
int scenario()
{
    std::printf("R register %d\n", static_cast<int>(enableDLLmessages_PortwardInit(sink)));
    int32_t port = 0;
    float ref = 0.0f;
    const int32_t a = AutoSetup(1, 0, &port, &ref);
    std::printf("R AutoSetup %d port %X\n", static_cast<int>(a), static_cast<unsigned>(port));
    std::printf("R InitTarvenixDevice %d\n", static_cast<int>(InitTarvenixDevice(0)));
    std::printf("R initialized %d\n", static_cast<int>(IsTarvenixInitialized()));
    std::printf("R DeInitTarvenix %d\n", static_cast<int>(DeInitTarvenix()));
    std::fflush(stdout);
    return 0;
}

// Bus exports called while no port is granted: before any box was
// initialised, and after an initialisation that found no box. The process
// must survive them.
int ungranted()
{
    std::printf("R register %d\n", static_cast<int>(enableDLLmessages_PortwardInit(sink)));
    std::fflush(stdout);
    outbyte(0x10, 0x55);
    outbyte_na(0x55);
    const unsigned before = inbyte(0x11);
    const unsigned before_na = inbyte_na();
    std::printf("R before-init inbyte %02X inbyte_na %02X\n", before, before_na);
    std::fflush(stdout);
    std::printf("R InitTarvenixDevice %d\n", static_cast<int>(InitTarvenixDevice(0x378)));
    outbyte(0x10, 0x55);
    std::printf("R after-failed-init inbyte %02X\n", static_cast<unsigned>(inbyte(0x11)));
    std::printf("R DeInitTarvenix %d\n", static_cast<int>(DeInitTarvenix()));
    std::fflush(stdout);
    return 0;
}

int register_only()
{
    std::printf("R register %d\n", static_cast<int>(enableDLLmessages_PortwardInit(sink)));
    std::fflush(stdout);
    return 0;
}

int init_at(const char* arg)
{
    std::printf("R register %d\n", static_cast<int>(enableDLLmessages_PortwardInit(sink)));
    const int32_t port = static_cast<int32_t>(std::strtol(arg, nullptr, 16));
    std::printf("R InitTarvenixDevice %d\n", static_cast<int>(InitTarvenixDevice(port)));
    std::printf("R DeInitTarvenix %d\n", static_cast<int>(DeInitTarvenix()));
    std::fflush(stdout);
    return 0;
}

// ---- process 1 in the VM ----

int g_out = -1;   // the data channel (second serial port)

void out_text(const std::string& s)
{
    size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = write(g_out, s.data() + done, s.size() - done);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return;
        }
        done += static_cast<size_t>(n);
    }
}

std::string read_file(const char* path)
{
    std::string s;
    const int fd = open(path, O_RDONLY);
    if (fd < 0)
        return s;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        s.append(buf, static_cast<size_t>(n));
    close(fd);
    return s;
}

void section(const std::string& name, const std::string& body)
{
    out_text("@@begin " + name + "\n" + body);
    if (!body.empty() && body.back() != '\n')
        out_text("\n");
    out_text("@@end " + name + "\n");
}

void marker(uint8_t code)
{
#ifdef VM_HAVE_PORT_IO
    // 27Fh = base+7 of the port at 278h: traced by QEMU, never used by the library
    if (ioperm(0x27F, 1, 1) == 0) {
        outb(code, 0x27F);
        ioperm(0x27F, 1, 0);
    }
#else
    (void)code;
#endif
}

struct Identity {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};

// Runs program with args as a child, with the given environment and
// identity; stdout and stderr go to files, reported as sections name.out /
// name.err, and the way the child ended as name.status.
void run_program(const std::string& name, const char* program, const std::vector<std::string>& args,
                 const std::vector<std::string>& env, const Identity* who)
{
    const std::string out_path = "/tmp/" + name + ".out";
    const std::string err_path = "/tmp/" + name + ".err";
    const pid_t pid = fork();
    if (pid == 0) {
        const int o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o, 1);
        dup2(e, 2);
        if (who != nullptr) {
            if (setgroups(who->groups.size(), who->groups.data()) != 0 || setgid(who->gid) != 0 ||
                setuid(who->uid) != 0) {
                std::perror("identity");
                _exit(126);
            }
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& v : env)
            envp.push_back(const_cast<char*>(v.c_str()));
        envp.push_back(nullptr);
        execve(program, argv.data(), envp.data());
        std::perror("execve");
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    section(name + ".out", read_file(out_path.c_str()));
    section(name + ".err", read_file(err_path.c_str()));
    char line[64];
    if (WIFEXITED(status))
        std::snprintf(line, sizeof line, "exit %d\n", WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        std::snprintf(line, sizeof line, "signal %d\n", WTERMSIG(status));
    else
        std::snprintf(line, sizeof line, "status %d\n", status);
    section(name + ".status", line);
}

void run_child(const std::string& name, const std::vector<std::string>& args, const std::vector<std::string>& env,
               const Identity* who)
{
    run_program(name, "/vm_guest", args, env, who);
}

std::string load_module(const char* path)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::string(path) + ": " + std::strerror(errno) + "\n";
    const long r = syscall(SYS_finit_module, fd, "", 0);
    const int err = errno;
    close(fd);
    return std::string(path) + (r == 0 ? ": loaded\n" : std::string(": ") + std::strerror(err) + "\n");
}

// What the kernel knows of its parallel ports: "parportN base irq modes" per
// port (base in hex, irq -1 for none).
std::string kernel_ports()
{
    std::string s;
    DIR* d = opendir("/proc/sys/dev/parport");
    if (d == nullptr)
        return s;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        if (std::strncmp(e->d_name, "parport", 7) == 0)
            names.push_back(e->d_name);
    }
    closedir(d);
    for (const std::string& n : names) {
        const std::string dir = "/proc/sys/dev/parport/" + n;
        unsigned long base = 0;
        long irq = -1;
        char modes[128] = "-";
        std::sscanf(read_file((dir + "/base-addr").c_str()).c_str(), "%lu", &base);
        std::sscanf(read_file((dir + "/irq").c_str()).c_str(), "%ld", &irq);
        std::sscanf(read_file((dir + "/modes").c_str()).c_str(), "%127s", modes);
        char line[192];
        std::snprintf(line, sizeof line, "%s %lX %ld %s\n", n.c_str(), base, irq, modes);
        s += line;
    }
    return s;
}

// The library's udev rule (copied to /rules), applied to the parallel-port
// nodes as udev would: GROUP and MODE of its rule line, the group's number
// from /etc/group. Returns what was applied, or why not; *gid_out the group.
std::string apply_udev_rule(long* gid_out)
{
    std::string group, mode;
    std::stringstream lines(read_file("/rules"));
    std::string line;
    auto value = [&](const char* key) {
        const size_t at = line.find(key);
        if (at == std::string::npos)
            return std::string();
        const size_t from = at + std::strlen(key);
        return line.substr(from, line.find('"', from) - from);
    };
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#' || line.find("SUBSYSTEM==\"ppdev\"") == std::string::npos)
            continue;
        group = value("GROUP=\"");
        mode = value("MODE=\"");
    }
    long gid = -1;
    std::stringstream groups(read_file("/etc/group"));
    std::string entry;
    while (std::getline(groups, entry)) {
        char name[64];
        long id = -1;
        if (std::sscanf(entry.c_str(), "%63[^:]:%*[^:]:%ld", name, &id) == 2 && group == name)
            gid = id;
    }
    *gid_out = gid;
    if (gid < 0 || mode.empty())
        return "no usable rule (group '" + group + "', mode '" + mode + "')\n";
    const mode_t m = static_cast<mode_t>(std::strtol(mode.c_str(), nullptr, 8));
    std::string done;
    DIR* d = opendir("/dev");
    if (d == nullptr)
        return "no /dev\n";
    while (dirent* e = readdir(d)) {
        if (std::strncmp(e->d_name, "parport", 7) != 0)
            continue;
        const std::string path = std::string("/dev/") + e->d_name;
        const bool ok = chown(path.c_str(), 0, static_cast<gid_t>(gid)) == 0 && chmod(path.c_str(), m) == 0;
        done += path + " group " + group + " (" + std::to_string(gid) + ") mode " + mode + (ok ? "\n" : " failed\n");
    }
    closedir(d);
    return done;
}

int vm_init()
{
    mount("proc", "/proc", "proc", 0, nullptr);
    mount("sysfs", "/sys", "sysfs", 0, nullptr);
    mount("devtmpfs", "/dev", "devtmpfs", 0, nullptr);
    mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777");
    g_out = open("/dev/ttyS1", O_WRONLY | O_NOCTTY);
    if (g_out < 0) {
        std::perror("/dev/ttyS1");
        g_out = 1;
    } else {
        termios t{};
        if (tcgetattr(g_out, &t) == 0) {
            cfmakeraw(&t);
            cfsetospeed(&t, B115200);
            tcsetattr(g_out, TCSANOW, &t);
        }
    }
    chmod("/data", 0777);

    const std::vector<std::string> common = {"PATH=/", "TARVENIX_DIR=/data", "HOME=/tmp",
                                             "XDG_STATE_HOME=/tmp", "XDG_CONFIG_HOME=/tmp"};
    auto env = [&](const char* backend, const char* trace) {
        std::vector<std::string> e = common;
        e.push_back(std::string("TARVENIX_BACKEND=") + backend);
        if (trace != nullptr)
            e.push_back(std::string("TARVENIX_TRACE=") + trace);
        return e;
    };

    section("guest.start", "ok\n");

    const char* const modules[] = {"/modules/parport.ko", "/modules/parport_pc.ko", "/modules/ppdev.ko"};
    std::string loaded;
    if (read_file("/proc/cmdline").find("tarvenix_vm=bench") != std::string::npos) {
        // A boot of its own, without QEMU's trace of port writes (which costs
        // more than a port write itself): the cost of one port access, direct
        // against ppdev.
        for (const char* m : modules)
            loaded += load_module(m);
        section("bench.modules", loaded);
        run_program("bench", "/vm_bench", {}, env("direct", nullptr), nullptr);
        section("guest.end", "ok\n");
        sync();
        reboot(RB_AUTOBOOT);
        return 0;
    }

    // Direct: the process is root, the kernel's parallel-port drivers are not loaded.
    marker(0xD1);
    run_child("direct.scenario", {"scenario"}, env("direct", "/tmp/direct.trace"), nullptr);
    marker(0xD2);
    section("direct.trace", read_file("/tmp/direct.trace"));
    run_child("direct.ungranted", {"ungranted"}, env("direct", nullptr), nullptr);
    marker(0xD3);

    // ppdev: the kernel's drivers, nodes as the udev rule sets them, and a
    // user without root who is in group lp.
    for (const char* m : modules)
        loaded += load_module(m);
    section("modules", loaded);
    section("kernel.ports", kernel_ports());
    long rule_gid = -1;
    section("udev.rule", apply_udev_rule(&rule_gid));
    const gid_t lp = static_cast<gid_t>(rule_gid);
    const Identity user_lp{1000, 1000, {lp}};
    const Identity user_plain{1001, 1001, {1001}};

    marker(0xD4);
    run_child("ppdev.scenario", {"scenario"}, env("ppdev", "/tmp/ppdev.trace"), &user_lp);
    marker(0xD5);
    section("ppdev.trace", read_file("/tmp/ppdev.trace"));
    run_child("ppdev.ungranted", {"ungranted"}, env("ppdev", nullptr), &user_lp);

    // Failures: no permission on any node; the node of 378h held by
    // another program.
    run_child("ppdev.no_permission", {"register"}, env("ppdev", nullptr), &user_plain);
    {
        // the node whose base is 378h, opened and claimed by this process
        std::string held = "none";
        int holder = -1;
        if (DIR* d = opendir("/proc/sys/dev/parport")) {
            while (dirent* e = readdir(d)) {
                if (std::strncmp(e->d_name, "parport", 7) != 0)
                    continue;
                unsigned long base = 0;
                const std::string f = std::string("/proc/sys/dev/parport/") + e->d_name + "/base-addr";
                std::sscanf(read_file(f.c_str()).c_str(), "%lu", &base);
                if (base == 0x378) {
                    held = std::string("/dev/") + e->d_name;
                    holder = open(held.c_str(), O_RDWR);
                }
            }
            closedir(d);
        }
        if (holder >= 0 && (ioctl(holder, PPEXCL) != 0 || ioctl(holder, PPCLAIM) != 0))
            held += std::string(" not claimed: ") + std::strerror(errno);
        section("ppdev.held", held + "\n");
        run_child("ppdev.busy", {"init", "378"}, env("ppdev", nullptr), &user_lp);
        if (holder >= 0) {
            ioctl(holder, PPRELEASE);
            close(holder);
        }
    }
    marker(0xD6);

    section("guest.end", "ok\n");
    sync();
    reboot(RB_AUTOBOOT);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (getpid() == 1)
        return vm_init();
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "scenario")
        return scenario();
    if (mode == "ungranted")
        return ungranted();
    if (mode == "register")
        return register_only();
    if (mode == "init" && argc > 2)
        return init_at(argv[2]);
    std::fprintf(stderr, "usage: %s scenario|ungranted|register|init <port hex>\n", argv[0]);
    return 2;
}
