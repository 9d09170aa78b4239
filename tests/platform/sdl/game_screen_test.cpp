// The game's own screen through the front end: each panel of the game scene is drawn where it
// stands, and the jump key and a click make the character jump while a click on a button does not.
#include <gtest/gtest.h>

#include "GameMenuManager.h"
#include "Player.h"
#include "PlayerEffects.h"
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

TEST_F(GameScreenDrawing, TheSpentHeartBreaksOverTheHeartIndicator) {
    step(95);
    engine.findAll<PlayerEffects>().front()->RemoveHeart();
    step(20);
    // Drawn over the heart indicator's place and nowhere else (not beside the character).
    engine::SceneObject& effect = object("player/disableEffect");
    expectDrawnWhereItStands(*this, effect);
    const engine::Rect heart = object("corazonUI").getComponent<engine::Image>()->rect;
    const engine::Rect area = areaOf(effect);
    EXPECT_LE(area.x, heart.x);
    EXPECT_LE(area.y, heart.y);
    EXPECT_GE(area.x + area.w, heart.x + heart.w);
    EXPECT_GE(area.y + area.h, heart.y + heart.h);
    EXPECT_LE(area.w, heart.w + 16);
    EXPECT_LE(area.h, heart.h + 16);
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

// While the question over the offer is up it takes every click: the offer's buttons under it and
// the scene around it get none, and its own buttons work.
TEST_F(GameScreenInput, TheQuestionOverTheOfferTakesEveryClick) {
    world().AddPopUpResurrect();
    step(2);
    ASSERT_TRUE(object("addDeathPanel").activeSelf());
    screen().ToggleAdQuestionPanel();
    ASSERT_TRUE(object("adQuestionPanel").activeSelf());
    // The question's picture covers the offer's whole picture.
    const engine::Rect offer = object("addDeathPanel").getComponent<engine::Image>()->rect;
    const engine::Rect question = object("adQuestionPanel").getComponent<engine::Image>()->rect;
    EXPECT_TRUE(question.x <= offer.x && question.y <= offer.y &&
                question.x + question.w >= offer.x + offer.w && question.y + question.h >= offer.y + offer.h);

    int watched = 0, declined = 0;
    const engine::Connection watchedConnection = object("addDeathPanel/watchAdButton")
                                                     .getComponent<engine::Button>()
                                                     ->onClick.subscribe(&watched, [&] { ++watched; });
    const engine::Connection declinedConnection = object("addDeathPanel/declineButton")
                                                      .getComponent<engine::Button>()
                                                      ->onClick.subscribe(&declined, [&] { ++declined; });
    const auto centre = [&](const char* path) {
        const engine::Rect r = object(path).getComponent<engine::Button>()->rect;
        return std::pair{static_cast<int>(r.x + r.w / 2), static_cast<int>(r.y + r.h / 2)};
    };
    struct Spot {
        const char* what;
        int x, y;
    };
    const Spot spots[] = {
        {"watch", centre("addDeathPanel/watchAdButton").first, centre("addDeathPanel/watchAdButton").second},
        {"decline", centre("addDeathPanel/declineButton").first,
         centre("addDeathPanel/declineButton").second},
        {"corner", 10, 700},
        {"beside", 1100, 400}};
    for (const Spot& s : spots) {
        click(s.x, s.y);
        EXPECT_TRUE(object("adQuestionPanel").activeSelf()) << s.what;
        EXPECT_TRUE(object("addDeathPanel").activeSelf()) << s.what;
    }
    EXPECT_EQ(watched, 0);
    EXPECT_EQ(declined, 0);
    // "No" goes back to the offer, whose buttons take clicks again.
    const auto no = centre("adQuestionPanel/noButton");
    click(no.first, no.second);
    EXPECT_FALSE(object("adQuestionPanel").activeSelf());
    EXPECT_TRUE(object("addDeathPanel").activeSelf());
    const auto decline = centre("addDeathPanel/declineButton");
    click(decline.first, decline.second);
    EXPECT_EQ(declined, 1);
    object("addDeathPanel/watchAdButton").getComponent<engine::Button>()->onClick.unsubscribe(&watched);
    object("addDeathPanel/declineButton").getComponent<engine::Button>()->onClick.unsubscribe(&declined);
}

}  // namespace
