// The frame's signature, by which the window keeps an unchanged picture on screen instead of
// drawing it again: every change that drawing shows changes it, and over the game's own menu and a
// run, two frames with the same signature draw exactly the same pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "MenuManager.h"
#include "Scenes.h"
#include "SdlTestSupport.h"
#include "engine/DateTime.h"
#include "engine/Settings.h"
#include "platform/sdl/FrameSignature.h"

namespace {

using namespace sdl_test;
using platform::sdl::CanvasMapping;
using platform::sdl::frameSignature;

// A scene with one of each thing drawing reads: a camera, a sprite, a picture, a text and a button.
struct Things {
    engine::Camera* camera = nullptr;
    engine::SpriteRenderer* sprite = nullptr;
    engine::Image* image = nullptr;
    engine::Text* text = nullptr;
    engine::Button* button = nullptr;
};

void build(engine::Scene& scene, Things& t) {
    t.camera = &scene.create("camera").addComponent<engine::Camera>();
    t.camera->center = {0, 3.6f};
    auto& hero = scene.create("hero");
    hero.setPosition({1, 2, 0});
    t.sprite = &hero.addComponent<engine::SpriteRenderer>();
    t.sprite->picture = "hero";
    t.sprite->size = {2, 2};
    auto& panel = scene.create("panel");
    t.image = &panel.addComponent<engine::Image>();
    t.image->picture = "hero";
    t.image->rect = {100, 100, 200, 100};
    t.text = &scene.create("title", &panel).addComponent<engine::Text>();
    t.text->text = "Hola";
    t.text->rect = {100, 300, 400, 80};
    auto& buttonObject = scene.create("play");
    t.button = &buttonObject.addComponent<engine::Button>();
    t.button->rect = {600, 500, 200, 80};
    auto& label = buttonObject.addComponent<engine::Text>();
    label.text = "Jugar";
    label.rect = t.button->rect;
}

struct ChangeCase {
    const char* name;
    std::function<void(Things&)> change;
};
void PrintTo(const ChangeCase& c, std::ostream* os) {
    *os << c.name;
}

const ChangeCase kChanges[] = {
    {"SpriteMovesALittle",
     [](Things& t) {
         t.sprite->object().setPosition({1.01f, 2, 0});
     }},
    {"SpriteTurns", [](Things& t) { t.sprite->object().setRotation(5); }},
    {"SpriteFrame", [](Things& t) { t.sprite->frame = 1; }},
    {"SpritePicture", [](Things& t) { t.sprite->picture = "other"; }},
    {"SpriteSize",
     [](Things& t) {
         t.sprite->size = {2, 2.5f};
     }},
    {"SpritePivot",
     [](Things& t) {
         t.sprite->pivot = {0.5f, 0.5f};
     }},
    {"SpriteTint", [](Things& t) { t.sprite->color.a = 0.5f; }},
    {"SpriteMirrored", [](Things& t) { t.sprite->flipX = true; }},
    {"SpriteRepeated", [](Things& t) { t.sprite->repeat = 3; }},
    {"SpriteHidden", [](Things& t) { t.sprite->visible = false; }},
    {"SpriteDisabled", [](Things& t) { t.sprite->setEnabled(false); }},
    {"ImageFill", [](Things& t) { t.image->fillAmount = 0.5f; }},
    {"ImageFillMethod",
     [](Things& t) {
         t.image->fillAmount = 0.5f;
         t.image->fillMethod = engine::FillMethod::Horizontal;
     }},
    {"ImageColour",
     [](Things& t) {
         t.image->color = {1, 0, 0, 1};
     }},
    {"ImageFrame", [](Things& t) { t.image->frame = 2; }},
    {"ImageRect", [](Things& t) { t.image->rect.x += 1; }},
    {"ImagePicture", [](Things& t) { t.image->picture = ""; }},
    {"PanelHidden", [](Things& t) { t.image->object().setActive(false); }},
    {"TextContent", [](Things& t) { t.text->text = "Hola!"; }},
    {"TextSize", [](Things& t) { t.text->fontSize = 33; }},
    {"TextColour",
     [](Things& t) {
         t.text->color = {0, 0, 0, 1};
     }},
    {"TextAlign", [](Things& t) { t.text->align = engine::TextAlign::Left; }},
    {"TextOutline", [](Things& t) { t.text->outline = false; }},
    {"TextRect", [](Things& t) { t.text->rect.y += 2; }},
    {"ButtonHeld", [](Things& t) { t.button->pressed = true; }},
    {"ButtonDimmed", [](Things& t) { t.button->interactable = false; }},
    {"CameraMoves", [](Things& t) { t.camera->center.x += 0.05f; }},
    {"CameraZooms", [](Things& t) { t.camera->viewHeight = 12; }},
    {"Background",
     [](Things& t) {
         t.camera->background = {0, 0, 0, 1};
     }},
};

class SignatureChange : public testing::TestWithParam<ChangeCase> {};

TEST_P(SignatureChange, ChangesTheSignature) {
    Things things;
    TestEngine t([&](engine::Scene& scene) { build(scene, things); });
    const CanvasMapping m = CanvasMapping::fit(1280, 720);
    const std::uint64_t before = frameSignature(t.engine, m);
    EXPECT_EQ(frameSignature(t.engine, m), before) << "the same state gives the same signature";
    GetParam().change(things);
    EXPECT_NE(frameSignature(t.engine, m), before);
}

INSTANTIATE_TEST_SUITE_P(EveryDrawnProperty, SignatureChange, testing::ValuesIn(kChanges), CaseName());

TEST(FrameSignature, TheOutputsMappingIsPartOfIt) {
    Things things;
    TestEngine t([&](engine::Scene& scene) { build(scene, things); });
    const std::uint64_t big = frameSignature(t.engine, CanvasMapping::fit(1280, 720));
    EXPECT_NE(frameSignature(t.engine, CanvasMapping::fit(1920, 1080)), big);
    EXPECT_NE(frameSignature(t.engine, CanvasMapping::fit(1280, 800)), big);  // letterboxed
    EXPECT_EQ(frameSignature(t.engine, CanvasMapping::fit(1280, 720)), big);
}

// The game's own scenes, drawn frame after frame as the window does: the menu sitting idle, then a
// run with jumps. Wherever a frame's signature equals the one before, its pixels equal the ones
// before too; and both kinds of frame occur (the idle menu keeps its picture, the run changes it).
class GameFrames : public testing::Test {
  public:
    static void SetUpTestSuite() { startVideo(); }

    GameFrames() : engine(std::make_unique<engine::Store>(), 11), window(640, 360) {
        engine.log().setEcho(false);
        engine.setSettings(engine::Settings::ofBuild());
        engine.clock().set(engine::DateTime::fromFields(2026, 5, 4, 12, 0, 0));
        engine.store().setString("InstaName", "@corredor");
        scenes::registerAll(engine);
        engine.start(scenes::kStartScene);
        renderer = std::make_unique<platform::sdl::Renderer>(window.renderer, CORRE_TEST_PICTURES,
                                                             CORRE_TEST_FONT, engine.log());
    }

    std::vector<Uint32> drawnPixels() {
        renderer->draw(engine, window.mapping());
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(window.renderer, &w, &h);
        std::vector<Uint32> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        SDL_RenderReadPixels(window.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), w * 4);
        return pixels;
    }

    engine::Engine engine;
    OffscreenWindow window;
    std::unique_ptr<platform::sdl::Renderer> renderer;
};

TEST_F(GameFrames, FramesWithTheSameSignatureDrawTheSamePixels) {
    int same = 0, changed = 0, menuSame = 0;
    std::uint64_t lastSignature = 0;
    std::vector<Uint32> lastPixels;
    auto frame = [&](bool inMenu) {
        engine.frame(1.0 / 60.0);
        const std::uint64_t signature = frameSignature(engine, window.mapping());
        std::vector<Uint32> pixels = drawnPixels();
        if (!lastPixels.empty()) {
            if (signature == lastSignature) {
                ++same;
                if (inMenu) ++menuSame;
                ASSERT_EQ(std::memcmp(pixels.data(), lastPixels.data(), pixels.size() * 4), 0)
                    << "frame " << same + changed << ": same signature, other pixels";
            } else {
                ++changed;
            }
        }
        lastSignature = signature;
        lastPixels = std::move(pixels);
    };
    for (int i = 0; i < 150; ++i)
        frame(true);
    engine.findAll<MenuManager>().front()->StartGame();
    for (int i = 0; i < 240; ++i) {
        if (i % 50 == 49) engine.input().pressButton("Jump");
        frame(false);
    }
    EXPECT_GT(menuSame, 60) << "the idle menu should keep its picture";
    EXPECT_GT(changed, 100);
}

}  // namespace
