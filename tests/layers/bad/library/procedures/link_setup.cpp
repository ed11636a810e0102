// A procedure reaching the one Device instead of taking the records it needs.
#include "bus/device.h"
