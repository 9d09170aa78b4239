// The run controller: power-up intake, the start of the run, the per-frame advance of score, time
// and speed, the end of the run with what it stores, and resurrection.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "GameFixture.h"
#include "Paralax/Paralax.h"
#include "engine/DateTime.h"
#include "engine/Store.h"

namespace corre_test {
namespace {

using KeyValues = std::vector<std::pair<std::string, int>>;

// stored is written before the game is entered, the four flags tell which power-up the run must
// hold, and after is what the store must contain once the run exists.
struct IntakeCase {
    const char* name;
    KeyValues stored;
    bool life, baby, coin, shield;
    KeyValues after;
};

class PowerUpIntake : public ::testing::TestWithParam<IntakeCase> {};

// The intake happens while the game scene is created, so the keys have to be stored before
// enterGame. At most one power-up is taken per run, and its key drops from 1 to 0 while the others
// keep their values.
TEST_P(PowerUpIntake, TakesTheFirstKeyThatHoldsExactlyOne) {
    const IntakeCase& c = GetParam();
    Game g;
    for (const auto& [key, value] : c.stored)
        g.store().setInt(key, value);
    g.enterGame();
    WorldManager& w = g.world();
    EXPECT_EQ(w.haveExtraLife, c.life);
    EXPECT_EQ(w.haveBaby, c.baby);
    EXPECT_EQ(w.haveCoinChance, c.coin);
    EXPECT_EQ(w.haveShield, c.shield);
    // The default of -999 occurs in no case, so a key that was deleted instead of set to 0 is
    // noticed.
    for (const auto& [key, value] : c.after)
        EXPECT_EQ(g.store().getInt(key, -999), value) << key;
}

// With Vida and Escudo both at 1, Vida is taken and Escudo stays for a later run. Values such as
// 2, 0 or -1 are passed over unchanged: in skipsOtherValues the search goes past Vida 0 and Bebe 2
// and stops at Azul, so Escudo is not reached.
INSTANTIATE_TEST_SUITE_P(
    Cases, PowerUpIntake,
    ::testing::Values(IntakeCase{"nothing", {}, false, false, false, false, {}},
                      IntakeCase{"lifeBeforeShield",
                                 {{"Vida", 1}, {"Escudo", 1}},
                                 true,
                                 false,
                                 false,
                                 false,
                                 {{"Vida", 0}, {"Escudo", 1}}},
                      IntakeCase{"twoIsNotOne", {{"Bebe", 2}}, false, false, false, false, {{"Bebe", 2}}},
                      IntakeCase{"skipsOtherValues",
                                 {{"Vida", 0}, {"Bebe", 2}, {"Azul", 1}, {"Escudo", 1}},
                                 false,
                                 false,
                                 true,
                                 false,
                                 {{"Vida", 0}, {"Bebe", 2}, {"Azul", 0}, {"Escudo", 1}}},
                      IntakeCase{"baby", {{"Bebe", 1}}, false, true, false, false, {{"Bebe", 0}}},
                      IntakeCase{"shield",
                                 {{"Escudo", 1}, {"Vida", -1}},
                                 false,
                                 false,
                                 false,
                                 true,
                                 {{"Escudo", 0}, {"Vida", -1}}}),
    CaseName());

// The score starts at a random offset instead of 0, so what the player has earned is the score
// minus the offset. Anything that reads the score alone gets a number that is at least 10000 too
// high.
TEST(RunController, OffsetAndPlayersNameAtCreation) {
    {
        Game g;
        // Feeds the next random draw, which makes the offset predictable for this game. It must
        // come before enterGame, where the draw is made.
        g.queue({54321});
        g.store().setString("InstaName", "@ana_corre");
        g.enterGame();
        EXPECT_EQ(g.world().initialOffset, 54321.f);
        EXPECT_EQ(g.world().score, 54321.f);
        EXPECT_EQ(g.world().playersName, "@ana_corre");
    }
    // Several seeds, since the range cannot be seen from one draw. The offset must be a whole
    // number from 10000 up to but not including 99999, and with no stored name the fallback
    // applies.
    for (std::uint64_t seed : {1u, 2u, 3u, 4u, 5u}) {
        Game g(seed);
        g.enterGame();
        const float offset = g.world().initialOffset;
        EXPECT_GE(offset, 10000.f);
        EXPECT_LT(offset, 99999.f);
        EXPECT_EQ(offset, static_cast<float>(static_cast<int>(offset)));
        EXPECT_EQ(g.world().score, offset);
        EXPECT_EQ(g.world().playersName, "NotFoundName");
    }
}

class RunStart : public ::testing::TestWithParam<int> {};

// The run starts 1.5 s of game time after the controller's first frame; frames at time scale 0
// in between don't count.
TEST_P(RunStart, StartsAfterOneAndAHalfSecondsOfGameTime) {
    const int pausedFrames = GetParam();
    Game g;
    g.enterGame();
    const auto moment = engine::DateTime::fromFields(2024, 6, 11, 17, 30, 5);
    // The clock stands still while frames run, so the start time recorded 96 frames later can be
    // compared exactly.
    g.eng.clock().set(moment);
    WorldManager& w = g.world();
    RaiseCounter started(w.OnGameStarted);
    g.step(1);  // the controller's first frame
    g.time().setTimeScale(0);
    g.step(pausedFrames);
    g.time().setTimeScale(1);
    // The frames after the first add up to 95 + 1 = 96, and at 1/64 s each that is exactly 1.5 s.
    // After 95 the run must not have started, so a delay that is one frame short is caught. The
    // paused frames in the middle add nothing.
    g.step(95);
    EXPECT_FALSE(w.startGame);
    EXPECT_EQ(started.count(), 0);
    EXPECT_EQ(g.voiceClip(), "");
    g.step(1);
    EXPECT_TRUE(w.startGame);
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(w.startGameTime, moment);
    EXPECT_EQ(g.voiceClip().rfind("voices/inicio_", 0), 0u) << g.voiceClip();
    EXPECT_TRUE(g.voiceSource().isPlaying());
    // The start is a single event: running on for some 3 s must not raise it again.
    g.step(200);
    EXPECT_EQ(started.count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Pauses, RunStart, ::testing::Values(0, 10));

// The halves show the rounding to even: 2.5 gives "2", 3.5 gives "4" and 1000.5 gives "1000".
struct ShownScore {
    float difference;
    const char* text;
};

class ScoreText : public ::testing::TestWithParam<ShownScore> {};

// The text shows score - offset rounded to the nearest integer, halves to the even one.
TEST_P(ScoreText, ShowsTheRoundedDifference) {
    Game g;
    g.startRun();
    WorldManager& w = g.world();
    // Replaces the random offset with a small one. Near 10000 a float still resolves about 0.001,
    // enough to hold these fractions exactly; with a larger offset the halves could be lost before
    // the rounding is tested.
    w.initialOffset = 10000;
    w.groundObstacleVelocity = 5;
    // Takes off in advance what the coming frame will add at speed 5. For 2.5 the score is set to
    // 10002.421875, and the frame's 5/64 = 0.078125 brings it to 10002.5.
    w.score = 10000 + GetParam().difference - static_cast<float>(kDt) * 5;
    g.step(1);
    // Confirms that the intended half was reached exactly; otherwise the text check would be
    // testing another number.
    ASSERT_EQ(w.score - w.initialOffset, GetParam().difference);
    EXPECT_EQ(w.scoreText->text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Values, ScoreText,
                         ::testing::Values(ShownScore{2.5f, "2"}, ShownScore{3.5f, "4"},
                                           ShownScore{0.25f, "0"}, ShownScore{7.75f, "8"},
                                           ShownScore{1000.5f, "1000"}));

struct SpeedCase {
    float before;
    float after;
};

class RunAdvance : public ::testing::TestWithParam<SpeedCase> {};

// One running frame advances score, time and distance with the speed at the frame's start, then
// ramps the speed (clamped to 5..30) into the controller and the two near backdrop layers.
TEST_P(RunAdvance, AdvancesWithTheSpeedAtTheFrameStartThenRamps) {
    // before is written straight into the controller, outside 5..30 in two of the cases, to show
    // that the frame still moves with that speed and that the clamp applies to the next one.
    const auto [before, after] = GetParam();
    Game g;
    g.startRun();
    g.noSpawns();
    WorldManager& w = g.world();
    // Obstacles run toward negative x at the same speed that advances the score, so the distance
    // on screen and the distance counted stay equal.
    engine::SceneObject& obstacle = g.place(0, {10, 0, 0});
    w.groundObstacleVelocity = before;
    const float score = w.score, time = w.gameTime, distance = w.currentDistance;
    // The two far layers keep their own speeds; they are read first so that the test can see the
    // ramp leave them alone.
    const float sky = w.paralaxObjects[0]->moveSpeed, hills = w.paralaxObjects[1]->moveSpeed;
    const float dt = static_cast<float>(kDt);
    g.step(1);
    EXPECT_NEAR(w.score - score, dt * before, 0.01);  // the score is large: a float's resolution
    EXPECT_EQ(w.gameTime - time, dt);
    EXPECT_FLOAT_EQ(w.currentDistance - distance, dt * before);
    EXPECT_FLOAT_EQ(obstacle.position().x, 10 - dt * before);
    EXPECT_FLOAT_EQ(w.groundObstacleVelocity, after);
    EXPECT_FLOAT_EQ(w.ground->moveSpeed, after);
    EXPECT_FLOAT_EQ(w.meadow->moveSpeed, after);
    EXPECT_EQ(w.paralaxObjects[0]->moveSpeed, sky);
    EXPECT_EQ(w.paralaxObjects[1]->moveSpeed, hills);
}

// The ramp adds 0.1 per second, 0.0015625 in a frame of 1/64 s, and the same amount at 5 as at 17.
// 29.999 would reach 30.0005625 and is cut to 30; 40 drops to 30 and 2 rises to 5 within one
// frame.
INSTANTIATE_TEST_SUITE_P(Speeds, RunAdvance,
                         ::testing::Values(SpeedCase{5, 5.0015625f}, SpeedCase{17, 17.0015625f},
                                           SpeedCase{29.999f, 30}, SpeedCase{40, 30}, SpeedCase{2, 5}));

// Covers both ends of a run. Fifty frames are well short of the 1.5 s start delay, so the speed
// must still be exactly 5.
TEST(RunController, NothingAdvancesBeforeTheStartOrAfterDeath) {
    Game g;
    g.enterGame();
    WorldManager& w = g.world();
    g.step(50);
    EXPECT_FALSE(w.startGame);
    EXPECT_EQ(w.score, w.initialOffset);
    EXPECT_EQ(w.gameTime, 0);
    EXPECT_EQ(w.currentDistance, 0);
    EXPECT_EQ(w.groundObstacleVelocity, 5);

    g.waitForStart();
    g.step(30);
    g.player().Die();
    g.step(1);
    // Taken after the frame that handles the death, so the comparison covers the frames that
    // follow the end.
    const float score = w.score, time = w.gameTime, speed = w.groundObstacleVelocity;
    g.step(30);
    EXPECT_EQ(w.score, score);
    EXPECT_EQ(w.gameTime, time);
    EXPECT_EQ(w.groundObstacleVelocity, speed);
}

// An empty optional before means that the key is not stored; after, it means that the key must
// still be absent, which is different from holding 0.
struct EndCase {
    const char* name;
    float result;
    float gameTime;
    std::optional<int> highBefore, marlowBefore, k27Before;
    std::optional<int> highAfter, marlowAfter, k27After;
};

class RunEnd : public ::testing::TestWithParam<EndCase> {};

// Puts the result and the play time into a running game and lets the player die, so the real end
// of the run does the storing. The cases lying exactly on a limit also depend on the last frame
// adding neither score nor time.
TEST_P(RunEnd, StoresBestScoreAndBonusPlays) {
    const EndCase& c = GetParam();
    Game g;
    g.startRun();
    g.noSpawns();
    // Set after the first frame: the skin choice has already read the play counters.
    auto put = [&](const char* key, std::optional<int> value) {
        if (value) g.store().setInt(key, *value);
    };
    put("HighScore", c.highBefore);
    put("MarlowPlays", c.marlowBefore);
    put("K27Plays", c.k27Before);
    WorldManager& w = g.world();
    w.initialOffset = 10000;
    w.score = 10000 + c.result;
    w.gameTime = c.gameTime;
    g.player().Die();
    g.step(1);
    ASSERT_TRUE(w.gameEnded);
    // Looks for the key first, since reading a missing integer would give a default and hide the
    // difference.
    auto read = [&](const char* key) -> std::optional<int> {
        if (!g.store().has(key)) return std::nullopt;
        return g.store().getInt(key);
    };
    EXPECT_EQ(read("HighScore"), c.highAfter);
    EXPECT_EQ(read("MarlowPlays"), c.marlowAfter);
    EXPECT_EQ(read("K27Plays"), c.k27After);
}

// The best score is truncated, 123.7 to 123, although the text on screen rounds. Both bonuses need
// more than the limit: a result of 2000 or a time of 300 s gives nothing, while 2000.5 adds 3 to
// MarlowPlays (1 to 4) and 300.5 s adds 3 to K27Plays (2 to 5). A missing counter starts from 0.
INSTANTIATE_TEST_SUITE_P(Cases, RunEnd,
                         ::testing::Values(EndCase{"truncatedBest", 123.7f, 10, {}, 1, 1, 123, 1, 1},
                                           EndCase{"lowerLeavesBest", 122.5f, 10, 123, {}, {}, 123, {}, {}},
                                           EndCase{"exactly2000", 2000.f, 10, 5000, 1, {}, 5000, 1, {}},
                                           EndCase{"over2000", 2000.5f, 10, 5000, 1, {}, 5000, 4, {}},
                                           EndCase{
                                               "over2000FromNothing", 2500.25f, 10, {}, {}, {}, 2500, 3, {}},
                                           EndCase{"exactly300Seconds", 10.f, 300, 50, {}, 2, 50, {}, 2},
                                           EndCase{"over300Seconds", 10.f, 300.5f, 50, {}, 2, 50, {}, 5},
                                           EndCase{"over300FromNothing", 10.f, 301, 50, {}, {}, 50, {}, 3}),
                         CaseName());

// The parameter is the time scale at the moment of death. With 0 the end must still be handled, so
// it cannot wait for game time to pass.
class RunEndOnce : public ::testing::TestWithParam<float> {};

TEST_P(RunEndOnce, EndsOnceAndStopsTheBackdrop) {
    Game g;
    g.startRun();
    g.noSpawns();
    WorldManager& w = g.world();
    RaiseCounter ended(w.OnGameEnd);
    g.step(20);
    g.time().setTimeScale(GetParam());
    g.player().Die();
    g.step(1);
    EXPECT_TRUE(w.gameEnded);
    EXPECT_EQ(ended.count(), 1);
    ASSERT_EQ(w.paralaxObjects.size(), 4u);
    std::vector<float> xs;
    // The layers are switched off, not just slowed down, and their positions are kept to prove it.
    for (auto& layer : w.paralaxObjects) {
        EXPECT_FALSE(layer->enabled()) << layer->object().name();
        xs.push_back(layer->object().position().x);
    }
    // Needed for the case at scale 0, where a layer that was still running would not move and the
    // comparison below would prove nothing.
    g.time().setTimeScale(1);
    g.step(30);
    EXPECT_EQ(ended.count(), 1);
    for (std::size_t i = 0; i < xs.size(); ++i)
        EXPECT_EQ(w.paralaxObjects[i]->object().position().x, xs[i]);
}

INSTANTIATE_TEST_SUITE_P(TimeScales, RunEndOnce, ::testing::Values(1.f, 0.f));

// NeedResurrect merely leaves a request, and the controller carries it out in its next frame. That
// is why the life is still held and nothing has been raised right after the call.
TEST(RunController, ResurrectRequestTakesEffectAtTheNextFrame) {
    Game g;
    g.store().setInt("Vida", 1);
    g.startRun();
    WorldManager& w = g.world();
    RaiseCounter resurrected(w.OnResurrect);
    ASSERT_TRUE(w.haveExtraLife);
    w.NeedResurrect();
    EXPECT_TRUE(w.haveExtraLife);
    EXPECT_EQ(resurrected.count(), 0);
    g.step(1);
    EXPECT_FALSE(w.haveExtraLife);
    EXPECT_EQ(resurrected.count(), 1);
    EXPECT_TRUE(g.player().invencible);
    EXPECT_TRUE(g.object("player/disableEffect").activeSelf());
    // spawnRate 2, less this frame's time: the next spawn comes no earlier than 2 s of running.
    EXPECT_EQ(w.spawnRate, 2 - static_cast<float>(kDt));
    // With the resurrection frame these make 128 frames of 1/64 s, exactly 2 s, and no obstacle
    // may have come yet. The three further frames give the spawn a little room instead of fixing
    // its exact frame.
    g.step(127);
    EXPECT_EQ(w.totalObstaclesGenerated, 0);
    g.step(3);
    EXPECT_EQ(w.totalObstaclesGenerated, 1);
    g.step(1);
    EXPECT_EQ(resurrected.count(), 1);
}

// Unlike the resurrection, this takes effect within the call: the mark is set and the event raised
// without a frame in between.
TEST(RunController, OfferRequestMarksTheOfferUsed) {
    Game g;
    g.startRun();
    WorldManager& w = g.world();
    RaiseCounter offered(w.OnAddDeath);
    w.AddPopUpResurrect();
    EXPECT_TRUE(w.isLifeAddUsed);
    EXPECT_EQ(offered.count(), 1);
}

}  // namespace
}  // namespace corre_test
