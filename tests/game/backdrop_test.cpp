// The backdrop: scrolling layers that wrap after one picture width, and balloons that start their
// animation at a random point and speed.
#include <set>

#include "GameFixture.h"
#include "Paralax/Paralax.h"
#include "RandomBaloonAnimation.h"
#include "engine/Animation.h"
#include "engine/Sprite.h"

namespace corre_test {
namespace {

// A layer 10 units wide in the start scene, where nothing else moves it.
Paralax& makeLayer(Game& g, float speed) {
    engine::SceneObject& o = g.eng.createObject("testLayer");
    o.setPosition({0, 2, 3});
    o.addComponent<engine::SpriteRenderer>().size = {10, 1};
    Paralax& layer = o.addComponent<Paralax>();
    layer.moveSpeed = speed;
    return layer;
}

class LayerWrap : public ::testing::TestWithParam<float> {};

// Width 10 at speed 5 (or -5): one width takes 2 s; the layer is put back to 0 in the frame in
// which it has travelled a whole width.
TEST_P(LayerWrap, WrapsAfterOneWidth) {
    const float speed = GetParam();
    Game g;
    Paralax& layer = makeLayer(g, speed);
    engine::SceneObject& o = layer.object();
    g.step(1);
    EXPECT_EQ(layer.textureWidth, 10);
    EXPECT_EQ(o.position().x, -speed / 64);
    EXPECT_EQ(o.position().y, 2);
    EXPECT_EQ(o.position().z, 0);
    g.step(126);  // 127 frames: 1.984 s
    EXPECT_EQ(o.position().x, -speed * 127 / 64);
    g.step(1);  // 2 s: a whole width
    EXPECT_EQ(o.position().x, 0);
    g.step(1);
    EXPECT_EQ(o.position().x, -speed / 64);
}

INSTANTIATE_TEST_SUITE_P(Speeds, LayerWrap, ::testing::Values(5.f, -5.f));

TEST(Backdrop, DisabledLayerNeitherMovesNorWraps) {
    Game g;
    Paralax& layer = makeLayer(g, 5);
    g.step(1);
    layer.object().setPosition({-12, 2, 0});
    layer.setEnabled(false);
    g.step(20);
    EXPECT_EQ(layer.object().position().x, -12);
    layer.setEnabled(true);
    g.step(1);
    EXPECT_EQ(layer.object().position().x, 0);
}

std::vector<RandomBaloonAnimation*> balloons(Game& g) {
    auto all = g.eng.findAll<RandomBaloonAnimation>();
    EXPECT_EQ(all.size(), 3u);
    return all;
}

TEST(Backdrop, BalloonsStartAtTheDrawnPointAndSpeed) {
    Game g;
    g.enterGame();
    g.queue({0.8, 0.25, 1.2, 0.5, 0.75, 0.875});
    g.time().setTimeScale(0);  // the first frame then leaves the animations where they were put
    g.step(1);
    const float speeds[] = {0.8f, 1.2f, 0.75f};
    const float points[] = {0.25f, 0.5f, 0.875f};
    const auto all = balloons(g);
    for (std::size_t i = 0; i < all.size(); ++i) {
        engine::AnimationPlayer* a = all[i]->animator.get();
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->currentState(), "Movement");
        EXPECT_FLOAT_EQ(a->speed, speeds[i]);
        EXPECT_FLOAT_EQ(a->normalizedTime(), points[i]);
    }
}

TEST(Backdrop, BalloonsDifferFromEachOther) {
    for (std::uint64_t seed : {1u, 2u, 3u}) {
        Game g(seed);
        g.enterGame();
        g.time().setTimeScale(0);
        g.step(1);
        std::set<float> speeds, points;
        for (RandomBaloonAnimation* b : balloons(g)) {
            const engine::AnimationPlayer& a = *b->animator;
            EXPECT_GE(a.speed, 0.75f);
            EXPECT_LE(a.speed, 1.25f);
            EXPECT_GE(a.normalizedTime(), 0.f);
            EXPECT_LE(a.normalizedTime(), 1.f);
            speeds.insert(a.speed);
            points.insert(a.normalizedTime());
        }
        EXPECT_EQ(speeds.size(), 3u) << "seed " << seed;
        EXPECT_EQ(points.size(), 3u) << "seed " << seed;
    }
}

}  // namespace
}  // namespace corre_test
