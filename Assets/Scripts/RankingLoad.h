#pragma once
// RankingLoad: fills the leaderboard panel. Each time the panel is shown it shows the stored
// message and asks the score client for the leaderboard; each answer shows its message (stored when
// it changed) and rebuilds the rows from the row template, one SlotManager per entry of
// "top_scores", in the order given. The rows are laid out one below the other from the template's
// place, `rowHeight` canvas pixels apart; `visibleRows` of them are shown at a time, from
// `firstRow` (0 after each answer), and scrolling shows others. A row outside that window is built
// hidden and stays cheap: it is not laid out and does not fetch its picture until it is shown.
//
// An entry whose "ranking" or "score" is not a 32-bit integer ends the handling of that answer
// there: the rows before it stay, the row made for it stays as the template made it, and the
// loading indicator stays up.
#include "engine/Component.h"
#include "engine/Json.h"
#include "engine/Ref.h"
#include "engine/Scene.h"
#include "engine/UI.h"

#include <vector>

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
    // Shows the rows from firstRow + delta on (kept within the rows there are).
    void ScrollRows(int delta);
    void ScrollUp() { ScrollRows(-visibleRows); }
    void ScrollDown() { ScrollRows(visibleRows); }
    int firstRow() const { return firstRow_; }

    void onCreate() override;
    void onEnable() override;
    void onFirstFrame() override;
    void onDestroy() override;
    void describe(engine::FieldTable& t) override;

  private:
    void place(std::size_t index, int slot);
    int firstRow_ = 0;
    // The rows of the last answer in order, and the place each is laid out at (-1: not yet).
    std::vector<engine::Ref<engine::SceneObject>> rows_;
    std::vector<int> placed_;
    engine::Connection loadedConnection_;  // the score client's OnJsonLodaded
};
