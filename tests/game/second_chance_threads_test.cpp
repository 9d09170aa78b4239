// The second chance with the network's real thread running beside the frame loop: the reward and
// the load failures arrive while frames run, and while the game scene is being replaced.
#include <atomic>
#include <chrono>
#include <thread>

#include "AdsManager.h"
#include "GameFixture.h"

namespace corre_test {
namespace {

using platform::sim::AdOutcome;
using platform::sim::Delivery;

constexpr double kStep = 0.02;
constexpr auto kPatience = std::chrono::seconds(60);

void atTheOffer(Game& g) {
    g.startRun(kStep);
    g.noSpawns();
    g.ads().deliver();
    g.placeAtPlayer(0);
    g.step(1, kStep);
    ASSERT_TRUE(g.object("addDeathPanel").activeSelf());
}

TEST(SecondChanceThreads, ARewardDeliveredWhileFramesRunResurrectsOnce) {
    Game g;
    atTheOffer(g);
    RaiseCounter resurrections(g.world().OnResurrect);
    AdOutcome twice;
    twice.rewardTwice = true;
    g.ads().queueOutcomes({twice});
    g.menu().LoadRewardedAdd();
    std::atomic<bool> delivered{false};
    std::thread deliverer([&] {
        g.ads().deliver();  // the load; the frame that takes it shows the ad
        const auto patience = std::chrono::steady_clock::now() + kPatience;
        while (!g.ads().showing() && std::chrono::steady_clock::now() < patience)
            std::this_thread::yield();
        g.ads().deliver();  // the reward (twice) and the close
        delivered = true;
    });
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (!delivered && std::chrono::steady_clock::now() < until)
        g.step(1, kStep);
    deliverer.join();
    g.step(2, kStep);
    EXPECT_EQ(resurrections.count(), 1);
    EXPECT_FALSE(g.object("addDeathPanel").activeSelf());
    EXPECT_FALSE(g.object("loading").activeSelf());
    EXPECT_EQ(g.time().timeScale(), 1);
}

TEST(SecondChanceThreads, AutomaticDeliveryReachesTheRunOnItsOwn) {
    Game g;
    atTheOffer(g);
    RaiseCounter resurrections(g.world().OnResurrect);
    g.ads().queueOutcomes({AdOutcome{}});
    g.ads().setMode(Delivery::Auto);
    g.menu().LoadRewardedAdd();
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (resurrections.count() == 0 && std::chrono::steady_clock::now() < until)
        g.step(1, kStep);
    EXPECT_EQ(resurrections.count(), 1);
    g.step(1, kStep);
    EXPECT_FALSE(g.object("addDeathPanel").activeSelf());
    EXPECT_EQ(g.time().timeScale(), 1);
}

TEST(SecondChanceThreads, GrantsWhileTheGameSceneIsReplacedReachOnlyALiveRun) {
    Game g;
    g.enterGame();
    g.step(1);
    g.ads().deliver();
    AdOutcome fail;
    fail.fills = false;
    constexpr int kLoads = 50;
    for (int i = 0; i < kLoads; ++i)
        g.ads().queueOutcomes({fail});
    AdsManager& ads = g.only<AdsManager>();
    RaiseCounter failures(ads.OnAddFailedToLoad);
    for (int i = 0; i < kLoads; ++i)
        ads.LoadRewardedAd();  // each failure grants the second chance
    std::atomic<bool> delivered{false};
    std::thread deliverer([&] {
        g.ads().deliver();
        delivered = true;
    });
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (!delivered && std::chrono::steady_clock::now() < until) {
        g.menu().Restart();
        g.step(1, kStep);
    }
    deliverer.join();
    g.step(2, kStep);
    EXPECT_EQ(failures.count(), kLoads);  // every completion ran to its end
    EXPECT_EQ(g.eng.currentSceneIndex(), scenes::kGameScene);
    EXPECT_FALSE(g.player().isDead);
}

}  // namespace
}  // namespace corre_test
