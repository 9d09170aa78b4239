// The clown's lunge: 5 units a second of game time, one move a frame, until it has gone 8 units.
#include "GameFixture.h"

namespace corre_test {
namespace {

struct LungeCase {
    double frame;
    int moves;
    float distance;
};

class Lunge : public ::testing::TestWithParam<LungeCase> {};

TEST_P(Lunge, MovesOncePerFrameUntilEightUnits) {
    const auto [dt, moves, distance] = GetParam();
    Game g;
    g.enterGame(dt);
    g.step(1, dt);
    Player& p = g.player();
    engine::SceneObject& clown = g.clown().object();
    const float x0 = clown.position().x;
    p.startSequence(g.clown().BossClownAttack());
    // The first move comes at once, with the last frame's time.
    EXPECT_FLOAT_EQ(clown.position().x - x0, 5 * static_cast<float>(dt));
    int counted = 1;
    float last = clown.position().x;
    for (int frame = 0; frame < 200 && p.runningSequences() > 0; ++frame) {
        g.step(1, dt);
        if (clown.position().x != last) ++counted;
        last = clown.position().x;
    }
    EXPECT_EQ(p.runningSequences(), 0u);
    EXPECT_EQ(counted, moves);
    EXPECT_NEAR(clown.position().x - x0, distance, 1e-4);
    g.step(5, dt);
    EXPECT_EQ(clown.position().x, last);
}

// Frames of 0.3 s: 1.5 units a move, so six moves and 9 units (frames are capped at 1/3 s).
INSTANTIATE_TEST_SUITE_P(Frames, Lunge,
                         ::testing::Values(LungeCase{0.1, 16, 8}, LungeCase{0.3, 6, 9},
                                           LungeCase{kDt, 103, 8.046875f}));

TEST(Clown, TwoLungesMoveTwiceAsFastAndFar) {
    Game g;
    g.enterGame(0.1);
    g.step(1, 0.1);
    Player& p = g.player();
    engine::SceneObject& clown = g.clown().object();
    const float x0 = clown.position().x;
    p.startSequence(g.clown().BossClownAttack());
    p.startSequence(g.clown().BossClownAttack());
    EXPECT_FLOAT_EQ(clown.position().x - x0, 1.0f);
    g.step(1, 0.1);
    EXPECT_FLOAT_EQ(clown.position().x - x0, 2.0f);
    g.step(20, 0.1);
    EXPECT_EQ(p.runningSequences(), 0u);
    EXPECT_NEAR(clown.position().x - x0, 16.f, 1e-4);
}

TEST(Clown, PauseHoldsTheLunge) {
    Game g;
    g.enterGame(0.1);
    g.step(1, 0.1);
    engine::SceneObject& clown = g.clown().object();
    const float x0 = clown.position().x;
    g.player().Die();
    g.step(3, 0.1);
    const float held = clown.position().x;
    EXPECT_NEAR(held - x0, 2.f, 1e-5);
    g.time().setTimeScale(0);
    g.step(20, 0.1);
    EXPECT_EQ(clown.position().x, held);
    EXPECT_EQ(g.player().runningSequences(), 1u);
    g.time().setTimeScale(1);
    g.step(20, 0.1);
    EXPECT_NEAR(clown.position().x - x0, 8.f, 1e-4);
    EXPECT_EQ(g.player().runningSequences(), 0u);
}

TEST(Clown, TheFieldTableShowsTheLatestLungesValues) {
    Game g;
    g.enterGame(0.1);
    g.step(1, 0.1);
    Player& p = g.player();
    auto read = [&g](const char* field) {
        engine::FieldTable t;
        g.clown().describe(t);
        return t.findField(field)->get().get<float>();
    };
    EXPECT_EQ(read("maxDistance"), 0.f);
    p.startSequence(g.clown().BossClownAttack());
    EXPECT_EQ(read("maxDistance"), 8.f);
    EXPECT_FLOAT_EQ(read("distanceTraveled"), 0.5f);
    g.step(3, 0.1);
    EXPECT_FLOAT_EQ(read("distanceTraveled"), 2.0f);
    // A second lunge shows its own count from 0; the first goes on with its own.
    p.startSequence(g.clown().BossClownAttack());
    EXPECT_FLOAT_EQ(read("distanceTraveled"), 0.5f);
    g.step(30, 0.1);
    EXPECT_EQ(p.runningSequences(), 0u);
    EXPECT_FLOAT_EQ(read("distanceTraveled"), 8.f);
}

}  // namespace
}  // namespace corre_test
