#pragma once
// The advertising network as the game sees it: initialisation, banner views, and rewarded and
// interstitial ads loaded through a load call with a completion. Any network can stand behind it
// (platform/sim has our simulated one; docs/ads.md).
//
// Threads: completions, reward callbacks and the opened and closed events may arrive on a thread of
// the network's own, never promised to be the frame loop. Whatever runs there touches no component:
// it posts an outside event (Engine::postOutsideEvent) that the frame loop takes. The calls into the
// network may be made from any thread.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/Event.h"
#include "engine/Services.h"

namespace engine::ads {

enum class BannerPosition { Top, Bottom };

// A banner's size: the full width of the screen with a height the network adapts to the screen.
struct AdSize {
    bool fullWidthAdaptive = true;
    static AdSize fullWidthAdaptiveBanner() { return AdSize{}; }
};

// A request for an ad; the default request has no options.
struct AdRequest {};

// Why a load gave no ad.
class LoadError {
  public:
    explicit LoadError(std::string message) : message_(std::move(message)) {}
    const std::string& message() const { return message_; }
    // The text form of the error.
    std::string toString() const { return message_; }

  private:
    std::string message_;
};

class BannerView {
  public:
    virtual ~BannerView() = default;
    // Loads (or loads again) an ad into the view; the network shows a loaded banner at its position.
    virtual void loadAd(const AdRequest& request) = 0;
    virtual void destroy() = 0;
    virtual BannerPosition position() const = 0;
    virtual bool loaded() const = 0;
};

class FullScreenAd {
  public:
    virtual ~FullScreenAd() = default;
    virtual bool canShowAd() const = 0;
    virtual void destroy() = 0;
    // The response information of the load as text; empty when the network gave none.
    virtual std::string responseInfo() const = 0;
    // Raised when the shown ad has begun to cover the game, and when it no longer does (closed,
    // whether or not its reward was earned).
    Event<> OnAdFullScreenContentOpened;
    Event<> OnAdFullScreenContentClosed;
};

class RewardedAd : public FullScreenAd {
  public:
    // Shows the ad; onReward runs when the player has earned the reward.
    virtual void show(std::function<void()> onReward) = 0;
};

class InterstitialAd : public FullScreenAd {
  public:
    virtual void show() = 0;
};

// A completion gets the ad and no error, or no ad and an error.
using RewardedLoadCallback = std::function<void(std::shared_ptr<RewardedAd>, std::shared_ptr<LoadError>)>;
using InterstitialLoadCallback =
    std::function<void(std::shared_ptr<InterstitialAd>, std::shared_ptr<LoadError>)>;

class AdNetwork {
  public:
    virtual ~AdNetwork() = default;
    virtual void initialize(std::function<void()> onComplete) = 0;
    virtual std::shared_ptr<BannerView> createBannerView(const std::string& adUnitId, AdSize size,
                                                         BannerPosition position) = 0;
    virtual void loadRewarded(const std::string& adUnitId, const AdRequest& request,
                              RewardedLoadCallback onLoaded) = 0;
    virtual void loadInterstitial(const std::string& adUnitId, const AdRequest& request,
                                  InterstitialLoadCallback onLoaded) = 0;
    // Called by the engine at the start of each frame with the frame's unscaled time, for networks
    // whose timing follows the game's (the simulated one). Others ignore it.
    virtual void advance(double /*unscaledSeconds*/) {}
};

// The network of an engine that was given none: initialisation completes at once and every load
// fails at once, on the caller's thread, with an error that says so. Banners never fill.
class NoAdNetwork : public AdNetwork {
  public:
    void initialize(std::function<void()> onComplete) override;
    std::shared_ptr<BannerView> createBannerView(const std::string& adUnitId, AdSize size,
                                                 BannerPosition position) override;
    void loadRewarded(const std::string& adUnitId, const AdRequest& request,
                      RewardedLoadCallback onLoaded) override;
    void loadInterstitial(const std::string& adUnitId, const AdRequest& request,
                          InterstitialLoadCallback onLoaded) override;
    static constexpr std::string_view kError = "no advertising network is installed";
};

std::string_view positionName(BannerPosition position);

}  // namespace engine::ads

namespace engine {

// Without a network set, one that never fills.
template <>
struct ServiceDefault<ads::AdNetwork> {
    static std::shared_ptr<ads::AdNetwork> make() { return std::make_shared<ads::NoAdNetwork>(); }
};

}  // namespace engine
