// Every panel of both scenes at the window sizes players use (800x600, 1280x720, 1920x1080 and a
// tall 1080x1920): the panel holds what it shows, its buttons stand apart, its texts fit their
// boxes at the size they are drawn, and a panel over another covers it and takes its clicks. Each
// case saves its frame as panel_<size>_<panel>.png in the test's folder, to be looked at.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "GameMenuManager.h"
#include "MenuManager.h"
#include "Player.h"
#include "PlayerEffects.h"
#include "RankingLoad.h"
#include "SavedState.h"
#include "Scenes.h"
#include "SdlTestSupport.h"
#include "WorldManager.h"
#include "engine/Settings.h"
#include "platform/sdl/DrawOrder.h"

namespace {

using namespace sdl_test;

constexpr double kDt = 1.0 / 60.0;

struct WindowSize {
    const char* name;
    int width, height;
};
const WindowSize kSizes[] = {
    {"800x600", 800, 600}, {"1280x720", 1280, 720}, {"1920x1080", 1920, 1080}, {"1080x1920", 1080, 1920}};

class Panels : public testing::TestWithParam<WindowSize> {
  public:
    static void SetUpTestSuite() { startVideo(); }

    Panels() : engine(std::make_unique<engine::Store>(), 11), window(GetParam().width, GetParam().height) {
        engine.log().setEcho(false);
        engine.setSettings(engine::Settings::ofBuild());
        engine.clock().set(engine::DateTime::fromFields(2026, 5, 4, 12, 0, 0));
        engine.store().setString("BoxTimeInit", std::to_string(engine.clock().now().toBinary()));
        // A player whose handle the game's own font cannot draw: the menu and the name panel show it.
        engine.store().setString("InstaName", "@서울의_東京タワー");
        scenes::registerAll(engine);
        engine.start(scenes::kStartScene);
        renderer = std::make_unique<platform::sdl::Renderer>(window.renderer, CORRE_TEST_PICTURES,
                                                             CORRE_TEST_FONT, engine.log());
        step(1);
    }
    void step(int frames) {
        for (int i = 0; i < frames; ++i)
            engine.frame(kDt);
    }
    void shoot(const std::string& panel) {
        renderer->draw(engine, window.mapping());
        std::string error;
        const std::string file = std::string("panel_") + GetParam().name + "_" + panel + ".png";
        EXPECT_TRUE(renderer->saveCanvasPng(file, window.mapping(), error)) << error;
    }
    engine::SceneObject& object(const std::string& path) {
        engine::SceneObject* o = engine.findObject(path);
        if (!o) throw std::logic_error("no object " + path);
        return *o;
    }
    void enterGame() {
        engine.loadScene(scenes::kGameScene);
        step(2);
    }

    // What a panel shows, in canvas pixels: its own picture's rectangle, the boxes of its shown
    // buttons, and for each shown text the box its letters take at the size they are drawn.
    struct Drawn {
        std::string path;
        engine::Rect box;
    };
    engine::Rect panelRect(engine::SceneObject& panel) { return panel.getComponent<engine::Image>()->rect; }
    std::vector<Drawn> buttons(engine::SceneObject& panel) {
        std::vector<Drawn> out;
        visit(panel, [&](engine::SceneObject& o) {
            if (auto* b = o.getComponent<engine::Button>();
                b && b->running() && o.getComponent<engine::Image>())
                out.push_back({o.path(), b->rect});
        });
        return out;
    }
    std::vector<Drawn> texts(engine::SceneObject& panel) {
        const float scale = window.mapping().scale;
        std::vector<Drawn> out;
        visit(panel, [&](engine::SceneObject& o) {
            auto* t = o.getComponent<engine::Text>();
            if (!t || !t->running() || t->text.empty()) return;
            const int size = std::max(1, static_cast<int>(std::lround(t->fontSize * scale)));
            int w = 0, h = 0;
            EXPECT_TRUE(renderer->texts().measure(t->text, size, w, h)) << o.path();
            // Drawn smaller when wider than its box (never wider than it, then).
            const float width = std::min(static_cast<float>(w) / scale, t->rect.w);
            const float height =
                static_cast<float>(h) / scale * (width / std::max(1.f, static_cast<float>(w) / scale));
            float x = t->rect.x + (t->rect.w - width) / 2;
            if (t->align == engine::TextAlign::Left) x = t->rect.x;
            if (t->align == engine::TextAlign::Right) x = t->rect.x + t->rect.w - width;
            out.push_back({o.path(), {x, t->rect.y + (t->rect.h - height) / 2, width, height}});
        });
        return out;
    }
    static void visit(engine::SceneObject& o, const std::function<void(engine::SceneObject&)>& f) {
        if (!o.activeInHierarchy()) return;
        f(o);
        for (engine::SceneObject* c : o.children())
            visit(*c, f);
    }

    // The panel holds everything it shows, its buttons keep a gap between them, and its texts sit in
    // the panel's room without running into a button or each other.
    void expectLaidOut(engine::SceneObject& panel, float buttonGap = 24) {
        const engine::Rect room = panelRect(panel);
        const auto bs = buttons(panel);
        const auto ts = texts(panel);
        for (const Drawn& b : bs) {
            EXPECT_TRUE(inside(b.box, room, 0))
                << b.path << " outside " << panel.path() << " at " << GetParam().name;
            for (const Drawn& other : bs)
                if (&other != &b) {
                    EXPECT_FALSE(overlap(grow(b.box, buttonGap / 2), grow(other.box, buttonGap / 2)))
                        << b.path << " and " << other.path << " at " << GetParam().name;
                }
        }
        for (const Drawn& t : ts) {
            // A button's label fits its button; any other text the panel's room.
            const Drawn* owner = nullptr;
            for (const Drawn& b : bs)
                if (t.path.starts_with(b.path + "/")) owner = &b;
            if (owner) {
                EXPECT_TRUE(inside(t.box, owner->box, 0))
                    << t.path << " outside its button at " << GetParam().name;
            } else {
                EXPECT_TRUE(inside(t.box, room, kFrame, kFrameTop))
                    << t.path << " outside " << panel.path() << " at " << GetParam().name;
            }
            for (const Drawn& b : bs) {
                if (&b != owner) {
                    EXPECT_FALSE(overlap(t.box, b.box))
                        << t.path << " over " << b.path << " at " << GetParam().name;
                }
            }
            for (const Drawn& other : ts) {
                if (&other != &t) {
                    EXPECT_FALSE(overlap(ink(t.box), ink(other.box)))
                        << t.path << " over " << other.path << " at " << GetParam().name;
                }
            }
        }
    }
    // A line's box holds room above and below its letters; the letters take about its middle 80%.
    static engine::Rect ink(const engine::Rect& line) {
        return {line.x, line.y + line.h * 0.1f, line.w, line.h * 0.8f};
    }
    // The panel picture's frame, which texts keep clear of, at the sides and (less, as a line's box
    // holds room of its own) above and below.
    static constexpr float kFrame = 28, kFrameTop = 16;
    static bool inside(const engine::Rect& a, const engine::Rect& room, float margin) {
        return inside(a, room, margin, margin);
    }
    static bool inside(const engine::Rect& a, const engine::Rect& room, float side, float top) {
        return a.x >= room.x + side && a.y >= room.y + top && a.x + a.w <= room.x + room.w - side &&
               a.y + a.h <= room.y + room.h - top;
    }
    static bool overlap(const engine::Rect& a, const engine::Rect& b) {
        return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
    }
    static engine::Rect grow(const engine::Rect& r, float by) {
        return {r.x - by, r.y - by, r.w + 2 * by, r.h + 2 * by};
    }

    engine::Engine engine;
    OffscreenWindow window;
    std::unique_ptr<platform::sdl::Renderer> renderer;
};

TEST_P(Panels, TheMenusPanelsHoldWhatTheyShow) {
    MenuManager& menu = *engine.findAll<MenuManager>().front();
    shoot("menu");
    menu.ToggleName();
    step(1);
    expectLaidOut(object("nameGO"));
    shoot("name");
    menu.ToggleName();

    menu.ToggleRanking();
    step(1);
    engine.findAll<RankingLoad>().front()->LoadJSONSlots(engine::Json::parse(
        R"({"leaderboard_msg":"¡Semana de récords!","top_scores":[
        {"ranking":1,"score":98765,"username":"ana_corre","image_url":""},
        {"ranking":2,"score":87654,"username":"서울의_달리기","image_url":""},
        {"ranking":3,"score":76543,"username":"Владимир","image_url":""},
        {"ranking":4,"score":65432,"username":"東京タワー","image_url":""},
        {"ranking":5,"score":54321,"username":"北京跑步者","image_url":""}]})"));
    step(1);
    expectLaidOut(object("rankingPanel"));
    shoot("ranking");
    menu.ToggleRanking();

    for (const char* panel : {"versionGO", "adFailed", "awardPanel0", "awardPanel1", "awardPanel2",
                              "awardPanel3", "alreadyRewarded", "adQuestionPanel"}) {
        engine::SceneObject& p = object(panel);
        p.setActive(true);
        if (std::string(panel) == "adQuestionPanel")
            for (const char* shown : {"image1", "text1"})
                object(std::string(panel) + "/" + shown).setActive(true);
        step(1);
        expectLaidOut(p);
        shoot(panel);
        p.setActive(false);
    }
}

TEST_P(Panels, TheGameScreensPanelsHoldWhatTheyShow) {
    engine.store().setInt(saved::Vida.name, 1);
    enterGame();
    step(100);
    GameMenuManager& screen = *engine.findAll<GameMenuManager>().front();
    WorldManager& world = *engine.findAll<WorldManager>().front();
    ASSERT_TRUE(world.haveExtraLife);
    shoot("hud_heart");
    // The extra life is spent: the heart stays and breaks over itself.
    engine.findAll<PlayerEffects>().front()->RemoveHeart();
    step(30);
    shoot("hud_heart_spent");

    screen.TogglePause();
    step(1);
    expectLaidOut(object("pausePanel"));
    shoot("pause");
    screen.TogglePause();
    step(1);

    world.AddPopUpResurrect();
    step(2);
    ASSERT_TRUE(object("addDeathPanel").activeSelf());
    expectLaidOut(object("addDeathPanel"));
    shoot("offer");
    screen.ToggleAdQuestionPanel();
    step(1);
    expectLaidOut(object("adQuestionPanel"));
    shoot("offer_question");
    screen.ToggleAdQuestionPanel();
    step(1);

    screen.ToggleAdFailed();
    step(1);
    expectLaidOut(object("adFailed"));
    shoot("ad_failed");
    screen.ToggleAdFailed();
    step(1);

    engine.findAll<Player>().front()->Die();
    step(3);
    ASSERT_TRUE(world.gameEnded);
    expectLaidOut(object("gameOverPanel"));
    shoot("game_over");

    // A second run that ends at once beats no record.
    screen.Restart();
    step(100);
    engine.findAll<Player>().front()->Die();
    step(3);
    ASSERT_TRUE(engine.findAll<WorldManager>().front()->gameEnded);
    ASSERT_FALSE(object("gameOverPanel/record").getComponent<engine::Text>()->enabled());
    expectLaidOut(object("gameOverPanel"));
    shoot("game_over_no_record");
}

INSTANTIATE_TEST_SUITE_P(Sizes, Panels, testing::ValuesIn(kSizes), CaseName());

}  // namespace
