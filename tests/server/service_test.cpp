// The request handlers without sockets: new-score validation, resends, the leaderboard's order,
// limit and around, the version verdict, the rate limit, pictures, the page and the metrics.
#include <zlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Avatar.h"
#include "ScoreService.h"
#include "ScoresTestSupport.h"
#include "SqliteScoreStore.h"
#include "engine/DateTime.h"
#include "engine/Json.h"

using namespace scores;
using scores_test::body;
using scores_test::TempDir;
using testing::HasSubstr;

namespace {

// Fixture that runs the service in the test's own process over a SQLite file in a temporary
// directory. Requests go straight to the handler, and time stands still until a test moves now_,
// so rate limit results do not depend on how fast the machine is.
class ServiceTest : public testing::Test {
  protected:
    // The clock given to the service reads now_ through this at each call, so a test advances the
    // service's time by changing the member.
    ServiceTest()
        : store_((dir_.path() / "scores.sqlite").string()),
          service_(config(), store_, [this] { return now_; }) {}

    // Static because the constructor calls it before the object is complete. The default limit of
    // {0, 0} switches rate limiting off, so tests can post as much as they like; the last entry is
    // the log callback, left unset here.
    static ServiceConfig config(RateLimit limit = {0, 0}) {
        return {scores_test::separator(),   "2.10.0", "¡A por el récord!",
                "http://scores.test:4000/", limit,    nullptr};
    }

    // Waits for the answer before returning, so when a post returns 200 the test can count the
    // stored runs straight away. The client text is the address that the rate limit goes by.
    Response request(const std::string& method, const std::string& target, const std::string& content = "",
                     const std::string& client = "10.0.0.1") {
        return service_.handleAndWait({method, target, content, client});
    }
    Response postScore(const std::string& content, const std::string& client = "10.0.0.1") {
        return request("POST", "/new-score", content, client);
    }
    // EXPECT is used because a function that returns a value cannot contain ASSERT. After a wrong
    // status the body is still parsed.
    engine::Json board(const std::string& target = "/top-scores") {
        const Response r = request("GET", target);
        EXPECT_EQ(r.status, 200) << r.body;
        return engine::Json::parse(r.body);
    }
    // Names of the board's rows, top first.
    std::vector<std::string> names(const std::string& target = "/top-scores") {
        std::vector<std::string> out;
        // The document needs a name of its own: looping straight over board(target)["top_scores"]
        // would walk a reference into a temporary that is already destroyed before C++23.
        const auto doc = board(target);
        for (const auto& row : doc["top_scores"])
            out.push_back(row["username"].get<std::string>());
        return out;
    }

    // The order of these members matters. They are built from top to bottom and destroyed in
    // reverse, so the service goes before the store it refers to, and the store before the
    // directory that holds its file.
    TempDir dir_;
    SqliteScoreStore store_;
    std::chrono::steady_clock::time_point now_{};
    ScoreService service_;
};

TEST_F(ServiceTest, AGoodBodyIsStoredAndAResendIsAnsweredAlikeAndStoredOnce) {
    const std::string sent = body(4321, "@ana");
    const Response first = postScore(sent);
    EXPECT_EQ(first.status, 200);
    const Response again = postScore(sent);
    EXPECT_EQ(again.status, first.status);
    EXPECT_EQ(again.body, first.body);
    EXPECT_EQ(store_.storedRuns(), 1);

    // Same player, same score, other times: another run with the same game id.
    EXPECT_EQ(postScore(body(4321, "@ana", "2026-12-24T11:00:00", "2026-12-24T11:03:00")).status, 200);
    // The game id alone therefore does not identify a run: with other times the same id counts as
    // a new one.
    EXPECT_EQ(store_.storedRuns(), 2);

    const auto doc = board();
    EXPECT_EQ(doc["leaderboard_msg"], "¡A por el récord!");
    // Two runs are stored but the board has one row, because a name appears once.
    ASSERT_EQ(doc["top_scores"].size(), 1u);
    const auto& row = doc["top_scores"][0];
    EXPECT_EQ(row["ranking"], 1);
    EXPECT_EQ(row["score"], 4321);
    // The name was sent as "@ana"; the board and the picture address carry it without the leading
    // @.
    EXPECT_EQ(row["username"], "ana");
    EXPECT_EQ(row["image_url"], "http://scores.test:4000/avatars/ana.png");
    EXPECT_TRUE(engine::DateTime::parse(doc["end_session"].get<std::string>())) << doc.dump();
}

TEST_F(ServiceTest, BodiesAsTheGameWritesThemAreAccepted) {
    // Extremes of the score, the fallback name, a quote and a backslash, and non-Latin names (64
    // bytes of UTF-8 is the most a name may take).
    const std::string cjk64 = [] {
        std::string s;
        for (int i = 0; i < 21; ++i)
            s += "名";  // 3 bytes each
        return s + "@";
    }();
    ASSERT_EQ(cjk64.size(), 64u);
    // The lowest score is written as a subtraction because 2147483648 on its own does not fit a
    // 32-bit int literal.
    for (const auto& [score, name] :
         std::vector<std::pair<std::int32_t, std::string>>{{0, "NotFoundName"},
                                                           {-17, "@negativo"},
                                                           {2147483647, "@max"},
                                                           {-2147483647 - 1, "@min"},
                                                           {5, "@a\"b\\c"},
                                                           {6, "@Ñandú"},
                                                           {7, "@Алёна"},
                                                           {8, cjk64}}) {
        EXPECT_EQ(postScore(body(score, name)).status, 200) << name;
    }
    EXPECT_EQ(store_.storedRuns(), 8);
    // The quote and the backslash come back unchanged after being escaped in the request and again
    // in the answer.
    EXPECT_THAT(names("/top-scores"), testing::Contains("a\"b\\c"));
}

TEST_F(ServiceTest, EveryKindOfBadBodyIsRefusedWithWhatIsWrongAndNothingIsStored) {
    const std::string good = body(100, "@ana");
    const auto doc = engine::Json::parse(good);
    // Changes one member in a copy and leaves the game id as it was. A case that expects a
    // complaint about the member itself thus also shows that its value is checked before the id is
    // compared.
    auto with = [&](const std::string& key, const engine::Json& value) {
        auto changed = doc;
        changed[key] = value;
        return changed.dump();
    };
    auto without = [&](const std::string& key) {
        auto changed = doc;
        changed.erase(key);
        return changed.dump();
    };
    // One byte more than the limit of 64.
    const std::string longName(65, 'a');
    struct Case {
        std::string body;
        std::string error;  // part of the error text
    };
    // The cases go from text that is not JSON, through wrong shape and wrong types, to values out
    // of range and an id that does not fit. Scores must be in plain decimal form, so "0100" and
    // "-0" are refused although they name valid numbers. 2147483648 and -2147483649 lie one past
    // either end of the range, and 2026 is not a leap year, so its 29 February is no date.
    const std::vector<Case> cases = {
        {"", "not valid JSON"},
        {"{ \"score\" : \"1\"", "not valid JSON"},
        {"[1,2]", "not a JSON object"},
        {"\"text\"", "not a JSON object"},
        {without("score"), "missing member \"score\""},
        {without("name"), "missing member \"name\""},
        {without("game_started_at"), "missing member \"game_started_at\""},
        {without("game_ended_at"), "missing member \"game_ended_at\""},
        {without("game_id"), "missing member \"game_id\""},
        {without("auth"), "missing member \"auth\""},
        {with("extra", "x"), "unexpected member \"extra\""},
        {with("score", 100), "\"score\" is not a string"},
        {with("auth", nullptr), "\"auth\" is not a string"},
        {with("score", "0100"), "32-bit integer"},
        {with("score", "+100"), "32-bit integer"},
        {with("score", "-0"), "32-bit integer"},
        {with("score", " 100"), "32-bit integer"},
        {with("score", "100.0"), "32-bit integer"},
        {with("score", "2147483648"), "32-bit integer"},
        {with("score", "-2147483649"), "32-bit integer"},
        {with("score", ""), "32-bit integer"},
        {with("score", "1e2"), "32-bit integer"},
        {with("name", ""), "\"name\" is empty"},
        {with("name", longName), "longer than 64 bytes"},
        {with("name", "@a\u0001b"), "control character"},
        {with("game_started_at", "2026-12-24 10:00:00"), "\"game_started_at\" is not a date"},
        {with("game_started_at", "2026-12-24T10:00:00Z"), "\"game_started_at\" is not a date"},
        {with("game_started_at", "2026-12-24T10:00"), "\"game_started_at\" is not a date"},
        {with("game_ended_at", "2026-02-29T10:00:00"), "\"game_ended_at\" is not a date"},
        {with("game_ended_at", "2026-04-31T10:00:00"), "\"game_ended_at\" is not a date"},
        {with("game_ended_at", "2026-12-24T24:00:00"), "\"game_ended_at\" is not a date"},
        {with("game_ended_at", "2026-13-01T10:00:00"), "\"game_ended_at\" is not a date"},
        {with("game_id", std::string(64, '0')), "\"game_id\" does not match"},
        {with("game_id", ""), "\"game_id\" does not match"},
        // Upper-case digits of the right id are not the id the game sends.
        {with("game_id",
              [&] {
                  // Takes the correct id and changes nothing but the case of its letters, so a
                  // comparison that ignores case would wrongly accept it.
                  std::string id = doc["game_id"];
                  for (char& c : id)
                      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                  return id;
              }()),
         "\"game_id\" does not match"},
        // The right id for another score or name.
        {with("score", "101"), "\"game_id\" does not match"},
        {with("name", "@anb"), "\"game_id\" does not match"},
        // Invalid UTF-8 in the text and a lone surrogate escape.
        {"{ \"score\" : \"1\",  \"name\" : \"@\xff\xfe\",\"game_started_at\" : \"x\" }", "not valid JSON"},
        {"{\"name\":\"\\ud800\"}", "not valid JSON"},
    };
    for (const Case& c : cases) {
        const Response r = postScore(c.body);
        EXPECT_EQ(r.status, 400) << c.body;
        EXPECT_EQ(r.contentType, "application/json");
        // If the member is absent this gives an empty text, and the check below then fails with
        // the body shown.
        const auto error = engine::Json::parse(r.body).value("error", "");
        EXPECT_THAT(error, HasSubstr(c.error)) << c.body;
    }
    // Counted after the whole list, so a single refused body that was stored anyway would show
    // here.
    EXPECT_EQ(store_.storedRuns(), 0);
    // A game id built with another separator is refused too: the separator is shared.
    EXPECT_EQ(postScore(scores::newScoreBody(100, "@ana", "2026-12-24T10:00:00", "2026-12-24T10:05:00", "|"))
                  .status,
              400);
    EXPECT_EQ(store_.storedRuns(), 0);
}

TEST_F(ServiceTest, OversizedBodiesGet413AndWrongMethodsGet405) {
    std::string big = body(1, "@ana");
    // The position size() - 1 is just before the closing brace, where JSON allows spaces. The
    // result is too long by the length of the original body.
    big.insert(big.size() - 1, std::string(kMaxNewScoreBody, ' '));  // still valid JSON, too large
    EXPECT_EQ(postScore(big).status, 413);
    std::string justFits = body(1, "@ana");
    // A body of n bytes gets kMaxNewScoreBody - n spaces and ends up exactly at the limit, which
    // is therefore still accepted.
    justFits.insert(justFits.size() - 1, std::string(kMaxNewScoreBody - justFits.size(), ' '));
    EXPECT_EQ(postScore(justFits).status, 200);
    EXPECT_EQ(store_.storedRuns(), 1);

    const Response wrong = request("GET", "/new-score");
    EXPECT_EQ(wrong.status, 405);
    EXPECT_THAT(wrong.headers, testing::Contains(std::make_pair(std::string("Allow"), std::string("POST"))));
    EXPECT_EQ(request("POST", "/top-scores", "{}").status, 405);
    EXPECT_EQ(request("GET", "/nothing-here").status, 404);
    // The broken escape is reported as 400 although the path matches no endpoint either, so
    // decoding comes before the choice of endpoint.
    EXPECT_EQ(request("GET", "/top-scores%zz").status, 400);
}

TEST_F(ServiceTest, TheBoardRanksEachNamesBestRunByScoreWithTiesToTheRunStoredFirst) {
    struct Sent {
        std::int32_t score;
        const char* name;
        const char* end;
    };
    for (const Sent& s : std::vector<Sent>{{500, "@late", "2026-12-24T12:00:00"},
                                           {500, "@early", "2026-12-24T09:00:00"},
                                           {900, "@top", "2026-12-24T10:00:00"},
                                           {100, "@top", "2026-12-24T11:00:00"},  // not @top's best
                                           {300, "@low", "2026-12-24T10:00:00"},
                                           {700, "@low", "2026-12-24T13:00:00"},  // @low's later best
                                           {-5, "@neg", "2026-12-24T10:00:00"}})
        ASSERT_EQ(postScore(body(s.score, s.name, "2026-12-24T08:00:00", s.end)).status, 200);
    // Equal scores: the run stored first stays ahead, whatever times the device claims (@early
    // claims the earliest end, @second the same one).
    ASSERT_EQ(postScore(body(500, "@second", "2026-12-24T08:00:00", "2026-12-24T09:00:00")).status, 200);

    EXPECT_THAT(names(), testing::ElementsAre("top", "low", "late", "early", "second", "neg"));
    const auto rows = board()["top_scores"];
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i]["ranking"], i + 1);
    EXPECT_EQ(rows[1]["score"], 700);

    // A new best moves a name up; a worse run does not move it down.
    ASSERT_EQ(postScore(body(1000, "@neg", "2026-12-24T08:00:00", "2026-12-24T14:00:00")).status, 200);
    ASSERT_EQ(postScore(body(1, "@top", "2026-12-24T08:00:00", "2026-12-24T15:00:00")).status, 200);
    EXPECT_THAT(names(), testing::ElementsAre("neg", "top", "low", "late", "early", "second"));
}

TEST_F(ServiceTest, TheBoardHoldsAHundredRowsAndLimitAndAroundChooseOthers) {
    // Player pN has 10 * N points, so its rank is 131 - N. The expected names and ranks below
    // follow from this.
    for (int i = 1; i <= 130; ++i)
        ASSERT_EQ(postScore(body(i * 10, "@p" + std::to_string(i))).status, 200);
    EXPECT_EQ(board()["top_scores"].size(), 100u);
    // Index 99 is rank 100, and 131 - 100 = 31.
    EXPECT_EQ(board()["top_scores"][99]["username"], "p31");
    EXPECT_THAT(names("/top-scores?limit=3"), testing::ElementsAre("p130", "p129", "p128"));
    // A limit above the number of names is no error; the whole board of 130 comes back.
    EXPECT_EQ(board("/top-scores?limit=1000")["top_scores"].size(), 130u);

    // around: the name's row in the middle where the ends allow, the window kept full at the ends.
    EXPECT_THAT(names("/top-scores?around=p100&limit=5"),
                testing::ElementsAre("p102", "p101", "p100", "p99", "p98"));
    // The escape %40 is an @, so a name may be asked for with or without it.
    EXPECT_THAT(names("/top-scores?around=%40p100&limit=3"), testing::ElementsAre("p101", "p100", "p99"));
    // p129 has rank 2. Centred, the window would begin at rank 0, so it slides down to ranks 1 to
    // 5 and stays full.
    EXPECT_THAT(names("/top-scores?around=p129&limit=5"),
                testing::ElementsAre("p130", "p129", "p128", "p127", "p126"));
    // p1 is last, so the window slides up to ranks 127 to 130.
    EXPECT_THAT(names("/top-scores?around=p1&limit=4"), testing::ElementsAre("p4", "p3", "p2", "p1"));
    const auto around = board("/top-scores?around=p100&limit=5")["top_scores"];
    // The ranking is the place on the whole board, not in the window: 131 - 100 = 31.
    EXPECT_EQ(around[2]["ranking"], 31);
    EXPECT_EQ(board("/top-scores?around=p100")["top_scores"].size(), 100u);

    // The limit runs from 1 to 1000. The value 1000 was accepted above and 1001 is refused; an
    // empty value is an error and does not fall back to the default.
    for (const char* bad : {"/top-scores?limit=0", "/top-scores?limit=-1", "/top-scores?limit=abc",
                            "/top-scores?limit=1001", "/top-scores?limit="})
        EXPECT_EQ(request("GET", bad).status, 400) << bad;
    // A name without a run is answered with 404 and not with an empty list.
    EXPECT_EQ(request("GET", "/top-scores?around=nobody").status, 404);
}

TEST_F(ServiceTest, TheBoardFollowsNewRunsAndAnEmptyBoardHasNoRows) {
    // Asking before the first run matters: it gives the service an empty answer to keep, which the
    // next post must make it drop.
    auto doc = board();
    EXPECT_TRUE(doc["top_scores"].is_array());
    EXPECT_TRUE(doc["top_scores"].empty());
    EXPECT_EQ(doc["leaderboard_msg"], "¡A por el récord!");
    ASSERT_EQ(postScore(body(10, "@uno")).status, 200);
    EXPECT_THAT(names(), testing::ElementsAre("uno"));  // the kept answer is not served stale
    ASSERT_EQ(postScore(body(20, "@dos")).status, 200);
    EXPECT_THAT(names(), testing::ElementsAre("dos", "uno"));
}

TEST_F(ServiceTest, TheVersionVerdictComparesDottedNumbersPartByPart) {
    // The answer "true" means that the version is older than the minimum.
    struct Case {
        const char* version;
        const char* answer;
    };
    // The minimum is 2.10.0.
    for (const Case& c : std::vector<Case>{{"2.9.0", "true"},
                                           {"2.9.99", "true"},
                                           {"1.99.99", "true"},
                                           {"2.10", "false"},
                                           {"2.10.0", "false"},
                                           {"2.10.0.0", "false"},
                                           {"2.10.1", "false"},
                                           {"2.11.0", "false"},
                                           {"10.0.0", "false"},
                                           {"2", "true"},
                                           {"02.010.0", "false"}}) {
        const Response r = request("GET", std::string("/check-version?version=") + c.version);
        EXPECT_EQ(r.status, 200) << c.version;
        // In 2.9.99 the second part decides, 9 against 10, where a comparison as text would put 9
        // after 10. Missing parts count as 0, so 2.10 equals 2.10.0 while 2 is older, and leading
        // zeros do not matter.
        EXPECT_EQ(r.body, c.answer) << c.version;
    }
    // A version that is missing, empty, has an empty part, a letter or a sign gets 400 and no
    // verdict.
    for (const char* bad : {"/check-version", "/check-version?version=", "/check-version?version=2..1",
                            "/check-version?version=2.x", "/check-version?version=-1.0"})
        EXPECT_EQ(request("GET", bad).status, 400) << bad;

    EXPECT_EQ(versionIsOlder("0.2.0", "0.10.0"), true);
    EXPECT_EQ(versionIsOlder("1.0", "1.0.0"), false);
    // The result has a third state: no value when either text is not a version, which keeps "not
    // older" apart from "cannot tell".
    EXPECT_EQ(versionIsOlder("1.0", "x"), std::nullopt);
}

TEST_F(ServiceTest, WithoutAMinimumEveryVersionIsCurrent) {
    ServiceConfig open = config();
    // An empty minimum means that there is none, so even 0.0.1 is not called old.
    open.minVersion = "";
    ScoreService service(open, store_);
    EXPECT_EQ(service.handleAndWait({"GET", "/check-version?version=0.0.1", "", "x"}).body, "false");
}

TEST_F(ServiceTest, TheRateLimitIsATokenBucketPerAddress) {
    // One token a second and a bucket of three. This second service shares the fixture's store and
    // clock, so now_ moves it too.
    ScoreService limited(config({1, 3}), store_, [this] { return now_; });
    // Each call uses another number, so no body is a resend and an accepted one adds exactly one
    // stored run.
    auto send = [&](int i, const std::string& client) {
        return limited.handleAndWait({"POST", "/new-score", body(i, "@r" + std::to_string(i)), client});
    };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(send(i, "10.0.0.1").status, 200);  // the burst
    // The clock has not moved, so the bucket is empty and a whole token is one second away, as
    // Retry-After says.
    const Response refused = send(3, "10.0.0.1");
    EXPECT_EQ(refused.status, 429);
    EXPECT_THAT(refused.headers,
                testing::Contains(std::make_pair(std::string("Retry-After"), std::string("1"))));
    EXPECT_EQ(send(4, "10.0.0.2").status, 200);  // another address has its own bucket
    now_ += std::chrono::milliseconds(999);
    // 0.999 of a token has gathered, which is not enough for a request.
    EXPECT_EQ(send(5, "10.0.0.1").status, 429);
    now_ += std::chrono::milliseconds(2);
    // Together 0.999 + 0.002 gives 1.001 tokens, so this one passes. It also shows that the
    // refusal just before did not use up what had gathered. About 0.001 is left, and the next
    // request is refused.
    EXPECT_EQ(send(6, "10.0.0.1").status, 200);  // one token a second
    EXPECT_EQ(send(7, "10.0.0.1").status, 429);
    // The accepted ones are 0, 1, 2, 4 and 6.
    EXPECT_EQ(store_.storedRuns(), 5);  // refused bodies are not stored
    // Reads are not limited.
    EXPECT_EQ(limited.handleAndWait({"GET", "/top-scores", "", "10.0.0.1"}).status, 200);
}

TEST(RateLimitTest, SettingsTextIsReadAsRateAndBurst) {
    EXPECT_EQ(parseRateLimit("10/20")->rate, 10);
    EXPECT_EQ(parseRateLimit("10/20")->burst, 20);
    // Without a burst part the burst here is twice the rate: 2.5 gives 5.
    EXPECT_EQ(parseRateLimit("2.5")->burst, 5);
    EXPECT_EQ(parseRateLimit("0")->rate, 0);
    // A burst of 0.5 is refused: such a bucket could never hold the whole token that a request
    // takes.
    for (const char* bad : {"", "x", "10/", "/5", "-1", "10/0.5", "10/20/30"})
        EXPECT_FALSE(parseRateLimit(bad)) << bad;
    RateLimiter off({0, 0});
    // A false result lets the request pass. The time stays the same in all 1000 calls, so no
    // refill can explain that none is refused.
    for (int i = 0; i < 1000; ++i)
        ASSERT_FALSE(off.take("a", {}));
}

// Checks a PNG's structure and decompresses its pixels with zlib, independently of the encoder.
void expectValidPng(const std::string& png, int width, int height) {
    ASSERT_GT(png.size(), 8u);
    ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    std::size_t at = 8;
    std::string idat;
    std::vector<std::string> types;
    // Numbers in a PNG are stored with the highest byte first. The casts keep bytes from 0x80
    // upwards from turning negative.
    auto be32 = [&](std::size_t i) {
        return (static_cast<std::uint32_t>(static_cast<unsigned char>(png[i])) << 24) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(png[i + 1])) << 16) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(png[i + 2])) << 8) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(png[i + 3]));
    };
    // Besides its data, a chunk takes 12 bytes: length, type and checksum with 4 each. With fewer
    // than 12 bytes left no further chunk can begin.
    while (at + 12 <= png.size()) {
        const std::uint32_t length = be32(at);
        const std::string type = png.substr(at + 4, 4);
        // The length comes from the data under test, so it is checked against the end of the text
        // before the checksum or the contents are read.
        ASSERT_LE(at + 12 + length, png.size());
        // The checksum covers the type and the data but not the length field, hence the start at
        // at + 4 and the length + 4 bytes.
        const auto crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), length + 4);
        EXPECT_EQ(crc, be32(at + 8 + length)) << type;
        if (type == "IHDR") {
            EXPECT_EQ(be32(at + 8), static_cast<std::uint32_t>(width));
            EXPECT_EQ(be32(at + 12), static_cast<std::uint32_t>(height));
        }
        if (type == "IDAT") idat += png.substr(at + 8, length);
        types.push_back(type);
        at += 12 + length;
    }
    // The chunks must fill the text to its last byte, with nothing after the end chunk.
    EXPECT_EQ(at, png.size());
    EXPECT_THAT(types, testing::ElementsAre("IHDR", "IDAT", "IEND"));
    // Each row has one filter byte followed by three bytes a pixel. For 300 by 250 that makes 250
    // * 901 = 225250 bytes.
    const auto expected = static_cast<uLongf>(height) * (1 + 3 * width);
    // The 16 spare bytes let slightly too much pixel data unpack, so that the size comparison
    // below reports it with both numbers.
    std::vector<Bytef> raw(expected + 16);
    uLongf rawSize = raw.size();
    ASSERT_EQ(uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(idat.data()), idat.size()),
              Z_OK);
    EXPECT_EQ(rawSize, expected);
}

TEST_F(ServiceTest, EveryNameGetsItsOwnDeterministicPicture) {
    const Response ana = request("GET", "/avatars/ana.png");
    ASSERT_EQ(ana.status, 200);
    EXPECT_EQ(ana.contentType, "image/png");
    expectValidPng(ana.body, kAvatarSize, kAvatarSize);
    // Drawing the same name again gives the same bytes, so the picture depends on neither time nor
    // chance.
    EXPECT_EQ(request("GET", "/avatars/ana.png").body, ana.body);
    EXPECT_NE(request("GET", "/avatars/anb.png").body, ana.body);
    // Names are percent-encoded in the address, as the board writes them.
    const Response accented = request("GET", "/avatars/" + percentEncode("Ñandú") + ".png");
    EXPECT_EQ(accented.status, 200);
    // The handler must decode the address first: the picture is that of the name itself, not of
    // its encoded form.
    EXPECT_EQ(accented.body, avatarPng("Ñandú"));
    // A name that looks like a path is only a name: it is drawn, nothing is read.
    EXPECT_EQ(request("GET", "/avatars/..%2F..%2Fetc%2Fpasswd.png").body, avatarPng("../../etc/passwd"));
    // These cover an empty name, a missing or wrong ending, invalid UTF-8, a broken escape, a zero
    // byte and a name of 65 bytes. They are held to some error status, not to one particular code.
    for (const std::string& bad : std::vector<std::string>{
             "/avatars/.png", "/avatars/ana", "/avatars/ana.jpg", "/avatars/%ff%fe.png", "/avatars/%zz.png",
             "/avatars/a%00b.png", "/avatars/" + std::string(65, 'a') + ".png"})
        EXPECT_GE(request("GET", bad).status, 400) << bad;
}

TEST(AvatarTest, TheEncoderWritesAnyImageSize) {
    // The pixels take 225250 bytes with the filter bytes, and a stored deflate block holds at most
    // 65535, so at least four blocks are needed.
    std::vector<std::uint8_t> pixels(300 * 250 * 3, 0x7f);  // more than one stored block
    expectValidPng(encodePng(300, 250, pixels), 300, 250);
}

TEST_F(ServiceTest, ThePageListsTheBoardInSpanishWithEscapedNames) {
    // The lower score is posted first, so the order on the page cannot come from the order of
    // posting.
    ASSERT_EQ(postScore(body(50, "@<b>x</b>&")).status, 200);
    ASSERT_EQ(postScore(body(70, "@ana")).status, 200);
    const Response page = request("GET", "/");
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
    EXPECT_THAT(page.body, HasSubstr("<html lang=\"es\">"));
    EXPECT_THAT(page.body, HasSubstr("Mejores puntuaciones"));
    EXPECT_THAT(page.body, HasSubstr("name=\"viewport\""));
    EXPECT_THAT(page.body, HasSubstr("¡A por el récord!"));
    EXPECT_THAT(page.body, HasSubstr("@&lt;b&gt;x&lt;/b&gt;&amp;"));
    EXPECT_THAT(page.body, testing::Not(HasSubstr("<b>x</b>")));
    // The page links its pictures relative to its own address, while the JSON board gives them in
    // full with the configured base.
    EXPECT_THAT(page.body, HasSubstr("src=\"avatars/ana.png\""));
    EXPECT_LT(page.body.find("@ana"), page.body.find("@&lt;b&gt;"));
    EXPECT_THAT(page.body, HasSubstr("70 puntos"));
}

TEST_F(ServiceTest, MetricsCountRequestsByEndpointAndStatusWithLatencyAndStoredRuns) {
    ASSERT_EQ(postScore(body(1, "@a")).status, 200);
    // The same body again counts as a second request but not as a second stored run, so the two
    // figures below must differ.
    ASSERT_EQ(postScore(body(1, "@a")).status, 200);
    ASSERT_EQ(postScore("nope").status, 400);
    ASSERT_EQ(request("GET", "/top-scores").status, 200);
    ASSERT_EQ(request("GET", "/what?x=1").status, 404);
    ASSERT_EQ(request("GET", "/healthz").body, "ok\n");
    const Response m = request("GET", "/metrics");
    EXPECT_EQ(m.status, 200);
    EXPECT_THAT(m.contentType, HasSubstr("text/plain; version=0.0.4"));
    EXPECT_THAT(m.body, HasSubstr("# TYPE corre_scores_requests_total counter\n"));
    EXPECT_THAT(m.body, HasSubstr("corre_scores_requests_total{endpoint=\"new-score\",status=\"200\"} 2\n"));
    EXPECT_THAT(m.body, HasSubstr("corre_scores_requests_total{endpoint=\"new-score\",status=\"400\"} 1\n"));
    EXPECT_THAT(m.body, HasSubstr("corre_scores_requests_total{endpoint=\"other\",status=\"404\"} 1\n"));
    EXPECT_THAT(m.body, HasSubstr("# TYPE corre_scores_request_seconds histogram\n"));
    // The +Inf bucket holds every request of its endpoint, the refused one included: 2 + 1 = 3.
    EXPECT_THAT(m.body,
                HasSubstr("corre_scores_request_seconds_bucket{endpoint=\"new-score\",le=\"+Inf\"} 3\n"));
    EXPECT_THAT(m.body, HasSubstr("corre_scores_request_seconds_count{endpoint=\"top-scores\"} 1\n"));
    EXPECT_THAT(m.body, HasSubstr("corre_scores_stored_runs 1\n"));
    // Raw paths never become label values.
    EXPECT_THAT(m.body, testing::Not(HasSubstr("what")));
    // Buckets are cumulative: each count at least the one before.
    std::uint64_t previous = 0;
    std::size_t at = 0;
    const std::string prefix = "corre_scores_request_seconds_bucket{endpoint=\"new-score\",le=";
    // Walks through the bucket lines of one endpoint in the order in which they are printed.
    while ((at = m.body.find(prefix, at)) != std::string::npos) {
        const auto space = m.body.find("} ", at);
        // The count begins two characters on, after the brace and the space, and stoull stops at
        // the end of the line.
        const auto count = std::stoull(m.body.substr(space + 2));
        EXPECT_GE(count, previous);
        previous = count;
        // Moving on to the end of the labels makes the next search find the following line and not
        // this one again.
        at = space;
    }
    // The last bucket must hold the total. Had the loop found no line at all, previous would still
    // be 0 and this would fail.
    EXPECT_EQ(previous, 3u);
}

TEST(TargetTest, PathsAndQueriesAreDecoded) {
    const Target t = parseTarget("/top-scores?around=%40a%20b&limit=5&x&around=second");
    EXPECT_EQ(t.path, "/top-scores");
    ASSERT_NE(t.param("around"), nullptr);
    EXPECT_EQ(*t.param("around"), "@a b");  // the first of two
    EXPECT_EQ(*t.param("limit"), "5");
    // A parameter without an equals sign is present with an empty value, while one that is absent
    // gives a null pointer. Callers can tell the two apart.
    EXPECT_EQ(*t.param("x"), "");
    EXPECT_EQ(t.param("y"), nullptr);
    // In a query a plus sign stands for a space, as in HTML forms.
    EXPECT_EQ(*parseTarget("/a?n=x+y").param("n"), "x y");
    EXPECT_FALSE(parseTarget("/a?n=%4").valid);
    EXPECT_FALSE(parseTarget("/a%g0").valid);
    // The slash is encoded too, so a name that contains one stays a single piece of the path. Ñ is
    // two bytes in UTF-8, which gives two escapes.
    EXPECT_EQ(percentEncode("a b/Ñ~"), "a%20b%2F%C3%91~");
}

}  // namespace

namespace {

// A store whose every operation fails, as a store whose disk is full or whose server is gone.
class BrokenStore final : public ScoreStore {
  public:
    void insert(Run, InsertDone done) override {
        done(InsertOutcome::Failed, "disk I/O error at /srv/secret");
    }
    std::vector<BoardRow> top(std::size_t) override {
        throw std::runtime_error("no connection to db.internal");
    }
    std::optional<std::vector<BoardRow>> around(std::string_view, std::size_t) override { return top(0); }
    std::vector<BoardRow> topVerified(std::size_t) override { return top(0); }
    std::optional<std::vector<BoardRow>> aroundVerified(std::string_view, std::size_t) override {
        return top(0);
    }
    std::optional<StoredVerification> find(const RunKey&) override {
        throw std::runtime_error("no connection to db.internal");
    }
    void setVerification(const RunKey&, std::string_view, std::string_view) override {
        throw std::runtime_error("no connection to db.internal");
    }
    std::int64_t storedRuns() override { return 0; }
    std::uint64_t revision() override { return 1; }
    void close() override {}
};

TEST(ServiceFailureTest, AFailingStoreGives503AndItsErrorGoesOnlyToTheLog) {
    BrokenStore store;
    // Declared before the service, whose log callback holds a reference to it, so it is still
    // there when the service is destroyed.
    std::vector<std::string> logged;
    ScoreService service({scores_test::separator(),
                          "",
                          "",
                          "http://x/",
                          {0, 0},
                          [&logged](const std::string& line) { logged.push_back(line); }},
                         store);
    // The post fails through the callback and the two reads fail through an exception. Both ways
    // must lead to the same status.
    const Response stored = service.handleAndWait({"POST", "/new-score", body(1, "@ana"), "a"});
    const Response board = service.handleAndWait({"GET", "/top-scores", "", "a"});
    const Response page = service.handleAndWait({"GET", "/", "", "a"});
    for (const Response* r : {&stored, &board, &page}) {
        EXPECT_EQ(r->status, 503);
        // The words looked for are parts of the store's error texts, the first from insert and the
        // second from top.
        EXPECT_THAT(r->body, testing::Not(HasSubstr("secret")));
        EXPECT_THAT(r->body, testing::Not(HasSubstr("internal")));
    }
    // One line for each failed request, in the order of the requests, so the first is from the
    // post and the second from the board.
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_THAT(logged[0], HasSubstr("disk I/O error"));
    EXPECT_THAT(logged[1], HasSubstr("no connection"));
    // The service goes on answering what needs no store.
    EXPECT_EQ(service.handleAndWait({"GET", "/healthz", "", "a"}).status, 200);
}

}  // namespace
