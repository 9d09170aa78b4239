/*
 * Answers advertising calls without a network by running any completion inside the call itself, so
 * a caller must be ready for its callback before the call returns.
 */
#include "engine/Ads.h"

namespace engine::ads {

namespace {

// Keeps nothing but the position it was asked for; loaded() stays false even after loadAd(), so
// waiting for it would never end.
class PlainBanner : public BannerView {
  public:
    explicit PlainBanner(BannerPosition position) : position_(position) {}
    void loadAd(const AdRequest&) override {}
    void destroy() override {}
    BannerPosition position() const override { return position_; }
    bool loaded() const override { return false; }

  private:
    BannerPosition position_;
};

}  // namespace

std::string_view positionName(BannerPosition position) {
    return position == BannerPosition::Top ? "top" : "bottom";
}

void NoAdNetwork::initialize(std::function<void()> onComplete) {
    // An empty callback is skipped, since calling an empty std::function throws.
    if (onComplete) onComplete();
}

std::shared_ptr<BannerView> NoAdNetwork::createBannerView(const std::string&, AdSize,
                                                          BannerPosition position) {
    return std::make_shared<PlainBanner>(position);
}

void NoAdNetwork::loadRewarded(const std::string&, const AdRequest&, RewardedLoadCallback onLoaded) {
    if (onLoaded) onLoaded(nullptr, std::make_shared<LoadError>(std::string(kError)));
}

void NoAdNetwork::loadInterstitial(const std::string&, const AdRequest&, InterstitialLoadCallback onLoaded) {
    if (onLoaded) onLoaded(nullptr, std::make_shared<LoadError>(std::string(kError)));
}

}  // namespace engine::ads
