#pragma once
// A small HTTP server on 127.0.0.1 for tests of the web client: each connection reads one request,
// records it, and then does what the test chose (answer, reset, hold the connection open and never
// answer, or answer with a large body). Every connection has its own thread; the destructor wakes
// and joins them all.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace corre_test {

struct HttpReply {
    int status = 200;
    std::string body;
    bool chunked = false;  // no Content-Length: the body is sent in chunks
};

class LoopbackHttpServer {
  public:
    enum class Mode { Answer, Reset, Hold, CloseWithoutAnswer };

    using Reply = HttpReply;

    struct Request {
        std::string head;  // request line and header lines, as received
        std::string body;
        std::vector<std::string> lines() const {
            std::vector<std::string> out;
            std::size_t at = 0;
            while (at < head.size()) {
                const std::size_t end = head.find("\r\n", at);
                if (end == std::string::npos || end == at) break;
                out.push_back(head.substr(at, end - at));
                at = end + 2;
            }
            return out;
        }
    };

    LoopbackHttpServer() {
        if (pipe(stopPipe_) != 0) throw std::runtime_error("pipe");
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 64) != 0)
            throw std::runtime_error("bind/listen");
        socklen_t len = sizeof a;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~LoopbackHttpServer() {
        const char c = 'x';
        (void)!write(stopPipe_[1], &c, 1);
        acceptor_.join();
        std::vector<std::thread> handlers;
        {
            std::lock_guard lock(mutex_);
            handlers.swap(handlers_);
        }
        for (auto& t : handlers)
            t.join();
        close(listen_);
        close(stopPipe_[0]);
        close(stopPipe_[1]);
    }
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

    // What the following connections do.
    void set(Mode mode, Reply reply = {}) {
        std::lock_guard lock(mutex_);
        mode_ = mode;
        reply_ = std::move(reply);
    }
    // Answers by path (the request line's target), falling back to the set reply.
    void route(std::function<Reply(const Request&)> router) {
        std::lock_guard lock(mutex_);
        router_ = std::move(router);
    }

    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Waits (up to a generous limit) until `count` requests arrived / `count` held connections
    // were closed by the client; returns whether it happened.
    bool waitForRequests(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return requests_.size() >= count; });
    }
    // Waits (up to the same limit) for the first request whose request line starts with `line`,
    // and returns it; nothing when none came. Requests are told apart by their line, never by
    // their place in a list that may still grow.
    std::optional<Request> waitForRequest(const std::string& line) {
        std::unique_lock lock(mutex_);
        std::optional<Request> found;
        changed_.wait_for(lock, std::chrono::seconds(60), [&] {
            for (const Request& r : requests_)
                if (r.head.rfind(line, 0) == 0) {
                    found = r;
                    return true;
                }
            return false;
        });
        return found;
    }
    bool waitForClientClosures(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return closedByClient_ >= count; });
    }

    // A port on which nothing listens (bound, then closed again).
    static int freePort() {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        close(s);
        return ntohs(a.sin_port);
    }

  private:
    void acceptLoop() {
        for (;;) {
            pollfd fds[2] = {{listen_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            const int fd = accept(listen_, nullptr, nullptr);
            if (fd < 0) continue;
            std::lock_guard lock(mutex_);
            handlers_.emplace_back([this, fd] { serve(fd); });
        }
    }

    // Waits for the socket to be readable; false when the server stops.
    bool readable(int fd) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        while (poll(fds, 2, -1) < 0) {
        }
        return !fds[1].revents;
    }

    void serve(int fd) {
        Request req;
        std::string data;
        char buf[16384];
        std::size_t headEnd = std::string::npos;
        std::size_t need = 0;
        for (;;) {
            if (headEnd != std::string::npos && data.size() >= headEnd + 4 + need) break;
            if (!readable(fd)) return finish(fd);
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) return finish(fd);
            data.append(buf, static_cast<std::size_t>(n));
            if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
                std::string lower = data.substr(0, headEnd);
                for (char& ch : lower)
                    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                const std::size_t cl = lower.find("content-length:");
                if (cl != std::string::npos) need = std::stoul(lower.substr(cl + 15));
            }
        }
        req.head = data.substr(0, headEnd + 2);
        req.body = data.substr(headEnd + 4, need);
        Mode mode;
        Reply reply;
        {
            std::lock_guard lock(mutex_);
            mode = mode_;
            reply = router_ ? router_(req) : reply_;
            requests_.push_back(req);
        }
        changed_.notify_all();
        switch (mode) {
            case Mode::Answer:
                send(fd, reply);
                break;
            case Mode::Reset: {
                linger l{1, 0};
                setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
                close(fd);  // without a shutdown first: the peer gets a reset, not an orderly end
                return;
            }
            case Mode::Hold:
                // Never answers; ends when the client lets go or the server stops.
                while (readable(fd)) {
                    if (read(fd, buf, sizeof buf) <= 0) {
                        {
                            std::lock_guard lock(mutex_);
                            ++closedByClient_;
                        }
                        changed_.notify_all();
                        break;
                    }
                }
                break;
            case Mode::CloseWithoutAnswer:
                break;
        }
        finish(fd);
    }

    static void writeAll(int fd, const std::string& s) {
        std::size_t at = 0;
        while (at < s.size()) {
            const ssize_t n = ::send(fd, s.data() + at, s.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return;  // the client went away
            at += static_cast<std::size_t>(n);
        }
    }
    static void send(int fd, const Reply& r) {
        std::string head = "HTTP/1.1 " + std::to_string(r.status) + " Status\r\nConnection: close\r\n";
        head += "Content-Type: text/plain\r\n";
        if (r.chunked) {
            writeAll(fd, head + "Transfer-Encoding: chunked\r\n\r\n");
            const std::size_t piece = 8192;
            for (std::size_t at = 0; at < r.body.size(); at += piece) {
                const std::string part = r.body.substr(at, piece);
                char size[32];
                std::snprintf(size, sizeof size, "%zx\r\n", part.size());
                writeAll(fd, size + part + "\r\n");
            }
            writeAll(fd, "0\r\n\r\n");
        } else {
            writeAll(fd, head + "Content-Length: " + std::to_string(r.body.size()) + "\r\n\r\n" + r.body);
        }
    }
    static void finish(int fd) {
        shutdown(fd, SHUT_WR);
        close(fd);
    }

    int listen_ = -1;
    int stopPipe_[2] = {-1, -1};
    int port_ = 0;
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::thread> handlers_;
    std::vector<Request> requests_;
    std::size_t closedByClient_ = 0;
    Mode mode_ = Mode::Answer;
    Reply reply_;
    std::function<Reply(const Request&)> router_;
};

}  // namespace corre_test
