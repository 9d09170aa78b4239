// The baby archer companion of a run with the "Bebe" power-up, in the real game scene: when a spawn
// begins a draw, where each arrow goes, what arrows do to obstacles and coins, and the companion's
// death at the end of the run.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "Arrow.h"
#include "Bebe.h"
#include "GameFixture.h"
#include "engine/Store.h"

namespace corre_test {
namespace {

using engine::SceneObject;
using engine::Vec3;

constexpr int kGround = 0;
constexpr int kAir = 2;
constexpr int kCoin = 3;

// A run with the companion, the field's own spawns held back: the tests place obstacles and
// announce spawns themselves, with the companion's draw queued.
class Companion : public ::testing::Test {
  protected:
    void SetUp() override {
        g.store().setInt("Bebe", 1);
        g.startRun();
        g.noSpawns();
        g.step(1);
        ASSERT_TRUE(g.object("player/bebe").activeSelf());
    }

    Bebe& bebe() { return g.only<Bebe>(); }
    engine::AnimationPlayer& body() { return *bebe().moveAnimator.get(); }
    // The target list, as ids of its objects (0 for one that is gone), through the inspection table.
    std::vector<std::uint64_t> targets() {
        engine::FieldTable t;
        bebe().describe(t);
        std::vector<std::uint64_t> ids;
        for (const engine::Json& entry : t.findField("obstacles")->get())
            ids.push_back(entry.is_null() ? 0 : entry["$object"].get<std::uint64_t>());
        return ids;
    }
    bool drawing() { return g.object("player/bebe/bow").activeSelf(); }
    Vec3 shootPoint() { return g.object("player/bebe/shootPoint").position(); }
    std::vector<Arrow*> arrows() { return g.eng.findAll<Arrow>(); }
    bool live(const SceneObject& o) {
        for (const auto& ref : g.world().gameObtacles)
            if (ref.get() == &o) return true;
        return false;
    }

    // A spawn step's announcement, with the companion's draw r (0..100).
    void spawn(double r) {
        g.queue({r});
        g.world().OnSpawnObstacle.raise();
    }
    // Steps until the current draw has ended: the bow is hidden, or has begun the next draw.
    void finishDraw() {
        engine::AnimationPlayer& bowAnimator = *bebe().bowAnimator.get();
        for (int i = 0; i < 200; ++i) {
            const float before = bowAnimator.normalizedTime();
            g.step(1);
            if (!drawing() || bowAnimator.normalizedTime() < before) return;
        }
        FAIL() << "the draw never ended";
    }
    // Stops the field where it stands: no movement of the obstacles, so aims can be computed.
    void freezeField() { g.world().startGame = false; }
    // Expected aim angle at a target from the shoot point.
    float aimAt(const SceneObject& target) {
        return Bebe::AimAngle(target.position() + Vec3{0, Bebe::kAimHeight, 0} - shootPoint());
    }
    void expectFlight(const Arrow& arrow, float angle) {
        const float radians = angle * std::numbers::pi_v<float> / 180.f;
        const auto* body = arrow.object().getComponent<engine::RigidBody2D>();
        ASSERT_NE(body, nullptr);
        EXPECT_NEAR(arrow.object().rotation(), angle, 1e-4f);
        EXPECT_NEAR(body->velocity().x, 20.f * std::cos(radians), 1e-3f);
        EXPECT_NEAR(body->velocity().y, 20.f * std::sin(radians), 1e-3f);
    }

    Game g;
};

TEST(CompanionRun, TheFirstSpawnOfTheFieldBeginsADraw) {
    Game g;
    g.store().setInt("Bebe", 1);
    g.startRun();
    for (int i = 0; i < 1000 && g.world().totalObstaclesGenerated == 0; ++i)
        g.step(1);
    ASSERT_EQ(g.world().totalObstaclesGenerated, 1);
    Bebe& bebe = g.only<Bebe>();
    EXPECT_EQ(bebe.moveAnimator->currentState(), "Bow");
    EXPECT_EQ(bebe.bowAnimator->currentState(), "weapon_bow_side");
    EXPECT_TRUE(g.object("player/bebe/bow").activeSelf());
    EXPECT_TRUE(g.object("player/bebe/arm").activeSelf());
}

TEST(CompanionRun, WithoutThePowerUpTheCompanionStaysHiddenAndNeverShoots) {
    Game g;
    g.startRun();
    g.stepSeconds(6);
    EXPECT_GT(g.world().totalObstaclesGenerated, 1);
    EXPECT_FALSE(g.object("player/bebe").activeSelf());
    EXPECT_TRUE(g.eng.findAll<Arrow>().empty());
}

struct ThresholdCase {
    const char* name;
    double firstDraw;  // the first spawn's draw
    bool firstShoots;
    double laterDraw;  // a spawn's draw once a shot has begun
    bool laterShoots;
};

class Threshold : public Companion, public ::testing::WithParamInterface<ThresholdCase> {};

TEST_P(Threshold, ASpawnBeginsADrawWhenItsDrawExceedsTheAllowance) {
    const ThresholdCase& c = GetParam();
    spawn(c.firstDraw);
    EXPECT_EQ(drawing(), c.firstShoots);
    EXPECT_EQ(body().currentState(), c.firstShoots ? "Bow" : "Run");
    if (!c.firstShoots) {
        spawn(50);  // the allowance stays until a shot has begun
        ASSERT_TRUE(drawing());
    }
    finishDraw();
    ASSERT_EQ(arrows().size(), 1u);
    spawn(c.laterDraw);
    EXPECT_EQ(drawing(), c.laterShoots);
    EXPECT_EQ(body().currentState(), c.laterShoots ? "Bow" : "Run");
}

INSTANTIATE_TEST_SUITE_P(Cases, Threshold,
                         ::testing::Values(ThresholdCase{"firstAnyDraw", 0.01, true, 50, false},
                                           ThresholdCase{"firstDrawOfZero", 0, false, 93.33, false},
                                           ThresholdCase{"laterJustAbove", 100, true, 93.34, true},
                                           ThresholdCase{"laterAtTheTop", 42, true, 100, true},
                                           ThresholdCase{"laterZero", 42, true, 0, false}),
                         CaseName());

TEST(AimAngle, IsTheSignedAngleFromTheXAxis) {
    struct Case {
        Vec3 d;
        float degrees;
    } cases[] = {
        {{5, 0, 0}, 0},      {{3, 3, 0}, 45},         {{3, -3, 0}, -45}, {{0, 2, 0}, 90},
        {{-2, 0, 0}, 180},   {{-1, -1, 0}, -135},     {{0, 0, 0}, 0},    {{0.000001f, 0, 0}, 0},
        {{0, -4, 3}, -90.f}, {{3, 0, 4}, 53.130102f},  // the z part of a direction counts in the length
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Bebe::AimAngle(c.d), c.degrees, 1e-3f) << c.d.x << "," << c.d.y << "," << c.d.z;
}

struct AimCase {
    const char* name;
    Vec3 offset;  // the target's position relative to the shoot point
    int sign;     // of the expected angle
};

class Aim : public Companion, public ::testing::WithParamInterface<AimCase> {};

TEST_P(Aim, TheArrowLeavesTowardsTheAimPointAt20UnitsASecond) {
    const AimCase& c = GetParam();
    freezeField();
    SceneObject& target = g.place(kGround, shootPoint() + c.offset);
    spawn(50);
    ASSERT_TRUE(drawing());
    finishDraw();
    ASSERT_EQ(arrows().size(), 1u);
    const float expected = aimAt(target);
    EXPECT_EQ(expected > 0.01f ? 1 : expected < -0.01f ? -1 : 0, c.sign);
    expectFlight(*arrows()[0], expected);
    EXPECT_NEAR(arrows()[0]->object().position().x, shootPoint().x, 1.f);  // leaves from the shoot point
    EXPECT_EQ(body().currentState(), "Run");
    EXPECT_FALSE(g.object("player/bebe/arm").activeSelf());
}

INSTANTIATE_TEST_SUITE_P(Cases, Aim,
                         ::testing::Values(AimCase{"level", {6, -Bebe::kAimHeight, 0}, 0},
                                           AimCase{"upAndRight", {6, 1, 0}, 1},
                                           AimCase{"downAndRight", {6, -3.5f, 0}, -1}),
                         CaseName());

TEST_F(Companion, ALevelAimFliesStraightRight) {
    freezeField();
    g.place(kGround, shootPoint() + Vec3{6, -Bebe::kAimHeight, 0});
    spawn(50);
    finishDraw();
    ASSERT_EQ(arrows().size(), 1u);
    expectFlight(*arrows()[0], 0);
}

TEST_F(Companion, AnEmptyListFiresOneArrowStraightRightAndDrawsNoMore) {
    spawn(50);
    ASSERT_TRUE(targets().empty());
    finishDraw();
    ASSERT_EQ(arrows().size(), 1u);
    expectFlight(*arrows()[0], 0);
    g.stepSeconds(2);
    EXPECT_FALSE(drawing());
    EXPECT_EQ(body().currentState(), "Run");
    EXPECT_EQ(arrows().size(), 1u);
}

TEST_F(Companion, ThreeTargetsGetThreeDrawsAndThreeArrowsNearestFirst) {
    freezeField();
    // High above the arrows' lines to the others, so no arrow takes a target meant for another.
    SceneObject& far = g.place(kAir, shootPoint() + Vec3{18, 3, 0});
    SceneObject& near = g.place(kAir, shootPoint() + Vec3{6, 3, 0});
    SceneObject& middle = g.place(kAir, shootPoint() + Vec3{12, 3, 0});
    const float angles[] = {aimAt(near), aimAt(middle), aimAt(far)};
    spawn(50);
    ASSERT_EQ(targets().size(), 3u);
    std::vector<std::uint64_t> seen;  // object ids: a freed arrow's memory may hold the next one
    for (int shot = 0; shot < 3; ++shot) {
        SCOPED_TRACE(shot);
        ASSERT_TRUE(drawing());
        Arrow* fresh = nullptr;
        for (int i = 0; i < 200 && !fresh; ++i) {
            g.step(1);
            for (Arrow* a : arrows())
                if (std::find(seen.begin(), seen.end(), a->object().id()) == seen.end()) fresh = a;
        }
        ASSERT_NE(fresh, nullptr);
        seen.push_back(fresh->object().id());
        expectFlight(*fresh, angles[shot]);
    }
    EXPECT_FALSE(drawing());
    EXPECT_EQ(body().currentState(), "Run");
    g.stepSeconds(2);
    EXPECT_FALSE(drawing());
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(Companion, ASpawnDuringADrawReplacesTheList) {
    freezeField();
    SceneObject& first = g.place(kAir, shootPoint() + Vec3{14, 3, 0});
    spawn(50);
    ASSERT_TRUE(drawing());
    ASSERT_EQ(targets().size(), 1u);
    g.step(5);
    SceneObject& closer = g.place(kAir, shootPoint() + Vec3{6, 3, 0});
    spawn(0);  // no new draw, but a fresh list
    ASSERT_EQ(targets().size(), 2u);
    EXPECT_EQ(targets()[0], closer.id());
    finishDraw();
    ASSERT_EQ(arrows().size(), 1u);
    expectFlight(*arrows()[0], aimAt(closer));
    EXPECT_TRUE(drawing()) << "the other target is drawn at next";
    EXPECT_EQ(targets()[0], first.id());
}

TEST_F(Companion, AGoneTargetFiresNothingAndDropsTheRestOfTheList) {
    freezeField();
    SceneObject& near = g.place(kAir, shootPoint() + Vec3{6, 3, 0});
    g.place(kAir, shootPoint() + Vec3{12, 3, 0});
    spawn(50);
    ASSERT_EQ(targets().size(), 2u);
    g.step(3);
    g.world().DestroyObstacle(near);
    finishDraw();
    EXPECT_TRUE(arrows().empty());
    EXPECT_TRUE(targets().empty());
    EXPECT_EQ(body().currentState(), "Run");
    g.stepSeconds(1);
    EXPECT_FALSE(drawing());
    EXPECT_TRUE(arrows().empty());
}

// An arrow released with an empty list flies level from the shoot point; things are put in its way.
class InTheWay : public Companion {
  protected:
    Arrow& looseStraightArrow() {
        spawn(50);
        finishDraw();
        EXPECT_EQ(arrows().size(), 1u);
        return *arrows()[0];
    }
    // Steps until `thing` is behind the arrow, or the arrow is gone.
    void stepPast(const SceneObject& thing) {
        for (int i = 0;
             i < 200 && !arrows().empty() && arrows()[0]->object().position().x < thing.position().x + 2; ++i)
            g.step(1);
    }
};

TEST_F(InTheWay, AnArrowTouchingAnObstacleRemovesItAndDisappears) {
    freezeField();
    looseStraightArrow();
    // The ground obstacle's box centred on the arrow's line.
    SceneObject& obstacle = g.place(kGround, shootPoint() + Vec3{6, -0.4f, 0});
    engine::Ref<SceneObject> watch = &obstacle;
    stepPast(obstacle);
    g.step(1);
    EXPECT_FALSE(watch) << "the obstacle was not destroyed";
    EXPECT_TRUE(arrows().empty());
    EXPECT_TRUE(g.world().gameObtacles.empty());
}

TEST_F(InTheWay, AnArrowPassesThroughACoin) {
    freezeField();
    looseStraightArrow();
    SceneObject& coin = g.place(kCoin, shootPoint() + Vec3{6, -0.45f, 0});
    stepPast(coin);
    ASSERT_EQ(arrows().size(), 1u);
    EXPECT_GT(arrows()[0]->object().position().x, coin.position().x + 1);
    EXPECT_TRUE(live(coin));
    EXPECT_FALSE(coin.destroyPending());
}

TEST_F(InTheWay, OneArrowTakesOneObstacle) {
    freezeField();
    looseStraightArrow();
    // Two obstacles on the same spot of the arrow's line, met in the same physics step: one goes,
    // the other stays.
    SceneObject& a = g.place(kGround, shootPoint() + Vec3{6, -0.4f, 0});
    SceneObject& b = g.place(kGround, shootPoint() + Vec3{6, -0.4f, 0});
    engine::Ref<SceneObject> ra = &a, rb = &b;
    stepPast(b);
    g.step(1);
    EXPECT_TRUE(arrows().empty());
    EXPECT_EQ((ra ? 1 : 0) + (rb ? 1 : 0), 1);
    EXPECT_EQ(g.world().gameObtacles.size(), 1u);
}

struct HitCase {
    const char* name;
    float speed;
    float distance;  // of the ground obstacle ahead of the shoot point when the draw begins
};

class MovingTarget : public Companion, public ::testing::WithParamInterface<HitCase> {};

TEST_P(MovingTarget, AnAimedArrowHitsTheGroundObstacleComingTowardsIt) {
    // The field keeps running: the arrow meets the obstacle coming towards it.
    const HitCase& c = GetParam();
    g.world().groundObstacleVelocity = c.speed;
    SceneObject& target = g.place(kGround, {shootPoint().x + c.distance, 0, 0});
    engine::Ref<SceneObject> watch = &target;
    spawn(50);
    finishDraw();
    ASSERT_EQ(arrows().size(), 1u);
    for (int i = 0; i < 200 && watch; ++i)
        g.step(1);
    EXPECT_FALSE(watch);
    EXPECT_TRUE(arrows().empty());
    EXPECT_TRUE(g.world().gameObtacles.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, MovingTarget,
                         ::testing::Values(HitCase{"slowNear", 5, 8}, HitCase{"slowFar", 5, 20},
                                           HitCase{"middle", 15, 18}, HitCase{"topSpeed", 30, 22}),
                         CaseName());

TEST_F(Companion, AnArrowThatLeftTheFieldFarToTheRightIsRemoved) {
    spawn(50);
    finishDraw();
    ASSERT_EQ(arrows().size(), 1u);
    engine::Ref<SceneObject> arrow = &arrows()[0]->object();
    g.stepSeconds(1);
    ASSERT_TRUE(arrow) << "still in the field";
    for (int i = 0; i < 400 && arrow; ++i)
        g.step(1);
    EXPECT_FALSE(arrow);
}

TEST_F(Companion, AtTheEndOfTheRunItDiesReleasesNothingMoreAndDisappears) {
    freezeField();
    g.place(kAir, shootPoint() + Vec3{6, 3, 0});
    spawn(50);
    ASSERT_TRUE(drawing());
    g.step(3);
    g.player().Die();
    g.step(1);  // the run ends in this frame
    ASSERT_TRUE(g.world().gameEnded);
    EXPECT_EQ(body().currentState(), "Die");
    EXPECT_FALSE(drawing());
    EXPECT_FALSE(g.object("player/bebe/arm").activeSelf());
    EXPECT_TRUE(g.object("player/bebe").activeSelf()) << "gone only when the animation has ended";

    for (int i = 0; i < 200 && g.object("player/bebe").activeSelf(); ++i)
        g.step(1);
    EXPECT_FALSE(g.object("player/bebe").activeSelf());
    EXPECT_TRUE(arrows().empty()) << "the interrupted draw released an arrow";
    spawn(100);  // unsubscribed: no draw comes
    g.step(40);
    EXPECT_FALSE(drawing());
    EXPECT_TRUE(arrows().empty());
}

TEST_F(InTheWay, ArrowsInFlightStillDestroyObstaclesAfterTheRunEnded) {
    freezeField();
    looseStraightArrow();
    g.player().Die();
    g.step(1);
    ASSERT_TRUE(g.world().gameEnded);
    SceneObject& obstacle = g.place(kGround, shootPoint() + Vec3{6, -0.4f, 0});
    engine::Ref<SceneObject> watch = &obstacle;
    stepPast(obstacle);
    g.step(1);
    EXPECT_FALSE(watch);
    EXPECT_TRUE(arrows().empty());
}

}  // namespace
}  // namespace corre_test
