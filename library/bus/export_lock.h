// One process-wide recursive lock around every export: two threads calling
// the library never interleave their bus cycles. Recursive, because the
// message sink and the host hooks run with it held, on the caller's thread,
// and may call the library again. The per-port-access path takes no lock.
// While it is held, the thread formats and reads numbers in the C locale.
#pragma once
#include <mutex>

#include "platform/c_numbers.h"

std::recursive_mutex& export_mutex();

class ExportLock {
public:
    ExportLock() : hold_(export_mutex()) {}
    ExportLock(const ExportLock&) = delete;
    ExportLock& operator=(const ExportLock&) = delete;

private:
    std::lock_guard<std::recursive_mutex> hold_;
    CNumbers numbers_;
};
