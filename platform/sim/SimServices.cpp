#include "platform/sim/SimServices.h"
#include "engine/Consent.h"
#include "engine/Push.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

namespace platform::sim {

using engine::consent::ConsentStatus;
using engine::consent::FormError;

// --- ServiceThread --------------------------------------------------------------------------------

ServiceThread::ServiceThread(Delivery mode) : mode_(mode), thread_([this] { loop(); }) {}

// Released deliveries still run before the join; held ones are discarded unrun. It must be called
// from another thread, since a thread cannot join itself.
ServiceThread::~ServiceThread() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void ServiceThread::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || !released_.empty(); });
        // Leaves only when the queue is empty, so stopping does not lose released work.
        if (released_.empty() && stop_) return;
        auto run = std::move(released_.front());
        released_.pop_front();
        // Deliveries take the service's own mutex and may post again, so this one must be free
        // while they run.
        lock.unlock();
        run();
        lock.lock();
        ++ranCount_;
        ran_.notify_all();
    }
}

void ServiceThread::post(std::function<void()> run) {
    std::lock_guard lock(mutex_);
    if (mode_ == Delivery::Manual) {
        held_.push_back(std::move(run));
        return;
    }
    released_.push_back(std::move(run));
    ++releasedCount_;
    wake_.notify_all();
}

std::size_t ServiceThread::deliver() {
    std::unique_lock lock(mutex_);
    // Called from the thread itself, the wait below could never end.
    if (std::this_thread::get_id() == thread_.get_id())
        throw std::logic_error("deliver() was called from the service's own thread");
    const std::size_t count = held_.size();
    for (auto& run : held_) {
        released_.push_back(std::move(run));
        ++releasedCount_;
    }
    held_.clear();
    // Also covers work released before this call, though the returned count leaves that out. Posts
    // made by the deliveries in manual mode fall outside it.
    const std::uint64_t target = releasedCount_;
    wake_.notify_all();
    ran_.wait(lock, [&] { return ranCount_ >= target; });
    return count;
}

std::size_t ServiceThread::pending() const {
    std::lock_guard lock(mutex_);
    // A delivery still running counts as pending, since ranCount_ rises only after it returns.
    return held_.size() + static_cast<std::size_t>(releasedCount_ - ranCount_);
}

void ServiceThread::setMode(Delivery mode) {
    std::lock_guard lock(mutex_);
    // Applies to later posts; what is already held stays there until deliver().
    mode_ = mode;
}

Delivery ServiceThread::mode() const {
    std::lock_guard lock(mutex_);
    return mode_;
}

// --- Consent --------------------------------------------------------------------------------------

namespace {
// A configured error text replaces the step's default message. The code tells the steps apart: 1
// for the update, 2 for loading the form, 3 for showing it.
FormError errorOf(const ConsentAnswers& a, int code, const char* step) {
    return {code, a.error.empty() ? std::string(step) : a.error};
}
}  // namespace

// Holds the module weakly: once the module is gone, show() does nothing and its callback is not
// called.
class SimConsentForm final : public engine::consent::ConsentForm {
  public:
    explicit SimConsentForm(std::weak_ptr<SimConsentModule> module) : module_(std::move(module)) {}
    void show(engine::consent::Completion onShown) override {
        if (auto m = module_.lock()) m->show(std::move(onShown));
    }

  private:
    std::weak_ptr<SimConsentModule> module_;
};

SimConsentModule::SimConsentModule(Delivery mode) : thread_(mode) {}

void SimConsentModule::update(const engine::consent::RequestParameters& request,
                              engine::consent::Completion onUpdated) {
    std::lock_guard lock(mutex_);
    ++updates_;
    lastRequest_ = request;
    // The debug settings are for test devices only: a list that does not name this one leaves the
    // module answering as it would anywhere.
    const auto& debug = request.debugSettings;
    const auto& ids = debug.testDeviceHashedIds;
    const bool debugApplies = debug.geography != engine::consent::DebugGeography::Disabled &&
                              !device_.empty() && std::find(ids.begin(), ids.end(), device_) != ids.end();
    const bool inArea = debug.geography == engine::consent::DebugGeography::EEA;
    thread_.post([this, debugApplies, inArea, onUpdated = std::move(onUpdated)] {
        std::optional<FormError> error;
        {
            std::lock_guard inner(mutex_);
            if (answers_.updateOk && debugApplies) {
                available_ = true;
                status_ = !inArea   ? ConsentStatus::NotRequired
                          : answer_ ? ConsentStatus::Obtained
                                    : ConsentStatus::Required;
            } else if (answers_.updateOk) {
                available_ = answers_.available;
                status_ = static_cast<ConsentStatus>(answers_.status);
            } else {
                error = errorOf(answers_, 1, "The consent information could not be updated");
            }
        }
        if (onUpdated) onUpdated(error);
    });
}

bool SimConsentModule::isConsentFormAvailable() const {
    std::lock_guard lock(mutex_);
    return available_;
}

void SimConsentModule::loadForm(engine::consent::FormCompletion onLoaded) {
    std::lock_guard lock(mutex_);
    ++loads_;
    // Empty unless a shared_ptr owns the module, and a form made from it could then never be
    // shown.
    std::weak_ptr<SimConsentModule> self = weak_from_this();
    thread_.post([this, self, onLoaded = std::move(onLoaded)] {
        std::optional<FormError> error;
        {
            std::lock_guard inner(mutex_);
            if (!answers_.formOk) error = errorOf(answers_, 2, "The consent form could not be loaded");
        }
        if (!onLoaded) return;
        if (error) {
            onLoaded(nullptr, error);
        } else {
            onLoaded(std::make_shared<SimConsentForm>(self), std::nullopt);
        }
    });
}

ConsentStatus SimConsentModule::consentStatus() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void SimConsentModule::show(engine::consent::Completion onShown) {
    std::lock_guard lock(mutex_);
    ++shows_;
    if (!answers_.showOk) {
        const FormError error = errorOf(answers_, 3, "The consent form could not be shown");
        thread_.post([onShown = std::move(onShown), error] {
            if (onShown) onShown(error);
        });
        return;
    }
    if (interactive_) {
        // The form stays up until the player answers it in the window.
        waitingShow_ = std::move(onShown);
        return;
    }
    thread_.post([this, onShown = std::move(onShown)] {
        {
            std::lock_guard inner(mutex_);
            answered(true);  // the player has answered
        }
        if (onShown) onShown(std::nullopt);
    });
}

bool SimConsentModule::answerForm(bool accepted) {
    std::lock_guard lock(mutex_);
    if (!waitingShow_) return false;
    answered(accepted);
    thread_.post([onShown = std::move(waitingShow_)] { onShown(std::nullopt); });
    waitingShow_ = nullptr;
    return true;
}

namespace {
// The answer file: one line, "accepted" or "declined".
std::optional<bool> readAnswer(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string word;
    if (!(in >> word)) return std::nullopt;
    if (word == "accepted") return true;
    if (word == "declined") return false;
    return std::nullopt;
}
void writeAnswer(const std::filesystem::path& file, bool accepted) {
    // Written beside and renamed over, so a crash never leaves half an answer.
    std::error_code ec;
    std::filesystem::path temporary = file;
    temporary += ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << (accepted ? "accepted" : "declined") << '\n';
        if (!out.flush()) return;
    }
    std::filesystem::rename(temporary, file, ec);
}
}  // namespace

void SimConsentModule::answered(bool accepted) {
    status_ = ConsentStatus::Obtained;
    answers_.status = static_cast<int>(status_);
    answer_ = accepted;
    if (!answerFile_.empty()) writeAnswer(answerFile_, accepted);
}

void SimConsentModule::setDevice(std::string id) {
    std::lock_guard lock(mutex_);
    device_ = std::move(id);
}
std::string SimConsentModule::device() const {
    std::lock_guard lock(mutex_);
    return device_;
}
void SimConsentModule::keepAnswerIn(std::filesystem::path file) {
    std::lock_guard lock(mutex_);
    answerFile_ = std::move(file);
    if (auto kept = readAnswer(answerFile_)) answer_ = kept;
}
std::optional<bool> SimConsentModule::storedAnswer() const {
    std::lock_guard lock(mutex_);
    return answer_;
}

void SimConsentModule::setAnswers(const ConsentAnswers& answers) {
    std::lock_guard lock(mutex_);
    // Changes no current status or availability; the next update() brings those in.
    answers_ = answers;
}
ConsentAnswers SimConsentModule::answers() const {
    std::lock_guard lock(mutex_);
    return answers_;
}
std::optional<engine::consent::RequestParameters> SimConsentModule::lastRequest() const {
    std::lock_guard lock(mutex_);
    return lastRequest_;
}
int SimConsentModule::updates() const {
    std::lock_guard lock(mutex_);
    return updates_;
}
int SimConsentModule::formLoads() const {
    std::lock_guard lock(mutex_);
    return loads_;
}
int SimConsentModule::formShows() const {
    std::lock_guard lock(mutex_);
    return shows_;
}
void SimConsentModule::setInteractive(bool interactive) {
    std::lock_guard lock(mutex_);
    interactive_ = interactive;
}
bool SimConsentModule::formShowing() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(waitingShow_);
}

// --- Push -----------------------------------------------------------------------------------------

SimPushService::SimPushService(Delivery mode, std::uint64_t seed) : thread_(mode) {
    // The token depends on the seed alone, so the same seed gives the same token in each run.
    std::mt19937_64 gen(seed ^ 0x70757368746f6bULL);
    char hex[17];
    // Four values padded to 16 hex digits make a token of 64 characters; the buffer's 17th place
    // is for the terminating zero.
    for (int i = 0; i < 4; ++i) {
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(gen()));
        token_ += hex;
    }
}

// thread_ is the last member, so it is joined while the token, the mutex and the inherited events
// still exist.
SimPushService::~SimPushService() = default;

void SimPushService::start() {
    thread_.post([this] {
        {
            // The flag is set before the event, so a handler already sees tokenHandedOut() as
            // true, and the lock ends first, so that call cannot deadlock.
            std::lock_guard lock(mutex_);
            handedOut_ = true;
        }
        TokenReceived.raise(this, engine::push::TokenReceivedEventArgs{token_});
    });
}

void SimPushService::receive(std::optional<std::string> sender) {
    thread_.post([this, sender = std::move(sender)] {
        engine::push::MessageReceivedEventArgs e;
        // A message without a sender arrives with an empty `from`, the same as one whose sender is
        // an empty string.
        e.message.from = sender.value_or("");
        MessageReceived.raise(this, e);
    });
}

bool SimPushService::tokenHandedOut() const {
    std::lock_guard lock(mutex_);
    return handedOut_;
}

}  // namespace platform::sim
