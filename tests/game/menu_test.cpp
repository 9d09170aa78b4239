// The game screen: sound switches, pause (button, Escape, the application going to the
// background), the second-chance offer, the game-over panel with the record, restarting, and the
// ready and go panels.
#include <optional>
#include <string>

#include "GameFixture.h"
#include "engine/Audio.h"
#include "engine/Store.h"

namespace corre_test {
namespace {

// Finds the object by path at each call, so it can be used again after a restart has rebuilt the
// scene.
bool shown(Game& g, const char* path) {
    return g.object(path).activeSelf();
}

TEST(GameScreen, FirstLaunchSwitchesAreOn) {
    Game g;
    g.eng.service<engine::AudioMixer>().setFloat("SFXVol", -80);
    g.eng.service<engine::AudioMixer>().setFloat("MUSVol", -80);
    g.enterGame();
    g.step(1);
    GameMenuManager& m = g.menu();
    EXPECT_EQ(m.audioButton->picture, m.audioOn);
    EXPECT_EQ(m.musicButton->picture, m.musicOn);
    EXPECT_EQ(g.eng.service<engine::AudioMixer>().getFloat("SFXVol"), 0);
    EXPECT_EQ(g.eng.service<engine::AudioMixer>().getFloat("MUSVol"), 0);
    ASSERT_TRUE(g.store().has("Partidas"));
    EXPECT_EQ(g.store().getInt("Partidas", -1), 0);
    EXPECT_TRUE(shown(g, "readyPanel"));
    EXPECT_FALSE(shown(g, "pausePanel"));
}

// One row per switch. There is no flag for the button here: the test body derives button and
// pictures from the key, so a key other than "Audio" means the music button.
struct SwitchCase {
    const char* name;
    const char* key;
    const char* parameter;
    void (GameMenuManager::*toggle)();
};

class SoundSwitch : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(SoundSwitch, StoredOffIsShownAndToggledBack) {
    const SwitchCase& c = GetParam();
    Game g;
    g.store().setInt(c.key, 0);
    g.enterGame();
    g.step(1);
    GameMenuManager& m = g.menu();
    engine::Image& button = std::string(c.key) == "Audio" ? *m.audioButton : *m.musicButton;
    const std::string on = std::string(c.key) == "Audio" ? m.audioOn : m.musicOn;
    const std::string off = std::string(c.key) == "Audio" ? m.audioOff : m.musicOff;
    EXPECT_EQ(button.picture, off);
    EXPECT_EQ(g.eng.service<engine::AudioMixer>().getFloat(c.parameter), -80);
    (m.*c.toggle)();
    EXPECT_EQ(button.picture, on);
    EXPECT_EQ(g.eng.service<engine::AudioMixer>().getFloat(c.parameter), 0);
    EXPECT_EQ(g.store().getInt(c.key, -1), 1);
    (m.*c.toggle)();
    EXPECT_EQ(button.picture, off);
    EXPECT_EQ(g.eng.service<engine::AudioMixer>().getFloat(c.parameter), -80);
    EXPECT_EQ(g.store().getInt(c.key, -1), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, SoundSwitch,
    ::testing::Values(SwitchCase{"effects", "Audio", "SFXVol", &GameMenuManager::ToggleAudio},
                      SwitchCase{"music", "Music", "MUSVol", &GameMenuManager::ToggleMusic}),
    CaseName());

struct ResultCase {
    const char* name;
    // Empty means that no record is stored at all, which differs from a stored record of 0.
    std::optional<int> recordBefore;
    float raw;  // score - initialOffset at the end
    const char* shownScore;
    int recordAfter;
    bool newRecord;
};

class GameOver : public ::testing::TestWithParam<ResultCase> {};

// The shown result is score minus initialOffset, rounded. For a raw value of 99.5 the score is
// 10099.5, the difference 99.5 and the text "100". The record is compared with the rounded number,
// not the raw one.
TEST_P(GameOver, ShowsTheRoundedScoreAndKeepsTheRecord) {
    const ResultCase& c = GetParam();
    Game g;
    if (c.recordBefore) g.store().setInt("PersonalRecord", *c.recordBefore);
    g.startRun();
    g.noSpawns();
    WorldManager& w = g.world();
    // A large offset makes a forgotten subtraction obvious. A float still holds halves and
    // quarters exactly at this size, so the rounding cases are not blurred.
    w.initialOffset = 10000;
    w.score = 10000 + c.raw;
    g.player().Die();
    g.step(1);
    GameMenuManager& m = g.menu();
    EXPECT_TRUE(shown(g, "gameOverPanel"));
    EXPECT_TRUE(shown(g, "bgImage"));
    EXPECT_EQ(m.scoreResult->text, c.shownScore);
    EXPECT_EQ(g.store().getInt("PersonalRecord", -1), c.recordAfter);
    // The marker follows the comparison with the old record, and the counter below rises from 0 to
    // 1 whether or not the record was beaten.
    EXPECT_EQ(m.record->enabled(), c.newRecord);
    EXPECT_EQ(g.store().getInt("Partidas", -1), 1);
}

// The two halves show that ties go to the even neighbour: 98.5 becomes 98 and 99.5 becomes 100. A
// rounded 100 against a stored 100 is not a new record, since it has to be strictly greater.
INSTANTIATE_TEST_SUITE_P(Results, GameOver,
                         ::testing::Values(ResultCase{"firstRecord", {}, 98.5f, "98", 98, true},
                                           ResultCase{"halfRoundsUp", 99, 99.5f, "100", 100, true},
                                           ResultCase{"equalChangesNothing", 100, 99.5f, "100", 100, false},
                                           ResultCase{"lowerChangesNothing", 150, 120.25f, "120", 150,
                                                      false}),
                         CaseName());

TEST(GameScreen, EscapePausesAndResumes) {
    Game g;
    g.startRun();
    g.noSpawns();
    g.eng.input().pressKey(engine::Key::Escape);
    g.step(1);
    EXPECT_TRUE(shown(g, "pausePanel"));
    EXPECT_TRUE(shown(g, "bgImage"));
    EXPECT_EQ(g.time().timeScale(), 0);
    const float gameTime = g.world().gameTime;
    // Frames go on while the time scale is 0, but the game time must not move. The second Escape
    // also shows that input is still read while paused.
    g.step(10);
    EXPECT_EQ(g.world().gameTime, gameTime);
    g.eng.input().pressKey(engine::Key::Escape);
    g.step(1);
    EXPECT_FALSE(shown(g, "pausePanel"));
    EXPECT_FALSE(shown(g, "bgImage"));
    EXPECT_EQ(g.time().timeScale(), 1);
}

TEST(GameScreen, EscapeDoesNothingOverTheOffer) {
    Game g;
    g.startRun();
    g.noSpawns();
    g.world().AddPopUpResurrect();
    g.step(1);
    ASSERT_TRUE(shown(g, "addDeathPanel"));
    // The offer stops time as well. A key handler that took a zero time scale for its own pause
    // would resume the run behind the offer, so the scale must still be 0 after Escape.
    ASSERT_EQ(g.time().timeScale(), 0);
    g.eng.input().pressKey(engine::Key::Escape);
    g.step(1);
    EXPECT_FALSE(shown(g, "pausePanel"));
    EXPECT_TRUE(shown(g, "addDeathPanel"));
    EXPECT_EQ(g.time().timeScale(), 0);
}

TEST(GameScreen, BackgroundPausesAndComingBackDoesNotResume) {
    Game g;
    g.startRun();
    g.noSpawns();
    // The pause takes effect inside this call. The application may get no further frame once it is
    // in the background, so no step comes before the checks.
    g.eng.applicationPause(true);
    EXPECT_TRUE(shown(g, "pausePanel"));
    EXPECT_EQ(g.time().timeScale(), 0);
    g.eng.applicationPause(false);
    g.step(5);
    EXPECT_TRUE(shown(g, "pausePanel"));
    EXPECT_EQ(g.time().timeScale(), 0);
    // This call must set the pause, not flip it. Treated as a toggle, it would resume the run.
    g.eng.applicationPause(true);  // already paused: stays paused
    EXPECT_TRUE(shown(g, "pausePanel"));
    EXPECT_EQ(g.time().timeScale(), 0);
}

TEST(GameScreen, FirstFatalHitOpensTheOfferAtTheNextFrame) {
    Game g;
    g.startRun(0.02);
    g.noSpawns();
    std::optional<bool> panelAtHit;
    std::optional<float> scaleAtHit;
    g.world()
        .OnAddDeath
        .subscribe(&panelAtHit,
                   [&] {
                       panelAtHit = shown(g, "addDeathPanel");
                       scaleAtHit = g.time().timeScale();
                   })
        .release();
    g.placeAtPlayer(0);
    g.step(1, 0.02);
    g.world().OnAddDeath.unsubscribe(&panelAtHit);
    ASSERT_TRUE(panelAtHit.has_value());
    EXPECT_FALSE(*panelAtHit);
    EXPECT_EQ(*scaleAtHit, 1);
    EXPECT_TRUE(shown(g, "addDeathPanel"));
    EXPECT_TRUE(shown(g, "bgImage"));
    EXPECT_EQ(g.time().timeScale(), 0);
    EXPECT_FALSE(g.player().isDead);
}

TEST(GameScreen, RestartFromThePausePanelRunsAtFullSpeed) {
    Game g;
    g.startRun();
    g.noSpawns();
    // This reference turns false once its object is destroyed. It proves that the restart built a
    // new world and did not just reset the old one.
    const engine::Ref<WorldManager> before(&g.world());
    g.menu().TogglePause();
    ASSERT_EQ(g.time().timeScale(), 0);
    auto* restart = g.object("pausePanel/restartButton").getComponent<engine::Button>();
    ASSERT_NE(restart, nullptr);
    ASSERT_TRUE(restart->click());
    g.step(1);
    EXPECT_FALSE(before);
    EXPECT_EQ(g.eng.currentSceneIndex(), scenes::kGameScene);
    // The run was stopped at scale 0 when restart was clicked. If that value carried over, the new
    // run would stand still and waitForStart() could not be relied on.
    EXPECT_EQ(g.time().timeScale(), 1);
    EXPECT_FALSE(g.world().startGame);
    g.waitForStart();
    EXPECT_TRUE(g.world().startGame);
}

TEST(GameScreen, EveryCompletedRunCountsAGame) {
    Game g;
    g.enterGame();
    for (int run = 1; run <= 3; ++run) {
        g.waitForStart();
        g.noSpawns();
        g.step(10);
        g.player().Die();
        g.step(1);
        ASSERT_TRUE(g.world().gameEnded);
        // The count lives in the store, so it survives each restart: 1, 2, 3 after the respective
        // deaths.
        EXPECT_EQ(g.store().getInt("Partidas", -1), run);
        ASSERT_TRUE(g.object("gameOverPanel/restartButton").getComponent<engine::Button>()->click());
        g.step(1);
    }
    EXPECT_EQ(g.store().getInt("Partidas", -1), 3);
}

TEST(GameScreen, GoPanelFollowsTheStartForThreeQuartersOfASecond) {
    Game g;
    g.enterGame();
    g.step(1);
    EXPECT_TRUE(shown(g, "readyPanel"));
    EXPECT_FALSE(shown(g, "goPanel"));
    g.waitForStart();
    EXPECT_FALSE(shown(g, "readyPanel"));
    EXPECT_TRUE(shown(g, "goPanel"));
    // 0.75 s is 48 frames of 1/64 s. After 47 the panel is still there, and the 48th takes it
    // away.
    g.step(47);  // 0.75 s less one frame
    EXPECT_TRUE(shown(g, "goPanel"));
    g.step(1);
    EXPECT_FALSE(shown(g, "goPanel"));
    EXPECT_FALSE(shown(g, "readyPanel"));
}

// A whole run without a single jump: the first obstacle brings the offer, the player goes on, the
// next obstacle ends the run.
TEST(GameScreen, RunWithoutJumpsOfferThenTheEnd) {
    Game g;
    g.startRun();
    WorldManager& w = g.world();
    // The bound is 64 * 30 = 1920 frames, or 30 s of play. It keeps a run that meets no obstacle
    // from looping forever; the assertion after the loop then reports the failure.
    for (int frame = 0; frame < 64 * 30 && !shown(g, "addDeathPanel"); ++frame)
        g.step(1);
    ASSERT_TRUE(shown(g, "addDeathPanel"));
    EXPECT_EQ(g.time().timeScale(), 0);
    // The offer is now marked as used, which is why the next hit ends the run instead of opening
    // it again.
    EXPECT_TRUE(w.isLifeAddUsed);
    EXPECT_FALSE(g.player().isDead);
    // Declining: the confirmation first, then the run ends.
    ASSERT_TRUE(g.object("addDeathPanel/declineButton").getComponent<engine::Button>()->click());
    EXPECT_TRUE(shown(g, "adQuestionPanel"));
    ASSERT_TRUE(g.object("adQuestionPanel/yesButton").getComponent<engine::Button>()->click());
    EXPECT_FALSE(shown(g, "addDeathPanel"));
    EXPECT_FALSE(shown(g, "adQuestionPanel"));
    // Declining sets time running again. Without that the loop below would spin through its frames
    // with the run stopped and gameEnded would stay false.
    EXPECT_EQ(g.time().timeScale(), 1);
    for (int frame = 0; frame < 64 * 30 && !w.gameEnded; ++frame)
        g.step(1);
    ASSERT_TRUE(w.gameEnded);
    EXPECT_TRUE(g.player().isDead);
    EXPECT_TRUE(shown(g, "gameOverPanel"));
    EXPECT_EQ(g.menu().scoreResult->text, w.scoreText->text);  // the score the run showed last
    EXPECT_EQ(g.store().getInt("Partidas", -1), 1);
}

}  // namespace
}  // namespace corre_test
