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

// What one finished launch of the program left behind. exitCode stays -1 until runCorre() has
// collected the real one, so an unfilled Outcome cannot pass for a success.
struct Outcome {
    int exitCode = -1;
    std::vector<std::string> lines;
    std::string errors;
};

// Reads standard output line by line to its end, then the error text, and collects the exit code
// last, when there is nothing more to read.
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
    // The process id keeps test processes that run at the same time apart. Tests within one
    // process share this path, so SetUp() and TearDown() both clear it; remove_all() accepts a
    // folder that does not exist.
    std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("corre_runlog_e2e_" + std::to_string(::getpid()));
    void SetUp() override { std::filesystem::remove_all(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::vector<std::filesystem::path> logs() const {
        std::vector<std::filesystem::path> out;
        // directory_iterator throws on a missing folder, and a session that kept no run may not
        // have created one.
        if (!std::filesystem::exists(dir / "runs")) return out;
        for (const auto& e : std::filesystem::directory_iterator(dir / "runs"))
            out.push_back(e.path());
        // Directory order is unspecified; sorting gives callers a stable list.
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
        // The inner block ends the session before logs() looks at the folder. The fixed seed makes
        // the run repeatable.
        CorreSession corre({"--headless", "--automation", "--seed", "11", "--data-dir", dir.string()});
        score = playOneRun(corre);
        corre.ok({{"op", "quit"}});
    }
    const auto files = logs();
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    // The first 15 characters are left unchecked; the rest must be the score and the extension,
    // "-47.crun" for a score of 47. The size test keeps substr() from throwing on a short name,
    // which then fails the comparison and is printed.
    EXPECT_EQ(name.size() > 16 ? name.substr(15) : "", "-" + std::to_string(score) + ".crun") << name;

    // Two replays of the same file must both give the live score, so the first may not alter the
    // log.
    for (int i = 0; i < 2; ++i) {
        const Outcome r = runCorre({"--headless", "--replay-run", files[0].string()});
        ASSERT_EQ(r.exitCode, 0) << r.errors;
        // Exactly one line of output is expected; the assertion also guards the index below.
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
        // This run does finish, as playOneRun() checks gameEnded, and still no log may appear in
        // the folder.
        CorreSession corre({"--headless", "--automation", "--memory-store"});
        playOneRun(corre);
        corre.ok({{"op", "quit"}});
    }
    EXPECT_TRUE(logs().empty());
}

TEST_F(RunLogE2E, FilesThatAreNoRunLogOfThisGameAreRefused) {
    // SetUp() removed the folder and no session runs here to create it; without it the streams
    // below would fail to open silently.
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "text.crun") << "{\"corre_record\":1}\n";
    // The explicit length writes exactly seven bytes: the four letters that text.crun lacks and
    // three more. That gets the file past "not a run log" and makes the body the reason for
    // refusal.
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
    // text.crun would be refused for its content too, so the message shows that the missing option
    // is reported instead.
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

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The log is kept right after the verdict: waits for the board's top row to carry its address.
bool topRowKeepsItsLog(std::uint16_t port, Json& row) {
    return scores_test::eventually([&] {
        scores_test::Connection c(port);
        c.send(scores_test::get("/top-scores"));
        const auto r = c.readResponse();
        if (!r || r->status != 200) return false;
        const Json board = Json::parse(r->body);
        if (board["top_scores"].empty()) return false;
        row = board["top_scores"][0];
        return row.contains("run_url");
    });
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
    Json row;
    ASSERT_TRUE(topRowKeepsItsLog(service.port(), row)) << row.dump();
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
    EXPECT_EQ(scores_test::headerValue(served->headers, "Content-Type"), "application/octet-stream");
    EXPECT_THAT(scores_test::headerValue(served->headers, "Cache-Control"), testing::HasSubstr("immutable"));
    const std::string etag = scores_test::headerValue(served->headers, "ETag");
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
        EXPECT_EQ(scores_test::headerValue(answer->headers, "ETag"), etag) << r.ifNoneMatch;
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
        EXPECT_EQ(scores_test::headerValue(all.bytes.substr(0, end + 2), "Content-Length"),
                  std::to_string(recorded.size()));
        EXPECT_EQ(scores_test::headerValue(all.bytes.substr(0, end + 2), "ETag"), etag);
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
          std::vector<std::string>{"--headless", "--score-service", base, "--watch", "corre://runs/" + key},
          std::vector<std::string>{"--headless", "--score-service", base, "--watch", "corre://run/" + key},
          // As the desktop passes a link it opens: alone, after the program.
          std::vector<std::string>{"--headless", "--score-service", base, "corre://runs/" + key},
          std::vector<std::string>{"--headless", "--score-service", base, "corre://run/" + key}}) {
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
        {{"corre://run/../top-scores"}, "Esa dirección no es la de una partida"},
        {{"--score-service", base, "corre://run/" + unknownKey}, "Esa partida ya no está en el servicio"},
        {{"--watch", files[0].string(), "corre://runs/" + unknownKey}, "give one run to watch"},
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

// Steps a window session until the watch screen's state satisfies `condition` (a fetch over the
// loopback takes a few frames); the last state seen is in `state`.
template <class F>
bool stepUntilWatch(CorreSession& corre, Json& state, F condition) {
    for (int i = 0; i < 3000; ++i) {
        state = corre.ok({{"op", "watch"}});
        if (condition(state)) return true;
        corre.step();
    }
    return false;
}

// The centre of a control of the watch screen, on the 1280x720 canvas.
struct Place {
    const char* name;
    float x, y;
};
constexpr Place kBack{"Volver", 95, 680};
constexpr Place kPlay{"Pausa", 261, 680};
constexpr Place kTwice{"2×", 352 + 2 * 82 + 37, 680};
constexpr Place kHalf{"½×", 352 + 37, 680};
constexpr Place kBarThreeQuarters{"three quarters along the bar", 690 + 330, 680};
constexpr Place kBarEnd{"the bar's end", 690 + 439.9f, 680};
constexpr Place kWatchOwnRun{"Ver la partida", 640, 614};

Json clickAt(CorreSession& corre, const Place& place) {
    return corre.ok({{"op", "watch"}, {"click", {place.x, place.y}}});
}

void windowDrivers() {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("SDL_RENDER_DRIVER", "software", 1);
    ::setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
}

// Where the screenshots of the window tests go: kept after the test for a person to look at.
std::filesystem::path shotsDir() {
    const auto d = std::filesystem::path(::testing::TempDir()) / "corre_watch_screens";
    std::filesystem::create_directories(d);
    return d;
}

// Plays the watched run on: `frames` steps of 1/60 s move it on by frames/60 s times its speed.
void expectPlaysOn(CorreSession& corre, int frames, double speed, const char* what) {
    const double before = corre.ok({{"op", "watch"}})["position"];
    corre.step(frames);
    const Json after = corre.ok({{"op", "watch"}});
    EXPECT_NEAR(after["position"].get<double>() - before, frames / 60.0 * speed, 0.05) << what;
}

// In the window, another player's verified run from the leaderboard: "Ver" on its row fetches the
// log from the score service and opens the watch screen, which plays at the speeds chosen, seeks
// from its bar and the arrows, pauses, and goes back to the leaderboard; the watching player's
// saved runs are untouched.
TEST_F(RunLogE2E, TheLeaderboardsVerOpensAVerifiedRunOfAnotherPlayer) {
    scores_test::TempDir storeDir;
    scores_test::ServiceProcess service(
        {"--store", "sqlite:" + (storeDir.path() / "scores.sqlite").string(), "--verify-workers", "1"});
    const std::string base = "http://127.0.0.1:" + std::to_string(service.port());
    {
        CorreSession corre({"--headless", "--automation", "--seed", "11", "--data-dir", dir.string(),
                            "--score-service", base});
        playOneRun(corre);
        stepUntilSent(corre);
        corre.ok({{"op", "quit"}});
    }
    Json row;
    ASSERT_TRUE(topRowKeepsItsLog(service.port(), row)) << row.dump();

    windowDrivers();
    const auto viewer = dir / "viewer";
    const auto shots = shotsDir();
    CorreSession corre(
        {"--automation", "--seed", "3", "--data-dir", viewer.string(), "--score-service", base});
    corre.step();
    corre.ok({{"op", "call"}, {"component", "MenuManager"}, {"method", "ToggleRanking"}});
    Json rows;
    for (int i = 0; i < 3000 && rows.size() != 1; ++i) {
        corre.step();
        rows = corre.ok({{"op", "find"}, {"component", "SlotManager"}})["objects"];
    }
    ASSERT_EQ(rows.size(), 1u);
    const std::string watchButton = rows[0]["path"].get<std::string>() + "/watchButton";
    // Opening the leaderboard loads an advertisement under the loading overlay and shows it until
    // it closes: delivered and played through as in play
    // (the load, the show, the close: each delivery then the ad's seconds in steps).
    for (int i = 0; i < 3; ++i) {
        corre.ok({{"op", "ads"}, {"deliver", true}});
        corre.step(150);
    }
    ASSERT_EQ(corre.get("MenuManager", "loading")["active"], false);
    corre.ok({{"op", "screenshot"}, {"path", (shots / "leaderboard.png").string()}});
    ASSERT_EQ(corre.ok({{"op", "click"}, {"object", watchButton}})["clicked"], true);
    Json state;
    ASSERT_TRUE(stepUntilWatch(corre, state, [](const Json& s) { return s["watching"] == true; }))
        << state.dump();
    // The board names players without the "@" the game shows.
    EXPECT_EQ(state["player"], "@" + row["username"].get<std::string>());
    EXPECT_EQ(state["paused"], false);
    EXPECT_EQ(state["speed"], 1.0);
    // The leaderboard behind the watch screen takes no click.
    EXPECT_EQ(corre.ok({{"op", "click"}, {"object", watchButton}})["clicked"], false);
    const double length = state["length"];
    ASSERT_GT(length, 6.0) << "a run long enough to seek in";
    corre.ok({{"op", "screenshot"}, {"path", (shots / "watch-start.png").string()}});

    // The speeds from their buttons: the steps' time times the speed.
    expectPlaysOn(corre, 30, 1.0, "1×");
    EXPECT_EQ(clickAt(corre, kTwice)["speed"], 2.0);
    expectPlaysOn(corre, 30, 2.0, "2×");
    EXPECT_EQ(clickAt(corre, kHalf)["speed"], 0.5);
    expectPlaysOn(corre, 30, 0.5, "½×");

    // Seeking: three quarters along the bar is three quarters into the run; the arrows go 5 s either
    // way, and no further back than the start.
    struct Seek {
        const char* how;
        Json command;
        double expected;
    };
    const Seek seeks[] = {
        {"the bar", {{"op", "watch"}, {"click", {kBarThreeQuarters.x, kBarThreeQuarters.y}}}, length * 0.75},
        {"Left", {{"op", "watch"}, {"key", "Left"}}, length * 0.75 - 5},
        {"Right", {{"op", "watch"}, {"key", "Right"}}, length * 0.75},
        {"Left", {{"op", "watch"}, {"key", "Left"}}, length * 0.75 - 5},
        {"Left again", {{"op", "watch"}, {"key", "Left"}}, 0},
    };
    for (const Seek& s : seeks)
        EXPECT_NEAR(corre.ok(s.command)["position"].get<double>(), s.expected, 0.05) << s.how;
    clickAt(corre, kBarThreeQuarters);
    corre.ok({{"op", "screenshot"}, {"path", (shots / "watch-seeked.png").string()}});
    // At the bar's end the run is over, at the row's score (the screens round it, the board cuts it).
    state = corre.ok({{"op", "watch"}, {"click", {kBarEnd.x, kBarEnd.y}}});
    EXPECT_NEAR(state["position"].get<double>(), length, 0.05);
    EXPECT_NEAR(state["score"].get<int>(), row["score"].get<int>(), 1);
    corre.ok({{"op", "watch"}, {"key", "Left"}});

    // Pause from its button and from Space: a paused run holds still through the steps.
    EXPECT_EQ(clickAt(corre, kPlay)["paused"], true);
    expectPlaysOn(corre, 30, 0, "paused from the button");
    EXPECT_EQ(corre.ok({{"op", "watch"}, {"key", "Space"}})["paused"], false);
    expectPlaysOn(corre, 30, 0.5, "played again from Space");
    EXPECT_EQ(corre.ok({{"op", "watch"}, {"key", "Space"}})["paused"], true);
    corre.ok({{"op", "screenshot"}, {"path", (shots / "watch-paused.png").string()}});

    // "Volver": the leaderboard again, its row still offering the run.
    EXPECT_EQ(clickAt(corre, kBack)["watching"], false);
    corre.step();
    EXPECT_EQ(corre.ok({{"op", "object"}, {"path", "rankingPanel"}})["object"]["active"], true);
    EXPECT_EQ(corre.ok({{"op", "object"}, {"path", watchButton}})["object"]["active"], true);
    corre.ok({{"op", "screenshot"}, {"path", (shots / "leaderboard-again.png").string()}});
    EXPECT_EQ(corre.send({{"op", "watch"}, {"key", "Space"}})["ok"], false) << "no run is watched now";
    corre.ok({{"op", "quit"}});
    EXPECT_EQ(corre.process().wait(), 0);
    // Watching wrote no run of the viewer's own.
    EXPECT_FALSE(std::filesystem::exists(viewer / "runs") && !std::filesystem::is_empty(viewer / "runs"));

    // The same run from the game's links in the window, as the desktop or a player starts it: each
    // form draws the same moment the same.
    const std::string key = row["run_url"].get<std::string>().substr(base.size() + 6);
    struct Link {
        const char* name;
        std::vector<std::string> args;
    };
    const Link links[] = {
        {"--watch corre://run/", {"--watch", "corre://run/" + key}},
        {"--watch corre://runs/", {"--watch", "corre://runs/" + key}},
        {"corre://runs/ alone", {"corre://runs/" + key}},
    };
    std::vector<std::string> drawn;
    for (const Link& link : links) {
        const auto shot = shots / ("link-" + std::to_string(drawn.size()) + ".png");
        std::vector<std::string> args{"--score-service", base,         "--screenshot",
                                      shot.string(),     "--watch-at", "3"};
        args.insert(args.end(), link.args.begin(), link.args.end());
        const Outcome r = runCorre(args);
        ASSERT_EQ(r.exitCode, 0) << link.name << "\n" << r.errors;
        drawn.push_back(readFile(shot));
        EXPECT_EQ(drawn.back().substr(1, 3), "PNG") << link.name;
        EXPECT_EQ(drawn.back(), drawn.front()) << link.name;
    }
}

// In the window, the player's own last run: from the menu's "Mi última" and from the game-over
// panel's "Ver la partida"; Escape and "Volver" go back to where the player was.
TEST_F(RunLogE2E, ThePlayersOwnLastRunIsWatchedFromTheMenuAndTheGameOverPanel) {
    windowDrivers();
    const auto shots = shotsDir();
    // No run kept yet: the menu says so and opens nothing.
    {
        CorreSession corre({"--automation", "--seed", "11", "--data-dir", dir.string()});
        corre.step();
        ASSERT_EQ(corre.ok({{"op", "click"}, {"object", "startScreen/ownRunButton"}})["clicked"], true);
        const Json state = corre.ok({{"op", "watch"}});
        EXPECT_EQ(state["watching"], false);
        EXPECT_EQ(state["problem"], "Todavía no hay ninguna partida tuya guardada");
        corre.ok({{"op", "quit"}});
    }
    CorreSession corre({"--automation", "--seed", "11", "--data-dir", dir.string()});
    corre.step();
    const int score = playOneRun(corre);
    Json state = corre.ok({{"op", "watch"}});
    ASSERT_EQ(state["watching"], false);
    for (int i = 0; i < 600 && !corre.ok({{"op", "object"}, {"path", "gameOverPanel"}})["object"]["active"];
         ++i)
        corre.step();
    ASSERT_EQ(logs().size(), 1u);
    corre.ok({{"op", "screenshot"}, {"path", (shots / "game-over.png").string()}});
    state = clickAt(corre, kWatchOwnRun);
    ASSERT_EQ(state["watching"], true) << state.dump();
    EXPECT_EQ(state["player"], "@corredor");
    corre.step(60);
    corre.ok({{"op", "screenshot"}, {"path", (shots / "watch-own-run.png").string()}});
    EXPECT_EQ(corre.ok({{"op", "watch"}, {"key", "Escape"}})["watching"], false);
    EXPECT_EQ(corre.ok({{"op", "object"}, {"path", "gameOverPanel"}})["object"]["active"], true);

    // Back in the menu, "Mi última" plays the same run.
    corre.ok({{"op", "call"}, {"component", "GameMenuManager"}, {"method", "BackToMenu"}});
    for (int i = 0; i < 600 && corre.ok({{"op", "find"}, {"component", "MenuManager"}})["objects"].empty();
         ++i)
        corre.step();
    corre.step();
    ASSERT_EQ(corre.ok({{"op", "click"}, {"object", "startScreen/ownRunButton"}})["clicked"], true);
    state = corre.ok({{"op", "watch"}});
    ASSERT_EQ(state["watching"], true) << state.dump();
    EXPECT_EQ(state["player"], "@corredor");
    // Played to its end, the run scores what it scored.
    state = clickAt(corre, kBarEnd);
    EXPECT_NEAR(state["score"].get<int>(), score, 1);
    corre.ok({{"op", "watch"}, {"key", "Left"}});
    corre.ok({{"op", "screenshot"}, {"path", (shots / "watch-mi-ultima.png").string()}});
    EXPECT_EQ(clickAt(corre, kBack)["watching"], false);
    corre.step();
    EXPECT_EQ(corre.ok({{"op", "object"}, {"path", "startScreen"}})["object"]["active"], true);
    corre.ok({{"op", "quit"}});
    EXPECT_EQ(corre.process().wait(), 0);
    EXPECT_EQ(logs().size(), 1u) << "watching keeps no log of its own";
}

// A full-screen ad over the game-over panel covers the window's "Ver la partida" too, and takes
// its clicks.
TEST_F(RunLogE2E, AFullScreenAdOverTheGameOverPanelCoversVerLaPartida) {
    windowDrivers();
    CorreSession corre({"--automation", "--seed", "11", "--data-dir", dir.string()});
    corre.ok({{"op", "ads"}, {"mode", "auto"}});
    corre.step();
    playOneRun(corre);
    for (int i = 0; i < 600 && !corre.ok({{"op", "object"}, {"path", "gameOverPanel"}})["object"]["active"];
         ++i)
        corre.step();
    corre.step(30);
    ASSERT_EQ(logs().size(), 1u);
    ASSERT_EQ(corre.ok({{"op", "ads"}, {"state", true}})["slots"]["_interstitialAd"], "shown");
    corre.ok({{"op", "screenshot"}, {"path", (shotsDir() / "game-over-ad.png").string()}});
    const Json state = clickAt(corre, kWatchOwnRun);
    EXPECT_EQ(state["watching"], false) << state.dump();
    corre.ok({{"op", "quit"}});
    EXPECT_EQ(corre.process().wait(), 0);
}
#endif

}  // namespace
