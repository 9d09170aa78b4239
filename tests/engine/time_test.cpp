// Frame time: scaling, the cap on a frame's length, and the fixed physics steps.
#include <gtest/gtest.h>

#include <numeric>

#include "EngineTestSupport.h"

namespace {

using corre_test::EngineTest;
using corre_test::Recorder;
using engine::Time;

// Both hooks run inside eng.frame and leave what they saw in the fields below, so a test reads the
// fields after runFrame returns. The hooks read the same deltaTime() but get different answers:
// the fixed step in "step", the scaled frame length in "frame".
class TimeOfFrames : public EngineTest {
  protected:
    void SetUp() override {
        startWith([this](engine::Scene& s) {
            probe = &addRecorded(s, "probe");
            probe->actions["step"] = [this](Recorder& self) {
                ++stepsThisFrame;
                stepDelta = self.time().deltaTime();
            };
            probe->actions["frame"] = [this](Recorder& self) { frameDelta = self.time().deltaTime(); };
        });
    }
    int runFrame(double dt) {
        // Only the count starts afresh; stepDelta and frameDelta keep the value of the last hook
        // that ran.
        stepsThisFrame = 0;
        eng.frame(dt);
        return stepsThisFrame;
    }
    Recorder* probe = nullptr;
    int stepsThisFrame = 0;
    // No frame gives a negative delta, so -1 left in either field shows that its hook never ran.
    float stepDelta = -1;
    float frameDelta = -1;
};

TEST_F(TimeOfFrames, ScaledAndUnscaledTime) {
    eng.time().setTimeScale(0.5f);
    runFrame(0.1);
    runFrame(0.1);
    const Time& t = eng.time();
    EXPECT_FLOAT_EQ(t.deltaTime(), 0.05f);
    EXPECT_FLOAT_EQ(frameDelta, 0.05f);
    EXPECT_FLOAT_EQ(stepDelta, 0.02f);  // a physics step always sees the fixed step
    EXPECT_FLOAT_EQ(t.unscaledDeltaTime(), 0.1f);
    EXPECT_FLOAT_EQ(t.time(), 0.1f);
    EXPECT_FLOAT_EQ(t.unscaledTime(), 0.2f);
    EXPECT_EQ(t.frameCount(), 2u);

    // A negative scale is held at 0 rather than running time backwards: the next frame leaves
    // time() at 0.1 while unscaledTime() goes from 0.2 to 0.3.
    eng.time().setTimeScale(-3);
    EXPECT_EQ(eng.time().timeScale(), 0);
    runFrame(0.1);
    EXPECT_EQ(frameDelta, 0);  // per-frame hooks still run, with no game time
    EXPECT_FLOAT_EQ(t.time(), 0.1f);
    EXPECT_FLOAT_EQ(t.unscaledTime(), 0.3f);
}

TEST_F(TimeOfFrames, AFrameIsCappedAndNeverNegative) {
    runFrame(5.0);
    EXPECT_FLOAT_EQ(eng.time().unscaledDeltaTime(), static_cast<float>(Time::kMaxFrameTime));
    EXPECT_FLOAT_EQ(eng.time().deltaTime(), static_cast<float>(Time::kMaxFrameTime));
    // A negative length counts as 0, so the unscaled total stays at the one capped frame before
    // it.
    runFrame(-1.0);
    EXPECT_EQ(eng.time().unscaledDeltaTime(), 0);
    EXPECT_FLOAT_EQ(eng.time().unscaledTime(), static_cast<float>(Time::kMaxFrameTime));
}

// Every frame of a case has the same dt, and the length of stepsPerFrame sets how many frames run.
struct StepCase {
    const char* name;
    double dt;
    float timeScale;
    std::vector<int> stepsPerFrame;
};
void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.name;
}

class FixedSteps : public TimeOfFrames, public ::testing::WithParamInterface<StepCase> {};

TEST_P(FixedSteps, ComeFromScaledTime) {
    const StepCase& c = GetParam();
    eng.time().setTimeScale(c.timeScale);
    std::vector<int> steps;
    // The frames share one engine, so time short of a step carries over: at 0.01 s the first frame
    // runs none and the second completes 0.02 s.
    for (std::size_t i = 0; i < c.stepsPerFrame.size(); ++i)
        steps.push_back(runFrame(c.dt));
    EXPECT_EQ(steps, c.stepsPerFrame);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FixedSteps,
    ::testing::Values(StepCase{"OnePerFrame", 0.02, 1, {1, 1, 1, 1, 1}},
                      StepCase{"TwoPerFrame", 0.04, 1, {2, 2, 2}},
                      StepCase{"EverySecondFrame", 0.01, 1, {0, 1, 0, 1, 0, 1, 0, 1}},
                      // 1/60 s frames: 5 steps every 6 frames (3 every 3.6), none lost to rounding.
                      StepCase{"SixtiethFrames", 1.0 / 60, 1, {0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1}},
                      StepCase{"HalfSpeed", 0.04, 0.5f, {1, 1, 1}}, StepCase{"Stopped", 0.02, 0, {0, 0, 0}},
                      // A long frame is capped first: 1/3 s holds 16.67 steps.
                      StepCase{"CappedFrame", 1.0, 1, {16, 17, 17}}),
    [](const auto& param) { return std::string(param.param.name); });

// A step may run when the leftover falls short of it by the loop's tolerance; what it leaves is
// then 0, never a tiny negative (which a run log would carry as its physics phase).
TEST_F(TimeOfFrames, TheStepLeftoverIsNeverNegative) {
    const double step = 0.02;
    ASSERT_EQ(eng.time().fixedDeltaTime(), static_cast<float>(step));
    for (const double shortBy : {5e-10, 1e-10, 0.0}) {
        ASSERT_EQ(runFrame(step / 2), 0) << shortBy;
        EXPECT_EQ(runFrame(step / 2 - shortBy), 1) << shortBy;
        EXPECT_EQ(eng.time().carry().physicsAccumulator, 0) << shortBy;
    }
}

// Every sixth frame ends right on a step boundary, the last one included, so a sum rounded just
// below it would give 4999.
TEST_F(TimeOfFrames, SixtiethFramesKeepTheStepCountExactOverTime) {
    int total = 0;
    for (int i = 0; i < 6000; ++i)
        total += runFrame(1.0 / 60);  // 100 s
    EXPECT_EQ(total, 5000);
}

}  // namespace
