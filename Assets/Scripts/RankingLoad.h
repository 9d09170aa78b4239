#pragma once
// RankingLoad: fills the leaderboard panel. Each time the panel is shown it shows the stored
// message and asks the score client for the leaderboard; each answer shows its message (stored when
// it changed) and rebuilds the rows from the row template, one SlotManager per entry of
// "top_scores", in the order given. The rows are laid out one below the other from the template's
// place, `rowHeight` canvas pixels apart; rows beyond `visibleRows` are kept but not shown.
//
// An entry whose "ranking" or "score" is not a 32-bit integer ends the handling of that answer
// there: the rows before it stay, the row made for it stays as the template made it, and the
// loading indicator stays up.
#include "engine/Component.h"
#include "engine/Json.h"
#include "engine/Ref.h"
#include "engine/Scene.h"
#include "engine/UI.h"

class RankingLoad : public engine::Component {
    CORRE_COMPONENT(RankingLoad)
  public:
    const engine::Template* slot = nullptr;
    engine::Ref<engine::SceneObject> content;
    engine::Ref<engine::Text> text;
    engine::Ref<engine::SceneObject> loading;
    float rowHeight = 64;
    int visibleRows = 5;

    void LoadJSONSlots(const engine::Json& leaderboard);

    void onCreate() override;
    void onEnable() override;
    void onFirstFrame() override;
    void onDestroy() override;
    void describe(engine::FieldTable& t) override;

  private:
    engine::Connection loadedConnection_;  // the score client's OnJsonLodaded
};
