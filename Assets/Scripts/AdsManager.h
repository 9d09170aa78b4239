#pragma once
// AdsManager: the game's one point of contact with the advertising network. A persistent singleton
// made by scene 0: it initialises the network, keeps the main and the ranking banner, three rewarded
// and three interstitial slots, and turns what the network reports into the ad events, the
// second-chance grant of a run and the opening of the reward box.
//
// Threads. Load completions, reward callbacks and the opened and closed events come on the
// network's own thread. There they touch nothing of the game: each posts an outside event
// (Engine::postOutsideEvent, kinds below) and the frame loop takes it at the start of its next
// frame. The event's take (on the frame loop) puts a loaded ad in its slot and shows it; the
// event's handler then does what the game sees (raises OpenBox, OnAdFinishLoading, ..., or the
// second-chance grant), where the run recorder notes it and a replay delivers it in the same frame.
// A shown ad's opening and closing become kHoldGameTime and kReleaseGameTime: game time stands
// still while the ad covers the game.
//
// The second-chance grant names the request it answers: the run (its run controller's object) for
// which the ad was asked for. A grant whose run has ended, or whose scene was loaded again, is
// logged and dropped, never given to the next run.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/Ads.h"
#include "engine/Component.h"
#include "engine/Event.h"
#include "engine/Singleton.h"

namespace engine {
class OutsideDoor;
}

// Outside events of the advertisements that the game sees (the grant is second_chance::kGranted).
// Their values are kept in run logs: never reuse one for another meaning.
namespace ad_events {
inline constexpr std::uint8_t kFinishedLoading = 2;     // OnAdFinishLoading
inline constexpr std::uint8_t kFailedToLoad = 3;        // OnAddFailedToLoad
inline constexpr std::uint8_t kRewardFailedToLoad = 4;  // RewardAddFailedToLoad
inline constexpr std::uint8_t kOpenBox = 5;             // OpenBox
}  // namespace ad_events

class AdsManager : public engine::Component {
    CORRE_COMPONENT(AdsManager)
  public:
    enum class SlotState { Empty, Loading, Loaded, Shown };
    // One show of a slot's ad: whether the network has opened it (shown it) and closed it. Its
    // address tags the show's handlers on the ad's events.
    struct ShowWatch {
        std::atomic<bool> opened{false};
        std::atomic<bool> closed{false};
        std::atomic<bool> answered{false};  // the close's answer has been posted
    };
    // A slot owns at most one ad of the network. It is "shown" once the network has shown the ad,
    // not when the game asked for the show: a network may refuse one (one full-screen ad at a time).
    template <class Ad>
    struct Slot {
        std::shared_ptr<Ad> ad;
        SlotState state = SlotState::Empty;
        std::shared_ptr<ShowWatch> watch;  // the latest show of `ad`, none before the first
    };
    using Position = engine::ads::BannerPosition;

    static const engine::Instance<AdsManager> instance;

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

    void onCreate() override;
    void onDestroy() override;
    void describe(engine::FieldTable& t) override;

    static const char* stateName(SlotState state);

  private:
    // What the network's callbacks hold: the manager while it lives, empty afterwards. Read and
    // written on the frame loop only (in the takes of outside events).
    struct Link {
        AdsManager* owner = nullptr;
    };
    // The second-chance request an answer belongs to: its number and the run it was asked for in.
    struct GrantRequest {
        std::uint64_t number = 0;
        std::uint64_t run = 0;  // the object id of the run controller, 0 with none
    };
    using RewardedSlot = Slot<engine::ads::RewardedAd>;
    using InterstitialSlot = Slot<engine::ads::InterstitialAd>;
    // What a load's success does on the frame loop: keep the ad, then optionally show it and raise
    // OnAdFinishLoading. What a failure or a reward or a close does: outside events of these kinds
    // (0 ends the list), the grant among them bound to the request.
    struct Answer {
        std::uint8_t first = 0;
        std::uint8_t second = 0;
    };
    // One load of a slot; `start` asks the network with the completion.
    template <class Ad>
    using Completion = std::function<void(std::shared_ptr<Ad>, std::shared_ptr<engine::ads::LoadError>)>;
    template <class Ad>
    void load(Slot<Ad> AdsManager::*slot, bool loadingEvent, bool showOnLoad, void (AdsManager::*show)(),
              Answer onFailure, const char* failureLine, const std::function<void(Completion<Ad>)>& start);
    void loadRewarded(RewardedSlot AdsManager::*slot, bool loadingEvent, bool showOnLoad,
                      void (AdsManager::*show)(), Answer onFailure, const char* failureLine);
    void loadInterstitial(InterstitialSlot AdsManager::*slot, bool loadingEvent, bool showOnLoad,
                          void (AdsManager::*show)(), Answer onFailure, const char* failureLine);
    // Posts the answer's events; a grant among them carries the request.
    static void postAnswer(const std::shared_ptr<engine::OutsideDoor>& door,
                           const std::shared_ptr<Link>& link, Answer answer, GrantRequest request);
    GrantRequest openGrantRequest();
    bool takesGrant(const GrantRequest& request);
    // Watches a show of the slot's ad: the network's opening posts the hold of game time and marks
    // the slot shown (on the frame loop), its closing posts the release. The handlers of an earlier
    // show of the same ad that the network never opened are dropped first, so that a refused show
    // leaves nothing behind to answer a later one.
    template <class Ad>
    std::shared_ptr<ShowWatch> watchShow(Slot<Ad> AdsManager::*member);
    // After the show call: a network that opened the ad within it has shown it now.
    template <class Ad>
    static void markIfOpened(Slot<Ad>& slot, const ShowWatch& watch) {
        if (watch.opened.load() && slot.watch.get() == &watch) slot.state = SlotState::Shown;
    }
    // Puts a loaded ad in its slot; an ad of an earlier load of the slot still held is destroyed.
    template <class Ad>
    static void keep(Slot<Ad>& slot, std::shared_ptr<Ad> ad) {
        if (slot.ad && slot.ad != ad) slot.ad->destroy();
        slot.ad = std::move(ad);
        slot.state = SlotState::Loaded;
        slot.watch.reset();
    }
    void showRewarded(RewardedSlot AdsManager::*member, Answer onReward);
    void showInterstitial(InterstitialSlot AdsManager::*member, Answer onClosed);
    void RaiseOpenBox();
    void info(const std::string& line);
    void error(const std::string& line);

    std::shared_ptr<Link> link_ = std::make_shared<Link>();
    std::shared_ptr<engine::OutsideDoor> door_;
    engine::Log* log_ = nullptr;
    std::uint64_t grantRequests_ = 0;  // second-chance requests so far
    std::uint64_t grantTaken_ = 0;     // the request whose grant was taken last
};
