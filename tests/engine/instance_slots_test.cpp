// Singletons are per engine: two engines on one thread, stepped in turn or one inside the other,
// each give their components their own instance, and the end of one leaves the other's intact.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/Engine.h"
#include "engine/Singleton.h"

namespace {

using engine::Engine;

// A singleton as the game writes them: claims the slot of its engine, or leaves.
class Solo : public engine::Component {
    CORRE_COMPONENT(Solo)
  public:
    static const engine::Instance<Solo> instance;
    explicit Solo(std::string name) : label(std::move(name)) {}
    void onCreate() override {
        if (!engine::claimInstance(instance, this)) engine().destroy(object());
    }
    std::string label;
};
const engine::Instance<Solo> Solo::instance{};

// Notes, in each of its hooks, what the class-wide view shows it; runs an extra action per frame.
class Reader : public engine::Component {
    CORRE_COMPONENT(Reader)
  public:
    std::vector<std::string> seen;
    std::function<void()> duringFrame;
    void onCreate() override { note("create"); }
    void onFirstFrame() override { note("first"); }
    void onFrame() override {
        if (duringFrame) duringFrame();
        note("frame");
    }
    void onApplicationPause(bool) override { note("pause"); }
    void onDestroy() override { note("destroy"); }

  private:
    void note(const std::string& hook) {
        const Solo* solo = Solo::instance.get();
        seen.push_back(hook + ":" + (solo ? solo->label : "none"));
    }
};

// An engine whose scene holds a Solo labelled `label` (and a copy that must leave) and a Reader.
struct World {
    explicit World(const std::string& label, std::uint64_t seed = 1)
        : eng(std::make_unique<Engine>(nullptr, seed)) {
        eng->log().setEcho(false);
        eng->log().setCapture(true);
        eng->registerScene(0, "scene", [label](engine::Scene& s) {
            s.create("solo").addComponent<Solo>(label);
            s.create("copy").addComponent<Solo>(label + " copy");
            s.create("reader").addComponent<Reader>();
        });
        eng->start(0);
    }
    Reader& reader() const { return *eng->findAll<Reader>().at(0); }
    std::unique_ptr<Engine> eng;
};

TEST(InstanceSlots, TwoEnginesOnOneThreadSteppedInTurnEachSeeTheirOwn) {
    World a("A", 1);
    World b("B", 2);
    for (int round = 0; round < 3; ++round) {
        a.eng->frame(0.02);
        b.eng->frame(0.02);
        b.eng->frame(0.02);
        a.eng->applicationPause(round % 2 == 0);
    }
    EXPECT_EQ(a.reader().seen, (std::vector<std::string>{"create:A", "first:A", "frame:A", "pause:A",
                                                         "frame:A", "pause:A", "frame:A", "pause:A"}));
    EXPECT_EQ(b.reader().seen, (std::vector<std::string>{"create:B", "first:B", "frame:B", "frame:B",
                                                         "frame:B", "frame:B", "frame:B", "frame:B"}));
    // The copies left in each engine; each slot holds its own engine's first one.
    ASSERT_NE(Solo::instance.in(*a.eng), nullptr);
    ASSERT_NE(Solo::instance.in(*b.eng), nullptr);
    EXPECT_EQ(Solo::instance.in(*a.eng)->label, "A");
    EXPECT_EQ(Solo::instance.in(*b.eng)->label, "B");
    EXPECT_EQ(&Solo::instance.in(*a.eng)->engine(), a.eng.get());
    EXPECT_EQ(a.eng->findAll<Solo>().size(), 1u);
    EXPECT_EQ(b.eng->findAll<Solo>().size(), 1u);
}

TEST(InstanceSlots, AnEngineSteppedInsideAnotherOnesFrameLeavesItCurrent) {
    World outer("outer", 1);
    std::unique_ptr<World> inner;
    // The outer reader builds, steps and finally ends an inner engine from within its own frame,
    // then reads its view again in the same hook.
    int frame = 0;
    std::vector<std::string> innerSaw;
    outer.reader().duringFrame = [&] {
        if (frame == 0) inner = std::make_unique<World>("inner", 2);
        if (inner) inner->eng->frame(0.02);
        if (frame == 2) {
            innerSaw = inner->reader().seen;
            inner.reset();
        }
        ++frame;
    };
    for (int i = 0; i < 4; ++i)
        outer.eng->frame(0.02);
    EXPECT_EQ(outer.reader().seen, (std::vector<std::string>{"create:outer", "first:outer", "frame:outer",
                                                             "frame:outer", "frame:outer", "frame:outer"}));
    EXPECT_EQ(frame, 4);
    EXPECT_EQ(innerSaw, (std::vector<std::string>{"create:inner", "first:inner", "frame:inner", "frame:inner",
                                                  "frame:inner"}));
    EXPECT_EQ(Engine::current(), outer.eng.get());
}

TEST(InstanceSlots, EndingOneEngineLeavesTheOthersSingletonsAndEndsItsOwn) {
    auto a = std::make_unique<World>("A", 1);
    World b("B", 2);
    a->eng->frame(0.02);
    b.eng->frame(0.02);
    const std::vector<std::string> aSaw = a->reader().seen;
    EXPECT_EQ(aSaw.back(), "frame:A");
    // A was the first to run on this thread, so it is current between calls until it ends.
    EXPECT_EQ(Engine::current(), a->eng.get());
    EXPECT_EQ(Solo::instance.get()->label, "A");
    a.reset();
    EXPECT_EQ(Engine::current(), nullptr);
    EXPECT_EQ(Solo::instance.get(), nullptr);
    b.eng->frame(0.02);
    EXPECT_EQ(b.reader().seen.back(), "frame:B");
    ASSERT_NE(Solo::instance.in(*b.eng), nullptr);
    EXPECT_EQ(Solo::instance.in(*b.eng)->label, "B");
    // B's call found no engine current, so it stays current afterwards.
    EXPECT_EQ(Engine::current(), b.eng.get());
    EXPECT_EQ(Solo::instance->label, "B");
}

TEST(InstanceSlots, AnEngineOnAnotherThreadIsNeverCurrentHere) {
    World here("here", 1);
    here.eng->frame(0.02);
    std::vector<std::string> thereSaw;
    const Engine* currentThere = nullptr;
    std::thread([&] {
        // Nothing runs on this thread yet: no engine is current, whatever runs elsewhere.
        currentThere = Engine::current();
        World there("there", 2);
        there.eng->frame(0.02);
        thereSaw = there.reader().seen;
    }).join();
    EXPECT_EQ(currentThere, nullptr);
    EXPECT_EQ(thereSaw, (std::vector<std::string>{"create:there", "first:there", "frame:there"}));
    here.eng->frame(0.02);
    EXPECT_EQ(here.reader().seen.back(), "frame:here");
    EXPECT_EQ(Engine::current(), here.eng.get());
}

TEST(InstanceSlots, ASingletonDestroyedWithItsSceneFreesOnlyItsEnginesSlot) {
    World a("A", 1);
    World b("B", 2);
    a.eng->registerScene(1, "empty", [](engine::Scene&) {});
    a.eng->loadScene(1);
    a.eng->frame(0.02);
    EXPECT_EQ(Solo::instance.in(*a.eng), nullptr);
    ASSERT_NE(Solo::instance.in(*b.eng), nullptr);
    EXPECT_EQ(Solo::instance.in(*b.eng)->label, "B");
    // A new scene with a singleton claims the freed slot again.
    a.eng->registerScene(2, "again", [](engine::Scene& s) { s.create("solo").addComponent<Solo>("A2"); });
    a.eng->loadScene(2);
    a.eng->frame(0.02);
    ASSERT_NE(Solo::instance.in(*a.eng), nullptr);
    EXPECT_EQ(Solo::instance.in(*a.eng)->label, "A2");
    EXPECT_EQ(Solo::instance.in(*b.eng)->label, "B");
}

}  // namespace
