// The menu with the simulated ad network: the main banner at the bottom, the leaderboard's banner
// and interstitial each time it opens, the overlay while an advertisement loads, and the box opened
// through its interstitial (watched or failed to load) and not through a second closing.
#include <string>
#include <vector>

#include "AdsManager.h"
#include "BoxRewardSystem.h"
#include "GameFixture.h"
#include "MenuManager.h"
#include "engine/Ads.h"
#include "engine/Store.h"

namespace corre_test {
namespace {

using platform::sim::AdOutcome;
using platform::sim::BannerState;

MenuManager& menu(Game& g) {
    return g.only<MenuManager>();
}

std::vector<engine::ads::BannerPosition> banners(Game& g) {
    std::vector<engine::ads::BannerPosition> out;
    for (const BannerState& b : g.ads().banners())
        out.push_back(b.position);
    return out;
}

std::string slotState(Game& g, const char* name) {
    engine::FieldTable t;
    g.only<AdsManager>().describe(t);
    return t.findField(name)->get().dump();
}

int linesWith(Game& g, const std::string& part) {
    int n = 0;
    for (const auto& l : g.eng.log().takeCaptured())
        n += l.text.find(part) != std::string::npos;
    return n;
}

using Pos = engine::ads::BannerPosition;

TEST(MenuAds, TheMainBannerSitsAtTheBottom) {
    Game g;
    g.step(1);
    g.ads().deliver();
    EXPECT_EQ(banners(g), std::vector<Pos>{Pos::Bottom});
}

TEST(MenuAds, EachOpeningOfTheLeaderboardMakesAFreshBannerAndAnInterstitial) {
    Game g;
    g.step(1);
    g.ads().deliver();
    MenuManager& m = menu(g);
    for (int i = 0; i < 2; ++i) {
        g.eng.log().takeCaptured();
        m.ToggleRanking();
        EXPECT_EQ(banners(g), (std::vector<Pos>{Pos::Bottom, Pos::Top})) << i;
        EXPECT_NE(slotState(g, "_interstitialAd").find("oading"), std::string::npos)
            << slotState(g, "_interstitialAd");
        // The interstitial's load shows the overlay at the next frame.
        g.step(1);
        EXPECT_TRUE(m.loading->activeSelf()) << i;
        // Closed while the interstitial still loads: the overlay goes at once, the ranking banner goes.
        m.ToggleRanking();
        EXPECT_FALSE(m.loading->activeSelf());
        EXPECT_EQ(banners(g), std::vector<Pos>{Pos::Bottom}) << i;
        // The interstitial is still shown when its load completes (the frame that takes it).
        g.ads().deliver();
        g.step(1);
        EXPECT_TRUE(g.ads().showing().has_value()) << i;
        g.ads().deliver();
        g.step(1);
        EXPECT_FALSE(m.loading->activeSelf());
    }
}

TEST(MenuAds, TheBoxOpensThroughItsInterstitial) {
    struct Case {
        const char* name;
        bool fills;
    };
    for (const Case& c : {Case{"watched", true}, Case{"failedToLoad", false}}) {
        Game g(Game::kSeed, nullptr, Game::Installation::Fresh);
        g.step(8);
        g.ads().deliver();
        ASSERT_TRUE(g.only<BoxRewardSystem>().isRewardReady) << c.name;
        AdOutcome o;
        o.fills = c.fills;
        g.ads().queueOutcomes({o});
        MenuManager& m = menu(g);
        m.ToggleAdQuestionPanel();
        m.OpenBox();
        g.ads().deliver();  // the load: shown, or failed and the box opens at the next frame
        if (c.fills) {
            g.step(1);
            EXPECT_EQ(g.store().getInt("Vida", -1), 0) << c.name;
            g.ads().deliver();  // closed
        }
        g.step(1);
        EXPECT_EQ(g.store().getInt("Vida", -1), 1) << c.name;
        EXPECT_EQ(g.store().getInt("NextReward", -1), 1) << c.name;
        EXPECT_TRUE(m.awardPanel0->activeSelf()) << c.name;
        EXPECT_FALSE(m.loading->activeSelf()) << c.name;
        EXPECT_EQ(linesWith(g, "OnBoxOpenHandler"), 1) << c.name;
    }
}

TEST(MenuAds, AWaitingPowerUpAsksForNoAdvertisement) {
    Game g;
    g.store().setInt("Azul", 1);
    g.step(1);
    g.ads().deliver();
    const std::size_t before = g.ads().pending();
    menu(g).OpenBox();
    EXPECT_EQ(g.ads().pending(), before);
    EXPECT_TRUE(menu(g).alreadyRewarded->activeSelf());
    EXPECT_TRUE(menu(g).coin->color.r == 1);
}

TEST(MenuAds, TheMenuLeavesItsSubscriptionsWhenTheGameTakesOver) {
    Game g;
    g.store().setString("InstaName", "@ana");
    AdsManager& ads = g.only<AdsManager>();
    const std::size_t loading = ads.OnAdLoading.subscriberCount();
    const std::size_t openBox = ads.OpenBox.subscriberCount();
    g.step(1);
    EXPECT_EQ(ads.OnAdLoading.subscriberCount(), loading + 1);
    EXPECT_EQ(ads.OpenBox.subscriberCount(), openBox + 1);
    menu(g).StartGame();
    g.step(1);
    ASSERT_EQ(g.eng.currentSceneIndex(), scenes::kGameScene);
    EXPECT_EQ(ads.OpenBox.subscriberCount(), openBox);
    // The game screen subscribes at its own first frame, which has not come yet.
    EXPECT_EQ(ads.OnAdLoading.subscriberCount(), loading);
}

}  // namespace
}  // namespace corre_test
