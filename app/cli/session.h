// The tool's use of the library: registration with a message sink that
// keeps the library's texts (shown on stderr when something fails, or as
// they come with --verbose), the host hooks (questions answered by --yes),
// bringing the box up from its stored calibration, and what the data files
// tell about the box.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "box_facts.h"

namespace tvcli {

// What the parameter file and the time stamp of the last setup say.
using tvfmt::BoxFacts;
using tvfmt::iso_utc;
using tvfmt::iso_utc_now;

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

// TARVENIX_BACKEND as the library reads it ("direct" when unset).
std::string backend_name();

}  // namespace tvcli
