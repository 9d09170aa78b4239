// The simulated ad network in the window: the full-screen overlay above the game with its countdown
// and close mark, the banner strips, and the overlay taking the player's Escape and clicks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "AdsManager.h"
#include "Scenes.h"
#include "SdlTestSupport.h"
#include "WorldManager.h"
#include "engine/Ads.h"
#include "engine/Settings.h"
#include "engine/Store.h"
#include "platform/sdl/AdLayer.h"
#include "platform/sim/SimAdNetwork.h"

namespace {

using namespace sdl_test;
using platform::sim::AdOutcome;
using platform::sim::Delivery;
using platform::sim::SimAdNetwork;

// Game time of one frame in seconds; frames() divides by it to turn seconds into a number of
// steps.
constexpr double kDt = 1.0 / 60.0;
// These colours must match what the ad layer paints. If they drift apart the positive checks fail,
// but the EXPECT_FALSE ones would go on passing without proving anything.
constexpr Rgb kOverlay{18, 20, 34};
constexpr Rgb kCard{38, 44, 78};
constexpr Rgb kCloseOpen{200, 50, 60};
constexpr Rgb kCloseWaiting{70, 70, 84};
constexpr Rgb kBanner{245, 240, 225};

class AdLayerDrawing : public testing::Test {
  public:
    static void SetUpTestSuite() { startVideo(); }

    AdLayerDrawing() : engine(std::make_unique<engine::Store>(), 5), window(1280, 720) {
        engine.log().setEcho(false);
        engine.setSettings(engine::Settings::ofBuild());
        ads = std::make_shared<SimAdNetwork>(platform::sim::AdPolicy::fromSettings(engine.settings()),
                                             Delivery::Manual, 5);
        engine.setService<engine::ads::AdNetwork>(ads);
        engine.store().setInt("Partidas", 1);  // no interstitial preload of its own
        scenes::registerAll(engine);
        engine.start(scenes::kStartScene);
        engine.loadScene(scenes::kGameScene);
        engine.frame(kDt);
        engine.frame(kDt);
        renderer = std::make_unique<platform::sdl::Renderer>(window.renderer, CORRE_TEST_PICTURES,
                                                             CORRE_TEST_FONT, engine.log());
    }

    Pixels draw() {
        renderer->draw(engine, window.mapping());
        return Pixels(window.renderer);
    }
    AdsManager& manager() { return *engine.findAll<AdsManager>().front(); }
    // Loads and shows an ad of the given member; the overlay is up afterwards.
    void showing(void (AdsManager::*load)()) {
        ads->deliver();  // the screen's banner
        ads->queueOutcomes({AdOutcome{}});
        (manager().*load)();
        ads->deliver();
        engine.frame(kDt);  // the frame that takes the load's answer shows the ad
        ASSERT_TRUE(ads->showing());
    }
    void frames(double seconds) {
        for (int i = 0; i < static_cast<int>(seconds / kDt + 0.5); ++i)
            engine.frame(kDt);
    }
    SDL_Event key(SDL_Keycode code) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = code;
        return e;
    }
    SDL_Event click(int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = x;
        e.button.y = y;
        return e;
    }

    engine::Engine engine;
    std::shared_ptr<SimAdNetwork> ads;
    OffscreenWindow window;
    // Declared after the window, so it is destroyed before the SDL renderer it draws with.
    std::unique_ptr<platform::sdl::Renderer> renderer;
};

TEST_F(AdLayerDrawing, TheRewardedOverlayCoversEverythingAndMayBeClosedAtOnce) {
    // The same point is sampled before the ad, which shows that the overlay colour found later
    // comes from the ad.
    const Pixels before = draw();
    EXPECT_FALSE(near(before.at(20, 400), kOverlay));
    showing(&AdsManager::LoadRewardedAd);
    const Pixels shot = draw();
    EXPECT_TRUE(near(shot.at(20, 400), kOverlay)) << shot.at(20, 400);
    EXPECT_TRUE(near(shot.at(20, 710), kOverlay)) << shot.at(20, 710);  // over the bottom banner too
    EXPECT_TRUE(near(shot.at(260, 520), kCard)) << shot.at(260, 520);
    EXPECT_TRUE(near(shot.at(1175, 30), kCloseOpen)) << shot.at(1175, 30);
    // The countdown bar fills as the ad runs (unscaled time: the game stands still behind the offer).
    const Pixels start = draw();
    frames(2.5);
    const Pixels half = draw();
    // The point lies on the bar and must change by more than the tolerance of 10 within 2.5 s.
    EXPECT_FALSE(near(start.at(600, 454), half.at(600, 454), 10));
    // The picture is saved only when the variable is set; otherwise getenv gives null and the step
    // is skipped.
    if (const char* dir = std::getenv("CORRE_AD_SCREENSHOT_DIR")) {
        std::string error;
        EXPECT_TRUE(
            renderer->saveCanvasPng(std::string(dir) + "/rewarded_overlay.png", window.mapping(), error))
            << error;
    }
}

TEST_F(AdLayerDrawing, TheRewardLineStaysInsideTheCardOnceEarned) {
    showing(&AdsManager::LoadRewardedAd);
    frames(engine.settings().rewardedAdSeconds + 0.5);
    ASSERT_TRUE(ads->showing());
    const Pixels shot = draw();
    // The line's rows, left and right of the card and along its inner edges: no letter there.
    int outside = 0, onTheEdge = 0, letters = 0;
    for (int y = 330; y < 400; ++y) {
        for (int x = 0; x < 1280; ++x) {
            const Rgb c = shot.at(x, y);
            const bool plain = near(c, kOverlay, 6) || near(c, kCard, 6);
            if (x < 236 || x >= 1044)
                outside += !near(c, kOverlay, 6);
            else if (x >= 246 && x < 264)
                onTheEdge += !near(c, kCard, 6);
            else if (x >= 264 && x < 1016)
                letters += !plain;
            if (x >= 1016 && x < 1034) onTheEdge += !near(c, kCard, 6);
        }
    }
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(onTheEdge, 0);
    EXPECT_GT(letters, 500);  // the line is drawn
}

TEST_F(AdLayerDrawing, TheInterstitialsCloseMarkWaitsItsTime) {
    showing(&AdsManager::LoadInterstitialAd);
    EXPECT_TRUE(near(draw().at(1175, 30), kCloseWaiting));
    // The wait is read from the settings, so the test still holds when that time is changed.
    frames(engine.settings().interstitialCloseAfterSeconds);
    EXPECT_TRUE(near(draw().at(1175, 30), kCloseOpen));
}

TEST_F(AdLayerDrawing, ALoadedBannerIsAStripAcrossTheBottom) {
    ads->deliver();  // the game screen's main banner loads
    const int height = SimAdNetwork::adaptiveBannerHeight(1280, 720);
    const Pixels shot = draw();
    // Samples both ends and the middle, a quarter of the strip's height above the bottom edge.
    // With a height of 90, say, that is y = 698, while the check after the loop looks at y = 626,
    // four pixels above the strip.
    for (int x : {4, 640, 1275})
        EXPECT_TRUE(near(shot.at(x, 720 - height / 4), kBanner)) << x << ": " << shot.at(x, 720 - height / 4);
    EXPECT_FALSE(near(shot.at(640, 720 - height - 4), kBanner));
    EXPECT_FALSE(near(shot.at(640, 4), kBanner));
    manager().DestroyAd();
    EXPECT_FALSE(near(draw().at(640, 720 - height / 4), kBanner));
}

TEST_F(AdLayerDrawing, ABannerNotYetLoadedIsNotDrawn) {
    // Without a deliver() call the banner's load is still pending here.
    const int height = SimAdNetwork::adaptiveBannerHeight(1280, 720);
    EXPECT_FALSE(near(draw().at(640, 720 - height / 4), kBanner));
}

TEST_F(AdLayerDrawing, ThePlayerClosesTheOverlayWithEscapeOrItsCloseMark) {
    ads->setInteractive(true);
    const auto m = window.mapping();
    EXPECT_FALSE(platform::sdl::adLayerTakes(*ads, key(SDLK_ESCAPE), m));  // no ad: the game gets it
    showing(&AdsManager::LoadRewardedAd);
    EXPECT_TRUE(platform::sdl::adLayerTakes(*ads, click(640, 600), m));  // taken, but not the mark
    EXPECT_TRUE(ads->showing());
    EXPECT_TRUE(platform::sdl::adLayerTakes(*ads, key(SDLK_ESCAPE), m));
    EXPECT_FALSE(ads->showing());  // closed early: no reward
    // Hands over what the network still holds, so a reward, had there been one, would have reached
    // the game before the next check.
    ads->deliver();
    EXPECT_FALSE(engine.findAll<WorldManager>().front()->needToResurrect.peek());

    showing(&AdsManager::LoadInterstitialAd);
    EXPECT_TRUE(platform::sdl::adLayerTakes(*ads, click(1210, 60), m));
    EXPECT_TRUE(ads->showing());  // too early to close
    // The countdown moves with engine frames, so the same click that was refused above now closes
    // the ad.
    frames(engine.settings().interstitialCloseAfterSeconds);
    EXPECT_TRUE(platform::sdl::adLayerTakes(*ads, click(1210, 60), m));
    EXPECT_FALSE(ads->showing());
}

}  // namespace
