// The menu scene through the front end: the menu drawn with its box and advertisement mark, the
// leaderboard panel with rows, medals and a decoded player picture, the picture decoder's header
// checks, and the consent form's panel answering the simulated module.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "BoxRewardSystem.h"
#include "MenuManager.h"
#include "RankingLoad.h"
#include "Scenes.h"
#include "SdlTestSupport.h"
#include "SlotManager.h"
#include "engine/Consent.h"
#include "engine/DateTime.h"
#include "engine/RuntimePictures.h"
#include "engine/Settings.h"
#include "engine/Store.h"
#include "platform/sdl/ConsentPanel.h"
#include "platform/sdl/PictureDecoder.h"
#include "platform/sim/SimServices.h"

namespace {

using namespace sdl_test;

constexpr double kDt = 1.0 / 64.0;

std::vector<std::byte> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::byte> out(raw.size());
    std::memcpy(out.data(), raw.data(), raw.size());
    return out;
}

class MenuDrawing : public testing::Test {
  public:
    static void SetUpTestSuite() { startVideo(); }

    MenuDrawing() : MenuDrawing(1280, 720) {}
    MenuDrawing(int width, int height)
        : engine(std::make_unique<engine::Store>(), 11), window(width, height) {
        engine.log().setEcho(false);
        engine.setSettings(engine::Settings::ofBuild());
        engine.setService<engine::PictureDecoder>(std::make_shared<platform::sdl::SdlPictureDecoder>());
        engine.clock().set(engine::DateTime::fromFields(2026, 5, 4, 12, 0, 0));
        scenes::registerAll(engine);
        engine.start(scenes::kStartScene);
        renderer = std::make_unique<platform::sdl::Renderer>(window.renderer, CORRE_TEST_PICTURES,
                                                             CORRE_TEST_FONT, engine.log());
    }
    void step(int frames) {
        for (int i = 0; i < frames; ++i)
            engine.frame(kDt);
    }
    Pixels draw(const char* save = nullptr) {
        renderer->draw(engine, window.mapping());
        if (platform::sdl::ConsentPanel::showing(engine))
            platform::sdl::ConsentPanel::draw(*renderer, window.mapping());
        if (save) {
            std::string error;
            EXPECT_TRUE(renderer->saveCanvasPng(save, window.mapping(), error)) << error;
        }
        return Pixels(window.renderer);
    }
    MenuManager& menu() { return *engine.findAll<MenuManager>().front(); }

    engine::Engine engine;
    OffscreenWindow window;
    std::unique_ptr<platform::sdl::Renderer> renderer;
};

TEST_F(MenuDrawing, TheMenuShowsTheBoxWithItsMarkOnceItIsReady) {
    // A launch five minutes after the last grant: the box counts down, grey, without its mark.
    engine.store().setString("BoxTimeInit", std::to_string(engine.clock().now().addMinutes(-5).toBinary()));
    step(1);
    ASSERT_TRUE(menu().timeText->activeSelf());
    EXPECT_EQ(menu().boxText->text, "09:59");
    const Pixels counting = draw("menu_countdown.png");
    engine.findAll<BoxRewardSystem>().front()->currentCowntdownTime = 0.001f;
    step(1);
    ASSERT_TRUE(menu().adImage->enabled());
    const Pixels ready = draw("menu_screen.png");
    // The mark's middle is drawn only once the box is ready.
    const engine::Rect mark = menu().adImage->rect;
    const float mx = mark.x + mark.w / 2 + 8, my = mark.y + mark.h / 2;
    EXPECT_FALSE(near(counting.at(mx, my), ready.at(mx, my), 8))
        << counting.at(mx, my) << " " << ready.at(mx, my);
    // The grey countdown box turned white: the box's ribbon is brighter when ready.
    const engine::Rect box = menu().closedBox->rect;
    const Rgb before = counting.at(box.x + box.w / 2, box.y + box.h * 0.75f);
    const Rgb after = ready.at(box.x + box.w / 2, box.y + box.h * 0.75f);
    EXPECT_GT(after.r + after.g + after.b, before.r + before.g + before.b);
}

TEST_F(MenuDrawing, TheNamePanelShowsABlinkingCursorAndTheRule) {
    step(1);
    menu().ToggleName();
    step(1);
    std::uint64_t now = 0;
    renderer->setCaretClock([&now] { return now; });
    engine::InputField& field = *menu().nameInputField;
    // The rule, in short, above the field.
    const auto* hint = engine.findObject("nameGO/nameHint")->getComponent<engine::Text>();
    ASSERT_TRUE(hint->running());
    for (const char* word : {"3 a 30", "números", "_", "puntos", "espacios"})
        EXPECT_NE(hint->text.find(word), std::string::npos) << word;

    // Shown for half of each period, hidden for the other half.
    const engine::Rect empty = renderer->caretRect(field, window.mapping());
    ASSERT_GT(empty.h, 0);
    const Pixels on = draw("name_caret.png");
    now = platform::sdl::Renderer::kCaretPeriodMs * 3 / 4;
    const Pixels off = draw();
    const int cx = static_cast<int>(empty.x + empty.w / 2), cy = static_cast<int>(empty.y + empty.h / 2);
    EXPECT_FALSE(near(on.at(cx, cy), off.at(cx, cy), 40)) << on.at(cx, cy) << " " << off.at(cx, cy);
    now = platform::sdl::Renderer::kCaretPeriodMs;
    EXPECT_TRUE(near(draw().at(cx, cy), on.at(cx, cy), 4));

    // It stands before the prompt while nothing is typed, and moves along as the name is typed.
    const engine::Rect prompt = field.placeholder->rect;
    EXPECT_LT(empty.x, prompt.x + prompt.w / 2);
    field.type("ana");
    const engine::Rect three = renderer->caretRect(field, window.mapping());
    field.type("_corre");
    const engine::Rect more = renderer->caretRect(field, window.mapping());
    EXPECT_GT(more.x, three.x + 40);
    EXPECT_LT(more.x + more.w, field.rect.x + field.rect.w);
    // A rejected entry empties the field: the cursor goes back before the prompt.
    field.type(" x");
    field.endEdit();
    step(1);
    EXPECT_EQ(field.text, "");
    EXPECT_FLOAT_EQ(renderer->caretRect(field, window.mapping()).x, empty.x);
    // No cursor once the panel is closed.
    menu().ToggleName();
    step(1);
    now = 0;
    const Pixels closed = draw();
    EXPECT_FALSE(near(closed.at(cx, cy), on.at(cx, cy), 10));
}

const char* kFiveRows = R"({"leaderboard_msg":"¡Semana de récords!","top_scores":[
        {"ranking":1,"score":98765,"username":"ana_corre","image_url":""},
        {"ranking":2,"score":87654,"username":"beto","image_url":""},
        {"ranking":3,"score":76543,"username":"Владимир","image_url":""},
        {"ranking":4,"score":65432,"username":"東京タワー","image_url":""},
        {"ranking":5,"score":54321,"username":"eva.b","image_url":""}]})";

TEST_F(MenuDrawing, TheLeaderboardShowsRowsMedalsAndAPicture) {
    step(1);
    menu().ToggleRanking();
    step(1);
    RankingLoad& view = *engine.findAll<RankingLoad>().front();
    view.LoadJSONSlots(engine::Json::parse(kFiveRows));
    step(1);
    std::vector<SlotManager*> rows = engine.findAll<SlotManager>();
    ASSERT_EQ(rows.size(), 5u);
    // A real picture, decoded as a download's bytes would be.
    std::string error;
    auto picture = engine.findService<engine::PictureDecoder>()->decode(
        fileBytes(std::string(CORRE_TEST_PICTURES) + "/baby.png"), SlotManager::kMaxPictureSide,
        SlotManager::kMaxPictureSide, error);
    ASSERT_TRUE(picture) << error;
    rows[0]->profilePicture->picture = engine.service<engine::RuntimePictures>().add(std::move(*picture));
    rows[0]->profilePicture->object().setActive(true);
    const Pixels withPicture = draw("ranking_panel.png");
    const engine::Rect p = rows[0]->profilePicture->rect;
    rows[0]->profilePicture->object().setActive(false);
    const Pixels without = draw();
    int differing = 0;
    for (float y = p.y + 4; y < p.y + p.h - 4; y += 4)
        for (float x = p.x + 4; x < p.x + p.w - 4; x += 4)
            differing += !near(withPicture.at(x, y), without.at(x, y), 6);
    EXPECT_GT(differing, 20);
    // The gold medal's place is coloured on the first row only.
    const engine::Image& medal = *rows[0]->gold->getComponent<engine::Image>();
    const float cx = medal.rect.x + medal.rect.w / 2, cy = medal.rect.y + medal.rect.h * 0.65f;
    EXPECT_FALSE(near(withPicture.at(cx, cy), withPicture.at(cx, cy + 4 * view.rowHeight), 10));
}

// The menu and the ranking panel at 16:9, 4:3 and 21:9: the canvas keeps its shape with bars
// beside or above it, and every place of the menu (the play button, the box, the last row of the
// ranking) shows the same as at 16:9 where the mapping puts it. The whole window is saved for a look.
struct Shape {
    const char* name;
    int width, height;
};

class MenuShapes : public MenuDrawing, public testing::WithParamInterface<Shape> {
  public:
    MenuShapes() : MenuDrawing(GetParam().width, GetParam().height) {}
};

TEST_P(MenuShapes, TheMenuAndTheRankingKeepTheirLayout) {
    // The same engine drawn also into a 16:9 window, the canvas's own shape, as the reference.
    OffscreenWindow wide(1280, 720);
    platform::sdl::Renderer wideRenderer(wide.renderer, CORRE_TEST_PICTURES, CORRE_TEST_FONT, engine.log());
    const platform::sdl::CanvasMapping at = window.mapping(), ref = wide.mapping();
    auto both = [&](const std::string& name) {
        const Pixels shaped = draw();
        EXPECT_TRUE(shaped.savePng(name + "_" + GetParam().name + ".png"));
        wideRenderer.draw(engine, ref);
        return std::pair{shaped, Pixels(wide.renderer)};
    };
    // The mean colour of a place in both drawings: scaling moves single pixels of outlines and
    // letters, not what a place shows on the whole.
    auto same = [&](const std::pair<Pixels, Pixels>& drawn, engine::Rect r, const char* what) {
        double sa[3] = {0, 0, 0}, sb[3] = {0, 0, 0};
        int n = 0;
        for (float y = r.y + 2; y < r.y + r.h - 2; y += 3)
            for (float x = r.x + 2; x < r.x + r.w - 2; x += 3) {
                const auto pa = at.canvasToOutput({x, y});
                const auto pb = ref.canvasToOutput({x, y});
                const Rgb a = drawn.first.at(pa.x, pa.y), b = drawn.second.at(pb.x, pb.y);
                sa[0] += a.r, sa[1] += a.g, sa[2] += a.b;
                sb[0] += b.r, sb[1] += b.g, sb[2] += b.b;
                ++n;
            }
        ASSERT_GT(n, 0) << what;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(sa[c] / n, sb[c] / n, 10) << what << " channel " << c;
    };
    engine.store().setString("BoxTimeInit", std::to_string(engine.clock().now().toBinary()));
    step(1);
    const auto menuDrawn = both("menu");
    same(menuDrawn, {520, 420, 240, 80}, "play button");
    same(menuDrawn, menu().closedBox->rect, "box");
    same(menuDrawn, menu().nameLabel->rect, "name label");
    menu().ToggleRanking();
    step(1);
    engine.findAll<RankingLoad>().front()->LoadJSONSlots(engine::Json::parse(kFiveRows));
    step(1);
    const auto rankingDrawn = both("ranking");
    const std::vector<SlotManager*> rows = engine.findAll<SlotManager>();
    ASSERT_EQ(rows.size(), 5u);
    same(rankingDrawn, rows[4]->score->rect, "last row's score");
    same(rankingDrawn, rows[0]->gold->getComponent<engine::Image>()->rect, "gold medal");
    // The canvas fills the window one way; the other way has bars. Text stays legible: 24 canvas
    // pixels are at least 18 window pixels.
    EXPECT_TRUE(at.width == static_cast<float>(GetParam().width) ||
                at.height == static_cast<float>(GetParam().height));
    EXPECT_GE(at.scale, 0.75f);
}

INSTANTIATE_TEST_SUITE_P(Shapes, MenuShapes,
                         testing::Values(Shape{"16_9", 1280, 720}, Shape{"4_3", 1024, 768},
                                         Shape{"21_9", 2560, 1080}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(PictureHeaders, TheSizeIsCheckedBeforeDecoding) {
    startVideo();
    platform::sdl::SdlPictureDecoder decoder;
    std::string error;
    const auto good = fileBytes(std::string(CORRE_TEST_PICTURES) + "/coin_ui.png");
    ASSERT_GT(good.size(), 24u);
    auto ok = decoder.decode(good, 1024, 1024, error);
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(ok->width, 64);
    EXPECT_EQ(ok->rgba.size(), 64u * 64u * 4u);

    // The same file claiming 5000x5000 in its header is refused without decoding it.
    auto huge = good;
    const std::uint8_t big[8] = {0, 0, 0x13, 0x88, 0, 0, 0x13, 0x88};
    std::memcpy(huge.data() + 16, big, 8);
    EXPECT_FALSE(decoder.decode(huge, 1024, 1024, error));
    EXPECT_NE(error.find("5000x5000"), std::string::npos) << error;

    const std::string html = "<html>no es una imagen</html>";
    std::vector<std::byte> text(html.size());
    std::memcpy(text.data(), html.data(), html.size());
    EXPECT_FALSE(decoder.decode(text, 1024, 1024, error));
    // Cut short: the PNG loader would read past the end as stale bytes, so it is not given the rest.
    EXPECT_FALSE(decoder.decode(std::span(good).first(40), 1024, 1024, error));
    EXPECT_EQ(error, "the picture is cut short");
    EXPECT_FALSE(decoder.decode({}, 1024, 1024, error));

    // A JPEG's size comes from its frame header.
    const std::uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x4A, 0x46, 0xFF, 0xC0, 0x00,
                                 0x0B, 0x08, 0x08, 0x00, 0x10, 0x00, 0x03, 0x01, 0x22, 0x00};
    const auto header = platform::sdl::readPictureHeader(std::as_bytes(std::span(jpeg)));
    ASSERT_TRUE(header);
    EXPECT_STREQ(header->format, "JPG");
    EXPECT_EQ(header->width, 4096);
    EXPECT_EQ(header->height, 2048);
    EXPECT_FALSE(decoder.decode(std::as_bytes(std::span(jpeg)), 1024, 1024, error));
}

TEST_F(MenuDrawing, TheConsentFormIsAPanelWhoseButtonsAnswerIt) {
    auto consent = std::make_shared<platform::sim::SimConsentModule>(platform::sim::Delivery::Manual);
    consent->setInteractive(true);
    platform::sim::ConsentAnswers required;
    required.status = 2;
    consent->setAnswers(required);
    engine.setService<engine::consent::ConsentModule>(consent);
    step(1);
    // Each completion is taken at the start of the next frame.
    consent->thread().deliver();  // updated
    step(1);
    consent->thread().deliver();  // loaded: shown, waiting for the player
    step(1);
    ASSERT_TRUE(consent->formShowing());
    const Pixels shown = draw("consent_form.png");
    const engine::Rect a = platform::sdl::ConsentPanel::kAccept;
    // A click beside the buttons answers nothing but is the form's.
    EXPECT_TRUE(platform::sdl::ConsentPanel::click(engine, {100, 100}));
    EXPECT_TRUE(consent->formShowing());
    EXPECT_TRUE(platform::sdl::ConsentPanel::click(engine, {a.x + a.w / 2, a.y + a.h / 2}));
    EXPECT_FALSE(consent->formShowing());
    EXPECT_FALSE(platform::sdl::ConsentPanel::click(engine, {a.x + a.w / 2, a.y + a.h / 2}));
    consent->thread().deliver();  // shown: loaded again
    step(1);
    consent->thread().deliver();
    step(1);
    EXPECT_EQ(consent->consentStatus(), engine::consent::ConsentStatus::Obtained);
    EXPECT_EQ(consent->formShows(), 1);
    EXPECT_EQ(consent->formLoads(), 2);
    const Pixels after = draw();
    EXPECT_FALSE(near(shown.at(a.x + a.w / 2, a.y + 10), after.at(a.x + a.w / 2, a.y + 10), 8));
    engine.setService<engine::consent::ConsentModule>(nullptr);
}

}  // namespace
