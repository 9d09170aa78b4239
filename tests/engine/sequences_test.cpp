// Timed sequences: when they run and resume, how they end, and what happens when they fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "EngineTestSupport.h"

namespace {

using corre_test::EngineTest;
using corre_test::Journal;
using corre_test::Lines;
using corre_test::Recorder;
using engine::Scene;
using engine::SceneObject;
using engine::Sequence;
using Wait = decltype(engine::nextFrame());

// Writes "cleanup" when the sequence's frame is freed, however the sequence ends.
struct Guard {
    // The journal must outlive the sequence, because the destructor writes to it when the frame is
    // freed, which may be as late as the engine's own end.
    Journal* journal;
    ~Guard() { journal->add("cleanup"); }
};

std::string frameLine(const engine::Component* c) {
    return "f" + std::to_string(c->time().frameCount());
}

// The wait is taken by value so that it lives in the coroutine's frame. The two pointers are
// merely copied there, so what they point to must last until the resume.
Sequence waitOnce(Wait wait, const engine::Component* self, Journal* journal) {
    co_await std::move(wait);
    journal->add("resumed " + frameLine(self));
}

// Writes before it waits, so the first line comes from the start itself and each later one from a
// resume.
Sequence everyFrame(const engine::Component* self, Journal* journal) {
    Guard guard{journal};
    for (;;) {
        journal->add(frameLine(self));
        co_await engine::seconds(0);
    }
}

class Sequences : public EngineTest {
  protected:
    void SetUp() override {
        startWith([this](Scene& s) {
            // The owner sits under a parent so that tests can also make it inactive from above,
            // without touching its own object.
            parent = &s.create("parent");
            owner = &addRecorded(s, "owner", parent);
        });
        journal.take();
    }
    // Runs `action` on the owner during the per-frame hooks of the next frame.
    void duringNextFrame(std::function<void(Recorder&)> action, double dt = 0.02) {
        owner->actions["frame"] = [action = std::move(action)](Recorder& self) {
            // The action goes into a local first, because the erase destroys the stored lambda
            // together with what it captured. Erasing before the call also makes the action run a
            // single time.
            auto once = std::move(action);
            self.actions.erase("frame");
            once(self);
        };
        eng.frame(dt);
    }
    SceneObject* parent = nullptr;
    Recorder* owner = nullptr;
};

TEST_F(Sequences, FirstStepRunsBeforeStartSequenceReturns) {
    owner->startSequence(everyFrame(owner, &trace));
    // No frame has run, so the count is still 0.
    EXPECT_EQ(trace.take(), (Lines{"f0"}));
    EXPECT_EQ(owner->runningSequences(), 1u);
}

struct WaitCase {
    const char* name;
    Wait wait;
    double dt;
    int startFrame;  // the frame whose per-frame hooks start the sequence
    int resumeFrame;
    float timeScale = 1;
};

// GoogleTest finds this overload by the argument's type and shows the case's name in its messages
// instead of raw bytes.
void PrintTo(const WaitCase& c, std::ostream* os) {
    *os << c.name;
}

// The parameter comes in through the interface class because the fixture already derives from a
// plain test class, which TEST_F needs.
class SequenceWaits : public Sequences, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(SequenceWaits, ResumeInTheExpectedFrame) {
    const WaitCase& c = GetParam();
    eng.time().setTimeScale(c.timeScale);
    // Frames are numbered from 0, so after this loop the next frame is number startFrame.
    for (int f = 0; f < c.startFrame; ++f)
        eng.frame(c.dt);
    duringNextFrame([&](Recorder& self) { self.startSequence(waitOnce(c.wait, &self, &trace)); }, c.dt);
    // Runs two frames past the expected one, so that a late resume shows up with its own frame
    // number instead of as an empty journal.
    for (int f = c.startFrame + 1; f <= c.resumeFrame + 2; ++f)
        eng.frame(c.dt);
    EXPECT_EQ(trace.take(), (Lines{"resumed f" + std::to_string(c.resumeFrame)}));
}

INSTANTIATE_TEST_SUITE_P(
    Waits, SequenceWaits,
    ::testing::Values(WaitCase{"NextFrame", engine::nextFrame(), 0.02, 0, 1},
                      WaitCase{"ZeroSecondsLastsAFrame", engine::seconds(0), 0.02, 0, 1},
                      WaitCase{"SecondsRoundedUpToFrames", engine::seconds(0.05), 0.02, 0, 3},
                      // 0.3 s at 10 frames a second, starting at a game time of 0.3: rounding of the
                      // summed frame times must not add a frame.
                      WaitCase{"SecondsOfExactFrames", engine::seconds(0.3), 0.1, 2, 5},
                      WaitCase{"SecondsOfSixtiethFrames", engine::seconds(0.05), 1.0 / 60, 4, 7},
                      WaitCase{"SecondsAreGameTime", engine::seconds(0.1), 0.1, 0, 2, 0.5f},
                      WaitCase{"UntilAlreadyTrueStillWaitsAFrame", engine::until([] { return true; }), 0.02,
                               0, 1}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(Sequences, ResumeAtMostOnceAFrame) {
    duringNextFrame([&](Recorder& self) { self.startSequence(everyFrame(&self, &trace)); });
    frames(3);
    // The start in frame 0 comes before that frame's resumes, yet "f0" stands once: a sequence is
    // not resumed in the frame whose hooks started it.
    EXPECT_EQ(trace.take(), (Lines{"f0", "f1", "f2", "f3"}));
}

Sequence starter(engine::Component* self, Journal* journal) {
    co_await engine::nextFrame();
    // Started while the sequences of this frame resume: its own wait must not end in this frame.
    self->startSequence(waitOnce(engine::nextFrame(), self, journal));
    journal->add("started " + frameLine(self));
}

TEST_F(Sequences, ASequenceStartedWhileSequencesResumeWaitsForTheNextFrame) {
    owner->startSequence(starter(owner, &trace));
    frames(3);
    EXPECT_EQ(trace.take(), (Lines{"started f0", "resumed f1"}));
}

// A wait begun outside a frame (a scene load, the application pause) ends in the next frame.
TEST_F(Sequences, WaitsBegunBetweenFramesEndInTheNextFrame) {
    owner->startSequence(waitOnce(engine::nextFrame(), owner, &trace));
    frames(1);
    EXPECT_EQ(trace.take(), (Lines{"resumed f0"}));

    // Runs inside the applicationPause call below, between frame 0 and frame 1, so the wait ends
    // in frame 1.
    owner->actions["pause"] = [this](Recorder& self) {
        self.startSequence(waitOnce(engine::nextFrame(), &self, &trace));
    };
    eng.applicationPause(true);
    frames(1);
    EXPECT_EQ(trace.take(), (Lines{"resumed f1"}));
}

TEST_F(Sequences, TimeScaleZeroHoldsGameTimeWaitsOnly) {
    eng.time().setTimeScale(0);
    owner->startSequence(waitOnce(engine::seconds(0.01), owner, &trace));
    owner->startSequence(waitOnce(engine::nextFrame(), owner, &trace));
    frames(5);
    // Game time stood still for frames 0 to 4, so the wait in seconds could not end; the wait for
    // a frame does not depend on it.
    EXPECT_EQ(trace.take(), (Lines{"resumed f0"}));
    eng.time().setTimeScale(1);
    frames(1);
    EXPECT_EQ(trace.take(), (Lines{"resumed f5"}));
}

TEST_F(Sequences, UntilIsTestedOnceAFrameUntilItHolds) {
    int tests = 0;
    bool open = false;
    owner->startSequence(waitOnce(engine::until([&] {
                                      ++tests;
                                      return open;
                                  }),
                                  owner, &trace));
    frames(3);
    // One test for each of the three frames: starting the sequence does not test the condition.
    EXPECT_EQ(tests, 3);
    open = true;
    frames(3);
    // The fourth test, in frame 3, succeeds, and the condition is not called again in the two
    // frames after it.
    EXPECT_EQ(tests, 4);
    EXPECT_EQ(trace.take(), (Lines{"resumed f3"}));
}

// Every way a sequence's owner stops running ends the sequence and frees it.
struct EndCase {
    const char* name;
    std::function<void(engine::Engine&, Recorder&, SceneObject& parent)> end;
    bool deferred;  // destruction: the sequence still resumes in the frame it was asked for
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class SequenceEnds : public Sequences, public ::testing::WithParamInterface<EndCase> {};

TEST_P(SequenceEnds, FreeTheSequence) {
    duringNextFrame([&](Recorder& self) { self.startSequence(everyFrame(&self, &trace)); });
    frames(1);
    // The ending runs in the per-frame hooks of frame 2, which come before the sequences resume.
    // Stopping or deactivating therefore leaves no "f2", while a destruction waits until after the
    // resumes and lets "f2" through.
    duringNextFrame([&](Recorder& self) { GetParam().end(eng, self, *parent); });
    // Two further frames would show a line after "cleanup" if the sequence were still running.
    frames(2);
    EXPECT_EQ(trace.take(),
              GetParam().deferred ? (Lines{"f0", "f1", "f2", "cleanup"}) : (Lines{"f0", "f1", "cleanup"}));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, SequenceEnds,
    ::testing::Values(EndCase{"DestroyObject", [](auto& e, auto& r, auto&) { e.destroy(r.object()); }, true},
                      EndCase{"DestroyComponent", [](auto& e, auto& r, auto&) { e.destroy(r); }, true},
                      EndCase{"DeactivateObject", [](auto&, auto& r, auto&) { r.object().setActive(false); },
                              false},
                      EndCase{"DeactivateParent", [](auto&, auto&, auto& p) { p.setActive(false); }, false},
                      EndCase{"StopAll", [](auto&, auto& r, auto&) { r.stopAllSequences(); }, false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(Sequences, ReactivationDoesNotRestartEndedSequences) {
    owner->startSequence(everyFrame(owner, &trace));
    // Ends the sequence within the call, with no frame in between, as the count of 0 below shows.
    parent->setActive(false);
    EXPECT_EQ(owner->runningSequences(), 0u);
    parent->setActive(true);
    frames(2);
    EXPECT_EQ(trace.take(), (Lines{"f0", "cleanup"}));
}

Sequence deactivateOwnObject(engine::Component* self, Journal* journal) {
    Guard guard{journal};
    co_await engine::nextFrame();
    // The coroutine is running at this point, and a coroutine may be destroyed only while
    // suspended, so its frame has to last until the next wait.
    self->object().setActive(false);
    journal->add("after deactivating");  // the sequence runs on to its next wait
    co_await engine::nextFrame();
    journal->add("never");
}

TEST_F(Sequences, DeactivatingItsOwnObjectFromInsideEndsIt) {
    owner->startSequence(deactivateOwnObject(owner, &trace));
    frames(3);
    EXPECT_EQ(journal.take(), (Lines{"owner.first", "owner.disable"}));
    EXPECT_EQ(trace.take(), (Lines{"after deactivating", "cleanup"}));
    EXPECT_EQ(owner->runningSequences(), 0u);
}

Sequence failing(bool atOnce, Journal* journal) {
    Guard guard{journal};
    // The co_await makes this a coroutine even when it is skipped, so with atOnce the throw
    // happens in the first step, during startSequence, and otherwise at the first resume.
    if (!atOnce) co_await engine::nextFrame();
    throw std::runtime_error("boom");
}

Sequence failingCondition(Journal* journal) {
    Guard guard{journal};
    // The condition is first tested in a frame, so the exception comes from that test and not from
    // the start.
    co_await engine::until([]() -> bool { throw std::runtime_error("boom in the condition"); });
}

TEST_F(Sequences, AnExceptionIsLoggedAndEndsTheSequenceOnly) {
    for (const char* where : {"in the first step", "after a wait", "in a condition"}) {
        SCOPED_TRACE(where);
        // A std::string makes the comparisons below compare text; two const char pointers would
        // compare addresses.
        const std::string at = where;
        owner->startSequence(at == "in a condition" ? failingCondition(&trace)
                                                    : failing(at == "in the first step", &trace));
        owner->startSequence(everyFrame(owner, &trace));
        // The first frame reaches the throw in the two cases that wait; the second shows that the
        // other sequence still runs.
        EXPECT_NO_THROW(frames(2));
        const Lines errorLines = errors();
        ASSERT_EQ(errorLines.size(), 1u);
        EXPECT_NE(errorLines[0].find("boom"), std::string::npos);
        EXPECT_EQ(owner->runningSequences(), 1u);  // the other sequence goes on
        owner->stopAllSequences();
        const Lines lines = trace.take();
        // One from the failed sequence and one from the other, stopped just above.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "cleanup"), 2);
    }
}

TEST_F(Sequences, StartingOnAnInactiveObjectIsRefusedWithAnError) {
    parent->setActive(false);
    // Calling the coroutine does not run its body yet; startSequence does that. A refused sequence
    // thus writes neither its first line nor "cleanup", since its guard was not built.
    owner->startSequence(everyFrame(owner, &trace));
    EXPECT_TRUE(trace.take().empty());  // never started
    EXPECT_EQ(owner->runningSequences(), 0u);
    EXPECT_EQ(errors().size(), 1u);
}

}  // namespace
