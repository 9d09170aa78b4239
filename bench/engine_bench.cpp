// Frame-loop costs: one frame over 1,000 objects whose components do a little work every frame,
// one raise of an event with 10 component subscribers, and one frame that resumes 1,000 sequences
// waiting a frame each.
#include <benchmark/benchmark.h>

#include "engine/Engine.h"
#include "engine/Event.h"

namespace {

constexpr double kFrame = 1.0 / 60;

// Moves its object a little every frame, as scrolling scenery does.
class Drifter : public engine::Component {
    CORRE_COMPONENT(Drifter)
  public:
    void onFrame() override {
        engine::Vec3 p = object().position();
        p.x -= speed * time().deltaTime();
        // Adding the width of 20 instead of setting x to 10 keeps the overshoot: a step of 0.1
        // from -9.95 gives -10.05, which becomes 9.95.
        if (p.x < -10) p.x += 20;
        object().setPosition(p);
    }
    float speed = 3;
};

void frameOverObjects(benchmark::State& state) {
    engine::Engine eng;
    eng.log().setEcho(false);
    const auto count = static_cast<int>(state.range(0));
    eng.registerScene(0, "bench", [count](engine::Scene& s) {
        for (int i = 0; i < count; ++i) {
            auto& o = s.create("drifter");
            // Start places run from -10 to 9 and speeds from 1 to 7, so the objects reach the wrap
            // in different frames.
            o.setPosition({static_cast<float>(i % 20) - 10, 0, 0});
            o.addComponent<Drifter>().speed = 1 + static_cast<float>(i % 7);
        }
    });
    eng.start(0);
    for (auto _ : state)
        eng.frame(kFrame);
    // Counts one item per object and frame, which makes the reported rate objects per second.
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(frameOverObjects)->Arg(1000);

class Listener : public engine::Component {
    CORRE_COMPONENT(Listener)
  public:
    void onCoin(int value) { total += value; }
    long total = 0;
};

void raiseToSubscribers(benchmark::State& state) {
    engine::Event<int> event;
    engine::Engine eng;
    eng.log().setEcho(false);
    const auto count = static_cast<int>(state.range(0));
    eng.registerScene(0, "bench", [&](engine::Scene& s) {
        for (int i = 0; i < count; ++i) {
            auto& l = s.create("listener").addComponent<Listener>();
            l.keep(event.subscribe(&l, &Listener::onCoin));
        }
    });
    eng.start(0);
    int value = 0;
    for (auto _ : state)
        event.raise(++value);
    benchmark::DoNotOptimize(eng.findAll<Listener>().front()->total);
}
BENCHMARK(raiseToSubscribers)->Arg(10);

class Waiter : public engine::Component {
    CORRE_COMPONENT(Waiter)
  public:
    void onCreate() override { startSequence(tick()); }
    // Never finishes: each resume counts one tick and waits again, so the number of waiting
    // sequences stays the same from frame to frame.
    engine::Sequence tick() {
        for (;;) {
            ++ticks;
            co_await engine::nextFrame();
        }
    }
    long ticks = 0;
};

void resumeWaitingSequences(benchmark::State& state) {
    engine::Engine eng;
    eng.log().setEcho(false);
    const auto count = static_cast<int>(state.range(0));
    eng.registerScene(0, "bench", [count](engine::Scene& s) {
        for (int i = 0; i < count; ++i)
            s.create("waiter").addComponent<Waiter>();
    });
    // Objects and their sequences are set up before the timed loop, which then measures only
    // frames.
    eng.start(0);
    for (auto _ : state)
        eng.frame(kFrame);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(resumeWaitingSequences)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
