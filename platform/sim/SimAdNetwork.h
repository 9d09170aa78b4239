#pragma once
// Our simulated advertising network (docs/ads.md): it stands behind engine::ads::AdNetwork as a
// real one would, with a thread of its own that runs every completion, reward callback and closed
// event (a shown ad's opening is raised on the thread that called show). What a load gives is an outcome
// fixed when the load is requested: the next one of the queue set by automation, or, with the queue empty,
// one drawn from the policy of the settings.
//
// Delivery:
// - Manual: everything the network has to deliver is held until deliver(), which hands it to the
//   network's thread and returns once it has run. Tests and automation sessions use it.
// - Auto: each delivery comes due after its delay in the engine's unscaled time (advance() is
//   called at the start of each frame); due deliveries go to the network's thread at once, and the
//   frame does not wait for them. Playing uses it.
// - Auto in lockstep: as auto, but advance() returns only once the deliveries that have come due
//   (and what they make due at once) have run on the network's thread, and nothing is handed to the
//   thread between two advances. Each delivery then takes effect in the frame it comes due, however
//   the threads are scheduled, so that automation sessions and their replays come out the same.
// A shown ad "runs": a rewarded ad earns its reward after rewardedAdSeconds, an interstitial can
// be closed after interstitialCloseAfterSeconds. Without a player at it (headless, automation) the
// outcome decides how it ends; in interactive mode (the window's player) closeShowing() ends it.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/Ads.h"
#include "engine/Settings.h"

namespace platform::sim {

// How one rewarded or interstitial load turns out.
struct AdOutcome {
    bool fills = true;         // false: the load fails
    std::string error;         // the load error's text when it fails (empty: the policy's text)
    std::string response;      // the response information of a filled load
    bool canShow = true;       // false: loaded, but the ad cannot be shown
    bool watchToEnd = true;    // false: the player closes a rewarded ad before the reward
    bool rewardTwice = false;  // the network calls the reward callback twice, as a faulty one might
};

struct AdPolicy {
    std::string applicationId;  // the network's configuration: which application asks for ads
    double fillRate = 1;
    double loadLatencySeconds = 0;
    std::string loadError;
    double canShowRate = 1;
    double watchToEndRate = 1;
    double rewardedAdSeconds = 5;
    double interstitialCloseAfterSeconds = 2;
    static AdPolicy fromSettings(const engine::Settings& settings);
};

enum class Delivery { Manual, Auto };

// The full-screen ad being shown, for the window's overlay.
struct Showing {
    bool rewarded = false;
    double elapsed = 0;  // unscaled seconds since the show
    double length = 0;   // rewarded: reward after this long; interstitial: closable after
    bool rewardEarned = false;
    bool closable = false;  // the close mark may be used now
};

struct BannerState {
    engine::ads::BannerPosition position = engine::ads::BannerPosition::Bottom;
    bool loaded = false;
};

class SimAdNetwork : public engine::ads::AdNetwork {
  public:
    SimAdNetwork(AdPolicy policy, Delivery mode, std::uint64_t seed);
    ~SimAdNetwork() override;
    SimAdNetwork(const SimAdNetwork&) = delete;
    SimAdNetwork& operator=(const SimAdNetwork&) = delete;

    void initialize(std::function<void()> onComplete) override;
    std::shared_ptr<engine::ads::BannerView> createBannerView(const std::string& adUnitId,
                                                              engine::ads::AdSize size,
                                                              engine::ads::BannerPosition position) override;
    void loadRewarded(const std::string& adUnitId, const engine::ads::AdRequest& request,
                      engine::ads::RewardedLoadCallback onLoaded) override;
    void loadInterstitial(const std::string& adUnitId, const engine::ads::AdRequest& request,
                          engine::ads::InterstitialLoadCallback onLoaded) override;
    void advance(double unscaledSeconds) override;

    void setMode(Delivery mode);
    Delivery mode() const;
    // The window's player watches the ads: a shown ad ends only through closeShowing().
    void setInteractive(bool interactive);
    // Auto delivery in step with the frames (see the top of this file).
    void setLockstep(bool lockstep);

    // Outcomes for the next loads, in the order the loads are requested. Returns how many wait.
    std::size_t queueOutcomes(const std::vector<AdOutcome>& outcomes);
    std::size_t queuedOutcomes() const;

    // Runs everything pending now, in order, on the network's thread, and returns how many ran once
    // they all have. What they make pending in turn (the show of a loaded ad) waits for the next
    // call. Not to be called from the network's own thread.
    std::size_t deliver();
    // Deliveries not yet run (held, waiting for their time or handed to the thread).
    std::size_t pending() const;
    int initialisations() const;
    const std::string& applicationId() const;
    // The error of a load that names no ad unit.
    static constexpr const char* kNoAdUnit = "no ad unit id was given";

    std::optional<Showing> showing() const;
    // The player closes the shown ad (its close mark or Escape); false when none or not closable yet.
    bool closeShowing();
    // Live banners, in creation order.
    std::vector<BannerState> banners() const;
    // The height of the full-width adaptive banner on a screen of this size.
    static int adaptiveBannerHeight(int screenWidth, int screenHeight);

    struct Core;

  private:
    std::shared_ptr<Core> core_;
    std::thread thread_;
};

// The installed network of an engine when it is the simulated one.
SimAdNetwork* simulatedNetwork(engine::ads::AdNetwork& network);
const SimAdNetwork* simulatedNetwork(const engine::ads::AdNetwork& network);

}  // namespace platform::sim
