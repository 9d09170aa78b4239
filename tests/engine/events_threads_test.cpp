// Events raised off the frame loop (service threads) while the frame loop subscribes and
// unsubscribes, and request flags handed from one thread to the other.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "EngineTestSupport.h"
#include "engine/Event.h"
#include "engine/RequestFlag.h"

namespace {

using corre_test::EngineTest;
using engine::Event;
using engine::RequestFlag;

// Subscribed for good; every raise must reach it exactly once. Its handler only sets a flag, which
// its per-frame update takes, as handlers that run off the frame loop must.
class Anchor : public engine::Component {
    CORRE_COMPONENT(Anchor)
  public:
    explicit Anchor(Event<int>& event) : event_(event) {}
    void onCreate() override { event_.subscribe(this, &Anchor::onValue).release(); }
    void onValue(int) {
        calls.fetch_add(1);
        request.set();
    }
    void onFrame() override {
        if (request.take()) taken.fetch_add(1);
    }
    std::atomic<int> calls{0};
    std::atomic<int> taken{0};
    RequestFlag request;

  private:
    Event<int>& event_;
};

// Subscribes and unsubscribes every frame.
class Toggler : public engine::Component {
    CORRE_COMPONENT(Toggler)
  public:
    explicit Toggler(Event<int>& event) : event_(event) {}
    void onFrame() override {
        if (subscribed_) {
            event_.unsubscribe(this, &Toggler::onValue);
        } else {
            event_.subscribe(this, &Toggler::onValue).release();
        }
        subscribed_ = !subscribed_;
    }
    void onValue(int) { calls.fetch_add(1); }
    std::atomic<int> calls{0};

  private:
    Event<int>& event_;
    bool subscribed_ = false;
};

// The event outlives the engine, whose teardown still runs hooks that unsubscribe.
struct WithEvent {
    Event<int> event;
};

class EventsAcrossThreads : public WithEvent, public EngineTest {
  protected:
    void SetUp() override {
        startWith([this](engine::Scene& s) {
            anchor = &s.create("anchor").addComponent<Anchor>(event);
            for (int i = 0; i < 4; ++i)
                s.create("toggler").addComponent<Toggler>(event);
        });
    }
    Anchor* anchor = nullptr;
};

TEST_F(EventsAcrossThreads, RaisesFromAnotherThreadSeeConsistentSubscriberLists) {
    constexpr int kRaises = 3000;
    std::atomic<bool> done{false};
    std::thread raiser([&] {
        for (int i = 0; i < kRaises; ++i)
            event.raise(i);
        done = true;
    });
    while (!done)
        eng.frame(0.01);
    raiser.join();

    EXPECT_EQ(anchor->calls.load(), kRaises);
    for (auto* t : eng.findAll<Toggler>())
        EXPECT_LE(t->calls.load(), kRaises);
}

// Each raise waits until the frame loop has taken the request it caused: a request lost between the
// two threads would leave the frame loop waiting for ever, which the frame budget turns into a failure.
TEST_F(EventsAcrossThreads, NoRequestIsLostBetweenThreads) {
    constexpr int kRequests = 500;
    constexpr long kFrameBudget = 20'000'000;
    std::atomic<bool> stop{false};
    std::thread raiser([&] {
        for (int i = 0; i < kRequests && !stop; ++i) {
            event.raise(i);
            while (anchor->taken.load() <= i && !stop)
                std::this_thread::yield();
        }
    });
    long framesRun = 0;
    while (anchor->taken.load() < kRequests && framesRun < kFrameBudget) {
        eng.frame(0.01);
        ++framesRun;
    }
    stop = true;
    raiser.join();
    EXPECT_EQ(anchor->taken.load(), kRequests);
    EXPECT_EQ(anchor->calls.load(), kRequests);
}

// Lives one frame; its handler writes to the component, so a handler still running on the raising
// thread when the frame loop frees the component would be a use after free.
class Fleeting : public engine::Component {
    CORRE_COMPONENT(Fleeting)
  public:
    explicit Fleeting(Event<int>& event) : event_(event) {}
    void onCreate() override { event_.subscribe(this, &Fleeting::onValue).release(); }
    void onDestroy() override { event_.unsubscribe(this, &Fleeting::onValue); }
    void onValue(int v) {
        // Some work on the component's own memory, long enough for the frame loop to get at it.
        for (int k = 0; k < 500; ++k)
            work_ = work_ + v;
    }

  private:
    Event<int>& event_;
    volatile long work_ = 0;
};

TEST_F(EventsAcrossThreads, ComponentsDestroyedWhileAnotherThreadRaisesAreNotUsedAfterwards) {
    std::atomic<bool> stop{false};
    std::atomic<int> raises{0};
    std::thread raiser([&] {
        while (!stop)
            event.raise(raises.fetch_add(1));
    });
    for (int i = 0; i < 300; ++i) {
        for (auto* f : eng.findAll<Fleeting>())
            eng.destroy(f->object());
        eng.createObject("fleeting").addComponent<Fleeting>(event);
        eng.frame(0.01);
    }
    stop = true;
    raiser.join();
    EXPECT_EQ(anchor->calls.load(), raises.load());
}

TEST(RequestFlag, ASetWhileTheOtherThreadTakesIsKeptForTheNextTake) {
    constexpr int kSets = 20000;
    RequestFlag flag;
    std::atomic<int> lastSet{0};
    std::atomic<bool> done{false};
    int seen = 0;
    std::thread producer([&] {
        for (int i = 1; i <= kSets; ++i) {
            lastSet.store(i);
            flag.set();
        }
        done = true;
    });
    while (!done)
        if (flag.take()) seen = lastSet.load();
    producer.join();
    if (flag.take()) seen = lastSet.load();
    // Whatever the interleaving, the last request is seen by some take.
    EXPECT_EQ(seen, kSets);
}

}  // namespace
