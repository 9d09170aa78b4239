// Drawing an engine's scene: sprites through the camera, the user interface over them, panels shown
// and hidden by their objects, fill amounts, texts, the look of buttons and the letterbox bars.
#include <gtest/gtest.h>

#include <optional>

#include "SdlTestSupport.h"
#include "engine/UI.h"

namespace {

using namespace sdl_test;
using platform::sdl::Renderer;

constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255},
    kMagenta{255, 0, 255};
constexpr const char* kFont = CORRE_TEST_FONT;

class RendererTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        startVideo();
        assets_ = new AssetFolder;
        assets_->addSolid("red", kRed);
        assets_->addSolid("green", kGreen);
        assets_->addSolid("white", kWhite);
        // Two frames: red, then green.
        assets_->addPicture("strip", 4, 4, 2, [](int frame, int, int) { return frame == 0 ? kRed : kGreen; });
        // Left half red, right half blue.
        assets_->addPicture("halves", 8, 8, 1, [](int, int x, int) { return x < 4 ? kRed : kBlue; });
        // Red with a transparent hole in its middle.
        assets_->addPicture(
            "holed", 8, 8, 1, [](int, int, int) { return kRed; },
            [](int x, int y) { return x >= 2 && x < 6 && y >= 2 && y < 6; });
    }
    static void TearDownTestSuite() {
        delete assets_;
        assets_ = nullptr;
    }

    // Draws into a window of the given size and reads the pixels back.
    Pixels draw(engine::Engine& engine, int w = 1280, int h = 720) {
        // A window is kept between draws of the same size. When the size changes, the renderer
        // goes first, because it was built on the old window's SDL renderer.
        if (!window_ || windowW_ != w || windowH_ != h) {
            renderer_.reset();
            window_ = std::make_unique<OffscreenWindow>(w, h);
            windowW_ = w;
            windowH_ = h;
        }
        // An ASSERT cannot be used in a function that returns a value, so this records the failure
        // without leaving the function.
        if (!window_->renderer) ADD_FAILURE() << "no renderer: " << SDL_GetError();
        if (!renderer_)
            renderer_ =
                std::make_unique<Renderer>(window_->renderer, assets_->root / "pictures", kFont, log_);
        renderer_->draw(engine, window_->mapping());
        return Pixels(window_->renderer);
    }

    static AssetFolder* assets_;
    // Members are destroyed in reverse order: the renderer goes before the window and the log it
    // was given.
    engine::Log log_;
    std::unique_ptr<OffscreenWindow> window_;
    std::unique_ptr<Renderer> renderer_;
    int windowW_ = 0, windowH_ = 0;
};
AssetFolder* RendererTest::assets_ = nullptr;

// Makes an object named after its picture and returns the sprite, so that a test can change other
// fields while the scene is being built. The sprite stands on the given position with its bottom
// centre unless the pivot is changed.
engine::SpriteRenderer& spriteAt(engine::Scene& scene, const std::string& picture, engine::Vec3 at,
                                 engine::Vec2 size = {2, 2}) {
    auto& object = scene.create(picture);
    object.setPosition(at);
    auto& sprite = object.addComponent<engine::SpriteRenderer>();
    sprite.picture = picture;
    sprite.size = size;
    return sprite;
}

// The default view shows x -12.8..12.8 and y -3.6..10.8 at 50 canvas pixels a unit, so a 2x2 sprite
// standing on the view's centre (0, 3.6) covers canvas x 590..690 and y 260..360.
constexpr engine::Vec3 kViewCentre{0, 3.6f, 0};

// One change to a plain red 2x2 sprite on the view's centre, and the colours expected at chosen
// points of the default window.
struct SpriteCase {
    const char* name;
    std::function<void(engine::SpriteRenderer&)> setUp;
    std::vector<std::pair<platform::sdl::Point, Rgb>> expect;
};
// GoogleTest finds this by argument lookup and prints the case's name in messages instead of the
// bytes of the struct.
void PrintTo(const SpriteCase& c, std::ostream* os) {
    *os << c.name;
}

class SpriteDrawing : public RendererTest, public testing::WithParamInterface<SpriteCase> {};

// The change is applied after the sprite has its defaults, so a case states just what differs from
// them.
TEST_P(SpriteDrawing, ShowsTheRightPixels) {
    const SpriteCase& c = GetParam();
    TestEngine t([&](engine::Scene& scene) { c.setUp(spriteAt(scene, "red", kViewCentre)); });
    const Pixels px = draw(t.engine);
    for (const auto& [at, colour] : c.expect)
        EXPECT_TRUE(near(px.at(at.x, at.y), colour))
            << "at " << at.x << "," << at.y << ": " << px.at(at.x, at.y) << ", expected " << colour;
}

INSTANTIATE_TEST_SUITE_P(
    Sprites, SpriteDrawing,
    testing::Values(
        SpriteCase{"bottom_centre_on_position",
                   [](auto&) {},
                   {{{640, 310}, kRed},
                    {{595, 265}, kRed},
                    {{685, 355}, kRed},
                    {{585, 310}, kSkyBackground},
                    {{640, 365}, kSkyBackground},
                    {{640, 255}, kSkyBackground}}},
        SpriteCase{"pivot_centre",
                   [](auto& s) {
                       s.pivot = {0.5f, 0.5f};
                   },
                   {{{640, 385}, kRed}, {{640, 300}, kSkyBackground}}},
        SpriteCase{"strip_frame_0", [](auto& s) { s.picture = "strip"; }, {{{640, 310}, kRed}}},
        SpriteCase{"strip_frame_1",
                   [](auto& s) {
                       s.picture = "strip";
                       s.frame = 1;
                   },
                   {{{640, 310}, kGreen}, {{595, 310}, kGreen}, {{685, 310}, kGreen}}},
        SpriteCase{"strip_frames_wrap",
                   [](auto& s) {
                       s.picture = "strip";
                       s.frame = 3;
                   },
                   {{{640, 310}, kGreen}}},
        SpriteCase{
            "unflipped", [](auto& s) { s.picture = "halves"; }, {{{610, 310}, kRed}, {{670, 310}, kBlue}}},
        SpriteCase{"flipX",
                   [](auto& s) {
                       s.picture = "halves";
                       s.flipX = true;
                   },
                   {{{610, 310}, kBlue}, {{670, 310}, kRed}}},
        SpriteCase{"repeat_3_side_by_side",
                   [](auto& s) { s.repeat = 3; },
                   {{{540, 310}, kRed},
                    {{640, 310}, kRed},
                    {{740, 310}, kRed},
                    {{485, 310}, kSkyBackground},
                    {{795, 310}, kSkyBackground}}},
        SpriteCase{"colour_tint",
                   [](auto& s) {
                       s.picture = "white";
                       s.color = {0, 1, 0, 1};
                   },
                   {{{640, 310}, kGreen}}},
        SpriteCase{"half_transparent",
                   [](auto& s) {
                       s.picture = "white";
                       s.color = {1, 1, 1, 0.5f};
                   },
                   {{{640, 310}, {198, 230, 249}}}},
        // Opaque pictures are copied rather than blended where that gives the same pixels; these
        // must still show what lies behind them.
        SpriteCase{"transparent_hole",
                   [](auto& s) { s.picture = "holed"; },
                   {{{640, 310}, kSkyBackground}, {{598, 268}, kRed}, {{682, 352}, kRed}}},
        SpriteCase{"turned_opaque_picture_leaves_its_corners",
                   [](auto& s) {
                       s.pivot = {0.5f, 0.5f};
                       s.object().setRotation(45);
                   },
                   {{{640, 360}, kRed}, {{593, 313}, kSkyBackground}, {{687, 407}, kSkyBackground}}},
        SpriteCase{"invisible", [](auto& s) { s.visible = false; }, {{{640, 310}, kSkyBackground}}},
        SpriteCase{"disabled", [](auto& s) { s.setEnabled(false); }, {{{640, 310}, kSkyBackground}}},
        SpriteCase{
            "inactive_object", [](auto& s) { s.object().setActive(false); }, {{{640, 310}, kSkyBackground}}},
        SpriteCase{
            "unknown_picture", [](auto& s) { s.picture = "nothing"; }, {{{640, 310}, kSkyBackground}}}),
    sdl_test::CaseName());

// A picture drawn at another size than its own is stretched once and the stretched copy kept: a
// renderer that has drawn the sprite before must draw each new look of it (tint, alpha, frame, size,
// mirroring, place, partly past the window's edge) as a renderer that never saw it does.
TEST_F(RendererTest, AStretchedPictureDrawnAgainShowsItsNewLook) {
    struct Look {
        const char* name;
        const char* picture;
        engine::Color color;
        int frame;
        engine::Vec2 size;
        bool flipX;
        engine::Vec3 at;
    };
    const Look looks[] = {
        {"plain", "halves", {1, 1, 1, 1}, 0, {2, 2}, false, kViewCentre},
        {"tinted", "halves", {0, 1, 0, 1}, 0, {2, 2}, false, kViewCentre},
        {"half_transparent", "halves", {1, 1, 1, 0.5f}, 0, {2, 2}, false, kViewCentre},
        {"plain_again", "halves", {1, 1, 1, 1}, 0, {2, 2}, false, kViewCentre},
        {"bigger", "halves", {1, 1, 1, 1}, 0, {3, 1.5f}, false, kViewCentre},
        {"mirrored", "halves", {1, 1, 1, 1}, 0, {3, 1.5f}, true, kViewCentre},
        {"past_the_left_edge", "halves", {1, 1, 1, 1}, 0, {3, 1.5f}, false, {-12.5f, 3.6f, 0}},
        {"strip_frame_0", "strip", {1, 1, 1, 1}, 0, {2, 2}, false, kViewCentre},
        {"strip_frame_1", "strip", {1, 1, 1, 1}, 1, {2, 2}, false, kViewCentre},
        {"holed", "holed", {1, 1, 1, 1}, 0, {2, 2}, false, kViewCentre},
        {"holed_tinted", "holed", {0, 0, 1, 1}, 0, {2, 2}, false, kViewCentre},
    };
    engine::SpriteRenderer* sprite = nullptr;
    TestEngine t([&](engine::Scene& scene) { sprite = &spriteAt(scene, "halves", kViewCentre); });
    ASSERT_NE(sprite, nullptr);
    OffscreenWindow fresh(1280, 720);
    ASSERT_NE(fresh.renderer, nullptr) << SDL_GetError();
    for (const Look& look : looks) {
        SCOPED_TRACE(look.name);
        sprite->picture = look.picture;
        sprite->color = look.color;
        sprite->frame = look.frame;
        sprite->size = look.size;
        sprite->flipX = look.flipX;
        sprite->object().setPosition(look.at);
        const Pixels kept = draw(t.engine);
        Renderer never(fresh.renderer, assets_->root / "pictures", kFont, log_);
        never.draw(t.engine, fresh.mapping());
        const Pixels expected(fresh.renderer);
        int differing = 0;
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                if (!(kept.at(x, y) == expected.at(x, y))) ++differing;
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(kept.at(600, 340) == kSkyBackground, look.at.x < 0) << kept.at(600, 340);
    }
    // SDL's software renderer (the one these tests draw with) drew them from stretched copies.
    SDL_RendererInfo info{};
    ASSERT_EQ(SDL_GetRendererInfo(fresh.renderer, &info), 0);
    if (info.flags & SDL_RENDERER_SOFTWARE) {
        EXPECT_GT(renderer_->stretchedCount(), 0u);
    }
}

// A half-transparent plain rectangle (the panels' dimming) is blended into the window's surface by
// the renderer itself: the pixels must be those SDL's renderer gives for the same fill over what was
// drawn before it, cut by the canvas (letterboxed too), with what lies above it drawn over it.
TEST_F(RendererTest, ADimmingRectangleBlendsAsSdlsRendererDoes) {
    engine::Image* dim = nullptr;
    engine::Image* above = nullptr;
    TestEngine t([&](engine::Scene& scene) {
        spriteAt(scene, "halves", kViewCentre, {6, 4});
        spriteAt(scene, "holed", {-6, 2, 0}, {3, 3});
        dim = &scene.create("dim").addComponent<engine::Image>();
        dim->rect = {-100, -100, 1480, 920};  // past the canvas on every side
        dim->color = {20 / 255.f, 15 / 255.f, 36 / 255.f, 140 / 255.f};
        above = &scene.create("above").addComponent<engine::Image>();
        above->rect = {100, 100, 50, 50};
        above->color = {0, 1, 0, 1};
    });
    ASSERT_NE(dim, nullptr);
    const SDL_Color dimColor{20, 15, 36, 140};
    for (const std::pair<int, int>& size : {std::pair{1280, 720}, std::pair{1600, 1000}}) {
        const int w = size.first, h = size.second;
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        dim->setEnabled(true);
        above->setEnabled(true);
        const Pixels drawn = draw(t.engine, w, h);
        dim->setEnabled(false);
        above->setEnabled(false);
        const Pixels under = draw(t.engine, w, h);
        // SDL's renderer blends the same rectangle over what was under it.
        const platform::sdl::CanvasMapping m = window_->mapping();
        SDL_Renderer* sdl = SDL_CreateSoftwareRenderer(under.surface());
        ASSERT_NE(sdl, nullptr) << SDL_GetError();
        const SDL_Rect canvas{static_cast<int>(m.left), static_cast<int>(m.top), static_cast<int>(m.width),
                              static_cast<int>(m.height)};
        SDL_RenderSetClipRect(sdl, &canvas);
        SDL_SetRenderDrawBlendMode(sdl, SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(sdl, dimColor.r, dimColor.g, dimColor.b, dimColor.a);
        const SDL_FRect out{m.left - 100 * m.scale, m.top - 100 * m.scale, 1480 * m.scale, 920 * m.scale};
        SDL_RenderFillRectF(sdl, &out);
        SDL_RenderFlush(sdl);
        SDL_DestroyRenderer(sdl);
        // The green square's edges (at fractions of a pixel when scaled) are not looked at.
        const SDL_FRect aboveOut{m.left + 100 * m.scale, m.top + 100 * m.scale, 50 * m.scale, 50 * m.scale};
        auto inAbove = [&aboveOut](int x, int y, float margin) {
            const float fx = static_cast<float>(x), fy = static_cast<float>(y);
            return fx >= aboveOut.x - margin && fx < aboveOut.x + aboveOut.w + margin &&
                   fy >= aboveOut.y - margin && fy < aboveOut.y + aboveOut.h + margin;
        };
        int differing = 0, aboveWrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (inAbove(x, y, -1))
                    aboveWrong += !(drawn.at(x, y) == kGreen);
                else if (!inAbove(x, y, 1))
                    differing += !(drawn.at(x, y) == under.at(x, y));
            }
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(aboveWrong, 0);
        // The dimming darkened the canvas and left the bars black.
        EXPECT_FALSE(drawn.at(640 * m.scale + m.left, 10 * m.scale + m.top) == kSkyBackground);
        if (m.top > 0) {
            EXPECT_EQ(drawn.at(w / 2, 0), (Rgb{0, 0, 0}));
        }
    }
}

// Red is created first both times. With order 5 it must cover the later green one; with -5 it must
// lie under it.
TEST_F(RendererTest, HigherSortingOrderIsDrawnOverLowerWhateverTheCreationOrder) {
    for (const bool redFirstAndOnTop : {true, false}) {
        TestEngine t([&](engine::Scene& scene) {
            auto& red = spriteAt(scene, "red", kViewCentre);
            auto& green = spriteAt(scene, "green", kViewCentre);
            red.sortingOrder = redFirstAndOnTop ? 5 : -5;
            green.sortingOrder = 0;
        });
        EXPECT_EQ(draw(t.engine).at(640, 310), redFirstAndOnTop ? kRed : kGreen);
    }
}

// With equal orders the later sprite covers the earlier one, so the sort must keep the order of
// equal elements.
TEST_F(RendererTest, EqualSortingOrdersAreDrawnInCreationOrder) {
    TestEngine t([&](engine::Scene& scene) {
        spriteAt(scene, "red", kViewCentre);
        spriteAt(scene, "green", kViewCentre);
    });
    EXPECT_EQ(draw(t.engine).at(640, 310), kGreen);
}

TEST_F(RendererTest, TheSceneIsSeenThroughItsCamera) {
    TestEngine t([&](engine::Scene& scene) {
        auto& camera = scene.create("camera").addComponent<engine::Camera>();
        camera.center = {2, 3.6f};  // 2 units to the right: the world shifts 100 pixels left
        camera.viewHeight = 7.2f;   // half the height: everything twice as big
        // Black instead of the default sky shows that the background is taken from the camera as
        // well.
        camera.background = {0, 0, 0, 1};
        spriteAt(scene, "red", {2, 3.6f, 0}, {1, 1});
    });
    const Pixels px = draw(t.engine);
    // A 1x1 sprite at the camera's centre, at 100 pixels a unit: x 590..690, y 260..360.
    EXPECT_EQ(px.at(595, 265), kRed);
    EXPECT_EQ(px.at(685, 355), kRed);
    EXPECT_EQ(px.at(585, 310), (Rgb{0, 0, 0}));
    EXPECT_EQ(px.at(640, 365), (Rgb{0, 0, 0}));
}

// A panel: an object with a plain image and a text below it, shown and hidden by its active flag.
TEST_F(RendererTest, APanelChangesItsRectangleAndNothingElse) {
    // The panel covers x 200..620 and y 150..410. The 6x6 sprite covers x 490..790 and y 60..360,
    // so some of it must vanish under the panel while the rest stays the same.
    const engine::Rect panelRect{200, 150, 420, 260};
    engine::SceneObject* panel = nullptr;
    TestEngine t([&](engine::Scene& scene) {
        spriteAt(scene, "red", kViewCentre, {6, 6});  // under part of the panel and beside it
        panel = &scene.create("panel");
        auto& image = panel->addComponent<engine::Image>();
        image.rect = panelRect;
        image.color = {0.1f, 0.2f, 0.3f, 1};
        auto& text = scene.create("title", panel).addComponent<engine::Text>();
        text.text = "¡Hola, niño!";
        text.rect = {240, 180, 340, 80};
        text.fontSize = 40;
    });
    const Pixels shown = draw(t.engine);
    // No frame is run between the two drawings, so the flag is the one thing that differs. The
    // title is a child of the panel and has to disappear with it.
    panel->setActive(false);
    const Pixels hidden = draw(t.engine);

    int changedInside = 0, changedOutside = 0, insideArea = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const bool inside = panelRect.contains(static_cast<float>(x), static_cast<float>(y));
            const bool changed = !(shown.at(x, y) == hidden.at(x, y));
            insideArea += inside;
            if (changed) ++(inside ? changedInside : changedOutside);
        }
    }
    EXPECT_EQ(changedOutside, 0);
    EXPECT_EQ(changedInside, insideArea);  // the panel is opaque and unlike the scene behind it
    // And the text is on the panel: its middle is not the panel's plain colour.
    int textPixels = 0;
    // Row 220 is the middle of the title's rectangle, y 180..260. The panel's colour in bytes is
    // 0.1 * 255 = 25.5, rounded to 26, then 51, and 76.5 rounded to 77; other colours there are
    // counted as text.
    for (int x = 240; x < 580; ++x)
        textPixels += !(shown.at(x, 220) == (Rgb{26, 51, 77}));
    EXPECT_GT(textPixels, 20);
}

struct FillCase {
    const char* name;
    engine::FillMethod method;
    float amount;
    const char* picture;  // "" for a plain rectangle
    // Which quarters of the square are covered: top-left, top-right, bottom-left, bottom-right.
    bool tl, tr, bl, br;
};
void PrintTo(const FillCase& c, std::ostream* os) {
    *os << c.name;
}

class ImageFill : public RendererTest, public testing::WithParamInterface<FillCase> {};

// Each quarter is sampled at one point, so a case describes its fill by four flags. The same
// expectations are run for plain rectangles and for pictures, which must be cut in the same way.
TEST_P(ImageFill, CoversThePartItsFillAmountSays) {
    const FillCase& c = GetParam();
    TestEngine t([&](engine::Scene& scene) {
        auto& image = scene.create("fill").addComponent<engine::Image>();
        image.rect = {400, 100, 400, 400};  // centre (600, 300)
        image.picture = c.picture;
        // A plain rectangle is drawn in the image's own colour, so it gets magenta. A picture
        // keeps the default colour, which must leave its red unchanged.
        image.color = std::string(c.picture).empty() ? engine::Color{1, 0, 1, 1} : engine::Color{};
        image.fillMethod = c.method;
        image.fillAmount = c.amount;
    });
    const Pixels px = draw(t.engine);
    const Rgb ink = std::string(c.picture).empty() ? kMagenta : kRed;
    auto covered = [&](int x, int y) { return near(px.at(x, y), ink); };
    // Points well inside each quarter, on its diagonal.
    EXPECT_EQ(covered(450, 150), c.tl) << "top-left";
    EXPECT_EQ(covered(750, 150), c.tr) << "top-right";
    EXPECT_EQ(covered(450, 450), c.bl) << "bottom-left";
    EXPECT_EQ(covered(750, 450), c.br) << "bottom-right";
}

using FM = engine::FillMethod;
// A radial fill gains its quarters clockwise: 0.25 covers the top right, 0.5 adds the bottom right
// and 0.75 the bottom left, leaving the top left for last.
INSTANTIATE_TEST_SUITE_P(
    Fills, ImageFill,
    testing::Values(
        FillCase{"full", FM::Radial, 1, "", true, true, true, true},
        FillCase{"empty", FM::Radial, 0, "", false, false, false, false},
        FillCase{"horizontal_half_is_the_left", FM::Horizontal, 0.5f, "", true, false, true, false},
        FillCase{"vertical_half_is_the_bottom", FM::Vertical, 0.5f, "", false, false, true, true},
        FillCase{"radial_quarter_from_twelve_clockwise", FM::Radial, 0.25f, "", false, true, false, false},
        FillCase{"radial_half", FM::Radial, 0.5f, "", false, true, false, true},
        FillCase{"radial_three_quarters", FM::Radial, 0.75f, "", false, true, true, true},
        FillCase{"radial_quarter_of_a_picture", FM::Radial, 0.25f, "red", false, true, false, false},
        FillCase{"horizontal_half_of_a_picture", FM::Horizontal, 0.5f, "red", true, false, true, false},
        FillCase{"vertical_half_of_a_picture", FM::Vertical, 0.5f, "red", false, false, true, true}),
    sdl_test::CaseName());

TEST_F(RendererTest, RadialFillSweepsClockwiseFromTwelve) {
    // An eighth: the first 45 degrees right of 12 o'clock, and nothing left of it.
    TestEngine t([&](engine::Scene& scene) {
        auto& image = scene.create("fill").addComponent<engine::Image>();
        image.rect = {400, 100, 400, 400};
        image.color = {1, 0, 1, 1};
        // The fill method is not set, so this test also relies on radial being the image's
        // default.
        image.fillAmount = 0.125f;
    });
    const Pixels px = draw(t.engine);
    // From the centre (600, 300) this point is 20 right and 150 up, and atan(20 / 150) is about 8
    // degrees, inside the 45 that are filled. The next point mirrors it, and the last is 150 right
    // and 50 up, about 72 degrees.
    EXPECT_TRUE(near(px.at(620, 150), kMagenta));   // 8 degrees
    EXPECT_FALSE(near(px.at(580, 150), kMagenta));  // -8 degrees
    EXPECT_FALSE(near(px.at(750, 250), kMagenta));  // 72 degrees
}

// The columns and rows of a canvas area that hold anything but the background.
struct Ink {
    // The limits start beyond any real pixel, so the first ink found sets all four. If none is
    // found, right stays at -1 and any() is false.
    int left = 100000, right = -1, top = 100000, bottom = -1;
    bool any() const { return right >= 0; }
};
// The area excludes x1 and y1. Pixels within 8 of the background do not count, so the faintest
// edges of smoothed letters are left out of the measure.
Ink inkIn(const Pixels& px, int x0, int y0, int x1, int y1, Rgb background) {
    Ink ink;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (!near(px.at(x, y), background, 8)) {
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
            }
    return ink;
}

engine::Text& textAt(engine::Scene& scene, const std::string& s, engine::Rect rect, float size) {
    auto& text = scene.create("text").addComponent<engine::Text>();
    text.text = s;
    text.rect = rect;
    text.fontSize = size;
    // Without an outline the measured ink is that of the letters alone.
    text.outline = false;
    return text;
}

TEST_F(RendererTest, TextIsReadAsUtf8) {
    // "ñ" is "n" with a tilde above it: same width, extra ink only above. Read as single bytes it
    // would be two other letters.
    auto drawOne = [&](const char* s) {
        TestEngine t([&](engine::Scene& scene) { textAt(scene, s, {400, 200, 400, 200}, 80); });
        return draw(t.engine);
    };
    const Pixels n = drawOne("n"), enye = drawOne("ñ");
    // The search area reaches 20 pixels beyond the text's rectangle on each side, so ink that
    // spills over is measured too.
    const Ink inkN = inkIn(n, 380, 180, 820, 420, kSkyBackground);
    const Ink inkEnye = inkIn(enye, 380, 180, 820, 420, kSkyBackground);
    ASSERT_TRUE(inkN.any());
    ASSERT_TRUE(inkEnye.any());
    EXPECT_NEAR(inkEnye.right - inkEnye.left, inkN.right - inkN.left, 2);
    // y grows downwards, so a smaller top is higher: the tilde must rise more than 5 pixels above
    // the plain letter.
    EXPECT_LT(inkEnye.top, inkN.top - 5);
    const Pixels exclamation = drawOne("¡");
    EXPECT_TRUE(inkIn(exclamation, 380, 180, 820, 420, kSkyBackground).any());
}

// The rectangle covers x 200..1000 and y 300..400, so its middle is (600, 350). The tolerances
// leave room for the blank margins that a font puts around its letters.
TEST_F(RendererTest, TextIsAlignedInItsRectangle) {
    const engine::Rect rect{200, 300, 800, 100};
    for (const auto align : {engine::TextAlign::Left, engine::TextAlign::Center, engine::TextAlign::Right}) {
        TestEngine t([&](engine::Scene& scene) { textAt(scene, "Mm", rect, 40).align = align; });
        const Ink ink = inkIn(draw(t.engine), 150, 280, 1050, 420, kSkyBackground);
        ASSERT_TRUE(ink.any());
        const float middle = static_cast<float>(ink.left + ink.right) / 2;
        if (align == engine::TextAlign::Left) {
            EXPECT_NEAR(ink.left, 200, 6);
        } else if (align == engine::TextAlign::Center) {
            EXPECT_NEAR(middle, 600, 3);
        } else {
            EXPECT_NEAR(ink.right, 1000, 6);
        }
        EXPECT_NEAR(static_cast<float>(ink.top + ink.bottom) / 2, 350, 12);  // centred top to bottom
    }
}

TEST_F(RendererTest, TextTooWideForItsRectangleIsSetSmallerToFit) {
    TestEngine t([&](engine::Scene& scene) {
        // The text has 41 characters, so 400 pixels leave under 10 for each, far less than they
        // take at size 48.
        textAt(scene, "¡Salta los obstáculos y coge las monedas!", {440, 300, 400, 60}, 48);
    });
    // The whole width of the window is searched, so text running out of its rectangle on either
    // side would be found.
    const Ink ink = inkIn(draw(t.engine), 0, 200, 1280, 460, kSkyBackground);
    ASSERT_TRUE(ink.any());
    EXPECT_GE(ink.left, 440);
    EXPECT_LE(ink.right, 840);
    EXPECT_GT(ink.right - ink.left, 300);  // smaller, not cut
}

TEST_F(RendererTest, ButtonsLookPressedWhileHeldAndDimmedWhenTheyCannotBePressed) {
    // Each look is drawn by an engine of its own and sampled at the button's centre, (600, 350).
    // The picture is white, so the result shows directly how much the button was darkened.
    auto drawButton = [&](bool pressed, bool interactable) {
        TestEngine t([&](engine::Scene& scene) {
            auto& object = scene.create("button");
            auto& image = object.addComponent<engine::Image>();
            image.rect = {500, 300, 200, 100};
            image.picture = "white";
            auto& button = object.addComponent<engine::Button>();
            button.rect = image.rect;
            button.pressed = pressed;
            button.interactable = interactable;
        });
        return draw(t.engine).at(600, 350);
    };
    const Rgb normal = drawButton(false, true), held = drawButton(true, true),
              dimmed = drawButton(false, false);
    EXPECT_EQ(normal, kWhite);
    EXPECT_LT(held.r, 220);
    EXPECT_TRUE(held.r == held.g && held.g == held.b) << held;  // darker, same hue
    EXPECT_LT(dimmed.r, 230);
    // Held and dimmed are both darker than normal, but must still be told apart.
    EXPECT_FALSE(near(dimmed, held));
}

// Both images cover x 600..700 and y 250..350, above a green sprite whose order of 1000 must not
// lift it over them. With layer 0 the second image wins by creation order; with layer 1 the first
// is raised above it.
TEST_F(RendererTest, UserInterfaceIsDrawnOverSpritesInCreationOrderUnlessLifted) {
    for (const int lift : {0, 1}) {
        TestEngine t([&](engine::Scene& scene) {
            spriteAt(scene, "green", kViewCentre, {10, 10}).sortingOrder = 1000;
            auto& first = scene.create("first").addComponent<engine::Image>();
            first.rect = {600, 250, 100, 100};
            first.color = {1, 0, 0, 1};
            first.layer = lift;
            auto& second = scene.create("second").addComponent<engine::Image>();
            second.rect = {600, 250, 100, 100};
            second.color = {0, 0, 1, 1};
        });
        EXPECT_EQ(draw(t.engine).at(650, 300), lift ? kRed : kBlue) << "layer " << lift;
    }
}

struct BarsCase {
    const char* name;
    int w, h;
    std::vector<platform::sdl::Point> bars;  // output pixels that must be black
    platform::sdl::Point spriteCentre;       // where the view's centre sprite lands, in output pixels
};
void PrintTo(const BarsCase& c, std::ostream* os) {
    *os << c.name;
}

class LetterboxDrawing : public RendererTest, public testing::WithParamInterface<BarsCase> {};

TEST_P(LetterboxDrawing, LeavesBlackBarsAndKeepsTheWholeCanvas) {
    const BarsCase& c = GetParam();
    // The green sprite spans x -30..30 and y -10..20 in world units, while the view shows
    // -12.8..12.8 and -3.6..10.8. Without clipping to the canvas it would colour the bars.
    TestEngine t([&](engine::Scene& scene) {
        // Sprites reaching past every edge of the view: nothing may be drawn into the bars.
        spriteAt(scene, "green", {0, -10, 0}, {60, 30}).sortingOrder = -1;
        spriteAt(scene, "red", kViewCentre, {2, 2});
    });
    const Pixels px = draw(t.engine, c.w, c.h);
    ASSERT_EQ(px.width(), c.w);
    for (const auto& p : c.bars)
        EXPECT_EQ(px.at(p.x, p.y), (Rgb{0, 0, 0})) << "bar at " << p.x << "," << p.y;
    EXPECT_EQ(px.at(c.spriteCentre.x, c.spriteCentre.y), kRed);
}

// At 1024x768 the scale is min(1024 / 1280, 768 / 720) = 0.8, so the canvas is 576 high with bars
// of 96 above and below; the red point at y 360 is canvas y (360 - 96) / 0.8 = 330. At 1680x720
// the scale is 1, with bars of 200 at the sides, and x 840 is canvas x 640.
INSTANTIATE_TEST_SUITE_P(
    Windows, LetterboxDrawing,
    testing::Values(BarsCase{"square_4_3", 1024, 768, {{512, 10}, {512, 760}, {3, 50}}, {512, 360}},
                    BarsCase{"ultrawide_21_9", 1680, 720, {{10, 360}, {1670, 360}, {150, 10}}, {840, 335}},
                    BarsCase{"wide_16_9", 1280, 720, {}, {640, 335}}),
    sdl_test::CaseName());

TEST(RadialFan, IsAClosedPieAlongTheRectangleEdges) {
    // Three quarters of a 200 x 100 rectangle: centre, 12 o'clock, three corners, 9 o'clock.
    const auto fan = platform::sdl::radialFan(0, 0, 200, 100, 0.75f);
    // The corners passed on the way must be points of the fan: without them its edge would cut
    // straight across and lose part of the rectangle.
    ASSERT_EQ(fan.size(), 6u);
    const std::vector<std::pair<float, float>> expected = {{100, 50},  {100, 0}, {200, 0},
                                                           {200, 100}, {0, 100}, {0, 50}};
    for (std::size_t i = 0; i < fan.size(); ++i) {
        EXPECT_NEAR(fan[i].x, expected[i].first, 0.01) << i;
        EXPECT_NEAR(fan[i].y, expected[i].second, 0.01) << i;
    }
    // A fill of zero gives no points at all, not a fan of no width.
    EXPECT_TRUE(platform::sdl::radialFan(0, 0, 200, 100, 0).empty());
}

}  // namespace
