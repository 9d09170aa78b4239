// Every obstacle that enters the field leaves it: moved along at the run speed, it passes x = -15
// and is removed, even when its steps of v/60 land it exactly on -15 on the way (at v = 30 a step
// is 0.5, and the companion ground obstacle enters at exactly 15, its air obstacle at 17 + v/2).
#include <cmath>

#include "GameFixture.h"

namespace {

using corre_test::Game;

constexpr double kFrame = 1.0 / 60;

struct ExitCase {
    const char* name;
    float speed;
    engine::Vec3 enterAt;
};

class FieldExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(FieldExit, ObstacleIsRemovedAfterCrossingTheField) {
    const ExitCase& c = GetParam();
    Game g;
    g.startRun(kFrame);
    g.noSpawns();
    g.player().invencible = true;  // the obstacle passes through the character instead of stopping the run
    WorldManager& world = g.world();
    const engine::Ref<engine::SceneObject> obstacle(g.place(c.enterAt.y > 0 ? 2 : 0, c.enterAt));
    // Long enough to cross from its entry to x = -15 and a little more.
    const int frames = static_cast<int>(std::ceil((c.enterAt.x + 15.f) / c.speed / kFrame)) + 30;
    for (int i = 0; i < frames; ++i) {
        world.groundObstacleVelocity = c.speed;
        g.eng.frame(kFrame);
    }
    EXPECT_FALSE(obstacle) << "still at x = " << obstacle->position().x;
    EXPECT_TRUE(world.gameObtacles.empty());
}

INSTANTIATE_TEST_SUITE_P(Speeds, FieldExit,
                         ::testing::Values(ExitCase{"companionGroundAt30", 30, {15, 0, 0}},
                                           ExitCase{"companionAirAt30", 30, {32, 4, 0}},
                                           ExitCase{"offsetGroundAt30", 30, {15.75f, 0, 0}},
                                           ExitCase{"groundAt5", 5, {15, 0, 0}},
                                           ExitCase{"groundAt12", 12, {13.75f, 0, 0}}),
                         [](const ::testing::TestParamInfo<ExitCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
