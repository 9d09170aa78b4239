// The libcurl web client against a loopback HTTP server of the test: answers, failures by status,
// refused, reset and never-answered connections, size limits, the headers on the wire, release of
// a request, shutdown with transfers in flight, and a timed sequence that awaits a request while
// the frame loop runs on.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "LoopbackHttpServer.h"
#include "engine/Engine.h"
#include "engine/Web.h"
#include "platform/curl/CurlWebClient.h"

namespace {

using corre_test::LoopbackHttpServer;
using engine::WebResult;
using Mode = LoopbackHttpServer::Mode;

// 65536 bytes, the number that the size errors below spell out.
constexpr std::size_t kLimit = 64 * 1024;

// The default of 30 seconds keeps a held request open for as long as a test needs it; a test that
// wants the low-speed limit to strike passes a smaller value.
platform::CurlWebClient::Limits limits(double lowSpeed = 30) {
    return {5, lowSpeed, kLimit};
}

// Waits on the request's completion with a generous limit (a wait, not a measurement).
bool finish(const engine::WebRequest& r) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!r.done() && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    return r.done();
}

// One served answer and the outcome expected for it. When result is ConnectionError, status is
// only what the server sends and is not compared with what the request reports.
struct AnswerCase {
    const char* name;
    int status;
    std::string body;
    bool chunked;
    WebResult result;
    const char* error;
};
class CurlAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(CurlAnswers, AnswerGivesItsOutcomeStatusAndBody) {
    const AnswerCase& c = GetParam();
    LoopbackHttpServer server;
    server.set(Mode::Answer, {c.status, c.body, c.chunked});
    auto client = std::make_shared<platform::CurlWebClient>(limits());
    engine::WebRequest r = client->get(server.base() + "top-scores");
    ASSERT_TRUE(finish(r));
    EXPECT_EQ(r.result(), c.result);
    EXPECT_EQ(r.error(), c.error);
    // An answer that went over the limit must not leave a partial body behind, so the text has to
    // be empty even though bytes had arrived.
    if (c.result == WebResult::ConnectionError) {
        EXPECT_TRUE(r.text().empty());
    } else {
        EXPECT_EQ(r.status(), c.status);
        EXPECT_EQ(r.text(), c.body);
        // Checks the length of the raw bytes as well, which would expose a body cut at an embedded
        // zero byte.
        EXPECT_EQ(r.bytes().size(), c.body.size());
    }
}

// The explicit length of 10 is needed because of the zero byte: without it the string would end
// there and hold 8 bytes.
const std::string kBinary("\x89PNG\r\n\x1a\n\0\xff", 10);

// The cases sit on both sides of each boundary: status 399 succeeds and 404 does not, 65536 bytes
// pass and 65537 fail. A chunked answer announces no total length, so the 262144-byte case can
// only be caught by counting what arrives. The last argument turns each name into part of the
// test's name, so names must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, CurlAnswers,
    ::testing::Values(AnswerCase{"ok", 200, R"({"top_scores":[]})", false, WebResult::Success, ""},
                      AnswerCase{"binaryBytes", 200, kBinary, false, WebResult::Success, ""},
                      AnswerCase{"emptyNoContent", 204, "", false, WebResult::Success, ""},
                      AnswerCase{"redirectIsNotFollowed", 302, "", false, WebResult::Success, ""},
                      AnswerCase{"status399", 399, "x", false, WebResult::Success, ""},
                      AnswerCase{"notFound", 404, "no", false, WebResult::ProtocolError, "HTTP/1.1 404"},
                      AnswerCase{"tooMany", 429, "", false, WebResult::ProtocolError, "HTTP/1.1 429"},
                      AnswerCase{"serverError", 500, "boom", false, WebResult::ProtocolError, "HTTP/1.1 500"},
                      AnswerCase{"exactlyTheLimit", 200, std::string(kLimit, 'a'), true, WebResult::Success,
                                 ""},
                      AnswerCase{"overTheLimitWithLength", 200, std::string(kLimit + 1, 'a'), false,
                                 WebResult::ConnectionError, "the answer is larger than 65536 bytes"},
                      AnswerCase{"overTheLimitChunked", 200, std::string(4 * kLimit, 'a'), true,
                                 WebResult::ConnectionError, "the answer is larger than 65536 bytes"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(CurlWebClient, APostCarriesOnlyTheContentTypeBesideWhatTheFacilityAdds) {
    LoopbackHttpServer server;
    server.set(Mode::Answer, {200, "ok"});
    auto client = std::make_shared<platform::CurlWebClient>(limits());
    // Large enough that libcurl would ask for "100-continue" if it were left on.
    const std::string body = "{ \"name\" : \"@José\" " + std::string(2000, ' ') + "}";
    engine::WebRequest post = client->post(server.base() + "new-score", body, "application/json");
    // Waiting here before the GET is started fixes the order in which the server records the two,
    // which the indexes below rely on.
    ASSERT_TRUE(finish(post));
    EXPECT_TRUE(post.succeeded());
    engine::WebRequest get = client->get(server.base() + "check-version?version=0.2.0");
    ASSERT_TRUE(finish(get));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port());
    // The whole list of lines is compared, so an added, missing or reordered header fails the
    // test. Content-Length is body.size(), which counts bytes and not characters; that matters for
    // the accented letter in the name.
    EXPECT_EQ(requests[0].lines(),
              (std::vector<std::string>{"POST /new-score HTTP/1.1", host, "Accept: */*",
                                        "Content-Type: application/json",
                                        "Content-Length: " + std::to_string(body.size())}));
    EXPECT_EQ(requests[0].body, body);
    EXPECT_EQ(requests[1].lines(),
              (std::vector<std::string>{"GET /check-version?version=0.2.0 HTTP/1.1", host, "Accept: */*"}));
}

// errorPart is only a fragment to search for, so the rest of the message is free to vary.
struct FailureCase {
    const char* name;
    Mode mode;
    const char* errorPart;
};
class CurlFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(CurlFailures, ABrokenExchangeIsAConnectionError) {
    LoopbackHttpServer server;
    server.set(GetParam().mode);
    // One second of low speed instead of 30, so the case that never answers ends soon and well
    // within the 60 seconds of finish().
    auto client = std::make_shared<platform::CurlWebClient>(limits(1));
    engine::WebRequest r = client->get(server.base() + "top-scores");
    ASSERT_TRUE(finish(r));
    EXPECT_EQ(r.result(), WebResult::ConnectionError);
    EXPECT_NE(r.error().find(GetParam().errorPart), std::string::npos) << r.error();
    // No status line was received in these cases, and the status stays at 0.
    EXPECT_EQ(r.status(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, CurlFailures,
                         ::testing::Values(FailureCase{"reset", Mode::Reset, "reset"},
                                           FailureCase{"closedWithoutAnswer", Mode::CloseWithoutAnswer,
                                                       "Empty reply"},
                                           // Accepts, reads the request, never answers: the low-speed
                                           // limit (1 s here) abandons it.
                                           FailureCase{"neverAnswers", Mode::Hold, "too slow"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(CurlWebClient, RefusedAndUnsupportedAddressesFail) {
    auto client = std::make_shared<platform::CurlWebClient>(limits());
    // Asks for a port number that the helper reports as free, so that no listener accepts the
    // connection.
    engine::WebRequest refused =
        client->get("http://127.0.0.1:" + std::to_string(LoopbackHttpServer::freePort()) + "/top-scores");
    // libcurl itself can read file addresses, so the failure expected here shows that the client
    // does not let that scheme through.
    engine::WebRequest file = client->get("file:///etc/hostname");
    // The line break would smuggle a second header into the request. Port 1 would probably fail as
    // well, which is why the message is checked below and not just the result.
    engine::WebRequest broken = client->post("http://127.0.0.1:1/x", "{}", "application/json\r\nX-Extra: 1");
    // Pointers let one loop go over the three named handles without copying them.
    for (auto* r : {&refused, &file, &broken}) {
        ASSERT_TRUE(finish(*r));
        EXPECT_EQ(r->result(), WebResult::ConnectionError) << r->url();
        EXPECT_FALSE(r->error().empty());
        EXPECT_TRUE(r->text().empty());
    }
    // Leaves out the first letter so that both "Connect" and "connect" match.
    EXPECT_NE(refused.error().find("onnect"), std::string::npos) << refused.error();
    EXPECT_NE(broken.error().find("line break"), std::string::npos) << broken.error();
}

TEST(CurlWebClient, AReleasedRequestIsAbandonedOnTheWire) {
    LoopbackHttpServer server;
    server.set(Mode::Hold);
    auto client = std::make_shared<platform::CurlWebClient>(limits());
    {
        engine::WebRequest r = client->get(server.base() + "top-scores");
        // Without this wait the request could be released before it was ever sent, and the server
        // would then have no connection to see closing.
        ASSERT_TRUE(server.waitForRequests(1));
        EXPECT_FALSE(r.done());
    }
    // The handle was destroyed at the end of the block above, and that alone has to close the
    // connection, long before the 30-second limit.
    EXPECT_TRUE(server.waitForClientClosures(1));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The server may notice the closure before the client has updated its count, so the count is
    // polled.
    while (client->inFlight() != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_EQ(client->inFlight(), 0u);
}

TEST(CurlWebClient, ShuttingDownCompletesWhatIsInFlight) {
    LoopbackHttpServer server;
    server.set(Mode::Hold);
    auto client = std::make_shared<platform::CurlWebClient>(limits());
    engine::WebRequest a = client->get(server.base() + "a");
    engine::WebRequest b = client->post(server.base() + "b", "{}", "application/json");
    ASSERT_TRUE(server.waitForRequests(2));
    client.reset();  // joins the worker; nothing waits for the service
    for (auto* r : {&a, &b}) {
        // Checks done() directly instead of calling finish(): by the time reset() returns, both
        // requests must already be complete.
        ASSERT_TRUE(r->done());
        EXPECT_EQ(r->result(), WebResult::ConnectionError);
        EXPECT_EQ(r->error(), "the web client has shut down");
    }
}

// A component that awaits one request in a timed sequence and counts its frames meanwhile.
class Asker : public engine::Component {
    // The tests read the public fields between frames. They need no locking, because the
    // component's code runs inside eng.frame() on the same thread.
    CORRE_COMPONENT(Asker)
  public:
    // Must be set before the first frame, since that is when the sequence reads it.
    std::string url;
    int framesWhileWaiting = 0;
    bool finished = false;
    // Starts as InProgress so that a sequence that never resumed cannot be mistaken for one with
    // an outcome.
    engine::WebResult result = engine::WebResult::InProgress;
    std::string text;

    void onFirstFrame() override { startSequence(Ask()); }
    void onFrame() override {
        // Also counts the frame in which the request is started, because finished is still false
        // then.
        if (!finished) ++framesWhileWaiting;
    }

  private:
    engine::Sequence Ask() {
        engine::WebRequest request = engine().service<engine::WebClient>().get(url);
        co_await request;
        result = request.result();
        text = request.text();
        finished = true;
    }
};

TEST(CurlWebClient, TheFrameLoopRunsOnWhileTheServiceHoldsTheRequest) {
    LoopbackHttpServer server;
    server.set(Mode::Hold);
    engine::Engine eng;
    eng.log().setEcho(false);
    eng.setService<engine::WebClient>(std::make_shared<platform::CurlWebClient>(limits()));
    eng.registerScene(
        0, "s", [&](engine::Scene& s) { s.create("asker").addComponent<Asker>().url = server.base() + "x"; });
    eng.start(0);
    eng.frame(1.0 / 60);
    ASSERT_TRUE(server.waitForRequests(1));
    // The service holds the request (for up to the 30 s low-speed limit): frames go on meanwhile.
    for (int i = 0; i < 100; ++i)
        eng.frame(1.0 / 60);
    Asker& asker = *eng.findAll<Asker>().at(0);
    EXPECT_FALSE(asker.finished);
    EXPECT_EQ(asker.framesWhileWaiting, 101);
    // Destroying the owner mid-request releases it: the service sees the connection go.
    eng.destroy(asker.object());
    eng.frame(1.0 / 60);
    EXPECT_TRUE(server.waitForClientClosures(1));
}

TEST(CurlWebClient, ASequenceResumesOnTheFrameLoopWithTheAnswer) {
    LoopbackHttpServer server;
    server.set(Mode::Answer, {200, "false"});
    engine::Engine eng;
    eng.log().setEcho(false);
    eng.setService<engine::WebClient>(std::make_shared<platform::CurlWebClient>(limits()));
    eng.registerScene(
        0, "s", [&](engine::Scene& s) { s.create("asker").addComponent<Asker>().url = server.base() + "x"; });
    eng.start(0);
    Asker& asker = *eng.findAll<Asker>().at(0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!asker.finished && std::chrono::steady_clock::now() < until)
        eng.frame(1.0 / 60);
    ASSERT_TRUE(asker.finished);
    EXPECT_EQ(asker.result, WebResult::Success);
    EXPECT_EQ(asker.text, "false");
    EXPECT_GE(asker.framesWhileWaiting, 1);  // never in the frame in which it waited
}

}  // namespace
