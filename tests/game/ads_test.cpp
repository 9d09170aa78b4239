// The ad manager on the simulated network: the singleton, both banners, every member of the load
// family on success and on failure, the show rules, the grants, the guarded OpenBox and the log.
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "AdsManager.h"
#include "GameFixture.h"
#include "engine/Ads.h"
#include "engine/Settings.h"
#include "engine/Store.h"

namespace corre_test {
namespace {

using platform::sim::AdOutcome;

// Looks the manager up afresh on each call. Game::only throws std::logic_error if no manager is
// live, so a test stops there instead of following a null pointer.
AdsManager& ads(Game& g) {
    return g.only<AdsManager>();
}

// Reads the field the way the inspection interface does, through the table filled by describe().
// An unknown name throws, because a null result already has a meaning here: it is how a banner
// field says that there is no banner.
engine::Json field(Game& g, const char* name) {
    engine::FieldTable t;
    ads(g).describe(t);
    const auto* f = t.findField(name);
    if (!f) throw std::logic_error(std::string("AdsManager lists no field ") + name);
    return f->get();
}

// For the ad slots, whose field is one word: "empty", "loading", "loaded" or "shown". The banner
// fields are objects or null, so tests read those with field().
std::string slot(Game& g, const char* name) {
    return field(g, name).get<std::string>();
}

// The log lines since the last call; error lines start with "E:".
std::vector<std::string> lines(Game& g) {
    // Reading takes the lines out of the log. Tests therefore also call this for its side effect
    // alone, to drop what earlier steps wrote before they check the next one.
    std::vector<std::string> out;
    for (const auto& l : g.eng.log().takeCaptured())
        out.push_back((l.level == engine::LogLevel::Error ? "E:" : "") + l.text);
    return out;
}

// Everything but the response text keeps the AdOutcome default, which the tests rely on to mean an
// ad that loads and can be shown. The response comes back at the end of the "loaded with response
// : " line.
AdOutcome filled(std::string response = "") {
    AdOutcome o;
    o.response = std::move(response);
    return o;
}
// The error text reaches the log only through LoadInterstitialAdNoShow; the other load members
// fail without writing a line.
AdOutcome failed(std::string error) {
    AdOutcome o;
    o.fills = false;
    o.error = std::move(error);
    return o;
}

// The network's thread runs what is pending; the next frame takes what that posted (the door from
// outside: every answer reaches the game at the start of a frame). Returns how many ran.
std::size_t deliverAndTake(Game& g) {
    const std::size_t ran = g.ads().deliver();
    g.step(1);
    return ran;
}

// The game scene after its first frame, with the screen's own ad calls delivered and the log empty.
void inGame(Game& g) {
    g.enterGame();
    g.step(1);
    deliverAndTake(g);
    lines(g);
}

TEST(AdsManagerSingleton, TheStartSceneMakesItAndASecondCopyRemovesItself) {
    Game g;
    AdsManager* first = AdsManager::instance.get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(g.ads().initialisations(), 1);
    EXPECT_EQ(first->bannerId, g.eng.settings().bannerId);
    EXPECT_EQ(first->rewardId, g.eng.settings().rewardId);
    EXPECT_EQ(first->intersectialId, g.eng.settings().intersectialId);

    // The new scene is built at the end of the first frame, and the second is its own first frame.
    // After that the search must find one manager again, the same object as before.
    g.eng.loadScene(scenes::kStartScene);
    g.step(2);
    EXPECT_EQ(AdsManager::instance.get(), first);
    EXPECT_EQ(g.eng.findAll<AdsManager>().size(), 1u);
    EXPECT_EQ(g.ads().initialisations(), 2);  // the copy still asked the network to initialise
    g.enterGame();
    EXPECT_EQ(AdsManager::instance.get(), first);  // it survives scene changes
}

TEST(AdsManagerBanners, MainBannerIsMadeOnceAndLoadsWhereItIs) {
    Game g;
    lines(g);
    AdsManager& m = ads(g);
    m.DestroyAd();  // nothing to destroy: nothing happens
    EXPECT_EQ(field(g, "_bannerView"), nullptr);
    m.LoadAd(AdsManager::Position::Bottom);
    EXPECT_EQ(lines(g), std::vector<std::string>{"ASDASFASDASD"});
    EXPECT_EQ(field(g, "_bannerView"), (engine::Json{{"state", "created"}, {"position", "bottom"}}));
    g.ads().deliver();  // a banner's load is the network's own: nothing reaches the game
    EXPECT_EQ(field(g, "_bannerView")["state"], "loaded");

    m.LoadAd(AdsManager::Position::Top);  // a banner is there: loaded again where it is
    EXPECT_TRUE(lines(g).empty());
    EXPECT_EQ(field(g, "_bannerView")["position"], "bottom");

    auto old = m._bannerView;
    m.CreateBannerView(AdsManager::Position::Top);  // replaces the banner, destroying the old one
    EXPECT_EQ(lines(g), std::vector<std::string>{"ASDASFASDASD"});
    EXPECT_FALSE(old->loaded());
    EXPECT_EQ(field(g, "_bannerView"), (engine::Json{{"state", "created"}, {"position", "top"}}));
    EXPECT_EQ(g.ads().banners().size(), 1u);

    m.DestroyAd();
    EXPECT_EQ(field(g, "_bannerView"), nullptr);
    EXPECT_TRUE(lines(g).empty());
    EXPECT_TRUE(g.ads().banners().empty());
}

TEST(AdsManagerBanners, RankingBannerLogsEachStep) {
    Game g;
    lines(g);
    AdsManager& m = ads(g);
    m.DestroyViewRankingAd();
    EXPECT_TRUE(lines(g).empty());
    // The main banner is loaded first to show that the two are independent: its line comes first
    // below, and its position is still "bottom" at the end.
    m.LoadAd(AdsManager::Position::Bottom);
    m.LoadRankingAd(AdsManager::Position::Top);
    EXPECT_EQ(lines(g),
              (std::vector<std::string>{"ASDASFASDASD", "Creating banner view", "Loading banner ad."}));
    // The ranking banner exists already, so no "Creating banner view" is logged and the position
    // asked for is ignored: it was made at the top and still reports "top" after delivery.
    m.LoadRankingAd(AdsManager::Position::Bottom);
    EXPECT_EQ(lines(g), (std::vector<std::string>{"Loading banner ad."}));
    g.ads().deliver();
    EXPECT_EQ(field(g, "_bannerViewRanking"), (engine::Json{{"state", "loaded"}, {"position", "top"}}));
    EXPECT_EQ(field(g, "_bannerView")["position"], "bottom");  // both at once: the main one stays
    m.CreateRankingAdBannerView(AdsManager::Position::Top);
    // The creation line comes before the destruction line, because the call logs first and then
    // removes the banner it finds. Unlike the main banner, this one logs its destruction, though
    // only when there is something to destroy.
    EXPECT_EQ(lines(g), (std::vector<std::string>{"Creating banner view", "Destroying banner ad."}));
    m.DestroyViewRankingAd();
    EXPECT_EQ(lines(g), (std::vector<std::string>{"Destroying banner ad."}));
    EXPECT_EQ(field(g, "_bannerViewRanking"), nullptr);
    m.DestroyViewRankingAd();
    EXPECT_TRUE(lines(g).empty());
}

// What each member of the load family does, after its log line, on success and on failure.
struct MemberCase {
    const char* name;
    // A pointer to member, so that one test body can run each load function through
    // (ads(g).*c.load)().
    void (AdsManager::*load)();
    // Name of the slot as the inspection table lists it. A member and its NoShow variant share one
    // slot, so "_rewardedAdSR" and "_interstitialAd" appear twice in the table.
    const char* slot;
    // Picks the wording of the log lines, and whether a show writes one: an interstitial logs
    // "Showing interstitial ad.", a rewarded ad shows silently.
    bool rewarded;
    // Whether OnAdLoading is raised during the call itself, before the network has answered.
    bool loadingEvent;
    // Whether a successful load goes straight on to the show. OnAdFinishLoading follows the same
    // flag: the NoShow members raise neither event.
    bool showsAtOnce;
    // On failure:
    bool grant;
    // Expected raises of OpenBox when the load fails. The box members open the box even without an
    // ad, just as `grant` above means that the resurrection is given without one.
    int openBox;
    int rewardFailed;  // RewardAddFailedToLoad
    int addFailed;     // OnAddFailedToLoad
    bool errorLine;    // the preload's error line
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages,
// where it would otherwise dump the struct's bytes.
void PrintTo(const MemberCase& c, std::ostream* os) {
    *os << c.name;
}

// Columns follow the order of MemberCase. The first row reads: rewarded, raises the loading event,
// shows at once; on failure it grants the resurrection, leaves OpenBox and RewardAddFailedToLoad
// alone, raises OnAddFailedToLoad once and writes no error line.
const MemberCase kMembers[] = {
    {"LoadRewardedAd", &AdsManager::LoadRewardedAd, "rewardedAd", true, true, true, true, 0, 0, 1, false},
    {"LoadRewardedAd2", &AdsManager::LoadRewardedAd2, "rewardedAd2", true, true, true, false, 1, 0, 0, false},
    {"LoadRewardedAdSR", &AdsManager::LoadRewardedAdSR, "_rewardedAdSR", true, true, true, false, 0, 1, 0,
     false},
    {"LoadRewardedAdSRNoShow", &AdsManager::LoadRewardedAdSRNoShow, "_rewardedAdSR", true, false, false,
     false, 0, 1, 0, false},
    {"LoadInterstitialAd", &AdsManager::LoadInterstitialAd, "_interstitialAd", false, true, true, false, 0, 0,
     1, false},
    {"LoadInterstitialAdNoShow", &AdsManager::LoadInterstitialAdNoShow, "_interstitialAd", false, false,
     false, false, 0, 0, 0, true},
    {"LoadInterstitialRewardAd", &AdsManager::LoadInterstitialRewardAd, "_interstitialRewardAd", false, true,
     true, true, 0, 0, 0, false},
    {"LoadInterstitialRewardBoxAd", &AdsManager::LoadInterstitialRewardBoxAd, "_interstitialRewardBoxAd",
     false, true, true, false, 1, 0, 0, false},
};

class LoadMember : public ::testing::TestWithParam<MemberCase> {
  protected:
    struct Counts {
        RaiseCounter loading, finished, addFailed, rewardFailed, openBox, addDeath, resurrect;
    };
    Counts count(Game& g) {
        AdsManager& m = ads(g);
        return Counts{RaiseCounter(m.OnAdLoading),
                      RaiseCounter(m.OnAdFinishLoading),
                      RaiseCounter(m.OnAddFailedToLoad),
                      RaiseCounter(m.RewardAddFailedToLoad),
                      RaiseCounter(m.OpenBox),
                      RaiseCounter(g.world().OnAddDeath),
                      RaiseCounter(g.world().OnResurrect)};
    }
    static std::string kind(const MemberCase& c) { return c.rewarded ? "rewarded" : "interstitial"; }
    static std::string loadedLine(const MemberCase& c) {
        return c.rewarded ? "Rewarded ad loaded with response : " : "Interstitial ad loaded with response : ";
    }
};

TEST_P(LoadMember, Success) {
    const MemberCase& c = GetParam();
    Game g;
    inGame(g);
    Counts n = count(g);
    g.ads().queueOutcomes({filled("resp-" + std::string(c.name))});
    (ads(g).*c.load)();
    EXPECT_EQ(lines(g), std::vector<std::string>{"Loading the " + kind(c) + " ad."});
    EXPECT_EQ(n.loading.count(), c.loadingEvent ? 1 : 0);
    EXPECT_EQ(slot(g, c.slot), "loading");
    EXPECT_EQ(n.finished.count(), 0);

    EXPECT_EQ(deliverAndTake(g), 1u);
    std::vector<std::string> expected{loadedLine(c) + "resp-" + c.name};
    if (c.showsAtOnce && !c.rewarded) expected.push_back("Showing interstitial ad.");
    EXPECT_EQ(lines(g), expected);
    EXPECT_EQ(n.finished.count(), c.showsAtOnce ? 1 : 0);
    EXPECT_EQ(slot(g, c.slot), c.showsAtOnce ? "shown" : "loaded");
    EXPECT_EQ(g.ads().showing().has_value(), c.showsAtOnce);
    EXPECT_EQ(n.addFailed.count() + n.rewardFailed.count() + n.openBox.count() + n.addDeath.count(), 0);
    EXPECT_EQ(n.resurrect.count(), 0);
}

TEST_P(LoadMember, Failure) {
    const MemberCase& c = GetParam();
    Game g;
    inGame(g);
    Counts n = count(g);
    g.ads().queueOutcomes({failed("sin relleno")});
    (ads(g).*c.load)();
    lines(g);
    EXPECT_EQ(deliverAndTake(g), 1u);
    EXPECT_EQ(slot(g, c.slot), "empty");
    EXPECT_EQ(n.finished.count(), 0);
    EXPECT_EQ(n.openBox.count(), c.openBox);
    EXPECT_EQ(n.rewardFailed.count(), c.rewardFailed);
    EXPECT_EQ(n.addFailed.count(), c.addFailed);
    EXPECT_EQ(n.addDeath.count(), c.grant ? 1 : 0);
    // The frame that took the grant acted on it: the resurrection and the revive voice.
    EXPECT_EQ(n.resurrect.count(), c.grant ? 1 : 0);
    EXPECT_EQ(g.voiceClip().rfind("voices/revivir", 0) == 0, c.grant) << g.voiceClip();
    if (c.errorLine) {
        EXPECT_EQ(lines(g), std::vector<std::string>{
                                "E:interstitial ad failed to load an ad with error : sin relleno"});
    } else {
        EXPECT_TRUE(lines(g).empty());
    }
}

// Eight rows and two tests give sixteen cases, with names such as
// EveryMember/LoadMember.Success/LoadRewardedAd. A new load member needs just a row in kMembers.
INSTANTIATE_TEST_SUITE_P(EveryMember, LoadMember, ::testing::ValuesIn(kMembers), CaseName());

TEST(AdsManagerGrant, PlainRewardedFailureGrantsBeforeItsEvent) {
    Game g;
    inGame(g);
    std::vector<std::string> order;
    g.world()
        .OnAddDeath
        .subscribe(&order,
                   [&] {
                       order.push_back(std::string("OnAddDeath resurrect=") +
                                       (g.world().needToResurrect.peek() ? "1" : "0"));
                   })
        .release();
    ads(g)
        .OnAddFailedToLoad
        .subscribe(&order,
                   [&] {
                       order.push_back(std::string("OnAddFailedToLoad resurrect=") +
                                       (g.world().needToResurrect.peek() ? "1" : "0"));
                   })
        .release();
    g.ads().queueOutcomes({failed("x")});
    ads(g).LoadRewardedAd();
    deliverAndTake(g);
    // The grant's order: OnAddDeath first, the resurrection request after it, the failure event last.
    EXPECT_EQ(order, (std::vector<std::string>{"OnAddDeath resurrect=0", "OnAddFailedToLoad resurrect=1"}));
    g.world().OnAddDeath.unsubscribe(&order);
    ads(g).OnAddFailedToLoad.unsubscribe(&order);
}

TEST(AdsManagerShow, RewardedShowsOnlyAnAdThatCanBeShown) {
    Game g;
    inGame(g);
    AdsManager& m = ads(g);
    m.ShowRewardedAd();  // empty slot: nothing, no log line
    m.ShowRewardedAd2();
    m.ShowRewardedAdSR();
    EXPECT_TRUE(lines(g).empty());
    EXPECT_FALSE(g.ads().showing());

    AdOutcome cannot = filled();
    cannot.canShow = false;
    g.ads().queueOutcomes({cannot});
    RaiseCounter finished(m.OnAdFinishLoading);
    m.LoadRewardedAd();
    deliverAndTake(g);
    // Loaded but not showable: the finish event has gone out, the show is dropped silently.
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(slot(g, "rewardedAd"), "loaded");
    EXPECT_FALSE(g.ads().showing());
    EXPECT_EQ(lines(g),
              (std::vector<std::string>{"Loading the rewarded ad.", "Rewarded ad loaded with response : "}));
    EXPECT_EQ(g.ads().pending(), 0u);
}

TEST(AdsManagerShow, InterstitialNotReadyWritesTheErrorLine) {
    Game g;
    g.store().setInt("Partidas", 1);  // no preload at the game screen's first frame
    inGame(g);
    AdsManager& m = ads(g);
    m.ShowInterstitialAd();
    m.ShowInterstitialRewardAd();
    m.ShowInterstitialRewardBoxAd();
    const std::vector<std::string> notReady(3, "E:Interstitial ad is not ready yet.");
    EXPECT_EQ(lines(g), notReady);

    AdOutcome cannot = filled();
    cannot.canShow = false;
    g.ads().queueOutcomes({cannot});
    m.LoadInterstitialAdNoShow();
    deliverAndTake(g);
    lines(g);
    m.ShowInterstitialAd();
    EXPECT_EQ(lines(g), std::vector<std::string>{"E:Interstitial ad is not ready yet."});
    EXPECT_EQ(slot(g, "_interstitialAd"), "loaded");
}

TEST(AdsManagerShow, PreloadedInterstitialShowsLater) {
    Game g;
    inGame(g);
    g.ads().queueOutcomes({filled("pre")});
    ads(g).LoadInterstitialAdNoShow();
    deliverAndTake(g);
    EXPECT_EQ(slot(g, "_interstitialAd"), "loaded");
    lines(g);
    ads(g).ShowInterstitialAd();
    EXPECT_EQ(lines(g), std::vector<std::string>{"Showing interstitial ad."});
    EXPECT_EQ(slot(g, "_interstitialAd"), "shown");
    ASSERT_TRUE(g.ads().showing());
    EXPECT_FALSE(g.ads().showing()->rewarded);
    deliverAndTake(g);  // its close
    EXPECT_FALSE(g.ads().showing());
    EXPECT_EQ(slot(g, "_interstitialAd"), "shown");  // a shown ad stays until the next load
}

// What the end of a shown ad does, member by member.
struct ShowEndCase {
    const char* name;
    void (AdsManager::*load)();
    // Passed to the network's outcome: false closes the ad before its reward is earned, so neither
    // rewarded member that grants something may do so.
    bool watchToEnd;
    // Makes the network report the reward twice for one show; the expected grant stays a single
    // one.
    bool rewardTwice;
    bool grant;
    int openBox;
};
void PrintTo(const ShowEndCase& c, std::ostream* os) {
    *os << c.name;
}

// The same outcome gives different results by member: a watched LoadRewardedAd grants the
// resurrection, LoadRewardedAd2 opens the box and LoadRewardedAdSR gives nothing. The last three
// rows are interstitials, which have no reward to earn, so what they give comes from the end of
// the show.
const ShowEndCase kShowEnds[] = {
    {"RewardedWatched", &AdsManager::LoadRewardedAd, true, false, true, 0},
    {"RewardedClosedEarly", &AdsManager::LoadRewardedAd, false, false, false, 0},
    {"RewardedRewardTwice", &AdsManager::LoadRewardedAd, true, true, true, 0},
    {"Rewarded2Watched", &AdsManager::LoadRewardedAd2, true, false, false, 1},
    {"Rewarded2RewardTwice", &AdsManager::LoadRewardedAd2, true, true, false, 1},
    {"Rewarded2ClosedEarly", &AdsManager::LoadRewardedAd2, false, false, false, 0},
    {"RewardedSRWatched", &AdsManager::LoadRewardedAdSR, true, false, false, 0},
    {"PlainInterstitialClosed", &AdsManager::LoadInterstitialAd, true, false, false, 0},
    {"RewardInterstitialClosed", &AdsManager::LoadInterstitialRewardAd, true, false, true, 0},
    {"BoxInterstitialClosed", &AdsManager::LoadInterstitialRewardBoxAd, true, false, false, 1},
};

class ShowEnd : public ::testing::TestWithParam<ShowEndCase> {};

TEST_P(ShowEnd, GrantsWhatTheMemberGrantsOnce) {
    const ShowEndCase& c = GetParam();
    Game g;
    inGame(g);
    AdOutcome o = filled();
    o.watchToEnd = c.watchToEnd;
    o.rewardTwice = c.rewardTwice;
    g.ads().queueOutcomes({o});
    RaiseCounter addDeath(g.world().OnAddDeath);
    RaiseCounter openBox(ads(g).OpenBox);
    RaiseCounter resurrect(g.world().OnResurrect);
    (ads(g).*c.load)();
    deliverAndTake(g);  // the load; the show makes the reward and the close pending
    ASSERT_TRUE(g.ads().showing());
    EXPECT_EQ(addDeath.count() + openBox.count(), 0);
    EXPECT_GE(g.ads().pending(), 1u);
    deliverAndTake(g);
    EXPECT_FALSE(g.ads().showing());
    EXPECT_EQ(addDeath.count(), c.grant ? 1 : 0);
    EXPECT_EQ(resurrect.count(), c.grant ? 1 : 0);
    EXPECT_EQ(openBox.count(), c.openBox);
}

INSTANTIATE_TEST_SUITE_P(EveryShow, ShowEnd, ::testing::ValuesIn(kShowEnds), CaseName());

// A show the network refuses (another full-screen ad covers the game: one at a time) leaves the slot
// "loaded" and holds nothing; shown again once the screen is free, the ad answers once.
struct RefusedShowCase {
    const char* name;
    const char* slot;
    void (AdsManager::*load)();  // a load that shows its ad as soon as it has loaded
    void (AdsManager::*show)();
    int grants;
    int openBox;
};
void PrintTo(const RefusedShowCase& c, std::ostream* os) {
    *os << c.name;
}

const RefusedShowCase kRefusedShows[] = {
    {"Rewarded", "rewardedAd", &AdsManager::LoadRewardedAd, &AdsManager::ShowRewardedAd, 1, 0},
    {"Rewarded2", "rewardedAd2", &AdsManager::LoadRewardedAd2, &AdsManager::ShowRewardedAd2, 0, 1},
    {"RewardedSR", "_rewardedAdSR", &AdsManager::LoadRewardedAdSR, &AdsManager::ShowRewardedAdSR, 0, 0},
    {"RewardInterstitial", "_interstitialRewardAd", &AdsManager::LoadInterstitialRewardAd,
     &AdsManager::ShowInterstitialRewardAd, 1, 0},
    {"BoxInterstitial", "_interstitialRewardBoxAd", &AdsManager::LoadInterstitialRewardBoxAd,
     &AdsManager::ShowInterstitialRewardBoxAd, 0, 1},
};

class RefusedShow : public ::testing::TestWithParam<RefusedShowCase> {};

// The player watches the shown ad until it can be closed (a rewarded one until its reward has come
// through), then closes it; the close reaches the game.
void watchAndClose(Game& g) {
    for (int frame = 0; frame < 60 * 30; ++frame) {
        const auto s = g.ads().showing();
        ASSERT_TRUE(s);
        if (s->rewarded ? s->rewardEarned : s->closable) break;
        g.step(1);
    }
    deliverAndTake(g);  // a reward that has come due
    ASSERT_TRUE(g.ads().closeShowing());
    deliverAndTake(g);
    ASSERT_FALSE(g.ads().showing());
}

TEST_P(RefusedShow, LeavesTheSlotLoadedAndTheLaterShowAnswersOnce) {
    const RefusedShowCase& c = GetParam();
    Game g;
    inGame(g);
    g.ads().setInteractive(true);
    g.ads().queueOutcomes({filled("covering"), filled(c.name)});
    ads(g).LoadInterstitialAdNoShow();
    deliverAndTake(g);
    ads(g).ShowInterstitialAd();
    g.step(1);
    ASSERT_TRUE(g.ads().showing());
    ASSERT_EQ(slot(g, "_interstitialAd"), "shown");
    ASSERT_TRUE(g.eng.gameTimeHeld());

    RaiseCounter addDeath(g.world().OnAddDeath);
    RaiseCounter openBox(ads(g).OpenBox);
    (ads(g).*c.load)();
    deliverAndTake(g);  // loaded; the show that follows is refused
    EXPECT_EQ(slot(g, c.slot), "loaded");
    watchAndClose(g);
    EXPECT_FALSE(g.eng.gameTimeHeld()) << "the refused show held game time";
    EXPECT_EQ(slot(g, c.slot), "loaded");
    EXPECT_EQ(addDeath.count() + openBox.count(), 0);

    (ads(g).*c.show)();  // the screen is free now
    EXPECT_EQ(slot(g, c.slot), "shown");
    g.step(1);
    EXPECT_TRUE(g.eng.gameTimeHeld());
    watchAndClose(g);
    g.step(1);
    EXPECT_FALSE(g.eng.gameTimeHeld());
    EXPECT_EQ(addDeath.count(), c.grants);
    EXPECT_EQ(openBox.count(), c.openBox);
    EXPECT_EQ(slot(g, c.slot), "shown");
}

INSTANTIATE_TEST_SUITE_P(EveryLoadAndShow, RefusedShow, ::testing::ValuesIn(kRefusedShows), CaseName());

TEST(AdsManagerSlots, ALoadDestroysTheAdItsSlotHolds) {
    Game g;
    inGame(g);
    g.ads().queueOutcomes({filled(), filled()});
    ads(g).LoadRewardedAdSRNoShow();
    deliverAndTake(g);
    std::shared_ptr<engine::ads::RewardedAd> first = ads(g)._rewardedAdSR.ad;
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->canShowAd());
    ads(g).LoadRewardedAdSRNoShow();
    EXPECT_FALSE(first->canShowAd());  // destroyed through the network
    EXPECT_FALSE(ads(g)._rewardedAdSR.ad);
    EXPECT_EQ(slot(g, "_rewardedAdSR"), "loading");
    deliverAndTake(g);
    EXPECT_NE(ads(g)._rewardedAdSR.ad, first);
    EXPECT_EQ(slot(g, "_rewardedAdSR"), "loaded");

    // The SR ad kept by the preload shows later with no reward action.
    RaiseCounter addDeath(g.world().OnAddDeath);
    RaiseCounter openBox(ads(g).OpenBox);
    ads(g).ShowRewardedAdSR();
    EXPECT_EQ(slot(g, "_rewardedAdSR"), "shown");
    deliverAndTake(g);
    EXPECT_EQ(addDeath.count() + openBox.count(), 0);
}

TEST(AdsManagerSlots, TwoPendingLoadsOfOneSlotLeaveOneAdInIt) {
    Game g;
    inGame(g);
    g.ads().queueOutcomes({filled("a"), filled("b")});
    ads(g).LoadInterstitialAdNoShow();
    ads(g).LoadInterstitialAdNoShow();
    deliverAndTake(g);
    ASSERT_TRUE(ads(g)._interstitialAd.ad);
    EXPECT_EQ(ads(g)._interstitialAd.ad->responseInfo(), "b");
    EXPECT_EQ(lines(g),
              (std::vector<std::string>{"Loading the interstitial ad.", "Loading the interstitial ad.",
                                        "Interstitial ad loaded with response : a",
                                        "Interstitial ad loaded with response : b"}));
}

TEST(AdsManagerOpenBox, AFailingSubscriberIsLoggedAndContained) {
    Game g;
    inGame(g);
    int after = 0;
    ads(g).OpenBox.subscribe(&after, [] { throw std::runtime_error("la caja se atascó"); }).release();
    g.ads().queueOutcomes({failed("x"), filled()});
    ads(g).LoadRewardedAd2();
    EXPECT_NO_THROW(deliverAndTake(g));
    EXPECT_EQ(lines(g), (std::vector<std::string>{"Loading the rewarded ad.", "la caja se atascó"}));
    // The manager goes on working.
    ads(g).LoadInterstitialAdNoShow();
    deliverAndTake(g);
    EXPECT_EQ(slot(g, "_interstitialAd"), "loaded");
    ads(g).OpenBox.unsubscribe(&after);
}

TEST(AdsManagerInspection, ListsEveryField) {
    Game g;
    engine::FieldTable t;
    ads(g).describe(t);
    for (const char* name :
         {"bannerId", "rewardId", "intersectialId", "OpenBox", "RewardAddFailedToLoad", "OnAddFailedToLoad",
          "OnAdLoading", "OnAdFinishLoading", "_bannerView", "rewardedAd", "rewardedAd2", "_rewardedAdSR",
          "_bannerViewRanking", "_interstitialAd", "_interstitialRewardAd", "_interstitialRewardBoxAd"})
        EXPECT_NE(t.findField(name), nullptr) << name;
    EXPECT_EQ(t.findField("rewardId")->get(), g.eng.settings().rewardId);
    ASSERT_NE(t.findMethod("LoadAd"), nullptr);
    // Arguments come as a JSON array, and the position is a lower-case word. One that names no
    // position must throw before a banner is made of it.
    EXPECT_THROW(t.findMethod("LoadAd")->call(engine::Json::array({"left"})), std::invalid_argument);
    t.findMethod("LoadAd")->call(engine::Json::array({"top"}));
    EXPECT_EQ(t.findField("_bannerView")->get()["position"], "top");
}

}  // namespace
}  // namespace corre_test
