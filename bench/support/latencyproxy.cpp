/*
 * Relays TCP connections from a loopback port to the target, holding back what the client sends by
 * a set delay and passing answers on at once, so a request and its answer cost the delay once. A
 * single thread serves all connections in a poll loop: release due chunks, flush, wait, accept,
 * read. The connections belong to that loop alone; callers share only the delay, the counters and
 * the stop flag with it. The listening socket and the wake pipe exist before the thread starts and
 * are closed after it has been joined.
 */
#include "latencyproxy.h"
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <deque>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

// One thread serves every socket, so a single blocking call would stall all connections.
// TCP_NODELAY keeps small writes from being held back on top of the set delay.
void SetNonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Writes what the socket takes now; false when the peer is gone.
bool Flush(int fd, std::string &out)
{
    while (!out.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // would end the process.
        const ssize_t n = send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        if (n > 0) {
            out.erase(0, size_t(n));
            continue;
        }
        // A full socket buffer is no failure: the unsent rest stays in out until poll reports the
        // socket writable.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    }
    return true;
}
}  // namespace

// Owns both descriptors. -1 means not opened, so a half-built connection can be destroyed as well.
struct LatencyProxy::Connection {
    int client = -1;
    int server = -1;
    struct Chunk {
        Clock::time_point due;
        std::string data;
    };
    std::deque<Chunk> delayed;  // client -> server, waiting for their time
    // Bytes whose delay is over, waiting only for the socket to take them.
    std::string toServer;
    std::string toClient;
    bool clientTurn = false;  // the client has sent since the server last answered
    // Only marks the connection; it is removed at the start of the next pass, so indices stay
    // matched to the poll entries during a pass.
    bool closed = false;
    ~Connection()
    {
        if (client >= 0)
            close(client);
        if (server >= 0)
            close(server);
    }
};

LatencyProxy::LatencyProxy(const std::string &targetHost, int targetPort, std::chrono::microseconds delay)
    : m_targetHost(targetHost), m_targetPort(targetPort), m_delayUs(delay.count())
{
    m_listen = socket(AF_INET, SOCK_STREAM, 0);
    if (m_listen < 0)
        throw std::runtime_error("proxy: no socket");
    const int one = 1;
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which getsockname reads back below.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(m_listen, 16) != 0 ||
        getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        // The destructor does not run when a constructor throws, so the descriptor is closed by
        // hand.
        close(m_listen);
        throw std::runtime_error("proxy: cannot listen on 127.0.0.1");
    }
    m_port = ntohs(addr.sin_port);
    // A client may be gone again between poll and accept; a blocking accept would then hang the
    // loop.
    SetNonBlocking(m_listen);
    if (pipe(m_wake) != 0) {
        close(m_listen);
        throw std::runtime_error("proxy: no pipe");
    }
    // Started last, since the loop uses the listening socket and the pipe straight away.
    m_thread = std::thread([this] { Loop(); });
}

LatencyProxy::~LatencyProxy()
{
    m_stop = true;
    const char c = 0;
    // The flag alone would not end a poll that waits without a time-out; the byte in the pipe
    // wakes it.
    [[maybe_unused]] const ssize_t n = write(m_wake[1], &c, 1);
    m_thread.join();
    close(m_wake[0]);
    close(m_wake[1]);
    close(m_listen);
}

// The turn state of open connections is left alone: a client in the middle of sending is not
// counted again until the server has answered.
void LatencyProxy::ResetCounts()
{
    m_roundTrips = 0;
    m_bytesToServer = 0;
    m_bytesToClient = 0;
}

void LatencyProxy::Loop()
{
    std::vector<std::unique_ptr<Connection>> connections;
    std::vector<pollfd> fds;
    char buffer[65536];
    while (!m_stop) {
        // Delayed chunks whose time has come go out; the earliest still waiting sets the time-out.
        const Clock::time_point now = Clock::now();
        int timeoutMs = -1;
        for (auto &c : connections) {
            while (!c->delayed.empty() && c->delayed.front().due <= now) {
                c->toServer += c->delayed.front().data;
                c->delayed.pop_front();
            }
            if (!c->delayed.empty()) {
                const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(c->delayed.front().due - now);
                // Rounds up, so 1500 us waits 2 ms. Rounding down would wake the loop too early
                // and let it spin with a time-out of 0 until the chunk is due.
                const int ms = int((wait.count() + 999) / 1000);
                timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
            }
            if (!Flush(c->server, c->toServer) || !Flush(c->client, c->toClient))
                c->closed = true;
        }
        std::erase_if(connections, [](const auto &c) { return c->closed; });

        fds.clear();
        // Entry 0 is the pipe, 1 the listening socket; connection i has its client at 2 + 2 * i
        // and its server right after.
        fds.push_back({m_wake[0], POLLIN, 0});
        fds.push_back({m_listen, POLLIN, 0});
        for (auto &c : connections) {
            // POLLOUT is asked for only with bytes pending. An idle socket is nearly always
            // writable, and poll would return at once every time.
            fds.push_back({c->client, short(POLLIN | (c->toClient.empty() ? 0 : POLLOUT)), 0});
            fds.push_back({c->server, short(POLLIN | (c->toServer.empty() ? 0 : POLLOUT)), 0});
        }
        if (poll(fds.data(), fds.size(), timeoutMs) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents & POLLIN)
            break;
        if (fds[1].revents & POLLIN) {
            const int client = accept(m_listen, nullptr, nullptr);
            if (client >= 0) {
                auto c = std::make_unique<Connection>();
                c->client = client;
                c->server = socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in target{};
                target.sin_family = AF_INET;
                target.sin_port = htons(uint16_t(m_targetPort));
                inet_pton(AF_INET, m_targetHost.c_str(), &target.sin_addr);
                // The socket is still blocking here, so the result is known at once. On failure c
                // goes out of scope and closes both descriptors.
                if (c->server >= 0 && connect(c->server, reinterpret_cast<sockaddr *>(&target), sizeof target) == 0) {
                    SetNonBlocking(c->client);
                    SetNonBlocking(c->server);
                    connections.push_back(std::move(c));
                }
            }
        }
        const size_t count = connections.size();
        // A connection accepted in this pass has no poll entries yet. With two old and one new
        // there are 6 entries, and i = 2 would need index 7, so it waits for the next pass.
        for (size_t i = 0; i < count && 2 + 2 * i + 1 < fds.size(); ++i) {
            Connection &c = *connections[i];
            const pollfd &cfd = fds[2 + 2 * i];
            const pollfd &sfd = fds[2 + 2 * i + 1];
            // Hang-ups and errors also go through recv, whose result of 0 or an error marks the
            // connection closed.
            if (cfd.revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = recv(c.client, buffer, sizeof buffer, 0);
                if (n > 0) {
                    // Counts only the first bytes after an answer: three sends, a reply and one
                    // more send make two round trips.
                    if (!c.clientTurn) {
                        c.clientTurn = true;
                        ++m_roundTrips;
                    }
                    m_bytesToServer += uint64_t(n);
                    const auto delay = std::chrono::microseconds(m_delayUs.load());
                    // Even without a delay, new bytes must queue behind chunks still waiting from
                    // a longer delay, or they would overtake them.
                    if (delay.count() == 0 && c.delayed.empty())
                        c.toServer.append(buffer, size_t(n));
                    else
                        c.delayed.push_back({Clock::now() + delay, std::string(buffer, size_t(n))});
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    c.closed = true;
                }
            }
            if (sfd.revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = recv(c.server, buffer, sizeof buffer, 0);
                if (n > 0) {
                    c.clientTurn = false;
                    m_bytesToClient += uint64_t(n);
                    // Goes out in the flush at the start of the next pass, which follows without a
                    // wait.
                    c.toClient.append(buffer, size_t(n));
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    c.closed = true;
                }
            }
        }
    }
}
