#pragma once
// SlotManager: one row of the leaderboard: the place, a gold, silver or bronze marker for the first
// three, "@" and the handle, the score and the player's picture, which the row downloads itself.
//
// The picture is untrusted: an answer larger than kMaxPictureBytes, or a picture larger than
// kMaxPictureSide pixels on either side (checked before it is decoded), or bytes that are not a
// PNG or JPEG picture leave the row without a picture.
#include <cstdint>
#include <string>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/UI.h"

class SlotManager : public engine::Component {
    CORRE_COMPONENT(SlotManager)
  public:
    static constexpr std::size_t kMaxPictureBytes = 1 << 20;
    static constexpr int kMaxPictureSide = 1024;

    engine::Ref<engine::Text> rank;
    engine::Ref<engine::Image> profilePicture;
    engine::Ref<engine::SceneObject> gold;
    engine::Ref<engine::SceneObject> silver;
    engine::Ref<engine::SceneObject> bronze;
    engine::Ref<engine::Text> user;
    engine::Ref<engine::Text> score;
    engine::Ref<engine::SceneObject> watchButton;  // "Ver": shown for a row whose run can be watched

    void SetSlot(std::int32_t rankValue, const std::string& profile, const std::string& name,
                 std::int32_t scoreValue);

    // The row's kept run log, when the board answer names one: the button shows only for a log of
    // this game's version whose address holds a run key; pressing it fetches the log from the
    // configured score service and opens the watch screen.
    void SetRun(const std::string& runUrl, const std::string& runVersion);
    void WatchRun();

    void onEnable() override;
    void onDestroy() override;
    void describe(engine::FieldTable& t) override;

  private:
    engine::Sequence LoadImage(std::string url);
    engine::Sequence FetchRun(std::string url);
    std::string runAddress_;  // where the row's run log is fetched from; "" for none
    std::string picture_;     // the run-time picture this row made, dropped with the row
    std::string url_;         // the picture's address
    bool fetched_ = false;    // its download has completed (well or not)
};
