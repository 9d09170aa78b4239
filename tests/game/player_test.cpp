// The character: jumping with the input buffer, contacts with obstacles and coins, dying, the
// shield with its cooldown, and the invincibility after a resurrection.
#include <algorithm>
#include <string>
#include <vector>

#include "GameFixture.h"
#include "engine/Store.h"

namespace corre_test {
namespace {

// One physics step per frame, so that a jump leaves the ground in the frame after it is made.
constexpr double kStepFrame = 0.02;

// A run in progress with the field stopped and the start voice over.
void quietRun(Game& g) {
    g.startRun(kStepFrame);
    g.noSpawns();
    g.step(60, kStepFrame);
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Frames from a jump to the first frame that ends on the ground again.
int framesToLanding() {
    Game g;
    quietRun(g);
    g.eng.input().pressButton("Jump");
    g.step(1, kStepFrame);
    int frames = 0;
    do {
        g.step(1, kStepFrame);
        ++frames;
    } while (!g.grounded() && frames < 500);
    return frames;
}

struct BufferCase {
    int early;  // frames of 0.02 s from the frame of the press to the frame of the landing
    bool jumps;
};

class JumpBuffer : public ::testing::TestWithParam<BufferCase> {};

// A jump pressed in the air is made on landing when it was pressed at most 0.15 s before. The
// request is dropped after the jump check of the first frame in which it is older, so a landing in
// that very frame (0.16 s here) still jumps: the rows keep clear of it.
TEST_P(JumpBuffer, JumpsOnLandingOnlyWhenPressedShortlyBefore) {
    static const int landing = framesToLanding();
    ASSERT_GT(landing, 20);
    const auto [early, jumps] = GetParam();
    Game g;
    quietRun(g);
    Player& p = g.player();
    g.eng.input().pressButton("Jump");
    g.step(1, kStepFrame);
    ASSERT_EQ(g.playerVelocityY(), p.jumpForce);
    g.step(landing - early - 1, kStepFrame);
    g.eng.input().pressButton("Jump");
    g.step(1, kStepFrame);
    ASSERT_FALSE(g.grounded());
    g.step(early, kStepFrame);
    ASSERT_TRUE(g.grounded());
    EXPECT_EQ(g.playerVelocityY() == p.jumpForce, jumps) << "pressed " << early * kStepFrame << " s before";
}

INSTANTIATE_TEST_SUITE_P(FramesBefore, JumpBuffer,
                         ::testing::Values(BufferCase{5, true}, BufferCase{7, true}, BufferCase{9, false},
                                           BufferCase{10, false}));

struct RefusedJump {
    const char* name;
    bool touch;   // a touch instead of the jump button
    bool paused;  // time scale 0 instead of a dead character
};

class NoJumpRequest : public ::testing::TestWithParam<RefusedJump> {};

TEST_P(NoJumpRequest, NoRequestWhilePausedOrDead) {
    const RefusedJump& c = GetParam();
    Game g;
    quietRun(g);
    Player& p = g.player();
    if (c.paused) {
        g.time().setTimeScale(0);
    } else {
        p.Die();
    }
    if (c.touch) {
        g.eng.input().setTouchCount(1);
    } else {
        g.eng.input().pressButton("Jump");
    }
    g.step(1, kStepFrame);
    EXPECT_FALSE(p.readyToJump);
    g.eng.input().setTouchCount(0);
    g.time().setTimeScale(1);
    g.step(5, kStepFrame);
    EXPECT_TRUE(g.grounded());
    EXPECT_LT(g.playerVelocityY(), 1.f);
}

INSTANTIATE_TEST_SUITE_P(Cases, NoJumpRequest,
                         ::testing::Values(RefusedJump{"buttonPaused", false, true},
                                           RefusedJump{"touchPaused", true, true},
                                           RefusedJump{"buttonDead", false, false},
                                           RefusedJump{"touchDead", true, false}),
                         CaseName());

TEST(Player, HeldTouchJumpsAgainAtEveryLanding) {
    Game g;
    quietRun(g);
    Player& p = g.player();
    g.eng.input().setTouchCount(1);
    int jumps = 0;
    for (int frame = 0; frame < 170; ++frame) {
        g.step(1, kStepFrame);
        const bool jumped = g.playerVelocityY() == p.jumpForce;
        jumps += jumped;
        if (g.grounded()) {
            EXPECT_TRUE(jumped) << "grounded without jumping in frame " << frame;
        }
    }
    EXPECT_GE(jumps, 3);
}

struct ShoutCase {
    double draw;
    bool shouts;
};

class JumpShout : public ::testing::TestWithParam<ShoutCase> {};

TEST_P(JumpShout, OneJumpInTenShouts) {
    Game g;
    quietRun(g);
    ASSERT_FALSE(g.voiceSource().isPlaying());
    g.queue({GetParam().draw, 2});
    g.eng.input().pressButton("Jump");
    g.step(1, kStepFrame);
    ASSERT_EQ(g.playerVelocityY(), g.player().jumpForce);
    EXPECT_EQ(g.player().animator->currentState(), "Jump");
    EXPECT_EQ(g.voiceSource().isPlaying(), GetParam().shouts);
    if (GetParam().shouts) {
        EXPECT_EQ(g.voiceClip(), "voices/gritos_3");
    }
}

INSTANTIATE_TEST_SUITE_P(Draws, JumpShout,
                         ::testing::Values(ShoutCase{0, true}, ShoutCase{1, false}, ShoutCase{9, false}));

struct ContactCase {
    const char* name;
    const char* powerUp;  // stored as 1 before the run, or nullptr
    int obstacle;         // template index: 0 ground, 2 air, 3 coin
    bool lifeAddUsed, shielded, invincible;
    // Expected:
    bool dead;
    int offers, resurrections, coins;
    const char* voice;  // prefix of the voice line heard, "" for none
    bool obstacleStays;
};

class Contacts : public ::testing::TestWithParam<ContactCase> {};

TEST_P(Contacts, ReactsToWhatItTouches) {
    const ContactCase& c = GetParam();
    Game g;
    if (c.powerUp) g.store().setInt(c.powerUp, 1);
    quietRun(g);
    WorldManager& w = g.world();
    Player& p = g.player();
    ASSERT_FALSE(g.voiceSource().isPlaying());
    w.isLifeAddUsed = c.lifeAddUsed;
    p.haveShield = c.shielded;
    p.invencible = c.invincible;
    RaiseCounter offers(w.OnAddDeath), resurrections(w.OnResurrect), coins(p.OnCoinCollected);
    const float score = w.score;
    const engine::Ref<engine::SceneObject> obstacle(g.placeAtPlayer(c.obstacle));
    g.step(2, kStepFrame);

    EXPECT_EQ(p.isDead, c.dead);
    EXPECT_EQ(offers.count(), c.offers);
    EXPECT_EQ(resurrections.count(), c.resurrections);
    EXPECT_EQ(coins.count(), c.coins);
    EXPECT_NEAR(w.score - score, 1000.f * c.coins, 2.f);
    const std::string voice = g.voiceClip();
    if (*c.voice) {
        EXPECT_TRUE(startsWith(voice, c.voice)) << voice;
        EXPECT_TRUE(g.voiceSource().isPlaying());
    } else {
        EXPECT_FALSE(g.voiceSource().isPlaying()) << voice;
    }
    EXPECT_EQ(static_cast<bool>(obstacle), c.obstacleStays);
    EXPECT_EQ(std::count(w.gameObtacles.begin(), w.gameObtacles.end(), obstacle.get()) == 1, c.obstacleStays);
    if (c.offers) {
        EXPECT_TRUE(w.isLifeAddUsed);
    }
    if (c.resurrections) {
        EXPECT_FALSE(w.haveExtraLife);
        EXPECT_TRUE(p.invencible);
        EXPECT_TRUE(g.object("player/disableEffect").activeSelf());
    }
    if (c.dead) {
        EXPECT_EQ(p.animator->currentState(), "Death");
        EXPECT_EQ(p.runningSequences(), 1u);  // the clown's lunge
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Contacts,
    ::testing::Values(
        ContactCase{"offer", nullptr, 0, false, false, false, false, 1, 0, 0, "voices/queja_", true},
        ContactCase{"offerFromAir", nullptr, 2, false, false, false, false, 1, 0, 0, "voices/queja_", true},
        ContactCase{"deathAfterOffer", nullptr, 0, true, false, false, true, 0, 0, 0, "voices/muerte_", true},
        ContactCase{"extraLife", "Vida", 0, false, false, false, false, 0, 1, 0, "voices/queja_", true},
        ContactCase{"extraLifeBeforeUsedOffer", "Vida", 1, true, false, false, false, 0, 1, 0,
                    "voices/queja_", true},
        ContactCase{"shielded", nullptr, 0, true, true, false, false, 0, 0, 0, "", true},
        ContactCase{"invincible", nullptr, 1, true, false, true, false, 0, 0, 0, "", true},
        ContactCase{"coin", nullptr, 3, false, false, false, false, 0, 0, 1, "voices/recompensa_", false},
        ContactCase{"coinWhileShielded", nullptr, 3, false, true, false, false, 0, 0, 1, "voices/recompensa_",
                    false},
        ContactCase{"coinWhileInvincible", nullptr, 3, true, false, true, false, 0, 0, 1,
                    "voices/recompensa_", false}),
    CaseName());

TEST(Player, ExtraLifeResurrectsThenTheNextHitAfterInvincibilityMakesTheOffer) {
    Game g;
    g.store().setInt("Vida", 1);
    quietRun(g);
    WorldManager& w = g.world();
    Player& p = g.player();
    RaiseCounter offers(w.OnAddDeath), resurrections(w.OnResurrect);
    g.placeAtPlayer(0);
    g.step(2, kStepFrame);
    ASSERT_EQ(resurrections.count(), 1);
    g.noSpawns();  // the resurrection gave the field a new spawn time

    g.stepSeconds(5, kStepFrame);
    g.placeAtPlayer(1);
    g.step(2, kStepFrame);
    EXPECT_EQ(offers.count(), 0);
    EXPECT_EQ(resurrections.count(), 1);

    // Blink steps end on frames, so the last one may end a little after 10 s.
    g.stepSeconds(5.5, kStepFrame);
    ASSERT_FALSE(p.invencible);
    g.placeAtPlayer(0);
    g.step(2, kStepFrame);
    EXPECT_EQ(offers.count(), 1);
    EXPECT_EQ(resurrections.count(), 1);
    EXPECT_FALSE(p.isDead);
}

TEST(Player, InvincibilityBlinksForTenSeconds) {
    Game g;
    g.enterGame();
    g.step(1);
    g.noSpawns();
    Player& p = g.player();
    engine::SpriteRenderer& sprite = *p.sp;
    p.RemoveExtraLife();
    EXPECT_TRUE(p.invencible);
    EXPECT_TRUE(g.object("player/disableEffect").activeSelf());
    EXPECT_FALSE(sprite.visible);
    // The sprite flips every 0.25 s (16 frames); after 10 s it is shown and the character mortal.
    for (int frame = 1; frame < 640; ++frame) {
        g.step(1);
        const int flips = 1 + frame / 16;
        ASSERT_EQ(sprite.visible, flips % 2 == 0) << "frame " << frame;
        ASSERT_TRUE(p.invencible) << "frame " << frame;
    }
    g.step(1);
    EXPECT_TRUE(sprite.visible);
    EXPECT_FALSE(p.invencible);
    g.step(40);
    EXPECT_TRUE(sprite.visible);
}

TEST(Player, ShieldButtonDoesNothingWithoutThePowerUp) {
    Game g;
    quietRun(g);
    Player& p = g.player();
    engine::Button& button = *p.shieldButton;
    EXPECT_FALSE(g.object("shieldUI").activeSelf());
    EXPECT_FALSE(button.click());
    p.ActivateShield();
    EXPECT_FALSE(p.haveShield);
    EXPECT_TRUE(button.interactable);
    EXPECT_FALSE(g.voiceSource().isPlaying());
}

// Shield for 10 s, then a 60 s cooldown shown by the fill, then the button is ready again.
TEST(Player, ShieldLastsTenSecondsAndComesBackAfterTheCooldown) {
    constexpr double dt = 1.0 / 16;
    Game g;
    g.store().setInt("Escudo", 1);
    g.startRun(dt);
    g.noSpawns();
    g.step(16, dt);
    Player& p = g.player();
    engine::Button& button = *p.shieldButton;
    engine::Image& fill = *p.shieldUI;
    ASSERT_TRUE(g.object("shieldUI").activeSelf());
    EXPECT_EQ(fill.fillAmount, 0);
    ASSERT_TRUE(button.click());
    EXPECT_TRUE(p.haveShield);
    EXPECT_FALSE(button.interactable);
    EXPECT_TRUE(startsWith(g.voiceClip(), "voices/recompensa_")) << g.voiceClip();

    g.step(159, dt);  // 10 s less one frame
    EXPECT_TRUE(p.haveShield);
    int frames = 0;
    while (p.haveShield && frames < 10) {
        g.step(1, dt);
        ++frames;
    }
    EXPECT_FALSE(p.haveShield);
    EXPECT_LE(frames, 2);
    EXPECT_GT(fill.fillAmount, 0.99f);

    g.stepSeconds(30, dt);
    EXPECT_NEAR(fill.fillAmount, 0.5f, 0.01f);
    EXPECT_FALSE(button.interactable);
    EXPECT_FALSE(p.haveShield);
    g.step(479, dt);  // 60 s after the shield went, less one frame
    EXPECT_FALSE(button.interactable);
    frames = 0;
    while (!button.interactable && frames < 10) {
        g.step(1, dt);
        ++frames;
    }
    EXPECT_TRUE(button.interactable);
    EXPECT_LE(frames, 2);
    EXPECT_EQ(p.shieldTime, 10);
    EXPECT_EQ(fill.fillAmount, 0);
    EXPECT_FALSE(p.haveShield);
}

}  // namespace
}  // namespace corre_test
