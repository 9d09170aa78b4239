// The same scripted runs played at 4, 10, 30, 60, 144 and 240 frames a second and with jittery
// frames: the game's timers (shield, invincibility), the first hit of a run and the score come out
// the same at every frame rate, within what the frame time itself explains.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "GameFixture.h"
#include "engine/Store.h"

namespace corre_test {
namespace {

struct RateCase {
    std::string name;
    std::function<double(int)> frameTime;  // the real time of frame k
    double longestFrame;                   // the longest frame time it gives
};

RateCase steady(const char* name, double fps) {
    return {name, [fps](int) { return 1.0 / fps; }, 1.0 / fps};
}

// Frames of 5 ms to 40 ms, in a fixed pseudo-random order.
RateCase jittery() {
    auto times = std::make_shared<std::vector<double>>();
    std::mt19937 gen(16);
    std::uniform_real_distribution<double> pick(0.005, 0.04);
    for (int i = 0; i < 200000; ++i)
        times->push_back(pick(gen));
    return {"jitter", [times](int k) { return (*times)[static_cast<std::size_t>(k) % times->size()]; }, 0.04};
}

std::vector<RateCase> rates() {
    return {steady("fps4", 4),
            steady("fps10", 10),
            steady("fps30", 30),
            steady("fps60", 60),
            steady("fps144", 144),
            steady("fps240", 240),
            jittery()};
}

// Plays frames from the game scene's load on; `frame` counts every frame so the frame times follow
// the case's sequence.
struct Stepper {
    Game& g;
    const RateCase& rate;
    int frame = 0;
    void step() { g.eng.frame(rate.frameTime(frame++)); }
    double now() const { return g.eng.time().timePrecise(); }
    // Steps until the run has started; returns the game time at which it did.
    double startRun() {
        g.enterGame(rate.frameTime(frame++));
        while (!g.world().startGame) {
            if (frame > 1000) throw std::logic_error("the run did not start");
            step();
        }
        return now();
    }
    // Steps until the condition holds; returns the game time of the frame that made it hold.
    double until(const std::function<bool()>& done, double limitSeconds) {
        const double end = now() + limitSeconds;
        while (!done()) {
            if (now() > end) throw std::logic_error("the awaited state did not come");
            step();
        }
        return now();
    }
};

// Rounding of the sums of frame times.
constexpr double kSlack = 1e-6;

class FrameRates : public ::testing::TestWithParam<RateCase> {};

// A run with the shield power-up and no obstacles: the shield pressed 1 s into the run is usable
// again 70 s later (10 s of shield, 60 s of cooldown), the invincibility begun 2 s into the run lasts
// 10 s, each within one frame time; the score 100 s into the run is the one of the speed ramp.
TEST_P(FrameRates, TimersAndScoreDoNotDependOnTheFrameRate) {
    const RateCase& rate = GetParam();
    Game g;
    g.store().setInt("Escudo", 1);
    Stepper play{g, rate};
    const double start = play.startRun();
    g.noSpawns();
    Player& p = g.player();
    WorldManager& w = g.world();
    engine::Button& button = *p.shieldButton;

    const double pressed = play.until([&] { return play.now() - start >= 1; }, 5);
    ASSERT_TRUE(button.click());
    const double invincibleFrom = play.until([&] { return play.now() - start >= 2; }, 5);
    p.RemoveExtraLife();
    ASSERT_TRUE(p.invencible);

    const double invincibleTo = play.until([&] { return !p.invencible; }, 20);
    EXPECT_NEAR(invincibleTo - invincibleFrom, 10, rate.longestFrame + kSlack);
    EXPECT_TRUE(p.sp.get()->visible);

    const double usable = play.until([&] { return button.interactable; }, 80);
    EXPECT_NEAR(usable - pressed, 70, rate.longestFrame + kSlack);
    EXPECT_EQ(p.shieldTime, 10);

    // The score adds dt × v each frame with v as it was at the frame's start (the speed itself
    // climbs by 0.1 dt a frame), which falls short of the ramp's integral 5 T + 0.05 T² by 0.05 Σ dt²,
    // at most 0.05 T times the longest frame. That is the only difference the frame rate may make.
    play.until([&] { return play.now() - start >= 100; }, 101);
    const double T = play.now() - start;
    ASSERT_LT(5 + 0.1 * T, 30) << "the ramp is below its cap over the whole run";
    const double ideal = 5 * T + 0.05 * T * T;
    const double result = w.runResult();
    EXPECT_LE(result, ideal + 0.01);
    EXPECT_GE(result, ideal - 0.05 * T * rate.longestFrame - 0.01);
    EXPECT_NEAR(w.gameTime, T, 1e-3);
}

// The game time, from the run's start, at which a ground obstacle placed just beyond the spawn
// line as the run starts first hits the character, which does not jump. The run goes at its top
// speed, so that at 4 frames a second the obstacle moves 7.5 units a frame, ten times its width.
// (The spawner itself is left out: its countdown is reset, not decreased, in a spawning frame, so
// each spawn comes up to a frame later at a low frame rate, as the run controller's rules have it.)
double firstHit(const RateCase& rate) {
    Game g;
    Stepper play{g, rate};
    const double start = play.startRun();
    WorldManager& w = g.world();
    g.noSpawns();
    w.groundObstacleVelocity = 30;
    // From x = 16, no frame at 4 frames a second ends with the obstacle on the character.
    g.place(0, {16, 0, 0});
    return play.until([&] { return w.isLifeAddUsed; }, 10) - start;
}

// The obstacle hits the character (it never goes through it) at the same moment at every frame
// rate, within one frame time of the run at 240 frames a second.
TEST_P(FrameRates, TheFirstHitComesAtTheSameMoment) {
    static const double reference = firstHit(steady("fps240", 240));
    const RateCase& rate = GetParam();
    EXPECT_NEAR(firstHit(rate), reference, rate.longestFrame + 1.0 / 240 + kSlack);
}

INSTANTIATE_TEST_SUITE_P(Rates, FrameRates, ::testing::ValuesIn(rates()), CaseName());

}  // namespace
}  // namespace corre_test
