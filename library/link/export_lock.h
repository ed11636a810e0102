// One process-wide recursive lock around every export: two threads calling
// the library never interleave their bus cycles. Recursive, because the
// message sink and the host hooks run with it held, on the caller's thread,
// and may call the library again. The per-port-access path takes no lock.
#pragma once
#include <mutex>

std::recursive_mutex& export_mutex();

class ExportLock {
public:
    ExportLock() : hold_(export_mutex()) {}
    ExportLock(const ExportLock&) = delete;
    ExportLock& operator=(const ExportLock&) = delete;

private:
    std::lock_guard<std::recursive_mutex> hold_;
};
