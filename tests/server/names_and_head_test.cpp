// The corre-scores program over a real socket: HEAD on every GET route answers the GET's status and
// headers without a body, and names that hold an invisible formatting character are refused with
// nothing stored, while names written with combining marks are stored and listed byte for byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ScoresTestSupport.h"
#include "ServiceProcess.h"
#include "engine/Json.h"

using scores_test::Connection;
using scores_test::get;
using scores_test::post;
using scores_test::ServiceProcess;
using testing::HasSubstr;

namespace {

std::string head(const std::string& target) {
    return "HEAD " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// The headers without the line of `name`.
std::string without(const std::string& headers, const std::string& name) {
    const auto at = headers.find("\r\n" + name + ": ");
    if (at == std::string::npos) return headers;
    return headers.substr(0, at) + headers.substr(headers.find("\r\n", at + 2));
}

double metric(const std::string& text, const std::string& name) {
    const auto at = text.find("\n" + name + " ");
    if (at == std::string::npos) return -1;
    return std::strtod(text.c_str() + at + name.size() + 2, nullptr);
}

class ServiceOverSocket : public testing::Test {
  protected:
    ServiceOverSocket()
        : service_({"--store", "sqlite:" + (dir_.path() / "scores.sqlite").string(), "--board", "all",
                    "--rate-limit", "0", "--read-rate-limit", "0", "--threads", "2"}) {}

    std::optional<Connection::Response> ask(const std::string& request) {
        Connection c(service_.port());
        if (!c.send(request)) return std::nullopt;
        return c.readResponse();
    }
    double storedRuns() {
        const auto r = ask(get("/metrics"));
        return r ? metric(r->body, "corre_scores_stored_runs") : -1;
    }

    scores_test::TempDir dir_;
    ServiceProcess service_;
};

TEST_F(ServiceOverSocket, HeadAnswersEveryGetRouteWithItsHeadersAndNoBody) {
    ASSERT_EQ(ask(post("/new-score", scores_test::body(70, "@ana")))->status, 200);
    const std::string runKey = "game_id=" + scores::gameId(70, "@ana", scores_test::separator()) +
                               "&game_started_at=2026-12-24T10:00:00&game_ended_at=2026-12-24T10:05:00";
    struct Route {
        std::string target;
        int status;
        bool lengthMoves;  // the body changes between two asks (the metrics count the asks)
    };
    const std::vector<Route> routes = {
        {"/", 200, false},
        {"/top-scores", 200, false},
        {"/top-scores?limit=3", 200, false},
        {"/top-scores?around=ana", 200, false},
        {"/top-scores?verified=only", 200, false},
        {"/top-scores?around=nadie", 404, false},
        {"/check-version?version=0.1", 200, false},
        {"/check-version", 400, false},
        {"/avatars/ana.png", 200, false},
        {"/run-status?" + runKey, 200, false},
        {"/healthz", 200, false},
        {"/metrics", 200, true},
        {"/no-such-path", 404, false},
    };
    for (const Route& route : routes) {
        Connection c(service_.port());
        ASSERT_TRUE(c.send(get(route.target)));
        const auto full = c.readResponse();
        ASSERT_TRUE(full) << route.target;
        EXPECT_EQ(full->status, route.status) << route.target;
        ASSERT_FALSE(full->body.empty()) << route.target;

        // The HEAD answer, then a GET on the same connection: had the HEAD answer carried a body,
        // the second answer would start inside it.
        ASSERT_TRUE(c.send(head(route.target) + get("/healthz")));
        const auto headers = c.readResponse(std::chrono::seconds(20), true);
        ASSERT_TRUE(headers) << route.target;
        EXPECT_EQ(headers->status, route.status) << route.target;
        EXPECT_TRUE(headers->body.empty());
        if (route.lengthMoves) {
            EXPECT_EQ(without(headers->headers, "Content-Length"), without(full->headers, "Content-Length"))
                << route.target;
            EXPECT_THAT(headers->headers, HasSubstr("Content-Length: "));
        } else {
            EXPECT_EQ(headers->headers, full->headers) << route.target;
        }
        const auto after = c.readResponse();
        ASSERT_TRUE(after) << route.target;
        EXPECT_EQ(after->status, 200) << route.target;
        EXPECT_EQ(after->body, "ok\n") << route.target;
    }

    // Only GET routes take HEAD; a GET route names both in Allow.
    Connection c(service_.port());
    ASSERT_TRUE(c.send(head("/new-score")));
    const auto headOfPost = c.readResponse(std::chrono::seconds(20), true);
    ASSERT_TRUE(headOfPost);
    EXPECT_EQ(headOfPost->status, 405);
    EXPECT_THAT(headOfPost->headers, HasSubstr("Allow: POST\r\n"));
    const auto postToGet = ask(post("/top-scores", "{}"));
    ASSERT_TRUE(postToGet);
    EXPECT_EQ(postToGet->status, 405);
    EXPECT_THAT(postToGet->headers, HasSubstr("Allow: GET, HEAD\r\n"));
    EXPECT_EQ(storedRuns(), 1);
}

TEST_F(ServiceOverSocket, NamesWithFormatCharactersAreRefusedAndNamesWithCombiningMarksAreStored) {
    // Each format character inside a name, and some at its ends.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"right-to-left override", "@ana\u202Ebel"},
        {"left-to-right override", "@ana\u202Dbel"},
        {"right-to-left embedding", "@ana\u202Bbel"},
        {"pop directional formatting", "@ana\u202Cbel"},
        {"left-to-right isolate", "@ana\u2066bel"},
        {"right-to-left isolate", "@ana\u2067bel"},
        {"first strong isolate", "@ana\u2068bel"},
        {"pop directional isolate", "@ana\u2069bel"},
        {"left-to-right mark", "@ana\u200Ebel"},
        {"right-to-left mark", "@ana\u200Fbel"},
        {"arabic letter mark", "@ana\u061Cbel"},
        {"zero-width space", "@ana\u200Bbel"},
        {"zero-width non-joiner", "@ana\u200Cbel"},
        {"zero-width joiner", "@ana\u200Dbel"},
        {"word joiner", "@ana\u2060bel"},
        {"byte-order mark at the start", "\uFEFF@anabel"},
        {"soft hyphen", "@ana\u00ADbel"},
        {"invisible times at the end", "@anabel\u2062"},
        {"language tag (beyond the first plane)", "@anabel\U000E0041"},
    };
    for (const auto& [what, name] : refused) {
        const auto r = ask(post("/new-score", scores_test::body(100, name)));
        ASSERT_TRUE(r) << what;
        EXPECT_EQ(r->status, 400) << what;
        EXPECT_THAT(r->body, HasSubstr("invisible formatting character")) << what;
    }
    EXPECT_EQ(storedRuns(), 0);

    // Combining marks are part of the words of many scripts; the game's name entry takes them.
    const std::vector<std::pair<std::string, std::string>> accepted = {
        {"Devanagari with virama and vowel signs",
         "@\u0928\u092E\u0938\u094D\u0924\u0947_\u0939\u093F\u0902\u0926\u0940"},
        {"Thai with vowel and tone marks", "@\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35"},
        {"Arabic with short vowels and shadda", "@\u0645\u064F\u062D\u064E\u0645\u0651\u064E\u062F"},
        {"Vietnamese, decomposed", "@Nguye\u0302\u0303n.Tra\u0300n"},
    };
    for (const auto& [what, name] : accepted) {
        const auto r = ask(post("/new-score", scores_test::body(200, name)));
        ASSERT_TRUE(r) << what;
        EXPECT_EQ(r->status, 200) << what << ": " << r->body;
    }
    EXPECT_EQ(storedRuns(), static_cast<double>(accepted.size()));
    const auto board = ask(get("/top-scores"));
    ASSERT_TRUE(board);
    const auto doc = engine::Json::parse(board->body);
    std::vector<std::string> listed;
    for (const auto& row : doc["top_scores"])
        listed.push_back(row["username"]);
    for (const auto& [what, name] : accepted)
        EXPECT_THAT(listed, testing::Contains(name.substr(1))) << what;
}

}  // namespace
