// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ZelvoraBench {

// A TCP proxy on loopback that holds back every chunk for half a round trip
// in each direction, so that the server benchmarks feel a network's latency.
// It counts the bytes of each direction and the round trips: each time the
// server answers after the client has sent something, one turn. At most a
// few connections at once, each with a thread of its own; it stops with
// the object.
class DelayProxy {
public:
    // Listens on 127.0.0.1 on a port of its own and forwards to
    // 127.0.0.1:targetPort.
    DelayProxy(int targetPort, int roundTripMs);
    ~DelayProxy();
    DelayProxy(const DelayProxy&) = delete;
    DelayProxy& operator=(const DelayProxy&) = delete;

    // 0 when it could not listen.
    int port() const { return m_port; }

    struct Counts {
        std::int64_t roundTrips = 0;
        std::int64_t toServer = 0;
        std::int64_t fromServer = 0;
    };
    Counts counts() const;
    void resetCounts();

private:
    void accept();
    void forward(int client);

    int m_targetPort;
    int m_delayMs; // each way
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_live{0};
    std::atomic<std::int64_t> m_roundTrips{0};
    std::atomic<std::int64_t> m_toServer{0};
    std::atomic<std::int64_t> m_fromServer{0};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<std::thread> m_connections;
};

} // namespace ZelvoraBench
