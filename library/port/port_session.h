// The one owner of the open port backend. driver_load/driver_close open and
// close it; tests and tools choose what stands behind port access here.
#pragma once
#include <memory>

#include "port/port.h"

class PortGrants;

namespace tvsim {
class Box;
}

class PortSession {
public:
    PortSession();
    ~PortSession();
    PortSession(const PortSession&) = delete;
    PortSession& operator=(const PortSession&) = delete;

    // Opens port access with the override, else the backend named by
    // TARVENIX_BACKEND ("direct", the default, "ppdev" or "sim", in any letter
    // case), wrapped in the tracer when TARVENIX_TRACE names a file. A second open while open
    // replaces the open backend, as a second driver handle would.
    bool open();
    // True when it was open.
    bool close();
    bool is_open() const { return g_port != nullptr; }

    // Tests and tools: open() uses this backend (not owned) instead of the
    // environment's; null: the environment again.
    void set_override(PortBackend* backend) { override_ = backend; }
    // Drive this box (not owned) behind the sim backend; null forgets it, so
    // that the next sim open builds one from the environment again.
    void attach_box(tvsim::Box* box);
    tvsim::Box* box() const { return box_; }
    // Tests: the grant calls of the direct backend (not owned); null: the
    // system's ioperm/iopl.
    void set_port_grants(PortGrants* grants) { grants_ = grants; }
    // The sim backend; on first use its box comes from TARVENIX_SIM_BOX or is
    // the built-in default box. Null if the box file is bad.
    PortBackend* sim();

    // Closed, no override, no box: as at load.
    void reset();

private:
    PortBackend* override_ = nullptr;
    PortGrants* grants_ = nullptr;
    std::unique_ptr<PortBackend> direct_;   // the direct or ppdev backend while open on it
    std::unique_ptr<PortBackend> trace_;    // the tracer around the open backend
    std::unique_ptr<tvsim::Box> owned_box_; // a box built from the environment
    tvsim::Box* box_ = nullptr;
    std::unique_ptr<PortBackend> sim_;
    bool on_sim_ = false;                   // open on the sim backend (maybe traced)
};

PortSession& port_session();
