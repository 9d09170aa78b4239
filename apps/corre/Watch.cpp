#include "Watch.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <thread>

#include "RunWatch.h"
#include "SecondChance.h"
#include "engine/Json.h"
#include "engine/Web.h"
#include "platform/curl/CurlWebClient.h"
#ifdef CORRE_HAS_WINDOW
#include "platform/sdl/WatchScreen.h"
#endif

namespace {

// The log's bytes from where the player said; nothing, with `problem` set, when they can't be had.
std::optional<std::string> watchBytes(const runs::WatchSource& source, const engine::Settings& settings,
                                      runs::WatchProblem& problem) {
    if (source.kind == runs::WatchSource::Kind::File) {
        std::ifstream in(source.where, std::ios::binary);
        if (!in) {
            problem = {runs::watch_text::kUnreadable, source.where + ": " + std::strerror(errno)};
            return std::nullopt;
        }
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The game's own web client with its limits; nothing else runs here, so this waits for it.
    auto client = std::make_shared<platform::CurlWebClient>(platform::CurlWebClient::limitsOf(settings));
    engine::WebRequest request = client->get(source.where);
    while (!request.done())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    runs::FetchOutcome fetch;
    fetch.status = request.status();
    fetch.answered = fetch.status != 0;
    fetch.body = request.text();
    fetch.error = request.error();
    if (auto p = runs::fetchProblem(fetch)) {
        problem = *p;
        problem.detail = source.where + ": " + problem.detail;
        return std::nullopt;
    }
    return fetch.body;
}

// The log to watch, or nothing with the message and the detail written to standard error.
std::optional<runs::RunLog> watchLog(const std::string& given, const engine::Settings& settings) {
    runs::WatchProblem problem;
    std::optional<runs::RunLog> log;
    if (const auto source = runs::watchSource(given, settings, problem))
        if (const auto bytes = watchBytes(*source, settings, problem))
            log = runs::readWatchLog(*bytes, settings, problem);
    if (!log) std::fprintf(stderr, "corre: %s (%s)\n", problem.message.c_str(), problem.detail.c_str());
    return log;
}

#ifdef CORRE_HAS_WINDOW
// The watch session as the window's watch screen plays it.
class SessionPlayback : public platform::sdl::Playback {
  public:
    explicit SessionPlayback(runs::WatchSession& session) : session_(session) {
        // The second chance shows as a mark for two seconds from the frame its grant came in.
        double at = 0;
        std::size_t frame = 0;
        for (const runs::RunEvent& e : session.log().events) {
            if (e.kind != runs::EventKind::Outside || e.outside != second_chance::kGranted) continue;
            for (; frame < e.frame && frame < session.log().frames.size(); ++frame)
                at += session.log().frames[frame].seconds();
            grants_.push_back(at);
        }
        name_ = session.playerName();
    }
    engine::Engine& engine() override { return session_.engine(); }
    void advance(double s) override { session_.advance(s); }
    void seekSeconds(double s) override { session_.seekSeconds(s); }
    void setPaused(bool p) override { session_.setPaused(p); }
    bool paused() const override { return session_.paused(); }
    bool setSpeed(double s) override { return session_.setSpeed(s); }
    double speed() const override { return session_.speed(); }
    double positionSeconds() const override { return session_.positionSeconds(); }
    double lengthSeconds() const override { return session_.lengthSeconds(); }
    std::string player() const override { return name_; }
    int score() const override {
        // As the screens show it: rounded to the nearest, halves to even.
        return static_cast<int>(std::nearbyint(session_.result().result));
    }
    std::string mark() const override {
        const double now = session_.positionSeconds();
        for (double t : grants_)
            if (now >= t && now < t + 2) return "¡Segunda oportunidad!";
        return "";
    }

  private:
    runs::WatchSession& session_;
    std::vector<double> grants_;
    std::string name_;
};

// A playback that owns its session (held in a base, so that it is made before the playback).
struct HeldSession {
    runs::WatchSession session;
};
class OwnedPlayback final : private HeldSession, public SessionPlayback {
  public:
    OwnedPlayback(runs::RunLog log, const engine::Settings& settings)
        : HeldSession{runs::WatchSession(std::move(log), settings)}, SessionPlayback(session) {}
};
#endif

}  // namespace

#ifdef CORRE_HAS_WINDOW
std::unique_ptr<platform::sdl::Playback> makeWatchPlayback(std::string bytes,
                                                           const engine::Settings& settings,
                                                           std::string& message) {
    runs::WatchProblem problem;
    auto log = runs::readWatchLog(bytes, settings, problem);
    if (!log) {
        message = problem.message;
        std::fprintf(stderr, "corre: %s (%s)\n", problem.message.c_str(), problem.detail.c_str());
        return nullptr;
    }
    return std::make_unique<OwnedPlayback>(std::move(*log), settings);
}
#endif

int runWatch(const std::string& given, const engine::Settings& settings) {
    auto log = watchLog(given, settings);
    if (!log) return 2;
    runs::WatchSession session(std::move(*log), settings);
    session.seek(session.frameCount());
    const runs::ReplayResult r = session.result();
    nlohmann::ordered_json result;
    result["score"] = r.score;
    result["frames"] = r.frames;
    result["gameTime"] = r.gameTime;
    result["end"] = runs::toString(r.end);
    if (r.rulesHash != session.log().rulesHash) result["rules"] = "differ";
    std::cout << result.dump() << std::endl;
    return 0;
}

int runWatchInWindow(const std::string& given, const engine::Settings& settings,
                     const WatchWindowRequest& request) {
#ifdef CORRE_HAS_WINDOW
    auto log = watchLog(given, settings);
    if (!log) return 2;
    runs::WatchSession session(std::move(*log), settings);
    SessionPlayback playback(session);
    platform::sdl::WatchWindowOptions options;
    options.assets = request.assets;
    options.screenshot = request.screenshot;
    options.moments = request.moments;
    return platform::sdl::runWatchWindow(playback, options);
#else
    (void)given;
    (void)settings;
    (void)request;
    std::fprintf(stderr, "corre: this build has no window; watch with --headless\n");
    return 2;
#endif
}
