#include "blocks/config_loaders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "bus/bus.h"
#include "bus/export_lock.h"
#include "bus/messages.h"
#include "bus/regs.h"
#include "bus/state.h"
#include "platform/platform.h"
#include "port/port.h"

namespace {

constexpr const char* kNotFound = "ERROR: LCA configuration file '%s' not found\n";

// Port-side logic on the data lines.
constexpr uint8_t kLptData = 0x01;
constexpr uint8_t kLptProgram = 0x02;   // held 1, pulsed 0
constexpr uint8_t kLptClock = 0x04;

// Board 007 through register 12h.
constexpr uint8_t k007Clock = 0x02;
constexpr uint8_t k007Loading = 0x04;
constexpr uint8_t k007Program = 0x08;   // held 1, pulsed 0
constexpr uint8_t k007Done = 0x08;      // read back in the same bit
// Box control register 13h around a 007 load: bits 1 and 4 belong to others
// and are kept, bits 3 and 7 are set, bit 0 selects reading DONE.
constexpr uint8_t k13Keep = 0x12;
constexpr uint8_t k13Load = 0x88;
constexpr uint8_t k13ReadDone = 0x89;

// 013 logic through registers 10h/05h.
constexpr uint8_t k013Strobe = 0x01;
constexpr uint8_t k013Program = 0x02;   // pulsed 1, then 0
constexpr uint8_t k013Loading = 0x0C;
constexpr uint8_t k013Done = 0x01;
constexpr uint8_t k013InitHigh = 0x02;  // /INIT: low while the device clears itself

// Expansion card through register DFh.
constexpr uint8_t kCardSetupA = 0x40;   // set-up values, written in this order
constexpr uint8_t kCardSetupB = 0x80;
constexpr uint8_t kCardClock = 0x04;
constexpr uint8_t kCardProgram = 0x02;  // held 1, pulsed 0
constexpr uint8_t kCardProbe = 0x10;    // read back by the loaded card only
constexpr uint8_t kCardDaMid = 0x08;    // high byte of code 800h: 0 V

// Configuration clocks after the last byte: one byte of 1 bits lets the
// device finish its start-up and raise DONE.
constexpr uint8_t kTrailer = 0xFF;

// Bit i (0 = first out) of a byte in the chosen order.
inline uint8_t bit_at(uint8_t byte, int i, bool lsb_first)
{
    return static_cast<uint8_t>((lsb_first ? byte >> i : byte >> (7 - i)) & 1);
}

// Loads a bitstream; on failure sends the shared message (unless quiet).
bool load_file(const std::string& path, std::vector<uint8_t>* bytes, bool quiet)
{
    if (read_bitstream(path, bytes) == BitstreamRead::Ok)
        return true;
    if (!quiet)
        msgf(kNotFound, path.c_str());
    return false;
}

}  // namespace

BitstreamRead read_bitstream(const std::string& path, std::vector<uint8_t>* bytes)
{
    bytes->clear();
    // Non-blocking open: a FIFO or device node given as a file name must not
    // hang the caller; only regular files are taken.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        diagnosticf("bitstream file '%s' cannot be read: %s", path.c_str(), error_text(errno).c_str());
        return BitstreamRead::Missing;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<unsigned long long>(st.st_size) > kMaxBitstreamBytes) {
        ::close(fd);
        diagnosticf("bitstream file '%s' is not a regular file of at most %zu bytes", path.c_str(),
                    kMaxBitstreamBytes);
        return BitstreamRead::Missing;
    }
    const size_t length = static_cast<size_t>(st.st_size);
    bytes->resize(length);
    size_t got = 0;
    int err = 0;
    while (got < length) {
        const ssize_t n = ::read(fd, bytes->data() + got, length - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            err = errno;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (got < length) {
        bytes->clear();
        diagnosticf("bitstream file '%s': only %zu of %zu bytes read%s%s", path.c_str(), got, length,
                    err != 0 ? ": " : "", err != 0 ? error_text(err).c_str() : "");
        return BitstreamRead::Short;
    }
    const size_t promised = bitstream_promised_length(*bytes);
    if (got < promised)
        diagnosticf("bitstream file '%s' is truncated: %zu bytes, its header announces %zu", path.c_str(), got,
                    promised);
    return BitstreamRead::Ok;
}

size_t bitstream_promised_length(const std::vector<uint8_t>& bytes)
{
    // Our bitstream files: "LCB1", 8 bytes design name, 4 bytes payload
    // length (little-endian), the payload, 4 bytes checksum. A file without
    // the magic is taken as it is.
    static const uint8_t kMagic[4] = {'L', 'C', 'B', '1'};
    if (bytes.empty())
        return 1;   // an empty file is cut short of everything
    const size_t m = bytes.size() < 4 ? bytes.size() : 4;
    if (std::memcmp(bytes.data(), kMagic, m) != 0)
        return 0;
    if (bytes.size() < 16)
        return 16 + 4;
    const uint32_t payload = static_cast<uint32_t>(bytes[12]) | static_cast<uint32_t>(bytes[13]) << 8 |
                             static_cast<uint32_t>(bytes[14]) << 16 | static_cast<uint32_t>(bytes[15]) << 24;
    return 16 + static_cast<size_t>(payload) + 4;
}

uint16_t load_port_logic(const Registration& reg, const char* file, int32_t lsb_first)
{
    const std::string path = bitstream_path(reg.dll_dir, file != nullptr ? file : "");
    uint16_t result = 0;

    // The whole file first: without it the box keeps what it has loaded.
    std::vector<uint8_t> bytes;
    const BitstreamRead r = read_bitstream(path, &bytes);
    if (r == BitstreamRead::Missing) {
        msgf(kNotFound, path.c_str());
        return 0x10;
    }
    if (r == BitstreamRead::Short)
        return 0x10;

    box_reset_pulse();
    const uint16_t data = bus_port_base();
    port_out(data, kLptProgram);
    port_out(data, 0x00);
    sleep_ms(1);
    port_out(data, kLptProgram);

    const bool lsb = lsb_first != 0;
    for (uint8_t b : bytes)
        for (int i = 0; i < 8; ++i) {
            const uint8_t bit = bit_at(b, i, lsb) & kLptData;
            port_out(data, static_cast<uint8_t>(bit | kLptClock | kLptProgram));
            port_out(data, static_cast<uint8_t>(bit | kLptProgram));
        }
    bytes.clear();
    bytes.shrink_to_fit();

    if (link_test() == 0)
        box_reset_pulse();
    else
        result = 8;
    announce_mode();
    return result;
}

int32_t load_main_logic(const Registration& reg, const char* file)
{
    const std::string path = bitstream_path(reg.dll_dir, file != nullptr ? file : "");
    // The whole file first: without it the device keeps its configuration.
    std::vector<uint8_t> bytes;
    if (!load_file(path, &bytes, false))
        return 2;
    const uint8_t c = bus_in(reg::kControl) & k13Keep;
    const uint8_t c0 = c | k13Load;
    const uint8_t c1 = c | k13ReadDone;

    bus_out(reg::kControl, c0);
    bus_out(reg::kLogic007, k007Program);
    bus_out_na(0x00);
    sleep_ms(1);
    bus_out_na(k007Program);
    sleep_ms(1);

    bus_out(reg::kControl, c1);
    if (bus_in(reg::kLogic007) & k007Done) {
        msg("ERROR: 007LAxxx LCA error, not able to reset device\n");
        return 1;
    }
    bus_out(reg::kControl, c0);
    bus_out(reg::kLogic007, k007Program);
    bus_out_na(k007Program | k007Loading);

    bytes.push_back(kTrailer);
    for (uint8_t b : bytes)
        for (int i = 0; i < 8; ++i) {
            const uint8_t bit = bit_at(b, i, false);
            bus_out_na(static_cast<uint8_t>(bit | k007Program | k007Loading));
            bus_out_na(static_cast<uint8_t>(bit | k007Program | k007Loading | k007Clock));
        }

    bus_out(reg::kControl, c1);
    if ((bus_in(reg::kLogic007) & k007Done) == 0) {
        msg("ERROR: 007LAxxx LCA configuration failed, DONE-pin low\n");
        bus_out(reg::kControl, c0);
        bus_out(reg::kLogic007, k007Program);
        bus_out_na(0x00);
        return 3;
    }
    return 0;
}

int32_t load_logic013(const Registration& reg, const char* file)
{
    const std::string path = bitstream_path(reg.dll_dir, file != nullptr ? file : "");
    std::vector<uint8_t> bytes;
    if (!load_file(path, &bytes, false))
        return 2;
    bus_out(reg::kLogic013, k013Program);
    sleep_ms(1);
    bus_out_na(0x00);
    sleep_ms(1);

    if (bus_in(reg::kLogic013) & k013Done) {
        msg("ERROR: 013LAxxx LCA error, not able to re-configure device, DONE high\n");
        return 1;
    }
    if ((bus_in(reg::kLogic013) & k013InitHigh) == 0) {
        msg("ERROR: 013LAxxx LCA error, not able to re-configure device, /INIT low\n");
        return 1;
    }

    // An empty file still gives the device one strobe, with the lines high.
    if (bytes.empty())
        bytes.push_back(0xFF);
    for (uint8_t b : bytes) {
        bus_out(reg::kLogic013, k013Loading);
        bus_out(reg::kLogic013Data, b);
        bus_out(reg::kLogic013, k013Loading | k013Strobe);
        bus_out_na(k013Loading);
    }

    if ((bus_in(reg::kLogic013) & k013Done) == 0) {
        msg("ERROR: 013LAxxx LCA configuration failed, DONE low\n");
        bus_out(reg::kLogic013, k013Program);
        bus_out_na(0x00);
        return 3;
    }
    return 0;
}

uint16_t load_card_logic(const Registration& reg, const char* file, int32_t lsb_first)
{
    const std::string path = bitstream_path(reg.dll_dir, file != nullptr ? file : "");
    uint16_t result = 0;
    std::vector<uint8_t> bytes;
    if (!load_file(path, &bytes, true))
        return 0x10;

    bus_out(reg::kCardControl, kCardSetupA);
    bus_out(reg::kCardControl, kCardSetupB);
    bus_out(reg::kCardControl, kCardProgram);
    bus_out_na(0x00);
    sleep_ms(1);
    bus_out_na(kCardProgram);

    bytes.push_back(kTrailer);
    const bool lsb = lsb_first != 0;
    for (uint8_t b : bytes)
        for (int i = 0; i < 8; ++i) {
            const uint8_t bit = bit_at(b, i, lsb);
            bus_out_na(static_cast<uint8_t>(bit | kCardClock | kCardProgram));
            bus_out_na(static_cast<uint8_t>(bit | kCardProgram));
        }

    // Only a loaded card latches bit 4 and gives it back.
    bus_out(reg::kCardControl, kCardProbe);
    const uint8_t a = bus_in(reg::kCardControl) & kCardProbe;
    bus_out(reg::kCardControl, 0x00);
    const uint8_t b = bus_in(reg::kCardControl) & kCardProbe;
    if (a == kCardProbe && b == 0) {
        result = 8;
    } else {
        bus_out(reg::kCardControl, kCardSetupA);
        bus_out(reg::kCardControl, kCardSetupB);
        sleep_ms(1);
    }

    // Expansion D/A channels to mid-scale, fitted card or not.
    for (int ch = 0; ch < 8; ++ch)
        bus_out(static_cast<uint8_t>(reg::kCardDaHigh1 + 2 * ch), kCardDaMid);
    return result;
}

