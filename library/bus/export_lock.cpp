#include "bus/export_lock.h"

std::recursive_mutex& export_mutex()
{
    // constructed at first use, never destroyed: an export called from
    // another library's destructor at exit still finds it
    static std::recursive_mutex* m = new std::recursive_mutex;
    return *m;
}
