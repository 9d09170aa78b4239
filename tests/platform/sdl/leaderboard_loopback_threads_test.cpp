// The leaderboard view over the real web client, a fake score service on loopback and the SDL
// picture decoder: good rows with a real picture, a ranking and a score given as strings, an entry
// without its name and picture address, a picture whose header claims 5000x5000, a picture that is
// not a picture and one larger than the download limit. Only the good picture is shown; every row
// is.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>

#include "GameFixture.h"
#include "LoopbackHttpServer.h"
#include "MenuManager.h"
#include "RankingLoad.h"
#include "ScoreAPI.h"
#include "SdlTestSupport.h"
#include "SlotManager.h"
#include "engine/RuntimePictures.h"
#include "engine/Settings.h"
#include "platform/curl/CurlWebClient.h"
#include "platform/sdl/PictureDecoder.h"

namespace {

using corre_test::Game;
using corre_test::HttpReply;
using corre_test::LoopbackHttpServer;

// Reads the whole file as bytes. A file that cannot be opened gives an empty string rather than an
// error, so the caller has to check the size before relying on the contents.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the game one frame at a time against the wall clock, since the answers come from a real
// server in real time. The condition is called once more for the result, so it must stay true when
// asked again.
template <class F>
bool stepUntil(Game& g, F condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition() && std::chrono::steady_clock::now() < until)
        g.step(1);
    return condition();
}

TEST(LeaderboardLoopback, RowsOfARealAnswerWithTheirPicturesUntrustedOnesLeftOut) {
    sdl_test::startVideo();
    const std::string good = fileText(std::string(CORRE_TEST_PICTURES) + "/coin_ui.png");
    ASSERT_GT(good.size(), 24u);
    std::string huge = good;  // the same file, its header claiming 5000x5000
    const char big[8] = {0, 0, 0x13, static_cast<char>(0x88), 0, 0, 0x13, static_cast<char>(0x88)};
    std::memcpy(huge.data() + 16, big, 8);
    const std::string oversized = good + std::string(3 << 20, '\0');

    LoopbackHttpServer server;
    const std::string base = server.base();
    const std::string board = R"({"leaderboard_msg":"¡Récords!","top_scores":[)"
                              R"({"ranking":1,"score":900,"username":"ana","image_url":")" +
                              base +
                              R"(p/good.png"},)"
                              R"({"ranking":"2","score":"800","username":"beto","image_url":")" +
                              base +
                              R"(p/huge.png"},)"
                              R"({"ranking":3,"score":700,"username":"cris","image_url":")" +
                              base +
                              R"(p/html.png"},)"
                              R"({"ranking":4,"score":600,"username":"dani","image_url":")" +
                              base +
                              R"(p/big.png"},)"
                              R"({"ranking":5,"score":500}]})";
    server.route([&](const LoopbackHttpServer::Request& r) {
        const std::string line = r.lines().at(0);
        auto is = [&](const char* start) { return line.rfind(start, 0) == 0; };
        if (is("GET /check-version")) return HttpReply{200, "false"};
        if (is("GET /top-scores")) return HttpReply{200, board};
        if (is("GET /p/good.png")) return HttpReply{200, good};
        if (is("GET /p/huge.png")) return HttpReply{200, huge};
        if (is("GET /p/html.png")) return HttpReply{200, "<html>no es una imagen</html>"};
        if (is("GET /p/big.png")) return HttpReply{200, oversized};
        return HttpReply{404, "no"};
    });

    Game g(Game::kSeed, std::make_shared<platform::CurlWebClient>(
                            platform::CurlWebClient::limitsOf(engine::Settings::ofBuild())));
    g.eng.setService<engine::PictureDecoder>(std::make_shared<platform::sdl::SdlPictureDecoder>());
    g.only<ScoreAPI>().url = base;
    g.step(1);
    g.only<MenuManager>().ToggleRanking();
    RankingLoad& view = g.only<RankingLoad>();
    auto rows = [&] {
        std::vector<SlotManager*> out;
        for (engine::SceneObject* child : view.content->children())
            if (!child->destroyPending())
                if (auto* s = child->getComponent<SlotManager>()) out.push_back(s);
        return out;
    };
    ASSERT_TRUE(stepUntil(g, [&] { return rows().size() == 5; }));
    // Every download answered (well or not): the good one decoded, the rest logged.
    std::vector<engine::LogLine> lines;
    ASSERT_TRUE(stepUntil(g, [&] {
        for (auto& l : g.eng.log().takeCaptured())
            lines.push_back(std::move(l));
        int settled = 0;
        for (const auto& l : lines)
            settled += l.text.find("cannot be shown") != std::string::npos ||
                       l.text.find("larger than") != std::string::npos ||
                       l.text.find("Error getting image") != std::string::npos;
        return settled >= 4 && rows()[0]->profilePicture->object().activeSelf();
    }));

    struct Row {
        const char* rank;
        const char* user;
        const char* score;
        bool picture;
    };
    const Row expected[] = {{"1", "@ana", "900", true},
                            {"2", "@beto", "800", false},
                            {"3", "@cris", "700", false},
                            {"4", "@dani", "600", false},
                            {"5", "@null", "500", false}};
    const auto got = rows();
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i]->rank->text, expected[i].rank);
        EXPECT_EQ(got[i]->user->text, expected[i].user);
        EXPECT_EQ(got[i]->score->text, expected[i].score);
        EXPECT_EQ(got[i]->profilePicture->object().activeSelf(), expected[i].picture);
    }
    EXPECT_TRUE(got[1]->silver->activeSelf());
    EXPECT_EQ(view.text->text, "¡Récords!");
    EXPECT_FALSE(view.loading->activeSelf());
    const auto picture = g.eng.service<engine::RuntimePictures>().find(got[0]->profilePicture->picture);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 64);
    EXPECT_EQ(g.eng.service<engine::RuntimePictures>().size(), 1u);
    std::string log;
    for (const auto& l : lines)
        log += l.text + "\n";
    EXPECT_NE(log.find("5000x5000"), std::string::npos) << log;
}

}  // namespace
