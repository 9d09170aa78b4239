#include "MenuManager.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "AdsManager.h"
#include "SavedState.h"
#include "ScoreAPI.h"
#include "Showing.h"
#include "VoiceManager.h"
#include "engine/SceneObject.h"
#include "engine/Settings.h"

namespace {

// A word character of a handle: a letter of any script, a decimal digit, a non-spacing mark or
// connector punctuation such as the underscore. The regex library's own \w counts every kind of
// number and leaves the marks out, so the class is spelled out with Unicode properties.
#define CORRE_WORD "\\p{L}\\p{Nd}\\p{Mn}\\p{Pc}"
// A handle of 3 to 30 characters: a word character, 1 to 28 word characters or dots, a word
// character, and never two dots in a row. The end anchor is \z, the very end of the text: $ would
// also accept a line break after the last character and let it into the stored handle.
constexpr const char* kNamePattern =
    "^[" CORRE_WORD "](?!.*?\\.{2})[" CORRE_WORD ".]{1,28}[" CORRE_WORD "]\\z";
#undef CORRE_WORD

// Grey tints the box during a countdown and the power-ups that are not highlighted; white marks
// the box that can be opened and the highlighted power-up.
constexpr engine::Color kGrey{0.45f, 0.45f, 0.45f, 1};
constexpr engine::Color kWhite{1, 1, 1, 1};

}  // namespace

// Compiles the pattern once for all later checks. A failure is only logged, after which
// NameMatches refuses every name and the ready button stays disabled.
void MenuManager::onCreate() {
    std::string error;
    namePattern_ = engine::Regex::compile(kNamePattern, error);
    if (!namePattern_) log().error("MenuManager: the name pattern does not compile: " + error);
}

bool MenuManager::NameMatches(const std::string& name) const {
    // With the pattern, "a.b" passes as first, middle and last character, "ab" fails because the
    // middle needs at least one character, and "a..b" fails on the two dots in a row.
    return namePattern_ && namePattern_->matches(name);
}

void MenuManager::onFirstFrame() {
    if (ScoreAPI* scores = ScoreAPI::instance.get()) {
        connections_.push_back(scores->OnApplicationVersionCheck.subscribe(this, &MenuManager::CheckVersion));
    }
    AdsManager* ads = AdsManager::instance.get();
    if (ads) {
        ads->DestroyAd();
        ads->LoadAd(AdsManager::Position::Bottom);
    }
    if (engine::Image* mark = adImage.get()) mark->setEnabled(false);
    storedName.clear();

    applySaved(store());

    const bool named = saved::has(store(), saved::InstaName);
    if (named) storedName = saved::get(store(), saved::InstaName);
    const std::string label = named ? storedName : kNamePrompt;
    if (engine::Text* t = nameLabel.get()) t->text = label;
    if (engine::Text* t = inputFieldText.get()) t->text = label;
    if (engine::InputField* field = nameInputField.get())
        connections_.push_back(field->onEndEdit.subscribe(this, [this](const std::string&) {
            if (engine::InputField* f = nameInputField.get()) InputFieldEndEdit(*f);
        }));

    // Play pressed before this frame has started the load already.
    if (!asyncLoad) asyncLoad = engine().loadSceneInBackground(gameScene);
    if (ads) {
        connections_.push_back(
            ads->RewardAddFailedToLoad.subscribe(this, &MenuManager::RewardAddFailedToLoad));
        connections_.push_back(ads->OnAdLoading.subscribe(this, &MenuManager::EnableLoading));
        connections_.push_back(ads->OnAdFinishLoading.subscribe(this, &MenuManager::DisableLoading));
        connections_.push_back(ads->OnAddFailedToLoad.subscribe(this, &MenuManager::DisableLoading));
    }
}

void MenuManager::onDisable() {
    connections_.clear();
}

void MenuManager::onDestroy() {
    connections_.clear();
}

void MenuManager::onFrame() {
    if (needToShowFail.take()) {
        // OpenBox disabled the button, so a failed ad gives it back and the player can try again.
        if (engine::Button* b = boxButton.get()) b->interactable = true;
        ToggleAdFailed();
    }
    // Show comes before hide: if an ad starts and finishes loading between two frames, the overlay
    // does not stay up.
    if (needToShowLoad.take()) EnableLoad();
    if (needToHideLoad.take()) DisableLoad();
}

// --- Play and the scene hand-over -------------------------------------------------------------------

void MenuManager::StartGame() {
    // A stored name is the condition for playing. NameReady stores one and closes the panel but
    // does not start the game, so play has to be pressed again.
    if (saved::has(store(), saved::InstaName)) {
        // A second press while the game scene takes over changes nothing.
        if (handingOver_) return;
        // Set before the sequence starts, so a press that comes while it waits for the scene
        // returns above.
        handingOver_ = true;
        startSequence(LoadYourAsyncScene());
        return;
    }
    ToggleName();
    // Comes after ToggleName has opened the panel. The button stays hidden until ToggleName closes
    // the panel and shows it again.
    show(closeButton, false);
}

engine::Sequence MenuManager::LoadYourAsyncScene() {
    // The load started at the first frame; play pressed before it (automation can) starts it now.
    if (!asyncLoad) asyncLoad = engine().loadSceneInBackground(gameScene);
    // The sequence holds its own shared reference, so the load stays alive across the waits even
    // if the member changes.
    std::shared_ptr<engine::BackgroundLoad> load = asyncLoad;
    if (!load) co_return;
    // Lets the background load switch scenes. The loop then yields one frame at a time until it is
    // done, so the menu keeps running meanwhile.
    load->allowActivation = true;
    while (!load->isDone())
        co_await engine::nextFrame();
}

// --- Switches ------------------------------------------------------------------------------------

void MenuManager::ToggleAudio() {
    toggleAudio(store());
}

void MenuManager::ToggleMusic() {
    toggleMusic(store());
}

// --- Panels --------------------------------------------------------------------------------------

void MenuManager::ToggleRanking() {
    AdsManager* ads = AdsManager::instance.get();
    if (shown(rankingPanel)) {
        // Closing the ranking also clears a loading overlay that may still be up.
        DisableLoad();
        show(rankingPanel, false);
        show(bgImage, false);
        if (ads) ads->DestroyViewRankingAd();
    } else {
        show(rankingPanel, true);
        show(bgImage, true);
        if (ads) {
            ads->LoadInterstitialAd();
            // Any ranking ad from an earlier opening is removed before the new one is loaded at
            // the top.
            ads->DestroyViewRankingAd();
            ads->LoadRankingAd(AdsManager::Position::Top);
        }
    }
}

void MenuManager::ToggleVersion() {
    // The new state is worked out once from the panel, and the background follows it.
    const bool open = !shown(versionGO);
    show(versionGO, open);
    show(bgImage, open);
}

void MenuManager::GoToStore() {
    engine().openUrl(engine().settings().storeUrl);
}

void MenuManager::EnableLoad() {
    show(loadingBG, true);
    show(loading, true);
}

void MenuManager::DisableLoad() {
    show(loadingBG, false);
    show(loading, false);
}

void MenuManager::ToggleAdFailed() {
    const bool open = !shown(adFailed);
    show(bgImage, open);
    show(adFailed, open);
}

// --- Name entry ----------------------------------------------------------------------------------

void MenuManager::ToggleName() {
    // Closing shows closeButton again, because StartGame may have hidden it.
    if (shown(nameGO)) {
        show(nameGO, false);
        show(bgImage, false);
        show(closeButton, true);
        return;
    }
    show(nameGO, true);
    show(bgImage, true);
    show(objectIF, true);
    if (!storedName.empty())
        if (engine::Text* t = namePanelLabel.get()) t->text = storedName;
    // Each opening starts with the ready button disabled, so a fresh valid entry is needed before
    // the name can be confirmed.
    ToggleField();
}

// Resets instead of toggling: whatever the state, the field is shown and the ready button
// disabled.
void MenuManager::ToggleField() {
    show(objectIF, true);
    if (engine::Button* b = readyButton.get()) b->interactable = false;
}

void MenuManager::InputFieldEndEdit(engine::InputField& field) {
    // The text is copied before the field is cleared, so the field is empty afterwards whether or
    // not the name is accepted.
    tempName = field.text;
    field.text.clear();
    if (engine::Text* shownText = field.textComponent.get()) shownText->text.clear();
    // Drops one leading @, since the label and the saved name add their own: "@ana.b" and "ana.b"
    // both end up as "@ana.b".
    if (!tempName.empty() && tempName.front() == '@') tempName.erase(0, 1);
    // A refused name leaves the input object and the ready button as they were, and tempName holds
    // the refused text until the next edit.
    if (!NameMatches(tempName)) return;
    if (engine::Text* t = namePanelLabel.get()) t->text = "@" + tempName;
    // An accepted name hides the input and unlocks the ready button, which leads on to NameReady.
    show(objectIF, false);
    if (engine::Button* b = readyButton.get()) b->interactable = true;
}

// Does no check of its own: it relies on InputFieldEndEdit having accepted tempName, the step that
// enables the ready button.
void MenuManager::NameReady() {
    if (engine::Text* t = nameLabel.get()) t->text = "@" + tempName;
    // Saved with the @, so onFirstFrame can show the stored text unchanged.
    saved::set(store(), saved::InstaName, "@" + tempName);
    // Cleared only after the label and the store have both used it.
    tempName.clear();
    ToggleName();
}

// --- Reward box display --------------------------------------------------------------------------

std::string MenuManager::CountdownText(double seconds) {
    // Truncated toward zero; a time below zero (the last frame of a countdown) shows as 00:00, and a
    // huge one (a clock set far back) stays a number instead of overflowing.
    double whole = std::trunc(seconds);
    // Written as a negated comparison so that NaN also becomes 0; whole <= 0 would let it through
    // to the integer cast, where it has no defined result.
    if (!(whole > 0)) whole = 0;
    // The largest long long itself rounds up to 2^63 as a double, which no longer fits the type.
    // Half of it becomes 2^62 and converts back without trouble.
    constexpr double kMax = static_cast<double>(std::numeric_limits<long long>::max() / 2);
    if (whole > kMax) whole = kMax;
    const auto n = static_cast<long long>(whole);
    char text[48];
    // 125.9 seconds is cut to 125 and gives "02:05". There is no hour part and the width is a
    // minimum, so 3600 gives "60:00". Even the capped value fits the buffer.
    std::snprintf(text, sizeof text, "%02lld:%02lld", n / 60, n % 60);
    return text;
}

// The opposite of RewardReamingTime: both set the box tint, the button, the time text and the ad
// mark, so the box can go from one state to the other in a single call.
void MenuManager::RewardReady() {
    if (engine::Image* b = closedBox.get()) b->color = kWhite;
    if (engine::Button* b = boxButton.get()) b->interactable = true;
    show(timeText, false);
    if (engine::Image* mark = adImage.get()) mark->setEnabled(true);
}

// Sets the whole waiting state on each call, so it doesn't matter which state the box was in
// before.
void MenuManager::RewardReamingTime(float time) {
    if (engine::Text* t = boxText.get()) t->text = CountdownText(time);
    if (engine::Image* b = closedBox.get()) b->color = kGrey;
    if (engine::Image* mark = adImage.get()) mark->setEnabled(false);
    show(timeText, true);
    if (engine::Button* b = boxButton.get()) b->interactable = false;
}

void MenuManager::UpdateTimer(float time) {
    // Picks the box picture in a cycle of four: a stored 5 gives index 1. The remainder keeps the
    // sign, so a stored -1 gives -1, which the check below rejects; the picture then stays and
    // only the time text changes.
    const int index = saved::get(store(), saved::NextReward) % 4;
    if (engine::Image* b = closedBox.get(); b && index >= 0 && static_cast<std::size_t>(index) < boxes.size())
        b->picture = boxes[static_cast<std::size_t>(index)];
    if (engine::Text* t = boxText.get()) t->text = CountdownText(time);
}

void MenuManager::ToggleAdQuestionPanel() {
    const bool open = !shown(adQuestionPanel);
    show(adQuestionPanel, open);
    show(bgImage, open);
}

void MenuManager::OpenBox() {
    // The event is raised before the button is disabled below, so the button ends up disabled even
    // if a handler enabled it during the call.
    OnBoxOpen.raise();
    if (engine::Button* b = boxButton.get()) b->interactable = false;
    show(adQuestionPanel, false);
    // The background stays up although the question panel closes; DisableAwards or
    // DisableBackground takes it down later.
    show(bgImage, true);
}

void MenuManager::ToggleActiveReward() {
    if (shown(alreadyRewarded)) {
        show(alreadyRewarded, false);
        show(bgImage, false);
        return;
    }
    show(alreadyRewarded, true);
    // The first power-up that is waiting is shown in white, the others in grey.
    engine::Image* pictures[] = {heart.get(), baby.get(), coin.get(), shield.get()};
    // The same index is used for the saved power-ups and for the pictures, so their orders must
    // agree: if entry 2 is the first one set, coin turns white and heart, baby and shield grey.
    for (std::size_t i = 0; i < saved::PowerUps.size(); ++i) {
        // Only a value of exactly 1 counts as waiting. If no entry has it, the pictures keep the
        // colours they had.
        if (saved::get(store(), saved::PowerUps[i]) != 1) continue;
        for (std::size_t j = 0; j < 4; ++j)
            if (pictures[j]) pictures[j]->color = j == i ? kWhite : kGrey;
        // Stops at the first hit, so a later waiting power-up can't repaint the pictures.
        break;
    }
    show(bgImage, true);
}

void MenuManager::DisableBackground() {
    show(bgImage, false);
}

void MenuManager::ToggleRewardExplanaton(int reward) {
    DisableLoad();
    if (VoiceManager* voices = VoiceManager::instance.get()) voices->PlayRecompensa();
    const engine::Ref<engine::SceneObject>* panels[] = {&awardPanel0, &awardPanel1, &awardPanel2,
                                                        &awardPanel3};
    // Comes after the overlay is hidden and the voice is played, so both happen even for a reward
    // outside 0 to 3; only the panel and the box picture are skipped.
    if (reward < 0 || reward > 3) return;
    show(*panels[reward], true);
    show(bgImage, true);
    // Moves the closed box on to the picture after this reward, wrapping at the end: reward 1
    // gives picture 2 and reward 3 gives picture 0.
    const auto next = static_cast<std::size_t>((reward + 1) % 4);
    if (engine::Image* b = closedBox.get(); b && next < boxes.size()) b->picture = boxes[next];
}

void MenuManager::DisableAwards() {
    // Hides all four, because which one is open is not recorded.
    for (auto* panel : {&awardPanel0, &awardPanel1, &awardPanel2, &awardPanel3})
        show(*panel, false);
    show(bgImage, false);
}

// --- Inspection ----------------------------------------------------------------------------------

void MenuManager::describe(engine::FieldTable& t) {
    describeSwitches(t, Pictures::Editable);
    t.readOnly("bgImage", bgImage);
    t.readOnly("rankingPanel", rankingPanel);
    t.readOnly("awardPanel0", awardPanel0);
    t.readOnly("awardPanel1", awardPanel1);
    t.readOnly("awardPanel2", awardPanel2);
    t.readOnly("awardPanel3", awardPanel3);
    t.readOnly("box", box);
    t.readOnly("timeText", timeText);
    t.readOnly("adImage", adImage);
    t.readOnly("closedBox", closedBox);
    t.readOnly("openBox", openBox);
    t.readOnly("boxText", boxText);
    t.readOnly("boxes", boxes);
    t.readOnly("boxButton", boxButton);
    t.readOnly("adQuestionPanel", adQuestionPanel);
    t.readOnly("alreadyRewarded", alreadyRewarded);
    t.readOnly("heart", heart);
    t.readOnly("coin", coin);
    t.readOnly("baby", baby);
    t.readOnly("shield", shield);
    t.computed("mixer", [this] { return engine::Json(mixer != nullptr); });
    t.readOnly("suprise", suprise);
    t.readOnly("nameGO", nameGO);
    t.readOnly("closeButton", closeButton);
    t.readOnly("objectIF", objectIF);
    t.readOnly("nameLabel", nameLabel);
    t.readOnly("nameInputField", nameInputField);
    t.readOnly("namePanelLabel", namePanelLabel);
    t.readOnly("inputFieldText", inputFieldText);
    t.readOnly("readyButton", readyButton);
    t.readOnly("fieldButton", fieldButton);
    t.readOnly("storedName", storedName);
    t.readOnly("tempName", tempName);
    t.readOnly("versionGO", versionGO);
    t.readOnly("adFailed", adFailed);
    t.readOnly("loadingBG", loadingBG);
    t.readOnly("loading", loading);
    t.computed("needToShowLoad", [this] { return needToShowLoad.peek(); });
    t.computed("needToHideLoad", [this] { return needToHideLoad.peek(); });
    t.computed("needToShowFail", [this] { return needToShowFail.peek(); });
    t.computed("asyncLoad", [this] {
        if (!asyncLoad) return engine::Json(nullptr);
        return engine::Json{{"scene", asyncLoad->sceneIndex()},
                            {"progress", asyncLoad->progress()},
                            {"allowActivation", asyncLoad->allowActivation},
                            {"isDone", asyncLoad->isDone()}};
    });
    t.method("StartGame", [this] { StartGame(); });
    t.method("ToggleAudio", [this] { ToggleAudio(); });
    t.method("ToggleMusic", [this] { ToggleMusic(); });
    t.method("ToggleRanking", [this] { ToggleRanking(); });
    t.method("ToggleVersion", [this] { ToggleVersion(); });
    t.method("CheckVersion", [this] { CheckVersion(); });
    t.method("GoToStore", [this] { GoToStore(); });
    t.method("EnableLoading", [this] { EnableLoading(); });
    t.method("DisableLoading", [this] { DisableLoading(); });
    t.method("RewardAddFailedToLoad", [this] { RewardAddFailedToLoad(); });
    t.method("EnableLoad", [this] { EnableLoad(); });
    t.method("DisableLoad", [this] { DisableLoad(); });
    t.method("ToggleAdFailed", [this] { ToggleAdFailed(); });
    t.method("ToggleName", [this] { ToggleName(); });
    t.method("ToggleField", [this] { ToggleField(); });
    t.method("InputFieldEndEdit", [this] {
        if (engine::InputField* f = nameInputField.get()) InputFieldEndEdit(*f);
    });
    t.method("NameReady", [this] { NameReady(); });
    t.method("RewardReady", [this] { RewardReady(); });
    t.methodJson("RewardReamingTime", [this](const engine::Json& args) {
        RewardReamingTime(engine::fromJson<float>(args.at(0)));
        return engine::Json();
    });
    t.methodJson("UpdateTimer", [this](const engine::Json& args) {
        UpdateTimer(engine::fromJson<float>(args.at(0)));
        return engine::Json();
    });
    t.method("ToggleAdQuestionPanel", [this] { ToggleAdQuestionPanel(); });
    t.method("OpenBox", [this] { OpenBox(); });
    t.method("ToggleActiveReward", [this] { ToggleActiveReward(); });
    t.method("DisableBackground", [this] { DisableBackground(); });
    t.methodJson("ToggleRewardExplanaton", [this](const engine::Json& args) {
        ToggleRewardExplanaton(engine::fromJson<int>(args.at(0)));
        return engine::Json();
    });
    t.method("DisableAwards", [this] { DisableAwards(); });
}
