// The simulator reaching into the library.
#pragma once
#include "link/port.h"
