#include "platform/automation/Recording.h"

#include <istream>
#include <limits>
#include <optional>
#include <ostream>
#include <stdexcept>

#include "engine/DateTime.h"
#include "engine/Store.h"

namespace automation {

namespace {

[[noreturn]] void bad(std::size_t line, const std::string& message) {
    throw std::runtime_error("line " + std::to_string(line) + ": " + message);
}

// The unsigned case comes first because the JSON library holds parsed non-negative numbers as
// unsigned: read as a signed 64-bit value, 18446744073709551615 would turn into -1 and pass the
// range test. Fractions are refused, even 1.0.
bool fitsInt32(const Json& value) {
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() <= std::numeric_limits<std::int32_t>::max();
    if (!value.is_number_integer()) return false;
    const auto n = value.get<std::int64_t>();
    return n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max();
}

// Written in this order, the version first, so that the file reads well.
nlohmann::ordered_json startLine(const RecordingStart& start) {
    nlohmann::ordered_json line = {{"corre_record", kRecordingVersion}, {"seed", start.seed}};
    if (start.clock) line["clock"] = *start.clock;
    // An empty store is left out; parseStart reads a missing key as an empty map.
    if (!start.store.empty()) {
        nlohmann::ordered_json store = nlohmann::ordered_json::object();
        for (const auto& [key, value] : start.store) {
            const std::string& name = key;  // a structured binding can't be captured by every compiler
            std::visit([&store, &name](const auto& v) { store[name] = v; }, value);
        }
        line["store"] = std::move(store);
    }
    return line;
}

RecordingStart parseStart(const Json& line) {
    if (!line.is_object() || !line.contains("corre_record"))
        bad(1, "not a recording: the first line must be {\"corre_record\":2,\"seed\":N}");
    if (line["corre_record"] != kRecordingVersion && line["corre_record"] != kRecordingVersionWithoutEnd)
        bad(1, "recording version " + line["corre_record"].dump() +
                   " is not known (this program reads versions " +
                   std::to_string(kRecordingVersionWithoutEnd) + " to " + std::to_string(kRecordingVersion) +
                   ")");
    RecordingStart start;
    if (!line.contains("seed") || !line["seed"].is_number_unsigned())
        bad(1, "'seed' must be a whole number of 0 or more");
    start.seed = line["seed"].get<std::uint64_t>();
    if (line.contains("clock")) {
        const Json& clock = line["clock"];
        // Parsed here only to test it; the text itself is kept. applyStart dereferences the parse
        // result without a check, so a clock that does not parse must stop here.
        if (!clock.is_string() || !engine::DateTime::parse(clock.get<std::string>()))
            bad(1, "'clock' must be a date and time \"yyyy-MM-ddTHH:mm:ss\"");
        start.clock = clock.get<std::string>();
    }
    if (line.contains("store")) {
        if (!line["store"].is_object()) bad(1, "'store' must be an object of keys and values");
        for (const auto& [key, value] : line["store"].items()) {
            if (value.is_string()) {
                start.store[key] = value.get<std::string>();
            } else if (fitsInt32(value)) {
                start.store[key] = value.get<std::int32_t>();
            } else {
                bad(1, "the stored value of '" + key + "' must be a 32-bit integer or a string");
            }
        }
    }
    return start;
}

}  // namespace

RecordingWriter::RecordingWriter(std::ostream& out, const RecordingStart& start) : out_(out) {
    out_ << startLine(start).dump() << '\n' << std::flush;
}

void RecordingWriter::write(const Json& command, std::uint64_t frame) {
    if (finished_) return;
    ++commands_;
    // The command is dumped without indentation so that it stays on one line, as parseRecording
    // needs. The replace handler turns bytes that are not UTF-8 into U+FFFD, where the default
    // would throw in mid-session.
    out_ << "{\"frame\":" << frame
         << ",\"command\":" << command.dump(-1, ' ', false, Json::error_handler_t::replace) << "}\n"
         << std::flush;
}

void RecordingWriter::finish() {
    if (finished_) return;
    finished_ = true;
    out_ << "{\"end\":{\"commands\":" << commands_ << "}}\n" << std::flush;
}

bool RecordingWriter::good() const {
    return out_.good();
}

Recording parseRecording(std::istream& in) {
    Recording recording;
    std::string text;
    std::size_t number = 0;
    bool started = false;
    bool needsEnd = false;
    std::optional<std::size_t> endLine;
    for (;;) {
        const LineRead read = readLine(in, text, false);
        if (read == LineRead::End) break;
        ++number;
        if (read == LineRead::TooLong)
            bad(number, "longer than " + std::to_string(kMaxLineBytes >> 20) + " MiB: not a recording");
        // Blank lines are skipped but already counted, so messages keep the file's own numbering.
        // The test stands before the end-line check, which lets blank lines follow the end line.
        if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
        if (endLine)
            bad(number, "the recording goes on after its end line (line " + std::to_string(*endLine) + ")");
        Json line;
        try {
            line = parseLine(text);
        } catch (const std::invalid_argument& e) {
            bad(number, e.what());
        }
        if (!started) {
            if (number != 1)
                bad(number, "not a recording: the first line must be {\"corre_record\":2,\"seed\":N}");
            recording.start = parseStart(line);
            needsEnd = line["corre_record"] == kRecordingVersion;
            started = true;
            continue;
        }
        // Only version 2 gives this line a meaning. In a version 1 recording it falls through to
        // the command check and is refused for having no frame.
        if (needsEnd && line.is_object() && line.size() == 1 && line.contains("end")) {
            const Json& end = line["end"];
            if (!end.is_object() || !end.contains("commands") || !end["commands"].is_number_unsigned())
                bad(number, "expected {\"end\":{\"commands\":N}}");
            // Catches commands lost in the middle: an end line that says 3 after only 2 commands
            // were read is refused.
            if (end["commands"].get<std::uint64_t>() != recording.commands.size())
                bad(number, "the end line counts " + end["commands"].dump() +
                                " commands, but the recording has " +
                                std::to_string(recording.commands.size()));
            endLine = number;
            continue;
        }
        if (!line.is_object() || !line.contains("frame") || !line["frame"].is_number_unsigned() ||
            !line.contains("command") || !line["command"].is_object())
            bad(number, "expected {\"frame\":N,\"command\":{...}}");
        recording.commands.push_back({line["frame"].get<std::uint64_t>(), line["command"], number});
    }
    // Asked first, since a failed read could otherwise be reported as an empty or truncated
    // recording.
    if (in.bad()) throw std::runtime_error("the recording could not be read");
    if (!started) throw std::runtime_error("the recording is empty");
    if (needsEnd && !endLine)
        throw std::runtime_error("the recording is truncated: it ends at line " + std::to_string(number) +
                                 " without its end line");
    return recording;
}

void applyStart(engine::Engine& engine, const RecordingStart& start) {
    for (const auto& [key, value] : start.store) {
        if (const auto* i = std::get_if<std::int32_t>(&value)) engine.store().setInt(key, *i);
        if (const auto* s = std::get_if<std::string>(&value)) engine.store().setString(key, *s);
    }
    if (start.clock) engine.clock().set(*engine::DateTime::parse(*start.clock));
}

// The frame is compared before the command is handled, so drift is reported at the first command
// it touches: after a 90-frame step at frame 0, the next entry must say 90. Commands before a
// failing one have already changed the engine. afterEach also runs for the command that asks to
// quit, as that test comes last.
void playBack(Driver& driver, engine::Engine& engine, const Recording& recording,
              const std::function<void()>& afterEach) {
    for (const RecordedCommand& entry : recording.commands) {
        const std::uint64_t now = engine.time().frameCount();
        if (entry.frame != now)
            bad(entry.line, "the command was recorded at frame " + std::to_string(entry.frame) +
                                ", but the replay is at frame " + std::to_string(now));
        const Json answer = driver.handle(entry.command);
        if (!answer.value("ok", false))
            bad(entry.line, "the command was refused: " + answer.value("error", ""));
        if (afterEach) afterEach();
        if (driver.quitRequested()) return;
    }
}

}  // namespace automation
