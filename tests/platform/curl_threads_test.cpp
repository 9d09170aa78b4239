// The libcurl client's worker under concurrency: requests started, awaited and released from
// several threads at once while the worker completes them, and a shutdown with transfers in flight.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "LoopbackHttpServer.h"
#include "engine/Web.h"
#include "platform/curl/CurlWebClient.h"

namespace {

using corre_test::LoopbackHttpServer;

// Polls done() until it holds or 60 seconds pass. The final done() call gives the verdict, so a
// completion that lands right at the deadline still counts and false means a timeout.
bool finish(const engine::WebRequest& r) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!r.done() && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    return r.done();
}

TEST(CurlWorkerThreads, ManyThreadsStartAwaitAndReleaseRequests) {
    LoopbackHttpServer server;
    server.route([](const LoopbackHttpServer::Request& r) {
        return corre_test::HttpReply{200, "echo:" + r.body};
    });
    auto client = std::make_shared<platform::CurlWebClient>(platform::CurlWebClient::Limits{5, 30, 1 << 16});
    constexpr int kThreads = 4;
    constexpr int kEach = 12;
    std::atomic<int> answered{0};
    std::atomic<int> wrong{0};
    // The threads share the client, the server and both counters by reference, while t is copied
    // so that each thread builds its own bodies, such as "2-7", and a mixed-up answer shows as a
    // mismatch.
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::string body = std::to_string(t) + "-" + std::to_string(i);
                engine::WebRequest r = client->post(server.base() + "new-score", body, "application/json");
                // True for i = 2, 5, 8 and 11. The continue ends the scope of r, which destroys
                // the handle without waiting.
                if (i % 3 == 2) continue;  // released at once, likely still in flight
                if (!finish(r) || !r.succeeded() || r.text() != "echo:" + body)
                    ++wrong;
                else
                    ++answered;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
    // 4 * (12 - 12 / 3) = 32 awaited requests; the 16 released ones are counted nowhere.
    EXPECT_EQ(answered.load(), kThreads * (kEach - kEach / 3));
    // The released requests may outlast the joined threads, so the count is polled down to zero.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (client->inFlight() != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_EQ(client->inFlight(), 0u);
}

TEST(CurlWorkerThreads, ShutdownWhileOtherThreadsHoldRequestsInFlight) {
    LoopbackHttpServer server;
    server.set(LoopbackHttpServer::Mode::Hold);
    auto client = std::make_shared<platform::CurlWebClient>(platform::CurlWebClient::Limits{5, 30, 1 << 16});
    std::vector<engine::WebRequest> held;
    for (int i = 0; i < 6; ++i)
        held.push_back(client->get(server.base() + "top-scores"));
    // Shutdown must meet transfers that have really reached the server, not ones still queued.
    ASSERT_TRUE(server.waitForRequests(6));
    std::atomic<bool> go{false};
    std::thread reader([&] {
        while (!go.load())
            std::this_thread::yield();
        for (auto& r : held)
            ASSERT_TRUE(finish(r));
    });
    // The reader starts polling as the client goes away, so its done() calls may fall before,
    // during or after the shutdown.
    go = true;
    client.reset();
    reader.join();
    // Read only after the join, when no other thread touches the handles.
    for (auto& r : held)
        EXPECT_EQ(r.error(), "the web client has shut down");
    // Requests released after the client is gone have nobody to tell, and need nobody.
    held.clear();
}

}  // namespace
