// The tool's use of the library: registration with a message sink that
// keeps the library's texts (shown on stderr when something fails, or as
// they come with --verbose), the host hooks (questions answered by --yes),
// bringing the box up from its stored calibration, and what the data files
// tell about the box.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace tvcli {

// What the parameter file and the time stamp of the last setup say.
struct BoxFacts {
    uint16_t port = 0;            // 0 = unknown
    uint16_t device_code = 0;     // 0 = unknown
    std::string calibration;      // ISO 8601 UTC, or "unknown"
    std::optional<float> da_at_zero[2];       // DA0Lc, DA1Lc
    std::optional<float> da_volts_per_digit[2];
    bool newer_family() const { return device_code >= 0x1000; }
    std::string family() const;
    std::string port_text() const;         // "378h" or "unknown"
    std::string device_code_text() const;  // "1003h" or "unknown"
    std::string box_text() const;          // "device code 1003h"
};

class Session {
public:
    Session();
    ~Session();   // releases the box unless keep_box_state()
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // with --verbose the library's texts go to stderr as they come
    static void set_verbose(bool v);
    // the answer of the library's questions (--yes)
    static void set_answer_yes(bool v);

    // Opens port access (BoxError when it fails).
    void open();
    // Initialises the box from its stored calibration at port (0 = search).
    void init(int port);
    // Leaves the box as the command set it: no release at exit, which would
    // set both outputs to 0 V.
    void keep_box_state() { keep_ = true; }
    // The data directory (parameter file, time stamps).
    std::string data_dir() const;
    BoxFacts facts() const;
    // The library's texts so far; cleared by take.
    static std::string take_texts();

private:
    bool open_ = false;
    bool keep_ = false;
};

// ISO 8601 UTC of a calendar time ("2026-12-13T05:50:40Z"), with
// microseconds when given ("...:40.123456Z").
std::string iso_utc(int64_t seconds, int micros = -1);
std::string iso_utc_now();
// TARVENIX_BACKEND as the library reads it ("direct" when unset).
std::string backend_name();

}  // namespace tvcli
