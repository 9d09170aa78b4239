#pragma once
// Our simulated consent module and push service, behind the engine's interfaces (Consent.h,
// Push.h). Each delivers its completions and events on a thread of its own, as a real one would.
// In manual mode (automation, tests) every delivery waits until deliver() runs it; in auto mode
// (playing) it runs at once on the service's thread. What the consent module answers comes from
// ConsentAnswers (set by automation); the push service hands out one registration token per
// launch, which nothing ever writes to the log.
//
// The consent module runs on a simulated device with an identifier of its own. A request's debug
// geography applies only when its test-device list names that identifier: then the device counts
// as in (or out of) the European Economic Area, a form is available, and consent is required in
// the area until the player has answered the form. The player's answer is kept in the module's own
// file, so a later launch finds the consent obtained.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine/Consent.h"
#include "engine/Push.h"
#include "platform/sim/SimAdNetwork.h"

namespace platform::sim {

// The file in the game's data folder where the consent module keeps the player's answer.
inline constexpr const char* kConsentAnswerFile = "consent-answer";

// Deliveries on one thread of their own, held or at once.
class ServiceThread {
  public:
    explicit ServiceThread(Delivery mode);
    ~ServiceThread();
    ServiceThread(const ServiceThread&) = delete;
    ServiceThread& operator=(const ServiceThread&) = delete;

    void post(std::function<void()> run);
    // Runs every held delivery now, in order, on the thread; returns how many ran once all have.
    // What they post in turn waits for the next call. Not to be called from the thread itself.
    std::size_t deliver();
    std::size_t pending() const;
    void setMode(Delivery mode);
    Delivery mode() const;

  private:
    void loop();
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable ran_;
    std::deque<std::function<void()>> held_;
    std::deque<std::function<void()>> released_;
    std::uint64_t releasedCount_ = 0;
    std::uint64_t ranCount_ = 0;
    Delivery mode_;
    bool stop_ = false;
    std::thread thread_;
};

// What the consent module answers next (until set again).
struct ConsentAnswers {
    bool updateOk = true;
    bool available = true;
    bool formOk = true;
    int status = 1;  // not required
    bool showOk = true;
    std::string error;  // the message of a failure; a default names the step
};

class SimConsentModule final : public engine::consent::ConsentModule,
                               public std::enable_shared_from_this<SimConsentModule> {
  public:
    explicit SimConsentModule(Delivery mode);

    void update(const engine::consent::RequestParameters& request,
                engine::consent::Completion onUpdated) override;
    bool isConsentFormAvailable() const override;
    void loadForm(engine::consent::FormCompletion onLoaded) override;
    engine::consent::ConsentStatus consentStatus() const override;

    void setAnswers(const ConsentAnswers& answers);
    ConsentAnswers answers() const;
    // The simulated device's identifier; empty (the default) is a device no test list names.
    void setDevice(std::string id);
    std::string device() const;
    // Keeps the player's answer in `file` from now on, and reads the one kept there before.
    void keepAnswerIn(std::filesystem::path file);
    // The answer the player gave (true: accepted), if any, on this device.
    std::optional<bool> storedAnswer() const;
    // The request of the last update (what the game asked for).
    std::optional<engine::consent::RequestParameters> lastRequest() const;
    int updates() const;
    int formLoads() const;
    int formShows() const;
    // The window's player answers the form: a shown form waits for this when interactive.
    void setInteractive(bool interactive);
    bool formShowing() const;
    // The player accepts or declines; either way the consent is answered (status obtained).
    bool answerForm(bool accepted);
    ServiceThread& thread() { return thread_; }

  private:
    friend class SimConsentForm;
    void show(engine::consent::Completion onShown);
    void answered(bool accepted);  // with mutex_ held
    mutable std::mutex mutex_;
    std::string device_;
    std::filesystem::path answerFile_;
    std::optional<bool> answer_;
    ConsentAnswers answers_;
    engine::consent::ConsentStatus status_ = engine::consent::ConsentStatus::Unknown;
    bool available_ = false;
    std::optional<engine::consent::RequestParameters> lastRequest_;
    int updates_ = 0, loads_ = 0, shows_ = 0;
    bool interactive_ = false;
    engine::consent::Completion waitingShow_;
    ServiceThread thread_;  // last: its thread ends before the rest goes
};

class SimPushService final : public engine::push::PushService {
  public:
    SimPushService(Delivery mode, std::uint64_t seed);
    ~SimPushService() override;

    // Registers: the token follows on the service's thread.
    void start() override;
    // A message arrives, from `sender` or naming none.
    void receive(std::optional<std::string> sender);
    bool tokenHandedOut() const;
    ServiceThread& thread() { return thread_; }

  private:
    std::string token_;  // never logged
    mutable std::mutex mutex_;
    bool handedOut_ = false;
    ServiceThread thread_;
};

}  // namespace platform::sim
