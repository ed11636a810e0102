// The simulator reaching into the library.
#pragma once
#include "port/port.h"
