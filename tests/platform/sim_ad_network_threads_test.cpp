// The simulated ad network: outcomes from the queue and from the policy, manual and automatic
// delivery on the network's own thread, shown ads without and with a player, banners.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/Ads.h"
#include "platform/sim/SimAdNetwork.h"

namespace {

using engine::ads::AdRequest;
using engine::ads::BannerPosition;
using engine::ads::InterstitialAd;
using engine::ads::LoadError;
using engine::ads::RewardedAd;
using platform::sim::AdOutcome;
using platform::sim::AdPolicy;
using platform::sim::Delivery;
using platform::sim::SimAdNetwork;

// The policy the tests here start from. With every rate at 1 nothing is left to chance: a load
// fills and its ad can be shown, unless a queued outcome says otherwise. A test that needs another
// case changes its own copy.
AdPolicy certain() {
    AdPolicy p;
    p.fillRate = 1;
    p.canShowRate = 1;
    p.watchToEndRate = 1;
    // The automatic tests step up to these times exactly, here with 0.25 + 0.25, so a new value
    // needs new advance() calls.
    p.loadLatencySeconds = 0.5;
    // Also the error expected when a queued outcome fails without a text of its own.
    p.loadError = "sin anuncios";
    // The player test finds no reward after 4.9 s and one after a further 0.1 s.
    p.rewardedAdSeconds = 5;
    p.interstitialCloseAfterSeconds = 2;
    return p;
}

// What a load completion received, and on which thread.
struct Got {
    // The callbacks hold it for all their writes. The tests read the fields without it, at moments
    // when no completion is running: before a delivery, after deliver() has returned, or after the
    // wait for pending() to reach zero.
    std::mutex mutex;
    std::shared_ptr<RewardedAd> rewarded;
    std::shared_ptr<InterstitialAd> interstitial;
    std::string error;
    // Counted rather than flagged, so that a completion run twice fails a test as well as one that
    // never runs.
    int calls = 0;
    std::thread::id thread;

    // The callback keeps a pointer to this object, so a Got has to live until its load has been
    // delivered.
    engine::ads::RewardedLoadCallback rewardedCallback() {
        return [this](std::shared_ptr<RewardedAd> ad, std::shared_ptr<LoadError> e) {
            std::lock_guard lock(mutex);
            rewarded = std::move(ad);
            // A null error is kept as empty text, so error.empty() stands for a load that
            // succeeded.
            error = e ? e->toString() : "";
            ++calls;
            thread = std::this_thread::get_id();
        };
    }
    engine::ads::InterstitialLoadCallback interstitialCallback() {
        return [this](std::shared_ptr<InterstitialAd> ad, std::shared_ptr<LoadError> e) {
            std::lock_guard lock(mutex);
            interstitial = std::move(ad);
            error = e ? e->toString() : "";
            ++calls;
            thread = std::this_thread::get_id();
        };
    }
};

TEST(SimAdNetwork, ManualDeliveryRunsOnTheNetworksThreadAndHoldsUntilAsked) {
    SimAdNetwork net(certain(), Delivery::Manual, 1);
    Got got;
    net.loadRewarded("unit", AdRequest{}, got.rewardedCallback());
    net.advance(100);  // time alone delivers nothing in manual mode
    EXPECT_EQ(got.calls, 0);
    EXPECT_EQ(net.pending(), 1u);
    // deliver() returns how many completions it ran, and they have finished by the time it
    // returns: the next lines read their results at once.
    EXPECT_EQ(net.deliver(), 1u);
    EXPECT_EQ(got.calls, 1);
    EXPECT_NE(got.thread, std::this_thread::get_id());
    ASSERT_TRUE(got.rewarded);
    EXPECT_TRUE(got.error.empty());
    EXPECT_EQ(net.pending(), 0u);
    EXPECT_EQ(net.deliver(), 0u);
}

TEST(SimAdNetwork, QueuedOutcomesComeInTheOrderOfTheLoads) {
    SimAdNetwork net(certain(), Delivery::Manual, 1);
    AdOutcome fail;
    fail.fills = false;
    fail.error = "boom";
    // The error is left unset on purpose, to make the load fall back on the policy's text.
    AdOutcome silentFail;
    silentFail.fills = false;
    AdOutcome withResponse;
    withResponse.response = "resp";
    EXPECT_EQ(net.queueOutcomes({fail, silentFail, withResponse}), 3u);
    Got a, b, c, d;
    // The kinds of load alternate to show that one queue serves both: a takes `fail`, b
    // `silentFail` and c `withResponse`.
    net.loadInterstitial("unit", AdRequest{}, a.interstitialCallback());
    net.loadRewarded("unit", AdRequest{}, b.rewardedCallback());
    net.loadInterstitial("unit", AdRequest{}, c.interstitialCallback());
    // The queue is already empty before any delivery, so an outcome is taken when the load is
    // made, not when it completes.
    EXPECT_EQ(net.queuedOutcomes(), 0u);
    net.loadRewarded("unit", AdRequest{}, d.rewardedCallback());  // the policy decides: fills
    EXPECT_EQ(net.deliver(), 4u);
    EXPECT_FALSE(a.interstitial);
    EXPECT_EQ(a.error, "boom");
    EXPECT_FALSE(b.rewarded);
    EXPECT_EQ(b.error, "sin anuncios");  // no text of its own: the policy's
    ASSERT_TRUE(c.interstitial);
    EXPECT_EQ(c.interstitial->responseInfo(), "resp");
    EXPECT_TRUE(d.rewarded);
}

TEST(SimAdNetwork, ALoadWithoutAnAdUnitFails) {
    SimAdNetwork net(certain(), Delivery::Manual, 1);
    // A default outcome fills, as the rewarded test further down shows, so the failure here can
    // only come from the ad unit.
    net.queueOutcomes({AdOutcome{}});
    Got got;
    net.loadInterstitial("", AdRequest{}, got.interstitialCallback());
    net.deliver();
    EXPECT_FALSE(got.interstitial);
    EXPECT_EQ(got.error, SimAdNetwork::kNoAdUnit);
    EXPECT_EQ(net.queuedOutcomes(), 0u);  // the outcome went with the load all the same
}

TEST(SimAdNetwork, PolicyRatesOfZeroAndOneAreCertain) {
    AdPolicy never = certain();
    never.fillRate = 0;
    SimAdNetwork empty(never, Delivery::Manual, 7);
    AdPolicy unshowable = certain();
    unshowable.canShowRate = 0;
    SimAdNetwork shy(unshowable, Delivery::Manual, 7);
    // Twenty loads each, so that a rate treated as a mere likelihood would be caught.
    for (int i = 0; i < 20; ++i) {
        Got e, s;
        empty.loadRewarded("u", AdRequest{}, e.rewardedCallback());
        shy.loadRewarded("u", AdRequest{}, s.rewardedCallback());
        empty.deliver();
        shy.deliver();
        EXPECT_FALSE(e.rewarded);
        EXPECT_EQ(e.error, "sin anuncios");
        // The ad still arrives: canShowRate decides what canShowAd() answers and does not make the
        // load fail.
        ASSERT_TRUE(s.rewarded);
        EXPECT_FALSE(s.rewarded->canShowAd());
    }
}

TEST(SimAdNetwork, AutoDeliveryComesAfterTheLatencyOfUnscaledTime) {
    SimAdNetwork net(certain(), Delivery::Auto, 1);
    // Atomic because the callback adds to it on the network's thread.
    std::atomic<int> calls{0};
    net.loadRewarded("u", AdRequest{},
                     [&](std::shared_ptr<RewardedAd>, std::shared_ptr<LoadError>) { ++calls; });
    net.advance(0.25);
    EXPECT_EQ(net.pending(), 1u);
    net.advance(0.25);  // 0.5 s: due, handed to the thread
    // In automatic mode the completion runs on its own time after advance(), so the test polls.
    // The 30 s limit turns a completion that never comes into a failed check instead of a hang.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         net.pending() != 0 && std::chrono::steady_clock::now() < until;)
        std::this_thread::yield();
    EXPECT_EQ(net.pending(), 0u);
    // Reading 1 here depends on pending() dropping to zero only after the callback has returned.
    EXPECT_EQ(calls.load(), 1);
}

// In lockstep a delivery has run, on the network's thread, by the time the advance that made it due
// returns; what it schedules with no delay runs in the same advance, and one that comes due later
// waits for its own advance. Nothing is handed over between advances.
TEST(SimAdNetwork, LockstepAutoDeliveryHasRunWhenTheAdvanceReturns) {
    AdPolicy policy = certain();
    policy.interstitialCloseAfterSeconds = 0;
    SimAdNetwork net(policy, Delivery::Manual, 1);
    net.setLockstep(true);
    Got got;
    std::atomic<int> closes{0};
    std::thread::id closedOn;
    net.loadInterstitial("u", AdRequest{},
                         [&](std::shared_ptr<InterstitialAd> ad, std::shared_ptr<LoadError> e) {
                             got.interstitialCallback()(ad, e);
                             ad->OnAdFullScreenContentClosed
                                 .subscribe(&closes,
                                            [&] {
                                                closedOn = std::this_thread::get_id();
                                                ++closes;
                                            })
                                 .release();
                             ad->show();  // closable at once: its close is due with no delay
                         });
    net.setMode(Delivery::Auto);
    EXPECT_EQ(net.pending(), 1u);  // switching over hands nothing to the thread yet
    net.advance(0.25);
    EXPECT_EQ(net.pending(), 1u);
    net.advance(0.25);  // 0.5 s: the load's latency
    EXPECT_EQ(got.calls, 1);
    EXPECT_NE(got.thread, std::this_thread::get_id());
    EXPECT_EQ(closes.load(), 1);
    EXPECT_NE(closedOn, std::this_thread::get_id());
    EXPECT_EQ(net.pending(), 0u);

    Got later;
    net.loadRewarded("u", AdRequest{}, later.rewardedCallback());  // between advances: held
    EXPECT_EQ(net.pending(), 1u);
    net.advance(0.4);
    EXPECT_EQ(later.calls, 0);
    net.advance(0.1);
    EXPECT_EQ(later.calls, 1);
}

TEST(SimAdNetwork, ShownRewardedAdRewardsThenClosesAtTheNextDelivery) {
    SimAdNetwork net(certain(), Delivery::Manual, 1);
    AdOutcome twice;
    twice.rewardTwice = true;
    net.queueOutcomes({AdOutcome{}, twice});
    // The first pass takes the default outcome and expects one reward, the second takes `twice`
    // and expects two.
    for (int rewardsExpected : {1, 2}) {
        Got got;
        net.loadRewarded("u", AdRequest{}, got.rewardedCallback());
        net.deliver();
        ASSERT_TRUE(got.rewarded);
        std::atomic<int> rewards{0};
        got.rewarded->show([&] { ++rewards; });
        ASSERT_TRUE(net.showing());
        EXPECT_TRUE(net.showing()->rewarded);
        EXPECT_FALSE(got.rewarded->canShowAd());  // an ad shows once
        EXPECT_EQ(rewards.load(), 0);
        // The count is 2 in both passes, so a doubled reward is two calls within one delivery, not
        // a delivery more.
        EXPECT_EQ(net.deliver(), 2u);  // the reward, then the close
        EXPECT_EQ(rewards.load(), rewardsExpected);
        EXPECT_FALSE(net.showing());
    }
}

TEST(SimAdNetwork, InterstitialRaisesItsClosedEventOnTheNetworksThread) {
    SimAdNetwork net(certain(), Delivery::Manual, 1);
    Got got;
    net.loadInterstitial("u", AdRequest{}, got.interstitialCallback());
    net.deliver();
    ASSERT_TRUE(got.interstitial);
    std::thread::id closedOn;
    int closed = 0;
    got.interstitial->OnAdFullScreenContentClosed
        .subscribe(&closed,
                   [&] {
                       ++closed;
                       closedOn = std::this_thread::get_id();
                   })
        .release();
    got.interstitial->show();
    net.deliver();
    EXPECT_EQ(closed, 1);
    EXPECT_NE(closedOn, std::this_thread::get_id());
}

TEST(SimAdNetwork, ADestroyedAdCannotBeShown) {
    SimAdNetwork net(certain(), Delivery::Manual, 1);
    Got got;
    net.loadRewarded("u", AdRequest{}, got.rewardedCallback());
    net.deliver();
    ASSERT_TRUE(got.rewarded);
    got.rewarded->destroy();
    EXPECT_FALSE(got.rewarded->canShowAd());
    got.rewarded->show([] {});
    EXPECT_FALSE(net.showing());
    // The refused show() leaves nothing behind: no reward and no close wait for a delivery.
    EXPECT_EQ(net.pending(), 0u);
}

// With a player at the window: the rewarded ad may be closed at once (no reward) and rewards after
// its length; the interstitial may be closed only after its wait.
TEST(SimAdNetwork, ThePlayerClosesTheShownAd) {
    SimAdNetwork net(certain(), Delivery::Auto, 1);
    net.setInteractive(true);
    auto settle = [&] {
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             net.pending() != 0 && std::chrono::steady_clock::now() < until;)
            std::this_thread::yield();
    };
    Got early, full, inter;
    net.loadRewarded("u", AdRequest{}, early.rewardedCallback());
    net.loadRewarded("u", AdRequest{}, full.rewardedCallback());
    net.loadInterstitial("u", AdRequest{}, inter.interstitialCallback());
    net.advance(0.5);
    settle();
    ASSERT_TRUE(early.rewarded && full.rewarded && inter.interstitial);

    std::atomic<int> rewards{0};
    early.rewarded->show([&] { ++rewards; });
    net.advance(1);
    ASSERT_TRUE(net.showing());
    EXPECT_TRUE(net.showing()->closable);
    EXPECT_FALSE(net.showing()->rewardEarned);
    EXPECT_TRUE(net.closeShowing());
    net.advance(10);
    settle();
    EXPECT_EQ(rewards.load(), 0);
    EXPECT_FALSE(net.showing());

    full.rewarded->show([&] { ++rewards; });
    net.advance(4.9);
    settle();
    EXPECT_EQ(rewards.load(), 0);
    net.advance(0.1);
    settle();
    EXPECT_EQ(rewards.load(), 1);
    EXPECT_TRUE(net.showing()->rewardEarned);
    EXPECT_TRUE(net.closeShowing());
    net.advance(0);
    settle();

    int closed = 0;
    inter.interstitial->OnAdFullScreenContentClosed.subscribe(&closed, [&] { ++closed; }).release();
    inter.interstitial->show();
    net.advance(1.5);
    EXPECT_FALSE(net.showing()->closable);
    EXPECT_FALSE(net.closeShowing());
    net.advance(0.5);
    EXPECT_TRUE(net.showing()->closable);
    EXPECT_TRUE(net.closeShowing());
    net.advance(0);
    settle();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(net.closeShowing());  // nothing shown any more
}

TEST(SimAdNetwork, BannersLoadAtTheirPositionAndGoWhenDestroyed) {
    SimAdNetwork net(certain(), Delivery::Manual, 1);
    auto bottom = net.createBannerView("b", {}, BannerPosition::Bottom);
    auto top = net.createBannerView("b", {}, BannerPosition::Top);
    bottom->loadAd(AdRequest{});
    EXPECT_FALSE(bottom->loaded());
    net.deliver();
    EXPECT_TRUE(bottom->loaded());
    // A load belongs to the view that asked for it; the other view on the same unit is untouched.
    EXPECT_FALSE(top->loaded());
    auto banners = net.banners();
    // Both views are listed, loaded or not, and the first one created comes first.
    ASSERT_EQ(banners.size(), 2u);
    EXPECT_EQ(banners[0].position, BannerPosition::Bottom);
    EXPECT_TRUE(banners[0].loaded);
    bottom->destroy();
    EXPECT_EQ(net.banners().size(), 1u);
    top->loadAd(AdRequest{});
    top->destroy();
    net.deliver();  // a banner destroyed before its load completes stays unloaded
    EXPECT_FALSE(top->loaded());
    EXPECT_TRUE(net.banners().empty());
}

TEST(SimAdNetwork, AdaptiveBannerHeightFollowsTheScreen) {
    // The values fit a tenth of the short side kept between 50 and 90: 720 gives 72, 240 would
    // give 24 and is raised to 50, 2160 would give 216 and is cut to 90.
    EXPECT_EQ(SimAdNetwork::adaptiveBannerHeight(1280, 720), 72);
    EXPECT_EQ(SimAdNetwork::adaptiveBannerHeight(320, 240), 50);    // never lower than 50
    EXPECT_EQ(SimAdNetwork::adaptiveBannerHeight(3840, 2160), 90);  // never higher than 90
    EXPECT_EQ(SimAdNetwork::adaptiveBannerHeight(720, 1280), 72);   // the short side counts
}

TEST(SimAdNetwork, InitialisationsAreCountedAndComplete) {
    SimAdNetwork net(certain(), Delivery::Manual, 1);
    std::atomic<int> done{0};
    net.initialize([&] { ++done; });
    net.initialize([&] { ++done; });
    // Calls are counted as they are made, while their callbacks wait for a delivery like any load.
    EXPECT_EQ(net.initialisations(), 2);
    EXPECT_EQ(done.load(), 0);
    net.deliver();
    EXPECT_EQ(done.load(), 2);
}

TEST(SimAdNetwork, ACallbackThatThrowsDoesNotStopTheNetwork) {
    SimAdNetwork net(certain(), Delivery::Manual, 1);
    // The callback runs on the network's thread, where an exception nobody catches would end the
    // whole process.
    net.loadRewarded("u", AdRequest{}, [](auto, auto) { throw std::runtime_error("x"); });
    Got got;
    net.loadRewarded("u", AdRequest{}, got.rewardedCallback());
    // The completion that threw counts as delivered too.
    EXPECT_EQ(net.deliver(), 2u);
    EXPECT_EQ(got.calls, 1);
}

TEST(SimAdNetwork, DeliveriesFromAnotherThreadWhileLoadsAreMade) {
    SimAdNetwork net(certain(), Delivery::Manual, 1);
    std::atomic<int> completions{0};
    std::atomic<bool> stop{false};
    std::thread deliverer([&] {
        while (!stop)
            net.deliver();
        // `stop` is set after the last load, so once it is seen all 200 loads exist. This last
        // call picks up those made after the loop's final deliver().
        net.deliver();
    });
    for (int i = 0; i < 200; ++i)
        net.loadInterstitial("u", AdRequest{}, [&](auto, auto) { ++completions; });
    stop = true;
    // Joined before the count is read, and before `net` and the atomics the thread uses go out of
    // scope.
    deliverer.join();
    EXPECT_EQ(completions.load(), 200);
}

}  // namespace
