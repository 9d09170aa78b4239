#pragma once
// MenuManager: the controller of the menu scene (scene 0). It loads the game scene in the
// background from the menu's first frame and lets it take over when the player presses play, shows
// the main banner, applies and toggles the sound switches, opens and closes the leaderboard panel
// (with its banner and an interstitial), shows the version panel when the installation is outdated,
// opens the store page, and shows the loading overlay and the advertisement-failed panel in answer
// to the ad manager's events. It also carries the player name entry and the reward box's display.
//
// The ad manager's handlers (EnableLoading, DisableLoading, RewardAddFailedToLoad) may be called off
// the frame loop: they only set request flags, which the per-frame update serves.
#include <memory>
#include <string>
#include <vector>

#include "SoundSwitches.h"
#include "engine/Audio.h"
#include "engine/Component.h"
#include "engine/Engine.h"
#include "engine/Event.h"
#include "engine/Regex.h"
#include "engine/RequestFlag.h"
#include "engine/UI.h"

class AdsManager;
class ScoreAPI;

class MenuManager : public engine::Component, public SoundSwitches {
    CORRE_COMPONENT(MenuManager)
  public:
    engine::Ref<engine::SceneObject> bgImage;
    engine::Ref<engine::SceneObject> rankingPanel;
    engine::Ref<engine::SceneObject> awardPanel0;
    engine::Ref<engine::SceneObject> awardPanel1;
    engine::Ref<engine::SceneObject> awardPanel2;
    engine::Ref<engine::SceneObject> awardPanel3;
    engine::Ref<engine::SceneObject> box;
    engine::Ref<engine::SceneObject> timeText;
    engine::Ref<engine::Image> adImage;
    engine::Ref<engine::Image> closedBox;
    engine::Ref<engine::Image> openBox;
    engine::Ref<engine::Text> boxText;
    std::vector<std::string> boxes;
    engine::Ref<engine::Button> boxButton;
    engine::Ref<engine::SceneObject> adQuestionPanel;
    engine::Event<> OnBoxOpen;
    engine::Ref<engine::SceneObject> alreadyRewarded;
    engine::Ref<engine::Image> heart;
    engine::Ref<engine::Image> coin;
    engine::Ref<engine::Image> baby;
    engine::Ref<engine::Image> shield;
    engine::Ref<engine::AudioSource> suprise;
    engine::Ref<engine::SceneObject> nameGO;
    engine::Ref<engine::SceneObject> closeButton;
    engine::Ref<engine::SceneObject> objectIF;
    engine::Ref<engine::Text> nameLabel;
    engine::Ref<engine::InputField> nameInputField;
    engine::Ref<engine::Text> namePanelLabel;
    engine::Ref<engine::Text> inputFieldText;
    engine::Ref<engine::Button> readyButton;
    engine::Ref<engine::Button> fieldButton;
    engine::Ref<engine::SceneObject> versionGO;
    engine::Ref<engine::SceneObject> adFailed;
    engine::Ref<engine::SceneObject> loadingBG;
    engine::Ref<engine::SceneObject> loading;

    int gameScene = 1;

    // Controls and handlers (4.1).
    void StartGame();
    void ToggleAudio();
    void ToggleMusic();
    void ToggleRanking();
    void ToggleVersion();
    void CheckVersion() { ToggleVersion(); }
    void GoToStore();
    void EnableLoading() { needToShowLoad.set(); }
    void DisableLoading() { needToHideLoad.set(); }
    void RewardAddFailedToLoad() { needToShowFail.set(); }
    void EnableLoad();
    void DisableLoad();
    void ToggleAdFailed();

    // Name entry (4.2).
    void ToggleName();
    void ToggleField();
    void InputFieldEndEdit(engine::InputField& field);
    void NameReady();
    // Whether an entry (after its one leading "@" has been removed) is a valid name.
    bool NameMatches(const std::string& name) const;

    // Reward box display (4.3).
    void RewardReady();
    void RewardReamingTime(float time);
    void UpdateTimer(float time);
    void ToggleAdQuestionPanel();
    void OpenBox();
    void ToggleActiveReward();
    void DisableBackground();
    void ToggleRewardExplanaton(int reward);
    void DisableAwards();
    // The countdown text of t seconds: minutes and seconds, each at least two digits ("14:59").
    static std::string CountdownText(double seconds);

    void onCreate() override;
    void onFirstFrame() override;
    void onFrame() override;
    void onDisable() override;
    void onDestroy() override;
    void describe(engine::FieldTable& t) override;

    // The label shown until a name is stored.
    static constexpr const char* kNamePrompt = "Introduce tu @";

  private:
    engine::Sequence LoadYourAsyncScene();

    std::string storedName;
    std::string tempName;
    engine::RequestFlag needToShowLoad;
    engine::RequestFlag needToHideLoad;
    engine::RequestFlag needToShowFail;
    std::shared_ptr<engine::BackgroundLoad> asyncLoad;
    std::unique_ptr<engine::Regex> namePattern_;
    // The score client's version check, the name field's end of editing and the ad manager's
    // events, subscribed at the first frame, until the menu is disabled.
    std::vector<engine::Connection> connections_;
    bool handingOver_ = false;
};
