#include "GDPRScript.h"

#include "engine/Consent.h"
#include "engine/Engine.h"
#include "engine/Settings.h"

using engine::consent::ConsentForm;
using engine::consent::ConsentModule;
using engine::consent::ConsentStatus;
using engine::consent::FormError;

// Every step runs on the frame loop: a completion, on the module's thread, only posts the step that
// handles it through the engine's door (as a take without an event of its own, since the flow
// changes nothing of a run), and the frame loop runs it at the start of its next frame.
struct GDPRScript::Flow : std::enable_shared_from_this<GDPRScript::Flow> {
    // Weak: the module's held completions hold the flow, and the flow must not keep the module.
    std::weak_ptr<ConsentModule> module;
    // Weak as well: the door's pending takes hold the flow.
    std::weak_ptr<engine::OutsideDoor> door;
    engine::Log* log = nullptr;  // the engine's, which the door's takes never outlive
    std::shared_ptr<ConsentForm> _consentForm;

    template <class Step>
    void post(Step step) {
        if (auto d = door.lock())
            d->post(engine::OutsideDoor::kNoEvent, [step = std::move(step)] {
                step();
                return true;
            });
    }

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
                self->post([self, form = std::move(form), error] { self->OnLoadConsentForm(form, error); });
            });
    }

    void OnLoadConsentForm(const std::shared_ptr<ConsentForm>& form, const std::optional<FormError>& error) {
        if (error) {
            log->error(error->text());
            return;
        }
        _consentForm = form;
        auto m = module.lock();
        if (!m || m->consentStatus() != ConsentStatus::Required || !form) return;
        form->show([self = shared_from_this()](std::optional<FormError> shown) {
            self->post([self, shown] { self->OnShowForm(shown); });
        });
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
    const std::shared_ptr<ConsentModule>& module = engine().sharedService<engine::consent::ConsentModule>();
    if (!module) return;
    engine::consent::DebugSettings debug;
    debug.geography = engine::consent::DebugGeography::EEA;
    debug.testDeviceHashedIds = {engine().settings().consentTestDevice};
    engine::consent::RequestParameters request;
    request.tagForUnderAgeOfConsent = false;
    request.debugSettings = debug;
    flow_ = std::make_shared<Flow>();
    flow_->module = module;
    flow_->door = engine().outsideDoor();
    flow_->log = &log();
    module->update(request, [flow = flow_](std::optional<FormError> error) {
        flow->post([flow, error] { flow->OnConsentInfoUpdated(error); });
    });
}

std::shared_ptr<ConsentForm> GDPRScript::consentForm() const {
    return flow_ ? flow_->_consentForm : nullptr;
}

void GDPRScript::describe(engine::FieldTable& t) {
    t.computed("_consentForm", [this] { return engine::Json(consentForm() != nullptr); });
}
