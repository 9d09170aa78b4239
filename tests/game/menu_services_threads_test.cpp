// The menu's start-up services on their own threads beside the frame loop: the consent flow run to
// its end by a module that completes at once on its thread, and push messages arriving while the
// menu gives way to the game.
#include <atomic>
#include <chrono>
#include <thread>

#include "GameFixture.h"
#include "MenuManager.h"

namespace corre_test {
namespace {

using Clock = std::chrono::steady_clock;

// Steps frames until the condition holds or a generous time has passed.
template <class F>
bool stepUntil(Game& g, F done) {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (Clock::now() > deadline) return false;
        g.step(1);
        std::this_thread::yield();
    }
    return true;
}

TEST(MenuServicesThreads, TheConsentFlowRunsToItsEndOnTheModulesThread) {
    Game g;
    auto consent = std::make_shared<platform::sim::SimConsentModule>(platform::sim::Delivery::Auto);
    platform::sim::ConsentAnswers required;
    required.status = 2;
    consent->setAnswers(required);
    g.eng.setConsentModule(consent);
    ASSERT_TRUE(stepUntil(g, [&] { return consent->formLoads() == 2 && consent->thread().pending() == 0; }));
    EXPECT_EQ(consent->formShows(), 1);
    EXPECT_EQ(consent->consentStatus(), engine::consent::ConsentStatus::Obtained);
}

TEST(MenuServicesThreads, PushMessagesWhileTheMenuGivesWayToTheGame) {
    Game g;
    auto push = std::make_shared<platform::sim::SimPushService>(platform::sim::Delivery::Auto, 5);
    g.eng.setPushService(push);
    g.store().setString("InstaName", "@ana");
    g.step(1);
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        while (!stop.load())
            push->receive(std::string("corre-servidor"));
    });
    g.step(5);
    g.only<MenuManager>().StartGame();
    g.step(3);
    EXPECT_EQ(g.eng.currentSceneIndex(), scenes::kGameScene);
    stop.store(true);
    sender.join();
    push->thread().deliver();
    EXPECT_EQ(push->MessageReceived.subscriberCount(), 0u);
    EXPECT_TRUE(push->tokenHandedOut());
}

}  // namespace
}  // namespace corre_test
