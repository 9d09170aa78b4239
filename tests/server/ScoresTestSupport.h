#pragma once
// Helpers of the score service's tests: temporary folders, new-score bodies, a store chosen by
// name (SQLite in a temporary file, or the PostgreSQL server of the test run) and a plain HTTP
// client over a loopback socket.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ScoreProtocol.h"
#include "ScoreStore.h"
#include "engine/Settings.h"

namespace scores_test {

namespace fs = std::filesystem;

// A unique folder under the system temp folder, removed at the end.
class TempDir {
  public:
    TempDir() {
        static std::atomic<int> counter{0};
        path_ = fs::temp_directory_path() /
                ("corre-scores-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

inline std::string separator() {
    return engine::Settings::ofBuild().gameIdSeparator;
}

// A valid body as the game writes it.
inline std::string body(std::int32_t score, const std::string& name,
                        const std::string& start = "2026-12-24T10:00:00",
                        const std::string& end = "2026-12-24T10:05:00") {
    return scores::newScoreBody(score, name, start, end, separator());
}

inline scores::Run run(std::int32_t score, const std::string& name,
                       const std::string& end = "2026-12-24T10:05:00",
                       const std::string& start = "2026-12-24T10:00:00") {
    return {score, name, start, end, scores::gameId(score, name, separator())};
}

// The PostgreSQL server of the test run (scripts/test starts one and exports its address).
inline const char* postgresUrl() {
    return std::getenv("CORRE_SCORES_TEST_POSTGRES");
}

// A fresh, empty database on that server for one test; dropped at the end.
class PostgresDatabase {
  public:
    PostgresDatabase();
    ~PostgresDatabase();
    const std::string& url() const { return url_; }

  private:
    std::string name_;
    std::string url_;
};

// The kinds of store every store test runs on.
enum class StoreKind { Sqlite, Postgres };
inline std::string kindName(const testing::TestParamInfo<StoreKind>& info) {
    return info.param == StoreKind::Sqlite ? "Sqlite" : "Postgres";
}

// One place to keep a store's data for a test: a file or a database.
class StoreLocation {
  public:
    explicit StoreLocation(StoreKind kind) {
        if (kind == StoreKind::Sqlite) {
            dir_.emplace();
            location_ = "sqlite:" + (dir_->path() / "scores.sqlite").string();
        } else {
            database_ = std::make_unique<PostgresDatabase>();
            location_ = database_->url();
        }
    }
    const std::string& location() const { return location_; }
    std::unique_ptr<scores::ScoreStore> open(const scores::StoreOptions& options = {}) const {
        std::string error;
        auto store = scores::openScoreStore(location_, error, options);
        if (!store) throw std::runtime_error("cannot open " + location_ + ": " + error);
        return store;
    }

  private:
    std::optional<TempDir> dir_;
    std::unique_ptr<PostgresDatabase> database_;
    std::string location_;
};

// Skips a test that needs PostgreSQL when the run has none.
#define SKIP_WITHOUT_POSTGRES(kind)                                                \
    if ((kind) == scores_test::StoreKind::Postgres && !scores_test::postgresUrl()) \
    GTEST_SKIP() << "CORRE_SCORES_TEST_POSTGRES is not set (scripts/test starts a server and sets it)"

// A blocking TCP connection to 127.0.0.1 with a time limit on every wait.
// The value of a header in a response's header lines (the status line first), found whatever its
// case, without the spaces after its colon; "" when absent.
inline std::string headerValue(const std::string& headers, std::string name) {
    std::string lower = headers;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto at = lower.find("\r\n" + name + ":");
    if (at == std::string::npos) return "";
    const auto from = at + name.size() + 3;
    std::string value = headers.substr(from, headers.find("\r\n", from) - from);
    while (!value.empty() && value.front() == ' ')
        value.erase(0, 1);
    return value;
}

class Connection {
  public:
    explicit Connection(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Connection() {
        if (fd_ >= 0) ::close(fd_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    bool connected() const { return fd_ >= 0; }

    bool send(const std::string& bytes) {
        std::size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += static_cast<std::size_t>(n);
        }
        return true;
    }

    // What arrives until the peer closes, or until `limit` passes without it closing.
    struct Received {
        std::string bytes;
        bool closed = false;
    };
    Received readUntilClosed(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        Received out;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return out;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[65536];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) {
                out.closed = true;
                return out;
            }
            out.bytes.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // One whole response (headers and a Content-Length body; with `head`, the answer to a HEAD
    // request, the headers only, whatever length they announce); nothing when the peer closed first
    // or nothing complete came within `limit`.
    struct Response {
        int status = 0;
        std::string headers;
        std::string body;
    };
    std::optional<Response> readResponse(std::chrono::milliseconds limit = std::chrono::seconds(20),
                                         bool head = false) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            const auto end = pending_.find("\r\n\r\n");
            if (end != std::string::npos) {
                Response r;
                r.headers = pending_.substr(0, end + 2);
                r.status = std::stoi(pending_.substr(9, 3));
                const std::string announced = head ? "" : headerValue(r.headers, "Content-Length");
                const std::size_t length = announced.empty() ? 0 : std::stoul(announced);
                if (pending_.size() >= end + 4 + length) {
                    r.body = pending_.substr(end + 4, length);
                    pending_.erase(0, end + 4 + length);
                    return r;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[65536];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) return std::nullopt;
            pending_.append(chunk, static_cast<std::size_t>(n));
        }
    }

  private:
    int fd_ = -1;
    std::string pending_;
};

// One request on a connection of its own, and its answer (nothing when it could not be sent or
// no whole answer came).
inline std::optional<Connection::Response> ask(std::uint16_t port, const std::string& request) {
    Connection c(port);
    if (!c.connected() || !c.send(request)) return std::nullopt;
    return c.readResponse();
}

inline std::string get(const std::string& target, bool keepAlive = true) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + (keepAlive ? "" : "Connection: close\r\n") +
           "\r\n";
}
inline std::string post(const std::string& target, const std::string& content) {
    return "POST " + target +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(content.size()) + "\r\n\r\n" + content;
}

// Waits for a condition, checking it again and again until it holds or `limit` passes.
template <typename F>
bool eventually(F condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // between checks, not as the wait itself
    }
    return condition();
}

// Waits until the best run on the board of the service at `port` is verified; `row` is the last
// top row seen.
inline bool topRunVerified(std::uint16_t port, nlohmann::json& row) {
    return eventually([&] {
        Connection c(port);
        c.send(get("/top-scores"));
        const auto r = c.readResponse();
        if (!r || r->status != 200) return false;
        const nlohmann::json board = nlohmann::json::parse(r->body);
        if (board["top_scores"].empty()) return false;
        row = board["top_scores"][0];
        return row["verified"] == true;
    });
}

}  // namespace scores_test
