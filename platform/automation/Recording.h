#pragma once
// Recordings of automation sessions (docs/automation.md). A recording is a text file of JSON lines:
// first the state the session began in, then every command that changed the game, in order, with
// the number of frames that had run when it came, and last an end line with the number of commands:
//
//   {"corre_record":2,"seed":7,"clock":"2024-05-01T10:00:00","store":{"Audio":1}}
//   {"frame":0,"command":{"op":"load","scene":1}}
//   {"frame":0,"command":{"op":"step","frames":90}}
//   {"frame":90,"command":{"op":"press","button":"Jump"}}
//   {"end":{"commands":3}}
//
// The end line tells a finished recording from one cut short (a session killed, a disk full, a
// copy that stopped): a recording of version 2 without it is refused as truncated. Version 1
// recordings, written before there was an end line, are read as they are.
//
// Played back on a fresh engine with the same seed, starting state and scenes, the commands give
// the same run: the game draws chance only from the seeded generator and time only from "step".
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/Store.h"
#include "platform/automation/Automation.h"

namespace automation {

inline constexpr int kRecordingVersion = 2;
// The last version whose recordings had no end line.
inline constexpr int kRecordingVersionWithoutEnd = 1;

// What a session began with.
struct RecordingStart {
    std::uint64_t seed = 0;
    // The date-time clock was fixed at this moment ("yyyy-MM-ddTHH:mm:ss"); none: the real clock.
    std::optional<std::string> clock;
    // The saved state's keys and values when the session began.
    std::map<std::string, engine::StoredValue> store;
};

struct RecordedCommand {
    std::uint64_t frame = 0;
    Json command;
    std::size_t line = 0;  // line number in the file, for messages
};

struct Recording {
    RecordingStart start;
    std::vector<RecordedCommand> commands;
};

// Writes a recording while the session goes: the first line at once, then one line per command,
// each flushed, so that a session which ends abruptly still leaves everything it did.
class RecordingWriter {
  public:
    RecordingWriter(std::ostream& out, const RecordingStart& start);
    void write(const Json& command, std::uint64_t frame);
    // Writes the end line: the session is over and the recording complete. Nothing may follow.
    void finish();
    // Every line so far has reached the stream.
    bool good() const;

  private:
    std::ostream& out_;
    std::uint64_t commands_ = 0;
    bool finished_ = false;
};

// Reads a recording; throws std::runtime_error naming the line when the text is not one, when a
// line is longer than kMaxLineBytes or nests deeper than kMaxNesting, and when a recording of the
// current version has no end line or an end line that does not fit what came before it.
Recording parseRecording(std::istream& in);

// Puts the starting clock and saved state into an engine that has not started a scene yet (the
// seed goes to the engine's constructor).
void applyStart(engine::Engine& engine, const RecordingStart& start);

// Plays the commands through the driver in order, calling afterEach after each one. Throws
// std::runtime_error naming the line when a command comes at another frame than it was recorded at
// or is refused. Stops early at a "quit".
void playBack(Driver& driver, engine::Engine& engine, const Recording& recording,
              const std::function<void()>& afterEach = {});

}  // namespace automation
