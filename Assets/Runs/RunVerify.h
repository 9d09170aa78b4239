#pragma once
// Verification of a run: a pure function of a run log's bytes and the run that the score service
// stored for it (score, game id, start and end), which plays the log again and compares.
//
// - verified: the log is one of this game version and rules, it plays to the end of its run, the
//   replayed score and the game id made from it and the log's player name equal the stored ones,
//   and the real time of the run's frames matches the wall time between the stored start and end.
// - rejected: the log cannot be read, breaks a limit, does not play to the end of its run, or its
//   replay disagrees with the stored score or game id.
// - unverified: nothing wrong was shown, but nothing was proved either: the frame times do not add
//   up to the wall time (a run slowed down or sped up, or a device suspended mid-run), the log is of
//   a version or rules this build does not carry, or the replay ran out of its time budget.
//
// The log is untrusted input: its size is capped, the number of frames it may hold follows from the
// stored wall time, every field is range-checked, and the replay has a time budget.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "RunReplay.h"
#include "engine/Settings.h"

namespace runs {

enum class Verdict { Verified, Rejected, Unverified };
const char* toString(Verdict verdict);

// The run as the service stored it from the new-score body.
struct StoredRun {
    std::int32_t score = 0;
    std::string gameId;     // 64 lowercase hex digits
    std::string startedAt;  // "yyyy-MM-ddTHH:mm:ss"
    std::string endedAt;
};

struct VerifyLimits {
    std::size_t maxLogBytes = 1u << 20;
    double budgetSeconds = 5;  // steady-clock time a replay may take
};

// The stamps are whole seconds (each truncated, so their difference is off by less than 1 s), and
// each is read somewhere inside its frame, which the frame times count from its start: up to one
// frame (at most 1/3 s) at either end. 1.5 s covers both with room for timer granularity.
inline constexpr double kWallTimeTolerance = 1.5;
// No display refreshes faster, so a run has at most this many frames a second of its wall time.
inline constexpr double kMaxFramesPerSecond = 1000;
// Frames before the run starts (the 1.5 s wait, which a pause can stretch) are not in the wall time:
// they may add this many seconds' worth.
inline constexpr double kMaxSecondsBeforeStart = 600;
// A run longer than a day is not one this check takes.
inline constexpr double kMaxRunSeconds = 86400;
// The stamps are local times without a zone: a change of the device's clock during the run (daylight
// saving time, a new zone) moves the end by whole hours against the start, up to the 26 hours
// between the zones furthest apart.
inline constexpr int kMaxClockChangeHours = 26;

// How the wall time between the stored stamps compares with the real time of the run's frames.
enum class WallTime {
    Matches,       // within the tolerance
    ClockChanged,  // within the tolerance once a change of the clock by whole hours is taken out
    Differs,       // a run slowed down or sped up, or a device suspended mid-run
};
WallTime compareWallTime(double frameSeconds, double wallSeconds);

struct Verification {
    Verdict verdict = Verdict::Unverified;
    std::string reason;   // empty when verified
    ReplayResult replay;  // what the replay gave, when there was one
};

Verification verify(std::string_view logBytes, const StoredRun& run, const engine::Settings& settings,
                    const VerifyLimits& limits = {});

}  // namespace runs
