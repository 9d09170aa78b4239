// How the character looks in a run: the power-up indicator and the skin, paid for with the bonus
// play counters, and the skin's animation handed to the Player.
#include <string>
#include <utility>
#include <vector>

#include "GameFixture.h"
#include "engine/Store.h"

namespace corre_test {
namespace {

using KeyValues = std::vector<std::pair<std::string, int>>;

// One row of the skin table: `stored` goes into the store before the run starts, `after` lists
// counters that must hold exactly these values afterwards, and `absentAfter` lists keys the run
// must not have created.
struct SkinCase {
    const char* name;
    KeyValues stored;
    const char* indicator;  // the one indicator shown, or nullptr
    const char* skin;
    KeyValues after;
    std::vector<std::string> absentAfter;
};

class Skins : public ::testing::TestWithParam<SkinCase> {};

TEST_P(Skins, ShowsTheIndicatorAndChoosesTheSkin) {
    const SkinCase& c = GetParam();
    Game g;
    // The flags and counters have to be in the store before enterGame, so that the choice made in
    // the first frame already finds them.
    for (const auto& [key, value] : c.stored)
        g.store().setInt(key, value);
    g.enterGame();
    g.step(1);
    for (const char* indicator : {"player/bebe", "monedaUI", "corazonUI", "shieldUI"}) {
        // The test for a null `indicator` comes first because std::string must not be built from a
        // null pointer; with nullptr all four indicators are expected to be hidden.
        EXPECT_EQ(g.object(indicator).activeSelf(), c.indicator && std::string(c.indicator) == indicator)
            << indicator;
    }
    for (const char* skin : {"blueCharacter", "redCharacter", "marlowCharacter", "k26Character"})
        EXPECT_EQ(g.object(std::string("player/") + skin).activeSelf(), std::string(c.skin) == skin) << skin;
    engine::SceneObject& chosen = g.object(std::string("player/") + c.skin);
    PlayerEffects& e = g.effects();
    EXPECT_EQ(e.currentAnim.get(), chosen.getComponent<engine::AnimationPlayer>());
    EXPECT_EQ(e.currentSpR.get(), chosen.getComponent<engine::SpriteRenderer>());
    // The effects have had their first frame before the Player had its own.
    EXPECT_EQ(g.player().animator.get(), e.currentAnim.get());
    EXPECT_EQ(g.player().sp.get(), e.currentSpR.get());
    // The default of -999 occurs in no case, so a missing key fails here even where the expected
    // value is 0.
    for (const auto& [key, value] : c.after)
        EXPECT_EQ(g.store().getInt(key, -999), value) << key;
    for (const auto& key : c.absentAfter)
        EXPECT_FALSE(g.store().has(key)) << key;

    // Five more frames must not take another play: in k26First the counter went from 2 to 1 and
    // has to stay at 1.
    g.step(5);  // chosen once per run
    for (const auto& [key, value] : c.after)
        EXPECT_EQ(g.store().getInt(key, -999), value) << key;
}

// The cases fix the order of the choice. A raised flag gives blueCharacter and costs no play, as
// in coinChance, where the counters stay at 2 and 1. Otherwise K27Plays is used before
// MarlowPlays: k26First goes from 2 to 1 and leaves the other at 3. Zero or negative counters
// count as no plays and are left as they are, which ends in redCharacter.
INSTANTIATE_TEST_SUITE_P(
    Cases, Skins,
    ::testing::Values(
        SkinCase{"plain", {}, nullptr, "redCharacter", {}, {"K27Plays", "MarlowPlays"}},
        SkinCase{"k26First",
                 {{"K27Plays", 2}, {"MarlowPlays", 3}},
                 nullptr,
                 "k26Character",
                 {{"K27Plays", 1}, {"MarlowPlays", 3}},
                 {}},
        SkinCase{
            "marlow", {{"MarlowPlays", 1}}, nullptr, "marlowCharacter", {{"MarlowPlays", 0}}, {"K27Plays"}},
        SkinCase{"k26UsedUpThenMarlow",
                 {{"K27Plays", 0}, {"MarlowPlays", 2}},
                 nullptr,
                 "marlowCharacter",
                 {{"K27Plays", 0}, {"MarlowPlays", 1}},
                 {}},
        SkinCase{"negativeCounters",
                 {{"K27Plays", -1}, {"MarlowPlays", -4}},
                 nullptr,
                 "redCharacter",
                 {{"K27Plays", -1}, {"MarlowPlays", -4}},
                 {}},
        SkinCase{"coinChance",
                 {{"Azul", 1}, {"K27Plays", 2}, {"MarlowPlays", 1}},
                 "monedaUI",
                 "blueCharacter",
                 {{"K27Plays", 2}, {"MarlowPlays", 1}},
                 {}},
        SkinCase{"baby",
                 {{"Bebe", 1}, {"MarlowPlays", 1}},
                 "player/bebe",
                 "blueCharacter",
                 {{"MarlowPlays", 1}},
                 {}},
        SkinCase{"extraLife", {{"Vida", 1}}, "corazonUI", "blueCharacter", {}, {"K27Plays", "MarlowPlays"}},
        SkinCase{
            "shield", {{"Escudo", 1}, {"K27Plays", 1}}, "shieldUI", "blueCharacter", {{"K27Plays", 1}}, {}}),
    CaseName());

struct FlagsCase {
    const char* name;
    bool baby, coin, life, shield;
    const char* indicator;
};

class IndicatorOrder : public ::testing::TestWithParam<FlagsCase> {};

// With more than one flag up (set by hand; the intake raises one), the first in the order
// baby, coin chance, extra life, shield is shown.
TEST_P(IndicatorOrder, ShowsTheFirstFlagOnly) {
    const FlagsCase& c = GetParam();
    Game g;
    g.enterGame();
    WorldManager& w = g.world();
    // The flags are written after enterGame and before the first frame, which is when the
    // indicator is chosen.
    w.haveBaby = c.baby;
    w.haveCoinChance = c.coin;
    w.haveExtraLife = c.life;
    w.haveShield = c.shield;
    g.step(1);
    for (const char* indicator : {"player/bebe", "monedaUI", "corazonUI", "shieldUI"})
        EXPECT_EQ(g.object(indicator).activeSelf(), std::string(c.indicator) == indicator) << indicator;
    // Several flags at once still lead to the same skin as a single one.
    EXPECT_TRUE(g.object("player/blueCharacter").activeSelf());
}

// Each case drops the flag that won the one before, so the next in the order has to take over. The
// shield on its own is covered by the "shield" case of Skins.
INSTANTIATE_TEST_SUITE_P(Cases, IndicatorOrder,
                         ::testing::Values(FlagsCase{"all", true, true, true, true, "player/bebe"},
                                           FlagsCase{"coinOverLife", false, true, true, true, "monedaUI"},
                                           FlagsCase{"lifeOverShield", false, false, true, true,
                                                     "corazonUI"}),
                         CaseName());

}  // namespace
}  // namespace corre_test

// The bubble around the character shows while the shield is on and goes with it.
TEST(Effects, ShieldBubbleFollowsTheShield) {
    // A sixteenth of a second is exact in binary, so the frame times add up without rounding
    // error.
    constexpr double dt = 1.0 / 16;
    corre_test::Game g;
    g.store().setInt("Escudo", 1);
    g.startRun(dt);
    // With the spawner stopped no new obstacle can reach the character, so the shield's end below
    // comes from time alone.
    g.noSpawns();
    engine::SceneObject& bubble = g.object("player/shield");
    g.step(1, dt);
    // Owning the shield is not enough: the bubble stays hidden until the button has been clicked.
    EXPECT_FALSE(bubble.activeSelf());
    ASSERT_TRUE(g.player().shieldButton->click());
    g.step(1, dt);
    EXPECT_TRUE(bubble.activeSelf());
    // This is 168 frames of 1/16 s, by the end of which the shield must have run out.
    g.stepSeconds(10.5, dt);
    EXPECT_FALSE(g.player().haveShield);
    EXPECT_FALSE(bubble.activeSelf());
}
