#pragma once
// Watching a run: where its log comes from (a file, an address of a score service, or the game's
// own corre://runs/<key> link, fetched from the configured score service), reading it with what
// the player is told when it cannot be played, and the session that plays it back at the viewer's
// pace: pause and play, speeds ½×, 1×, 2× and 4×, and a seek to any frame.
//
// The session plays on an engine of its own (ReplayEngine) with the game's own scenes; the live
// game's singletons, its score client and its run recorder never see the watched run, and its end
// sends nothing and records nothing. A seek backwards plays the log again from its start, headless,
// up to the frame sought; a ten-minute run replays in about a tenth of a second.
//
// The session runs on the caller's thread (the frame loop of the window); its engine keeps its own
// singletons, apart from a live game's. Between calls the caller may draw the engine.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "RunAddress.h"
#include "RunLog.h"
#include "RunReplay.h"
#include "engine/Settings.h"

namespace runs {

namespace watch_text = scores::watch_text;

// Why a run cannot be watched: the text for the player and the detail for the log.
struct WatchProblem {
    std::string message;
    std::string detail;
};

// Where a run's log comes from.
struct WatchSource {
    enum class Kind { File, Address } kind = Kind::File;
    std::string where;  // the file's path, or the http(s) address to fetch
};

// Reads what the player gave: an http:// or https:// address (taken as it is), a corre://runs/<key>
// (or corre://run/<key>) link (fetched as runs/<key> from the score service of `settings`, and only a valid
// run key), any other scheme refused, anything else a file. Nothing, with `problem` set, when it names no
// run.
std::optional<WatchSource> watchSource(std::string_view given, const engine::Settings& settings,
                                       WatchProblem& problem);

// The outcome of a fetch of a run's address: `status` 0 when no answer came.
struct FetchOutcome {
    bool answered = false;  // an HTTP answer came (any status)
    long status = 0;
    std::string body;
    std::string error;  // why no answer came
};
// The problem of a fetch, nothing when its body is to be read as a log.
std::optional<WatchProblem> fetchProblem(const FetchOutcome& fetch);

// Reads a log for watching: it must read as a log (every check of decode()) and be of this game's
// version. Nothing, with `problem` set, otherwise.
std::optional<RunLog> readWatchLog(std::string_view bytes, const engine::Settings& settings,
                                   WatchProblem& problem);

// The playback of one log.
class WatchSession {
  public:
    // The speeds the viewer chooses from, slowest first.
    static constexpr double kSpeeds[] = {0.5, 1, 2, 4};

    WatchSession(RunLog log, engine::Settings settings);
    ~WatchSession();

    // Plays the frames whose recorded times fit in `realSeconds` of the viewer's time at the
    // chosen speed (none while paused or at the end); the rest carries to the next call.
    void advance(double realSeconds);
    // Puts the playback at frame `frame` (0: before the first; past the end: the end), playing the
    // log again from its start when it is behind the current frame. Keeps pause and speed.
    void seek(std::size_t frame);
    // Seeks by the recorded time: to the frame at `seconds` from the start of the log.
    void seekSeconds(double seconds);

    void setPaused(bool paused) { paused_ = paused; }
    void togglePause() { paused_ = !paused_; }
    bool paused() const { return paused_; }
    // One of kSpeeds; anything else is refused (false).
    bool setSpeed(double speed);
    double speed() const { return speed_; }

    std::size_t position() const;
    std::size_t frameCount() const { return log_.frames.size(); }
    // Recorded time up to the current frame, and of the whole log.
    double positionSeconds() const;
    double lengthSeconds() const { return lengthSeconds_; }
    // Every frame has been played (the run is over).
    bool atEnd() const;

    // The player's name and the score shown so far (the result as the screens round it).
    std::string playerName() const;
    ReplayResult result() const;
    const RunLog& log() const { return log_; }
    // The engine that plays the run, for drawing its scene.
    engine::Engine& engine();

  private:
    void restart();

    RunLog log_;
    engine::Settings settings_;
    std::unique_ptr<ReplayEngine> replay_;
    double lengthSeconds_ = 0;
    double playedSeconds_ = 0;  // recorded time of the frames played
    double owed_ = 0;           // viewer time not yet spent on a frame
    bool paused_ = false;
    double speed_ = 1;
};

}  // namespace runs
