/*
 * Owns the process's one port backend, reached through port_session(). open() takes the override
 * or the TARVENIX_BACKEND choice, may wrap it in a tracer, then publishes it in g_port. close()
 * clears g_port before freeing the tracer and the direct backend. The sim backend survives close
 * and reads box_ through a pointer, so attach_box redirects it.
 */
#include "port/port_session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "platform/platform.h"
#include "port/backend_direct.h"
#include "port/backends.h"
#include "sim/box.h"

PortSession::PortSession() = default;
PortSession::~PortSession() = default;

PortSession& port_session()
{
    static PortSession session;
    return session;
}

PortBackend* PortSession::sim()
{
    if (box_ == nullptr) {
        std::string error;
        const char* path = std::getenv("TARVENIX_SIM_BOX");
        if (path != nullptr && *path != '\0')
            owned_box_ = tvsim::Box::from_file(path, &error);
        else
            owned_box_ = tvsim::Box::default_box(&error);
        // box_ stays null on failure, so the next call tries the environment again.
        if (!owned_box_) {
            diagnosticf("simulated box not usable:\n%s", error.c_str());
            return nullptr;
        }
        box_ = owned_box_.get();
    }
    if (!sim_)
        sim_ = make_sim_backend(&box_);
    return sim_.get();
}

void PortSession::attach_box(tvsim::Box* box)
{
    // the sim backend must never run without a box
    if (box == nullptr && on_sim_)
        close();
    box_ = box;
    owned_box_.reset();
}

bool PortSession::open()
{
    PortBackend* chosen = nullptr;
    // A failed choice returns before g_port is touched, so any earlier open backend stays in use.
    std::unique_ptr<PortBackend> direct;
    if (override_ != nullptr) {
        chosen = override_;
    } else {
        const char* name = std::getenv("TARVENIX_BACKEND");
        if (name == nullptr || *name == '\0' || strcasecmp(name, "direct") == 0) {
            direct = make_direct_backend(grants_ != nullptr ? *grants_ : system_port_grants());
            if (!direct)
                return false;
            chosen = direct.get();
        } else if (strcasecmp(name, "ppdev") == 0) {
            direct = make_ppdev_backend();
            if (!direct)
                return false;
            chosen = direct.get();
        } else if (strcasecmp(name, "sim") == 0) {
            chosen = sim();
            if (chosen == nullptr)
                return false;
        } else {
            diagnosticf("unknown TARVENIX_BACKEND '%s' (direct, ppdev or sim)", name);
            return false;
        }
    }
    // The backends of an earlier open are not used any more; keeping the
    // tracer would keep its file open.
    g_port = nullptr;
    trace_.reset();
    direct_ = std::move(direct);
    // Tested before the tracer wraps chosen, so a traced sim session still counts as on the sim
    // backend.
    on_sim_ = sim_ && chosen == sim_.get();
    const char* trace = std::getenv("TARVENIX_TRACE");
    if (trace != nullptr && *trace != '\0') {
        trace_ = make_trace_backend(chosen, trace);
        // A trace file that cannot be opened leaves the backend untraced.
        if (trace_)
            chosen = trace_.get();
    }
    g_port = chosen;
    return true;
}

bool PortSession::close()
{
    if (g_port == nullptr)
        return false;
    g_port = nullptr;
    trace_.reset();
    direct_.reset();
    // sim_ and the box are kept for the next sim open.
    on_sim_ = false;
    return true;
}

void PortSession::reset()
{
    // Closing first clears on_sim_, so attach_box only forgets the box.
    close();
    override_ = nullptr;
    grants_ = nullptr;
    attach_box(nullptr);
}
