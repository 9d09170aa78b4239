#include "RunWatch.h"

#include <limits>

#include "RunAddress.h"
#include "WorldManager.h"

namespace runs {

std::optional<WatchSource> watchSource(std::string_view given, const engine::Settings& settings,
                                       WatchProblem& problem) {
    const std::size_t scheme = given.find("://");
    if (scheme == std::string_view::npos) return WatchSource{WatchSource::Kind::File, std::string(given)};
    const std::string_view name = given.substr(0, scheme);
    if (given.rfind(scores::kWatchScheme, 0) == 0) {
        // The game's own link names a run only: its key, fetched from the service the game uses.
        // The web page writes corre://runs/<key>; corre://run/<key> names the same run.
        std::string_view rest = given.substr(scores::kWatchScheme.size());
        std::size_t path = 0;
        if (rest.rfind(scores::kRunsPath, 0) == 0) path = scores::kRunsPath.size();
        if (rest.rfind(scores::kRunLinkPath, 0) == 0) path = scores::kRunLinkPath.size();
        if (path != 0) {
            rest.remove_prefix(path);
            while (!rest.empty() && rest.back() == '/')
                rest.remove_suffix(1);
            if (scores::parseRunAddressKey(rest))
                return WatchSource{
                    WatchSource::Kind::Address,
                    settings.scoreServiceUrl + std::string(scores::kRunsPath) + std::string(rest)};
        }
        problem = {watch_text::kNotARun, "the link names no run: " + std::string(given)};
        return std::nullopt;
    }
    if (name == "http" || name == "https") {
        for (char c : given)
            if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) {
                problem = {watch_text::kNotARun, "the address holds a blank or a control character"};
                return std::nullopt;
            }
        return WatchSource{WatchSource::Kind::Address, std::string(given)};
    }
    problem = {watch_text::kNotARun,
               "only http, https and corre addresses are fetched: " + std::string(given)};
    return std::nullopt;
}

std::optional<WatchProblem> fetchProblem(const FetchOutcome& fetch) {
    if (!fetch.answered) return WatchProblem{watch_text::kNoNetwork, fetch.error};
    if (fetch.status == 404 || fetch.status == 410)
        return WatchProblem{watch_text::kGone, "the service answered " + std::to_string(fetch.status)};
    if (fetch.status >= 400 || fetch.status < 200 || fetch.status >= 300)
        return WatchProblem{fetch.status >= 500 ? watch_text::kNoNetwork : watch_text::kNotARun,
                            "the service answered " + std::to_string(fetch.status)};
    return std::nullopt;
}

std::optional<RunLog> readWatchLog(std::string_view bytes, const engine::Settings& settings,
                                   WatchProblem& problem) {
    // Anything that does not begin like a log is not one (a page, a board, an error text).
    if (bytes.size() < 4 || bytes.substr(0, 4) != "CRUN") {
        problem = {watch_text::kNotARun, "not a run log"};
        return std::nullopt;
    }
    std::string error;
    auto log = decode(bytes, std::numeric_limits<std::size_t>::max(), error);
    if (!log) {
        problem = {watch_text::kDamaged, error};
        return std::nullopt;
    }
    if (log->version != settings.appVersion) {
        problem = {watch_text::kOtherVersion,
                   "the run log is of version " + log->version + ", this game is " + settings.appVersion};
        return std::nullopt;
    }
    return log;
}

WatchSession::WatchSession(RunLog log, engine::Settings settings)
    : log_(std::move(log)), settings_(std::move(settings)) {
    for (const FrameRecord& f : log_.frames)
        lengthSeconds_ += f.seconds();
    restart();
}

WatchSession::~WatchSession() = default;

void WatchSession::restart() {
    replay_.reset();  // one watched engine at a time
    replay_ = std::make_unique<ReplayEngine>(log_, settings_);
    playedSeconds_ = 0;
    owed_ = 0;
}

bool WatchSession::setSpeed(double speed) {
    for (double s : kSpeeds)
        if (s == speed) {
            speed_ = speed;
            return true;
        }
    return false;
}

void WatchSession::advance(double realSeconds) {
    if (paused_ || atEnd() || !(realSeconds > 0)) return;
    owed_ += realSeconds * speed_;
    while (replay_->position() < frameCount()) {
        const double next = replay_->frameSeconds(replay_->position());
        if (next > owed_) break;
        owed_ -= next;
        playedSeconds_ += next;
        if (!replay_->step()) break;
    }
    if (atEnd()) owed_ = 0;
}

void WatchSession::seek(std::size_t frame) {
    if (frame > frameCount()) frame = frameCount();
    if (frame < replay_->position()) restart();
    while (replay_->position() < frame) {
        const double next = replay_->frameSeconds(replay_->position());
        if (!replay_->step()) break;
        playedSeconds_ += next;
    }
    owed_ = 0;
}

void WatchSession::seekSeconds(double seconds) {
    std::size_t frame = 0;
    double at = 0;
    while (frame < frameCount() && at + log_.frames[frame].seconds() <= seconds) {
        at += log_.frames[frame].seconds();
        ++frame;
    }
    seek(frame);
}

std::size_t WatchSession::position() const {
    return replay_->position();
}

double WatchSession::positionSeconds() const {
    return playedSeconds_;
}

bool WatchSession::atEnd() const {
    // A log goes on no further than its run: the frame after the run's end is never played.
    return replay_->position() >= frameCount() || replay_->runEnded();
}

std::string WatchSession::playerName() const {
    // The watched run's singletons are its engine's own.
    const WorldManager* world = WorldManager::instance.in(replay_->engine());
    return world ? world->playersName : std::string();
}

ReplayResult WatchSession::result() const {
    return replay_->result();
}

engine::Engine& WatchSession::engine() {
    return replay_->engine();
}

}  // namespace runs
