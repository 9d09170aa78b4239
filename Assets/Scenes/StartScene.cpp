// The menu scene (index 0): the persistent singletons, the backdrop, the menu with its title, play
// button, player name, sound switches, leaderboard button and reward box, and every panel of the
// menu (name entry, leaderboard, version, advertisement failed, the four awards, the waiting
// power-up, the box's confirmation and the loading overlay).
#include "AdBoxConfirm.h"
#include "AdsManager.h"
#include "BoxRewardSystem.h"
#include "Clips.h"
#include "GDPRScript.h"
#include "MenuManager.h"
#include "MusicManager.h"
#include "OwnRunWatch.h"
#include "PushNotification.h"
#include "RankingLoad.h"
#include "SQLManager.h"
#include "SceneKit.h"
#include "Scenes.h"
#include "ScoreAPI.h"
#include "SlotManager.h"
#include "VoiceManager.h"
#include "engine/Audio.h"
#include "engine/Camera.h"
#include "engine/Engine.h"

namespace scenes {

namespace {

// The text sizes of this scene's panel titles and button labels.
constexpr float kPanelTitleSize = 48;
constexpr float kButtonLabelSize = 34;

// Returns the text so that callers can still change its colour or alignment, or hand it to a
// component that rewrites it.
engine::Text& panelText(engine::Scene& scene, engine::SceneObject& parent, const std::string& name,
                        const std::string& text, engine::Rect rect, float size = 30) {
    auto& t = addText(scene.create(name, &parent), text, rect, size);
    t.color = kInk;
    t.outline = false;
    return t;
}

// The power-ups in index order: saved-state key, picture, award title and what it does.
struct PowerUpLook {
    const char* picture;
    const char* title;
    const char* explanation;
    const char* shortName;
};
// The position in this table is the power-up's index, and the loops in buildOtherPanels pair it
// with fields by that index. Entry 2, coin_ui, goes with awardPanel2, menu.coin, image3 and text3.
// Reordering the entries without those pointer arrays would show the wrong picture for a reward.
constexpr PowerUpLook kPowerUps[4] = {
    {"heart", "¡Vida extra!", "El primer golpe de tu próxima\npartida no te para.", "Vida extra"},
    {"baby", "¡Bebé arquero!", "Un bebé arquero te acompaña\ny dispara a los obstáculos.", "Bebé arquero"},
    {"coin_ui", "¡Lluvia de monedas!", "En tu próxima partida\nsalen más monedas.", "Más monedas"},
    {"shield_icon", "¡Escudo!", "Un escudo te protege\nde un golpe.", "Escudo"},
};

// Each manager has a root object of its own, because a manager is kept across scenes, or removed
// as a duplicate, together with its object, as AdsManager does in onCreate. Two managers on one
// object would share that fate.
void buildSingletons(engine::Scene& scene) {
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
    scene.create("AdsManager").addComponent<AdsManager>();
    scene.create("ScoreAPI").addComponent<ScoreAPI>();
}

// Four layers of equal width, with sorting orders from -100 for the sky to -70 for the ground; the
// steps of 10 leave room for layers in between. The sky's 25.6 by 14.4 has the 16:9 shape of the
// 1280 by 720 screen layout.
void buildBackdrop(engine::Scene& scene) {
    auto& camera = scene.create("camera").addComponent<engine::Camera>();
    camera.center = {0, 3.6f};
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
}

// The main screen: title, play, name, switches, leaderboard button and the box.
void buildMain(engine::Scene& scene, MenuManager& menu) {
    auto& screen = scene.create("startScreen");
    addText(scene.create("title", &screen), "corre", {340, 60, 600, 140}, 120);
    addText(scene.create("subtitle", &screen), "¡Salta los obstáculos y coge las monedas!",
            {240, 200, 800, 50}, 32);

    auto& nameButton = addButton(scene, screen, "nameButton", "", {440, 270, 400, 70}, kButtonLabelSize);
    menu.keep(nameButton.onClick.subscribe(&menu, &MenuManager::ToggleName));
    auto& nameLabel = scene.create("nameLabel", &nameButton.object());
    menu.nameLabel = &addText(nameLabel, MenuManager::kNamePrompt, {440, 270, 400, 70}, 32);

    menu.keep(addButton(scene, screen, "playButton", "Jugar", {520, 420, 240, 80}, kButtonLabelSize)
                  .onClick.subscribe(&menu, &MenuManager::StartGame));

    auto& audio = addIconButton(scene, screen, "audioButton", "icon_sound_on", {40, 40, 80, 80});
    menu.keep(audio.onClick.subscribe(&menu, &MenuManager::ToggleAudio));
    menu.audioButton = audio.object().getComponent<engine::Image>();
    auto& music = addIconButton(scene, screen, "musicButton", "icon_music_on", {140, 40, 80, 80});
    menu.keep(music.onClick.subscribe(&menu, &MenuManager::ToggleMusic));
    menu.musicButton = music.object().getComponent<engine::Image>();
    menu.keep(addIconButton(scene, screen, "rankingButton", "icon_ranking", {1160, 40, 80, 80})
                  .onClick.subscribe(&menu, &MenuManager::ToggleRanking));
    // The offer to watch one's own last run, under the leaderboard's button.
    auto& ownRun = screen.addComponent<OwnRunWatch>();
    ownRun.keep(addButton(scene, screen, "ownRunButton", "Mi última", {1110, 132, 150, 48}, 22)
                    .onClick.subscribe(&ownRun, &OwnRunWatch::Watch));

    // The reward box: its picture is the button; the mark says an advertisement opens it.
    auto& box = scene.create("box", &screen);
    menu.box = &box;
    auto& boxButton = addIconButton(scene, box, "boxButton", "box_0", {960, 380, 180, 180});
    menu.keep(boxButton.onClick.subscribe(&menu, &MenuManager::ToggleAdQuestionPanel));
    menu.boxButton = &boxButton;
    menu.closedBox = boxButton.object().getComponent<engine::Image>();
    auto& mark = scene.create("adImage", &box);
    menu.adImage = &addImage(mark, "ad_mark", {1100, 380, 64, 48});
    auto& timeText = scene.create("timeText", &box);
    addImage(timeText, "", {970, 562, 160, 50}).color = {0.1f, 0.05f, 0.15f, 0.55f};
    menu.boxText = &addText(scene.create("boxText", &timeText), "15:00", {970, 562, 160, 50}, 36);
    menu.timeText = &timeText;
    auto& opened = scene.create("openBox", &box);
    menu.openBox = &addImage(opened, "box_open", {960, 380, 180, 180});
    opened.setActive(false);
}

void buildNamePanel(engine::Scene& scene, MenuManager& menu) {
    auto& name = addPanel(scene, "nameGO", {340, 110, 600, 500}, "Tu nombre", kPanelTitleSize);
    menu.nameGO = &name;
    // What a name may hold, in short: the rule the entry is checked against.
    panelText(scene, name, "nameHint",
              "De 3 a 30 letras, números, _ o puntos, sin\nespacios ni puntos al borde o seguidos",
              {375, 198, 530, 80}, 23);

    auto& holder = scene.create("objectIF", &name);
    menu.objectIF = &holder;
    addImage(holder, "", {400, 300, 480, 70}).color = {1, 1, 1, 0.95f};
    auto& field = holder.addComponent<engine::InputField>();
    field.rect = {400, 300, 480, 70};
    field.characterLimit = 64;
    auto& typed = panelText(scene, holder, "text", "", {410, 300, 460, 70}, 32);
    auto& prompt = panelText(scene, holder, "placeholder", MenuManager::kNamePrompt, {410, 300, 460, 70}, 32);
    prompt.color = {0.45f, 0.4f, 0.5f, 1};
    field.textComponent = &typed;
    field.placeholder = &prompt;
    menu.nameInputField = &field;
    menu.inputFieldText = &prompt;
    panelText(scene, holder, "enterHint", "Pulsa Intro para comprobarlo", {400, 375, 480, 40}, 22);

    menu.namePanelLabel = &panelText(scene, name, "namePanelLabel", "", {400, 420, 480, 50}, 34);

    auto& edit = addButton(scene, name, "fieldButton", "Cambiar", {380, 500, 240, 80}, kButtonLabelSize);
    menu.keep(edit.onClick.subscribe(&menu, &MenuManager::ToggleField));
    menu.fieldButton = &edit;
    auto& ready = addButton(scene, name, "readyButton", "Listo", {660, 500, 240, 80}, kButtonLabelSize);
    menu.keep(ready.onClick.subscribe(&menu, &MenuManager::NameReady));
    ready.interactable = false;
    menu.readyButton = &ready;
    auto& close = scene.create("closeButton", &name);
    addImage(close, "", {872, 118, 56, 56}).color = {0.85f, 0.25f, 0.3f, 1};
    auto& closeButton = close.addComponent<engine::Button>();
    closeButton.rect = {872, 118, 56, 56};
    menu.keep(closeButton.onClick.subscribe(&menu, &MenuManager::ToggleName));
    addText(scene.create("closeText", &close), "×", {872, 118, 56, 56}, 44);
    menu.closeButton = &close;
}

// One leaderboard row, laid out for the first place; RankingLoad moves each row below the one before.
const engine::Template& rankingRow(engine::Scene& scene) {
    return scene.makeTemplate("slot", [](engine::SceneObject& root) {
        engine::Scene& s = *root.scene();
        addImage(root, "", {300, 250, 680, 58}).color = {1, 1, 1, 0.55f};
        auto& slot = root.addComponent<SlotManager>();
        auto& rank = panelText(s, root, "rank", "", {310, 250, 60, 58}, 30);
        slot.rank = &rank;
        const char* medals[] = {"medal_gold", "medal_silver", "medal_bronze"};
        engine::Ref<engine::SceneObject>* markers[] = {&slot.gold, &slot.silver, &slot.bronze};
        for (int i = 0; i < 3; ++i) {
            auto& marker = s.create(medals[i], &root);
            addImage(marker, medals[i], {372, 254, 50, 50});
            marker.setActive(false);
            *markers[i] = &marker;
        }
        auto& picture = s.create("profilePicture", &root);
        slot.profilePicture = &addImage(picture, "", {432, 252, 54, 54});
        picture.setActive(false);
        auto& user = panelText(s, root, "user", "", {500, 250, 300, 58}, 28);
        user.align = engine::TextAlign::Left;
        slot.user = &user;
        auto& score = panelText(s, root, "score", "", {800, 250, 170, 58}, 30);
        score.align = engine::TextAlign::Right;
        slot.score = &score;
        auto& watch = addButton(s, root, "watchButton", "Ver", {976, 256, 56, 46}, 22);
        slot.keep(watch.onClick.subscribe(&slot, &SlotManager::WatchRun));
        watch.object().setActive(false);
        slot.watchButton = &watch.object();
    });
}

void buildRankingPanel(engine::Scene& scene, MenuManager& menu) {
    auto& ranking = addPanel(scene, "rankingPanel", {240, 90, 800, 560}, "Clasificación", kPanelTitleSize);
    menu.rankingPanel = &ranking;
    auto& message = panelText(scene, ranking, "message", "", {280, 180, 720, 56}, 26);
    auto& content = scene.create("content", &ranking);
    auto& spinner = scene.create("rankingLoading", &ranking);
    addImage(spinner, "loading", {608, 380, 64, 64});
    spinner.setActive(false);
    menu.keep(addButton(scene, ranking, "closeRanking", "Cerrar", {520, 563, 240, 64}, kButtonLabelSize)
                  .onClick.subscribe(&menu, &MenuManager::ToggleRanking));
    auto& view = ranking.addComponent<RankingLoad>();
    view.slot = &rankingRow(scene);
    view.content = &content;
    view.text = &message;
    view.loading = &spinner;
    view.rowHeight = 62;
    view.visibleRows = 5;
    // Beside the close button, the controls that show the rows above and below.
    view.keep(addButton(scene, ranking, "scrollUp", "▲", {400, 563, 90, 64}, kButtonLabelSize)
                  .onClick.subscribe(&view, &RankingLoad::ScrollUp));
    view.keep(addButton(scene, ranking, "scrollDown", "▼", {790, 563, 90, 64}, kButtonLabelSize)
                  .onClick.subscribe(&view, &RankingLoad::ScrollDown));
}

void buildOtherPanels(engine::Scene& scene, MenuManager& menu) {
    auto& version = addPanel(scene, "versionGO", {340, 150, 600, 420}, "¡Versión nueva!", kPanelTitleSize);
    panelText(scene, version, "versionText",
              "Hay una versión nueva de corre.\nActualízala para seguir jugando.", {375, 250, 530, 120}, 28);
    menu.keep(addButton(scene, version, "storeButton", "Actualizar", {370, 440, 240, 80}, kButtonLabelSize)
                  .onClick.subscribe(&menu, &MenuManager::GoToStore));
    menu.keep(addButton(scene, version, "closeVersion", "Cerrar", {670, 440, 240, 80}, kButtonLabelSize)
                  .onClick.subscribe(&menu, &MenuManager::ToggleVersion));
    menu.versionGO = &version;

    auto& failed = addPanel(scene, "adFailed", {340, 150, 600, 420}, "Sin anuncios", kPanelTitleSize);
    panelText(scene, failed, "adFailedText", "No hay anuncios ahora mismo.\nInténtalo más tarde.",
              {360, 250, 560, 120}, 30);
    menu.keep(addButton(scene, failed, "closeAdFailed", "Cerrar", {520, 440, 240, 80}, kButtonLabelSize)
                  .onClick.subscribe(&menu, &MenuManager::ToggleAdFailed));
    menu.adFailed = &failed;

    engine::Ref<engine::SceneObject>* awards[] = {&menu.awardPanel0, &menu.awardPanel1, &menu.awardPanel2,
                                                  &menu.awardPanel3};
    for (int i = 0; i < 4; ++i) {
        const PowerUpLook& look = kPowerUps[i];
        // The longest award title needs a size below the other panels' to keep off the frame.
        auto& award = addPanel(scene, "awardPanel" + std::to_string(i), {340, 130, 600, 460}, look.title, 44);
        addImage(scene.create("picture", &award), look.picture, {580, 220, 120, 120});
        panelText(scene, award, "explanation", look.explanation, {360, 350, 560, 90}, 30);
        menu.keep(addButton(scene, award, "closeAward", "¡Genial!", {520, 470, 240, 80}, kButtonLabelSize)
                      .onClick.subscribe(&menu, &MenuManager::DisableAwards));
        *awards[i] = &award;
    }

    auto& waiting =
        addPanel(scene, "alreadyRewarded", {290, 130, 700, 460}, "Ya tienes una mejora", kPanelTitleSize);
    engine::Ref<engine::Image>* pictures[] = {&menu.heart, &menu.baby, &menu.coin, &menu.shield};
    for (int i = 0; i < 4; ++i) {
        auto& icon = scene.create(kPowerUps[i].picture, &waiting);
        *pictures[i] =
            &addImage(icon, kPowerUps[i].picture, {390.0f + 130.0f * static_cast<float>(i), 230, 110, 110});
    }
    panelText(scene, waiting, "waitingText", "Úsala en tu próxima partida\ny vuelve a abrir la caja.",
              {310, 360, 660, 90}, 30);
    menu.keep(addButton(scene, waiting, "closeWaiting", "Vale", {520, 470, 240, 80}, kButtonLabelSize)
                  .onClick.subscribe(&menu, &MenuManager::ToggleActiveReward));
    menu.alreadyRewarded = &waiting;

    auto& question =
        addPanel(scene, "adQuestionPanel", {340, 130, 600, 460}, "¿Abrir la caja?", kPanelTitleSize);
    auto& confirm = question.addComponent<AdBoxConfirm>();
    engine::Ref<engine::SceneObject>* images[] = {&confirm.image1, &confirm.image2, &confirm.image3,
                                                  &confirm.image4};
    engine::Ref<engine::SceneObject>* texts[] = {&confirm.text1, &confirm.text2, &confirm.text3,
                                                 &confirm.text4};
    for (int i = 0; i < 4; ++i) {
        auto& image = scene.create("image" + std::to_string(i + 1), &question);
        addImage(image, kPowerUps[i].picture, {580, 215, 120, 120});
        image.setActive(false);
        *images[i] = &image;
        auto& text = scene.create("text" + std::to_string(i + 1), &question);
        auto& t = addText(text, kPowerUps[i].shortName, {360, 340, 560, 50}, 36);
        t.color = kInk;
        t.outline = false;
        text.setActive(false);
        *texts[i] = &text;
    }
    panelText(scene, question, "questionText", "Mira un anuncio para abrirla.", {360, 395, 560, 50}, 28);
    menu.keep(addButton(scene, question, "openButton", "Abrir", {370, 470, 240, 80}, kButtonLabelSize)
                  .onClick.subscribe(&menu, &MenuManager::OpenBox));
    menu.keep(addButton(scene, question, "notNowButton", "Ahora no", {670, 470, 240, 80}, kButtonLabelSize)
                  .onClick.subscribe(&menu, &MenuManager::ToggleAdQuestionPanel));
    menu.adQuestionPanel = &question;
}

}  // namespace

void buildStartScene(engine::Scene& scene) {
    buildSingletons(scene);
    buildBackdrop(scene);
    // The start-up consent flow and the push registration.
    scene.create("GDPRScript").addComponent<GDPRScript>();
    scene.create("PushNotification").addComponent<PushNotification>();

    auto& menuObject = scene.create("menuManager");
    auto& menu = menuObject.addComponent<MenuManager>();
    menu.gameScene = kGameScene;
    menu.mixer = &scene.engine().service<engine::AudioMixer>();
    menu.audioOn = "icon_sound_on";
    menu.audioOff = "icon_sound_off";
    menu.musicOn = "icon_music_on";
    menu.musicOff = "icon_music_off";
    menu.boxes = {"box_0", "box_1", "box_2", "box_3"};
    auto& boxSystem = menuObject.addComponent<BoxRewardSystem>();
    boxSystem.menuManager = &menu;

    buildMain(scene, menu);

    auto& bg = addShade(scene, "bgImage", {0.05f, 0.05f, 0.12f, 0.55f});
    menu.bgImage = &bg;

    buildNamePanel(scene, menu);
    buildRankingPanel(scene, menu);
    buildOtherPanels(scene, menu);

    const LoadingOverlay loading = addLoadingOverlay(scene);
    menu.loadingBG = &loading.shade;
    menu.loading = &loading.spinner;
}

}  // namespace scenes
