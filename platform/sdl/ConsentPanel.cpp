#include "platform/sdl/ConsentPanel.h"

#include "engine/Consent.h"
#include "platform/sim/SimServices.h"

namespace platform::sdl {

namespace {
constexpr engine::Color kInk{0.22f, 0.12f, 0.3f, 1};
constexpr engine::Color kWhite{1, 1, 1, 1};
}  // namespace

std::shared_ptr<sim::SimConsentModule> ConsentPanel::showing(const engine::Engine& engine) {
    auto module = std::dynamic_pointer_cast<sim::SimConsentModule>(
        engine.sharedService<engine::consent::ConsentModule>());
    return module && module->formShowing() ? module : nullptr;
}

void ConsentPanel::draw(Renderer& r, const CanvasMapping& m) {
    r.overlayFill({0, 0, 1280, 720}, {0.05f, 0.05f, 0.12f, 0.7f}, m);
    r.overlayPicture("panel", kPanel, m);
    r.overlayText("Tu privacidad", {kPanel.x, kPanel.y + 24, kPanel.w, 70}, 48, kInk, false, m);
    r.overlayText("Usamos datos de este equipo para\nmostrarte anuncios. ¿Nos das\ntu consentimiento?",
                  {kPanel.x + 20, kPanel.y + 110, kPanel.w - 40, 160}, 27, kInk, false, m);
    // These are the same rectangles that click tests. They do not overlap (x 370 to 610 and 670 to
    // 910), so one click gives at most one answer.
    for (const auto& [rect, label] : {std::pair{kAccept, "Aceptar"}, std::pair{kDecline, "Rechazar"}}) {
        r.overlayPicture("button", rect, m);
        r.overlayText(label, rect, 34, kWhite, true, m);
    }
}

bool ConsentPanel::click(const engine::Engine& engine, Point canvas) {
    auto module = showing(engine);
    if (!module) return false;
    if (kAccept.contains(canvas.x, canvas.y)) module->answerForm(true);
    if (kDecline.contains(canvas.x, canvas.y)) module->answerForm(false);
    return true;
}

}  // namespace platform::sdl
