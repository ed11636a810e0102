#include "eeprom24c02.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "box_regs.h"

namespace tvsim {

namespace {
// Creates every missing directory of path's parent.
void make_parent_dirs(const std::string& path)
{
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1))
        mkdir(path.substr(0, pos).c_str(), 0755);
}

// Temporaries beside the image: "<image>.tmp-<pid>-<n>"; older simulators
// left "<image>.tmp<pid>". The process id tells one whose writer has ended.
constexpr char kTmpMark[] = ".tmp";

void remove_stale_temporaries(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + kTmpMark;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return;
    while (dirent* e = readdir(d)) {
        if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0)
            continue;
        const char* p = e->d_name + prefix.size();
        if (*p == '-')
            ++p;
        char* end = nullptr;
        const long pid = std::strtol(p, &end, 10);
        if (end == p || (*end != '-' && *end != '\0') || pid <= 0)
            continue;
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;   // its writer lives (or is not ours to ask)
        unlinkat(dirfd(d), e->d_name, 0);   // the name itself, never what a link points to
    }
    closedir(d);
}

bool write_all(int fd, const uint8_t* p, size_t left)
{
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

std::string temporary_name(const std::string& path)
{
    static unsigned counter = 0;
    return path + kTmpMark + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

}  // namespace

bool write_image_file(const std::string& path, const uint8_t* bytes, size_t size)
{
    remove_stale_temporaries(path);
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);

    // An unnamed file in the image's directory: a killed simulator leaves
    // nothing, and no name exists that a planted link could take. It gets a
    // name of its own only between linking and renaming.
    std::string tmp;
    int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    const bool unnamed = fd >= 0;
    if (!unnamed) {
        // a new name that did not exist: O_EXCL never follows a link
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            tmp = temporary_name(path);
            fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd < 0 && errno != EEXIST)
                return false;
        }
        if (fd < 0)
            return false;
    }
    auto give_up = [&] {
        close(fd);
        if (!tmp.empty())
            unlink(tmp.c_str());
        return false;
    };
    if (!write_all(fd, bytes, size) || fsync(fd) != 0)
        return give_up();
    if (unnamed) {
        char fd_path[64];
        std::snprintf(fd_path, sizeof fd_path, "/proc/self/fd/%d", fd);
        for (int attempt = 0; attempt < 100; ++attempt) {
            tmp = temporary_name(path);
            if (linkat(AT_FDCWD, fd_path, AT_FDCWD, tmp.c_str(), AT_SYMLINK_FOLLOW) == 0)
                break;
            const int err = errno;
            tmp.clear();
            if (err != EEXIST)
                return give_up();
        }
        if (tmp.empty())
            return give_up();
    }
    if (close(fd) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    // rename replaces whatever has the image's name, a link included,
    // without following it
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

std::string Eeprom24c02::state_dir()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/')
        return std::string(state) + "/tarvenix";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.local/state/tarvenix";
    return "";
}

std::string Eeprom24c02::default_image_path()
{
    const std::string dir = state_dir();
    return dir.empty() ? "" : dir + "/eeprom.bin";
}

namespace {
// "demo.box" -> "demo": the name a box file's EEPROM image takes.
std::string box_name(const std::string& box_file, std::string* dir)
{
    const size_t slash = box_file.rfind('/');
    *dir = slash == std::string::npos ? "" : box_file.substr(0, slash + 1);
    std::string stem = box_file.substr(dir->size());
    const size_t dot = stem.rfind('.');
    if (dot != std::string::npos && dot != 0)
        stem.resize(dot);
    return stem;
}
}  // namespace

std::string Eeprom24c02::image_in_state_dir(const std::string& box_file)
{
    std::string dir;
    const std::string stem = box_name(box_file, &dir);
    const std::string state = state_dir();
    return box_file.empty() || state.empty() ? "" : state + "/boxes/" + stem + ".eeprom";
}

std::string Eeprom24c02::image_beside(const std::string& box_file)
{
    if (box_file.empty())
        return "";
    std::string dir;
    const std::string name = box_name(box_file, &dir);
    // a box file named "x.eeprom" is never written over by its own chip
    const std::string path = dir + name + ".eeprom" == box_file ? box_file + ".eeprom" : dir + name + ".eeprom";
    // a box file in a directory its user cannot write (one installed with
    // the library) keeps its EEPROM in the user's state directory
    if (access(path.c_str(), F_OK) == 0 || access(dir.empty() ? "." : dir.c_str(), W_OK) == 0)
        return path;
    return image_in_state_dir(box_file);
}

// Where the chip's image is kept across processes, as a box keeps its chip
// across power cycles. eeprom.image names the file (empty: nowhere);
// otherwise eeprom.keep says: beside the box file (the default), in the
// user's state directory (the shipped box files: their directory belongs to
// the system), or no (the chip forgets at every start). A box given as text
// has no file to keep it beside and keeps it in memory.
std::string Eeprom24c02::image_place(BoxFile& cfg)
{
    const int keep = cfg.choice("eeprom.keep", {"beside", "state", "no"}, 0);
    if (cfg.has("eeprom.image")) {
        const std::string path = cfg.path("eeprom.image", "");
        if (keep == 2 && !path.empty())
            cfg.error("eeprom.image", "an EEPROM that is not kept (eeprom.keep = no) has no image file");
        return keep == 2 ? "" : path;
    }
    if (keep == 2)
        return "";
    return keep == 1 ? image_in_state_dir(cfg.file()) : image_beside(cfg.file());
}

Eeprom24c02::Eeprom24c02(BoxFile& cfg, const VirtualClock& clock, bool present, std::function<void()> power_cut)
    : present_(present), chip_(clock, static_cast<uint64_t>(cfg.integer("eeprom.write_cycle_us", 5000)) * 1000u)
{
    image_path_ = image_place(cfg);
    power_up_contents(cfg);
    chip_.on_commit([this] { save_image(); });
    const long cut = cfg.integer("fault.power_cut_after_eeprom_bytes", 0);
    if (cut > 0)
        chip_.cut_power_after(static_cast<uint64_t>(cut), std::move(power_cut));
}

// The chip's worn cells and what it holds at power-up: the programmed (or
// blank) contents, overlaid by the image file when there is one.
void Eeprom24c02::power_up_contents(BoxFile& cfg)
{
    const bool programmed = cfg.choice("eeprom.contents", {"blank", "programmed"}, 1) == 1;
    const auto device_class = static_cast<uint16_t>(cfg.integer("eeprom.device_class", 0x1000));
    const auto id007 = static_cast<uint16_t>(cfg.integer("eeprom.id007", 0x7003));
    const auto ref_voltage = static_cast<float>(cfg.number("eeprom.ref_voltage", 4.591));
    const auto serial = static_cast<uint32_t>(cfg.integer("eeprom.serial", 1));

    std::istringstream cells(cfg.text("fault.eeprom_stuck_cells", ""));
    std::string item;
    while (std::getline(cells, item, ',')) {
        if (item.find_first_not_of(" \t") == std::string::npos)
            continue;
        bool ok = false;
        const long c = parse_integer(item, &ok);
        if (!ok || c < 0 || c > 0xFF)
            cfg.error("fault.eeprom_stuck_cells", "'" + item + "' is not a cell 0..FFh");
        else
            chip_.stick(static_cast<uint8_t>(c));
    }

    At24c02::Image image;
    image.fill(0xFF);
    if (programmed) {
        // the chip holds the library's variables byte for byte: little-endian, IEEE float
        std::memcpy(&image[0x00], &device_class, 2);
        std::memcpy(&image[0x02], &id007, 2);
        std::memcpy(&image[0x04], &ref_voltage, 4);
        std::memcpy(&image[0x08], &serial, 4);
    }
    // The image must be a regular file of the chip's size: a directory, a
    // device or a pipe would throw, never end, or block the host.
    struct stat st;
    if (!image_path_.empty() && stat(image_path_.c_str(), &st) == 0 &&
        (!S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(image.size()))) {
        cfg.error("eeprom.image", image_path_ + (S_ISREG(st.st_mode) ? " holds " + std::to_string(st.st_size) +
                                                                          " bytes, not 256"
                                                                    : " is not a regular file"));
    } else if (!image_path_.empty()) {
        std::ifstream in(image_path_, std::ios::binary);
        if (in) {
            std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (bytes.size() == image.size())
                std::memcpy(image.data(), bytes.data(), bytes.size());
            else
                cfg.error("eeprom.image", image_path_ + " holds " + std::to_string(bytes.size()) +
                                              " bytes, not 256");
        }
    }
    chip_.load(image);
}

void Eeprom24c02::write(uint8_t reg, uint8_t value)
{
    if (reg == reg::eeprom::kLines && present_)
        decoder_.set_lines((value & reg::eeprom::kPullClockLow) == 0, (value & reg::eeprom::kPullDataLow) == 0);
}

uint8_t Eeprom24c02::read(uint8_t reg, uint8_t v)
{
    if (reg != reg::eeprom::kDataIn)
        return v;
    const bool high = !present_ || decoder_.data_line();
    return high ? static_cast<uint8_t>(v | reg::eeprom::kDataInBit) : v;
}

void Eeprom24c02::save_image()
{
    if (image_path_.empty())
        return;
    make_parent_dirs(image_path_);
    // unwritable place: the image lives on in memory only
    (void)write_image_file(image_path_, chip_.contents().data(), chip_.contents().size());
}

}  // namespace tvsim
