// Reading the leaderboard of a seeded store (corre-scores-seed) over a loopback socket while runs
// keep arriving, as players meet it: the service in this process (the board of verified runs, 4
// listener threads), one keep-alive client per benchmark, and a writer that posts a new run every
// 10 ms on its own connection throughout.
//
//   CORRE_BENCH_STORE=LOCATION CORRE_BENCH_PLAYERS=N board_bench
//
// LOCATION is an SQLite file or a postgresql:// address that corre-scores-seed filled with N
// players; the players around whom windows are read (the 5th, the middle one, the last one) are
// found by making the same seeded runs again.
//
// Each benchmark's time is the mean answer time; the counters are its p50 and p99 in ms. The
// first one also reports how long opening the store took (reading every board's places into
// memory: "open_s") and the process's resident memory after it ("rss_mb"), and "writes" the runs
// stored during the whole measurement.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "Listener.h"
#include "ScoreProtocol.h"
#include "ScoreService.h"
#include "ScoreStore.h"
#include "StoreSeed.h"

namespace {

// A blocking keep-alive HTTP/1.1 client of one connection.
class Client {
  public:
    explicit Client(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("connect");
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Client() { ::close(fd_); }
    // Sends one request and reads its whole answer; returns the status.
    int call(const std::string& request) {
        for (std::size_t at = 0; at < request.size();) {
            const ssize_t n = ::send(fd_, request.data() + at, request.size() - at, MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("send");
            at += static_cast<std::size_t>(n);
        }
        while (true) {
            const auto end = buffer_.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::size_t length = 0;
                const auto at = buffer_.find("Content-Length: ");
                if (at != std::string::npos && at < end) length = std::stoul(buffer_.substr(at + 16));
                if (buffer_.size() >= end + 4 + length) {
                    const int status = std::stoi(buffer_.substr(9, 3));
                    buffer_.erase(0, end + 4 + length);
                    return status;
                }
            }
            char chunk[65536];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) throw std::runtime_error("recv");
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

  private:
    int fd_ = -1;
    std::string buffer_;
};

std::string get(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

double residentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// The seeded players at the places `places` (0 first) of the board, from the same seeded runs.
std::vector<std::string> seededAt(std::uint32_t players, const std::vector<std::size_t>& places) {
    const auto runs = scores::seedRuns(players, scores::buildSeparator(), 3);
    std::vector<std::pair<std::int64_t, std::size_t>> order;  // (-score, run id): the board's order
    order.reserve(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i)
        order.push_back({-static_cast<std::int64_t>(runs[i].score), i});
    std::sort(order.begin(), order.end());
    std::vector<std::string> names;
    for (std::size_t place : places)
        names.push_back(scores::seedName(runs[order[std::min(place, order.size() - 1)].second].player));
    return names;
}

struct Service {
    std::unique_ptr<scores::ScoreStore> store;
    std::unique_ptr<scores::ScoreService> service;
    std::unique_ptr<scores::Listener> listener;
    std::thread runner, writer;
    std::atomic<bool> writing{true};
    std::atomic<long long> written{0};
    std::uint16_t port = 0;
    double openSeconds = 0, rss = 0;
    std::string fifth, middle, bottom;
    std::string error;

    Service() {
        const char* location = std::getenv("CORRE_BENCH_STORE");
        const char* seeded = std::getenv("CORRE_BENCH_PLAYERS");
        if (!location || !seeded || std::atoll(seeded) <= 0) {
            error =
                "CORRE_BENCH_STORE and CORRE_BENCH_PLAYERS are not set (seed a store with corre-scores-seed)";
            return;
        }
        const auto started = std::chrono::steady_clock::now();
        store = scores::openScoreStore(location, error);
        if (!store) return;
        openSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        rss = residentMegabytes();
        const auto players = static_cast<std::uint32_t>(std::atoll(seeded));
        const auto names = seededAt(players, {4, players / 2, players - 1});
        fifth = names[0];
        middle = names[1];
        bottom = names[2];
        scores::ServiceConfig config{
            engine::Settings::ofBuild().gameIdSeparator, "", "", "http://127.0.0.1/", {0, 0}, nullptr};
        config.board = scores::Board::Verified;
        service = std::make_unique<scores::ScoreService>(std::move(config), *store);
        scores::ListenerConfig lc;
        lc.host = "127.0.0.1";
        lc.threads = 4;
        listener = std::make_unique<scores::Listener>(lc, *service);
        listener->start();
        port = listener->port();
        runner = std::thread([this] { listener->run(false); });
        writer = std::thread([this] {
            Client client(port);
            const std::string separator = scores::buildSeparator();
            std::mt19937 random(std::random_device{}());
            const std::string tag = std::to_string(random() % 1000000);
            for (long long i = 0; writing; ++i) {
                const auto score = static_cast<std::int32_t>(random() % 200000);
                const std::string name = "@writer" + tag + "_" + std::to_string(i);
                const std::string body = scores::newScoreBody(score, name, "2026-12-24T10:00:00",
                                                              "2026-12-24T10:05:00", separator);
                if (client.call("POST /new-score HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                                "application/json\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body) == 200)
                    ++written;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the pace of the writes
            }
        });
    }
    ~Service() {
        writing = false;
        if (writer.joinable()) writer.join();
        if (listener) listener->stop();
        if (runner.joinable()) runner.join();
        if (service) service->stopVerifying();
    }
};

Service& service() {
    static Service s;
    return s;
}

void measure(benchmark::State& state, const std::string& target) {
    Service& s = service();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    Client client(s.port);
    std::vector<double> seconds;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        const int status = client.call(get(target));
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (status != 200) {
            state.SkipWithError(("status " + std::to_string(status) + " for " + target).c_str());
            break;
        }
        state.SetIterationTime(took);
        seconds.push_back(took);
    }
    if (seconds.empty()) return;
    std::sort(seconds.begin(), seconds.end());
    state.counters["p50_ms"] = seconds[seconds.size() / 2] * 1e3;
    state.counters["p99_ms"] = seconds[std::min(seconds.size() - 1, seconds.size() * 99 / 100)] * 1e3;
    state.counters["open_s"] = s.openSeconds;
    state.counters["rss_mb"] = s.rss;
    state.counters["writes"] = static_cast<double>(s.written.load());
}

void BM_Top(benchmark::State& state) {
    measure(state, "/top-scores");
}
void BM_TopLimit1000(benchmark::State& state) {
    measure(state, "/top-scores?limit=1000");
}
void BM_AroundFifth(benchmark::State& state) {
    measure(state, "/top-scores?around=" + scores::percentEncode(service().fifth));
}
void BM_AroundMiddle(benchmark::State& state) {
    measure(state, "/top-scores?around=" + scores::percentEncode(service().middle));
}
void BM_AroundBottom(benchmark::State& state) {
    measure(state, "/top-scores?around=" + scores::percentEncode(service().bottom));
}
void BM_AroundBottomLimit1000(benchmark::State& state) {
    measure(state, "/top-scores?around=" + scores::percentEncode(service().bottom) + "&limit=1000");
}
void BM_Metrics(benchmark::State& state) {
    measure(state, "/metrics");
}

BENCHMARK(BM_Top)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2000);
BENCHMARK(BM_TopLimit1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(500);
BENCHMARK(BM_AroundFifth)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2000);
BENCHMARK(BM_AroundMiddle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2000);
BENCHMARK(BM_AroundBottom)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2000);
BENCHMARK(BM_AroundBottomLimit1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(500);
BENCHMARK(BM_Metrics)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
