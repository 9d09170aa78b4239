#include "RunVerify.h"

#include <algorithm>
#include <cmath>

#include "RunLog.h"
#include "ScoreProtocol.h"
#include "engine/DateTime.h"
#include "engine/Settings.h"

namespace runs {

const char* toString(Verdict verdict) {
    switch (verdict) {
        case Verdict::Verified:
            return "verified";
        case Verdict::Rejected:
            return "rejected";
        case Verdict::Unverified:
            return "unverified";
    }
    return "?";
}

namespace {

// For exits before the replay: the replay field keeps its default values.
Verification outcome(Verdict verdict, std::string reason) {
    Verification v;
    v.verdict = verdict;
    v.reason = std::move(reason);
    return v;
}

std::string seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", s);
    return text;
}

}  // namespace

WallTime compareWallTime(double frameSeconds, double wallSeconds) {
    const double off = wallSeconds - frameSeconds;
    if (std::abs(off) <= kWallTimeTolerance) return WallTime::Matches;
    const double hours = std::round(off / 3600);
    if (hours != 0 && std::abs(hours) <= kMaxClockChangeHours &&
        std::abs(off - hours * 3600) <= kWallTimeTolerance)
        return WallTime::ClockChanged;
    return WallTime::Differs;
}

Verification verify(std::string_view logBytes, const StoredRun& run, const engine::Settings& settings,
                    const VerifyLimits& limits) {
    const auto start = engine::DateTime::parse(run.startedAt);
    const auto end = engine::DateTime::parse(run.endedAt);
    if (!start || !end || !scores::isGameIdShaped(run.gameId))
        return outcome(Verdict::Unverified, "the stored run has no valid start, end or game id");
    const double wall = end->secondsSince(*start);
    // A clock put back during the run may put the end before the start.
    constexpr double kMaxClockChange = kMaxClockChangeHours * 3600.0;
    if (wall < -kMaxClockChange || wall > kMaxRunSeconds + kMaxClockChange)
        return outcome(Verdict::Unverified,
                       "the stored run lasts " + seconds(wall) + " s, which this check does not take");
    if (logBytes.size() > limits.maxLogBytes)
        return outcome(Verdict::Rejected, "the log has " + std::to_string(logBytes.size()) +
                                              " bytes, more than " + std::to_string(limits.maxLogBytes));

    // A run had at most the frames of its wall time. An end before the start means the clock was
    // put back during the run, by as much as a clock can be: the run lasted up to that much longer.
    // (A clock put back by an hour in a run of more than an hour leaves the wall time at least as
    // long as the run less that hour, whose frames the frame rate's bound still covers.)
    const double longest = wall >= 0 ? wall : wall + kMaxClockChange;
    const auto maxFrames = static_cast<std::size_t>(
        std::ceil((longest + kWallTimeTolerance + kMaxSecondsBeforeStart) * kMaxFramesPerSecond));
    std::string error;
    const auto log = decode(logBytes, maxFrames, error);
    if (!log) return outcome(Verdict::Rejected, error);
    if (log->version != settings.appVersion)
        return outcome(Verdict::Unverified, "the log is of version " + log->version +
                                                ", this service carries " + settings.appVersion);

    Verification v;
    v.replay = replay(*log, settings, limits.budgetSeconds);
    const ReplayResult& r = v.replay;
    auto finish = [&](Verdict verdict, std::string reason) {
        v.verdict = verdict;
        v.reason = std::move(reason);
        return v;
    };
    if (r.rulesHash != log->rulesHash)
        return finish(Verdict::Unverified,
                      "the log's rules differ from those of version " + settings.appVersion);
    if (r.end == ReplayEnd::Budget)
        return finish(Verdict::Unverified, "the replay ran out of its time budget");
    // Everything that reached the run from outside its input (an advertisement's reward, a failed
    // load, the hold behind a full-screen ad) is in its log as an outside event, so the replay
    // decides, whether or not the run asked for an advertisement.
    if (r.end == ReplayEnd::LogEnded) return finish(Verdict::Rejected, "the log ends before its run does");
    if (r.end == ReplayEnd::Early) return finish(Verdict::Rejected, "the run ends before its log does");
    if (r.score != run.score)
        return finish(Verdict::Rejected, "the replay scores " + std::to_string(r.score) +
                                             ", the run claims " + std::to_string(run.score));
    if (scores::gameId(r.score, r.name, settings.gameIdSeparator) != run.gameId)
        return finish(Verdict::Rejected, "the game id is not the one of the replayed score and player");
    // The stored times are the device's local time: a run that ends before it starts had its clock
    // set back while it ran, which no replay can confirm, so it never counts as verified.
    if (wall < 0)
        return finish(Verdict::Unverified, "the run ends " + seconds(-wall) + " s before it starts");
    if (compareWallTime(r.runSeconds, wall) == WallTime::Differs)
        return finish(Verdict::Unverified, "the frame times add up to " + seconds(r.runSeconds) +
                                               " s, the run's wall time is " + seconds(wall) + " s");
    return finish(Verdict::Verified, "");
}

}  // namespace runs
