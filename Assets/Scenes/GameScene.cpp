// The game scene (index 1): one run. Layout and tuning are explained in docs/tuning.md.
//
// World: x to the right, y upward, in world units; the ground line is y = 0. The camera shows
// 25.6 x 14.4 units centred on (0, 3.6), so the view spans x -12.8..12.8 and y -3.6..10.8:
// obstacles enter beyond its right edge (x 13.75 and more) and leave beyond its left (x -15).
#include "Arrow.h"
#include "Bebe.h"
#include "BossClown.h"
#include "BowWeapon.h"
#include "DieDissapear.h"
#include "FrameOfSprite.h"
#include "GameMenuManager.h"
#include "Obstacle.h"
#include "Paralax/Paralax.h"
#include "PausePC.h"
#include "Player.h"
#include "PlayerEffects.h"
#include "RandomBaloonAnimation.h"
#include "SceneKit.h"
#include "Scenes.h"
#include "SecondChance.h"
#include "ShieldLook.h"
#include "WorldManager.h"
#include "engine/Audio.h"
#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/Physics.h"

namespace scenes {

namespace tuning {
// Gravity and jump: a jump rises 3.1 units and lasts 1.0 s, so it clears any ground obstacle
// (0.8 high) even at the top speed, and stays under an air obstacle (from y = 4) when it is timed.
constexpr float kGravity = -25.f;
constexpr float kJumpForce = 12.5f;
constexpr engine::Vec3 kCharacterAt{-8.f, 0.f, 0.f};
constexpr engine::Vec2 kCharacterBox{0.7f, 1.5f};
constexpr engine::Vec3 kClownAt{-11.3f, 0.f, 0.f};
// Colliders are a little smaller than the pictures, so a near miss counts as a miss.
constexpr engine::Vec2 kGroundObstacleBox{0.7f, 0.8f};
constexpr engine::Vec2 kAirObstacleBox{1.0f, 0.7f};
constexpr float kCoinRadius = 0.35f;
// The companion's arrows fly straight (no gravity). They are aimed 1.5 above their target's
// position and so pass the top of a ground obstacle about 0.5 too high: their trigger box reaches
// 0.7 above and below the shaft, so that an arrow that flies over its target's box still meets it.
constexpr engine::Vec2 kArrowBox{0.9f, 1.4f};
constexpr float kArrowGravityScale = 0.f;
constexpr float kArrowSpeed = 20.f;
constexpr float kAimHeight = 1.5f;
// Percent threshold of a spawn's draw above which the companion begins a shot.
constexpr float kArrowShootChance = 93.33f;

// The character: the ground probe, the jump input's grace, the shield and the invincibility after
// a revive (it blinks meanwhile).
constexpr float kGroundProbe = 0.1f;
constexpr float kJumpBuffer = 0.15f;
constexpr float kShieldSeconds = 10.f;
constexpr double kShieldCooldown = 60;
constexpr double kInvincibilitySeconds = 10;
constexpr double kBlinkSeconds = 0.25;

// The clown's lunge when the run ends.
constexpr float kClownLungeSpeed = 5.f;
constexpr float kClownLungeDistance = 8.f;

// The run: it starts kStartDelay after the scene and ramps from kStartSpeed by kSpeedRamp a second
// up to kTopSpeed.
constexpr float kStartDelay = 1.5f;
constexpr double kStartSpeed = 5;
constexpr double kTopSpeed = 30;
constexpr double kSpeedRamp = 0.1;
// Spawning: the interval is kSpawnInterval less v / kSpawnCutSpeed (at most kSpawnCutMax); every
// kRestEvery-th spawn waits kRestExtra longer, and after a revive the next waits kRevivePause.
// The first obstacle comes kFirstSpawnWait after the run has started.
constexpr float kFirstSpawnWait = 1.5f;
constexpr float kSpawnInterval = 1.5f;
constexpr float kSpawnCutSpeed = 30.f;
constexpr float kSpawnCutMax = 0.75f;
constexpr int kRestEvery = 5;
constexpr float kRestExtra = 0.5f;
constexpr float kRevivePause = 2.f;
// Where obstacles enter (moved by up to kSpawnJitter either way), leave, and fly.
constexpr float kSpawnX = 15.f;
constexpr float kSpawnJitter = 1.25f;
constexpr float kRemoveX = -15.f;
constexpr float kAirY = 4.f;
// Chances, in percent: a drawn coin is kept (more often with the coin power-up), an air obstacle
// gets a ground companion, a ground obstacle comes in two (only after kGroundDoubleAfter units).
constexpr float kCoinChance = 10.f;
constexpr float kCoinChanceBoosted = 50.f;
constexpr float kAirCompanionChance = 15.f;
constexpr float kAirCompanionGap = 2.f;
constexpr float kAirCompanionGapPerSpeed = 0.5f;
constexpr float kGroundDoubleChance = 20.f;
constexpr float kGroundDoubleAfter = 100.f;
constexpr float kGroundDoubleGap = 2.25f;
// Score of a coin; how far ahead the companion looks for targets.
constexpr float kCoinScore = 1000.f;
constexpr float kTargetRange = 25.f;
// Bonus runs in the two bonus skins: kBonusSkinRuns for a score above kMarlowScore, as many for a
// run longer than kK27Time seconds.
constexpr float kMarlowScore = 2000.f;
constexpr float kK27Time = 300.f;
constexpr int kBonusSkinRuns = 3;
}  // namespace tuning

namespace {

engine::AnimationPlayer& addSkinAnimations(engine::SceneObject& skin, const std::string& name) {
    auto& anim = skin.addComponent<engine::AnimationPlayer>();
    anim.addState({"Run", "character_" + name + "_run", 6, 12, true, ""});
    anim.addState({"Jump", "character_" + name + "_jump", 2, 2, false, "Run"});
    anim.addState({"Death", "character_" + name + "_death", 4, 8, false, ""});
    anim.defaultState = "Run";
    return anim;
}

const engine::Template& groundObstacle(engine::Scene& scene, const std::string& picture) {
    return scene.makeTemplate(picture, [picture](engine::SceneObject& root) {
        root.setTag("Obstacle");
        root.addComponent<Obstacle>(ObstacleType::Ground);
        auto& box = root.addComponent<engine::BoxCollider2D>();
        box.isTrigger = true;
        box.size = tuning::kGroundObstacleBox;
        box.offset = {0, tuning::kGroundObstacleBox.y / 2};
        addSprite(root, picture, {1.0f, 1.0f}, 0);
    });
}

const engine::Template& airObstacle(engine::Scene& scene) {
    return scene.makeTemplate("obstacle_air_1", [](engine::SceneObject& root) {
        root.setTag("Obstacle");
        root.addComponent<Obstacle>(ObstacleType::Air);
        auto& box = root.addComponent<engine::BoxCollider2D>();
        box.isTrigger = true;
        box.size = tuning::kAirObstacleBox;
        box.offset = {0, 0.5f};
        addSprite(root, "obstacle_air_1", {1.25f, 1.0f}, 0);
        addLoop(root, "Fly", "obstacle_air_1", 4, 10);
    });
}

const engine::Template& coin(engine::Scene& scene) {
    return scene.makeTemplate("coin", [](engine::SceneObject& root) {
        root.setTag("Coin");
        root.addComponent<Obstacle>(ObstacleType::Reward);
        auto& circle = root.addComponent<engine::CircleCollider2D>();
        circle.isTrigger = true;
        circle.radius = tuning::kCoinRadius;
        circle.offset = {0, 0.45f};
        addSprite(root, "coin", {0.8f, 0.8f}, 0);
        addLoop(root, "Spin", "coin", 8, 12);
    });
}

// The text sizes of this scene's panel titles and button labels.
constexpr float kPanelTitleSize = 52;
// The heart indicator's place, where the heart-loss effect breaks it too.
constexpr engine::Rect kHeartRect{24, 20, 64, 64};
constexpr float kButtonLabelSize = 36;

Paralax& addLayer(engine::Scene& scene, const std::string& name, engine::Vec2 size, float y, int order,
                  float speed) {
    auto& layer = scene.create(name);
    auto& sprite = addSprite(layer, name, size, order);
    sprite.repeat = 3;
    layer.setPosition({0, y, 0});
    auto& paralax = layer.addComponent<Paralax>();
    paralax.moveSpeed = speed;
    return paralax;
}

// The arrow the companion shoots: a trigger box on a body without gravity, so it flies straight
// along the direction it was turned to (docs/tuning.md).
const engine::Template& arrowTemplate(engine::Scene& scene) {
    return scene.makeTemplate("arrow", [](engine::SceneObject& root) {
        root.setTag("Arrow");
        auto& body = root.addComponent<engine::RigidBody2D>();
        body.gravityScale = tuning::kArrowGravityScale;
        auto& box = root.addComponent<engine::BoxCollider2D>();
        box.isTrigger = true;
        box.size = tuning::kArrowBox;
        addSprite(root, "arrow", {1.0f, 0.25f}, 14).pivot = {0.5f, 0.5f};
        root.addComponent<Arrow>();
    });
}

// The baby archer: its body with the "Run", "Bow" and "Die" states, the bow that plays the draw,
// the drawing arm and the point the arrows leave from. It runs beside the character, a child of
// it, and starts hidden; PlayerEffects shows it in a run with the "Bebe" power-up.
engine::SceneObject& buildCompanion(engine::Scene& scene, engine::SceneObject& character) {
    auto& bebe = scene.create("bebe", &character);
    bebe.setLocalPosition({1.3f, 0, 0});
    addSprite(bebe, "baby_run", {1.1f, 1.1f}, 11);
    auto& body = bebe.addComponent<engine::AnimationPlayer>();
    body.addState({"Run", "baby_run", 4, 10, true, ""});
    body.addState({"Bow", "baby_bow", 4, 8, true, ""});
    body.addState({"Die", "baby_die", 4, 6, false, ""});
    body.defaultState = "Run";
    auto& companion = bebe.addComponent<Bebe>();
    companion.arrowShootChance = tuning::kArrowShootChance;
    companion.aimHeight = tuning::kAimHeight;
    companion.arrowSpeed = tuning::kArrowSpeed;
    auto& death = bebe.addComponent<DieDissapear>();
    death.bebe = &companion;
    body.onStateEnd("Die", [&death] { death.StartDeath(); });

    // The bow is held out at the front hand; its grip sits at 29/48 of its picture.
    auto& bowObject = scene.create("bow", &bebe);
    bowObject.setLocalPosition({0.26f, 0.46f, 0});
    auto& bowSprite = addSprite(bowObject, "bow", {0.42f, 0.42f}, 13);
    bowSprite.pivot = {29.f / 48.f, 0.5f};
    auto& bowAnimator = bowObject.addComponent<engine::AnimationPlayer>();
    bowAnimator.addState({"weapon_bow_side", "bow", 4, 8, false, ""});
    auto& weapon = bowObject.addComponent<BowWeapon>();
    weapon.bebe = &companion;
    bowAnimator.onStateEnd("weapon_bow_side", [&weapon] { weapon.EndBowShoot(); });
    bowObject.setActive(false);

    // The drawing arm reaches back from the string to the shoulder.
    auto& arm = scene.create("arm", &bebe);
    arm.setLocalPosition({0.15f, 0.46f, 0});
    addSprite(arm, "arm", {0.2f, 0.1f}, 12).pivot = {25.f / 32.f, 0.5f};
    arm.setActive(false);

    auto& shootPoint = scene.create("shootPoint", &bebe);
    shootPoint.setLocalPosition({0.3f, 0.46f, 0});

    companion.moveAnimator = &body;
    companion.bowAnimator = &bowAnimator;
    companion.arm = &arm;
    companion.bow = &bowObject;
    companion.arrow = &arrowTemplate(scene);
    companion.shootPoint = &shootPoint;
    bebe.setActive(false);
    return bebe;
}

}  // namespace

// The panels around a run, drawn over everything else.
void buildScreen(engine::Scene& scene, WorldManager& world) {
    auto& screenObject = scene.create("gameMenuManager");
    auto& screen = screenObject.addComponent<GameMenuManager>();
    screenObject.addComponent<PausePC>().gameMenuManager = &screen;
    screen.worldManager = &world;
    screen.mixer = &scene.engine().service<engine::AudioMixer>();
    screen.audioOn = "icon_sound_on";
    screen.audioOff = "icon_sound_off";
    screen.musicOn = "icon_music_on";
    screen.musicOff = "icon_music_off";

    auto& hud = scene.create("hud");
    screen.keep(addIconButton(scene, hud, "pauseButton", "icon_pause", {1176, 20, 80, 80})
                    .onClick.subscribe(&screen, &GameMenuManager::TogglePause));

    auto& ready = scene.create("readyPanel");
    addText(scene.create("readyText", &ready), "¡Prepárate!", {290, 230, 700, 140}, 110);
    addText(scene.create("readyHint", &ready), "Espacio, flecha arriba o toca la pantalla para saltar",
            {190, 380, 900, 60}, 32);
    ready.setActive(false);
    auto& go = scene.create("goPanel");
    addText(scene.create("goText", &go), "¡Ya!", {390, 200, 500, 210}, 150);
    go.setActive(false);

    auto& bg = addShade(scene, "bgImage", {0.05f, 0.05f, 0.12f, 0.55f});

    const engine::Rect box{340, 150, 600, 420};
    // The pause panel is taller: three buttons one above the other, with room between them.
    auto& pause = addPanel(scene, "pausePanel", {340, 120, 600, 480}, "Pausa", kPanelTitleSize);
    screen.keep(addButton(scene, pause, "resumeButton", "Seguir", {520, 236, 240, 76}, kButtonLabelSize)
                    .onClick.subscribe(&screen, &GameMenuManager::Resume));
    screen.keep(addButton(scene, pause, "restartButton", "Reiniciar", {520, 340, 240, 76}, kButtonLabelSize)
                    .onClick.subscribe(&screen, &GameMenuManager::Restart));
    screen.keep(addButton(scene, pause, "menuButton", "Menú", {520, 444, 240, 76}, kButtonLabelSize)
                    .onClick.subscribe(&screen, &GameMenuManager::BackToMenu));
    auto& audioSwitch = addIconButton(scene, pause, "audioButton", "icon_sound_on", {390, 338, 80, 80});
    screen.keep(audioSwitch.onClick.subscribe(&screen, &GameMenuManager::ToggleAudio));
    auto& musicSwitch = addIconButton(scene, pause, "musicButton", "icon_music_on", {810, 338, 80, 80});
    screen.keep(musicSwitch.onClick.subscribe(&screen, &GameMenuManager::ToggleMusic));
    screen.audioButton = audioSwitch.object().getComponent<engine::Image>();
    screen.musicButton = musicSwitch.object().getComponent<engine::Image>();

    // The score in the middle, large, and close under it the new-record label when a run beats
    // the record, so that without it the panel keeps no empty band above its buttons.
    auto& gameOver = addPanel(scene, "gameOverPanel", box, "¡Te pilló el payaso!", 46);
    addText(scene.create("scoreLabel", &gameOver), "Puntos", {340, 252, 600, 44}, 34).color = kInk;
    auto& result = addText(scene.create("scoreResult", &gameOver), "0", {340, 296, 600, 110}, 96);
    result.color = kInk;
    auto& recordLabel = addText(scene.create("record", &gameOver), "¡Nuevo récord!", {340, 396, 600, 48}, 36);
    recordLabel.color = {0.95f, 0.45f, 0.05f, 1};
    recordLabel.setEnabled(false);
    screen.keep(addButton(scene, gameOver, "restartButton", "Otra vez", {375, 462, 250, 80}, kButtonLabelSize)
                    .onClick.subscribe(&screen, &GameMenuManager::Restart));
    screen.keep(addButton(scene, gameOver, "menuButton", "Menú", {655, 462, 250, 80}, kButtonLabelSize)
                    .onClick.subscribe(&screen, &GameMenuManager::BackToMenu));

    // The offer: watching the ad is the big button, declining the smaller one below it.
    auto& offer = addPanel(scene, "addDeathPanel", box, "¡Casi te pilla!", kPanelTitleSize);
    addText(scene.create("offerText", &offer), "¿Quieres una segunda oportunidad?", {370, 252, 540, 60}, 30)
        .color = kInk;
    screen.keep(addButton(scene, offer, "watchAdButton", "Ver anuncio", {450, 334, 380, 88}, 38)
                    .onClick.subscribe(&screen, &GameMenuManager::LoadRewardedAdd));
    screen.keep(addButton(scene, offer, "declineButton", "No, gracias", {505, 452, 270, 72}, 30)
                    .onClick.subscribe(&screen, &GameMenuManager::ToggleAdQuestionPanel));
    // Declining asks first: the run ends there, or the player goes back to the offer. The question
    // covers the whole offer, and while it is up it takes every click: a button without a picture
    // over the whole canvas, under the question's own buttons, catches what misses them.
    auto& question = addPanel(scene, "adQuestionPanel", {320, 125, 640, 470}, "¿Terminar la partida?", 46);
    scene.create("clickCatcher", &question).addComponent<engine::Button>().rect = {0, 0, 1280, 720};
    addText(scene.create("questionText", &question), "Si terminas ahora, pierdes\nla segunda oportunidad.",
            {350, 250, 580, 100}, 30)
        .color = kInk;
    screen.keep(addButton(scene, question, "yesButton", "Sí", {375, 458, 250, 80}, kButtonLabelSize)
                    .onClick.subscribe(&screen, &GameMenuManager::EndRunFromOffer));
    screen.keep(addButton(scene, question, "noButton", "No", {655, 458, 250, 80}, kButtonLabelSize)
                    .onClick.subscribe(&screen, &GameMenuManager::ToggleAdQuestionPanel));
    auto& failed = addPanel(scene, "adFailed", box, "Sin anuncios", kPanelTitleSize);
    addText(scene.create("failedText", &failed), "No hay ningún anuncio\ndisponible ahora.",
            {370, 260, 540, 110}, 30)
        .color = kInk;
    screen.keep(addButton(scene, failed, "closeButton", "Cerrar", {520, 440, 240, 80}, kButtonLabelSize)
                    .onClick.subscribe(&screen, &GameMenuManager::ToggleAdFailed));

    const LoadingOverlay loading = addLoadingOverlay(scene);

    screen.bgImage = &bg;
    screen.pausePanel = &pause;
    screen.readyPanel = &ready;
    screen.goPanel = &go;
    screen.addDeathPanel = &offer;
    screen.adQuestionPanel = &question;
    screen.gameOverPanel = &gameOver;
    screen.scoreResult = &result;
    screen.record = &recordLabel;
    screen.adFailed = &failed;
    screen.loading = &loading.spinner;
    screen.loadingBG = &loading.shade;
}

void buildGameScene(engine::Scene& scene) {
    scene.physics().setGravity({0, tuning::kGravity});
    auto& camera = scene.create("camera").addComponent<engine::Camera>();
    camera.center = {0, 3.6f};

    // Backdrop, far to near.
    Paralax& sky = addLayer(scene, "sky", {25.6f, 14.4f}, -3.6f, -100, 0.3f);
    Paralax& hills = addLayer(scene, "hills", {25.6f, 7.2f}, 0.5f, -90, 1.0f);
    const char* balloonColours[] = {"red", "yellow", "blue"};
    const engine::Vec3 balloonAt[] = {{-5.f, 6.5f, 0}, {2.5f, 7.8f, 0}, {8.5f, 6.0f, 0}};
    for (int i = 0; i < 3; ++i) {
        auto& balloon = scene.create("balloon_" + std::string(balloonColours[i]));
        addSprite(balloon, "balloon_" + std::string(balloonColours[i]), {1.2f, 2.4f}, -85);
        addLoop(balloon, "Movement", "balloon_" + std::string(balloonColours[i]), 8, 6);
        balloon.addComponent<RandomBaloonAnimation>();
        balloon.setPosition(balloonAt[i]);
    }
    Paralax& meadow = addLayer(scene, "meadow", {25.6f, 4.8f}, -0.3f, -80, 5.f);
    Paralax& groundLayer = addLayer(scene, "ground", {25.6f, 3.6f}, -3.6f, -70, 5.f);

    // The floor the character stands on.
    auto& floor = scene.create("floor");
    floor.setLayer("Ground");
    auto& floorBox = floor.addComponent<engine::BoxCollider2D>();
    floorBox.size = {80.f, 2.f};
    floorBox.offset = {0, -1.f};

    // The clown, left of the character.
    auto& clownObject = scene.create("bossClown");
    clownObject.setPosition(tuning::kClownAt);
    addSprite(clownObject, "clown_run", {2.6f, 2.6f}, 5);
    auto& clownAnim = clownObject.addComponent<engine::AnimationPlayer>();
    clownAnim.addState({"Run", "clown_run", 4, 8, true, ""});
    clownAnim.addState({"Lunge", "clown_lunge", 4, 8, false, ""});
    clownAnim.defaultState = "Run";
    auto& clown = clownObject.addComponent<BossClown>();
    clown.lungeSpeed = tuning::kClownLungeSpeed;
    clown.lungeDistance = tuning::kClownLungeDistance;

    // User interface of the run.
    auto& scoreObject = scene.create("scoreText");
    auto& scoreText = addText(scoreObject, "0", {440, 16, 400, 70}, 56);

    auto& corazonUI = scene.create("corazonUI");
    addImage(corazonUI, "heart", kHeartRect);
    corazonUI.setActive(false);
    auto& monedaUI = scene.create("monedaUI");
    addImage(monedaUI, "coin_ui", {24, 20, 64, 64});
    monedaUI.setActive(false);

    auto& shieldControl = scene.create("shieldUI");
    auto& shieldButtonObject = scene.create("shieldButton", &shieldControl);
    addImage(shieldButtonObject, "icon_shield", {1150, 590, 100, 100});
    auto& shieldButton = shieldButtonObject.addComponent<engine::Button>();
    shieldButton.rect = {1150, 590, 100, 100};
    auto& shieldFill = shieldControl.addComponent<engine::Image>();
    shieldFill.picture = "icon_shield";  // the shade takes the icon's round shape
    shieldFill.rect = {1150, 590, 100, 100};
    shieldFill.color = {0.1f, 0.1f, 0.2f, 0.65f};
    shieldFill.fillMethod = engine::FillMethod::Radial;
    shieldFill.layer = 1;  // the cooldown shade lies over the button
    shieldControl.setActive(false);

    // The character: its physics body, its logic, the four skins and its effects.
    auto& character = scene.create("player");
    character.setPosition(tuning::kCharacterAt);
    auto& body = character.addComponent<engine::RigidBody2D>();
    auto& box = character.addComponent<engine::BoxCollider2D>();
    box.size = tuning::kCharacterBox;
    box.offset = {0, tuning::kCharacterBox.y / 2};
    auto& effects = character.addComponent<PlayerEffects>();
    auto& player = character.addComponent<Player>();

    const char* skinNames[] = {"blue", "red", "marlow", "k26"};
    const char* skinObjects[] = {"blueCharacter", "redCharacter", "marlowCharacter", "k26Character"};
    engine::SceneObject* skins[4];
    for (int i = 0; i < 4; ++i) {
        auto& skin = scene.create(skinObjects[i], &character);
        addSprite(skin, std::string("character_") + skinNames[i] + "_run", {1.9f, 1.9f}, 10);
        addSkinAnimations(skin, skinNames[i]);
        skin.setActive(i == 1);
        skins[i] = &skin;
    }
    auto& shieldBubble = scene.create("shield", &character);
    addSprite(shieldBubble, "shield_bubble", {2.4f, 2.4f}, 12).pivot = {0.5f, 0.1f};
    shieldBubble.setActive(false);
    // The heart-loss effect breaks the heart indicator where it stands, for the rest of the run: a
    // dark heart covers the indicator (a spent life), and the breaking heart plays over it. Its
    // animation runs on a sprite that is not drawn; the user-interface picture shows its frames.
    auto& disableEffect = scene.create("disableEffect", &character);
    disableEffect.setLocalPosition({0, 2.0f, 0});
    addSprite(disableEffect, "heart_loss", {1.0f, 1.0f}, 13).visible = false;
    addImage(scene.create("spentHeart", &disableEffect), "heart", kHeartRect).color = {0.3f, 0.24f, 0.36f, 1};
    auto& breaking = scene.create("breakingHeart", &disableEffect);
    addImage(breaking, "heart_loss", kHeartRect);
    breaking.addComponent<FrameOfSprite>().sprite = disableEffect.getComponent<engine::SpriteRenderer>();
    auto& heartLoss = disableEffect.addComponent<engine::AnimationPlayer>();
    heartLoss.addState({"Break", "heart_loss", 6, 8, false, ""});
    heartLoss.defaultState = "Break";
    disableEffect.setActive(false);
    auto& bebe = buildCompanion(scene, character);

    // The run controller.
    auto& worldObject = scene.create("worldManager");
    auto& world = worldObject.addComponent<WorldManager>();
    world.player = &player;
    world.obstacles = {&groundObstacle(scene, "obstacle_ground_1"),
                       &groundObstacle(scene, "obstacle_ground_2"), &airObstacle(scene), &coin(scene)};
    world.scoreText = &scoreText;
    world.paralaxObjects = {&sky, &hills, &meadow, &groundLayer};
    world.ground = &groundLayer;
    world.meadow = &meadow;
    world.groundObstacleVelocity = static_cast<float>(tuning::kStartSpeed);
    world.spawnRate = tuning::kFirstSpawnWait;
    world.startDelay = tuning::kStartDelay;
    world.minSpeed = tuning::kStartSpeed;
    world.maxSpeed = tuning::kTopSpeed;
    world.speedRamp = tuning::kSpeedRamp;
    world.spawnInterval = tuning::kSpawnInterval;
    world.spawnCutSpeed = tuning::kSpawnCutSpeed;
    world.spawnCutMax = tuning::kSpawnCutMax;
    world.restEvery = tuning::kRestEvery;
    world.restExtra = tuning::kRestExtra;
    world.revivePause = tuning::kRevivePause;
    world.spawnX = tuning::kSpawnX;
    world.spawnJitter = tuning::kSpawnJitter;
    world.removeX = tuning::kRemoveX;
    world.airY = tuning::kAirY;
    world.coinChance = tuning::kCoinChance;
    world.coinChanceBoosted = tuning::kCoinChanceBoosted;
    world.airCompanionChance = tuning::kAirCompanionChance;
    world.airCompanionGap = tuning::kAirCompanionGap;
    world.airCompanionGapPerSpeed = tuning::kAirCompanionGapPerSpeed;
    world.groundDoubleChance = tuning::kGroundDoubleChance;
    world.groundDoubleAfter = tuning::kGroundDoubleAfter;
    world.groundDoubleGap = tuning::kGroundDoubleGap;
    world.coinScore = tuning::kCoinScore;
    world.targetRange = tuning::kTargetRange;
    world.marlowScore = tuning::kMarlowScore;
    world.k27Time = tuning::kK27Time;
    world.bonusSkinRuns = tuning::kBonusSkinRuns;

    effects.worldManager = &world;
    effects.bebe = &bebe;
    effects.monedaUI = &monedaUI;
    effects.corazonUI = &corazonUI;
    effects.disableEffect = &disableEffect;
    effects.shield = &shieldBubble;
    effects.shieldUI = &shieldControl;
    effects.blueCharacter = skins[0];
    effects.redCharacter = skins[1];
    effects.marlowCharacter = skins[2];
    effects.k26Character = skins[3];

    player.rb = &body;
    player.jumpForce = tuning::kJumpForce;
    player.groundProbe = tuning::kGroundProbe;
    player.jumpBuffer = tuning::kJumpBuffer;
    player.shieldSeconds = tuning::kShieldSeconds;
    player.shieldTime = tuning::kShieldSeconds;
    player.shieldCooldown = tuning::kShieldCooldown;
    player.invincibilitySeconds = tuning::kInvincibilitySeconds;
    player.blinkSeconds = tuning::kBlinkSeconds;
    player.bossClown = &clown;
    player.worldManager = &world;
    player.shieldButton = &shieldButton;
    player.shieldUI = &shieldFill;
    player.effects = &effects;
    player.keep(shieldButton.onClick.subscribe(&player, &Player::ActivateShield));
    auto& shieldLook = character.addComponent<ShieldLook>();
    shieldLook.player = &player;
    shieldLook.effects = &effects;

    buildScreen(scene, world);
}

void buildStartScene(engine::Scene& scene);

void registerAll(engine::Engine& engine) {
    engine.registerScene(kStartScene, "start", buildStartScene);
    engine.registerScene(kGameScene, "game", buildGameScene);
    second_chance::registerWith(engine);
}

}  // namespace scenes
