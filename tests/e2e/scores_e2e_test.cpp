// The real program and the score service address: --score-service in the effective settings, a
// finished run of an automation session posted to a loopback service of the test, and a headless
// session without --score-service that keeps the run instead of reaching the network.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "../platform/LoopbackHttpServer.h"
#include "CorreSession.h"

namespace {

using corre_test::ChildProcess;
using corre_test::CorreSession;
using corre_test::Json;
using corre_test::LoopbackHttpServer;

// Whether `text` has the shape of `pattern`, where '9' stands for a decimal digit and 'f' for a
// lowercase hexadecimal digit; every other pattern character stands for itself.
bool shaped(const std::string& text, const std::string& pattern) {
    if (text.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool digit = c >= '0' && c <= '9';
        if (pattern[i] == '9'   ? !digit
            : pattern[i] == 'f' ? !(digit || (c >= 'a' && c <= 'f'))
                                : c != pattern[i])
            return false;
    }
    return true;
}

struct Printed {
    int code;
    std::string out;
    std::string err;
};
Printed run(const std::vector<std::string>& options) {
    std::vector<std::string> args{corre_test::kCorre};
    args.insert(args.end(), options.begin(), options.end());
    ChildProcess p(args, true);
    p.closeInput();
    std::string out;
    while (auto line = p.readLine())
        out += *line + "\n";
    std::string err = p.readErrors();
    return {p.wait(), out, err};
}

TEST(ScoresE2E, TheScoreServiceOptionOverridesTheAddressForOneLaunch) {
    struct Case {
        const char* given;
        const char* shown;
    };
    for (const Case& c :
         {Case{"http://127.0.0.1:4100", "http://127.0.0.1:4100/"},
          Case{"http://127.0.0.1:4100/", "http://127.0.0.1:4100/"},
          Case{"https://scores.example.org/corre/v1", "https://scores.example.org/corre/v1/"}}) {
        const Printed p = run({"--score-service", c.given, "--print-settings"});
        ASSERT_EQ(p.code, 0) << p.err;
        EXPECT_EQ(Json::parse(p.out)["scoreServiceUrl"], c.shown) << c.given;
    }
    for (const char* bad :
         {"127.0.0.1:4000", "ftp://127.0.0.1/", "http://", "http://a b/", "file:///tmp/x"}) {
        const Printed p = run({"--score-service", bad, "--print-settings"});
        EXPECT_EQ(p.code, 2) << bad;
        EXPECT_NE(p.err.find("--score-service takes"), std::string::npos) << p.err;
        EXPECT_TRUE(p.out.empty());
    }
}

void playAndDie(CorreSession& corre) {
    corre.ok({{"op", "call"}, {"component", "MenuManager"}, {"method", "StartGame"}});
    corre.step(100);
    corre.ok({{"op", "call"}, {"component", "Player"}, {"method", "Die"}});
    corre.step(2);
    EXPECT_EQ(corre.get("WorldManager", "gameEnded"), true);
}

TEST(ScoresE2E, AFinishedRunIsPostedToTheGivenService) {
    LoopbackHttpServer server;
    server.route([](const LoopbackHttpServer::Request& r) {
        return corre_test::HttpReply{200, r.head.rfind("GET /check-version", 0) == 0 ? "false" : "{}"};
    });
    std::string base = server.base();
    base.pop_back();  // the program adds the slash
    CorreSession corre(
        {"--headless", "--automation", "--seed", "11", "--memory-store", "--score-service", base});
    corre.ok(
        {{"op", "store"}, {"action", "set"}, {"key", "InstaName"}, {"type", "string"}, {"value", "@e2e"}});
    playAndDie(corre);
    // The version check and the run's sending go side by side; either may arrive first, and the
    // run's log follows the new score.
    const auto check = server.waitForRequest("GET /check-version?version=" CORRE_APP_VERSION " HTTP/1.1\r\n");
    const auto newScore = server.waitForRequest("POST /new-score HTTP/1.1\r\n");
    ASSERT_TRUE(check.has_value());
    ASSERT_TRUE(newScore.has_value());
    const std::string posted = newScore->body;
    ASSERT_FALSE(posted.empty());
    const Json body = Json::parse(posted);
    EXPECT_EQ(body["name"], "@e2e");
    const std::string score = body["score"].get<std::string>();
    EXPECT_TRUE(shaped(score, std::string(score.size(), '9')) && !score.empty()) << score;
    EXPECT_TRUE(shaped(body["game_id"].get<std::string>(), std::string(64, 'f')));
    EXPECT_TRUE(shaped(body["game_ended_at"].get<std::string>(), "9999-99-99T99:99:99"));
    EXPECT_EQ(body["auth"], "pendiente no implementanda en el backend");
    // The answer arrives in the background: the session steps until the client has taken it.
    bool busy = true;
    for (int i = 0; i < 100000 && busy; ++i) {
        corre.step();
        busy = corre.get("ScoreAPI", "requestsInFlight").get<int>() > 0;
    }
    ASSERT_FALSE(busy);
    // Delivered: the client keeps nothing.
    EXPECT_EQ(corre.get("ScoreAPI", "heldScoreSlots"), Json::array());
    // Nothing else went out: one version check, one new score, and at most the run's log.
    int newScores = 0;
    for (const auto& r : server.requests()) {
        const std::string line = r.lines().at(0);
        newScores += line.rfind("POST /new-score ", 0) == 0;
        EXPECT_TRUE(line.rfind("GET /check-version?", 0) == 0 || line.rfind("POST /new-score ", 0) == 0 ||
                    line.rfind("POST /run-log", 0) == 0)
            << line;
    }
    EXPECT_EQ(newScores, 1);
}

TEST(ScoresE2E, AHeadlessSessionWithoutTheOptionStaysOffTheNetworkAndKeepsTheRun) {
    LoopbackHttpServer server;
    // A settings file that points at the test's service: without --score-service it is not used.
    const std::string file =
        ::testing::TempDir() + "corre_scores_e2e_settings_" + std::to_string(::getpid()) + ".json";
    {
        std::ifstream in(CORRE_SETTINGS_FILE);
        Json s = Json::parse(in);
        s["scoreServiceUrl"] = server.base();
        std::ofstream(file) << s.dump();
    }
    CorreSession corre({"--headless", "--automation", "--seed", "11", "--memory-store", "--settings", file});
    // The menu's "Jugar" asks a new player for a name first.
    corre.ok(
        {{"op", "store"}, {"action", "set"}, {"key", "InstaName"}, {"type", "string"}, {"value", "@sinred"}});
    playAndDie(corre);
    const Json kept = corre.ok({{"op", "store"}, {"action", "get"}, {"key", "Score0"}, {"type", "string"}});
    EXPECT_EQ(Json::parse(kept["value"].get<std::string>())["name"], "@sinred");
    corre.ok({{"op", "quit"}});
    corre.process().wait();
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
