// The reward box: first start, the countdown across launches with the date-time clock set, advanced
// and set back, the countdown text, the grant with its rotation, guards, panels and notification,
// and the confirmation panel.
#include <limits>
#include <memory>
#include <string>
#include <variant>

#include "AdBoxConfirm.h"
#include "BoxRewardSystem.h"
#include "GameFixture.h"
#include "MenuManager.h"
#include "engine/DateTime.h"
#include "engine/Notifications.h"
#include "engine/Store.h"

namespace corre_test {
namespace {

// Runs the reward box through one or more simulated launches with a clock set by hand, and checks
// the countdown, the grant, its guards and the panels. A Launch starts a fresh game, optionally
// with the stored keys of an earlier one, so time between launches is just a different clock
// value. Control goes from the box's open handler through the next frame into the store, the menu
// and the notification list, where the tests read the result. Stepping a launch comes first,
// because the first frame initialises or reads the stored moment and readiness follows from it.
const engine::DateTime kNoon = engine::DateTime::fromFields(2026, 5, 4, 12, 0, 0);
// The tint expected on a closed box that is still counting down and on power-ups that are not
// waiting; kWhite is the normal one.
const engine::Color kGrey{0.45f, 0.45f, 0.45f, 1};
const engine::Color kWhite{1, 1, 1, 1};

// Exact comparison of all four channels, which suits colours that are assigned and not calculated.
bool same(const engine::Color& a, const engine::Color& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// A launch of the game on a saved state copied from an earlier launch, with the clock fixed.
struct Launch {
    Game g;
    // `before` is only read while the constructor runs, so the earlier launch must still be alive
    // at that point but may be destroyed afterwards.
    explicit Launch(engine::DateTime now, Game* before = nullptr)
        : g(Game::kSeed, nullptr, Game::Installation::Fresh, [&](engine::Engine& e) {
              // Set ahead of the early return, so a launch without a predecessor gets the fixed
              // clock too.
              e.clock().set(now);
              if (!before) return;
              // Only these keys pass from one launch to the next. A newly stored key that a second
              // launch should see has to be added here; a key the earlier launch lacks stays
              // absent.
              for (const char* key : {"BoxTimeInit", "NextReward", "Vida", "Bebe", "Azul", "Escudo",
                                      "K27Plays", "MarlowPlays", "LocalNotifications"})
                  if (auto raw = before->eng.store().raw(key)) {
                      // The stored type is kept: an integer is written back as an integer and a
                      // string as a string.
                      if (auto* i = std::get_if<std::int32_t>(&*raw)) e.store().setInt(key, *i);
                      if (auto* t = std::get_if<std::string>(&*raw)) e.store().setString(key, *t);
                  }
          }) {}
    MenuManager& menu() { return g.only<MenuManager>(); }
    BoxRewardSystem& box() { return g.only<BoxRewardSystem>(); }
    const std::string& text() { return menu().boxText->text; }
    // Makes the box available and opens it as a closed box advertisement would.
    void grant() {
        // Readiness is not checked here, so callers bring the launch to a ready box first, or call
        // this to see the guard refuse. The frame that follows is part of the grant, as the
        // results are read after it.
        box().OnBoxOpenHandler();
        g.step(1);
    }
};

TEST(RewardBox, FirstStartInitialisesAndOpensAfterATenthOfASecond) {
    Launch l(kNoon);
    l.g.step(1);
    engine::Store& s = l.g.store();
    // The stored moment lies four minutes back, which is why the later launches in these tests
    // find 11 of the 15 minutes left.
    EXPECT_EQ(s.getString("BoxTimeInit"), std::to_string(kNoon.addMinutes(-4).toBinary()));
    for (const char* key : {"NextReward", "Vida", "Bebe", "Azul", "Escudo", "K27Plays", "MarlowPlays"}) {
        // The key must exist, not merely read as 0 through a default.
        ASSERT_TRUE(s.has(key)) << key;
        EXPECT_EQ(s.getInt(key, -1), 0) << key;
    }
    EXPECT_FALSE(l.box().isRewardReady);
    EXPECT_EQ(l.text(), "00:00");
    EXPECT_EQ(l.menu().closedBox->picture, "box_0");
    l.g.step(5);  // 0.1 s is a little over six frames of 1/64 s
    // Six frames make 0.09375 s, just short of the delay; the seventh brings 0.109375 s and opens
    // the box.
    EXPECT_FALSE(l.box().isRewardReady);
    l.g.step(1);
    EXPECT_TRUE(l.box().isRewardReady);
    EXPECT_TRUE(l.menu().boxButton->interactable);
    EXPECT_TRUE(l.menu().adImage->enabled());
    EXPECT_FALSE(l.menu().timeText->activeSelf());
    EXPECT_TRUE(same(l.menu().closedBox->color, kWhite));
}

// An empty `shown` means that the exact text is not checked.
struct LaterCase {
    const char* name;
    double minutesLater;  // the clock at the second launch, from the first
    bool ready;
    const char* shown;  // countdown text at the second launch's first frame
};

class SecondLaunch : public ::testing::TestWithParam<LaterCase> {};

// The first launch stores a moment four minutes in the past; the second launch counts from it.
TEST_P(SecondLaunch, CountsFromTheStoredMoment) {
    const LaterCase& c = GetParam();
    Launch first(kNoon);
    // This frame writes the stored moment, so it has to run before the second launch copies the
    // keys.
    first.g.step(1);
    Launch second(kNoon.addMinutes(c.minutesLater), &first.g);
    // Five minutes later, 9 of the 15 minutes have passed. The remaining 6:00 loses one frame and
    // is cut to whole seconds, giving 05:59. An hour back makes the elapsed time -56 minutes, so
    // 71 minutes remain and the text is 70:59.
    second.g.step(1);
    EXPECT_EQ(second.box().isRewardReady, c.ready);
    EXPECT_EQ(second.menu().boxButton->interactable, c.ready);
    EXPECT_EQ(second.menu().adImage->enabled(), c.ready);
    // What follows describes a running countdown and does not apply to an open box.
    if (c.ready) return;
    if (*c.shown) {
        EXPECT_EQ(second.text(), c.shown);
    }
    EXPECT_EQ(second.text().find('-'), std::string::npos) << second.text();
    EXPECT_TRUE(same(second.menu().closedBox->color, kGrey));
    EXPECT_TRUE(second.menu().timeText->activeSelf());
    EXPECT_GT(second.box().currentCowntdownTime, 0);
}

INSTANTIATE_TEST_SUITE_P(Clock, SecondLaunch,
                         ::testing::Values(LaterCase{"fiveMinutes", 5, false, "05:59"},
                                           LaterCase{"pastTheLimit", 11.02, true, ""},
                                           LaterCase{"forwardADay", 24 * 60, true, ""},
                                           // set back an hour: a longer countdown, never a negative one
                                           LaterCase{"backAnHour", -60, false, "70:59"},
                                           LaterCase{"backTenYears", -10 * 525600.0, false, ""}),
                         CaseName());

// Elapsed exactly the limit is not yet available at the first frame: the countdown starts at 0 and
// runs out in the per-frame step, so the box picture follows "NextReward"; available at the first
// frame, the picture stays as the scene set it.
TEST(RewardBox, ExactlyTheLimitCountsDownFromZero) {
    struct Case {
        double minutesLater;
        const char* picture;
        const char* text;
    };
    // With the four minutes already stored, 11 gives exactly 15 elapsed and 11.5 gives 15.5.
    for (const Case& c : {Case{11, "box_2", "00:00"}, Case{11.5, "box_0", "15:00"}}) {
        Launch first(kNoon);
        first.g.step(1);
        // Written after the first frame, which would reset it to 0, and before the copy. The value
        // 2 makes "box_2" tell an updated picture from the untouched "box_0".
        first.g.store().setInt("NextReward", 2);
        Launch second(kNoon.addMinutes(c.minutesLater), &first.g);
        second.g.step(1);
        EXPECT_TRUE(second.box().isRewardReady) << c.minutesLater;
        EXPECT_EQ(second.menu().closedBox->picture, c.picture) << c.minutesLater;
        EXPECT_EQ(second.menu().boxText->text, c.text) << c.minutesLater;
    }
}

TEST(RewardBox, CountdownText) {
    struct Case {
        double t;
        const char* text;
    };
    // Seconds are cut off, not rounded: 899.6 gives 14:59 and 0.4 gives 00:00. Negative values and
    // NaN show 00:00, and minutes may grow past two digits, as 6000 s gives 100:00. For 1e300 only
    // the absence of a minus sign is checked.
    for (const Case& c : {Case{899.6, "14:59"}, Case{65, "01:05"}, Case{0.4, "00:00"}, Case{900, "15:00"},
                          Case{-0.3, "00:00"}, Case{-61, "00:00"}, Case{6000, "100:00"}, Case{1e300, ""},
                          Case{std::numeric_limits<double>::quiet_NaN(), "00:00"}}) {
        const std::string shown = MenuManager::CountdownText(c.t);
        if (*c.text) {
            EXPECT_EQ(shown, c.text) << c.t;
        }
        EXPECT_EQ(shown.find('-'), std::string::npos) << c.t;
    }
}

TEST(RewardBox, AGrantStoresThePowerUpRestartsTheTimerAndSchedulesTheNotification) {
    Launch l(kNoon);
    l.g.step(8);
    ASSERT_TRUE(l.box().isRewardReady);
    l.menu().ToggleAdQuestionPanel();
    l.menu().OpenBox();
    EXPECT_FALSE(l.menu().boxButton->interactable);
    EXPECT_FALSE(l.menu().adQuestionPanel->activeSelf());
    EXPECT_TRUE(l.menu().bgImage->activeSelf());
    l.g.eng.log().takeCaptured();
    l.g.eng.clock().set(kNoon.addMinutes(1));
    l.grant();

    engine::Store& s = l.g.store();
    EXPECT_EQ(s.getInt("Vida", -1), 1);
    EXPECT_EQ(s.getInt("NextReward", -1), 1);
    EXPECT_EQ(s.getString("BoxTimeInit"), std::to_string(kNoon.addMinutes(1).toBinary()));
    EXPECT_TRUE(l.menu().awardPanel0->activeSelf());
    EXPECT_FALSE(l.menu().awardPanel1->activeSelf());
    EXPECT_TRUE(l.menu().bgImage->activeSelf());
    EXPECT_EQ(l.menu().closedBox->picture, "box_1");
    EXPECT_FALSE(l.box().isRewardReady);
    EXPECT_EQ(l.text(), "15:00");
    EXPECT_FALSE(l.menu().boxButton->interactable);
    EXPECT_FALSE(l.menu().adImage->enabled());
    EXPECT_NE(l.g.voiceClip().find("recompensa"), std::string::npos) << l.g.voiceClip();

    bool logged = false;
    for (const auto& line : l.g.eng.log().takeCaptured())
        logged = logged || line.text == "OnBoxOpenHandler";
    EXPECT_TRUE(logged);

    const auto& notes = l.g.eng.service<engine::LocalNotifications>().entries();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].content.title, "¡PUEDES ABRIR UNA CAJA!");
    EXPECT_EQ(notes[0].content.text, "Esta disponible una caja sorpresa con una poderosa mejora.");
    EXPECT_TRUE(same(notes[0].content.iconColor, {0, 0.6f, 1, 1}));
    EXPECT_EQ(notes[0].due.format(), kNoon.addMinutes(16).format());
    EXPECT_FALSE(notes[0].settled);

    l.g.step(1);
    EXPECT_EQ(l.text(), "14:59");
    l.menu().DisableAwards();
    EXPECT_FALSE(l.menu().awardPanel0->activeSelf());
    EXPECT_FALSE(l.menu().bgImage->activeSelf());
}

struct CountdownRate {
    std::string name;
    double dt;
};

class CountdownRates : public ::testing::TestWithParam<CountdownRate> {};

// The 15-minute countdown after a grant ends 900 s of frame time later, within one frame, at any
// frame rate: a 32-bit countdown lost or gained up to a second over it at a high frame rate.
TEST_P(CountdownRates, TheBoxOpensFifteenMinutesAfterTheGrantWithinOneFrame) {
    const double dt = GetParam().dt;
    Launch l(kNoon);
    l.g.stepSeconds(0.5, dt);
    ASSERT_TRUE(l.box().isRewardReady);
    l.box().OnBoxOpenHandler();
    l.g.step(1, dt);
    ASSERT_FALSE(l.box().isRewardReady);
    const double granted = l.g.eng.time().timePrecise();
    while (!l.box().isRewardReady && l.g.eng.time().timePrecise() - granted < 1000)
        l.g.step(1, dt);
    const double waited = l.g.eng.time().timePrecise() - granted;
    EXPECT_GT(waited, 900 - 1e-6);
    EXPECT_LE(waited, 900 + dt + 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Rates, CountdownRates,
                         ::testing::Values(CountdownRate{"fps10", 1.0 / 10},
                                           CountdownRate{"fps144", 1.0 / 144},
                                           CountdownRate{"fps240", 1.0 / 240}),
                         CaseName());

TEST(RewardBox, OneOpeningGrantsOnce) {
    Launch l(kNoon);
    l.g.step(8);
    // Two closings reported for one advertisement, in the same frame and in the next.
    l.box().OnBoxOpenHandler();
    l.box().OnBoxOpenHandler();
    l.g.step(1);
    l.g.store().setInt("Vida", 0);  // even with the power-up used up meanwhile
    l.grant();
    EXPECT_EQ(l.g.store().getInt("NextReward", -1), 1);
    EXPECT_EQ(l.g.store().getInt("Vida", -1), 0);
    EXPECT_EQ(l.g.store().getInt("Bebe", -1), 0);
    EXPECT_EQ(l.g.eng.service<engine::LocalNotifications>().entries().size(), 1u);
}

TEST(RewardBox, RotationAcrossLaunchesWithTheClockAdvanced) {
    engine::DateTime now = kNoon;
    Launch first(now);
    first.g.step(8);
    const char* keys[] = {"Vida", "Bebe", "Azul", "Escudo", "Vida"};
    std::unique_ptr<Launch> current;
    Game* before = &first.g;
    for (const char* key : keys) {
        now = now.addMinutes(16);
        auto next = std::make_unique<Launch>(now, before);
        next->g.step(1);
        ASSERT_TRUE(next->box().isRewardReady) << key;
        next->grant();
        EXPECT_EQ(next->g.store().getInt(key, -1), 1) << key;
        next->g.store().setInt(key, 0);  // the next run takes it
        current = std::move(next);
        before = &current->g;
    }
    EXPECT_EQ(current->g.store().getInt("NextReward", -1), 1);
    EXPECT_EQ(current->g.eng.service<engine::LocalNotifications>().entries().size(), 5u);
}

TEST(RewardBox, AWaitingPowerUpShowsTheWaitingPanelAndGrantsNothing) {
    for (int waiting = 0; waiting < 4; ++waiting) {
        Launch l(kNoon);
        l.g.step(8);
        const char* keys[] = {"Vida", "Bebe", "Azul", "Escudo"};
        l.g.store().setInt(keys[waiting], 1);
        const std::string before = l.g.store().getString("BoxTimeInit");
        l.menu().OpenBox();
        MenuManager& m = l.menu();
        EXPECT_TRUE(m.alreadyRewarded->activeSelf());
        EXPECT_TRUE(m.bgImage->activeSelf());
        engine::Image* pictures[] = {m.heart.get(), m.baby.get(), m.coin.get(), m.shield.get()};
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(same(pictures[i]->color, i == waiting ? kWhite : kGrey)) << waiting << " " << i;
        EXPECT_FALSE(m.boxButton->interactable);
        // The grant path checks again.
        m.ToggleActiveReward();
        EXPECT_FALSE(m.alreadyRewarded->activeSelf());
        l.grant();
        EXPECT_TRUE(m.alreadyRewarded->activeSelf());
        EXPECT_EQ(l.g.store().getInt("NextReward", -1), 0);
        EXPECT_EQ(l.g.store().getString("BoxTimeInit"), before);
        EXPECT_TRUE(l.g.eng.service<engine::LocalNotifications>().entries().empty());
    }
}

TEST(RewardBox, AnIndexOutsideTheRotationGrantsNothingButRestarts) {
    Launch l(kNoon);
    l.g.step(8);
    // Valid indices are 0 to 3. With 7 no power-up is stored and no award panel opens, yet the
    // index returns to 0 and the box is no longer ready.
    l.g.store().setInt("NextReward", 7);
    l.grant();
    for (const char* key : {"Vida", "Bebe", "Azul", "Escudo"})
        EXPECT_EQ(l.g.store().getInt(key, -1), 0) << key;
    EXPECT_EQ(l.g.store().getInt("NextReward", -1), 0);
    EXPECT_FALSE(l.menu().awardPanel0->activeSelf());
    EXPECT_FALSE(l.box().isRewardReady);
}

TEST(RewardBox, AStoredMomentThatIsNotANumberCountsAsAFirstStart) {
    // Empty text, letters, digits followed by a letter, and a number too large for 64 bits.
    for (const char* bad : {"", "abc", "12x", "99999999999999999999999"}) {
        Launch l(kNoon);
        // The first frame reads the stored moment, so the bad value must be in place before it.
        l.g.store().setString("BoxTimeInit", bad);
        l.g.store().setInt("Vida", 1);
        l.g.step(1);
        EXPECT_EQ(l.g.store().getString("BoxTimeInit"), std::to_string(kNoon.addMinutes(-4).toBinary()))
            << bad;
        // "Vida" was 1, so a 0 here shows that the whole first-start setup ran and not just the
        // timer part.
        EXPECT_EQ(l.g.store().getInt("Vida", -1), 0) << bad;
    }
}

TEST(RewardBox, TheConfirmationPanelPresentsTheNextPowerUp) {
    // 0 to 3 each show one image with its text; 4 and -1 match none, so everything stays hidden.
    for (int next : {0, 1, 2, 3, 4, -1}) {
        Launch l(kNoon);
        l.g.step(1);
        // After the first frame, which sets the index to 0, and before the panel opens and picks
        // its content.
        l.g.store().setInt("NextReward", next);
        l.menu().ToggleAdQuestionPanel();
        AdBoxConfirm& c = l.g.only<AdBoxConfirm>();
        engine::SceneObject* images[] = {c.image1.get(), c.image2.get(), c.image3.get(), c.image4.get()};
        engine::SceneObject* texts[] = {c.text1.get(), c.text2.get(), c.text3.get(), c.text4.get()};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(images[i]->activeSelf(), i == next) << next << " " << i;
            EXPECT_EQ(texts[i]->activeSelf(), i == next) << next << " " << i;
        }
        l.menu().ToggleAdQuestionPanel();
        EXPECT_FALSE(l.menu().adQuestionPanel->activeSelf());
        EXPECT_FALSE(l.menu().bgImage->activeSelf());
    }
}

TEST(RewardBox, TheGrantedBoxNotifiesAtTheNextStartWhenDueMeanwhile) {
    Launch first(kNoon);
    first.g.step(8);
    first.grant();
    Launch later(kNoon.addMinutes(30), &first.g);
    later.g.step(1);
    const auto& notes = later.g.eng.service<engine::LocalNotifications>().entries();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0].settled);
    EXPECT_FALSE(notes[0].shown);  // no notification service in a headless run
    bool logged = false;
    for (const auto& line : later.g.eng.log().takeCaptured())
        logged = logged || line.text.find("not shown: ¡PUEDES ABRIR UNA CAJA!") != std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_TRUE(later.box().isRewardReady);
}

}  // namespace
}  // namespace corre_test
