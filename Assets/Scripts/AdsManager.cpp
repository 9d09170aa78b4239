#include "AdsManager.h"

#include <atomic>
#include <exception>

#include "Inspection.h"
#include "SecondChance.h"
#include "WorldManager.h"
#include "engine/Ads.h"
#include "engine/Engine.h"
#include "engine/Settings.h"
#include "engine/Singleton.h"

using engine::ads::AdRequest;
using engine::ads::InterstitialAd;
using engine::ads::LoadError;
using engine::ads::RewardedAd;

const engine::Instance<AdsManager> AdsManager::instance{};

const char* AdsManager::stateName(SlotState state) {
    switch (state) {
        case SlotState::Empty:
            return "empty";
        case SlotState::Loading:
            return "loading";
        case SlotState::Loaded:
            return "loaded";
        case SlotState::Shown:
            return "shown";
    }
    return "empty";
}

// Without a log, which onCreate sets, the line is dropped.
void AdsManager::info(const std::string& line) {
    if (log_) log_->info(line);
}
void AdsManager::error(const std::string& line) {
    if (log_) log_->error(line);
}

void AdsManager::onCreate() {
    log_ = &log();
    door_ = engine().outsideDoor();
    link_->owner = this;
    const engine::Settings& settings = engine().settings();
    if (bannerId.empty()) bannerId = settings.bannerId;
    if (rewardId.empty()) rewardId = settings.rewardId;
    if (intersectialId.empty()) intersectialId = settings.intersectialId;
    if (engine::claimInstance(instance, this)) {
        engine().keepAcrossScenes(object());
        // What the game sees of the network's answers, on the frame loop (top of the header).
        engine().setOutsideEventHandler(ad_events::kFinishedLoading, [this] { OnAdFinishLoading.raise(); });
        engine().setOutsideEventHandler(ad_events::kFailedToLoad, [this] { OnAddFailedToLoad.raise(); });
        engine().setOutsideEventHandler(ad_events::kRewardFailedToLoad,
                                        [this] { RewardAddFailedToLoad.raise(); });
        engine().setOutsideEventHandler(ad_events::kOpenBox, [this] { RaiseOpenBox(); });
    } else {
        engine().destroy(object());
    }
    // Nothing waits for the initialisation.
    engine().service<engine::ads::AdNetwork>().initialize([] {});
}

void AdsManager::onDestroy() {
    link_->owner = nullptr;
    if (instance.get() == this)
        for (std::uint8_t kind : {ad_events::kFinishedLoading, ad_events::kFailedToLoad,
                                  ad_events::kRewardFailedToLoad, ad_events::kOpenBox})
            engine().setOutsideEventHandler(kind, nullptr);
    auto drop = [](auto& slot) {
        if (slot.ad) slot.ad->destroy();
        slot.ad.reset();
        slot.watch.reset();
        slot.state = SlotState::Empty;
    };
    drop(rewardedAd);
    drop(rewardedAd2);
    drop(_rewardedAdSR);
    drop(_interstitialAd);
    drop(_interstitialRewardAd);
    drop(_interstitialRewardBoxAd);
    if (_bannerView) _bannerView->destroy();
    if (_bannerViewRanking) _bannerViewRanking->destroy();
    _bannerView.reset();
    _bannerViewRanking.reset();
}

// --- Banners ---------------------------------------------------------------------------------------

void AdsManager::CreateBannerView(Position position) {
    if (_bannerView) DestroyAd();
    _bannerView = engine().service<engine::ads::AdNetwork>().createBannerView(
        bannerId, engine::ads::AdSize::fullWidthAdaptiveBanner(), position);
    info("ASDASFASDASD");
}

void AdsManager::DestroyAd() {
    if (!_bannerView) return;
    _bannerView->destroy();
    _bannerView.reset();
}

void AdsManager::LoadAd(Position position) {
    if (!_bannerView) CreateBannerView(position);
    _bannerView->loadAd(AdRequest{});
}

void AdsManager::CreateRankingAdBannerView(Position position) {
    info("Creating banner view");
    if (_bannerViewRanking) DestroyViewRankingAd();
    _bannerViewRanking = engine().service<engine::ads::AdNetwork>().createBannerView(
        bannerId, engine::ads::AdSize::fullWidthAdaptiveBanner(), position);
}

void AdsManager::DestroyViewRankingAd() {
    if (!_bannerViewRanking) return;
    info("Destroying banner ad.");
    _bannerViewRanking->destroy();
    _bannerViewRanking.reset();
}

void AdsManager::LoadRankingAd(Position position) {
    if (!_bannerViewRanking) CreateRankingAdBannerView(position);
    AdRequest request;
    info("Loading banner ad.");
    _bannerViewRanking->loadAd(request);
}

// --- Loads -----------------------------------------------------------------------------------------

namespace {
// The log lines of a load, by the kind of ad.
template <class Ad>
struct LoadLines;
template <>
struct LoadLines<RewardedAd> {
    static constexpr const char* loading = "Loading the rewarded ad.";
    static constexpr const char* loaded = "Rewarded ad loaded with response : ";
};
template <>
struct LoadLines<InterstitialAd> {
    static constexpr const char* loading = "Loading the interstitial ad.";
    static constexpr const char* loaded = "Interstitial ad loaded with response : ";
};
}  // namespace

template <class Ad>
void AdsManager::load(Slot<Ad> AdsManager::*member, bool loadingEvent, bool showOnLoad,
                      void (AdsManager::*show)(), Answer onFailure, const char* failureLine,
                      const std::function<void(Completion<Ad>)>& start) {
    Slot<Ad>& slot = this->*member;
    if (slot.ad) slot.ad->destroy();
    slot.ad.reset();
    slot.watch.reset();
    slot.state = SlotState::Loading;
    info(LoadLines<Ad>::loading);
    if (loadingEvent) OnAdLoading.raise();
    const GrantRequest grant = openGrantRequest();
    start([door = door_, link = link_, member, showOnLoad, show, onFailure, failureLine, grant](
              std::shared_ptr<Ad> ad, std::shared_ptr<LoadError> err) {
        if (ad && !err) {
            door->post(showOnLoad ? ad_events::kFinishedLoading : engine::OutsideDoor::kNoEvent,
                       [link, member, show, ad] {
                           AdsManager* self = link->owner;
                           if (!self) {
                               ad->destroy();
                               return false;
                           }
                           self->info(LoadLines<Ad>::loaded + ad->responseInfo());
                           keep(self->*member, ad);
                           if (show) (self->*show)();
                           return true;
                       });
            return;
        }
        if (ad) ad->destroy();
        const std::string text = err ? err->toString() : "no ad";
        door->post(engine::OutsideDoor::kNoEvent, [link, member, failureLine, text] {
            AdsManager* self = link->owner;
            if (!self) return false;
            Slot<Ad>& s = self->*member;
            if (!s.ad) s.state = SlotState::Empty;
            if (failureLine) self->error(failureLine + text);
            return true;
        });
        postAnswer(door, link, onFailure, grant);
    });
}

// The steps every load performs: destroy the slot's ad, log, a default request, the loading event
// when the member has one, then the network's load. Its completion, on the network's thread, only
// posts: a success as kFinishedLoading (or, for a load that only keeps its ad, as a post that the
// game does not see) whose take keeps the ad in its slot and shows it; a failure as the member's
// answer. The take does nothing once the manager is gone.
void AdsManager::loadRewarded(RewardedSlot AdsManager::*member, bool loadingEvent, bool showOnLoad,
                              void (AdsManager::*show)(), Answer onFailure, const char* failureLine) {
    load<RewardedAd>(
        member, loadingEvent, showOnLoad, show, onFailure, failureLine, [this](Completion<RewardedAd> done) {
            engine().service<engine::ads::AdNetwork>().loadRewarded(rewardId, AdRequest{}, std::move(done));
        });
}

void AdsManager::loadInterstitial(InterstitialSlot AdsManager::*member, bool loadingEvent, bool showOnLoad,
                                  void (AdsManager::*show)(), Answer onFailure, const char* failureLine) {
    load<InterstitialAd>(member, loadingEvent, showOnLoad, show, onFailure, failureLine,
                         [this](Completion<InterstitialAd> done) {
                             engine().service<engine::ads::AdNetwork>().loadInterstitial(
                                 intersectialId, AdRequest{}, std::move(done));
                         });
}

// The members of the load family, each with its row: slot, loading event, shown once loaded (and
// OnAdFinishLoading raised), what a failure answers.

void AdsManager::LoadRewardedAd() {
    loadRewarded(&AdsManager::rewardedAd, true, true, &AdsManager::ShowRewardedAd,
                 {second_chance::kGranted, ad_events::kFailedToLoad}, nullptr);
}
void AdsManager::LoadRewardedAd2() {
    loadRewarded(&AdsManager::rewardedAd2, true, true, &AdsManager::ShowRewardedAd2, {ad_events::kOpenBox},
                 nullptr);
}
void AdsManager::LoadRewardedAdSR() {
    loadRewarded(&AdsManager::_rewardedAdSR, true, true, &AdsManager::ShowRewardedAdSR,
                 {ad_events::kRewardFailedToLoad}, nullptr);
}
void AdsManager::LoadRewardedAdSRNoShow() {
    loadRewarded(&AdsManager::_rewardedAdSR, false, false, nullptr, {ad_events::kRewardFailedToLoad},
                 nullptr);
}
void AdsManager::LoadInterstitialAd() {
    loadInterstitial(&AdsManager::_interstitialAd, true, true, &AdsManager::ShowInterstitialAd,
                     {ad_events::kFailedToLoad}, nullptr);
}
void AdsManager::LoadInterstitialAdNoShow() {
    loadInterstitial(&AdsManager::_interstitialAd, false, false, nullptr, {},
                     "interstitial ad failed to load an ad with error : ");
}
void AdsManager::LoadInterstitialRewardAd() {
    loadInterstitial(&AdsManager::_interstitialRewardAd, true, true, &AdsManager::ShowInterstitialRewardAd,
                     {second_chance::kGranted}, nullptr);
}
void AdsManager::LoadInterstitialRewardBoxAd() {
    loadInterstitial(&AdsManager::_interstitialRewardBoxAd, true, true,
                     &AdsManager::ShowInterstitialRewardBoxAd, {ad_events::kOpenBox}, nullptr);
}

// --- Shows -----------------------------------------------------------------------------------------

template <class Ad>
std::shared_ptr<AdsManager::ShowWatch> AdsManager::watchShow(Slot<Ad> AdsManager::*member) {
    Slot<Ad>& slot = this->*member;
    if (slot.watch && !slot.watch->opened.load()) {
        slot.ad->OnAdFullScreenContentOpened.unsubscribe(slot.watch.get());
        slot.ad->OnAdFullScreenContentClosed.unsubscribe(slot.watch.get());
        slot.ad->OnAdFullScreenContentClosed.unsubscribe(&slot.watch->answered);
    }
    auto watch = std::make_shared<ShowWatch>();
    slot.watch = watch;
    // Each show covers the game once: one hold, one release, whatever the network raises again.
    // The ad's own events: these subscriptions end with the ad or when a later show of the slot
    // replaces them (by their key, above), and their handlers hold nothing of this component (the
    // door and the link only), so they are kept by key rather than by a connection.
    const std::weak_ptr<Ad> shownAd = slot.ad;
    slot.ad->OnAdFullScreenContentOpened
        .subscribe(watch.get(),
                   [door = door_, link = link_, member, shownAd, watch] {
                       if (watch->opened.exchange(true)) return;
                       door->post(engine::kHoldGameTime, [link, member, shownAd, watch] {
                           // The hold stands whatever became of the manager; the slot is marked if it still
                           // holds this ad and this show.
                           if (AdsManager* self = link->owner) {
                               Slot<Ad>& s = self->*member;
                               if (s.ad && s.ad == shownAd.lock()) markIfOpened(s, *watch);
                           }
                           return true;
                       });
                   })
        .release();
    slot.ad->OnAdFullScreenContentClosed
        .subscribe(watch.get(),
                   [door = door_, watch] {
                       if (watch->opened.load() && !watch->closed.exchange(true))
                           door->post(engine::kReleaseGameTime);
                   })
        .release();
    return watch;
}

// A rewarded ad is shown only when its slot holds one that can be shown; nothing is logged
// otherwise. The reward callback answers once per shown ad, even when a network calls it again.
void AdsManager::showRewarded(RewardedSlot AdsManager::*member, Answer onReward) {
    RewardedSlot& slot = this->*member;
    if (!slot.ad || !slot.ad->canShowAd()) return;
    const auto watch = watchShow(member);
    auto once = std::make_shared<std::atomic<bool>>(false);
    const GrantRequest grant = openGrantRequest();
    slot.ad->show([door = door_, link = link_, onReward, once, grant] {
        if (once->exchange(true)) return;
        postAnswer(door, link, onReward, grant);
    });
    markIfOpened(slot, *watch);
}

void AdsManager::ShowRewardedAd() {
    showRewarded(&AdsManager::rewardedAd, {second_chance::kGranted});
}
void AdsManager::ShowRewardedAd2() {
    showRewarded(&AdsManager::rewardedAd2, {ad_events::kOpenBox});
}
void AdsManager::ShowRewardedAdSR() {
    showRewarded(&AdsManager::_rewardedAdSR, {});
}

void AdsManager::showInterstitial(InterstitialSlot AdsManager::*member, Answer onClosed) {
    InterstitialSlot& slot = this->*member;
    if (!slot.ad || !slot.ad->canShowAd()) {
        error("Interstitial ad is not ready yet.");
        return;
    }
    info("Showing interstitial ad.");
    const auto watch = watchShow(member);
    if (onClosed.first) {
        // Subscribed before the show, as the opening's own handlers: a network may close an ad on
        // its own thread as soon as it is shown.
        const GrantRequest grant = openGrantRequest();
        slot.ad->OnAdFullScreenContentClosed
            .subscribe(&watch->answered,
                       [door = door_, link = link_, onClosed, watch, grant] {
                           if (!watch->opened.load() || watch->answered.exchange(true)) return;
                           postAnswer(door, link, onClosed, grant);
                       })
            .release();
    }
    slot.ad->show();
    markIfOpened(slot, *watch);
}

void AdsManager::ShowInterstitialAd() {
    showInterstitial(&AdsManager::_interstitialAd, {});
}
void AdsManager::ShowInterstitialRewardAd() {
    showInterstitial(&AdsManager::_interstitialRewardAd, {second_chance::kGranted});
}
void AdsManager::ShowInterstitialRewardBoxAd() {
    showInterstitial(&AdsManager::_interstitialRewardBoxAd, {ad_events::kOpenBox});
}

// --- Grants ----------------------------------------------------------------------------------------

// On the network's thread: posts nothing but outside events.
void AdsManager::postAnswer(const std::shared_ptr<engine::OutsideDoor>& door,
                            const std::shared_ptr<Link>& link, Answer answer, GrantRequest request) {
    for (std::uint8_t kind : {answer.first, answer.second}) {
        if (kind == 0) continue;
        if (kind != second_chance::kGranted) {
            door->post(kind);
            continue;
        }
        door->post(kind, [link, request] {
            AdsManager* self = link->owner;
            return self && self->takesGrant(request);
        });
    }
}

// On the frame loop, where an ad is asked for: the request names the run going on now.
AdsManager::GrantRequest AdsManager::openGrantRequest() {
    GrantRequest r;
    r.number = ++grantRequests_;
    if (WorldManager* run = WorldManager::instance.get()) r.run = run->object().id();
    return r;
}

// On the frame loop, before the grant is noted or handled (second_chance::grant does what it does).
bool AdsManager::takesGrant(const GrantRequest& request) {
    const WorldManager* run = WorldManager::instance.get();
    const char* why = nullptr;
    if (!run || request.run == 0 || run->object().id() != request.run) {
        why = "whose scene has been loaded again";
    } else if (run->gameEnded) {
        why = "that has ended";
    } else if (request.number <= grantTaken_) {
        why = "that has already been granted";
    }
    if (why) {
        info("The second-chance grant of request " + std::to_string(request.number) + " is for a run " + why +
             ": dropped.");
        return false;
    }
    grantTaken_ = request.number;
    return true;
}

void AdsManager::RaiseOpenBox() {
    // This runs inside network callbacks, so a subscriber's exception is turned into a log line
    // here instead of travelling on into the network's code.
    try {
        OpenBox.raise();
    } catch (const std::exception& e) {
        info(e.what());
    } catch (...) {
        info("an OpenBox subscriber failed");
    }
}

// --- Inspection ------------------------------------------------------------------------------------

void AdsManager::describe(engine::FieldTable& t) {
    auto slot = [&t](const char* name, auto& s) {
        t.computed(name, [&s] { return engine::Json(stateName(s.state)); });
    };
    auto banner = [&t](const char* name, std::shared_ptr<engine::ads::BannerView>& b) {
        t.computed(name, [&b]() -> engine::Json {
            if (!b) return nullptr;
            return engine::Json{{"state", b->loaded() ? "loaded" : "created"},
                                {"position", std::string(engine::ads::positionName(b->position()))}};
        });
    };
    instanceField(t, instance, *this);
    t.readOnly("bannerId", bannerId);
    t.readOnly("rewardId", rewardId);
    t.readOnly("intersectialId", intersectialId);
    eventField(t, "OpenBox", OpenBox);
    eventField(t, "RewardAddFailedToLoad", RewardAddFailedToLoad);
    eventField(t, "OnAddFailedToLoad", OnAddFailedToLoad);
    eventField(t, "OnAdLoading", OnAdLoading);
    eventField(t, "OnAdFinishLoading", OnAdFinishLoading);
    banner("_bannerView", _bannerView);
    slot("rewardedAd", rewardedAd);
    slot("rewardedAd2", rewardedAd2);
    slot("_rewardedAdSR", _rewardedAdSR);
    banner("_bannerViewRanking", _bannerViewRanking);
    slot("_interstitialAd", _interstitialAd);
    slot("_interstitialRewardAd", _interstitialRewardAd);
    slot("_interstitialRewardBoxAd", _interstitialRewardBoxAd);

    auto positioned = [&t](const char* name, void (AdsManager::*op)(Position), AdsManager* self) {
        t.methodJson(name, [self, op, name](const engine::Json& args) -> engine::Json {
            if (!args.is_array() || args.size() != 1 || !args[0].is_string() ||
                (args[0] != "top" && args[0] != "bottom"))
                throw std::invalid_argument(std::string(name) + " takes one argument: \"top\" or \"bottom\"");
            (self->*op)(args[0] == "top" ? Position::Top : Position::Bottom);
            return nullptr;
        });
    };
    t.method("DestroyAd", [this] { DestroyAd(); });
    positioned("LoadAd", &AdsManager::LoadAd, this);
    positioned("CreateBannerView", &AdsManager::CreateBannerView, this);
    positioned("LoadRankingAd", &AdsManager::LoadRankingAd, this);
    positioned("CreateRankingAdBannerView", &AdsManager::CreateRankingAdBannerView, this);
    t.method("DestroyViewRankingAd", [this] { DestroyViewRankingAd(); });
    t.method("LoadRewardedAd", [this] { LoadRewardedAd(); });
    t.method("ShowRewardedAd", [this] { ShowRewardedAd(); });
    t.method("LoadRewardedAd2", [this] { LoadRewardedAd2(); });
    t.method("ShowRewardedAd2", [this] { ShowRewardedAd2(); });
    t.method("LoadRewardedAdSR", [this] { LoadRewardedAdSR(); });
    t.method("LoadRewardedAdSRNoShow", [this] { LoadRewardedAdSRNoShow(); });
    t.method("ShowRewardedAdSR", [this] { ShowRewardedAdSR(); });
    t.method("LoadInterstitialAd", [this] { LoadInterstitialAd(); });
    t.method("LoadInterstitialAdNoShow", [this] { LoadInterstitialAdNoShow(); });
    t.method("ShowInterstitialAd", [this] { ShowInterstitialAd(); });
    t.method("LoadInterstitialRewardAd", [this] { LoadInterstitialRewardAd(); });
    t.method("ShowInterstitialRewardAd", [this] { ShowInterstitialRewardAd(); });
    t.method("LoadInterstitialRewardBoxAd", [this] { LoadInterstitialRewardBoxAd(); });
    t.method("ShowInterstitialRewardBoxAd", [this] { ShowInterstitialRewardBoxAd(); });
}
