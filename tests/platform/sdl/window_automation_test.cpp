// corre --automation with a window (on the offscreen driver): every stepped frame is drawn, and the
// window's own ops take screenshots, click buttons as a player would and move the focus.
#include <gtest/gtest.h>

#include "../../e2e/CorreSession.h"
#include "SdlTestSupport.h"

namespace {

using corre_test::CorreSession;
using corre_test::Json;

class WindowAutomation : public testing::Test {
  protected:
    WindowAutomation() { sdl_test::useHeadlessDrivers(); }
    sdl_test::AssetFolder scratch;  // only its folder: for the screenshots
};

TEST_F(WindowAutomation, ScreenshotsAreTheCurrentFrame) {
    CorreSession corre({"--automation", "--seed", "7", "--memory-store"});
    corre.step(5);
    const auto path = scratch.root / "start.png";
    const Json answer = corre.ok({{"op", "screenshot"}, {"path", path.string()}});
    EXPECT_EQ(answer["width"], 1280);
    EXPECT_EQ(answer["height"], 720);
    SDL_Surface* png = IMG_Load(path.string().c_str());
    ASSERT_NE(png, nullptr) << IMG_GetError();
    EXPECT_EQ(png->w, 1280);
    SDL_FreeSurface(png);
    // Time did not move for it.
    EXPECT_EQ(corre.ok({{"op", "time"}})["frame"], 5);

    for (const Json& bad :
         {Json{{"op", "screenshot"}}, Json{{"op", "screenshot"}, {"path", ""}},
          Json{{"op", "screenshot"}, {"path", (scratch.root / "none" / "x.png").string()}}}) {
        const Json a = corre.send(bad);
        EXPECT_EQ(a["ok"], false) << bad.dump();
        EXPECT_TRUE(a["error"].is_string()) << bad.dump();
    }
}

TEST_F(WindowAutomation, ClicksTakeOnlyButtonsAPlayerCouldPress) {
    CorreSession corre({"--automation", "--seed", "7", "--memory-store"});
    corre.ok({{"op", "store"}, {"action", "set"}, {"key", "InstaName"}, {"value", "@window_player"}});
    corre.step();
    EXPECT_EQ(corre.ok({{"op", "click"}, {"object", "startScreen/playButton"}})["clicked"], true);
    corre.step();
    ASSERT_EQ(corre.ok({{"op", "find"}, {"component", "WorldManager"}})["objects"].size(), 1u);

    // The pause panel's buttons are there but not shown.
    EXPECT_EQ(corre.ok({{"op", "click"}, {"object", "pausePanel/resumeButton"}})["clicked"], false);
    // One that cannot be pressed.
    corre.ok({{"op", "set"},
              {"component", "Button"},
              {"object", "hud/pauseButton"},
              {"field", "interactable"},
              {"value", false}});
    EXPECT_EQ(corre.ok({{"op", "click"}, {"object", "hud/pauseButton"}})["clicked"], false);

    for (const Json& bad :
         {Json{{"op", "click"}}, Json{{"op", "click"}, {"object", "no/such/thing"}},
          Json{{"op", "click"}, {"object", "camera"}}, Json{{"op", "click"}, {"object", 3}}}) {
        const Json a = corre.send(bad);
        EXPECT_EQ(a["ok"], false) << bad.dump();
        EXPECT_TRUE(a["error"].is_string()) << bad.dump();
    }
}

TEST_F(WindowAutomation, FocusPausesAndResumesTheApplication) {
    CorreSession corre({"--automation", "--seed", "7", "--memory-store"});
    corre.ok({{"op", "load"}, {"scene", 1}});
    corre.step(120);
    EXPECT_EQ(corre.ok({{"op", "focus"}, {"focused", false}})["paused"], true);
    EXPECT_EQ(corre.ok({{"op", "focus"}, {"focused", false}})["paused"], true);
    corre.step();
    // The game heard of it: its pause panel is up and game time stands still.
    EXPECT_EQ(corre.ok({{"op", "object"}, {"path", "pausePanel"}})["object"]["active"], true);
    const Json before = corre.ok({{"op", "time"}})["gameTime"];
    corre.step(10);
    EXPECT_EQ(corre.ok({{"op", "time"}})["gameTime"], before);
    EXPECT_EQ(corre.ok({{"op", "focus"}, {"focused", true}})["paused"], false);
    // Back from the background, the player resumes with the panel's button.
    EXPECT_EQ(corre.ok({{"op", "click"}, {"object", "pausePanel/resumeButton"}})["clicked"], true);
    corre.step(10);
    EXPECT_GT(corre.ok({{"op", "time"}})["gameTime"].get<double>(), before.get<double>());

    const Json a = corre.send(Json{{"op", "focus"}, {"focused", "yes"}});
    EXPECT_EQ(a["ok"], false);
}

TEST_F(WindowAutomation, EndOfInputClosesTheWindowAndEndsTheProgram) {
    CorreSession corre({"--automation", "--memory-store"});
    corre.step(3);
    corre.process().closeInput();
    EXPECT_FALSE(corre.process().readLine().has_value());
    EXPECT_EQ(corre.process().wait(), 0);
}

// The window reads its input with the same bound as the headless driver.
TEST_F(WindowAutomation, ALineLongerThanTheLimitIsRefusedAndTheSessionGoesOn) {
    CorreSession corre({"--automation", "--memory-store"});
    const Json answer = corre.send(std::string((std::size_t{16} << 20) + 1, 'x'));
    EXPECT_EQ(answer, (Json{{"ok", false}, {"error", "line longer than 16 MiB: refused unread"}}));
    EXPECT_EQ(corre.step(2)["frame"], 2);
}

TEST_F(WindowAutomation, TheWindowOpsAreNotThereWithoutAWindow) {
    CorreSession corre({"--headless", "--automation", "--memory-store"});
    for (const char* op : {"screenshot", "click", "focus"}) {
        const Json a = corre.send(Json{{"op", op}});
        EXPECT_EQ(a["ok"], false) << op;
        EXPECT_TRUE(a["error"].is_string()) << op;
    }
}

}  // namespace
