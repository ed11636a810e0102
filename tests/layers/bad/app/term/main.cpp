// A front end calling the library itself instead of asking the core.
#include "tarvenix.h"
