// The real program keeps the log of each finished run in runs/ of its data folder, and
// --replay-run plays one to the run's result.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../server/ScoresTestSupport.h"
#include "../server/ServiceProcess.h"
#include "CorreSession.h"
#include "engine/Settings.h"

namespace {

using corre_test::ChildProcess;
using corre_test::CorreSession;
using corre_test::Json;
using corre_test::kCorre;

struct Outcome {
    int exitCode = -1;
    std::vector<std::string> lines;
    std::string errors;
};

Outcome runCorre(const std::vector<std::string>& args) {
    std::vector<std::string> all{kCorre};
    all.insert(all.end(), args.begin(), args.end());
    ChildProcess child(all, true);
    Outcome r;
    while (auto line = child.readLine())
        r.lines.push_back(*line);
    r.errors = child.readErrors();
    r.exitCode = child.wait();
    return r;
}

class RunLogE2E : public ::testing::Test {
  protected:
    std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("corre_runlog_e2e_" + std::to_string(::getpid()));
    void SetUp() override { std::filesystem::remove_all(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::vector<std::filesystem::path> logs() const {
        std::vector<std::filesystem::path> out;
        if (!std::filesystem::exists(dir / "runs")) return out;
        for (const auto& e : std::filesystem::directory_iterator(dir / "runs"))
            out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }
};

void click(CorreSession& corre, const char* path) {
    corre.ok({{"op", "call"}, {"object", path}, {"component", "Button"}, {"method", "Click"}});
}

// Starts a run and plays it to its first obstacle, where the offer of a second chance opens.
void playToTheOffer(CorreSession& corre) {
    // The menu's "Jugar" asks a new player for a name first.
    corre.ok({{"op", "store"},
              {"action", "set"},
              {"key", "InstaName"},
              {"type", "string"},
              {"value", "@corredor"}});
    corre.ok({{"op", "call"}, {"component", "MenuManager"}, {"method", "StartGame"}});
    corre.step(2);
    for (int i = 0; i < 200 && !corre.get("WorldManager", "isLifeAddUsed").get<bool>(); ++i)
        corre.step(30);
    corre.step();
}

// Declines the offer from its controls: the run ends.
void declineTheOffer(CorreSession& corre) {
    click(corre, "addDeathPanel/declineButton");
    corre.step();
    click(corre, "adQuestionPanel/yesButton");
}

// The run's score as uploaded, once it has ended.
int uploadedScore(CorreSession& corre) {
    EXPECT_EQ(corre.get("WorldManager", "gameEnded"), true);
    const double result = corre.get("WorldManager", "score").get<double>() -
                          corre.get("WorldManager", "initialOffset").get<double>();
    return static_cast<int>(std::trunc(static_cast<float>(result)));
}

// Plays a run that ends at its first obstacle, the second chance declined from the offer's
// controls; returns the score as uploaded.
int playOneRun(CorreSession& corre) {
    playToTheOffer(corre);
    declineTheOffer(corre);
    corre.step(3);
    return uploadedScore(corre);
}

// The log goes out once the new-score answer is in: steps until the client has sent it.
void stepUntilSent(CorreSession& corre) {
    bool busy = true;
    for (int i = 0; i < 100000 && busy; ++i) {
        corre.step();
        busy = corre.get("ScoreAPI", "requestsInFlight").get<int>() > 0;
    }
    ASSERT_FALSE(busy);
}

TEST_F(RunLogE2E, AFinishedRunIsKeptAndReplaysToItsScore) {
    int score = 0;
    {
        CorreSession corre({"--headless", "--automation", "--seed", "11", "--data-dir", dir.string()});
        score = playOneRun(corre);
        corre.ok({{"op", "quit"}});
    }
    const auto files = logs();
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    EXPECT_EQ(name.size() > 16 ? name.substr(15) : "", "-" + std::to_string(score) + ".crun") << name;

    for (int i = 0; i < 2; ++i) {
        const Outcome r = runCorre({"--headless", "--replay-run", files[0].string()});
        ASSERT_EQ(r.exitCode, 0) << r.errors;
        ASSERT_EQ(r.lines.size(), 1u);
        const Json result = Json::parse(r.lines[0]);
        EXPECT_EQ(result["score"], score);
        EXPECT_EQ(result["end"], "death");
        EXPECT_GT(result["frames"].get<int>(), 90);
        EXPECT_GT(result["gameTime"].get<double>(), 0);
    }
}

TEST_F(RunLogE2E, ARunLeftUnfinishedOrInMemoryLeavesNoLog) {
    {
        CorreSession corre({"--headless", "--automation", "--data-dir", dir.string()});
        // The menu's "Jugar" asks a new player for a name first.
        corre.ok({{"op", "store"},
                  {"action", "set"},
                  {"key", "InstaName"},
                  {"type", "string"},
                  {"value", "@corredor"}});
        corre.ok({{"op", "call"}, {"component", "MenuManager"}, {"method", "StartGame"}});
        corre.step(200);
        corre.ok({{"op", "quit"}});
    }
    EXPECT_TRUE(logs().empty());
    {
        CorreSession corre({"--headless", "--automation", "--memory-store"});
        playOneRun(corre);
        corre.ok({{"op", "quit"}});
    }
    EXPECT_TRUE(logs().empty());
}

TEST_F(RunLogE2E, FilesThatAreNoRunLogOfThisGameAreRefused) {
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "text.crun") << "{\"corre_record\":1}\n";
    std::ofstream(dir / "cut.crun") << std::string("CRUN\x01\x78\x9c", 7);
    struct Case {
        std::string file;
        std::string error;
    };
    for (const Case& c : {Case{(dir / "missing.crun").string(), "cannot read the run log"},
                          Case{(dir / "text.crun").string(), "not a run log"},
                          Case{(dir / "cut.crun").string(), "the compressed body is damaged or too large"}}) {
        const Outcome r = runCorre({"--headless", "--replay-run", c.file});
        EXPECT_EQ(r.exitCode, 2) << c.file;
        EXPECT_TRUE(r.lines.empty());
        EXPECT_NE(r.errors.find(c.error), std::string::npos) << r.errors;
    }
    const Outcome noHeadless = runCorre({"--replay-run", (dir / "text.crun").string()});
    EXPECT_EQ(noHeadless.exitCode, 2);
    EXPECT_NE(noHeadless.errors.find("--replay-run needs --headless"), std::string::npos);
}

// A headless run sent to a real corre-scores: its new-score request, then its log, which the
// service replays; the run shows as verified on the leaderboard.
TEST_F(RunLogE2E, AHeadlessRunIsVerifiedByTheScoreService) {
    scores_test::TempDir storeDir;
    scores_test::ServiceProcess service(
        {"--store", "sqlite:" + (storeDir.path() / "scores.sqlite").string(), "--verify-workers", "1"});
    const std::string base = "http://127.0.0.1:" + std::to_string(service.port());
    int score = 0;
    {
        CorreSession corre({"--headless", "--automation", "--seed", "11", "--data-dir", dir.string(),
                            "--score-service", base});
        score = playOneRun(corre);
        stepUntilSent(corre);
        EXPECT_EQ(corre.get("ScoreAPI", "pendingRunLogs"), 0);
        corre.ok({{"op", "quit"}});
    }
    Json row;
    const bool verified = scores_test::topRunVerified(service.port(), row);
    EXPECT_TRUE(verified) << row.dump();
    EXPECT_EQ(row["score"], score);
    EXPECT_TRUE(!std::filesystem::exists(dir / "runs-pending") ||
                std::filesystem::is_empty(dir / "runs-pending"));
}

// Plays a run to the offer, asks for the advertisement with the given outcome and lets each of the
// network's answers come through at the next frame; without a reward the player declines. The run
// ends at the next fatal hit. Returns the score as uploaded.
int playRunThroughTheAd(CorreSession& corre, const Json& outcome, bool rewarded) {
    playToTheOffer(corre);
    corre.ok({{"op", "ads"}, {"queue", Json::array({outcome})}});
    click(corre, "addDeathPanel/watchAdButton");
    // The load, then the show's reward and close: each delivery's answer reaches the game at the
    // next frame, and the frames go on while the ad covers the game.
    for (int i = 0; i < 4; ++i) {
        corre.step();
        corre.ok({{"op", "ads"}, {"deliver", true}});
        corre.step(30);
    }
    if (!rewarded) declineTheOffer(corre);
    for (int i = 0; i < 400 && !corre.get("WorldManager", "gameEnded").get<bool>(); ++i)
        corre.step(30);
    return uploadedScore(corre);
}

// Runs that went through the advertisement (its reward, a failed load that grants as well, an ad
// closed before its reward) keep logs that hold every answer of the network: --replay-run plays each
// to its score and the score service verifies it.
TEST_F(RunLogE2E, RunsThroughTheAdvertisementReplayAndAreVerified) {
    const struct {
        const char* name;
        Json outcome;
        bool rewarded;
    } cases[] = {
        {"rewarded", Json{{"response", "demo"}}, true},
        {"failed load", Json{{"load", "fail"}}, true},
        {"closed early", Json{{"watch", "close_early"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir);
        scores_test::TempDir storeDir;
        scores_test::ServiceProcess service(
            {"--store", "sqlite:" + (storeDir.path() / "scores.sqlite").string(), "--verify-workers", "1"});
        const std::string base = "http://127.0.0.1:" + std::to_string(service.port());
        int score = 0;
        {
            CorreSession corre({"--headless", "--automation", "--seed", "5", "--data-dir", dir.string(),
                                "--score-service", base});
            score = playRunThroughTheAd(corre, c.outcome, c.rewarded);
            stepUntilSent(corre);
            corre.ok({{"op", "quit"}});
        }
        const auto files = logs();
        ASSERT_EQ(files.size(), 1u);
        const Outcome r = runCorre({"--headless", "--replay-run", files[0].string()});
        ASSERT_EQ(r.exitCode, 0) << r.errors;
        ASSERT_EQ(r.lines.size(), 1u);
        const Json replayed = Json::parse(r.lines[0]);
        EXPECT_EQ(replayed["score"], score);
        EXPECT_EQ(replayed["end"], "death");

        Json row;
        const bool decided = scores_test::topRunVerified(service.port(), row);
        EXPECT_TRUE(decided) << row.dump();
        EXPECT_EQ(row["score"], score);
    }
}

// The value of a response header, "" when absent.
std::string headerOf(const std::string& headers, std::string name) {
    std::string lower = headers;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto at = lower.find("\r\n" + name + ":");
    if (at == std::string::npos) return "";
    const auto from = at + name.size() + 3;
    std::string value = headers.substr(from, headers.find("\r\n", from) - from);
    while (!value.empty() && value.front() == ' ')
        value.erase(0, 1);
    return value;
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A run played through automation and verified by a real corre-scores: its row carries the address
// of its kept log, the log is served with a tag that revalidates, and it plays back to the row's
// score, fetched by the game itself from the address or from the web page's corre:// link.
TEST_F(RunLogE2E, AVerifiedRunIsServedForWatching) {
    scores_test::TempDir storeDir;
    scores_test::ServiceProcess service(
        {"--store", "sqlite:" + (storeDir.path() / "scores.sqlite").string(), "--verify-workers", "1"});
    const std::string base = "http://127.0.0.1:" + std::to_string(service.port());
    int score = 0;
    {
        CorreSession corre({"--headless", "--automation", "--seed", "11", "--data-dir", dir.string(),
                            "--score-service", base});
        score = playOneRun(corre);
        stepUntilSent(corre);
        corre.ok({{"op", "quit"}});
    }
    // The log is kept right after the verdict: wait for the row to carry its address.
    Json row;
    const bool carried = scores_test::eventually([&] {
        scores_test::Connection c(service.port());
        c.send(scores_test::get("/top-scores"));
        const auto r = c.readResponse();
        if (!r || r->status != 200) return false;
        const Json board = Json::parse(r->body);
        if (board["top_scores"].empty()) return false;
        row = board["top_scores"][0];
        return row.contains("run_url");
    });
    ASSERT_TRUE(carried) << row.dump();
    EXPECT_EQ(row["score"], score);
    EXPECT_EQ(row["verified"], true);
    EXPECT_EQ(row["run_version"], engine::Settings::ofBuild().appVersion);
    const std::string url = row["run_url"];
    const std::string prefix = base + "/runs/";
    ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
    const std::string path = url.substr(base.size());
    const std::string key = url.substr(prefix.size());

    const auto files = logs();
    ASSERT_EQ(files.size(), 1u);
    const std::string recorded = readFile(files[0]);

    scores_test::Connection c(service.port());
    ASSERT_TRUE(c.send(scores_test::get(path)));
    const auto served = c.readResponse();
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
    EXPECT_EQ(served->body, recorded);
    EXPECT_EQ(headerOf(served->headers, "Content-Type"), "application/octet-stream");
    EXPECT_THAT(headerOf(served->headers, "Cache-Control"), testing::HasSubstr("immutable"));
    const std::string etag = headerOf(served->headers, "ETag");
    ASSERT_EQ(etag.size(), 34u) << served->headers;
    EXPECT_EQ(etag.front(), '"');

    // Revalidation on the same connection: the tag held (alone, in a list, weak) answers 304 without
    // a body; another tag gets the log again.
    struct Revalidation {
        std::string ifNoneMatch;
        int status;
    };
    for (const Revalidation& r : {Revalidation{etag, 304}, Revalidation{"\"other\", " + etag, 304},
                                  Revalidation{"W/" + etag, 304}, Revalidation{"\"other\"", 200}}) {
        ASSERT_TRUE(c.send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nIf-None-Match: " + r.ifNoneMatch +
                           "\r\n\r\n"));
        const auto answer = c.readResponse();
        ASSERT_TRUE(answer) << r.ifNoneMatch;
        EXPECT_EQ(answer->status, r.status) << r.ifNoneMatch;
        EXPECT_EQ(answer->body, r.status == 200 ? recorded : "") << r.ifNoneMatch;
        EXPECT_EQ(headerOf(answer->headers, "ETag"), etag) << r.ifNoneMatch;
    }
    // HEAD: the header of the GET, no body.
    {
        scores_test::Connection head(service.port());
        ASSERT_TRUE(head.send("HEAD " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
        const auto all = head.readUntilClosed();
        ASSERT_TRUE(all.closed);
        const auto end = all.bytes.find("\r\n\r\n");
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(all.bytes.size(), end + 4) << "a HEAD answer has no body";
        EXPECT_EQ(all.bytes.substr(0, 12), "HTTP/1.1 200");
        EXPECT_EQ(headerOf(all.bytes.substr(0, end + 2), "Content-Length"), std::to_string(recorded.size()));
        EXPECT_EQ(headerOf(all.bytes.substr(0, end + 2), "ETag"), etag);
    }
    // The web page links the file and the game's own address of the run.
    {
        scores_test::Connection page(service.port());
        page.send(scores_test::get("/"));
        const auto r = page.readResponse();
        ASSERT_TRUE(r);
        EXPECT_THAT(r->body, testing::HasSubstr("href=\"runs/" + key + "\""));
        EXPECT_THAT(r->body, testing::HasSubstr("href=\"corre://runs/" + key + "\""));
    }

    // The served log plays back to the row's score: as a file, from its address, from the link.
    const auto fetched = dir / "fetched.crun";
    std::ofstream(fetched, std::ios::binary) << served->body;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--headless", "--replay-run", fetched.string()},
          std::vector<std::string>{"--headless", "--watch", fetched.string()},
          std::vector<std::string>{"--headless", "--watch", url},
          std::vector<std::string>{"--headless", "--score-service", base, "--watch",
                                   "corre://runs/" + key}}) {
        const Outcome r = runCorre(args);
        ASSERT_EQ(r.exitCode, 0) << args.back() << r.errors;
        ASSERT_EQ(r.lines.size(), 1u) << args.back();
        const Json result = Json::parse(r.lines[0]);
        EXPECT_EQ(result["score"], row["score"]) << args.back();
        EXPECT_EQ(result["end"], "death") << args.back();
    }
}

// What --watch cannot play gets a clear message and no result: a log of another version, a damaged
// or cut log, an address of the service that is not a run's, a run the service does not keep, a
// service that cannot be reached, a link that names no run.
TEST_F(RunLogE2E, WatchingWhatIsNoPlayableRunSaysWhy) {
    scores_test::TempDir storeDir;
    scores_test::ServiceProcess service(
        {"--store", "sqlite:" + (storeDir.path() / "scores.sqlite").string()});
    const std::string base = "http://127.0.0.1:" + std::to_string(service.port());
    {
        CorreSession corre({"--headless", "--automation", "--seed", "11", "--data-dir", dir.string()});
        playOneRun(corre);
        corre.ok({{"op", "quit"}});
    }
    const auto files = logs();
    ASSERT_EQ(files.size(), 1u);
    const std::string bytes = readFile(files[0]);
    std::ofstream(dir / "cut.crun", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    std::string flipped = bytes;
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x5a);
    std::ofstream(dir / "flipped.crun", std::ios::binary) << flipped;
    // The same game under another version number.
    Json settings = engine::Settings::ofBuild().toJson();
    settings["appVersion"] = "9.9.9";
    std::ofstream(dir / "other.json") << settings.dump();
    // A port where nothing listens: bound and closed again.
    const std::string closed = [] {
        scores_test::TempDir d;
        std::uint16_t port = 0;
        {
            scores_test::ServiceProcess gone({"--store", "sqlite:" + (d.path() / "g.sqlite").string()});
            port = gone.port();
        }
        return "http://127.0.0.1:" + std::to_string(port);
    }();
    const std::string unknownKey = std::string(64, 'b') + "-20261224T100000-20261224T100500";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--settings", (dir / "other.json").string(), "--watch", files[0].string()},
         "Esta partida es de otra versión del juego"},
        {{"--watch", (dir / "cut.crun").string()}, "La partida está dañada o incompleta"},
        {{"--watch", (dir / "flipped.crun").string()}, "La partida está dañada o incompleta"},
        {{"--watch", (dir / "missing.crun").string()}, "No se pudo leer la partida"},
        {{"--watch", base + "/top-scores"}, "Esa dirección no es la de una partida"},
        {{"--watch", base + "/runs/" + unknownKey}, "Esa partida ya no está en el servicio"},
        {{"--score-service", base, "--watch", "corre://runs/" + unknownKey},
         "Esa partida ya no está en el servicio"},
        {{"--watch", closed + "/runs/" + unknownKey}, "No se pudo descargar la partida"},
        {{"--watch", "corre://runs/../top-scores"}, "Esa dirección no es la de una partida"},
        {{"--watch", "corre://otra-cosa"}, "Esa dirección no es la de una partida"},
        {{"--watch", "ftp://127.0.0.1/runs/" + unknownKey}, "Esa dirección no es la de una partida"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--headless"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome r = runCorre(args);
        EXPECT_EQ(r.exitCode, 2) << c.args.back();
        EXPECT_TRUE(r.lines.empty()) << c.args.back();
        EXPECT_THAT(r.errors, testing::HasSubstr(c.message)) << c.args.back() << "\n" << r.errors;
    }
}

#ifdef CORRE_E2E_WINDOW
// The watch screen in the window (offscreen driver): the run drawn at the moments sought, with its
// controls; a moment sought backwards is drawn exactly as when sought straight from the start.
TEST_F(RunLogE2E, TheWatchScreenDrawsTheRunAtTheMomentsSought) {
    {
        CorreSession corre({"--headless", "--automation", "--seed", "11", "--data-dir", dir.string()});
        playOneRun(corre);
        corre.ok({{"op", "quit"}});
    }
    const auto files = logs();
    ASSERT_EQ(files.size(), 1u);
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    const std::string shots = (dir / "watch.png").string();
    const Outcome several =
        runCorre({"--watch", files[0].string(), "--screenshot", shots, "--watch-at", "4,0.5,2.5"});
    ASSERT_EQ(several.exitCode, 0) << several.errors;
    const std::string once = (dir / "once.png").string();
    const Outcome single =
        runCorre({"--watch", files[0].string(), "--screenshot", once, "--watch-at", "2.5"});
    ASSERT_EQ(single.exitCode, 0) << single.errors;
    std::vector<std::string> pngs;
    for (int i = 0; i < 3; ++i) {
        pngs.push_back(readFile(dir / ("watch-" + std::to_string(i) + ".png")));
        ASSERT_GT(pngs.back().size(), 1000u) << i;
        EXPECT_EQ(pngs.back().substr(1, 3), "PNG") << i;
    }
    EXPECT_NE(pngs[0], pngs[1]);
    EXPECT_NE(pngs[1], pngs[2]);
    EXPECT_EQ(pngs[2], readFile(once)) << "2.5 s sought back from 4 s and straight from the start";
    // Bad input in the window gets its message too, and no window is left waiting.
    const Outcome bad = runCorre({"--watch", (dir / "missing.crun").string(), "--screenshot", once});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_THAT(bad.errors, testing::HasSubstr("No se pudo leer la partida"));
}
#endif

}  // namespace
