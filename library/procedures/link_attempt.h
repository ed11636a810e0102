// Opening the link to a box at one port, and the search over the standard
// ports. Every procedure that reaches a box at a port (the setup, the
// initialisation, the EEPROM programming) opens it through a LinkAttempt.
#pragma once
#include <cstdint>

#include "bus/data_files.h"
#include "bus/state.h"

// The link pointed at port in nibble mode with the slowest reads (nibble
// reads work on every port kind; the wait state is tuned later, if at all).
void aim_link(Link& link, uint16_t port);

// The box's port withdrawn and the link at "no box".
void release_link(Link& link);

// One attempt at a port. link is the link the bus drives. On construction
// it is aimed at the port and the port's registers are granted; unless the
// attempt is committed, the destructor withdraws the grant and leaves the
// link at "no box", whatever happened in between.
class LinkAttempt {
public:
    LinkAttempt(Link& link, uint16_t port);
    ~LinkAttempt();
    LinkAttempt(const LinkAttempt&) = delete;
    LinkAttempt& operator=(const LinkAttempt&) = delete;

    // The port lines reset, the port-side logic loaded from lpt_file (a box
    // of the older family ignores it) and the link tested: true when the
    // box answers the test line.
    bool open(const Registration& reg, const char* lpt_file);
    // The link stays open after the attempt.
    void commit() { committed_ = true; }

    uint16_t port() const { return port_; }

private:
    Link& link_;
    uint16_t port_;
    bool committed_ = false;
};

// The standard ports in search order until try_port(port) takes one: that
// port, or kNoBox when none did.
template <typename TryPort>
uint16_t search_ports(TryPort&& try_port)
{
    for (uint16_t p : kSearchPorts)
        if (try_port(p))
            return p;
    return kNoBox;
}
