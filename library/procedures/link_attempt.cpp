/*
 * Aims a link at one port and holds that port's register grant for the life of a LinkAttempt. open
 * resets the port, loads the port logic and tests the link. The destructor withdraws the grant and
 * leaves the link at kNoBox unless commit was called.
 */
#include "procedures/link_attempt.h"

#include "blocks/config_loaders.h"
#include "bus/bus.h"
#include "bus/regs.h"
#include "port/port.h"

void aim_link(Link& link, uint16_t port)
{
    link.iolpt = port;
    link.io_status = ctl::kNibbleMode;
    link.io_wait = 0xFF;
}

void release_link(Link& link)
{
    driver_disable_ports(link.iolpt, kPortRange);
    link.iolpt = kNoBox;
}

LinkAttempt::LinkAttempt(Link& link, uint16_t port) : link_(link), port_(port)
{
    aim_link(link_, port_);
    driver_enable_ports(port_, kPortRange);
}

LinkAttempt::~LinkAttempt()
{
    // A committed attempt keeps both the grant and the link's port for the caller.
    if (committed_)
        return;
    // the grant of this attempt's port, whatever the link was set to since
    link_.iolpt = port_;
    release_link(link_);
}

bool LinkAttempt::open(const Registration& reg, const char* lpt_file)
{
    port_reset();
    (void)load_port_logic(reg, lpt_file, 0);
    return link_test() != 0;
}
