// The score service while its store reads are slow: the real listener and service on loopback over
// a store whose reads take 10 s (or give up at their deadline, as the real stores do), 32 clients
// on keep-alive connections asking 1,000-row pages of every board (the whole board, the verified
// board, around a name) as fast as they are answered, and one more client timing /healthz. Each
// iteration is one /healthz request; the counters give its latency percentiles and what the slow
// readers were answered.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "Listener.h"
#include "ScoreProtocol.h"
#include "ScoreService.h"
#include "SqliteScoreStore.h"
#include "engine/Settings.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reads of the board and look-ups of runs take `slowness`, unless their deadline comes first.
class SlowReadStore final : public scores::ScoreStore {
  public:
    SlowReadStore(scores::ScoreStore& inner, std::chrono::milliseconds slowness)
        : inner_(inner), slowness_(slowness) {}
    void insert(scores::Run run, InsertDone done) override { inner_.insert(std::move(run), std::move(done)); }
    std::vector<scores::BoardRow> top(std::size_t limit) override {
        stall();
        return inner_.top(limit);
    }
    std::optional<std::vector<scores::BoardRow>> around(std::string_view name, std::size_t limit) override {
        stall();
        return inner_.around(name, limit);
    }
    std::vector<scores::BoardRow> topVerified(std::size_t limit) override {
        stall();
        return inner_.topVerified(limit);
    }
    std::optional<std::vector<scores::BoardRow>> aroundVerified(std::string_view name,
                                                                std::size_t limit) override {
        stall();
        return inner_.aroundVerified(name, limit);
    }
    std::optional<scores::StoredVerification> find(const scores::RunKey& key) override {
        stall();
        return inner_.find(key);
    }
    void setVerification(const scores::RunKey& key, std::string_view status,
                         std::string_view reason) override {
        inner_.setVerification(key, status, reason);
    }
    std::int64_t storedRuns() override { return inner_.storedRuns(); }
    std::uint64_t revision() override { return inner_.revision(); }
    void close() override { inner_.close(); }

  private:
    void stall() {
        auto until = Clock::now() + slowness_;
        if (const auto deadline = scores::ReadDeadline::current()) until = std::min(until, *deadline);
        std::this_thread::sleep_until(until);
        if (scores::ReadDeadline::passed()) throw std::runtime_error("the read ran past its deadline");
    }
    scores::ScoreStore& inner_;
    std::chrono::milliseconds slowness_;
};

// A keep-alive HTTP/1.1 client on loopback; answers are read by their Content-Length.
class Client {
  public:
    explicit Client(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect");
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Client() { ::close(fd_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // The status of the answer to GET `target`; 0 when the connection broke.
    int get(const std::string& target) {
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            return 0;
        while (true) {
            const auto end = pending_.find("\r\n\r\n");
            if (end != std::string::npos) {
                const auto at = pending_.find("Content-Length: ");
                const std::size_t length = at < end ? std::stoul(pending_.substr(at + 16)) : 0;
                if (pending_.size() >= end + 4 + length) {
                    const int status = std::stoi(pending_.substr(9, 3));
                    pending_.erase(0, end + 4 + length);
                    return status;
                }
            }
            char chunk[65536];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) return 0;
            pending_.append(chunk, static_cast<std::size_t>(n));
        }
    }

  private:
    int fd_ = -1;
    std::string pending_;
};

void BM_HealthzWhileReadsAreSlow(benchmark::State& state) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("corre-slow-reads-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const engine::Settings settings = engine::Settings::ofBuild();
    {
        scores::SqliteScoreStore inner((dir / "scores.sqlite").string());
        for (int i = 0; i < 2000; ++i) {
            const std::string name = "@slow_" + std::to_string(i);
            inner.insertAndWait({i, name, "2026-12-24T10:00:00", "2026-12-24T10:05:00",
                                 scores::gameId(i, name, settings.gameIdSeparator)});
        }
        SlowReadStore store(inner, std::chrono::seconds(10));
        scores::ServiceConfig config{settings.gameIdSeparator, "", "", "http://127.0.0.1/", {0, 0}, nullptr};
        config.board = scores::Board::All;
        config.reads.budget =
            std::chrono::milliseconds(static_cast<long>(settings.scoresReadBudgetSeconds * 1000));
        scores::ScoreService service(config, store);
        scores::ListenerConfig listen;
        listen.host = "127.0.0.1";
        listen.threads = static_cast<int>(state.range(1));
        scores::Listener listener(listen, service);
        listener.start();
        std::thread serving([&] { listener.run(false); });

        std::atomic<bool> done{false};
        std::atomic<std::int64_t> refused{0}, served{0}, other{0};
        const std::vector<std::string> boards = {"/top-scores?limit=1000",
                                                 "/top-scores?limit=1000&verified=only",
                                                 "/top-scores?limit=1000&around=slow_1000"};
        std::vector<std::thread> readers;
        for (int i = 0; i < state.range(0); ++i)
            readers.emplace_back([&, i] {
                Client client(listener.port());
                for (std::size_t n = static_cast<std::size_t>(i); !done; ++n) {
                    const int status = client.get(boards[n % boards.size()]);
                    (status == 503 ? refused : status == 200 ? served : other)++;
                }
            });

        Client probe(listener.port());
        std::vector<double> ms;
        for (auto _ : state) {
            const auto started = Clock::now();
            if (probe.get("/healthz") != 200) state.SkipWithError("/healthz failed");
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
            // Paced like a monitor that asks often, so the figure is of waiting, not of a busy loop.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        done = true;
        listener.stop();
        for (auto& t : readers)
            t.join();
        serving.join();
        std::sort(ms.begin(), ms.end());
        auto at = [&](double q) {
            return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))];
        };
        state.counters["healthz_p50_ms"] = at(0.50);
        state.counters["healthz_p99_ms"] = at(0.99);
        state.counters["healthz_max_ms"] = ms.back();
        state.counters["slow_reads_503"] = static_cast<double>(refused.load());
        state.counters["slow_reads_200"] = static_cast<double>(served.load());
        state.counters["slow_reads_other"] = static_cast<double>(other.load());
        service.stopVerifying();
    }
    std::filesystem::remove_all(dir);
}
// 32 slow readers, 4 serving threads; a fixed count of /healthz probes (about 10 s).
BENCHMARK(BM_HealthzWhileReadsAreSlow)
    ->Args({32, 4})
    ->Iterations(4000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
