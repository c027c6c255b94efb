#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_port.h"

namespace test_support {

// What a FaultProxy does to the bytes a server sends back on a connection. Built declaratively:
// stallAfter(1 << 20, 10min), stallForeverAfter(256 << 10).onEveryConnection().
struct FaultCue {
    enum class Action { PassThrough, Drop, Stall };
    static constexpr std::chrono::milliseconds kForever{-1};

    Action action = Action::PassThrough;
    // Response bytes forwarded on the connection before the fault.
    std::int64_t afterBytes = 0;
    // How long a stall lasts; kForever: until the client leaves or the proxy goes.
    std::chrono::milliseconds stallFor{0};
    // false: once, on the first connection whose response reaches afterBytes (a client's short
    // header-only probes never do); true: on every connection.
    bool everyConnection = false;

    constexpr FaultCue onEveryConnection() const {
        FaultCue cue = *this;
        cue.everyConnection = true;
        return cue;
    }
};

constexpr FaultCue passThrough() {
    return {};
}
constexpr FaultCue dropAfter(std::int64_t bytes) {
    return {FaultCue::Action::Drop, bytes, {}, false};
}
constexpr FaultCue stallAfter(std::int64_t bytes, std::chrono::milliseconds duration) {
    return {FaultCue::Action::Stall, bytes, duration, false};
}
constexpr FaultCue stallForeverAfter(std::int64_t bytes) {
    return stallAfter(bytes, FaultCue::kForever);
}

// What one connection through the proxy saw.
struct ProxiedConnection {
    using Clock = std::chrono::steady_clock;
    Clock::time_point accepted;
    std::optional<Clock::time_point> firstResponseByte;
    std::optional<Clock::time_point> faulted;  // when the cue struck
    std::int64_t responseBytes = 0;            // forwarded to the client
};

// A TCP proxy on loopback in front of a loopback server that injects the network faults of its
// cue and counts what it forwards per connection. Each connection has a thread of its own; the
// destructor stops and joins them all, stalled ones included.
class FaultProxy {
public:
    FaultProxy(int serverPort, FaultCue cue) : serverPort_(serverPort), cue_(cue) {}
    ~FaultProxy() {
        if (stop_ >= 0) {
            const std::uint64_t one = 1;
            // An eventfd stays readable once written: every thread's poll sees it.
            [[maybe_unused]] const ssize_t written = write(stop_, &one, sizeof one);
        }
        if (acceptor_.joinable()) {
            acceptor_.join();
        }
        for (std::thread& connection : connectionThreads_) {
            connection.join();
        }
        for (const int fd : {listener_, stop_}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    // Listens on a loopback port of the system's choice; false when that failed.
    bool start() {
        stop_ = eventfd(0, EFD_CLOEXEC);
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopbackAddress(0);
        socklen_t length = sizeof address;
        if (stop_ < 0 || listener_ < 0 ||
            bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, kBacklog) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return false;
        }
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
        return true;
    }

    int port() const { return port_; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    // The connections so far, in the order they were accepted.
    std::vector<ProxiedConnection> connections() const {
        const std::lock_guard lock(mutex_);
        return connections_;
    }

private:
    using Clock = ProxiedConnection::Clock;
    static constexpr int kBacklog = 64;
    static constexpr std::size_t kChunkBytes = 64 * 1024;

    // Bytes on their way in one direction.
    struct Pending {
        std::string bytes;
        std::size_t sent = 0;
        bool empty() const { return sent == bytes.size(); }
    };

    // Closes a socket on every path of a connection thread.
    struct Socket {
        int fd = -1;
        ~Socket() {
            if (fd >= 0) {
                close(fd);
            }
        }
    };

    // Only the acceptor thread touches connectionThreads_ until the destructor has joined it.
    void acceptLoop() {
        for (;;) {
            pollfd ready[2] = {{stop_, POLLIN, 0}, {listener_, POLLIN, 0}};
            if (poll(ready, 2, -1) < 0 && errno != EINTR) {
                return;
            }
            if (ready[0].revents != 0) {
                return;
            }
            if (ready[1].revents == 0) {
                continue;
            }
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client < 0) {
                continue;
            }
            std::size_t index = 0;
            {
                const std::lock_guard lock(mutex_);
                index = connections_.size();
                connections_.push_back({Clock::now(), {}, {}, 0});
            }
            connectionThreads_.emplace_back([this, client, index] { forward(client, index); });
        }
    }

    void forward(int clientFd, std::size_t index) {
        Socket client{clientFd};
        Socket server{socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
        const sockaddr_in address = loopbackAddress(serverPort_);
        if (server.fd < 0 ||
            connect(server.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            return;
        }
        fcntl(server.fd, F_SETFL, fcntl(server.fd, F_GETFL) | O_NONBLOCK);

        Pending toServer;
        Pending toClient;
        std::int64_t fromServer = 0;
        bool armed = cue_.action != FaultCue::Action::PassThrough;
        bool serverDone = false;
        bool stalled = false;
        Clock::time_point stallEnd;
        for (;;) {
            if (stalled && cue_.stallFor != FaultCue::kForever && Clock::now() >= stallEnd) {
                stalled = false;
            }
            if (armed && fromServer >= cue_.afterBytes && toClient.empty()) {
                armed = false;
                if (cue_.everyConnection || !fired_.exchange(true)) {
                    record(index, [](ProxiedConnection& seen) { seen.faulted = Clock::now(); });
                    if (cue_.action == FaultCue::Action::Drop) {
                        shutdown(client.fd, SHUT_WR);
                        return;
                    }
                    stalled = true;
                    stallEnd = Clock::now() + cue_.stallFor;
                }
            }
            if (serverDone && toClient.empty()) {
                shutdown(client.fd, SHUT_WR);
                return;
            }
            // A socket with nothing to do is left out of the poll, so that a hang-up it reports
            // cannot spin the loop while the other side catches up.
            const short clientEvents =
                (toServer.empty() ? POLLIN : 0) | (toClient.empty() ? 0 : POLLOUT);
            const short serverEvents = (toClient.empty() && !stalled && !serverDone ? POLLIN : 0) |
                                       (toServer.empty() ? 0 : POLLOUT);
            pollfd ready[3] = {{stop_, POLLIN, 0},
                               {clientEvents ? client.fd : -1, clientEvents, 0},
                               {serverEvents ? server.fd : -1, serverEvents, 0}};
            int timeoutMs = -1;
            if (stalled && cue_.stallFor != FaultCue::kForever) {
                timeoutMs = static_cast<int>(std::max<std::int64_t>(
                    0,
                    std::chrono::duration_cast<std::chrono::milliseconds>(stallEnd - Clock::now())
                        .count()));
            }
            if (poll(ready, 3, timeoutMs) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            if (ready[0].revents != 0) {
                return;
            }
            if (ready[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                if (clientEvents & POLLIN) {
                    // The client hung up or failed: the exchange is over.
                    if (!receive(client.fd, toServer, kChunkBytes)) {
                        return;
                    }
                } else if (ready[1].revents & (POLLHUP | POLLERR)) {
                    return;
                }
            }
            if ((ready[1].revents & POLLOUT) && !send(client.fd, toClient, index)) {
                return;
            }
            if (ready[2].revents & (POLLIN | POLLHUP | POLLERR)) {
                std::size_t limit = kChunkBytes;
                if (armed) {
                    limit = std::min<std::size_t>(
                        limit, static_cast<std::size_t>(cue_.afterBytes - fromServer));
                }
                if (serverEvents & POLLIN) {
                    serverDone = !receive(server.fd, toClient, limit);
                    fromServer += static_cast<std::int64_t>(toClient.bytes.size());
                } else if (ready[2].revents & (POLLHUP | POLLERR)) {
                    return;
                }
            }
            if ((ready[2].revents & POLLOUT) && !send(server.fd, toServer, SIZE_MAX)) {
                return;
            }
        }
    }

    // Reads what is there into an emptied buffer; false at end of stream or on an error.
    static bool receive(int fd, Pending& into, std::size_t limit) {
        into.bytes.resize(limit);
        into.sent = 0;
        const ssize_t got = recv(fd, into.bytes.data(), limit, 0);
        into.bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return got > 0 || (got < 0 && (errno == EAGAIN || errno == EINTR));
    }

    // Sends what it can; false when the peer is gone. Response bytes (index of the connection
    // given) are counted as they go out.
    bool send(int fd, Pending& from, std::size_t index) {
        const ssize_t sent =
            ::send(fd, from.bytes.data() + from.sent, from.bytes.size() - from.sent, MSG_NOSIGNAL);
        if (sent < 0) {
            return errno == EAGAIN || errno == EINTR;
        }
        from.sent += static_cast<std::size_t>(sent);
        if (index != SIZE_MAX) {
            record(index, [sent](ProxiedConnection& seen) {
                if (!seen.firstResponseByte) {
                    seen.firstResponseByte = Clock::now();
                }
                seen.responseBytes += sent;
            });
        }
        return true;
    }

    template <typename Change>
    void record(std::size_t index, Change change) {
        const std::lock_guard lock(mutex_);
        change(connections_[index]);
    }

    const int serverPort_;
    const FaultCue cue_;
    int port_ = -1;
    int listener_ = -1;
    int stop_ = -1;
    std::atomic<bool> fired_{false};
    std::thread acceptor_;
    std::vector<std::thread> connectionThreads_;
    // Written by the acceptor and the connection threads, read by the test.
    mutable std::mutex mutex_;
    std::vector<ProxiedConnection> connections_;
};

}  // namespace test_support
