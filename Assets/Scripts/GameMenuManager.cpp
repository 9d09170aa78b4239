#include "GameMenuManager.h"

#include "AdsManager.h"
#include "Player.h"
#include "SavedState.h"
#include "Showing.h"
#include "WorldManager.h"
#include "engine/Engine.h"

void GameMenuManager::onFirstFrame() {
    WorldManager* wm = worldManager.get();
    if (wm) connections_.push_back(wm->OnGameStarted.subscribe(this, &GameMenuManager::OnGameStartedHandler));
    show(readyPanel, true);
    if (wm) {
        connections_.push_back(wm->OnAddDeath.subscribe(this, &GameMenuManager::OnAddDeathHandler));
        connections_.push_back(wm->OnGameEnd.subscribe(this, &GameMenuManager::OnGameEndHandler));
        connections_.push_back(wm->OnResurrect.subscribe(this, &GameMenuManager::OnResurrectHandler));
    }
    AdsManager* ads = AdsManager::instance.get();
    if (ads) {
        ads->DestroyAd();
        ads->LoadAd(AdsManager::Position::Bottom);
    }
    applySaved(store());
    if (!saved::has(store(), saved::Partidas)) saved::set(store(), saved::Partidas, 0);
    if (ads && saved::get(store(), saved::Partidas) % 2 == 0) ads->LoadInterstitialAdNoShow();
    if (ads) {
        connections_.push_back(
            ads->RewardAddFailedToLoad.subscribe(this, &GameMenuManager::RewardAddFailedToLoad));
        connections_.push_back(ads->OnAdLoading.subscribe(this, &GameMenuManager::EnableLoading));
        connections_.push_back(ads->OnAdFinishLoading.subscribe(this, &GameMenuManager::DisableLoading));
        connections_.push_back(ads->OnAddFailedToLoad.subscribe(this, &GameMenuManager::DisableLoading));
    }
}

void GameMenuManager::onDisable() {
    connections_.clear();
}

void GameMenuManager::onFrame() {
    // The show request is handled before the hide request, so when both are pending in one frame
    // the overlay ends up hidden, whichever was raised first.
    if (needToShowFail.take()) ToggleAdFailed();
    if (needToShowLoad.take()) EnableLoad();
    if (needToHideLoad.take()) DisableLoad();
    if (needToggleAdDeath.take()) {
        // The offer opens once per run, after the first fatal hit: a second-chance grant that
        // comes when it is not open (the player closed it, or none was made) resurrects without
        // putting the offer up.
        const WorldManager* wm = worldManager.get();
        // Without a world manager the hit counts as given, so the offer may still open.
        const bool hit = !wm || wm->isLifeAddUsed;
        // An open offer is closed by the request. A closed one opens only if it has not been
        // opened before: the first request opens it, a second closes it, and a third changes
        // nothing.
        if (shown(addDeathPanel) || (!offerOpened_ && hit)) ToggleAddDeath();
        show(adQuestionPanel, false);
    }
}

void GameMenuManager::OnGameStartedHandler() {
    show(readyPanel, false);
    show(goPanel, true);
    startSequence(GoPanel());
}

// Runs as a sequence, so the start handler returns at once and the panel is hidden 0.75 seconds
// later.
engine::Sequence GameMenuManager::GoPanel() {
    co_await engine::seconds(0.75);
    show(goPanel, false);
}

// The visible panel decides the direction, not the caller: Resume comes through here too.
void GameMenuManager::TogglePause() {
    if (shown(pausePanel)) {
        show(pausePanel, false);
        show(bgImage, false);
        time().setTimeScale(1);
    } else if (shown(addDeathPanel)) {
        // The second-chance offer holds the game; it can't be paused over.
    } else {
        show(pausePanel, true);
        show(bgImage, true);
        time().setTimeScale(0);
    }
}

void GameMenuManager::onApplicationPause(bool paused) {
    // Only ever opens the pause. The check keeps an already paused game from being toggled back
    // into play, and a return to the application does nothing, so the player has to resume by
    // hand.
    if (paused && !shown(pausePanel)) TogglePause();
}

void GameMenuManager::ToggleAudio() {
    toggleAudio(store());
}
void GameMenuManager::ToggleMusic() {
    toggleMusic(store());
}

void GameMenuManager::Restart() {
    // The pause panel and the offer leave the time scale at 0, and onFirstFrame does not reset it,
    // so it is restored before the load.
    time().setTimeScale(1);
    engine().loadScene(gameScene);
}

void GameMenuManager::BackToMenu() {
    time().setTimeScale(1);
    engine().loadScene(menuScene);
}

void GameMenuManager::OnGameEndHandler() {
    show(gameOverPanel, true);
    show(bgImage, true);
    if (saved::get(store(), saved::Partidas) % 2 == 0)
        if (AdsManager* ads = AdsManager::instance.get()) ads->ShowInterstitialAd();
    saved::set(store(), saved::Partidas, saved::get(store(), saved::Partidas) + 1);
    const WorldManager* wm = worldManager.get();
    const int finalScore = wm ? WorldManager::roundedScore(wm->runResult()) : 0;
    if (engine::Text* t = scoreResult.get()) t->text = std::to_string(finalScore);
    if (saved::get(store(), saved::PersonalRecord, 0) < finalScore) {
        saved::set(store(), saved::PersonalRecord, finalScore);
        if (engine::Text* r = record.get()) r->setEnabled(true);
    }
}

void GameMenuManager::EnableLoad() {
    show(loadingBG, true);
    show(loading, true);
}

void GameMenuManager::DisableLoad() {
    show(loadingBG, false);
    show(loading, false);
}

void GameMenuManager::ToggleAddDeath() {
    if (shown(addDeathPanel)) {
        show(addDeathPanel, false);
        show(bgImage, false);
        time().setTimeScale(1);
    } else {
        // Stops onFrame from opening the offer again in this run.
        offerOpened_ = true;
        show(addDeathPanel, true);
        show(bgImage, true);
        // TogglePause looks at the pause panel first, so one left open here could be closed under
        // the offer and start time running again.
        show(pausePanel, false);
        time().setTimeScale(0);
    }
}

void GameMenuManager::LoadRewardedAdd() {
    // The outcome comes back through the ad events, whose flags onFrame picks up later.
    if (AdsManager* ads = AdsManager::instance.get()) ads->LoadRewardedAd();
}

void GameMenuManager::ToggleAdQuestionPanel() {
    const bool open = !shown(adQuestionPanel);
    show(adQuestionPanel, open);
    show(bgImage, open);
}

// Opening freezes the game. Closing clears the offer, the question panel and the loading overlay
// as well, then lets time run.
void GameMenuManager::ToggleAdFailed() {
    if (!shown(adFailed)) {
        show(bgImage, true);
        show(adFailed, true);
        time().setTimeScale(0);
    } else {
        show(bgImage, false);
        show(adFailed, false);
        show(addDeathPanel, false);
        show(adQuestionPanel, false);
        DisableLoad();
        time().setTimeScale(1);
    }
}

// Leaves the offer panel alone; the request handled in onFrame toggles that.
void GameMenuManager::OnResurrectHandler() {
    show(loadingBG, false);
    show(loading, false);
    show(pausePanel, false);
    show(bgImage, false);
    time().setTimeScale(1);
}

void GameMenuManager::EndRunFromOffer() {
    // The check is needed because ToggleAddDeath would open a closed offer. Closing it first also
    // sets the time scale back to 1 before the player dies.
    if (shown(addDeathPanel)) ToggleAddDeath();
    show(adQuestionPanel, false);
    WorldManager* wm = worldManager.get();
    // A player who is already dead is left alone, so Die is not called twice.
    if (Player* p = wm ? wm->player.get() : nullptr; p && !p->isDead) p->Die();
}

void GameMenuManager::describe(engine::FieldTable& t) {
    describeSwitches(t, Pictures::ReadOnly);
    t.readOnly("bgImage", bgImage);
    t.readOnly("pausePanel", pausePanel);
    t.readOnly("worldManager", worldManager);
    t.readOnly("readyPanel", readyPanel);
    t.readOnly("goPanel", goPanel);
    t.readOnly("addDeathPanel", addDeathPanel);
    t.readOnly("adQuestionPanel", adQuestionPanel);
    t.readOnly("gameOverPanel", gameOverPanel);
    t.readOnly("scoreResult", scoreResult);
    t.readOnly("record", record);
    t.readOnly("adFailed", adFailed);
    t.readOnly("loading", loading);
    t.readOnly("loadingBG", loadingBG);
    t.computed("needToShowLoad", [this] { return needToShowLoad.peek(); });
    t.computed("needToHideLoad", [this] { return needToHideLoad.peek(); });
    t.computed("mixer", [this]() -> engine::Json {
        if (!mixer) return nullptr;
        return engine::Json{{"SFXVol", mixer->getFloat("SFXVol")}, {"MUSVol", mixer->getFloat("MUSVol")}};
    });
    t.computed("needToShowFail", [this] { return needToShowFail.peek(); });
    t.computed("needToggleAdDeath", [this] { return needToggleAdDeath.peek(); });
    t.method("ToggleAudio", [this] { ToggleAudio(); });
    t.method("ToggleMusic", [this] { ToggleMusic(); });
    t.method("TogglePause", [this] { TogglePause(); });
    t.method("Resume", [this] { Resume(); });
    t.method("Restart", [this] { Restart(); });
    t.method("BackToMenu", [this] { BackToMenu(); });
    t.method("ToggleAddDeath", [this] { ToggleAddDeath(); });
    t.method("ToggleAdQuestionPanel", [this] { ToggleAdQuestionPanel(); });
    t.method("LoadRewardedAdd", [this] { LoadRewardedAdd(); });
    t.method("ToggleAdFailed", [this] { ToggleAdFailed(); });
    t.method("EndRunFromOffer", [this] { EndRunFromOffer(); });
    t.method("EnableLoading", [this] { EnableLoading(); });
    t.method("DisableLoading", [this] { DisableLoading(); });
    t.method("RewardAddFailedToLoad", [this] { RewardAddFailedToLoad(); });
}
