/*
 * Accepts TCP clients for the instrument and serves each on its own detached thread with its own
 * Session, turning LF-ended messages into replies. open() must run before run(); it takes the
 * listening sockets systemd passed, or else binds the listen address. run() polls the listeners
 * together with a wake pipe, filters each new client by the allow list and the client limit, and
 * records its socket in a set guarded by a mutex. stop() sets a flag and writes to the pipe. run()
 * then shuts every client socket down and waits on a condition variable until each client thread
 * has removed its socket.
 */
#include "server.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <sys/time.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include <systemd/sd-daemon.h>

namespace scpid {

namespace {

int g_wake[2] = {-1, -1};            // a byte written here ends run()
// Read by run and every client thread and set by stop, so it is atomic.
std::atomic<bool> g_stopping{false};

std::string peer_text(const sockaddr_storage& sa)
{
    char host[INET6_ADDRSTRLEN] = "?";
    int port = 0;
    if (sa.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&sa);
        ::inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
        port = ntohs(a->sin_port);
        return std::string(host) + ":" + std::to_string(port);
    }
    if (sa.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&sa);
        ::inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
        port = ntohs(a->sin6_port);
        // IPv6 addresses are bracketed so the port's colon stays unambiguous, as in "[::1]:5025";
        // other families print "?".
        return "[" + std::string(host) + "]:" + std::to_string(port);
    }
    return "?";
}

// Writes all of data; false when the client is gone or does not read.
bool send_all(int fd, const std::string& data, int timeout_ms)
{
    size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A blocking send also returns EAGAIN once SO_SNDTIMEO expires; poll then waits up to
        // timeout_ms more for room before giving up.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, timeout_ms) <= 0)
                return false;
            continue;
        }
        // Any other error, or a send that returns 0, ends the write.
        return false;
    }
    return true;
}

// The clients being served: their sockets are shut down when the server stops.
struct Clients {
    std::mutex m;
    // Signalled when fds becomes empty, so that run can return.
    std::condition_variable none_left;
    // Holds each accepted socket until its thread ends; run compares its size with max_clients.
    std::set<int> fds;
};
Clients g_clients;

}  // namespace

std::optional<AllowEntry> parse_allow(const std::string& text)
{
    AllowEntry e;
    std::string addr = text;
    const size_t slash = text.find('/');
    // -1 means no "/N" was given, and the entry then covers a single host of 32 or 128 bits.
    int prefix = -1;
    if (slash != std::string::npos) {
        addr = text.substr(0, slash);
        const std::string p = text.substr(slash + 1);
        const auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), prefix);
        if (p.empty() || ec != std::errc() || end != p.data() + p.size())
            return std::nullopt;
    }
    // IPv4 is tried first. The address bytes go straight into e.addr in network order: 4 bytes for
    // IPv4 and 16 for IPv6.
    if (::inet_pton(AF_INET, addr.c_str(), e.addr) == 1) {
        e.family = AF_INET;
        e.prefix = prefix < 0 ? 32 : prefix;
        if (e.prefix > 32)
            return std::nullopt;
    } else if (::inet_pton(AF_INET6, addr.c_str(), e.addr) == 1) {
        e.family = AF_INET6;
        e.prefix = prefix < 0 ? 128 : prefix;
        if (e.prefix > 128)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    return e;
}

bool split_listen(const std::string& text, std::string* host, int* port)
{
    // The last ':' separates host and port, so IPv6 colons stay in the host: "[::1]:5025" gives
    // host "::1" and port 5025, and ":5025" with no host is refused.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    std::string h = text.substr(0, colon);
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']')
        h = h.substr(1, h.size() - 2);
    else if (h.find(':') != std::string::npos)
        return false;   // an IPv6 address needs brackets
    const std::string p = text.substr(colon + 1);
    int v = -1;
    const auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), v);
    // Port 0 is accepted, so the system picks a free port.
    if (p.empty() || ec != std::errc() || end != p.data() + p.size() || v < 0 || v > 65535)
        return false;
    *host = h;
    *port = v;
    return true;
}

Server::Server(Instrument& instrument, ServerOptions options) : inst_(instrument), options_(std::move(options)) {}

Server::~Server()
{
    // Closes the listening sockets, including those systemd passed; each client socket is closed
    // by its own thread.
    for (int fd : listeners_)
        ::close(fd);
}

bool Server::open(std::string* error)
{
    // socket activation: the sockets systemd opened for us
    const int n = sd_listen_fds(1);
    if (n > 0) {
        // systemd's descriptors start at SD_LISTEN_FDS_START; only listening stream sockets are
        // kept, and any others are ignored.
        for (int fd = SD_LISTEN_FDS_START; fd < SD_LISTEN_FDS_START + n; ++fd)
            if (sd_is_socket(fd, AF_UNSPEC, SOCK_STREAM, 1) > 0)
                listeners_.push_back(fd);
        if (listeners_.empty()) {
            *error = "systemd passed no listening stream socket";
            return false;
        }
        bound_ = "the sockets of systemd";
        return true;
    }
    std::string host;
    int port = 0;
    if (!split_listen(options_.listen, &host, &port)) {
        *error = "--listen '" + options_.listen + "': expected ADDRESS:PORT";
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Only numeric addresses and ports are accepted, so no name lookup takes place, and only the
    // first result is bound.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* res = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &res); rc != 0) {
        *error = "--listen '" + options_.listen + "': " + ::gai_strerror(rc);
        return false;
    }
    const int fd = ::socket(res->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = std::string("socket: ") + std::strerror(errno);
        ::freeaddrinfo(res);
        return false;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, res->ai_addr, res->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        *error = options_.listen + ": " + std::strerror(errno);
        ::close(fd);
        ::freeaddrinfo(res);
        return false;
    }
    ::freeaddrinfo(res);
    listeners_.push_back(fd);
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    bound_ = peer_text(sa);
    return true;
}

bool Server::allowed(const void* p) const
{
    // With no entries, every client is allowed.
    if (options_.allow.empty())
        return true;
    const auto* sa = static_cast<const sockaddr_storage*>(p);
    unsigned char addr[16] = {};
    int family = sa->ss_family;
    if (family == AF_INET) {
        std::memcpy(addr, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, 4);
    } else if (family == AF_INET6) {
        std::memcpy(addr, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, 16);
        // an IPv4 client on an IPv6 socket
        static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        // An IPv4-mapped address (::ffff:a.b.c.d) arriving on an IPv6 socket is reduced to its 4
        // IPv4 bytes, so IPv4 entries apply to it.
        if (std::memcmp(addr, kMapped, 12) == 0) {
            std::memmove(addr, addr + 12, 4);
            family = AF_INET;
        }
    } else {
        return false;
    }
    // Entries are tried in order; the first one of the same family whose prefix matches allows the
    // client.
    for (const AllowEntry& e : options_.allow) {
        if (e.family != family)
            continue;
        int bits = e.prefix;
        bool same = true;
        // Whole bytes are compared first, then the leftover high bits. For /12, byte 0 uses mask
        // 0xFF and byte 1 uses 0xF0. A /0 entry compares nothing and so matches every address of
        // its family.
        for (int i = 0; bits > 0 && same; ++i, bits -= 8) {
            const unsigned char mask = bits >= 8 ? 0xFF : static_cast<unsigned char>(0xFF << (8 - bits));
            same = (addr[i] & mask) == (e.addr[i] & mask);
        }
        if (same)
            return true;
    }
    return false;
}

void Server::stop()
{
    // It only stores a flag and writes to a pipe, so it can run from the signal handler that
    // server.h allows.
    g_stopping = true;
    // Before run has made the pipe, only the flag is set; run's loop checks that flag before its
    // first poll.
    if (g_wake[1] >= 0) {
        const char c = 0;
        [[maybe_unused]] const ssize_t n = ::write(g_wake[1], &c, 1);
    }
}

void Server::run()
{
    // The pipe is created once; a later run reuses it.
    if (g_wake[0] < 0 && ::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    std::vector<pollfd> fds;
    for (int fd : listeners_)
        fds.push_back({fd, POLLIN, 0});
    // The wake pipe is last, which is why the accept loop stops one entry short of the end.
    fds.push_back({g_wake[0], POLLIN, 0});
    while (!g_stopping) {
        // There is no timeout; only a connection, the wake byte or a signal wakes the poll.
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (size_t i = 0; i + 1 < fds.size(); ++i) {
            if ((fds[i].revents & POLLIN) == 0)
                continue;
            sockaddr_storage sa{};
            socklen_t len = sizeof sa;
            const int c = ::accept4(fds[i].fd, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
            // A failed accept is skipped and polling goes on.
            if (c < 0)
                continue;
            const std::string peer = peer_text(sa);
            if (!allowed(&sa)) {
                std::fprintf(stderr, "tarvenix-scpid: %s refused (not in --allow)\n", peer.c_str());
                ::close(c);
                continue;
            }
            {
                std::lock_guard<std::mutex> g(g_clients.m);
                // The check and the insert happen under one lock, so exiting client threads cannot
                // change the count between them.
                if (g_clients.fds.size() >= options_.max_clients) {
                    std::fprintf(stderr, "tarvenix-scpid: %s refused (%zu clients already)\n", peer.c_str(),
                                 g_clients.fds.size());
                    ::close(c);
                    continue;
                }
                g_clients.fds.insert(c);
            }
            const int one = 1;
            ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // The thread is detached; run learns that it has ended only through the client set.
            std::thread(&Server::serve_client, this, c, peer).detach();
        }
    }
    // shut every client down and wait for their threads
    std::unique_lock<std::mutex> g(g_clients.m);
    // Shutting a socket down makes its thread's poll and recv return so the thread leaves its
    // loop; the sockets themselves are closed by their threads.
    for (int fd : g_clients.fds)
        ::shutdown(fd, SHUT_RDWR);
    // The wait releases the lock, so the client threads can erase their sockets and notify.
    g_clients.none_left.wait(g, [] { return g_clients.fds.empty(); });
}

void Server::serve_client(int fd, std::string peer)
{
    // Each connection has its own Session, so settings and acquired records are separate from
    // those of other clients.
    Session session(inst_);
    std::string buffer;
    // The default 300 s gives a poll timeout of 300000 ms.
    const int timeout_ms = options_.idle_timeout_s * 1000;
    // a client that stops reading its replies is dropped after the same time
    const timeval send_timeout{options_.idle_timeout_s, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);
    char chunk[16384];
    bool open = true, too_long = false;
    while (open && !g_stopping) {
        pollfd p{fd, POLLIN, 0};
        const int pr = ::poll(&p, 1, timeout_ms);
        if (pr == 0) {
            std::fprintf(stderr, "tarvenix-scpid: %s idle for %d s, dropped\n", peer.c_str(),
                         options_.idle_timeout_s);
            break;
        }
        if (pr < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        // 0 means the peer closed the connection; EINTR and EAGAIN go round the loop again.
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            break;
        if (n < 0)
            continue;
        // Bytes before the new data were already searched for LF, so the search starts at the old
        // end.
        size_t scanned = buffer.size();
        buffer.append(chunk, static_cast<size_t>(n));
        size_t from = 0;
        for (;;) {
            const size_t lf = buffer.find('\n', scanned);
            if (lf == std::string::npos)
                break;
            // An over-long complete message stops processing; the messages before it in the buffer
            // have already been answered.
            if (lf - from > kMaxMessage) {
                too_long = true;
                break;
            }
            std::string_view message(buffer.data() + from, lf - from);
            // A CR before the LF is dropped, so clients that end lines with CRLF work as well.
            if (!message.empty() && message.back() == '\r')
                message.remove_suffix(1);
            const std::string reply = session.execute(message);
            // Commands without a reply send nothing; a failed send ends the connection.
            if (!reply.empty() && !send_all(fd, reply, timeout_ms)) {
                open = false;
                break;
            }
            // from marks the first byte not yet consumed. After the loop the consumed prefix is
            // erased, and a partial message waits for the next recv.
            from = lf + 1;
            scanned = from;
        }
        buffer.erase(0, from);
        // This catches either an over-long complete message or a partial one already past the
        // limit before its LF arrives.
        if (too_long || buffer.size() > kMaxMessage) {
            // the rest of such a message cannot be told from the next one
            session.push_error(-223, "a message is at most 64 KiB");
            std::fprintf(stderr, "tarvenix-scpid: %s sent a message over 64 KiB, closed\n", peer.c_str());
            open = false;
        }
    }
    {
        std::lock_guard<std::mutex> g(g_clients.m);
        // Erasing the socket and notifying under the lock lets run's wait see the set become
        // empty; the socket is closed only after it has left the set.
        g_clients.fds.erase(fd);
        if (g_clients.fds.empty())
            g_clients.none_left.notify_all();
    }
    ::close(fd);
}

}  // namespace scpid
