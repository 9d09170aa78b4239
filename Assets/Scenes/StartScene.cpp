// The start scene (index 0): the persistent singletons and a plain start screen with a play button.
#include "AdsManager.h"
#include "Clips.h"
#include "MusicManager.h"
#include "SQLManager.h"
#include "SceneKit.h"
#include "Scenes.h"
#include "ScoreAPI.h"
#include "StartScreen.h"
#include "VoiceManager.h"
#include "engine/Camera.h"
#include "engine/Engine.h"

namespace scenes {

void buildStartScene(engine::Scene& scene) {
    auto& camera = scene.create("camera").addComponent<engine::Camera>();
    camera.center = {0, 3.6f};

    auto& musicObject = scene.create("MusicManager");
    auto& musicSource = musicObject.addComponent<engine::AudioSource>();
    musicSource.group = "Music";
    musicObject.addComponent<MusicManager>().musicList = clips::music();

    auto& voiceObject = scene.create("VoiceManager");
    voiceObject.addComponent<engine::AudioSource>().group = "SFX";
    auto& voices = voiceObject.addComponent<VoiceManager>();
    voices.inicio = clips::voices("inicio");
    voices.gritos = clips::voices("gritos");
    voices.queja = clips::voices("queja");
    voices.recompensa = clips::voices("recompensa");
    voices.muerte = clips::voices("muerte");
    voices.revivir = clips::voices("revivir");

    scene.create("SQLManager").addComponent<SQLManager>();
    scene.create("ScoreAPI").addComponent<ScoreAPI>();
    scene.create("AdsManager").addComponent<AdsManager>();

    auto& backdrop = scene.create("sky");
    addSprite(backdrop, "sky", {25.6f, 14.4f}, -100).repeat = 1;
    backdrop.setPosition({0, -3.6f, 0});
    auto& hills = scene.create("hills");
    addSprite(hills, "hills", {25.6f, 7.2f}, -90);
    hills.setPosition({0, 0.5f, 0});
    auto& meadow = scene.create("meadow");
    addSprite(meadow, "meadow", {25.6f, 4.8f}, -80);
    meadow.setPosition({0, -0.3f, 0});
    auto& ground = scene.create("ground");
    addSprite(ground, "ground", {25.6f, 3.6f}, -70);
    ground.setPosition({0, -3.6f, 0});

    auto& screen = scene.create("startScreen");
    auto& start = screen.addComponent<StartScreen>();
    start.gameScene = kGameScene;
    addText(scene.create("title", &screen), "corre", {340, 140, 600, 140}, 120);
    addText(scene.create("subtitle", &screen), "¡Salta los obstáculos y coge las monedas!",
            {240, 290, 800, 60}, 36);

    auto& play = scene.create("playButton", &screen);
    addImage(play, "button", {520, 420, 240, 80});
    auto& button = play.addComponent<engine::Button>();
    button.rect = {520, 420, 240, 80};
    button.onClick.subscribe(&start, &StartScreen::Play);
    addText(scene.create("label", &play), "Jugar", {520, 420, 240, 80}, 44);
}

}  // namespace scenes
