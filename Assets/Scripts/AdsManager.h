#pragma once
// AdsManager: the game's one point of contact with the advertising network. A persistent singleton
// made by scene 0: it initialises the network, keeps the main and the ranking banner, three rewarded
// and three interstitial slots, and turns what the network reports into the ad events, the
// second-chance grant of a run and the opening of the reward box.
//
// Threads. Load completions, reward callbacks and closed events come on the network's own thread.
// Everything they touch is guarded by one class-wide lock, the delivery lock:
// - the slots (also written by the loads on the frame loop);
// - the run controller and the voice manager that the second-chance grant reaches. They are not
//   taken from their `instance` slots there (those belong to the frame loop, which sets and frees
//   them while scenes load): each registers itself here when it claims its slot and deregisters when
//   it is destroyed, both under the lock. A callback therefore either sees a live one or none.
// - the subscribers of the events raised there: a screen that subscribed to them (or to the run
//   controller's OnAddDeath) calls WaitForCallbacks() after unsubscribing, so that no callback still
//   under way can reach it once it is gone.
// The grant itself only raises OnAddDeath (whose handler sets a request flag) and calls the two
// thread-safe Need* operations; everything visible happens at the next frame.
#include <memory>
#include <mutex>
#include <string>

#include "engine/Ads.h"
#include "engine/Component.h"
#include "engine/Event.h"

class WorldManager;
class VoiceManager;

class AdsManager : public engine::Component {
    CORRE_COMPONENT(AdsManager)
  public:
    enum class SlotState { Empty, Loading, Loaded, Shown };
    // A slot owns at most one ad of the network.
    template <class Ad>
    struct Slot {
        std::shared_ptr<Ad> ad;
        SlotState state = SlotState::Empty;
    };
    using Position = engine::ads::BannerPosition;

    static engine::Ref<AdsManager> instance;

    std::string bannerId;
    std::string rewardId;
    std::string intersectialId;
    engine::Event<> OpenBox;
    engine::Event<> RewardAddFailedToLoad;
    engine::Event<> OnAddFailedToLoad;
    engine::Event<> OnAdLoading;
    engine::Event<> OnAdFinishLoading;
    std::shared_ptr<engine::ads::BannerView> _bannerView;
    Slot<engine::ads::RewardedAd> rewardedAd;
    Slot<engine::ads::RewardedAd> rewardedAd2;
    Slot<engine::ads::RewardedAd> _rewardedAdSR;
    std::shared_ptr<engine::ads::BannerView> _bannerViewRanking;
    Slot<engine::ads::InterstitialAd> _interstitialAd;
    Slot<engine::ads::InterstitialAd> _interstitialRewardAd;
    Slot<engine::ads::InterstitialAd> _interstitialRewardBoxAd;

    void DestroyAd();
    void LoadAd(Position position);
    void CreateBannerView(Position position);
    void LoadRankingAd(Position position);
    void CreateRankingAdBannerView(Position position);
    void DestroyViewRankingAd();
    void LoadRewardedAd();
    void ShowRewardedAd();
    void LoadRewardedAd2();
    void ShowRewardedAd2();
    void LoadRewardedAdSR();
    void LoadRewardedAdSRNoShow();
    void ShowRewardedAdSR();
    void LoadInterstitialAd();
    void LoadInterstitialAdNoShow();
    void ShowInterstitialAd();
    void LoadInterstitialRewardAd();
    void ShowInterstitialRewardAd();
    void LoadInterstitialRewardBoxAd();
    void ShowInterstitialRewardBoxAd();

    // Registration of what the second-chance grant reaches (see the top of this file).
    static void AttachRun(WorldManager* run);
    static void DetachRun(WorldManager* run);
    static void AttachVoices(VoiceManager* voices);
    static void DetachVoices(VoiceManager* voices);
    // Returns once no network callback is under way.
    static void WaitForCallbacks();

    void onCreate() override;
    void onDestroy() override;
    void describe(engine::FieldTable& t) override;

    static const char* stateName(SlotState state);

  private:
    // What the network's callbacks hold: the manager while it lives, empty afterwards.
    struct Link {
        AdsManager* owner = nullptr;
    };
    using RewardedSlot = Slot<engine::ads::RewardedAd>;
    using InterstitialSlot = Slot<engine::ads::InterstitialAd>;
    using Then = void (*)(AdsManager&);
    using RewardedThen = void (*)(AdsManager&, RewardedSlot&, std::shared_ptr<engine::ads::RewardedAd>);
    using InterstitialThen = void (*)(AdsManager&, InterstitialSlot&,
                                      std::shared_ptr<engine::ads::InterstitialAd>);
    using OnFailure = void (*)(AdsManager&, const engine::ads::LoadError&);

    static std::recursive_mutex& deliveryLock();
    void loadRewarded(RewardedSlot AdsManager::*slot, bool loadingEvent, RewardedThen onSuccess,
                      OnFailure onFailure);
    void loadInterstitial(InterstitialSlot AdsManager::*slot, bool loadingEvent, InterstitialThen onSuccess,
                          OnFailure onFailure);
    // Puts a loaded ad in its slot; an ad of an earlier load of the slot still held is destroyed.
    template <class Ad>
    static void keep(Slot<Ad>& slot, std::shared_ptr<Ad> ad) {
        if (slot.ad && slot.ad != ad) slot.ad->destroy();
        slot.ad = std::move(ad);
        slot.state = SlotState::Loaded;
    }
    void showRewarded(RewardedSlot& slot, Then onReward);
    void showInterstitial(InterstitialSlot& slot, Then onClosed);
    void GrantSecondChance();
    void RaiseOpenBox();
    void info(const std::string& line);
    void error(const std::string& line);

    std::shared_ptr<Link> link_ = std::make_shared<Link>();
    engine::Log* log_ = nullptr;
};
