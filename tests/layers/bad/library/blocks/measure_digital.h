// A device block reaching up into a procedure.
#pragma once
#include "procedures/calib_adjust.h"
