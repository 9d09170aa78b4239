#pragma once
// RunLog: what decides the outcome of one run of the game scene, so that the run can be played
// again: the game's version and a hash of its rules, the random seed and the loop's carried time at
// the start, the saved-state values the run reads, every frame's real time and input, and the
// moments at which something from outside the frame's input changed the run (an application pause,
// a click, an advertisement's reward).
//
// On disk and on the wire a log is "CRUN", one format byte, then the zlib-compressed body. Reading
// treats the bytes as untrusted: every count, length and value is range-checked, and the body may
// not unpack beyond a bound.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Store.h"
#include "engine/Time.h"

namespace runs {

inline constexpr std::uint8_t kFormat = 1;
// Frame times are kept in steps of 100 microseconds (finer steps would mostly keep a window's timer
// noise, and make a ten-minute log several times larger); the recorder runs each frame with the
// rounded time so that a replay runs exactly what the run ran.
inline constexpr std::uint32_t kFrameTimeStepMicros = 100;
inline constexpr std::uint32_t kMaxFrameMicros = 333300;  // the engine's frame-time cap, rounded down
inline constexpr std::size_t kMaxTextBytes = 512;
inline constexpr std::size_t kMaxSavedValues = 32;
inline constexpr std::size_t kMaxQueuedDraws = 1024;
// The body of a log never unpacks to more than this: a ten-minute run takes about 100 KiB, and 8 MiB
// holds at least four million frames (seven hours at 144 frames a second).
inline constexpr std::size_t kMaxBodyBytes = 8u << 20;

// Input bits of a frame.
enum InputBit : std::uint8_t {
    kJump = 1 << 0,  // the "Jump" button went down in this frame
};

struct FrameRecord {
    std::uint32_t micros = 0;  // real frame time, a multiple of kFrameTimeStepMicros
    std::uint8_t buttons = 0;  // InputBit
    std::uint8_t keys = 0;     // bit n: engine::Key n went down in this frame
    std::uint8_t touches = 0;  // touches on the screen
    double seconds() const { return micros / 1e6; }
};

enum class EventKind : std::uint8_t {
    ApplicationPause = 1,   // the application went to the background, before the frame
    ApplicationResume = 2,  // ... and came back
    Click = 3,              // a button (by object path) was clicked, before the frame
    Outside = 4,            // an outside event (engine::Engine::postOutsideEvent) delivered in the frame
};

struct RunEvent {
    std::uint32_t frame = 0;  // index of the frame it comes before (Outside: in)
    EventKind kind = EventKind::Click;
    std::string button;        // Click: the button's object path
    std::uint8_t outside = 0;  // Outside: its kind

    bool operator==(const RunEvent&) const = default;
};

struct SavedValue {
    std::string key;
    engine::StoredValue value;
    bool operator==(const SavedValue&) const = default;
};

struct RunLog {
    std::string version;    // the game's version (settings appVersion)
    std::string rulesHash;  // 64 hex digits over the game scene's tuning (RunRules.h)
    std::uint64_t seed = 0;
    engine::Time::Carry carry;
    std::vector<double> queuedDraws;  // exact random values still queued at the start (automation)
    std::vector<SavedValue> saved;    // the saved-state values the run reads, as they were at its start
    std::int64_t startedAt = 0;       // local date-time of the game scene's start (engine::DateTime binary)
    std::vector<FrameRecord> frames;
    std::vector<RunEvent> events;  // in order of frame
};

std::string encode(const RunLog& log);
// The log the bytes hold, or nothing with `error` saying what is wrong. At most maxFrames frames.
std::optional<RunLog> decode(std::string_view bytes, std::size_t maxFrames, std::string& error);

}  // namespace runs
