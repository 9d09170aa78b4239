/*
 * Runs the consent flow as a chain of completions: update, load, show, then load again. Each
 * completion holds the shared Flow, while the Flow holds the module only weakly, so the chain
 * stops quietly once the module is gone. The component keeps the Flow too, just to report the last
 * loaded form.
 */
#include "GDPRScript.h"

#include <mutex>

#include "engine/Engine.h"

using engine::consent::ConsentForm;
using engine::consent::ConsentModule;
using engine::consent::ConsentStatus;
using engine::consent::FormError;

struct GDPRScript::Flow : std::enable_shared_from_this<GDPRScript::Flow> {
    // Weak: the module's held completions hold the flow, and the flow must not keep the module.
    std::weak_ptr<ConsentModule> module;
    engine::Log* log = nullptr;
    mutable std::mutex mutex;
    std::shared_ptr<ConsentForm> _consentForm;

    void OnConsentInfoUpdated(const std::optional<FormError>& error) {
        if (error) {
            log->error(error->text());
            return;
        }
        if (auto m = module.lock(); m && m->isConsentFormAvailable()) LoadConsentForm();
    }

    void LoadConsentForm() {
        auto m = module.lock();
        if (!m) return;
        m->loadForm(
            [self = shared_from_this()](std::shared_ptr<ConsentForm> form, std::optional<FormError> error) {
                self->OnLoadConsentForm(std::move(form), error);
            });
    }

    void OnLoadConsentForm(std::shared_ptr<ConsentForm> form, const std::optional<FormError>& error) {
        if (error) {
            log->error(error->text());
            return;
        }
        {
            // Guards the form against consentForm(), which may read it from another thread; the
            // lock is released before show, so no module call runs under it.
            std::lock_guard lock(mutex);
            _consentForm = form;
        }
        auto m = module.lock();
        // This check ends the load and show cycle: once the status is no longer Required, the
        // reloaded form is stored but not shown.
        if (!m || m->consentStatus() != ConsentStatus::Required || !form) return;
        form->show([self = shared_from_this()](std::optional<FormError> shown) { self->OnShowForm(shown); });
    }

    void OnShowForm(const std::optional<FormError>& error) {
        if (error) {
            log->error(error->text());
            return;
        }
        LoadConsentForm();
    }
};

void GDPRScript::onFirstFrame() {
    const std::shared_ptr<ConsentModule>& module = engine().consentModule();
    if (!module) return;
    engine::consent::DebugSettings debug;
    debug.geography = engine::consent::DebugGeography::EEA;
    debug.testDeviceHashedIds = {engine().settings().consentTestDevice};
    engine::consent::RequestParameters request;
    request.tagForUnderAgeOfConsent = false;
    request.debugSettings = debug;
    flow_ = std::make_shared<Flow>();
    flow_->module = module;
    // Set before update, since its completion may log an error from another thread.
    flow_->log = &log();
    module->update(request,
                   [flow = flow_](std::optional<FormError> error) { flow->OnConsentInfoUpdated(error); });
}

std::shared_ptr<ConsentForm> GDPRScript::consentForm() const {
    // No Flow exists before the first frame, or when the engine has no consent module.
    if (!flow_) return nullptr;
    std::lock_guard lock(flow_->mutex);
    return flow_->_consentForm;
}

void GDPRScript::describe(engine::FieldTable& t) {
    t.computed("_consentForm", [this] { return engine::Json(consentForm() != nullptr); });
}
