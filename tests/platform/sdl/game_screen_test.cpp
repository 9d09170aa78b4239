// The game's own screen through the front end: each panel of the game scene is drawn where it
// stands, and the jump key and a click make the character jump while a click on a button does not.
#include <gtest/gtest.h>

#include "GameMenuManager.h"
#include "Player.h"
#include "Scenes.h"
#include "SdlTestSupport.h"
#include "WorldManager.h"
#include "engine/Store.h"
#include "platform/sdl/InputMapper.h"

namespace {

using namespace sdl_test;
using platform::sdl::CanvasMapping;

constexpr double kDt = 1.0 / 60.0;

class GameScreenDrawing : public testing::Test {
  public:
    static void SetUpTestSuite() { startVideo(); }

    GameScreenDrawing() : engine(std::make_unique<engine::Store>(), 11), window(1280, 720) {
        engine.log().setEcho(false);
        scenes::registerAll(engine);
        engine.start(scenes::kStartScene);
        engine.loadScene(scenes::kGameScene);
        engine.frame(kDt);
        engine.frame(kDt);  // first-frame hooks of the game scene: the ready panel is up
        renderer = std::make_unique<platform::sdl::Renderer>(window.renderer, CORRE_TEST_PICTURES,
                                                             CORRE_TEST_FONT, engine.log());
    }

    Pixels draw() {
        renderer->draw(engine, window.mapping());
        return Pixels(window.renderer);
    }
    void step(int frames) {
        for (int i = 0; i < frames; ++i)
            engine.frame(kDt);
    }
    engine::SceneObject& object(const char* path) {
        engine::SceneObject* o = engine.findObject(path);
        if (!o) throw std::logic_error(std::string("no object ") + path);
        return *o;
    }
    WorldManager& world() { return *engine.findAll<WorldManager>().front(); }
    Player& player() { return *engine.findAll<Player>().front(); }
    GameMenuManager& screen() { return *engine.findAll<GameMenuManager>().front(); }

    engine::Engine engine;
    OffscreenWindow window;
    std::unique_ptr<platform::sdl::Renderer> renderer;
};

// The union of the rectangles of a panel's user-interface elements, with room for the outline and
// shadow that texts get around their letters.
engine::Rect areaOf(const engine::SceneObject& panel) {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    auto grow = [&](const engine::SceneObject& o, auto& self) -> void {
        for (const auto& c : o.components())
            if (const auto* e = dynamic_cast<const engine::UIElement*>(c.get())) {
                x0 = std::min(x0, e->rect.x);
                y0 = std::min(y0, e->rect.y);
                x1 = std::max(x1, e->rect.x + e->rect.w);
                y1 = std::max(y1, e->rect.y + e->rect.h);
            }
        for (const auto* child : o.children())
            self(*child, self);
    };
    grow(panel, grow);
    constexpr float kRim = 8;
    return {x0 - kRim, y0 - kRim, x1 - x0 + 2 * kRim, y1 - y0 + 2 * kRim};
}

// Draws the frame with the panel and again without it: what differs lies in the panel's area, and
// a good part of that area differs.
void expectDrawnWhereItStands(GameScreenDrawing& t, engine::SceneObject& panel) {
    ASSERT_TRUE(panel.activeInHierarchy()) << panel.path();
    const engine::Rect area = areaOf(panel);
    const Pixels with = t.draw();
    panel.setActive(false);
    const Pixels without = t.draw();
    panel.setActive(true);
    int inside = 0, changedInside = 0, changedOutside = 0;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x) {
            const bool in = area.contains(static_cast<float>(x), static_cast<float>(y));
            const bool changed = !near(with.at(x, y), without.at(x, y), 2);
            inside += in;
            if (changed) ++(in ? changedInside : changedOutside);
        }
    EXPECT_EQ(changedOutside, 0) << panel.path();
    EXPECT_GT(changedInside, inside / 20) << panel.path();
}

TEST_F(GameScreenDrawing, EachPanelIsDrawnWhereItStands) {
    expectDrawnWhereItStands(*this, object("readyPanel"));

    step(95);  // the run starts 1.5 s after the first frame: go replaces ready
    ASSERT_TRUE(world().startGame);
    EXPECT_FALSE(object("readyPanel").activeSelf());
    expectDrawnWhereItStands(*this, object("goPanel"));

    step(50);
    screen().TogglePause();
    expectDrawnWhereItStands(*this, object("pausePanel"));
    screen().TogglePause();

    player().Die();
    step(2);
    ASSERT_TRUE(world().gameEnded);
    expectDrawnWhereItStands(*this, object("gameOverPanel"));
}

class GameScreenInput : public GameScreenDrawing {
  protected:
    GameScreenInput() : mapper(engine) {
        step(95);                  // running
        world().spawnRate = 1e9f;  // nothing comes: the character only jumps when told
    }
    void send(const SDL_Event& e) { mapper.handle(e, CanvasMapping::fit(1280, 720), 1280, 720); }
    void click(int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = x;
        e.button.y = y;
        send(e);
        e.type = SDL_MOUSEBUTTONUP;
        send(e);
    }
    // Runs a few frames and says whether the character left the ground.
    bool jumped() {
        const float before = player().object().position().y;
        float highest = before;
        for (int i = 0; i < 15; ++i) {
            mapper.beginFrame();
            engine.frame(kDt);
            highest = std::max(highest, player().object().position().y);
        }
        return highest > before + 0.5f;
    }
    platform::sdl::InputMapper mapper;
};

TEST_F(GameScreenInput, TheJumpKeyJumps) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_SPACE;
    e.key.keysym.scancode = SDL_SCANCODE_SPACE;
    send(e);
    EXPECT_TRUE(jumped());
}

TEST_F(GameScreenInput, AClickOnTheSceneJumps) {
    click(640, 500);
    EXPECT_TRUE(jumped());
}

TEST_F(GameScreenInput, AClickOnAButtonPressesItAndDoesNotJump) {
    const engine::Rect pause = object("hud/pauseButton").getComponent<engine::Button>()->rect;
    click(static_cast<int>(pause.x + pause.w / 2), static_cast<int>(pause.y + pause.h / 2));
    EXPECT_TRUE(object("pausePanel").activeSelf());
    screen().TogglePause();  // back to the run: a tap, had the click been one, would jump now
    EXPECT_FALSE(jumped());
}

}  // namespace
