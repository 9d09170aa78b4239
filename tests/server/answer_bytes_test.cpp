// The listener's reading of a connection's bytes without a socket (answerBytes), which the fuzz
// target of requests drives: requests answered in order, the connection's end where the listener
// ends it, and the limits' answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Listener.h"
#include "ScoresTestSupport.h"
#include "SqliteScoreStore.h"

using namespace scores;
using testing::HasSubstr;

namespace {

std::string get(const std::string& target, const std::string& extra = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: x\r\n" + extra + "\r\n";
}

// The status codes of the answers, in order.
std::vector<int> statuses(const std::string& sent) {
    std::vector<int> out;
    // A status line begins with "HTTP/1.1 ", nine characters, so the code's three digits start at
    // offset 9: "HTTP/1.1 404" gives 404. A body holding "HTTP/1." would be counted as another
    // answer.
    for (std::size_t at = sent.find("HTTP/1."); at != std::string::npos; at = sent.find("HTTP/1.", at + 1))
        out.push_back(std::stoi(sent.substr(at + 9, 3)));
    return out;
}

TEST(AnswerBytes, RequestsAreAnsweredInOrderUntilTheConnectionEnds) {
    scores_test::TempDir dir;
    SqliteScoreStore store((dir.path() / "scores.sqlite").string());
    ScoreService service({scores_test::separator(), "", "", "http://x/", {0, 0}, nullptr}, store);
    const std::string bigBody(kMaxNewScoreBody + 1, 'a');
    const std::string valid = scores_test::body(10, "@ana");
    const std::string post =
        "POST /new-score HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(valid.size()) +
        "\r\n\r\n" + valid;
    // A run log for a run that is not stored: read whole and answered 404, or refused for its size.
    auto runLog = [](std::size_t bytes) {
        const scores::Run run = scores_test::run(5, "@nadie");
        return "POST /run-log?game_id=" + run.gameId + "&game_started_at=" + run.startedAt +
               "&game_ended_at=" + run.endedAt +
               " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(bytes) + "\r\n\r\n" +
               std::string(bytes, 'L');
    };
    struct Case {
        const char* what;
        std::string received;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"nothing", "", {}},
        {"pipelined",
         get("/healthz") + post + get("/nada") + get("/top-scores?limit=0"),
         {200, 200, 404, 400}},
        {"close ends it", get("/healthz", "Connection: close\r\n") + get("/healthz"), {200}},
        {"HTTP/1.0 ends it", "GET /healthz HTTP/1.0\r\n\r\n" + get("/healthz"), {200}},
        {"body beyond the limit",
         "POST /new-score HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(bigBody.size()) +
             "\r\n\r\n" + bigBody + get("/healthz"),
         {413}},
        {"run logs up to their limit",
         runLog(kMaxNewScoreBody + 1) + runLog(500'000) + runLog(kMaxRunLogBody),
         {404, 404, 404}},
        {"run log beyond its limit", runLog(kMaxRunLogBody + 1) + get("/healthz"), {413}},
        {"headers beyond the limit", "GET / HTTP/1.1\r\nX: " + std::string(9000, 'h') + "\r\n\r\n", {431}},
        {"cut short", get("/healthz") + "GET /top-scores HTTP/1.1\r\nHo", {200, 400}},
        {"body cut short", "POST /new-score HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc", {400}},
        {"not HTTP", "\x16\x03\x01 hola\r\n\r\n", {400}},
    };
    for (const Case& c : cases) {
        const std::string sent = answerBytes(c.received, service, "10.0.0.1");
        EXPECT_EQ(statuses(sent), c.expected) << c.what << ":\n" << sent;
    }
    EXPECT_EQ(store.storedRuns(), 1);
    EXPECT_THAT(answerBytes(get("/healthz"), service, "10.0.0.1"), HasSubstr("Server: corre-scores\r\n"));
}

}  // namespace
