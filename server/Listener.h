#pragma once
// The HTTP/1.1 listener of the score service (Boost.Beast over Asio): keep-alive connections served
// by several threads, time limits per connection, limits on headers and bodies, and a graceful
// stop in which requests already received are answered before the connection closes.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ScoreService.h"

namespace scores {

struct ListenerConfig {
    std::string host;        // address to listen on
    std::uint16_t port = 0;  // 0 picks a free port
    int threads = 1;
    std::chrono::milliseconds requestTimeout{10000};  // a request must arrive whole within this
    std::chrono::milliseconds idleTimeout{60000};     // a kept-alive connection may wait this long
    // Called with one line per answered request (method, path, status, time), and one per failed
    // accept.
    std::function<void(const std::string&)> log;
};

class Listener {
  public:
    Listener(ListenerConfig config, ScoreService& service);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Binds and starts listening; throws when the address cannot be bound.
    void start();
    // The port actually bound (useful with port 0).
    std::uint16_t port() const;
    // Serves on the configured threads until stop() (or SIGTERM/SIGINT when `onSignals`), then
    // returns once every connection has finished its request in flight.
    void run(bool onSignals);
    // Stops accepting, lets requests in flight finish and closes idle connections. Any thread.
    void stop();

    struct Impl;  // the connections' shared state (Listener.cpp)

  private:
    std::unique_ptr<Impl> impl_;
};

// What the listener makes of the bytes one connection sends, without a socket: each request read
// with the listener's limits, answered by the service and written as the listener writes it, until
// the bytes run out or an answer closes the connection. Returns the bytes written back.
std::string answerBytes(std::string_view received, ScoreService& service, const std::string& client);

}  // namespace scores
