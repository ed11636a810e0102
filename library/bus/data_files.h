// The library's data files and the ports it searches, each named once.
// Files live in the library's directory (data_path); the per-port files
// carry the port in their suffix.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>

// Standard parallel-port bases, searched in this order.
constexpr uint16_t kSearchPorts[3] = {0x3BC, 0x378, 0x278};
// True for the port bases a box can sit at (the search ports).
constexpr bool is_box_port(unsigned long port)
{
    for (uint16_t p : kSearchPorts)
        if (p == port)
            return true;
    return false;
}
// Port registers granted per box: data, status, control.
constexpr uint32_t kPortRange = 3;

struct PortFile {
    uint16_t port;
    const char* suffix;       // of every per-port file
    const char* time_stamp;   // kTimeStampBase + suffix
};
constexpr PortFile kPortFiles[3] = {
    {0x3BC, ".3BC", "AD.3BC"},
    {0x378, ".378", "AD.378"},
    {0x278, ".278", "AD.278"},
};
constexpr const char* kTimeStampBase = "AD";

// The suffix of a search port, "" for any other port.
constexpr const char* port_file_suffix(uint16_t port)
{
    for (const PortFile& f : kPortFiles)
        if (f.port == port)
            return f.suffix;
    return "";
}

constexpr const char* kParFileName = "TARVENIX.PAR";
constexpr const char* kSetupDataFileName = "AD_SETUP_DATA.TXT";
// Bitstreams of the logic devices.
constexpr const char* kPortLogicFile = "004CA000.LCB";     // port-side logic (newer family)
constexpr const char* kAdjustLogicFile = "007CA000.LCB";   // board 007, converter adjustment
constexpr const char* kMeasureLogicFile = "007CA003.LCB";  // board 007, pulse width and frequency
constexpr const char* kCardLogicFile = "012CA000.LCB";     // expansion card

// A line of the text files (parameter file, setup data) holds at most
// kLineCapacity - 1 characters. The rest of a longer line (a remark behind a
// value) is read and dropped, so that it never stands in for the next line.
constexpr int kLineCapacity = 90;
// false at the end of the file.
inline bool read_text_line(std::FILE* f, char (&line)[kLineCapacity])
{
    if (std::fgets(line, sizeof line, f) == nullptr)
        return false;
    if (std::strchr(line, '\n') == nullptr) {
        int c;
        while ((c = std::fgetc(f)) != EOF && c != '\n') {
        }
    }
    return true;
}
