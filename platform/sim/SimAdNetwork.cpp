#include "platform/sim/SimAdNetwork.h"
#include "engine/Ads.h"
#include "engine/Settings.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace platform::sim {

using engine::ads::AdRequest;
using engine::ads::AdSize;
using engine::ads::BannerPosition;
using engine::ads::BannerView;
using engine::ads::InterstitialAd;
using engine::ads::LoadError;
using engine::ads::RewardedAd;

AdPolicy AdPolicy::fromSettings(const engine::Settings& s) {
    AdPolicy p;
    p.applicationId = s.adApplicationId;
    p.fillRate = s.adFillRate;
    p.loadLatencySeconds = s.adLoadLatencySeconds;
    p.loadError = s.adLoadError;
    p.canShowRate = s.adCanShowRate;
    p.watchToEndRate = s.adWatchToEndRate;
    p.rewardedAdSeconds = s.rewardedAdSeconds;
    p.interstitialCloseAfterSeconds = s.interstitialCloseAfterSeconds;
    return p;
}

class SimBanner;
class SimFullScreen;

// Everything the network's objects share. The ads and banners it hands out keep a weak reference,
// so that they may outlive the network and then do nothing.
struct SimAdNetwork::Core {
    struct Item {
        // On the scale of `clock`; read in auto mode only, since deliver() hands items over
        // whatever their due time.
        double dueAt = 0;
        std::function<void()> run;
    };
    struct Shown {
        // Weak, so in interactive mode an ad the game has dropped can be gone while its run still
        // occupies the screen.
        std::weak_ptr<SimFullScreen> ad;
        bool rewarded = false;
        double startedAt = 0;
        double length = 0;
        // Set once the reward is scheduled, so that advance() cannot schedule it a second time.
        bool rewardQueued = false;
    };

    mutable std::mutex mutex;
    std::condition_variable wake;  // work for the thread, or stop
    std::condition_variable ran;   // the thread ran something
    AdPolicy policy;
    Delivery mode = Delivery::Manual;
    bool interactive = false;
    bool lockstep = false;
    std::uint64_t rng = 0;
    std::deque<AdOutcome> queue;
    std::deque<Item> held;                       // not yet handed to the thread
    std::deque<std::function<void()>> released;  // handed to the thread, in order
    // Both counts only grow; releasedCount - ranCount is what the thread was given and has not
    // finished, including the delivery it is running.
    std::uint64_t releasedCount = 0;
    std::uint64_t ranCount = 0;
    bool stop = false;
    double clock = 0;  // unscaled seconds seen through advance()
    int initialisations = 0;
    std::optional<Shown> shown;
    std::vector<std::weak_ptr<SimBanner>> banners;
    std::thread::id threadId;

    // A uniform number in [0, 1) from the network's own generator (never the game's, so that ads
    // do not change the game's chance).
    double draw() {
        std::uint64_t z = (rng += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        z ^= z >> 31;
        return static_cast<double>(z >> 11) * 0x1.0p-53;
    }
    AdOutcome takeOutcome() {
        if (!queue.empty()) {
            AdOutcome o = std::move(queue.front());
            queue.pop_front();
            return o;
        }
        AdOutcome o;
        o.fills = draw() < policy.fillRate;
        o.canShow = draw() < policy.canShowRate;
        o.watchToEnd = draw() < policy.watchToEndRate;
        return o;
    }
    // Locked: schedules a delivery `delay` unscaled seconds from now (auto mode), or holds it. In
    // lockstep the next advance() hands it over.
    void schedule(double delay, std::function<void()> run) {
        held.push_back({clock + std::max(0.0, delay), std::move(run)});
        if (mode == Delivery::Auto && !lockstep) releaseDue();
    }
    // Locked: hands the due deliveries to the thread, keeping their order; true when there were any.
    bool releaseDue() {
        bool any = false;
        for (auto it = held.begin(); it != held.end();) {
            if (it->dueAt <= clock + 1e-9) {
                released.push_back(std::move(it->run));
                ++releasedCount;
                it = held.erase(it);
                any = true;
            } else {
                ++it;
            }
        }
        if (any) wake.notify_all();
        return any;
    }
    // Locked (through `lock`): waits until everything handed to the thread has run.
    void waitForThread(std::unique_lock<std::mutex>& lock) {
        const std::uint64_t target = releasedCount;
        ran.wait(lock, [&] { return ranCount >= target; });
    }
    void scheduleShowEnd(const std::shared_ptr<SimFullScreen>& ad, bool rewarded, double length,
                         const AdOutcome& outcome, std::function<void()> onReward);
    void closed(const std::shared_ptr<SimFullScreen>& ad);
};

// A banner takes no outcome from the queue or the policy: once the load latency has passed it
// simply counts as loaded. The game's thread and the network's thread both touch its flags, hence
// the atomics.
class SimBanner : public BannerView {
  public:
    SimBanner(std::weak_ptr<SimAdNetwork::Core> core, BannerPosition position)
        : core_(std::move(core)), position_(position) {}
    void loadAd(const AdRequest&) override {
        auto core = core_.lock();
        if (!core) return;
        std::lock_guard lock(core->mutex);
        if (destroyed_) return;
        std::weak_ptr<SimBanner> self = self_;
        // The weak reference keeps a pending load from holding a dropped banner alive, and
        // destroyed_ is checked again because destroy() may come between the request and the
        // delivery.
        core->schedule(core->policy.loadLatencySeconds, [self] {
            if (auto b = self.lock(); b && !b->destroyed_) b->loaded_ = true;
        });
    }
    void destroy() override {
        destroyed_ = true;
        loaded_ = false;
    }
    BannerPosition position() const override { return position_; }
    bool loaded() const override { return loaded_; }
    bool destroyed() const { return destroyed_; }
    // Set by createBannerView() right after construction; while it is empty, a load would never
    // mark the banner loaded.
    std::weak_ptr<SimBanner> self_;

  private:
    std::weak_ptr<SimAdNetwork::Core> core_;
    BannerPosition position_;
    std::atomic<bool> loaded_{false};
    std::atomic<bool> destroyed_{false};
};

class SimFullScreen {
  public:
    SimFullScreen(std::weak_ptr<SimAdNetwork::Core> core, AdOutcome outcome)
        : core_(std::move(core)), outcome_(std::move(outcome)) {}
    virtual ~SimFullScreen() = default;
    bool canShowNow() const { return outcome_.canShow && !destroyed_ && !shown_; }
    void destroyNow() { destroyed_ = true; }
    const AdOutcome& outcome() const { return outcome_; }
    virtual void closedNow() {}
    virtual void openedNow() {}

  protected:
    // Starts the ad's run; false when it cannot be shown.
    bool start(const std::shared_ptr<SimFullScreen>& self, bool rewarded, std::function<void()> onReward) {
        auto core = core_.lock();
        if (!core || !canShowNow()) return false;
        {
            std::lock_guard lock(core->mutex);
            if (core->shown) return false;  // one full-screen ad at a time
            shown_ = true;
            const double length =
                rewarded ? core->policy.rewardedAdSeconds : core->policy.interstitialCloseAfterSeconds;
            core->shown = SimAdNetwork::Core::Shown{self, rewarded, core->clock, length, false};
            core->scheduleShowEnd(self, rewarded, length, outcome_, std::move(onReward));
        }
        // The ad covers the game from the show on (on the caller's thread, before any end of it).
        openedNow();
        return true;
    }
    std::weak_ptr<SimAdNetwork::Core> core_;
    AdOutcome outcome_;
    std::atomic<bool> destroyed_{false};
    std::atomic<bool> shown_{false};

  public:
    std::function<void()> onReward_;  // kept for the interactive run
};

// A full-screen ad of the format Interface (rewarded or interstitial): what both formats answer
// alike; each format adds only its show.
template <class Interface>
class SimFullScreenAd : public Interface,
                        public SimFullScreen,
                        public std::enable_shared_from_this<SimFullScreenAd<Interface>> {
  public:
    using SimFullScreen::SimFullScreen;
    bool canShowAd() const override { return canShowNow(); }
    void destroy() override { destroyNow(); }
    std::string responseInfo() const override { return outcome_.response; }
    void closedNow() override { this->OnAdFullScreenContentClosed.raise(); }
    void openedNow() override { this->OnAdFullScreenContentOpened.raise(); }
};

class SimRewarded : public SimFullScreenAd<RewardedAd> {
  public:
    using SimFullScreenAd::SimFullScreenAd;
    void show(std::function<void()> onReward) override {
        start(shared_from_this(), true, std::move(onReward));
    }
};

class SimInterstitial : public SimFullScreenAd<InterstitialAd> {
  public:
    using SimFullScreenAd::SimFullScreenAd;
    void show() override { start(shared_from_this(), false, {}); }
};

// Loads a full-screen ad of the kind Ad (rewarded or interstitial) for either load call: the next
// outcome decides whether it fills (a load that names no ad unit never does), and the callback hears
// the ad or the load error after the load latency, on the network's thread.
template <class Ad, class Callback>
void loadFullScreen(const std::shared_ptr<SimAdNetwork::Core>& core, const std::string& adUnitId,
                    Callback onLoaded) {
    std::lock_guard lock(core->mutex);
    AdOutcome outcome = core->takeOutcome();
    const double latency = core->policy.loadLatencySeconds;
    std::string error = outcome.error.empty() ? core->policy.loadError : outcome.error;
    if (adUnitId.empty()) {
        outcome.fills = false;
        error = SimAdNetwork::kNoAdUnit;
    }
    std::shared_ptr<Ad> ad = outcome.fills ? std::make_shared<Ad>(core, outcome) : nullptr;
    core->schedule(latency, [ad, error, onLoaded = std::move(onLoaded)] {
        if (!onLoaded) return;
        if (ad) {
            onLoaded(ad, nullptr);
        } else {
            onLoaded(nullptr, std::make_shared<LoadError>(error));
        }
    });
}

// Locked. Without a player the outcome decides: the reward (once or twice) at the end of the
// rewarded ad's length and the close right after it, a close half-way for a rewarded ad closed
// early, and the close of an interstitial as soon as it may be closed. With a player, advance()
// and closeShowing() decide.
void SimAdNetwork::Core::scheduleShowEnd(const std::shared_ptr<SimFullScreen>& ad, bool rewarded,
                                         double length, const AdOutcome& outcome,
                                         std::function<void()> onReward) {
    // Stored for advance(), which needs it when a player is watching; the lambda below carries its
    // own copy.
    ad->onReward_ = onReward;
    if (interactive) return;
    if (rewarded && outcome.watchToEnd) {
        const bool twice = outcome.rewardTwice;
        // The reward and the close share one due time, so their order rests on being scheduled in
        // this order. With a length of 5, both come due 5 seconds after the show.
        schedule(length, [onReward, twice] {
            if (!onReward) return;
            onReward();
            if (twice) onReward();
        });
        shown->rewardQueued = true;
        // A delivery of its own, so the ad still closes if the reward callback throws. Capturing
        // `this` is enough because the thread that runs it holds the Core.
        schedule(length, [this, ad] { closed(ad); });
    } else {
        // An abandoned rewarded ad of length 5 closes after 2.5 seconds without a reward; an
        // interstitial of length 2 closes after 2.
        schedule(rewarded ? length / 2 : length, [this, ad] { closed(ad); });
    }
}

// On the network's thread: the shown ad has been closed.
void SimAdNetwork::Core::closed(const std::shared_ptr<SimFullScreen>& ad) {
    {
        std::lock_guard lock(mutex);
        // Clears the screen only if this ad still has it, so a close cannot end another ad's run.
        if (shown && shown->ad.lock() == ad) shown.reset();
    }
    // After the lock is released and the screen is free, so a handler may load or show the next ad
    // from here.
    ad->closedNow();
}

SimAdNetwork::SimAdNetwork(AdPolicy policy, Delivery mode, std::uint64_t seed)
    : core_(std::make_shared<Core>()) {
    core_->policy = std::move(policy);
    core_->mode = mode;
    core_->rng = seed;
    // The thread shares ownership of the Core, so the state outlives each delivery that uses it.
    std::shared_ptr<Core> core = core_;
    std::thread thread([core] {
        std::unique_lock lock(core->mutex);
        for (;;) {
            core->wake.wait(lock, [&] { return core->stop || !core->released.empty(); });
            // Checked after the wait, so deliveries already released still run before the thread
            // stops.
            if (core->released.empty()) return;  // stopping, nothing left
            std::function<void()> run = std::move(core->released.front());
            core->released.pop_front();
            // A delivery may call back into the network, which would deadlock on a mutex still
            // held here.
            lock.unlock();
            try {
                run();
            } catch (...) {
                // A callback that fails must not stop the network; the game contains its own failures.
            }
            lock.lock();
            // Counted even when the delivery threw; otherwise deliver() would wait forever for its
            // target.
            ++core->ranCount;
            core->ran.notify_all();
        }
    });
    {
        std::lock_guard lock(core_->mutex);
        core_->threadId = thread.get_id();
    }
    thread_ = std::move(thread);
}

// Held deliveries are dropped, so their callbacks never run, while released ones finish before the
// join. It must not run on the network's own thread, which cannot join itself.
SimAdNetwork::~SimAdNetwork() {
    {
        std::lock_guard lock(core_->mutex);
        core_->stop = true;
        core_->held.clear();
    }
    core_->wake.notify_all();
    if (thread_.joinable()) thread_.join();
}

void SimAdNetwork::initialize(std::function<void()> onComplete) {
    std::lock_guard lock(core_->mutex);
    ++core_->initialisations;
    // Even with no delay the completion goes through the queue, so it runs on the network's thread
    // and not inside this call.
    core_->schedule(0, [onComplete = std::move(onComplete)] {
        if (onComplete) onComplete();
    });
}

std::shared_ptr<BannerView> SimAdNetwork::createBannerView(const std::string&, AdSize,
                                                           BannerPosition position) {
    auto banner = std::make_shared<SimBanner>(core_, position);
    banner->self_ = banner;
    std::lock_guard lock(core_->mutex);
    auto& list = core_->banners;
    // Prunes dropped and destroyed banners at each creation, so the list does not grow without
    // end; the rest keep their order.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const std::weak_ptr<SimBanner>& b) {
                                  auto live = b.lock();
                                  return !live || live->destroyed();
                              }),
               list.end());
    list.push_back(banner);
    return banner;
}

void SimAdNetwork::loadRewarded(const std::string& adUnitId, const AdRequest&,
                                engine::ads::RewardedLoadCallback onLoaded) {
    loadFullScreen<SimRewarded>(core_, adUnitId, std::move(onLoaded));
}

void SimAdNetwork::loadInterstitial(const std::string& adUnitId, const AdRequest&,
                                    engine::ads::InterstitialLoadCallback onLoaded) {
    loadFullScreen<SimInterstitial>(core_, adUnitId, std::move(onLoaded));
}

void SimAdNetwork::advance(double unscaledSeconds) {
    std::unique_lock lock(core_->mutex);
    core_->clock += std::max(0.0, unscaledSeconds);
    if (core_->shown && core_->interactive && core_->shown->rewarded && !core_->shown->rewardQueued &&
        core_->clock - core_->shown->startedAt + 1e-9 >= core_->shown->length) {
        core_->shown->rewardQueued = true;
        if (auto ad = core_->shown->ad.lock()) {
            const bool twice = ad->outcome().rewardTwice;
            core_->schedule(0, [onReward = ad->onReward_, twice] {
                if (!onReward) return;
                onReward();
                if (twice) onReward();
            });
        }
    }
    if (core_->mode != Delivery::Auto) return;
    if (!core_->lockstep) {
        core_->releaseDue();
        return;
    }
    // What the deliveries schedule with no delay comes due now as well, as it would at once
    // without lockstep. (On the network's own thread there is nothing to wait for: it would wait
    // for itself.)
    const bool ownThread = std::this_thread::get_id() == core_->threadId;
    while (core_->releaseDue() && !ownThread)
        core_->waitForThread(lock);
}

void SimAdNetwork::setMode(Delivery mode) {
    std::lock_guard lock(core_->mutex);
    core_->mode = mode;
    if (mode == Delivery::Auto && !core_->lockstep) core_->releaseDue();
}

void SimAdNetwork::setLockstep(bool lockstep) {
    std::lock_guard lock(core_->mutex);
    core_->lockstep = lockstep;
}

Delivery SimAdNetwork::mode() const {
    std::lock_guard lock(core_->mutex);
    return core_->mode;
}

void SimAdNetwork::setInteractive(bool interactive) {
    std::lock_guard lock(core_->mutex);
    core_->interactive = interactive;
}

std::size_t SimAdNetwork::queueOutcomes(const std::vector<AdOutcome>& outcomes) {
    std::lock_guard lock(core_->mutex);
    // Appended behind outcomes still waiting, and the returned size includes those.
    core_->queue.insert(core_->queue.end(), outcomes.begin(), outcomes.end());
    return core_->queue.size();
}

std::size_t SimAdNetwork::queuedOutcomes() const {
    std::lock_guard lock(core_->mutex);
    return core_->queue.size();
}

std::size_t SimAdNetwork::deliver() {
    std::unique_lock lock(core_->mutex);
    if (std::this_thread::get_id() == core_->threadId)
        throw std::logic_error("deliver() was called from the ad network's own thread");
    const std::size_t count = core_->held.size();
    for (auto& item : core_->held) {
        core_->released.push_back(std::move(item.run));
        ++core_->releasedCount;
    }
    core_->held.clear();
    core_->wake.notify_all();
    core_->waitForThread(lock);
    return count;
}

std::size_t SimAdNetwork::pending() const {
    std::lock_guard lock(core_->mutex);
    return core_->held.size() + static_cast<std::size_t>(core_->releasedCount - core_->ranCount);
}

const std::string& SimAdNetwork::applicationId() const {
    return core_->policy.applicationId;  // fixed at construction
}

int SimAdNetwork::initialisations() const {
    std::lock_guard lock(core_->mutex);
    return core_->initialisations;
}

std::optional<Showing> SimAdNetwork::showing() const {
    std::lock_guard lock(core_->mutex);
    if (!core_->shown) return std::nullopt;
    const auto& s = *core_->shown;
    Showing out;
    out.rewarded = s.rewarded;
    out.elapsed = core_->clock - s.startedAt;
    out.length = s.length;
    out.rewardEarned = s.rewarded && out.elapsed + 1e-9 >= s.length;
    // A rewarded ad can be closed at any moment, at the cost of its reward; an interstitial only
    // once its length has passed.
    out.closable = s.rewarded || out.elapsed + 1e-9 >= s.length;
    return out;
}

bool SimAdNetwork::closeShowing() {
    std::lock_guard lock(core_->mutex);
    if (!core_->shown || !core_->interactive) return false;
    const auto& s = *core_->shown;
    if (!s.rewarded && core_->clock - s.startedAt + 1e-9 < s.length) return false;
    // Taken before the reset, which destroys the record that `s` refers to.
    std::shared_ptr<SimFullScreen> ad = s.ad.lock();
    core_->shown.reset();
    // Queued behind a reward that advance() has already scheduled, so the reward arrives before
    // the close. Closing earlier clears `shown`, and advance() then finds nothing to reward.
    if (ad) core_->schedule(0, [ad] { ad->closedNow(); });
    return true;
}

std::vector<BannerState> SimAdNetwork::banners() const {
    std::lock_guard lock(core_->mutex);
    std::vector<BannerState> out;
    for (const auto& weak : core_->banners)
        if (auto b = weak.lock(); b && !b->destroyed()) out.push_back({b->position(), b->loaded()});
    return out;
}

int SimAdNetwork::adaptiveBannerHeight(int screenWidth, int screenHeight) {
    // Like the adaptive banners of phones: a tenth of the short side, between 50 and 90 pixels.
    const int shortSide = std::min(screenWidth, screenHeight);
    // A 720x1280 screen gives 72; 1080x1920 gives 108, cut to 90; 320x480 gives 32, raised to 50.
    return std::clamp(static_cast<int>(std::lround(shortSide * 0.1)), 50, 90);
}

// Null when the engine runs on another implementation; the pointer refers to the caller's object
// and passes no ownership.
SimAdNetwork* simulatedNetwork(engine::ads::AdNetwork& network) {
    return dynamic_cast<SimAdNetwork*>(&network);
}
const SimAdNetwork* simulatedNetwork(const engine::ads::AdNetwork& network) {
    return dynamic_cast<const SimAdNetwork*>(&network);
}

}  // namespace platform::sim
