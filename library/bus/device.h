// The one Device of the process, behind the exports. The exports hand its
// records to the internals; besides them only the bus cycles (its link: a
// register cycle must cost no more than the port accesses it makes) and the
// message channel (its sink) reach it here.
#pragma once
#include "bus/state.h"

extern Device g_device;

// The link the bus cycles drive.
inline Link& bus_link() { return g_device.link; }
