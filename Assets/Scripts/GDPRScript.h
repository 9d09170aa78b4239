#pragma once
// GDPRScript: the privacy-consent flow at start. At its first frame it asks the consent module to
// update the consent information (debug geography: the European Economic Area, the build's test
// device); when a form is available it loads it, and while the status says consent is required it
// shows it, loading it again after each showing. Every error is one error line and ends the flow.
//
// The completions come on the module's thread and only post the step that handles them through the
// engine's door; each step runs on the frame loop at the start of the next frame. The steps need
// nothing of the component: the flow's state (the loaded form) lives in a shared object that the
// posted steps hold, so a completion that arrives after the player has left the scene still ends
// the flow.
#include <memory>

#include "engine/Component.h"
#include "engine/Consent.h"

class GDPRScript : public engine::Component {
    CORRE_COMPONENT(GDPRScript)
  public:
    struct Flow;

    void onFirstFrame() override;
    void describe(engine::FieldTable& t) override;
    // The last form that loaded, if any.
    std::shared_ptr<engine::consent::ConsentForm> consentForm() const;

  private:
    std::shared_ptr<Flow> flow_;
};
