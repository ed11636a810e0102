// The concrete backends behind port_out/port_in.
#pragma once
#include <memory>

#include "port/port.h"

namespace tvsim {
class Box;
}

class PortGrants;
// x86 in/out instructions behind the grant check (backend_direct.h); null
// when the process may not get port access (the reason is told through the
// diagnostic channel).
std::unique_ptr<PortBackend> make_direct_backend(PortGrants& grants);
// The kernel's ppdev driver (/dev/parportN); null when no node of the
// kernel's parallel ports can be opened (the reason is told through the
// diagnostic channel).
std::unique_ptr<PortBackend> make_ppdev_backend();
// Appends "<microseconds> W|R <port> <value>" per access to the file at path,
// then forwards to inner (not owned); null when the file cannot be opened.
std::unique_ptr<PortBackend> make_trace_backend(PortBackend* inner, const char* path);
// The simulated box as a port backend. Sleeps, ticks and busy-waits advance
// the box's virtual clock, so a full setup runs in seconds of wall time while
// the box sees realistic timing; TARVENIX_SIM_REALTIME=1 makes sleeps real.
// box points to the owner's current box, so that a box attached later is driven
// by the same backend.
std::unique_ptr<PortBackend> make_sim_backend(tvsim::Box* const* box);
