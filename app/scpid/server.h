// The socket side: listening sockets, the address filter, one thread per
// client reading LF-ended messages and writing each reply whole.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "instrument.h"

namespace scpid {

constexpr size_t kMaxMessage = 64 * 1024;   // longer messages: -223, connection closed

// An address filter entry: "192.0.2.7", "10.0.0.0/8", "::1", "fd00::/8".
struct AllowEntry {
    int family = 0;               // AF_INET or AF_INET6
    unsigned char addr[16] = {};
    int prefix = 0;
};
std::optional<AllowEntry> parse_allow(const std::string& text);
// "127.0.0.1:5025", "[::1]:5025", "0.0.0.0:0": host and port.
bool split_listen(const std::string& text, std::string* host, int* port);

struct ServerOptions {
    std::string listen = "127.0.0.1:5025";
    size_t max_clients = 8;
    std::vector<AllowEntry> allow;    // empty: everyone
    int idle_timeout_s = 300;
};

class Server {
public:
    Server(Instrument& instrument, ServerOptions options);
    ~Server();
    // Listens on the sockets systemd passed, else on options.listen. false
    // with *error when no socket could be had.
    bool open(std::string* error);
    // The address actually bound ("127.0.0.1:40123").
    std::string bound() const { return bound_; }
    // Serves until stop() (also from a signal handler).
    void run();
    static void stop();

private:
    void serve_client(int fd, std::string peer);
    bool allowed(const void* sockaddr) const;

    Instrument& inst_;
    ServerOptions options_;
    std::vector<int> listeners_;
    std::string bound_;
};

}  // namespace scpid
