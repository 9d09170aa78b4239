// The menu controller: the first frame (switches, labels, the background load of the game scene),
// the switches decided by the button picture, the hand-over to the game scene, the loading overlay
// and failure panel through request flags, the version panel and the store link.
#include <memory>
#include <string>
#include <vector>

#include "FakeWebClient.h"
#include "GameFixture.h"
#include "MenuManager.h"
#include "ScoreAPI.h"
#include "engine/Audio.h"
#include "engine/Desktop.h"
#include "engine/Settings.h"
#include "engine/Store.h"

namespace corre_test {
namespace {

// Looks the controller up anew at each call. A reference from it dies with the menu scene, so
// after a scene change call this again rather than reuse an earlier result.
MenuManager& menu(Game& g) {
    return g.only<MenuManager>();
}

TEST(MainMenu, AFreshInstallationStartsWithBothSwitchesOn) {
    Game g(Game::kSeed, nullptr, Game::Installation::Fresh);
    g.eng.service<engine::AudioMixer>().setFloat("SFXVol", -80);
    g.eng.service<engine::AudioMixer>().setFloat("MUSVol", -80);
    g.step(1);
    MenuManager& m = menu(g);
    EXPECT_EQ(m.audioButton->picture, m.audioOn);
    EXPECT_EQ(m.musicButton->picture, m.musicOn);
    EXPECT_EQ(g.eng.service<engine::AudioMixer>().getFloat("SFXVol"), 0);
    EXPECT_EQ(g.eng.service<engine::AudioMixer>().getFloat("MUSVol"), 0);
    EXPECT_FALSE(g.store().has("Audio"));
    EXPECT_FALSE(g.store().has("Music"));
    EXPECT_EQ(m.nameLabel->text, "Introduce tu @");
    // The game scene has been loading since the first frame, held back.
    engine::FieldTable t;
    m.describe(t);
    const engine::Json load = t.findField("asyncLoad")->get();
    EXPECT_EQ(load["scene"], scenes::kGameScene);
    EXPECT_EQ(load["allowActivation"], false);
    EXPECT_EQ(load["isDone"], false);
    g.step(30);
    EXPECT_EQ(g.eng.currentSceneIndex(), scenes::kStartScene);
}

// One row per switch. The key is the saved setting, the parameter is the mixer volume it drives,
// and the member pointer lets a single test body press either switch.
struct SwitchCase {
    const char* name;
    const char* key;
    const char* parameter;
    void (MenuManager::*toggle)();
    // Picks the button and pictures to inspect, so it has to agree with the toggle in the same
    // row: true goes with ToggleAudio, false with ToggleMusic.
    bool audio;
};

class MenuSwitch : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(MenuSwitch, StoredOffIsShownAndTheButtonPictureDecides) {
    const SwitchCase& c = GetParam();
    Game g;
    g.store().setInt(c.key, 0);
    g.step(1);
    MenuManager& m = menu(g);
    engine::Image& button = c.audio ? *m.audioButton : *m.musicButton;
    const std::string on = c.audio ? m.audioOn : m.musicOn;
    const std::string off = c.audio ? m.audioOff : m.musicOff;
    EXPECT_EQ(button.picture, off);
    EXPECT_EQ(g.eng.service<engine::AudioMixer>().getFloat(c.parameter), -80);
    (m.*c.toggle)();
    EXPECT_EQ(button.picture, on);
    EXPECT_EQ(g.eng.service<engine::AudioMixer>().getFloat(c.parameter), 0);
    EXPECT_EQ(g.store().getInt(c.key, -1), 1);
    // The saved state says off again, the picture says on: the toggle switches off.
    g.store().setInt(c.key, 0);
    (m.*c.toggle)();
    EXPECT_EQ(button.picture, off);
    EXPECT_EQ(g.eng.service<engine::AudioMixer>().getFloat(c.parameter), -80);
    EXPECT_EQ(g.store().getInt(c.key, -1), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, MenuSwitch,
    ::testing::Values(SwitchCase{"effects", "Audio", "SFXVol", &MenuManager::ToggleAudio, true},
                      SwitchCase{"music", "Music", "MUSVol", &MenuManager::ToggleMusic, false}),
    CaseName());

TEST(MainMenu, PlayActivatesTheSceneLoadingSinceTheFirstFrame) {
    Game g;
    // Play needs a stored name. Without one StartGame() opens the name entry and stays in the
    // start scene.
    g.store().setString("InstaName", "@ana");
    g.step(3);
    MenuManager& m = menu(g);
    m.StartGame();
    m.StartGame();  // a second press while the hand-over runs does nothing more
    // StartGame() does not change scenes inside the call. The switch happens during the next
    // frame, so the index is still the old one here.
    EXPECT_EQ(g.eng.currentSceneIndex(), scenes::kStartScene);
    g.step(1);
    EXPECT_EQ(g.eng.currentSceneIndex(), scenes::kGameScene);
    // The old controller is gone, so the reference m must not be used from here on. The code below
    // asks menu(g) again for the new one.
    EXPECT_TRUE(g.eng.findAll<MenuManager>().empty());
    EXPECT_EQ(g.world().playersName, "@ana");
    // The singletons of the menu scene survive the hand-over.
    EXPECT_EQ(g.eng.findAll<VoiceManager>().size(), 1u);
    EXPECT_EQ(g.eng.findAll<MusicManager>().size(), 1u);
    // The game's way back builds a new menu with a new background load.
    g.menu().BackToMenu();
    // The first step performs the change back to the start scene, and the second one gives the new
    // menu its first frame, in which its background load begins.
    g.step(1);
    ASSERT_EQ(g.eng.currentSceneIndex(), scenes::kStartScene);
    g.step(1);
    // Building the menu scene a second time must not add a second voice manager beside the one
    // that survived. The count stays at 1.
    EXPECT_EQ(g.eng.findAll<VoiceManager>().size(), 1u);
    menu(g).StartGame();
    g.step(1);
    EXPECT_EQ(g.eng.currentSceneIndex(), scenes::kGameScene);
}

TEST(MainMenu, PlayBeforeTheFirstFrameStillStartsTheGame) {
    Game g;
    g.store().setString("InstaName", "@ana");
    // No frame has run yet, so the background load of the first frame has not been started when
    // play is pressed. The request has to be kept until there is something to activate; three
    // frames are enough for that.
    menu(g).StartGame();
    g.step(3);
    EXPECT_EQ(g.eng.currentSceneIndex(), scenes::kGameScene);
}

TEST(MainMenu, LoadingOverlayAndFailurePanelFollowTheRequestFlags) {
    Game g;
    g.step(1);
    MenuManager& m = menu(g);
    // Started and finished loading within one frame: shown and hidden in one step, hidden at the end.
    m.EnableLoading();
    m.DisableLoading();
    EXPECT_FALSE(m.loading->activeSelf());
    g.step(1);
    EXPECT_FALSE(m.loading->activeSelf());
    EXPECT_FALSE(m.loadingBG->activeSelf());
    m.EnableLoading();
    g.step(1);
    EXPECT_TRUE(m.loading->activeSelf());
    EXPECT_TRUE(m.loadingBG->activeSelf());
    m.DisableLoading();
    g.step(1);
    EXPECT_FALSE(m.loading->activeSelf());

    // Switched off by hand first, so that finding it on again below proves the failure path
    // releases the button for another try.
    m.boxButton->interactable = false;
    m.RewardAddFailedToLoad();
    // The failure is a request too and shows nothing until a frame runs. ToggleAdFailed() below
    // works differently: it closes panel and background within the call.
    EXPECT_FALSE(m.adFailed->activeSelf());
    g.step(1);
    EXPECT_TRUE(m.adFailed->activeSelf());
    EXPECT_TRUE(m.bgImage->activeSelf());
    EXPECT_TRUE(m.boxButton->interactable);
    m.ToggleAdFailed();
    EXPECT_FALSE(m.adFailed->activeSelf());
    EXPECT_FALSE(m.bgImage->activeSelf());
}

TEST(MainMenu, RankingOpensAndClosesTwice) {
    Game g;
    g.step(1);
    MenuManager& m = menu(g);
    // The second round would expose state left over from the first, such as a background or
    // overlay that no longer follows the panel.
    for (int i = 0; i < 2; ++i) {
        m.ToggleRanking();
        EXPECT_TRUE(m.rankingPanel->activeSelf());
        EXPECT_TRUE(m.bgImage->activeSelf());
        m.EnableLoading();
        g.step(1);
        EXPECT_TRUE(m.loading->activeSelf());
        // Closing hides the overlay at once.
        m.ToggleRanking();
        EXPECT_FALSE(m.rankingPanel->activeSelf());
        EXPECT_FALSE(m.bgImage->activeSelf());
        EXPECT_FALSE(m.loading->activeSelf());
    }
}

// Stands in for the system browser: it keeps each address it is given and reports success, so a
// click can be checked without opening anything.
class RecordingOpener : public engine::UrlOpener {
  public:
    std::vector<std::string> opened;
    bool openUrl(const std::string& url, std::string&) override {
        opened.push_back(url);
        return true;
    }
};

TEST(MainMenu, TheVersionPanelSendsThePlayerToTheStore) {
    Game g;
    g.step(1);
    MenuManager& m = menu(g);
    m.CheckVersion();
    EXPECT_TRUE(m.versionGO->activeSelf());
    EXPECT_TRUE(m.bgImage->activeSelf());
    RecordingOpener opener;
    g.eng.setService<engine::UrlOpener>(engine::unowned<engine::UrlOpener>(opener));
    g.object("versionGO/storeButton").getComponent<engine::Button>()->click();
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0], engine::Settings::ofBuild().storeUrl);
    g.eng.setService<engine::UrlOpener>(nullptr);
    g.eng.log().takeCaptured();
    m.GoToStore();
    const auto lines = g.eng.log().takeCaptured();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text,
              "open-url: no system browser in this run; not opened: " + engine::Settings::ofBuild().storeUrl);
    m.ToggleVersion();
    EXPECT_FALSE(m.versionGO->activeSelf());
    EXPECT_FALSE(m.bgImage->activeSelf());
}

TEST(MainMenu, EveryFieldOfTheControllerIsInspectable) {
    Game g;
    g.step(1);
    engine::FieldTable t;
    menu(g).describe(t);
    // The fields are looked up by their text names, so renaming or dropping an entry in describe()
    // shows up here at run time and not when compiling.
    for (const char* name : {"audioOn",
                             "audioOff",
                             "audioButton",
                             "musicOn",
                             "musicOff",
                             "musicButton",
                             "bgImage",
                             "rankingPanel",
                             "awardPanel0",
                             "awardPanel1",
                             "awardPanel2",
                             "awardPanel3",
                             "box",
                             "timeText",
                             "adImage",
                             "closedBox",
                             "openBox",
                             "boxText",
                             "boxes",
                             "boxButton",
                             "adQuestionPanel",
                             "alreadyRewarded",
                             "heart",
                             "coin",
                             "baby",
                             "shield",
                             "mixer",
                             "suprise",
                             "nameGO",
                             "closeButton",
                             "objectIF",
                             "nameLabel",
                             "nameInputField",
                             "namePanelLabel",
                             "inputFieldText",
                             "readyButton",
                             "fieldButton",
                             "storedName",
                             "tempName",
                             "versionGO",
                             "adFailed",
                             "loadingBG",
                             "loading",
                             "needToShowLoad",
                             "needToHideLoad",
                             "needToShowFail",
                             "asyncLoad"}) {
        const auto* f = t.findField(name);
        // An unknown name yields a null pointer. The assertion stops the test before the
        // dereference on the next line, and the streamed name tells which entry is missing.
        ASSERT_NE(f, nullptr) << name;
        EXPECT_NO_THROW(f->get()) << name;
    }
    // Scene-provided references are set up by the scene.
    for (const char* name :
         {"bgImage",        "rankingPanel",   "awardPanel3",    "timeText",        "adImage",
          "closedBox",      "boxText",        "boxButton",      "adQuestionPanel", "alreadyRewarded",
          "shield",         "nameGO",         "closeButton",    "objectIF",        "nameLabel",
          "nameInputField", "namePanelLabel", "inputFieldText", "readyButton",     "versionGO",
          "adFailed",       "loadingBG",      "loading"})
        EXPECT_FALSE(t.findField(name)->get().is_null()) << name;
}

}  // namespace
}  // namespace corre_test

namespace corre_test {
namespace {

// The answer is the body returned for the version request. The expected flag covers the panel and
// the dimmed background alike, which open together or not at all.
struct VersionAnswer {
    const char* name;
    const char* answer;
    bool panel;
};

class VersionPanel : public ::testing::TestWithParam<VersionAnswer> {};

TEST_P(VersionPanel, OpensOnlyWhenTheServiceSaysUpdate) {
    const VersionAnswer& c = GetParam();
    auto web = std::make_shared<FakeWebClient>();
    Game g(Game::kSeed, web);
    g.step(1);
    // The menu's first frame sends the request, and the fake client holds it until the test
    // completes it by hand. Exactly one is expected, which also makes the index 0 below valid.
    auto checks = web->pendingTo("check-version");
    ASSERT_EQ(checks.size(), 1u);
    FakeWebClient::succeed(*checks[0], c.answer);
    // Gives the answer two frames to travel through the score client to the menu before the panels
    // are examined.
    g.step(2);
    MenuManager& m = g.only<MenuManager>();
    EXPECT_EQ(m.versionGO->activeSelf(), c.panel);
    EXPECT_EQ(m.bgImage->activeSelf(), c.panel);
}

INSTANTIATE_TEST_SUITE_P(Answers, VersionPanel,
                         ::testing::Values(VersionAnswer{"update", "true", true},
                                           VersionAnswer{"current", "false", false},
                                           // neither word: the score client counts it as "update"
                                           VersionAnswer{"empty", "", true}),
                         CaseName());

// A version answer that arrives while the game scene is shown finds no menu and shows nothing.
TEST(VersionPanel, AnAnswerDuringTheGameShowsNothing) {
    auto web = std::make_shared<FakeWebClient>();
    Game g(Game::kSeed, web);
    // A name is required here, or play would open the name entry and the game scene would not be
    // reached.
    g.store().setString("InstaName", "@ana");
    g.step(1);
    g.only<MenuManager>().StartGame();
    g.step(1);
    ASSERT_EQ(g.eng.currentSceneIndex(), scenes::kGameScene);
    // The request was sent by the menu and is still open after the change of scene, so this answer
    // outlives the screen that asked for it.
    FakeWebClient::succeed(*web->pendingTo("check-version").at(0), "true");
    g.step(2);
    // The score client itself is still alive. A zero count means the destroyed menu took its
    // handler off the event, so the late answer cannot call into it.
    EXPECT_EQ(g.only<ScoreAPI>().OnApplicationVersionCheck.subscriberCount(), 0u);
}

}  // namespace
}  // namespace corre_test
