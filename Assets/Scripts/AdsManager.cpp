/*
 * Loads and shows banner, interstitial and rewarded ads and turns their outcome into a second
 * chance for the run or an OpenBox event. A full-screen load empties its slot, asks the network
 * and stores the ad; except in the NoShow variants it then goes straight on to the matching show
 * method. For the second-chance and box ads, a failed load gives the reward too. Network callbacks
 * may arrive on another thread, so they take the one delivery lock and reach the manager through a
 * shared link, whose owner is set in onCreate and cleared in onDestroy.
 */
#include "AdsManager.h"

#include <atomic>
#include <exception>

#include "Inspection.h"
#include "VoiceManager.h"
#include "WorldManager.h"
#include "engine/Engine.h"
#include "engine/Singleton.h"

using engine::ads::AdRequest;
using engine::ads::InterstitialAd;
using engine::ads::LoadError;
using engine::ads::RewardedAd;

engine::Ref<AdsManager> AdsManager::instance;

namespace {
// What the second-chance grant reaches; guarded by the delivery lock.
WorldManager* attachedRun = nullptr;
VoiceManager* attachedVoices = nullptr;
}  // namespace

// One lock for the whole program instead of a member, so a callback that arrives after its manager
// is gone can still take it. The methods also nest under it, as when LoadAd calls
// CreateBannerView.
std::recursive_mutex& AdsManager::deliveryLock() {
    // Recursive: a network may complete a load at once, on the caller's thread, inside the load.
    static std::recursive_mutex lock;
    return lock;
}

// The pointer is not owned: a run has to detach before it is destroyed, or a late grant would use
// a dead object. A second attach replaces the first.
void AdsManager::AttachRun(WorldManager* run) {
    std::lock_guard lock(deliveryLock());
    attachedRun = run;
}
void AdsManager::DetachRun(WorldManager* run) {
    std::lock_guard lock(deliveryLock());
    // Clears only the caller's own registration. If run B attaches before run A detaches, A's call
    // leaves B in place.
    if (attachedRun == run) attachedRun = nullptr;
}
void AdsManager::AttachVoices(VoiceManager* voices) {
    std::lock_guard lock(deliveryLock());
    attachedVoices = voices;
}
void AdsManager::DetachVoices(VoiceManager* voices) {
    std::lock_guard lock(deliveryLock());
    if (attachedVoices == voices) attachedVoices = nullptr;
}
// Taking the lock and letting it go waits until a callback running on another thread has finished.
// It does not hold off later callbacks, and on a thread that already has the lock it returns at
// once.
void AdsManager::WaitForCallbacks() {
    std::lock_guard lock(deliveryLock());
}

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
    {
        std::lock_guard lock(deliveryLock());
        // From here on network callbacks can reach this manager; they read owner under the same
        // lock.
        link_->owner = this;
    }
    const engine::Settings& settings = engine().settings();
    // The settings fill only ids that are still empty, so an id already set on the component takes
    // precedence.
    if (bannerId.empty()) bannerId = settings.bannerId;
    if (rewardId.empty()) rewardId = settings.rewardId;
    if (intersectialId.empty()) intersectialId = settings.intersectialId;
    // The manager that gets the claim is kept across scenes; one that does not removes its own
    // object.
    if (engine::claimInstance(instance, this)) {
        engine().keepAcrossScenes(object());
    } else {
        engine().destroy(object());
    }
    // Nothing waits for the initialisation.
    engine().ads().initialize([] {});
}

// Clearing owner under the lock ends the callbacks' access: one already running finishes first,
// and a later one finds null, destroys any ad it brought and returns.
void AdsManager::onDestroy() {
    std::lock_guard lock(deliveryLock());
    link_->owner = nullptr;
    auto drop = [](auto& slot) {
        // The reset only gives up this manager's reference, so the ad is destroyed explicitly
        // before it. The generic lambda serves both slot types.
        if (slot.ad) slot.ad->destroy();
        slot.ad.reset();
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
    std::lock_guard lock(deliveryLock());
    // The old banner is destroyed explicitly before its pointer is overwritten.
    if (_bannerView) DestroyAd();
    _bannerView =
        engine().ads().createBannerView(bannerId, engine::ads::AdSize::fullWidthAdaptiveBanner(), position);
    info("ASDASFASDASD");
}

void AdsManager::DestroyAd() {
    std::lock_guard lock(deliveryLock());
    if (!_bannerView) return;
    _bannerView->destroy();
    _bannerView.reset();
}

void AdsManager::LoadAd(Position position) {
    std::lock_guard lock(deliveryLock());
    // The position matters only when the banner has to be created. With a banner already at the
    // top, LoadAd(Position::Bottom) loads a new ad into the top one.
    if (!_bannerView) CreateBannerView(position);
    _bannerView->loadAd(AdRequest{});
}

void AdsManager::CreateRankingAdBannerView(Position position) {
    std::lock_guard lock(deliveryLock());
    info("Creating banner view");
    // Kept apart from _bannerView, though with the same bannerId, so both banners can exist side
    // by side.
    if (_bannerViewRanking) DestroyViewRankingAd();
    _bannerViewRanking =
        engine().ads().createBannerView(bannerId, engine::ads::AdSize::fullWidthAdaptiveBanner(), position);
}

void AdsManager::DestroyViewRankingAd() {
    std::lock_guard lock(deliveryLock());
    if (!_bannerViewRanking) return;
    info("Destroying banner ad.");
    _bannerViewRanking->destroy();
    _bannerViewRanking.reset();
}

void AdsManager::LoadRankingAd(Position position) {
    std::lock_guard lock(deliveryLock());
    // As in LoadAd, an existing banner keeps its position.
    if (!_bannerViewRanking) CreateRankingAdBannerView(position);
    AdRequest request;
    info("Loading banner ad.");
    _bannerViewRanking->loadAd(request);
}

// --- Loads -----------------------------------------------------------------------------------------

// The steps every load performs: destroy the slot's ad, log, a default request, the loading event
// when the member has one, then the network's load with the member's completion. The completion
// runs under the delivery lock and only while the manager lives.
void AdsManager::loadRewarded(RewardedSlot AdsManager::*member, bool loadingEvent, RewardedThen onSuccess,
                              OnFailure onFailure) {
    std::lock_guard lock(deliveryLock());
    // The slot comes as a member pointer so that the completion can look it up again through the
    // live manager, instead of holding a reference into one that may be gone.
    RewardedSlot& slot = this->*member;
    if (slot.ad) slot.ad->destroy();
    slot.ad.reset();
    // Set before the request, because the network may complete inside the call below; set
    // afterwards, it would overwrite the outcome.
    slot.state = SlotState::Loading;
    info("Loading the rewarded ad.");
    AdRequest request;
    // Also raised before the request, so subscribers hear of the start before the end.
    if (loadingEvent) OnAdLoading.raise();
    // The completion holds link_ and not this: the shared link outlives the manager and tells
    // whether it is still there.
    engine().ads().loadRewarded(
        rewardId, request,
        [link = link_, member, onSuccess, onFailure](std::shared_ptr<RewardedAd> ad,
                                                     std::shared_ptr<LoadError> err) {
            std::lock_guard inner(deliveryLock());
            AdsManager* self = link->owner;
            if (!self) {
                // No slot is left to own the ad, so it is destroyed here.
                if (ad) ad->destroy();
                return;
            }
            RewardedSlot& s = self->*member;
            // An ad that arrives together with an error counts as a failure and is destroyed.
            if (ad && !err) {
                self->info("Rewarded ad loaded with response : " + ad->responseInfo());
                onSuccess(*self, s, std::move(ad));
            } else {
                if (ad) ad->destroy();
                // With two loads under way, the first may already have stored its ad; a failure of
                // the second must not mark that slot empty.
                if (!s.ad) s.state = SlotState::Empty;
                // If the network gives neither an ad nor an error, the handler gets a "no ad"
                // error, so it can rely on having one.
                onFailure(*self, err ? *err : LoadError("no ad"));
            }
        });
}

void AdsManager::loadInterstitial(InterstitialSlot AdsManager::*member, bool loadingEvent,
                                  InterstitialThen onSuccess, OnFailure onFailure) {
    // The same sequence as loadRewarded, with the interstitial id and slot type. A change to the
    // order or to the failure handling in one belongs in the other as well.
    std::lock_guard lock(deliveryLock());
    InterstitialSlot& slot = this->*member;
    if (slot.ad) slot.ad->destroy();
    slot.ad.reset();
    slot.state = SlotState::Loading;
    info("Loading the interstitial ad.");
    AdRequest request;
    if (loadingEvent) OnAdLoading.raise();
    engine().ads().loadInterstitial(
        intersectialId, request,
        [link = link_, member, onSuccess, onFailure](std::shared_ptr<InterstitialAd> ad,
                                                     std::shared_ptr<LoadError> err) {
            std::lock_guard inner(deliveryLock());
            AdsManager* self = link->owner;
            if (!self) {
                if (ad) ad->destroy();
                return;
            }
            InterstitialSlot& s = self->*member;
            if (ad && !err) {
                self->info("Interstitial ad loaded with response : " + ad->responseInfo());
                onSuccess(*self, s, std::move(ad));
            } else {
                if (ad) ad->destroy();
                if (!s.ad) s.state = SlotState::Empty;
                onFailure(*self, err ? *err : LoadError("no ad"));
            }
        });
}

// The members of the load family, each with its row: slot, loading event, success, failure.

void AdsManager::LoadRewardedAd() {
    loadRewarded(
        &AdsManager::rewardedAd, true,
        [](AdsManager& m, RewardedSlot& s, std::shared_ptr<RewardedAd> ad) {
            // ShowRewardedAd reads the slot, so the ad is put there first; subscribers to
            // OnAdFinishLoading run after that too.
            keep(s, std::move(ad));
            m.OnAdFinishLoading.raise();
            m.ShowRewardedAd();
        },
        [](AdsManager& m, const LoadError&) {
            // A failed load also grants the second chance, before the failure is announced.
            m.GrantSecondChance();
            m.OnAddFailedToLoad.raise();
        });
}

void AdsManager::LoadRewardedAd2() {
    // The box counterpart of LoadRewardedAd: a failed load opens the box and does not raise
    // OnAddFailedToLoad.
    loadRewarded(
        &AdsManager::rewardedAd2, true,
        [](AdsManager& m, RewardedSlot& s, std::shared_ptr<RewardedAd> ad) {
            keep(s, std::move(ad));
            m.OnAdFinishLoading.raise();
            m.ShowRewardedAd2();
        },
        [](AdsManager& m, const LoadError&) { m.RaiseOpenBox(); });
}

void AdsManager::LoadRewardedAdSR() {
    // A failure here grants nothing; it raises RewardAddFailedToLoad, not the OnAddFailedToLoad of
    // LoadRewardedAd.
    loadRewarded(
        &AdsManager::_rewardedAdSR, true,
        [](AdsManager& m, RewardedSlot& s, std::shared_ptr<RewardedAd> ad) {
            keep(s, std::move(ad));
            m.OnAdFinishLoading.raise();
            m.ShowRewardedAdSR();
        },
        [](AdsManager& m, const LoadError&) { m.RewardAddFailedToLoad.raise(); });
}

void AdsManager::LoadRewardedAdSRNoShow() {
    // Uses the same slot as LoadRewardedAdSR, so starting either one destroys the ad the other has
    // stored. It raises no loading events, and the ad waits for ShowRewardedAdSR.
    loadRewarded(
        &AdsManager::_rewardedAdSR, false,
        [](AdsManager&, RewardedSlot& s, std::shared_ptr<RewardedAd> ad) { keep(s, std::move(ad)); },
        [](AdsManager& m, const LoadError&) { m.RewardAddFailedToLoad.raise(); });
}

void AdsManager::LoadInterstitialAd() {
    loadInterstitial(
        &AdsManager::_interstitialAd, true,
        [](AdsManager& m, InterstitialSlot& s, std::shared_ptr<InterstitialAd> ad) {
            // Raised before the ad is stored, the reverse of the rewarded loads, so a subscriber
            // does not find this ad in the slot yet.
            m.OnAdFinishLoading.raise();
            keep(s, std::move(ad));
            m.ShowInterstitialAd();
        },
        [](AdsManager& m, const LoadError&) { m.OnAddFailedToLoad.raise(); });
}

void AdsManager::LoadInterstitialAdNoShow() {
    // Fills the slot that LoadInterstitialAd also uses. Success raises no event, and a failure is
    // only logged.
    loadInterstitial(
        &AdsManager::_interstitialAd, false,
        [](AdsManager&, InterstitialSlot& s, std::shared_ptr<InterstitialAd> ad) { keep(s, std::move(ad)); },
        [](AdsManager& m, const LoadError& e) {
            m.error("interstitial ad failed to load an ad with error : " + e.toString());
        });
}

void AdsManager::LoadInterstitialRewardAd() {
    // A failed load grants the second chance at once; after a successful one the grant waits until
    // the ad is closed.
    loadInterstitial(
        &AdsManager::_interstitialRewardAd, true,
        [](AdsManager& m, InterstitialSlot& s, std::shared_ptr<InterstitialAd> ad) {
            m.OnAdFinishLoading.raise();
            keep(s, std::move(ad));
            m.ShowInterstitialRewardAd();
        },
        [](AdsManager& m, const LoadError&) { m.GrantSecondChance(); });
}

void AdsManager::LoadInterstitialRewardBoxAd() {
    // Follows the pattern of LoadInterstitialRewardAd, with opening the box as the reward.
    loadInterstitial(
        &AdsManager::_interstitialRewardBoxAd, true,
        [](AdsManager& m, InterstitialSlot& s, std::shared_ptr<InterstitialAd> ad) {
            m.OnAdFinishLoading.raise();
            keep(s, std::move(ad));
            m.ShowInterstitialRewardBoxAd();
        },
        [](AdsManager& m, const LoadError&) { m.RaiseOpenBox(); });
}

// --- Shows -----------------------------------------------------------------------------------------

// A rewarded ad is shown only when its slot holds one that can be shown; nothing is logged
// otherwise. The reward callback acts once per shown ad, even when a network calls it again.
void AdsManager::showRewarded(RewardedSlot& slot, Then onReward) {
    std::lock_guard lock(deliveryLock());
    // When nothing can be shown, the reward is not given either.
    if (!slot.ad || !slot.ad->canShowAd()) return;
    // The ad stays in its slot after it is shown; the next load into that slot or onDestroy
    // destroys it.
    slot.state = SlotState::Shown;
    // Copies of the callback share this flag. The exchange returns the old value: false on the
    // first call, which goes on, and true on a repeated one, which returns.
    auto once = std::make_shared<std::atomic<bool>>(false);
    slot.ad->show([link = link_, onReward, once] {
        std::lock_guard inner(deliveryLock());
        AdsManager* self = link->owner;
        if (!self || once->exchange(true)) return;
        if (onReward) onReward(*self);
    });
}

void AdsManager::ShowRewardedAd() {
    showRewarded(rewardedAd, [](AdsManager& m) { m.GrantSecondChance(); });
}
void AdsManager::ShowRewardedAd2() {
    showRewarded(rewardedAd2, [](AdsManager& m) { m.RaiseOpenBox(); });
}
void AdsManager::ShowRewardedAdSR() {
    // No action is passed, so earning this ad's reward changes nothing in this class.
    showRewarded(_rewardedAdSR, nullptr);
}

void AdsManager::showInterstitial(InterstitialSlot& slot, Then onClosed) {
    std::lock_guard lock(deliveryLock());
    // Unlike showRewarded, this logs an error when there is nothing to show.
    if (!slot.ad || !slot.ad->canShowAd()) {
        error("Interstitial ad is not ready yet.");
        return;
    }
    info("Showing interstitial ad.");
    slot.ad->show();
    slot.state = SlotState::Shown;
    if (!onClosed) return;
    auto once = std::make_shared<std::atomic<bool>>(false);
    // An interstitial has no reward callback here, so the closing of the ad triggers the
    // follow-up. The flag works as in showRewarded and lets it act once per show.
    slot.ad->OnAdFullScreenContentClosed.subscribe(link_.get(), [link = link_, onClosed, once] {
        std::lock_guard inner(deliveryLock());
        AdsManager* self = link->owner;
        if (!self || once->exchange(true)) return;
        onClosed(*self);
    });
}

void AdsManager::ShowInterstitialAd() {
    showInterstitial(_interstitialAd, nullptr);
}
void AdsManager::ShowInterstitialRewardAd() {
    showInterstitial(_interstitialRewardAd, [](AdsManager& m) { m.GrantSecondChance(); });
}
void AdsManager::ShowInterstitialRewardBoxAd() {
    showInterstitial(_interstitialRewardBoxAd, [](AdsManager& m) { m.RaiseOpenBox(); });
}

// --- Grants ----------------------------------------------------------------------------------------

// In this order: the run controller's OnAddDeath (the screen's request to close the offer), the
// revive voice, the resurrection. Called under the delivery lock, on whichever thread the network
// chose; the run controller and the voice manager are the registered ones (top of the header).
void AdsManager::GrantSecondChance() {
    std::lock_guard lock(deliveryLock());
    if (attachedRun) attachedRun->OnAddDeath.raise();
    if (attachedVoices) attachedVoices->NeedPlayRevivir();
    // Tested again because OnAddDeath subscribers have run in between and could have detached the
    // run, which the recursive lock allows on this thread. Merging the two tests would risk a
    // stale pointer.
    if (attachedRun) attachedRun->NeedResurrect();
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
    // The reader runs later, so it refers to the slot itself and takes the lock, since a callback
    // on another thread may be changing the state.
    auto slot = [&t](const char* name, auto& s) {
        t.computed(name, [&s] {
            std::lock_guard lock(deliveryLock());
            return engine::Json(stateName(s.state));
        });
    };
    // The pointer is captured by reference, so a read sees the banner of that moment; null means
    // there is none.
    auto banner = [&t](const char* name, std::shared_ptr<engine::ads::BannerView>& b) {
        t.computed(name, [&b]() -> engine::Json {
            std::lock_guard lock(deliveryLock());
            if (!b) return nullptr;
            return engine::Json{{"state", b->loaded() ? "loaded" : "created"},
                                {"position", std::string(engine::ads::positionName(b->position()))}};
        });
    };
    instanceField(t, instance);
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

    // Wraps the methods that take a position. The size is checked before args[0] is read: ["top"]
    // passes Position::Top, while an empty list or ["left"] throws.
    auto positioned = [&t](const char* name, void (AdsManager::*op)(Position), AdsManager* self) {
        t.methodJson(name, [self, op, name](const engine::Json& args) -> engine::Json {
            if (!args.is_array() || args.size() != 1 || !args[0].is_string() ||
                (args[0] != "top" && args[0] != "bottom"))
                throw std::invalid_argument(std::string(name) + " takes one argument: \"top\" or \"bottom\"");
            (self->*op)(args[0] == "top" ? Position::Top : Position::Bottom);
            return nullptr;
        });
    };
    // These entries run the real methods: calling LoadRewardedAd by name also shows the ad and can
    // grant a second chance.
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
