// Order and conditions of the component hooks: creation, enabling, first frame, per frame, physics
// steps, activation and the application pause.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"

namespace {

using corre_test::EngineTest;
using corre_test::Lines;
using corre_test::Recorder;
using engine::Scene;
using engine::SceneObject;

using Hooks = EngineTest;

// Hooks wait until the scene is fully built, then go component by component: each is created and
// enabled before the next is created. C is a child of B, yet its place comes from when it was
// made.
TEST_F(Hooks, SceneLoadCreatesAndEnablesInCreationOrder) {
    startWith([this](Scene& s) {
        addRecorded(s, "A");
        SceneObject& b = s.create("B");
        b.addComponent<Recorder>(journal, "B1");
        b.addComponent<Recorder>(journal, "B2");
        addRecorded(s, "C", &b);
        addRecorded(s, "D");
        // Nothing runs while the scene is being built.
        EXPECT_TRUE(journal.lines.empty());
    });
    EXPECT_EQ(journal.take(), (Lines{"A.create", "A.enable", "B1.create", "B1.enable", "B2.create",
                                     "B2.enable", "C.create", "C.enable", "D.create", "D.enable"}));
}

// Each phase passes over all components before the next phase starts, so B steps before A gets its
// per-frame hook. A frame time of 0.02 gives one physics step per frame here, and the first-frame
// lines are missing from the second frame.
TEST_F(Hooks, FirstFrameOnceThenStepsThenFramesInCreationOrder) {
    startWith([this](Scene& s) {
        for (const char* name : {"A", "B"}) {
            Recorder& r = addRecorded(s, name);
            r.recordFrames = true;
            r.recordSteps = true;
        }
    });
    journal.take();
    frames(2, 0.02);
    EXPECT_EQ(journal.take(), (Lines{"A.first", "B.first", "A.step", "B.step", "A.frame", "B.frame",  //
                                     "A.step", "B.step", "A.frame", "B.frame"}));
}

// Per-frame and physics-step hooks reach every component that has them, however it got them: its
// own public override, one inherited from a class between it and Component, or a private override
// called through Component. Components without such hooks in between change nothing in the order,
// and a destroyed component drops out of both passes.
class Journaling : public engine::Component {
  public:
    explicit Journaling(corre_test::Journal& journal, std::string name)
        : journal_(journal), name_(std::move(name)) {}

  protected:
    // Writes lines in the same form as the recorders do, such as "quiet1.first", so both kinds can
    // be compared in one list.
    void note(const std::string& what) { journal_.add(name_ + "." + what); }

  private:
    corre_test::Journal& journal_;
    std::string name_;
};

// The class in between: it is not added to an object itself, but hands its two overrides down.
class StepsAndFrames : public Journaling {
  public:
    using Journaling::Journaling;
    void onFrame() override { note("frame"); }
    void onPhysicsStep() override { note("step"); }
};

// Declares no hook of its own, so it is reached only if inherited overrides count.
class InheritsHooks : public StepsAndFrames {
    CORRE_COMPONENT(InheritsHooks)
  public:
    using StepsAndFrames::StepsAndFrames;
};

class HiddenHooks : public Journaling {
    CORRE_COMPONENT(HiddenHooks)
  public:
    using Journaling::Journaling;

  private:
    // Private in this class, but access is checked against the type the call is made through, so a
    // virtual call through Component still lands here.
    void onFrame() override { note("frame"); }
    void onPhysicsStep() override { note("step"); }
};

// Has neither a per-frame nor a step hook. Two of these stand among the others to show that they
// leave no gap and do not shift the order.
class NoHooks : public Journaling {
    CORRE_COMPONENT(NoHooks)
  public:
    using Journaling::Journaling;
    void onFirstFrame() override { note("first"); }
};

TEST_F(Hooks, FramesAndStepsReachInheritedAndHiddenHooksInCreationOrder) {
    InheritsHooks* inherits = nullptr;
    startWith([&](Scene& s) {
        s.create("quiet1").addComponent<NoHooks>(journal, "quiet1");
        inherits = &s.create("inherits").addComponent<InheritsHooks>(journal, "inherits");
        s.create("quiet2").addComponent<NoHooks>(journal, "quiet2");
        s.create("hidden").addComponent<HiddenHooks>(journal, "hidden");
        Recorder& r = addRecorded(s, "rec");
        r.recordFrames = true;
        r.recordSteps = true;
    });
    journal.take();
    frames(1, 0.02);
    // The inheriting and hidden components have no first-frame override, hence no such line, while
    // the quiet ones appear in that phase alone.
    EXPECT_EQ(journal.take(), (Lines{"quiet1.first", "quiet2.first", "rec.first",  //
                                     "inherits.step", "hidden.step", "rec.step",   //
                                     "inherits.frame", "hidden.frame", "rec.frame"}));
    // Destruction takes effect at the end of a frame, so the lines of the next frame are thrown
    // away and the one after it is compared.
    eng.destroy(*inherits);
    frames(1, 0.02);
    journal.take();
    frames(1, 0.02);
    EXPECT_EQ(journal.take(), (Lines{"hidden.step", "rec.step", "hidden.frame", "rec.frame"}));
}

// An object created in any phase of a frame has its creation hooks at once and starts (first frame,
// steps, per-frame) in the next frame.
class CreatedDuringFrame : public EngineTest, public ::testing::WithParamInterface<const char*> {};

// A creates N during the phase named by the parameter. Whichever phase that is, N must not join
// the later phases of the same frame, so the expected lines are the same for all three.
TEST_P(CreatedDuringFrame, StartsInTheNextFrame) {
    const std::string phase = GetParam();
    startWith([this, phase](Scene& s) {
        Recorder& a = addRecorded(s, "A");
        // The flag lives inside the mutable lambda and survives between calls, so A creates a
        // single N although its step and per-frame actions run again in the second frame.
        a.actions[phase] = [this, phase, done = false](Recorder& self) mutable {
            if (done) return;
            done = true;
            Recorder& n = self.object().scene()->create("N").addComponent<Recorder>(journal, "N");
            // Set after N's creation hooks have already run, which is early enough because N does
            // not step or get a per-frame call before the next frame.
            n.recordFrames = true;
            n.recordSteps = true;
        };
    });
    journal.take();
    eng.frame(0.02);
    EXPECT_EQ(journal.take(), (Lines{"A.first", "N.create", "N.enable"}));
    eng.frame(0.02);
    EXPECT_EQ(journal.take(), (Lines{"N.first", "N.step", "N.frame"}));
}

// Each string serves both as the key of the action and as the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Phases, CreatedDuringFrame, ::testing::Values("first", "step", "frame"),
                         [](const auto& param) { return std::string(param.param); });

TEST_F(Hooks, ObjectCreatedAndDestroyedInTheSameFrameNeverStarts) {
    engine::Ref<SceneObject> made;
    startWith([&](Scene& s) {
        addRecorded(s, "A").actions["frame"] = [&](Recorder& self) {
            // False in the first frame, when the reference is still empty, and true in the second,
            // when N has been destroyed. So N is made once only.
            if (made.gone()) return;
            SceneObject& n = self.engine().createObject("N");
            n.addComponent<Recorder>(journal, "N");
            made = &n;
            self.engine().destroy(n);
        };
    });
    journal.take();
    frames(2);
    // The second frame would show N.first if N had outlived the first; instead it is enabled,
    // disabled and destroyed without starting.
    EXPECT_EQ(journal.take(), (Lines{"A.first", "N.create", "N.enable", "N.disable", "N.destroy"}));
    EXPECT_TRUE(made.gone());
}

TEST_F(Hooks, DeactivationDisablesTheSubtreeAndReactivationEnablesIt) {
    SceneObject* parent = nullptr;
    startWith([&](Scene& s) {
        Recorder& p = addRecorded(s, "P");
        parent = &p.object();
        addRecorded(s, "C", parent).recordFrames = true;
    });
    // Spends the first-frame hooks now, so that a second one after reactivation would be noticed.
    frames(1);
    journal.take();

    parent->setActive(false);
    // The hooks run inside setActive, with no frame in between, and the parent's come before the
    // child's.
    EXPECT_EQ(journal.take(), (Lines{"P.disable", "C.disable"}));
    EXPECT_FALSE(parent->children()[0]->activeInHierarchy());
    frames(2);
    EXPECT_TRUE(journal.take().empty());

    parent->setActive(true);
    EXPECT_EQ(journal.take(), (Lines{"P.enable", "C.enable"}));
    frames(1);
    EXPECT_EQ(journal.take(), (Lines{"C.frame"}));  // no second first-frame hook
}

TEST_F(Hooks, ObjectsThatStartInactiveAreCreatedOnFirstActivation) {
    SceneObject* sleeper = nullptr;
    startWith([&](Scene& s) {
        addRecorded(s, "A");
        sleeper = &addRecorded(s, "S").object();
        addRecorded(s, "T", sleeper);
        // Switched off while the scene is still being built, before any hook has run, so neither S
        // nor its child T is created by the load.
        sleeper->setActive(false);
    });
    EXPECT_EQ(journal.take(), (Lines{"A.create", "A.enable"}));
    frames(1);
    EXPECT_EQ(journal.take(), (Lines{"A.first"}));

    sleeper->setActive(true);
    // Activation creates and enables the subtree at once, but the first-frame hooks wait for the
    // next frame.
    EXPECT_EQ(journal.take(), (Lines{"S.create", "S.enable", "T.create", "T.enable"}));
    frames(1);
    EXPECT_EQ(journal.take(), (Lines{"S.first", "T.first"}));

    sleeper->setActive(false);
    sleeper->setActive(true);
    // Creation happens once: the second activation brings only the enable hooks.
    EXPECT_EQ(journal.take(), (Lines{"S.disable", "T.disable", "S.enable", "T.enable"}));
}

// An object runs only if it and its parents are active. C's own flag is turned on while P is off,
// which runs nothing but is remembered; activating P then creates C for the first time, whereas P,
// created by the load, is only enabled.
TEST_F(Hooks, ActivatingAChildOfAnInactiveParentRunsNothing) {
    SceneObject* parent = nullptr;
    SceneObject* child = nullptr;
    startWith([&](Scene& s) {
        parent = &addRecorded(s, "P").object();
        child = &addRecorded(s, "C", parent).object();
        child->setActive(false);
    });
    journal.take();
    parent->setActive(false);
    child->setActive(true);
    EXPECT_EQ(journal.take(), (Lines{"P.disable"}));
    parent->setActive(true);
    EXPECT_EQ(journal.take(), (Lines{"P.enable", "C.create", "C.enable"}));
}

// A component whose onCreate deactivates its own object: the object's later components wait for
// the object to become active before they are created.
TEST_F(Hooks, DeactivatingInOnCreateHoldsBackTheOtherComponents) {
    SceneObject* object = nullptr;
    startWith([&](Scene& s) {
        object = &s.create("O");
        // Turning the object off inside X1's create hook also holds back X1's own enable hook, so
        // the load leaves just one line.
        object->addComponent<Recorder>(journal, "X1").actions["create"] = [](Recorder& self) {
            self.object().setActive(false);
        };
        object->addComponent<Recorder>(journal, "X2");
    });
    EXPECT_EQ(journal.take(), (Lines{"X1.create"}));
    object->setActive(true);
    // Activation picks up where the load stopped: X1 is not created again, only enabled, and X2
    // then gets both hooks.
    EXPECT_EQ(journal.take(), (Lines{"X1.enable", "X2.create", "X2.enable"}));
}

TEST_F(Hooks, EnabledFlagStartsAndStopsOneComponent) {
    Recorder* a = nullptr;
    Recorder* b = nullptr;
    startWith([&](Scene& s) {
        SceneObject& o = s.create("O");
        a = &o.addComponent<Recorder>(journal, "A");
        b = &o.addComponent<Recorder>(journal, "B");
        a->recordFrames = b->recordFrames = true;
        b->setEnabled(false);  // created with its object, but not enabled
    });
    // A disabled component on an active object is still created; it misses the enable hook and
    // everything that runs per frame.
    EXPECT_EQ(journal.take(), (Lines{"A.create", "A.enable", "B.create"}));
    EXPECT_FALSE(b->running());
    frames(1);
    EXPECT_EQ(journal.take(), (Lines{"A.first", "A.frame"}));

    b->setEnabled(true);
    a->setEnabled(false);
    a->setEnabled(false);  // no change, no hook
    EXPECT_EQ(journal.take(), (Lines{"B.enable", "A.disable"}));
    frames(1);
    // B's first-frame hook was held back until it was enabled, so it comes here, a frame later
    // than A's.
    EXPECT_EQ(journal.take(), (Lines{"B.first", "B.frame"}));

    a->setEnabled(true);
    frames(1);
    // A had its first frame before it was disabled, so it goes straight back to per-frame calls.
    EXPECT_EQ(journal.take(), (Lines{"A.enable", "A.frame", "B.frame"}));
}

// Two ways of not running are covered: B is disabled itself, and C sits on an inactive object.
// Neither hears of the pause or of the resume.
TEST_F(Hooks, ApplicationPauseReachesRunningComponentsOnly) {
    SceneObject* asleep = nullptr;
    startWith([&](Scene& s) {
        addRecorded(s, "A");
        addRecorded(s, "B").setEnabled(false);
        asleep = &addRecorded(s, "C").object();
        asleep->setActive(false);
    });
    journal.take();
    eng.applicationPause(true);
    EXPECT_EQ(journal.take(), (Lines{"A.pause"}));
    eng.applicationPause(false);
    EXPECT_EQ(journal.take(), (Lines{"A.resume"}));
}

TEST_F(Hooks, InputPressesLastOneFrameAndTouchesStay) {
    Lines seen;
    startWith([&](Scene& s) {
        addRecorded(s, "A").actions["frame"] = [&](Recorder& self) {
            const engine::Input& in = self.input();
            // Builds one line per frame out of key, button and touch count, such as "space jump
            // 2", with a dash for whatever was not pressed.
            seen.push_back(std::string(in.keyDown(engine::Key::Space) ? "space" : "-") +
                           (in.buttonDown("Jump") ? " jump" : " -") + " " + std::to_string(in.touchCount()));
        };
    });
    eng.input().pressKey(engine::Key::Space);
    eng.input().pressButton("Jump");
    eng.input().setTouchCount(2);
    // The presses are given before the first of these frames, so it sees them and the second does
    // not, while the touch count of 2 holds for both.
    frames(2);
    // A negative count is read back as 0.
    eng.input().setTouchCount(-1);
    frames(1);
    EXPECT_EQ(seen, (Lines{"space jump 2", "- - 2", "- - 0"}));
}

}  // namespace
