/*
 * make_trace_backend opens the file and hands it to a wrapper that closes it when destroyed but
 * does not delete the inner backend. Each line holds the time in microseconds, W or R, the port
 * and the value, all in hex except the time.
 */
#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include "platform/platform.h"
#include "port/backends.h"

namespace {

// Logs every port access, one line each, then forwards it. The file is
// opened for appending so that several processes can share one trace.
class TraceBackend final : public PortBackend {
public:
    TraceBackend(PortBackend* inner, std::FILE* file) : inner_(inner), file_(file) {}
    ~TraceBackend() override { std::fclose(file_); }

    void out(uint16_t port, uint8_t value) override
    {
        std::fprintf(file_, "%" PRIu64 " W %X %02X\n", inner_->now_us(), port, value);
        inner_->out(port, value);
    }
    uint8_t in(uint16_t port) override
    {
        // The time stamp is taken before the read, as for writes, so both mark when the access
        // began.
        const uint64_t t = inner_->now_us();
        const uint8_t v = inner_->in(port);
        std::fprintf(file_, "%" PRIu64 " R %X %02X\n", t, port, v);
        return v;
    }
    void delay(uint32_t n) override { inner_->delay(n); }
    void sleep_ms(uint32_t ms) override
    {
        // Buffered lines are flushed before each sleep, so the trace is up to date whenever the
        // program waits.
        std::fflush(file_);
        inner_->sleep_ms(ms);
    }
    uint32_t tick_ms() override { return inner_->tick_ms(); }
    uint64_t now_us() override { return inner_->now_us(); }
    bool grant(uint16_t first, uint32_t count, bool on) override { return inner_->grant(first, count, on); }

private:
    PortBackend* inner_;
    std::FILE* file_;
};

}  // namespace

std::unique_ptr<PortBackend> make_trace_backend(PortBackend* inner, const char* path)
{
    std::FILE* f = std::fopen(path, "a");
    if (f == nullptr) {
        diagnosticf("cannot open trace file '%s': %s", path, error_text(errno).c_str());
        return nullptr;
    }
    return std::make_unique<TraceBackend>(inner, f);
}
