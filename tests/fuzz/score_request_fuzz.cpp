// Fuzz target: the bytes a client sends to the score service on one connection, read by the
// listener's HTTP parser with its limits and answered by the service's handlers, on a store in
// memory. Every answer must be a well-formed HTTP response, and a JSON answer must be JSON.
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <cstdlib>
#include <string>
#include <vector>

#include "Listener.h"
#include "MemoryScoreStore.h"
#include "ScoreProtocol.h"
#include "ScoreService.h"
#include "engine/Json.h"
#include "engine/Settings.h"

namespace {

namespace http = boost::beast::http;

const engine::Settings& settings() {
    static const engine::Settings s = engine::Settings::ofBuild();
    return s;
}

// A few stored runs, so that the board, "around" and the page have rows to show; checked through
// the game-id chain once, then copied into each input's store.
void seed(scores::ScoreStore& store) {
    static const std::vector<scores::Run> runs = [] {
        const std::string& separator = settings().gameIdSeparator;
        const std::pair<std::int32_t, const char*> made[] = {
            {120, "@ana"}, {95, "bea"}, {95, "@ñandú"}, {7, "<b>"}};
        std::vector<scores::Run> out;
        for (const auto& [score, name] : made) {
            const std::string body =
                scores::newScoreBody(score, name, "2026-12-24T10:00:00", "2026-12-24T10:05:00", separator);
            auto check = scores::checkNewScoreBody(body, separator);
            if (!check.run) std::abort();
            out.push_back(std::move(*check.run));
        }
        return out;
    }();
    for (const auto& run : runs)
        store.insertAndWait(run);
}

// For each request the bytes hold, in order, whether it is a HEAD request (whose answer has no
// body): read as the listener reads them, with its header limit, up to the first that cannot be
// read whole, whose method counts when its request line was read.
std::vector<bool> headRequests(std::string_view received) {
    std::vector<bool> heads;
    while (!received.empty()) {
        http::request_parser<http::string_body> parser;
        parser.eager(true);
        parser.header_limit(8192);
        parser.body_limit(boost::none);
        boost::beast::error_code ec;
        const std::size_t used = parser.put(boost::asio::buffer(received.data(), received.size()), ec);
        if (!parser.get().method_string().empty() || parser.is_header_done())
            heads.push_back(parser.get().method() == http::verb::head);
        if (ec || !parser.is_done()) break;
        received.remove_prefix(used);
    }
    return heads;
}

// Reads back what was written: whole responses, one after the other, nothing left over; the
// answer to a HEAD request has the headers only.
void checkAnswers(const std::string& sent, const std::vector<bool>& heads) {
    boost::beast::error_code ec;
    std::string_view rest = sent;
    for (std::size_t i = 0; !rest.empty(); ++i) {
        http::response_parser<http::string_body> parser;
        const bool head = i < heads.size() && heads[i];
        parser.skip(head);
        parser.eager(true);
        parser.body_limit(64 * 1024 * 1024);
        const std::size_t used = parser.put(boost::asio::buffer(rest.data(), rest.size()), ec);
        if (ec || !parser.is_done()) std::abort();
        rest.remove_prefix(used);
        const auto& res = parser.get();
        if (!head && res[http::field::content_type] == "application/json" &&
            !engine::Json::accept(res.body()))
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    corre_fuzz::MemoryScoreStore store;
    seed(store);
    // A fixed clock: the rate limit counts requests, not the time an input takes.
    const auto now = std::chrono::steady_clock::time_point{};
    scores::ServiceConfig config{settings().gameIdSeparator,
                                 settings().scoresMinVersion,
                                 "¡Feliz <Navidad>!",
                                 "http://127.0.0.1:8080/",
                                 {1, 3},
                                 [](const std::string&) {}};
    config.game = settings();
    // Both boards, chosen by the input so that a run of it is repeatable.
    config.board = size % 2 ? scores::Board::Verified : scores::Board::All;
    config.reads.threads = 1;
    scores::ScoreService service(config, store, [now] { return now; });
    const std::string sent = scores::answerBytes(std::string_view(reinterpret_cast<const char*>(data), size),
                                                 service, "127.0.0.1");
    checkAnswers(sent, headRequests(std::string_view(reinterpret_cast<const char*>(data), size)));
    return 0;
}
