// The obstacle field of the run controller: when a spawn step comes, what it draws and places,
// how obstacles move and leave, and which obstacles count as the closest ones.
#include <set>
#include <string>
#include <vector>

#include "GameFixture.h"

namespace corre_test {
namespace {

using engine::SceneObject;
using engine::Vec3;

// Drives the obstacle field frame by frame through the Game fixture and checks spawning, movement,
// removal and the query for the closest obstacles. Random draws are queued in advance, and
// spawnStep arranges speed, distance, mark and timer so that a single frame is a spawn step; the
// table-driven spawn tests compare its outcome with expected places and intervals. The remaining
// tests place obstacles by hand, with spawning stopped where a run is in progress. The step counts
// assume frames of 1/64 s, so a different frame length would shift them.
constexpr float kFrame = static_cast<float>(kDt);

// A copy of the name and position, so the result stays usable after the object has moved or been
// destroyed.
struct Spawned {
    std::string name;
    Vec3 at;
};

// Makes the next frame a spawn step at the given speed with the distance reaching `distance` in
// that frame; the draws are queued. Returns what the step created, where it was put.
std::vector<Spawned> spawnStep(Game& g, const std::vector<double>& draws, float distance = 50,
                               float speed = 5) {
    WorldManager& w = g.world();
    w.groundObstacleVelocity = speed;
    w.currentDistance = distance - kFrame * speed;
    w.lastObstaclePosition = -1000;
    w.spawnRate = -1;
    std::set<const SceneObject*> known;
    for (auto& ref : w.gameObtacles)
        known.insert(ref.get());
    std::vector<Spawned> out;
    int raised = 0;
    w.OnSpawnObstacle
        .subscribe(&out,
                   [&] {
                       ++raised;
                       for (auto& ref : w.gameObtacles)
                           if (SceneObject* o = ref.get(); o && !known.count(o))
                               out.push_back({o->name(), o->position()});
                   })
        .release();
    g.queue(draws);
    const int steps = w.totalObstaclesGenerated;
    g.step(1);
    w.OnSpawnObstacle.unsubscribe(&out);
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(w.totalObstaclesGenerated, steps + 1);
    EXPECT_EQ(g.eng.random().queued(), 0u) << "the step drew fewer values than queued";
    return out;
}

TEST(ObstacleField, FirstObstacleInTheFirstFrameAfterMoreThanOneAndAHalfSeconds) {
    Game g;
    g.startRun();
    WorldManager& w = g.world();
    RaiseCounter spawns(w.OnSpawnObstacle);
    // 96 frames of 1/64 s make 1.5 s, and the limit has to be exceeded, so frame 97 still spawns
    // nothing and frame 98 does.
    g.step(97);  // the 97th running frame begins after exactly 1.5 s of running
    EXPECT_EQ(w.gameTime, 97 * kFrame);
    EXPECT_EQ(w.totalObstaclesGenerated, 0);
    EXPECT_TRUE(w.gameObtacles.empty());
    g.step(1);
    EXPECT_EQ(w.totalObstaclesGenerated, 1);
    EXPECT_EQ(spawns.count(), 1);
    ASSERT_FALSE(w.gameObtacles.empty());
    const float x = w.gameObtacles.front()->position().x;
    // The lower bound leaves room for one frame of travel to the left at speed 5.1, because the
    // position is read after the frame.
    EXPECT_GE(x, 13.75f - 5.1f * kFrame);
    EXPECT_LE(x, 17.25f + 0.5f * 5.1f);
}

TEST(ObstacleField, WaitsForTheDistanceMarkAfterTheTimeHasRunOut) {
    Game g;
    g.startRun();
    WorldManager& w = g.world();
    // With v = 5 a frame advances 5/64 = 0.078125, so the mark is set to 35.078125 and the first
    // frame ends at 40.078125, exactly 5 past it. The second frame goes beyond and spawns.
    w.groundObstacleVelocity = 5;
    w.currentDistance = 40;
    // After this frame's advance the distance is exactly the mark plus v: not beyond it.
    w.lastObstaclePosition = 40 + 5 * kFrame - 5;
    w.spawnRate = -0.5f;
    g.step(1);
    EXPECT_EQ(w.totalObstaclesGenerated, 0);
    // The timer keeps falling below zero while the step waits for the distance.
    EXPECT_EQ(w.spawnRate, -0.5f - kFrame);
    g.step(1);
    EXPECT_EQ(w.totalObstaclesGenerated, 1);
}

// One row holds the state before the step, the random values in the order they are drawn, and the
// outcome. Too many or too few draws in a row make it fail, so a change to the drawing order
// affects the whole table.
struct SpawnCase {
    const char* name;
    bool coinChance;
    int airCount;
    float distance;
    std::vector<double> draws;
    std::vector<Spawned> expected;
    int airCountAfter;
    float markAhead;  // lastObstaclePosition - currentDistance after the step
};

// Two rows traced: "coinRedrawnBelow90" draws template 3, rolls 89.5, redraws 3 and then 1, and
// places the second ground obstacle at 15 + 0. "afterAirOnlyGround" starts with an air count of 1,
// so templates 2 and 3 are both rejected until 1 comes, and the count returns to 0.
class SpawnRules : public ::testing::TestWithParam<SpawnCase> {};

TEST_P(SpawnRules, DrawsAndPlaces) {
    const SpawnCase& c = GetParam();
    Game g;
    g.startRun();
    WorldManager& w = g.world();
    w.haveCoinChance = c.coinChance;
    w.airObstacleCount = c.airCount;
    const auto spawned = spawnStep(g, c.draws, c.distance);
    // The sizes must agree before the loop, which indexes both lists.
    ASSERT_EQ(spawned.size(), c.expected.size());
    for (std::size_t i = 0; i < spawned.size(); ++i) {
        EXPECT_EQ(spawned[i].name, c.expected[i].name) << i;
        EXPECT_FLOAT_EQ(spawned[i].at.x, c.expected[i].at.x) << i;
        EXPECT_FLOAT_EQ(spawned[i].at.y, c.expected[i].at.y) << i;
        EXPECT_EQ(spawned[i].at.z, 0) << i;
    }
    EXPECT_EQ(w.airObstacleCount, c.airCountAfter);
    // This is 0 when the mark is set to the current distance. In "airWithCompanion" it is 4.5, the
    // gap between the air obstacle at 19.5 and its companion at 15.
    EXPECT_FLOAT_EQ(w.lastObstaclePosition - w.currentDistance, c.markAhead);
}

// These match template draws 0, 1, 2 and 3 in this order.
const char* const G1 = "obstacle_ground_1";
const char* const G2 = "obstacle_ground_2";
const char* const AIR = "obstacle_air_1";
const char* const COIN = "coin";

// Draw order: template, [coin roll, redraws], [redraws after air], offset r, then the air or
// ground roll, [companion draws].
INSTANTIATE_TEST_SUITE_P(
    Cases, SpawnRules,
    ::testing::Values(
        SpawnCase{"ground", false, 0, 50, {0, 0.5, 10}, {{G1, {15.5f, 0, 0}}}, 0, 0},
        SpawnCase{"groundResetsAirCount", false, 1, 50, {1, -1, 10}, {{G2, {14, 0, 0}}}, 0, 0},
        SpawnCase{"noDoubleAtDistance100", false, 0, 100, {1, -1, 95}, {{G2, {14, 0, 0}}}, 0, 0},
        SpawnCase{
            "doubleBeyond100", false, 0, 150, {1, -1, 95}, {{G2, {14, 0, 0}}, {G2, {16.25f, 0, 0}}}, 0, 0},
        SpawnCase{"noDoubleAtRoll80", false, 0, 150, {0, 0, 80}, {{G1, {15, 0, 0}}}, 0, 0},
        SpawnCase{"airAlone", false, 0, 50, {2, 1, 85}, {{AIR, {16, 4, 0}}}, 1, 0},
        SpawnCase{"airWithCompanion",
                  false,
                  0,
                  50,
                  {2, 1, 90, 3, 2, 0},
                  {{AIR, {19.5f, 4, 0}}, {G1, {15, 0, 0}}},
                  1,
                  4.5f},
        SpawnCase{"coinKeptAtRoll90", false, 0, 50, {3, 90, 0.75}, {{COIN, {15.75f, 0, 0}}}, 0, 0},
        SpawnCase{"coinRedrawnBelow90", false, 0, 50, {3, 89.5, 3, 1, 0, 10}, {{G2, {15, 0, 0}}}, 0, 0},
        SpawnCase{"coinRedrawnAt60", false, 0, 50, {3, 60, 0, 0, 10}, {{G1, {15, 0, 0}}}, 0, 0},
        SpawnCase{"coinChanceKeepsAt60", true, 0, 50, {3, 60, 0}, {{COIN, {15, 0, 0}}}, 0, 0},
        SpawnCase{"coinChanceRedrawsBelow50", true, 0, 50, {3, 49.5, 2, 0, 10}, {{AIR, {15, 4, 0}}}, 1, 0},
        SpawnCase{
            "keptCoinAfterAirBecomesGround", false, 2, 50, {3, 95, 1, -0.5, 10}, {{G2, {14.5f, 0, 0}}}, 0, 0},
        SpawnCase{"afterAirOnlyGround", false, 1, 50, {2, 3, 1, 0.25, 10}, {{G2, {15.25f, 0, 0}}}, 0, 0}),
    CaseName());

// The interval expected in spawnRate right after the step, for a given speed and step number.
struct IntervalCase {
    float speed;
    int step;  // the spawn step's number in the run
    float interval;
};

class SpawnInterval : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(SpawnInterval, ShrinksWithSpeedAndEveryFifthStepIsLonger) {
    const IntervalCase& c = GetParam();
    Game g;
    g.startRun();
    // The step raises the counter by one, so it starts one lower for the step to get the number
    // c.step.
    g.world().totalObstaclesGenerated = c.step - 1;
    spawnStep(g, {0, 0, 10}, 50, c.speed);
    EXPECT_FLOAT_EQ(g.world().spawnRate, c.interval);
}

// The rows fit 1.5 - speed / 30 with a floor of 0.75, plus 0.5 on steps divisible by five. Speed
// 15 gives 1.0; speed 30 would give 0.5 and is held at 0.75, which becomes 1.25 on step 10. Step
// 11 shows that the extra does not last.
INSTANTIATE_TEST_SUITE_P(Cases, SpawnInterval,
                         ::testing::Values(IntervalCase{5, 1, 1.5f - 5.f / 30}, IntervalCase{15, 2, 1.0f},
                                           IntervalCase{30, 3, 0.75f}, IntervalCase{45, 4, 0.75f},
                                           IntervalCase{5, 5, 2.0f - 5.f / 30}, IntervalCase{30, 10, 1.25f},
                                           IntervalCase{30, 11, 0.75f}));

TEST(ObstacleField, LiveObstaclesMoveLeftOnlyWhileRunning) {
    Game g;
    g.enterGame();
    g.step(1);
    g.noSpawns();
    SceneObject& ground = g.place(0, {10, 0, 0});
    SceneObject& air = g.place(2, {5, 4, 0});
    g.step(10);
    EXPECT_EQ(ground.position().x, 10);  // not started yet

    g.waitForStart();
    g.world().groundObstacleVelocity = 8;
    // Read only after the start, since the obstacles may already have moved while waiting for it.
    const float x0 = ground.position().x, x1 = air.position().x;
    g.step(1);
    EXPECT_FLOAT_EQ(ground.position().x, x0 - 8 * kFrame);
    EXPECT_FLOAT_EQ(air.position().x, x1 - 8 * kFrame);
    EXPECT_EQ(air.position().y, 4);

    g.player().Die();
    // One frame passes after the death before the position is taken as the resting place.
    g.step(1);
    const float x2 = ground.position().x;
    g.step(10);
    EXPECT_EQ(ground.position().x, x2);
}

// The states of the run in which removal is checked; the paused one is expected to differ.
enum class Phase { BeforeStart, Running, AfterEnd, Paused };

class Removal : public ::testing::TestWithParam<Phase> {};

// An obstacle past x = -15 goes at the next physics step, whatever the state of the run; a paused
// game has no physics steps.
TEST_P(Removal, PassedObstaclesGoAtTheNextPhysicsStep) {
    const Phase phase = GetParam();
    Game g;
    g.enterGame();
    g.step(1);
    // The ended and paused cases also need a run that has started, so only BeforeStart skips this.
    if (phase != Phase::BeforeStart) g.waitForStart();
    g.noSpawns();
    if (phase == Phase::AfterEnd) {
        g.player().Die();
        g.step(1);
        ASSERT_TRUE(g.world().gameEnded);
    }
    if (phase == Phase::Paused) g.time().setTimeScale(0);
    SceneObject& passed = g.place(0, {-16, 0, 0});
    SceneObject& inField = g.place(1, {-14, 0, 0});
    // The references are taken before the step because `passed` may no longer be used afterwards;
    // a Ref turns false once its object is gone.
    const engine::Ref<SceneObject> passedRef(passed), inFieldRef(inField);
    g.step(1, 0.02);  // exactly one physics step (none when paused)
    WorldManager& w = g.world();
    const bool removed = phase != Phase::Paused;
    EXPECT_EQ(static_cast<bool>(passedRef), !removed);
    EXPECT_TRUE(inFieldRef);
    ASSERT_EQ(w.gameObtacles.size(), removed ? 1u : 2u);
    // The obstacle still in the field was placed second, so it is the last entry whether or not
    // the first one was removed.
    EXPECT_EQ(w.gameObtacles.back(), inFieldRef.get());
}

INSTANTIATE_TEST_SUITE_P(Phases, Removal,
                         ::testing::Values(Phase::BeforeStart, Phase::Running, Phase::AfterEnd,
                                           Phase::Paused));

TEST(ObstacleField, DestroyObstacleOnlyDestroysObstaclesOfTheField) {
    Game g;
    g.enterGame();
    g.step(1);
    WorldManager& w = g.world();
    SceneObject& listed = g.place(0, {5, 0, 0});
    // Made from a field template but never entered in gameObtacles, so DestroyObstacle has to
    // leave it alone.
    SceneObject& other = g.eng.instantiate(*w.obstacles[1], {6, 0, 0});
    const engine::Ref<SceneObject> listedRef(listed), otherRef(other);
    w.DestroyObstacle(other);
    w.DestroyObstacle(g.object("floor"));
    EXPECT_EQ(w.gameObtacles.size(), 1u);
    w.DestroyObstacle(listed);
    // The list drops the obstacle at once, while the object itself is only checked for after the
    // next frame.
    EXPECT_TRUE(w.gameObtacles.empty());
    w.DestroyObstacle(listed);  // already going: nothing more happens
    g.step(1);
    EXPECT_FALSE(listedRef);
    EXPECT_TRUE(otherRef);
    EXPECT_NE(g.eng.findObject("floor"), nullptr);
}

// Offsets are relative to the player, so the rows do not depend on where the character stands.
struct ClosestCase {
    const char* name;
    std::vector<Vec3> offsets;  // from the player, in the order they enter the field
    std::vector<int> expected;  // indices into offsets, nearest first
};

class ClosestObstacles : public ::testing::TestWithParam<ClosestCase> {};

TEST_P(ClosestObstacles, NearestAheadWithinRange) {
    const ClosestCase& c = GetParam();
    Game g;
    g.enterGame();
    g.step(1);
    const Vec3 at = g.player().object().position();
    // Keeps the order of placement, so the indices in `expected` can be turned into object
    // pointers.
    std::vector<SceneObject*> placed;
    for (const Vec3& d : c.offsets)
        placed.push_back(&g.place(0, at + d));
    std::vector<SceneObject*> expected;
    for (int i : c.expected)
        expected.push_back(placed[static_cast<std::size_t>(i)]);
    // Compares pointers including their order, so a right set in the wrong order fails.
    EXPECT_EQ(g.world().GetClosestObstacles(), expected);
}

// At most five are returned. Distance 25 is still in range and 25.5 is not, and an obstacle level
// with the player in x counts as ahead. Height matters: offset (2.5, 4) is about 4.72 away and so
// comes after (4.5, 0).
INSTANTIATE_TEST_SUITE_P(
    Cases, ClosestObstacles,
    ::testing::Values(
        ClosestCase{"none", {}, {}},
        ClosestCase{"nearestFiveOfSeven",
                    {{5, 0, 0}, {2, 0, 0}, {7, 0, 0}, {1, 0, 0}, {6, 0, 0}, {3, 0, 0}, {4, 0, 0}},
                    {3, 1, 5, 6, 0}},
        // Equally near ones keep their order in the field, also where the five are cut off.
        ClosestCase{"tiesKeepFieldOrderAtTheCut",
                    {{2, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 0, 0}, {2, 0, 0}, {0.5f, 0, 0}, {2, 0, 0}},
                    {5, 1, 0, 2, 3}},
        ClosestCase{"behindAreLeftOut", {{-1, 0, 0}, {3, 0, 0}, {-2, 0, 0}}, {1}},
        ClosestCase{"onlyBehind", {{-1, 0, 0}, {-0.5f, 0, 0}}, {}},
        ClosestCase{"rangeIs25", {{25.5f, 0, 0}, {25, 0, 0}, {0, 24, 0}}, {2, 1}},
        ClosestCase{"distanceCountsHeight", {{4.5f, 0, 0}, {2.5f, 4, 0}, {0, 0, 0}}, {2, 0, 1}}),
    CaseName());

}  // namespace
}  // namespace corre_test
