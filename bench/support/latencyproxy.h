#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

// A TCP relay on 127.0.0.1 between a database client and its server, for measuring what network
// latency does to an action. Every chunk the client sends reaches the server `delay` later (the
// answers pass at once), so each round trip of the wire protocol costs one delay more.
//
// It also counts round trips: the client sending after the server has answered (or sending for
// the first time on a connection) starts a new one. Requests the client library defers and sends
// together with the next one count once, as they cost once.
//
// One thread with poll(); the caller needs no event loop. Several connections at a time.
class LatencyProxy
{
public:
    // Listens on a free port of 127.0.0.1 and forwards to targetHost:targetPort (numeric IPv4).
    LatencyProxy(const std::string &targetHost, int targetPort,
                 std::chrono::microseconds delay = std::chrono::microseconds(0));
    ~LatencyProxy();
    LatencyProxy(const LatencyProxy &) = delete;
    LatencyProxy &operator=(const LatencyProxy &) = delete;

    int Port() const { return m_port; }
    void SetDelay(std::chrono::microseconds delay) { m_delayUs = delay.count(); }
    std::chrono::microseconds Delay() const { return std::chrono::microseconds(m_delayUs.load()); }

    std::uint64_t RoundTrips() const { return m_roundTrips; }
    std::uint64_t BytesToServer() const { return m_bytesToServer; }
    std::uint64_t BytesToClient() const { return m_bytesToClient; }
    void ResetCounts();

private:
    struct Connection;
    void Loop();

    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    std::string m_targetHost;
    int m_targetPort = 0;
    std::atomic<std::int64_t> m_delayUs{0};
    std::atomic<std::uint64_t> m_roundTrips{0};
    std::atomic<std::uint64_t> m_bytesToServer{0};
    std::atomic<std::uint64_t> m_bytesToClient{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
