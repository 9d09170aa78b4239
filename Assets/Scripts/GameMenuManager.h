#pragma once
// GameMenuManager: the screen controller of the game scene. It owns the panels around a run (ready,
// go, pause, game over, the loading overlay and the second-chance panels), switches sound effects
// and music, restarts the run or returns to the menu, and counts the games played.
//
// Handlers that may be called off the frame loop only set request flags; every change to panels
// and to the time scale happens in the per-frame update or in handlers of events raised on the
// frame loop.
#include <string>

#include "SoundSwitches.h"
#include "engine/Component.h"
#include "engine/RequestFlag.h"
#include "engine/UI.h"

class WorldManager;
class AdsManager;

class GameMenuManager : public engine::Component, public SoundSwitches {
    CORRE_COMPONENT(GameMenuManager)
  public:
    engine::Ref<engine::SceneObject> bgImage;
    engine::Ref<engine::SceneObject> pausePanel;
    engine::Ref<WorldManager> worldManager;
    engine::Ref<engine::SceneObject> readyPanel;
    engine::Ref<engine::SceneObject> goPanel;
    engine::Ref<engine::SceneObject> addDeathPanel;
    engine::Ref<engine::SceneObject> adQuestionPanel;
    engine::Ref<engine::SceneObject> gameOverPanel;
    engine::Ref<engine::Text> scoreResult;
    engine::Ref<engine::Text> record;
    engine::Ref<engine::SceneObject> adFailed;
    engine::Ref<engine::SceneObject> loading;
    engine::Ref<engine::SceneObject> loadingBG;
    engine::RequestFlag needToShowLoad;
    engine::RequestFlag needToHideLoad;
    engine::RequestFlag needToShowFail;
    engine::RequestFlag needToggleAdDeath;

    int gameScene = 1;
    int menuScene = 0;

    void ToggleAudio();
    void ToggleMusic();
    void TogglePause();
    void Resume() { TogglePause(); }
    void Restart();
    void BackToMenu();
    void ToggleAddDeath();
    void ToggleAdQuestionPanel();
    void ToggleAdFailed();
    // The offer's "Ver anuncio" control: loads and shows the rewarded ad of the second chance.
    void LoadRewardedAdd();
    // The confirmation of the decline: closes the offer and ends the run at once.
    void EndRunFromOffer();

    void OnGameStartedHandler();
    void OnAddDeathHandler() { needToggleAdDeath.set(); }
    void OnGameEndHandler();
    void OnResurrectHandler();
    void RewardAddFailedToLoad() {
        needToHideLoad.set();
        needToShowFail.set();
    }
    void EnableLoading() { needToShowLoad.set(); }
    void DisableLoading() { needToHideLoad.set(); }

    void onFirstFrame() override;
    void onFrame() override;
    void onDisable() override;
    void onApplicationPause(bool paused) override;
    void describe(engine::FieldTable& t) override;

  private:
    engine::Sequence GoPanel();
    void EnableLoad();
    void DisableLoad();
    // The run's and the ad manager's events this screen subscribed to at its first frame, until it
    // is disabled.
    std::vector<engine::Connection> connections_;
    // The offer has been opened in this run: it opens once per run, so a grant that arrives after
    // the player has closed it resurrects without opening it again.
    bool offerOpened_ = false;
};
