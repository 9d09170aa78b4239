// The menu's start-up services on their own threads beside the frame loop: the consent flow run to
// its end by a module that completes at once on its thread, push messages arriving while the menu
// gives way to the game, and what the services deliver on their threads taking effect only in the
// next frame, on the frame loop.
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "GDPRScript.h"
#include "GameFixture.h"
#include "MenuManager.h"
#include "PushNotification.h"
#include "engine/Consent.h"
#include "engine/DateTime.h"
#include "engine/Push.h"
#include "engine/Store.h"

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
    g.eng.setService<engine::consent::ConsentModule>(consent);
    ASSERT_TRUE(stepUntil(g, [&] { return consent->formLoads() == 2 && consent->thread().pending() == 0; }));
    EXPECT_EQ(consent->formShows(), 1);
    EXPECT_EQ(consent->consentStatus(), engine::consent::ConsentStatus::Obtained);
}

TEST(MenuServicesThreads, PushMessagesWhileTheMenuGivesWayToTheGame) {
    Game g;
    auto push = std::make_shared<platform::sim::SimPushService>(platform::sim::Delivery::Auto, 5);
    g.eng.setService<engine::push::PushService>(push);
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

// The lines that push messages lead to: the component's, and the drop of one that came too late.
std::vector<std::string> infoLines(Game& g) {
    std::vector<std::string> out;
    for (const auto& l : g.eng.log().takeCaptured())
        if (l.text.starts_with(PushNotification::kTokenLine) ||
            l.text.starts_with(PushNotification::kMessageLine) ||
            l.text.find("outside event") != std::string::npos)
            out.push_back(l.text);
    return out;
}

// Deliveries of the manual services run on the service's thread and have all run when deliver()
// returns; the frame loop must not have seen any of them until its next frame.
TEST(MenuServicesThreads, PushEventsTakeEffectAtTheNextFrame) {
    Game g;
    g.step(1);
    infoLines(g);
    g.push->receive(std::string("corre-servidor"));
    ASSERT_EQ(g.push->thread().deliver(), 2u);  // the token, then the message
    ASSERT_TRUE(g.push->tokenHandedOut());
    EXPECT_TRUE(infoLines(g).empty());
    g.step(1);
    EXPECT_EQ(infoLines(g), (std::vector<std::string>{"Received Registration Token: (withheld)",
                                                      "Received a new message from: corre-servidor"}));
}

TEST(MenuServicesThreads, ConsentCompletionsTakeEffectAtTheNextFrame) {
    Game g;
    platform::sim::ConsentAnswers required;
    required.status = 2;
    g.consent->setAnswers(required);
    g.step(1);
    ASSERT_EQ(g.consent->updates(), 1);

    // The update's completion: the form load it leads to is asked for in the next frame.
    ASSERT_EQ(g.consent->thread().deliver(), 1u);
    EXPECT_EQ(g.consent->formLoads(), 0);
    g.step(1);
    EXPECT_EQ(g.consent->formLoads(), 1);

    // The load's completion: the form is kept and shown in the next frame.
    ASSERT_EQ(g.consent->thread().deliver(), 1u);
    EXPECT_EQ(g.only<GDPRScript>().consentForm(), nullptr);
    EXPECT_EQ(g.consent->formShows(), 0);
    g.step(1);
    EXPECT_NE(g.only<GDPRScript>().consentForm(), nullptr);
    EXPECT_EQ(g.consent->formShows(), 1);

    // The form was answered: it is loaded once more in the next frame, and not shown again.
    ASSERT_EQ(g.consent->thread().deliver(), 1u);
    EXPECT_EQ(g.consent->formLoads(), 1);
    g.step(1);
    EXPECT_EQ(g.consent->formLoads(), 2);
    ASSERT_EQ(g.consent->thread().deliver(), 1u);
    g.step(1);
    EXPECT_EQ(g.consent->formShows(), 1);
    EXPECT_EQ(g.consent->thread().pending(), 0u);
}

// Runs a piece of the test inside a frame, between the delivery of outside events and the end of
// the frame, where destruction takes effect.
class MidFrame : public engine::Component {
    CORRE_COMPONENT(MidFrame)
  public:
    std::function<void()> run;
    void onFrame() override {
        if (run) std::exchange(run, {})();
    }
};

// A message that the service raised while the component was still subscribed, but that reaches the
// frame loop only after the component was destroyed, is dropped with a line and never handled.
TEST(MenuServicesThreads, APushThatComesThroughAfterTheComponentWasDestroyedIsDropped) {
    Game g;
    g.step(1);
    g.push->thread().deliver();
    g.step(1);
    infoLines(g);
    auto& receiver = g.only<PushNotification>();
    g.eng.createObject("midFrame").addComponent<MidFrame>().run = [&] {
        g.push->receive(std::string("tarde"));
        g.push->thread().deliver();
        g.eng.destroy(receiver.object());
    };
    g.step(1);
    ASSERT_TRUE(g.eng.findAll<PushNotification>().empty());
    EXPECT_EQ(g.push->MessageReceived.subscriberCount(), 0u);
    EXPECT_TRUE(infoLines(g).empty());
    g.step(1);
    EXPECT_EQ(infoLines(g), std::vector<std::string>{
                                "an outside event of kind 0 no longer belongs to the game and is dropped"});
    // Nothing is subscribed any more: later messages post nothing.
    g.push->receive(std::string("aun mas tarde"));
    g.push->thread().deliver();
    g.step(2);
    EXPECT_TRUE(infoLines(g).empty());
}

}  // namespace
}  // namespace corre_test
