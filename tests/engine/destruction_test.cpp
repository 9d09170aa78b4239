// Deferred destruction of objects and components, and references that notice it.
#include <gtest/gtest.h>

#include <algorithm>

#include "EngineTestSupport.h"
#include "engine/Event.h"

namespace {

using corre_test::EngineTest;
using corre_test::Lines;
using corre_test::Recorder;
using engine::Ref;
using engine::Scene;
using engine::SceneObject;
using engine::Sequence;

using Destruction = EngineTest;

// K asks for P's destruction from its own per-frame hook. The request marks the whole subtree at
// once, hiding it from lookups, while the objects live on until the frame ends.
TEST_F(Destruction, TakesEffectAtTheEndOfTheFrameWithTheChildren) {
    Ref<SceneObject> parent, child;
    Ref<Recorder> parentPart;
    startWith([&](Scene& s) {
        addRecorded(s, "K").actions["frame"] = [&](Recorder& self) {
            // K's action runs again in the extra frame at the end of the test. By then the
            // reference converts to false, and without this return it would be dereferenced after
            // its object had gone.
            if (!parent) return;
            self.engine().destroy(*parent);
            EXPECT_TRUE(parent->destroyPending());
            EXPECT_TRUE(child->destroyPending());
            EXPECT_EQ(self.engine().findObject("P"), nullptr);  // lookups no longer find it
            EXPECT_EQ(self.engine().findAll<Recorder>(), std::vector<Recorder*>{&self});
            EXPECT_EQ(self.engine().componentsNamed("Recorder").size(), 1u);
            EXPECT_NE(parent.get(), nullptr);  // but it is still there
            self.journal().add("destroy asked");
        };
        parentPart = &addRecorded(s, "P");
        parent = &parentPart->object();
        child = &addRecorded(s, "C", parent.get()).object();
    });
    // Drops the create and enable lines left by the scene load, so the next comparison covers one
    // frame only.
    journal.take();
    frames(1);
    // First-frame hooks come before per-frame ones, so P and C still start although K dooms them
    // later in the frame. At the end the whole subtree is disabled before any of it is destroyed,
    // parent before child in both passes.
    EXPECT_EQ(journal.take(), (Lines{"K.first", "P.first", "C.first", "destroy asked", "P.disable",
                                     "C.disable", "P.destroy", "C.destroy"}));
    EXPECT_TRUE(parent.gone());
    EXPECT_TRUE(child.gone());
    EXPECT_TRUE(parentPart.gone());
    EXPECT_EQ(parentPart.get(), nullptr);
    // K's object is the one left.
    EXPECT_EQ(eng.objects().size(), 1u);
    frames(1);
    EXPECT_TRUE(journal.take().empty());
}

TEST_F(Destruction, AChildAloneLeavesItsParent) {
    SceneObject* parent = nullptr;
    Ref<SceneObject> child;
    startWith([&](Scene& s) {
        parent = &addRecorded(s, "P").object();
        child = &addRecorded(s, "C", parent).object();
    });
    journal.take();
    // Asked between frames, the destruction still waits for the end of the next one, which is why
    // C gets its first-frame hook before it is disabled.
    eng.destroy(*child);
    frames(1);
    EXPECT_EQ(journal.take(), (Lines{"P.first", "C.first", "C.disable", "C.destroy"}));
    EXPECT_TRUE(child.gone());
    EXPECT_TRUE(parent->children().empty());
    EXPECT_EQ(eng.findObject("P"), parent);
}

TEST_F(Destruction, AComponentAloneLeavesItsObject) {
    Ref<Recorder> first, second;
    startWith([&](Scene& s) {
        SceneObject& o = s.create("O");
        first = &o.addComponent<Recorder>(journal, "R1");
        second = &o.addComponent<Recorder>(journal, "R2");
    });
    // Uses up the first-frame hooks, so that only the destruction shows in the journal later.
    frames(1);
    journal.take();
    // Taken while the component is alive: the reference to it yields null after the next frame,
    // but the object stays.
    SceneObject& object = first->object();
    eng.destroy(*first);
    EXPECT_EQ(object.getComponent<Recorder>(), second.get());  // a destroyed component is not found
    frames(1);
    EXPECT_EQ(journal.take(), (Lines{"R1.disable", "R1.destroy"}));
    EXPECT_TRUE(first.gone());
    EXPECT_FALSE(second.gone());
    // An assertion that stops the test, because the next line indexes the list.
    ASSERT_EQ(object.components().size(), 1u);
    EXPECT_EQ(object.components()[0].get(), second.get());
}

// Asking for a component's destruction and for its object's in the same frame, in either order,
// destroys it once.
class ComponentAndObject : public EngineTest, public ::testing::WithParamInterface<bool> {};

// Both requests are made before the frame runs, so the raw pointer is still valid for the second
// one. Counting lines rather than comparing their order lets one set of expectations serve both
// parameter values.
TEST_P(ComponentAndObject, DestroyedOnce) {
    const bool componentFirst = GetParam();
    Recorder* part = nullptr;
    startWith([&](Scene& s) {
        SceneObject& o = s.create("O");
        part = &o.addComponent<Recorder>(journal, "R1");
        o.addComponent<Recorder>(journal, "R2");
    });
    journal.take();
    if (componentFirst) eng.destroy(*part);
    eng.destroy(part->object());
    if (!componentFirst) eng.destroy(*part);
    frames(1);
    Lines lines = journal.take();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "R1.destroy"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "R1.disable"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "R2.destroy"), 1);
    EXPECT_TRUE(eng.objects().empty());
}

// Bool() runs the test with false and true, which the lambda turns into the suffixes ObjectFirst
// and ComponentFirst.
INSTANTIATE_TEST_SUITE_P(Orders, ComponentAndObject, ::testing::Bool(),
                         [](const auto& param) { return param.param ? "ComponentFirst" : "ObjectFirst"; });

TEST_F(Destruction, HooksMayAskForMoreDestruction) {
    Ref<SceneObject> other;
    startWith([&](Scene& s) {
        // The lambda holds the reference variable itself, so it may be written before B exists; it
        // is read when A is destroyed.
        addRecorded(s, "A").actions["destroy"] = [&](Recorder& self) { self.engine().destroy(*other); };
        other = &addRecorded(s, "B").object();
    });
    journal.take();
    eng.destroy(*eng.findObject("A"));
    frames(1);
    // One frame is enough for both objects: a request made by a destroy hook is served at the end
    // of that same frame, after the hook that made it, and does not wait for the next.
    EXPECT_EQ(journal.take(),
              (Lines{"A.first", "B.first", "A.disable", "A.destroy", "B.disable", "B.destroy"}));
    EXPECT_TRUE(other.gone());
    EXPECT_TRUE(eng.objects().empty());
}

// A child made during the frame under an object already marked for destruction goes with it.
TEST_F(Destruction, ChildAddedToADoomedObjectGoesWithIt) {
    Ref<SceneObject> late;
    SceneObject* doomed = nullptr;
    startWith([&](Scene& s) { doomed = &addRecorded(s, "D").object(); });
    journal.take();
    eng.destroy(*doomed);
    // The engine is already running, so adding the recorder runs its create and enable hooks
    // immediately, even under a marked parent. Both objects then get their first-frame hook before
    // they go together.
    SceneObject& child = eng.createObject("late", doomed);
    child.addComponent<Recorder>(journal, "L");
    late = &child;
    frames(1);
    EXPECT_TRUE(late.gone());
    EXPECT_TRUE(eng.objects().empty());
    EXPECT_EQ(journal.take(), (Lines{"L.create", "L.enable", "D.first", "L.first", "D.disable", "L.disable",
                                     "D.destroy", "L.destroy"}));
    // Nothing is left to run; the frame only has to complete after the late child has been
    // removed.
    frames(1);
}

class SelfDestroyer : public engine::Component {
    CORRE_COMPONENT(SelfDestroyer)
  public:
    SelfDestroyer(corre_test::Journal& journal, engine::Event<>& event) : journal_(journal), event_(event) {}
    void onCreate() override { event_.subscribe(this, &SelfDestroyer::onSignal).release(); }
    void onDestroy() override { journal_.add("destroyed"); }
    void onSignal() {
        journal_.add("signal");
        engine().destroy(object());
    }
    Sequence destroyLater() {
        co_await engine::nextFrame();
        journal_.add("sequence destroys");
        engine().destroy(object());
        co_await engine::nextFrame();
        journal_.add("sequence went on");  // must never happen
    }

  private:
    corre_test::Journal& journal_;
    engine::Event<>& event_;
};

TEST_F(Destruction, FromInsideItsOwnSequence) {
    engine::Event<> event;
    Ref<SelfDestroyer> part;
    startWith([&](Scene& s) { part = &s.create("O").addComponent<SelfDestroyer>(journal, event); });
    part->startSequence(part->destroyLater());
    // Three frames leave time for the sequence to go past its second wait, so a wrongly resumed
    // one would show up in the journal.
    frames(3);
    EXPECT_EQ(journal.take(), (Lines{"sequence destroys", "destroyed"}));
    EXPECT_TRUE(part.gone());
}

TEST_F(Destruction, FromInsideItsOwnEventHandler) {
    engine::Event<> event;
    Ref<SelfDestroyer> part;
    startWith([&](Scene& s) {
        part = &s.create("O").addComponent<SelfDestroyer>(journal, event);
        // R raises the event in every frame, so the two later frames also raise it after the
        // component has gone. R's per-frame hook leaves no line of its own because recordFrames is
        // not set.
        addRecorded(s, "R").actions["frame"] = [&](Recorder&) { event.raise(); };
    });
    journal.take();
    frames(1);
    EXPECT_EQ(journal.take(), (Lines{"R.first", "signal", "destroyed"}));
    EXPECT_TRUE(part.gone());
    // The handler stays subscribed but its target has gone: it is never called again.
    frames(2);
    event.raise();
    EXPECT_TRUE(journal.take().empty());
}

// An empty reference and one whose target was destroyed both give a null pointer; gone() tells
// them apart, being true only for the second.
TEST_F(Destruction, EmptyRefsAreNotGone) {
    Ref<SceneObject> empty;
    EXPECT_EQ(empty.get(), nullptr);
    EXPECT_FALSE(empty.gone());
    EXPECT_FALSE(static_cast<bool>(empty));
}

}  // namespace
