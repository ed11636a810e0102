// A device block reaching up into a procedure.
#pragma once
#include "calib/adjust.h"
