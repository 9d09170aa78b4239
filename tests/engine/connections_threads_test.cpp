// Connections ended on the frame loop while another thread raises their event.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "engine/Event.h"

namespace {

using engine::Connection;
using engine::Event;

// A raise on another thread while the frame loop ends connections: once disconnect() has returned,
// the handler is never running and never starts, so its owner may go at once.
TEST(ConnectionsAcrossThreads, NoHandlerRunsAfterItsConnectionHasEnded) {
    Event<int> event;
    std::atomic<bool> stop{false};
    std::thread raiser([&] {
        while (!stop.load())
            event.raise(1);
    });
    for (int round = 0; round < 2000; ++round) {
        auto ownerAlive = std::make_shared<std::atomic<bool>>(true);
        std::atomic<int> callsAfterEnd{0};
        int tag = 0;
        // The handler lets the thread go once before it reads its owner, as a real one might: a call
        // still running when the owner goes then shows.
        Connection c = event.subscribe(&tag, [alive = ownerAlive.get(), &callsAfterEnd](int) {
            std::this_thread::yield();
            if (!alive->load()) ++callsAfterEnd;
        });
        std::this_thread::yield();
        c.disconnect();
        ownerAlive->store(false);
        std::this_thread::yield();
        EXPECT_EQ(callsAfterEnd.load(), 0) << "round " << round;
    }
    stop = true;
    raiser.join();
    EXPECT_EQ(event.subscriberCount(), 0u);
}

}  // namespace
