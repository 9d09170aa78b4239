#pragma once
// The consent module of the advertising service, as the game asks it: update the consent
// information with a request, tell whether a form is available, load the form, read the consent
// status, show a loaded form. Completions come on the module's own thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine::consent {

enum class DebugGeography { Disabled = 0, EEA = 1, NotEEA = 2 };

struct DebugSettings {
    DebugGeography geography = DebugGeography::Disabled;
    std::vector<std::string> testDeviceHashedIds;
};

struct RequestParameters {
    bool tagForUnderAgeOfConsent = false;
    DebugSettings debugSettings;
};

// What went wrong, with its text form for the log.
struct FormError {
    int code = 0;
    std::string message;
    std::string text() const { return "FormError(" + std::to_string(code) + "): " + message; }
};

// Undetermined 0, not required 1, required 2, obtained 3.
enum class ConsentStatus { Unknown = 0, NotRequired = 1, Required = 2, Obtained = 3 };

using Completion = std::function<void(std::optional<FormError>)>;

class ConsentForm {
  public:
    virtual ~ConsentForm() = default;
    virtual void show(Completion onShown) = 0;
};

using FormCompletion = std::function<void(std::shared_ptr<ConsentForm>, std::optional<FormError>)>;

class ConsentModule {
  public:
    virtual ~ConsentModule() = default;
    virtual void update(const RequestParameters& request, Completion onUpdated) = 0;
    virtual bool isConsentFormAvailable() const = 0;
    virtual void loadForm(FormCompletion onLoaded) = 0;
    virtual ConsentStatus consentStatus() const = 0;
};

}  // namespace engine::consent
