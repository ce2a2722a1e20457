// SPDX-License-Identifier: GPL-3.0-or-later
#include "delayproxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <string>

namespace ZelvoraBench {

namespace {

using Clock = std::chrono::steady_clock;

// Connections a benchmark opens at once are few; more are refused.
constexpr size_t maxConnections = 16;
// A direction whose held bytes reach this stops reading until they drain.
constexpr size_t maxHeldBytes = 16 * 1024 * 1024;

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// The new flag is added to those the socket already has, so none is lost. TCP_NODELAY sends small
// chunks at once; otherwise the kernel could hold them back and add a wait beyond the proxy's own
// delay.
void nonblocking(int socket)
{
    ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) | O_NONBLOCK);
    const int one = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// One direction: chunks read and held until due, then the bytes on their
// way out.
struct Direction {
    int from = -1;
    int to = -1;
    // Each chunk is stored with the time it falls due, oldest first.
    std::deque<std::pair<Clock::time_point, std::string>> held{};
    // Sum of the chunk sizes in held. It must change with every push and pop, because forward
    // stops reading by it; bytes already moved to out are not counted.
    size_t heldBytes = 0;
    std::string out{};
    bool ended = false; // the source closed

    // Moves the due chunks to out.
    void release(Clock::time_point now)
    {
        // Every chunk waits the same delay on a steady clock, so due times never decrease and
        // looking at the front is enough.
        while (!held.empty() && held.front().first <= now) {
            out += held.front().second;
            heldBytes -= held.front().second.size();
            held.pop_front();
        }
    }
    bool done() const { return ended && held.empty() && out.empty(); }
};

} // namespace

// Each direction waits half the round trip: 40 ms gives 20 ms each way. If any socket step fails,
// m_port stays 0 and no thread is started.
DelayProxy::DelayProxy(int targetPort, int roundTripMs)
    : m_targetPort(targetPort), m_delayMs(roundTripMs / 2)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the kernel choose a free one; getsockname then writes the chosen port back into
    // address.
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (m_listener < 0 ||
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 8) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { accept(); });
}

DelayProxy::~DelayProxy()
{
    m_stop = true;
    // The acceptor goes first, since it alone adds to m_connections; after that the vector can be
    // walked without the lock. The listener is closed last, when nothing polls it any more.
    if (m_acceptor.joinable())
        m_acceptor.join();
    for (std::thread& connection : m_connections)
        connection.join();
    if (m_listener >= 0)
        ::close(m_listener);
}

DelayProxy::Counts DelayProxy::counts() const
{
    // Each counter is read on its own, so the three belong to one moment only while no traffic
    // passes.
    return {m_roundTrips.load(), m_toServer.load(), m_fromServer.load()};
}

void DelayProxy::resetCounts()
{
    m_roundTrips = 0;
    m_toServer = 0;
    m_fromServer = 0;
}

void DelayProxy::accept()
{
    while (!m_stop) {
        pollfd entry{m_listener, POLLIN, 0};
        // The wait is cut at 100 ms so that a stop is noticed even when no client comes.
        if (::poll(&entry, 1, 100) <= 0)
            continue;
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0)
            continue;
        const std::lock_guard lock(m_mutex);
        // The limit looks at m_live and not at the size of m_connections, where finished threads
        // stay until the destructor joins them.
        if (m_live >= static_cast<int>(maxConnections)) {
            ::close(client);
            continue;
        }
        ++m_live;
        m_connections.emplace_back([this, client] {
            forward(client);
            --m_live;
        });
    }
}

void DelayProxy::forward(int client)
{
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in target = loopback(m_targetPort);
    if (server < 0 ||
        ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        if (server >= 0)
            ::close(server);
        ::close(client);
        return;
    }
    nonblocking(client);
    nonblocking(server);
    Direction up{client, server};
    Direction down{server, client};
    bool lastFromClient = false;
    const auto delay = std::chrono::milliseconds(m_delayMs);
    char buffer[64 * 1024];
    while (!m_stop && !(up.done() && down.done()) && !(up.ended && down.ended)) {
        const Clock::time_point now = Clock::now();
        up.release(now);
        down.release(now);
        // Entry 0 is the client and entry 1 the server, so each is the source of one direction and
        // the sink of the other. POLLOUT is asked for only with bytes to send: an idle socket is
        // nearly always writable, and poll would return at once, again and again.
        pollfd entries[2] = {{client, 0, 0}, {server, 0, 0}};
        for (Direction* d : {&up, &down}) {
            pollfd& source = entries[d == &up ? 0 : 1];
            pollfd& sink = entries[d == &up ? 1 : 0];
            if (!d->ended && d->heldBytes < maxHeldBytes)
                source.events |= POLLIN;
            if (!d->out.empty())
                sink.events |= POLLOUT;
        }
        // Sleeps until the next chunk is due, 100 ms at most. Rounding up matters: 7.2 ms left
        // becomes 8, while 7 would wake too early and then spin on zero timeouts.
        int timeoutMs = 100;
        for (const Direction* d : {&up, &down})
            if (!d->held.empty())
                timeoutMs = std::min<int>(
                    timeoutMs, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(
                                                    d->held.front().first - now)
                                                    .count()));
        if (::poll(entries, 2, std::max(timeoutMs, 0)) < 0 && errno != EINTR)
            break;
        bool broken = false;
        for (Direction* d : {&up, &down}) {
            const pollfd& source = entries[d == &up ? 0 : 1];
            const pollfd& sink = entries[d == &up ? 1 : 0];
            // poll reports POLLHUP and POLLERR even when not asked for; recv then tells whether
            // bytes remain or the side has ended.
            if (source.revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t got = ::recv(d->from, buffer, sizeof buffer, 0);
                if (got > 0) {
                    if (d == &up) {
                        m_toServer += got;
                        lastFromClient = true;
                    } else {
                        m_fromServer += got;
                        // Only the first chunk after the client has sent counts: two chunks up and
                        // three down make one round trip.
                        if (lastFromClient)
                            ++m_roundTrips;
                        lastFromClient = false;
                    }
                    // The clock is read again because now was taken before poll, which may have
                    // slept.
                    d->held.emplace_back(Clock::now() + delay,
                                         std::string(buffer, static_cast<size_t>(got)));
                    d->heldBytes += static_cast<size_t>(got);
                } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                    d->ended = true;
                }
            }
            if ((sink.revents & POLLOUT) && !d->out.empty()) {
                // MSG_NOSIGNAL turns a write to a closed peer into an error return; a SIGPIPE
                // would end the whole benchmark. A partial send leaves the rest in out for the
                // next pass.
                const ssize_t sent = ::send(d->to, d->out.data(), d->out.size(), MSG_NOSIGNAL);
                if (sent > 0)
                    d->out.erase(0, static_cast<size_t>(sent));
                else if (sent < 0 && errno != EAGAIN && errno != EINTR)
                    broken = true;
            }
        }
        if (broken)
            break;
        // A side that closed and whose bytes have all gone ends the other.
        if (up.done() || down.done())
            break;
    }
    ::close(client);
    ::close(server);
}

} // namespace ZelvoraBench
