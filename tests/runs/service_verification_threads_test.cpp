// The score service verifying recorded runs of the real game: a log sent after its run's
// new-score request is replayed by the service's verifier threads, and the verdict shows in
// run-status, on the leaderboard (JSON and page) and in the metrics. Runs on both stores.
#include <gtest/gtest.h>

#include <set>

#include "../server/ScoresTestSupport.h"
#include "RunFixture.h"
#include "ScoreService.h"
#include "engine/DateTime.h"

namespace {

using corre_test::RecordedRun;
using corre_test::recordRun;
using corre_test::RunPlan;
using scores::Request;
using scores::Response;
using scores::ScoreService;
using scores_test::StoreKind;

// A run of about twenty seconds at 60 frames a second, played by the autoplayer.
const RecordedRun& played() {
    // Recorded on the first call only, then shared by the tests of both stores. It is const, so a
    // test that tampers with the run has to copy its parts first.
    static const RecordedRun run = recordRun(RunPlan{});
    return run;
}

// The game id and both time stamps together name one stored run, so a claim whose score, name or
// times were changed needs its own query.
std::string query(const runs::StoredRun& s) {
    return "?game_id=" + s.gameId + "&game_started_at=" + s.startedAt + "&game_ended_at=" + s.endedAt;
}

// Each test gets a fresh store and service, which is why the tests can expect exact counts. The
// members are destroyed in reverse order of declaration: first the service, which holds a
// reference to the store, then the store, then its location.
class ServiceVerification : public testing::TestWithParam<StoreKind> {
  protected:
    void SetUp() override {
        SKIP_WITHOUT_POSTGRES(GetParam());
        location_.emplace(GetParam());
        store_ = location_->open();
        scores::ServiceConfig config{scores_test::separator(), "", "", "http://x/", {0, 0}, nullptr};
        // Logs are replayed on these two threads and not within the request, so a test has to wait
        // for the verdict through status().
        config.verifyWorkers = 2;
        service_ = std::make_unique<ScoreService>(std::move(config), *store_);
    }
    void TearDown() override {
        // The pointer is still null when SetUp ended before creating the service. Otherwise the
        // verifier threads stop here, while the store they work on still exists.
        if (service_) service_->stopVerifying();
    }
    Response call(std::string method, std::string target, std::string body = {}) {
        return service_->handleAndWait({std::move(method), std::move(target), std::move(body), "10.0.0.1"});
    }
    // Stores the run as its new-score body claims it (score and name may differ from the log's).
    void storeRun(const runs::StoredRun& s, const std::string& name) {
        // The body carries no game id, so s.gameId must already be the id of this score and name,
        // or later queries will not find the run. A failed ASSERT leaves only this helper; the
        // calling test goes on.
        const Response r =
            call("POST", "/new-score",
                 scores::newScoreBody(s.score, name, s.startedAt, s.endedAt, scores_test::separator()));
        ASSERT_EQ(r.status, 200) << r.body;
    }
    engine::Json status(const runs::StoredRun& s) {
        engine::Json answer;
        // Polls until the verdict is no longer pending; on a timeout the last answer is returned
        // and shown in the failure. Call it only after a log was accepted: a run without a log
        // already answers "unverified", which would end the wait at once.
        EXPECT_TRUE(scores_test::eventually([&] {
            const Response r = call("GET", "/run-status" + query(s));
            answer = engine::Json::parse(r.body);
            return r.status == 200 && answer["status"] != "pending";
        })) << answer.dump();
        return answer;
    }

    std::optional<scores_test::StoreLocation> location_;
    std::unique_ptr<scores::ScoreStore> store_;
    std::unique_ptr<ScoreService> service_;
};

TEST_P(ServiceVerification, APlayersRunIsVerifiedAndMarkedOnTheBoard) {
    const RecordedRun& run = played();
    storeRun(run.stored, run.end.name);
    EXPECT_EQ(engine::Json::parse(call("GET", "/run-status" + query(run.stored)).body),
              (engine::Json{{"status", "unverified"}, {"reason", "no run log has come"}}));
    const Response taken = call("POST", "/run-log" + query(run.stored), run.bytes);
    EXPECT_EQ(taken.status, 202) << taken.body;
    EXPECT_EQ(status(run.stored), (engine::Json{{"status", "verified"}, {"reason", ""}}));

    const auto board = engine::Json::parse(call("GET", "/top-scores").body);
    ASSERT_EQ(board["top_scores"].size(), 1u);
    EXPECT_EQ(board["top_scores"][0]["verified"], true);
    EXPECT_EQ(engine::Json::parse(call("GET", "/top-scores?verified=only").body)["top_scores"].size(), 1u);
    EXPECT_NE(call("GET", "/").body.find("✔ verificada"), std::string::npos);
    const std::string metrics = call("GET", "/metrics").body;
    // The newline belongs to the search text: without it a count of 10 would match as well.
    EXPECT_NE(metrics.find("corre_scores_run_verifications_total{verdict=\"verified\"} 1\n"),
              std::string::npos);
    EXPECT_NE(metrics.find("corre_scores_verification_seconds_count 1\n"), std::string::npos);
    EXPECT_NE(metrics.find("corre_scores_runs_pending 0\n"), std::string::npos);

    // A verdict stays: another log for the verified run changes nothing.
    runs::RunLog other = run.log;
    // One frame short, this log no longer records the whole run. The reply below gives the
    // standing verdict at once, where a log taken for replay gets a 202.
    other.frames.pop_back();
    EXPECT_EQ(call("POST", "/run-log" + query(run.stored), runs::encode(other)).body,
              R"({"status":"verified"})");
    EXPECT_EQ(status(run.stored)["status"], "verified");
}

// On the board of verified runs, a body with a valid game id but no run that played it is never
// listed, and a player's honest run is listed as soon as its log verifies: the kept answer of the
// default board, the window around the name and the page all follow the verdict.
TEST_P(ServiceVerification, TheVerifiedBoardListsAnHonestRunOnceItsLogVerifiesAndAForgedOneNever) {
    scores::ServiceConfig config{scores_test::separator(), "", "", "http://x/", {0, 0}, nullptr};
    config.board = scores::Board::Verified;
    service_->stopVerifying();
    service_ = std::make_unique<ScoreService>(std::move(config), *store_);
    const RecordedRun& run = played();
    // What a curl with a made-up score sends: the game id is public arithmetic on score and name.
    runs::StoredRun forged = run.stored;
    forged.score = 2'000'000'000;
    storeRun(forged, "@forger");
    storeRun(run.stored, run.end.name);
    auto boardNames = [&](const std::string& target) {
        const Response r = call("GET", target);
        EXPECT_EQ(r.status, 200) << target << ": " << r.body;
        std::vector<std::string> out;
        const auto doc = engine::Json::parse(r.body);
        for (const auto& row : doc["top_scores"])
            out.push_back(row["username"]);
        return out;
    };
    // Before any verdict, the kept default answer is empty.
    EXPECT_TRUE(boardNames("/top-scores").empty());
    EXPECT_EQ(call("GET", "/top-scores?around=forger").status, 404);
    ASSERT_EQ(call("POST", "/run-log" + query(run.stored), run.bytes).status, 202);

    const std::string shown = scores::displayName(run.end.name);
    const std::vector<std::string> honest = {shown};
    EXPECT_TRUE(scores_test::eventually([&] { return boardNames("/top-scores") == honest; }));
    EXPECT_EQ(status(run.stored)["status"], "verified");
    EXPECT_EQ(boardNames("/top-scores?limit=5"), honest);
    EXPECT_EQ(boardNames("/top-scores?around=" + scores::percentEncode(shown)), honest);
    EXPECT_EQ(call("GET", "/top-scores?around=forger").status, 404);
    const std::string page = call("GET", "/").body;
    EXPECT_NE(page.find("@" + shown), std::string::npos);
    EXPECT_EQ(page.find("forger"), std::string::npos);
    EXPECT_EQ(page.find("2000000000"), std::string::npos);

    // The whole board, for a service whose clients send no logs, lists the forged score first.
    scores::ServiceConfig all{scores_test::separator(), "", "", "http://x/", {0, 0}, nullptr};
    all.board = scores::Board::All;
    ScoreService whole(std::move(all), *store_);
    const auto rows = engine::Json::parse(whole.handleAndWait({"GET", "/top-scores", "", "10.0.0.1"}).body);
    ASSERT_EQ(rows["top_scores"].size(), 2u);
    EXPECT_EQ(rows["top_scores"][0]["username"], "forger");
    whole.stopVerifying();
}

// Each tampering of a genuine run, stored under a name of its own so that all show on one board.
TEST_P(ServiceVerification, TamperedRunsAreRejectedOrUnverifiedAndTheBoardShowsIt) {
    const RecordedRun& run = played();
    struct Case {
        std::string name;
        // Receives both the claim and the log, so a case can falsify either side and leave the
        // other genuine.
        std::function<void(runs::StoredRun&, runs::RunLog&)> tamper;
        std::string status;
        // Compared as a prefix of the reason; an empty one accepts any reason.
        std::string reasonStart;
    };
    const std::vector<Case> cases = {
        {"other score", [](runs::StoredRun& s, runs::RunLog&) { s.score += 10; }, "rejected",
         "the replay scores"},
        {"one jump less",
         [](runs::StoredRun&, runs::RunLog& log) {
             auto jump = std::find_if(log.frames.begin(), log.frames.end(), [](const runs::FrameRecord& f) {
                 return (f.buttons & runs::kJump) != 0;
             });
             // Clears the whole press, since the jump button is held over several frames and the
             // next one would still trigger the jump. If no jump was found, the loop does not run.
             for (auto it = jump; it != log.frames.end() && (it->buttons & runs::kJump); ++it)
                 it->buttons = 0;
         },
         "rejected", ""},
        {"slowed down",
         [](runs::StoredRun& s, runs::RunLog&) {
             // The frames still add up to about 20 seconds while the claim now spans about 50, so
             // the two no longer agree.
             s.endedAt = engine::DateTime::parse(s.endedAt)->addSeconds(30).format();
         },
         "unverified", ""},
        {"another version", [](runs::StoredRun&, runs::RunLog& log) { log.version = "0.0.1"; }, "unverified",
         "the log is of version 0.0.1"},
    };
    std::set<std::string> names;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        runs::StoredRun claimed = run.stored;
        runs::RunLog log = run.log;
        c.tamper(claimed, log);
        // Each case under its own name, so that each is a row of the board; the log's name agrees.
        const std::string name = "case" + std::to_string(i);
        // The replay takes the player's name from this saved value. Left as recorded, it would not
        // fit the claimed game id, and cases meant to end as unverified would be rejected for that
        // instead.
        std::erase_if(log.saved, [](const runs::SavedValue& v) { return v.key == "InstaName"; });
        log.saved.push_back({"InstaName", engine::StoredValue(name)});
        // Computed after the tampering, because the id depends on the score: the first case needs
        // the id of the raised score with "case0". Its rejection then comes from the replayed
        // score, not from a mismatched id.
        claimed.gameId = scores::gameId(claimed.score, name, scores_test::separator());
        storeRun(claimed, name);
        ASSERT_EQ(call("POST", "/run-log" + query(claimed), runs::encode(log)).status, 202) << c.name;
        const engine::Json answer = status(claimed);
        EXPECT_EQ(answer["status"], c.status) << c.name << ": " << answer.dump();
        EXPECT_EQ(answer["reason"].get<std::string>().rfind(c.reasonStart, 0), 0u)
            << c.name << ": " << answer.dump();
        // The board shows names in their display form, so that form is collected for the
        // comparison below.
        names.insert(scores::displayName(name));
    }
    const auto board = engine::Json::parse(call("GET", "/top-scores").body);
    // Runs that failed verification stay on the board; they are only left out when verified=only
    // is asked for.
    ASSERT_EQ(board["top_scores"].size(), cases.size());
    for (const auto& row : board["top_scores"]) {
        EXPECT_TRUE(names.count(row["username"])) << row.dump();
        EXPECT_EQ(row["verified"], false) << row.dump();
    }
    EXPECT_TRUE(engine::Json::parse(call("GET", "/top-scores?verified=only").body)["top_scores"].empty());
    EXPECT_EQ(call("GET", "/").body.find("✔ verificada"), std::string::npos);
    const std::string metrics = call("GET", "/metrics").body;
    // The first two cases are the rejected ones, the last two the unverified ones.
    EXPECT_NE(metrics.find("corre_scores_run_verifications_total{verdict=\"rejected\"} 2\n"),
              std::string::npos);
    EXPECT_NE(metrics.find("corre_scores_run_verifications_total{verdict=\"unverified\"} 2\n"),
              std::string::npos);
}

// What the run-log and run-status requests refuse, before anything is replayed.
TEST_P(ServiceVerification, RunLogRequestsThatNameNoStoredRunOrBreakALimitAreRefused) {
    const RecordedRun& run = played();
    struct Case {
        std::string method, target, body;
        int status;
    };
    const std::string key = query(run.stored);
    // Nothing is stored yet, so a well-formed key gives 404, while malformed or missing parts give
    // 400 and a wrong method 405.
    for (const Case& c : std::vector<Case>{
             {"POST", "/run-log" + key, run.bytes, 404},  // not stored (yet)
             {"GET", "/run-status" + key, "", 404},
             {"POST",
              "/run-log?game_id=abc&game_started_at=2026-12-24T10:00:00&game_ended_at=2026-12-24T10:00:20",
              run.bytes, 400},
             {"POST", "/run-log?game_id=" + run.stored.gameId, run.bytes, 400},
             {"GET", "/run-status?game_id=" + run.stored.gameId + "&game_started_at=x&game_ended_at=y", "",
              400},
             {"GET", "/run-log" + key, "", 405},
             {"POST", "/run-status" + key, "", 405},
             {"GET", "/top-scores?verified=yes", "", 400},
         }) {
        const Response r = call(c.method, c.target, c.body);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.target << ": " << r.body;
    }
    // From here the key names a stored run, so the refusals that follow are due to the body alone.
    storeRun(run.stored, run.end.name);
    EXPECT_EQ(call("POST", "/run-log" + key, "").status, 400);
    // One byte over the limit. Neither this refusal nor the empty body settles the run, as the
    // next log is still taken with 202.
    EXPECT_EQ(call("POST", "/run-log" + key, std::string(scores::kMaxRunLogBody + 1, 'x')).status, 413);
    // A log that cannot be read is taken, then rejected.
    ASSERT_EQ(call("POST", "/run-log" + key, "CRUN garbage").status, 202);
    EXPECT_EQ(status(run.stored)["status"], "rejected");
}

// A run whose claimed end lies before its start (a device clock set back during the run) is
// stored like any other, since refusing it would have the client send it again at every start;
// its log leaves it unverified with the reason, and no board of verified runs lists it.
TEST_P(ServiceVerification, ARunEndingBeforeItsStartIsStoredButNeverReachesTheVerifiedBoard) {
    const RecordedRun& run = played();
    struct Case {
        const char* name;
        double endAfterStart;  // seconds
    };
    const Case cases[] = {{"@back1s", -1}, {"@back10min", -600}, {"@back3h", -3 * 3600 - 1}};
    for (const Case& c : cases) {
        runs::RunLog log = run.log;
        std::erase_if(log.saved, [](const runs::SavedValue& v) { return v.key == "InstaName"; });
        log.saved.push_back({"InstaName", engine::StoredValue(std::string(c.name))});
        runs::StoredRun claimed = run.stored;
        claimed.endedAt = engine::DateTime::parse(claimed.startedAt)->addSeconds(c.endAfterStart).format();
        claimed.gameId = scores::gameId(claimed.score, c.name, scores_test::separator());
        storeRun(claimed, c.name);
        ASSERT_EQ(call("POST", "/run-log" + query(claimed), runs::encode(log)).status, 202) << c.name;
        const engine::Json answer = status(claimed);
        EXPECT_EQ(answer["status"], "unverified") << c.name << ": " << answer.dump();
        EXPECT_FALSE(answer["reason"].get<std::string>().empty()) << c.name;
    }
    const auto all = engine::Json::parse(call("GET", "/top-scores").body)["top_scores"];
    ASSERT_EQ(all.size(), std::size(cases));
    for (const auto& row : all)
        EXPECT_EQ(row["verified"], false) << row.dump();
    for (const char* target :
         {"/top-scores?verified=only", "/top-scores?verified=only&period=day",
          "/top-scores?verified=only&period=week", "/top-scores?verified=only&period=month"}) {
        const Response r = call("GET", target);
        EXPECT_EQ(r.status, 200) << target;
        EXPECT_TRUE(engine::Json::parse(r.body)["top_scores"].empty()) << target << ": " << r.body;
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, ServiceVerification, testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         scores_test::kindName);

}  // namespace
