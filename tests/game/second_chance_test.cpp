// The second chance on the simulated network: every outcome of the rewarded ad, the failure panel,
// the grant after the offer was closed, a reward that comes twice, the extra life, the interstitial
// cadence and the game screen's banner and subscriptions.
#include <ostream>
#include <string>
#include <vector>

#include "AdsManager.h"
#include "GameFixture.h"
#include "PausePC.h"
#include "Showing.h"
#include "engine/Store.h"

namespace corre_test {
namespace {

using platform::sim::AdOutcome;

constexpr double kStep = 0.02;

bool shownAt(Game& g, const char* path) {
    return g.object(path).activeSelf();
}
// This and overlayHidden are not opposites: each wants both objects in the same state, so an
// overlay that is half shown satisfies neither.
bool overlayShown(Game& g) {
    return shownAt(g, "loading") && shownAt(g, "loadingBG");
}
bool overlayHidden(Game& g) {
    return !shownAt(g, "loading") && !shownAt(g, "loadingBG");
}

// Taking the captured lines also empties the capture, so the count covers just what was logged
// since the last take, and a second call does not see the same lines again. The whole text of a
// line must match.
int countLines(Game& g, const std::string& text) {
    int n = 0;
    for (const auto& l : g.eng.log().takeCaptured())
        n += l.text == text;
    return n;
}

// A run stopped at the offer by a real fatal hit, with the screen's own ad calls delivered.
void atTheOffer(Game& g) {
    // The order matters. Spawning is switched off so that no other obstacle interferes, and the ad
    // calls made by the screen itself are delivered here, so the deliveries a test makes later
    // belong to the ads that the test requests.
    g.startRun(kStep);
    g.noSpawns();
    g.ads().deliver();
    // The obstacle is put on the player and the next frame finds the hit. The run then stands
    // still at time scale 0 with the offer open, the state the tests below start from.
    g.placeAtPlayer(0);
    g.step(1, kStep);
    ASSERT_TRUE(shownAt(g, "addDeathPanel"));
    ASSERT_EQ(g.time().timeScale(), 0);
}

// Clicks the button component found in the scene instead of calling the menu, so the wiring from
// button to handler is tested as well. A button that does not take the click fails the test.
void clickPath(Game& g, const char* path) {
    auto* b = g.object(path).getComponent<engine::Button>();
    ASSERT_NE(b, nullptr) << path;
    ASSERT_TRUE(b->click()) << path;
}

// In the table offerStays and resurrected are opposites: either the player still has the choice,
// or the run goes on.
struct OutcomeCase {
    const char* name;
    AdOutcome outcome;
    int delivers;  // 1: the load only; 2: also the end of the shown ad
    bool offerStays;
    bool resurrected;
};
// GoogleTest finds this through the parameter's namespace. Without it a failure would print the
// raw bytes of the struct.
void PrintTo(const OutcomeCase& c, std::ostream* os) {
    *os << c.name;
}

// Sets the three switches the table varies and leaves the other fields, such as rewardTwice, at
// their defaults.
AdOutcome outcome(bool fills, bool canShow, bool watchToEnd) {
    AdOutcome o;
    o.fills = fills;
    o.canShow = canShow;
    o.watchToEnd = watchToEnd;
    return o;
}

// LoadedAndShown and RewardEarned use the same ad and differ in the number of deliveries: showing
// the ad grants nothing, its end does. A failed load grants the second chance after one delivery,
// whereas an ad that loads but cannot be shown leaves the offer open.
const OutcomeCase kOutcomes[] = {
    {"LoadedAndShown", outcome(true, true, true), 1, true, false},
    {"LoadedCannotBeShown", outcome(true, false, true), 1, true, false},
    {"RewardEarned", outcome(true, true, true), 2, false, true},
    {"ClosedBeforeTheReward", outcome(true, true, false), 2, true, false},
    {"LoadFailed", outcome(false, true, true), 1, false, true},
};

class SecondChanceOutcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(SecondChanceOutcome, ScreenRunAndVoiceEndAsTheTableSays) {
    const OutcomeCase& c = GetParam();
    Game g;
    atTheOffer(g);
    RaiseCounter resurrections(g.world().OnResurrect);
    g.ads().queueOutcomes({c.outcome});
    clickPath(g, "addDeathPanel/watchAdButton");
    EXPECT_FALSE(overlayShown(g));  // requests only: the overlay comes at the next frame
    g.step(1, kStep);
    EXPECT_TRUE(overlayShown(g));
    EXPECT_EQ(g.time().timeScale(), 0);

    g.menu().ToggleAdQuestionPanel();  // the confirmation panel open meanwhile
    for (int i = 0; i < c.delivers; ++i) {
        if (i > 0) g.step(1, kStep);  // the frame that takes the load's answer shows the ad
        g.ads().deliver();
    }
    EXPECT_EQ(resurrections.count(), 0);  // nothing visible happens off the frame loop
    EXPECT_TRUE(shownAt(g, "addDeathPanel"));
    g.step(1, kStep);

    EXPECT_TRUE(overlayHidden(g));
    EXPECT_EQ(shownAt(g, "addDeathPanel"), c.offerStays);
    EXPECT_EQ(g.time().timeScale(), c.offerStays ? 0 : 1);
    EXPECT_EQ(resurrections.count(), c.resurrected ? 1 : 0);
    EXPECT_FALSE(shownAt(g, "adFailed"));
    EXPECT_FALSE(g.player().isDead);
    if (c.resurrected) {
        EXPECT_FALSE(shownAt(g, "adQuestionPanel"));
        EXPECT_FALSE(shownAt(g, "bgImage"));
        EXPECT_FALSE(shownAt(g, "pausePanel"));
        EXPECT_TRUE(g.player().invencible);
        EXPECT_EQ(g.voiceClip().rfind("voices/revivir", 0), 0u) << g.voiceClip();
    } else {
        EXPECT_TRUE(shownAt(g, "adQuestionPanel"));
        EXPECT_FALSE(g.player().invencible);
    }
    // Some frames later nothing has changed its mind.
    g.step(10, kStep);
    EXPECT_EQ(shownAt(g, "addDeathPanel"), c.offerStays);
    EXPECT_EQ(resurrections.count(), c.resurrected ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(EveryOutcome, SecondChanceOutcome, ::testing::ValuesIn(kOutcomes), CaseName());

TEST(SecondChance, AnotherLoadAfterAnEarlyCloseCanStillEarnTheReward) {
    Game g;
    atTheOffer(g);
    RaiseCounter resurrections(g.world().OnResurrect);
    g.ads().queueOutcomes({outcome(true, true, false), outcome(true, true, true)});
    g.menu().LoadRewardedAdd();
    g.ads().deliver();
    g.step(1, kStep);  // takes the load: the ad is shown
    g.ads().deliver();
    g.step(1, kStep);
    ASSERT_TRUE(shownAt(g, "addDeathPanel"));
    g.menu().LoadRewardedAdd();
    g.ads().deliver();
    g.step(1, kStep);
    g.ads().deliver();
    g.step(1, kStep);
    EXPECT_FALSE(shownAt(g, "addDeathPanel"));
    EXPECT_EQ(resurrections.count(), 1);
    EXPECT_EQ(g.time().timeScale(), 1);
}

TEST(SecondChance, AGrantAfterTheOfferWasClosedResurrectsWithoutReopeningIt) {
    Game g;
    atTheOffer(g);
    RaiseCounter resurrections(g.world().OnResurrect);
    g.ads().queueOutcomes({outcome(true, true, true)});
    g.menu().LoadRewardedAdd();
    g.ads().deliver();          // loaded
    g.step(1, kStep);           // ... and shown
    g.menu().ToggleAddDeath();  // the player closes the offer meanwhile
    ASSERT_FALSE(shownAt(g, "addDeathPanel"));
    g.ads().deliver();  // the reward arrives
    g.step(1, kStep);
    EXPECT_FALSE(shownAt(g, "addDeathPanel"));
    EXPECT_FALSE(shownAt(g, "bgImage"));
    EXPECT_EQ(g.time().timeScale(), 1);
    EXPECT_EQ(resurrections.count(), 1);
}

// Nobody has died in this run. The load fails, which counts as a grant, and the run must be
// resurrected without the offer panel appearing or the time scale leaving 1.
TEST(SecondChance, AGrantWithoutAnOfferResurrectsWithoutOpeningOne) {
    Game g;
    g.startRun(kStep);
    g.noSpawns();
    g.ads().deliver();
    RaiseCounter resurrections(g.world().OnResurrect);
    AdOutcome fail = outcome(false, true, true);
    g.ads().queueOutcomes({fail});
    g.only<AdsManager>().LoadInterstitialRewardAd();  // a scene control's reward interstitial
    g.ads().deliver();
    g.step(2, kStep);
    EXPECT_EQ(resurrections.count(), 1);
    EXPECT_FALSE(shownAt(g, "addDeathPanel"));
    EXPECT_EQ(g.time().timeScale(), 1);
}

TEST(SecondChance, ARewardThatFiresTwiceResurrectsOnce) {
    Game g;
    atTheOffer(g);
    RaiseCounter resurrections(g.world().OnResurrect);
    RaiseCounter addDeaths(g.world().OnAddDeath);
    AdOutcome twice = outcome(true, true, true);
    twice.rewardTwice = true;
    g.ads().queueOutcomes({twice});
    g.menu().LoadRewardedAdd();
    g.ads().deliver();
    g.step(1, kStep);  // takes the load: the ad is shown
    g.ads().deliver();
    g.step(3, kStep);
    EXPECT_EQ(addDeaths.count(), 1);
    EXPECT_EQ(resurrections.count(), 1);
    EXPECT_FALSE(shownAt(g, "addDeathPanel"));
    EXPECT_EQ(g.time().timeScale(), 1);
}

// The second chance is given once per run. The first grant comes from a failed load, and the
// second hit has to go straight to death.
TEST(SecondChance, TheNextFatalHitAfterTheGrantEndsTheRunWithoutAnOffer) {
    Game g;
    atTheOffer(g);
    g.ads().queueOutcomes({outcome(false, true, true)});
    g.menu().LoadRewardedAdd();
    g.ads().deliver();
    g.step(1, kStep);
    ASSERT_FALSE(shownAt(g, "addDeathPanel"));
    // The resurrection leaves the player invincible; unless this is cleared, the obstacle below
    // would not be fatal.
    g.player().invencible = false;  // past the invincibility
    g.placeAtPlayer(0);
    g.step(2, kStep);
    EXPECT_TRUE(g.player().isDead);
    EXPECT_FALSE(shownAt(g, "addDeathPanel"));
}

// Tries three ways into pause: the Escape key, the menu's own toggle and the application losing
// the foreground. None may open the pause panel over the offer or change the time scale.
TEST(SecondChance, PauseDoesNothingWhileTheOfferIsShown) {
    Game g;
    atTheOffer(g);
    g.eng.input().pressKey(engine::Key::Escape);
    g.step(1, kStep);
    g.menu().TogglePause();
    g.eng.applicationPause(true);
    EXPECT_FALSE(shownAt(g, "pausePanel"));
    EXPECT_TRUE(shownAt(g, "addDeathPanel"));
    EXPECT_EQ(g.time().timeScale(), 0);
}

TEST(SecondChance, AnExtraLifeAbsorbsTheHitWithoutAnOffer) {
    Game g;
    // Must be stored before the run is created, because that is when the controller takes its
    // power-ups.
    g.store().setInt("Vida", 1);
    g.startRun(kStep);
    g.noSpawns();
    RaiseCounter resurrections(g.world().OnResurrect);
    g.placeAtPlayer(0);
    g.step(2, kStep);
    EXPECT_EQ(resurrections.count(), 1);
    EXPECT_FALSE(shownAt(g, "addDeathPanel"));
    EXPECT_EQ(g.time().timeScale(), 1);
    // The extra life does not use up the offer: a later fatal hit in the same run can still bring
    // it.
    EXPECT_FALSE(g.world().isLifeAddUsed);
}

// Here a failed load grants nothing, unlike LoadRewardedAdd. It opens the failure panel and the
// run stays stopped until the player closes that panel, which resumes the run without a
// resurrection.
TEST(SecondChance, TheFailurePanelOfTheSRAdClosesEverything) {
    Game g;
    atTheOffer(g);
    AdsManager& ads = g.only<AdsManager>();
    RaiseCounter resurrections(g.world().OnResurrect);
    g.ads().queueOutcomes({outcome(false, true, true)});
    ads.LoadRewardedAdSR();
    g.step(1, kStep);
    ASSERT_TRUE(overlayShown(g));
    g.ads().deliver();
    g.step(1, kStep);
    EXPECT_TRUE(shownAt(g, "adFailed"));
    EXPECT_TRUE(shownAt(g, "bgImage"));
    EXPECT_TRUE(overlayHidden(g));
    EXPECT_EQ(g.time().timeScale(), 0);
    clickPath(g, "adFailed/closeButton");
    for (const char* path :
         {"adFailed", "bgImage", "addDeathPanel", "adQuestionPanel", "loading", "loadingBG"})
        EXPECT_FALSE(shownAt(g, path)) << path;
    EXPECT_EQ(g.time().timeScale(), 1);
    g.step(5, kStep);
    EXPECT_EQ(resurrections.count(), 0);
    EXPECT_TRUE(g.world().isLifeAddUsed);  // the second chance stays spent
}

// The mark that the offer was used belongs to the run. The second atTheOffer can only succeed if
// the restarted run begins without it.
TEST(SecondChance, ARestartGivesANewSecondChance) {
    Game g;
    atTheOffer(g);
    g.menu().Restart();
    g.step(1, kStep);
    atTheOffer(g);
    EXPECT_TRUE(shownAt(g, "addDeathPanel"));
}

// The interstitial after every other game.
struct CadenceCase {
    // partidas is the stored count of finished games, and -1 means that the key is not stored at
    // all. preloaded also tells whether the ad is shown at the end.
    const char* name;
    int partidas;
    bool preloaded;
};
void PrintTo(const CadenceCase& c, std::ostream* os) {
    *os << c.name;
}
const CadenceCase kCadence[] = {
    {"FirstLaunch", -1, true}, {"Zero", 0, true}, {"One", 1, false}, {"Two", 2, true}, {"Seven", 7, false}};

class InterstitialCadence : public ::testing::TestWithParam<CadenceCase> {};

// The count at the start decides both things. Even, with a missing key read as 0, loads an
// interstitial on entry and shows it at death; odd does neither. The stored count then grows by
// one: 2 shows the ad and leaves 3.
TEST_P(InterstitialCadence, PreloadOnEvenShowAtTheEndOnEven) {
    const CadenceCase& c = GetParam();
    Game g;
    if (c.partidas >= 0) g.store().setInt("Partidas", c.partidas);
    g.ads().queueOutcomes({AdOutcome{}});
    g.enterGame();
    g.step(1);
    engine::FieldTable t;
    g.only<AdsManager>().describe(t);
    // Read before the delivery, while a requested ad is still "loading". The private field is
    // reached through the description the manager gives of itself.
    EXPECT_EQ(t.findField("_interstitialAd")->get(), c.preloaded ? "loading" : "empty");
    g.ads().deliver();
    // Throws away what was logged so far, so the count below covers the end of the run alone.
    g.eng.log().takeCaptured();
    g.player().Die();
    g.step(1);
    ASSERT_TRUE(g.world().gameEnded);
    const int before = c.partidas < 0 ? 0 : c.partidas;
    EXPECT_EQ(countLines(g, "Showing interstitial ad."), c.preloaded ? 1 : 0);
    EXPECT_EQ(g.store().getInt("Partidas", -1), before + 1);
    EXPECT_TRUE(shownAt(g, "gameOverPanel"));
}

INSTANTIATE_TEST_SUITE_P(Counts, InterstitialCadence, ::testing::ValuesIn(kCadence), CaseName());

// The counter is 0, 1 and 2 at the start of the three runs, so the first and third show the ad.
// This checks that the number one run stores is the number the next one reads.
TEST(InterstitialCadence, ThreeRunsShowAfterTheFirstAndTheThird) {
    Game g;
    std::vector<int> shownAfter;
    for (int run = 1; run <= 3; ++run) {
        g.ads().queueOutcomes({AdOutcome{}});
        if (run == 1) {
            g.enterGame();
        } else {
            g.menu().Restart();
            g.step(1);
        }
        g.step(1);
        g.ads().deliver();
        g.eng.log().takeCaptured();
        g.player().Die();
        g.step(1);
        if (countLines(g, "Showing interstitial ad.") == 1) shownAfter.push_back(run);
        g.ads().deliver();  // the interstitial closes
    }
    EXPECT_EQ(shownAfter, (std::vector<int>{1, 3}));
    EXPECT_EQ(g.store().getInt("Partidas", -1), 3);
}

// The count is 0, so an ad is requested, but the load fails. The end of the run must log the error
// and still bring up the game-over panel.
TEST(InterstitialCadence, AnUnloadedInterstitialOnlyLogs) {
    Game g;
    g.ads().queueOutcomes({outcome(false, true, true)});
    g.enterGame();
    g.step(1);
    g.ads().deliver();
    g.eng.log().takeCaptured();
    g.player().Die();
    g.step(1);
    const auto captured = g.eng.log().takeCaptured();
    ASSERT_FALSE(captured.empty());
    bool notReady = false;
    for (const auto& l : captured)
        notReady |= l.level == engine::LogLevel::Error && l.text == "Interstitial ad is not ready yet.";
    EXPECT_TRUE(notReady);
    EXPECT_TRUE(shownAt(g, "gameOverPanel"));
}

TEST(GameScreenAds, EachGameScreenRemakesTheBannerAtTheBottomAndLeavesItsSubscriptions) {
    Game g;
    AdsManager& ads = g.only<AdsManager>();
    const std::size_t loadingBefore = ads.OnAdLoading.subscriberCount();
    g.step(1);  // the menu makes its own main banner at its first frame
    g.eng.log().takeCaptured();
    g.enterGame();
    g.step(1);
    EXPECT_EQ(countLines(g, "ASDASFASDASD"), 1);
    engine::FieldTable t;
    ads.describe(t);
    EXPECT_EQ(t.findField("_bannerView")->get()["position"], "bottom");
    EXPECT_EQ(ads.OnAdLoading.subscriberCount(), loadingBefore + 1);
    EXPECT_EQ(ads.OnAdFinishLoading.subscriberCount(), 1u);
    EXPECT_EQ(ads.OnAddFailedToLoad.subscriberCount(), 1u);
    EXPECT_EQ(ads.RewardAddFailedToLoad.subscriberCount(), 1u);
    g.menu().Restart();
    g.step(2);
    EXPECT_EQ(countLines(g, "ASDASFASDASD"), 1);                      // destroyed and made again
    EXPECT_EQ(ads.OnAdLoading.subscriberCount(), loadingBefore + 1);  // the old screen left
    g.menu().BackToMenu();
    g.step(1);
    EXPECT_EQ(ads.OnAdLoading.subscriberCount(), loadingBefore);
    EXPECT_EQ(ads.OnAdFinishLoading.subscriberCount(), 0u);
}

// The lookup is by name, so renaming or dropping a described field fails here. The getters are
// then sampled: a sprite reads as its resource name, and a reference must not read as null.
TEST(GameScreenAds, InspectionListsEveryFieldOfTheScreenAndPause) {
    Game g;
    g.enterGame();
    engine::FieldTable t;
    g.menu().describe(t);
    for (const char* name :
         {"audioOn",        "audioOff",      "audioButton",     "musicOn",          "musicOff",
          "musicButton",    "bgImage",       "pausePanel",      "worldManager",     "readyPanel",
          "goPanel",        "addDeathPanel", "adQuestionPanel", "gameOverPanel",    "scoreResult",
          "record",         "adFailed",      "loading",         "loadingBG",        "needToShowLoad",
          "needToHideLoad", "mixer",         "needToShowFail",  "needToggleAdDeath"})
        EXPECT_NE(t.findField(name), nullptr) << name;
    EXPECT_EQ(t.findField("audioOn")->get(), "icon_sound_on");
    EXPECT_NE(t.findField("bgImage")->get(), nullptr);
    EXPECT_NE(t.findField("musicButton")->get(), nullptr);
    engine::FieldTable p;
    g.only<PausePC>().describe(p);
    // Stops the test when the field is missing, because the next line goes through the pointer.
    ASSERT_NE(p.findField("gameMenuManager"), nullptr);
    EXPECT_NE(p.findField("gameMenuManager")->get(), nullptr);
}

}  // namespace
}  // namespace corre_test
