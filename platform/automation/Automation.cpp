// The automation driver's core: it reads one line at a time (refusing a line too long unread and
// a value nested too deep), parses it as a JSON command, looks its op up in the op table and
// answers {"ok":true,...} or {"ok":false,"error":...} on one line. It also runs the loop over a
// stream and tells the recorder which commands change the game. The ops themselves live by family
// in ObjectOps.cpp (objects and fields), InputOps.cpp (frames, scenes and input) and StateOps.cpp
// (store, log, random numbers, clock, time, notifications, quit).
#include "platform/automation/Automation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <istream>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "engine/SceneObject.h"
#include "engine/Sprite.h"
#include "engine/UI.h"
#include "platform/automation/CommandArgs.h"

namespace automation {

using namespace detail;

namespace {

// The answer to a command that was carried out: "ok" plus the op's fields.
Json okAnswer(Json fields) {
    Json answer = Json::object();
    if (fields.is_object()) {
        answer = std::move(fields);
    } else if (!fields.is_null()) {
        // A plain value needs a key to sit in an answer object: 5 becomes {"value":5,"ok":true}. A
        // null adds nothing, which leaves just "ok".
        answer["value"] = std::move(fields);
    }
    // Set last, so it overrides an "ok" that an op may have put among its own fields.
    answer["ok"] = true;
    return answer;
}

Json errorAnswer(std::string_view message) {
    return Json{{"ok", false}, {"error", message}};
}

// A parse error's message without the library's "[json.exception...] " prefix.
std::string parseMessage(const char* what) {
    std::string_view text = what;
    const auto end = text.find("] ");
    // Cuts only when the text opens with a bracket, so a "] " further on in an ordinary message
    // stays. "[json.exception.parse_error.101] parse error" becomes "parse error".
    if (!text.empty() && text.front() == '[' && end != std::string_view::npos) text.remove_prefix(end + 2);
    return std::string(text);
}

}  // namespace

// Works on the stream buffer directly, one character at a time, so that the length limit applies
// while reading. The stream's own state is not updated that way, which is why the end-of-file bit
// is set by hand.
LineRead readLine(std::istream& in, std::string& line, bool skipRest) {
    line.clear();
    std::streambuf* buffer = in.rdbuf();
    // An end of file noted by an earlier call makes the next one stop here without touching the
    // buffer.
    if (buffer == nullptr || !in.good()) return LineRead::End;
    using Traits = std::streambuf::traits_type;
    // Tells an empty line from the end of input: a lone line break gives Line with an empty
    // string, and no character at all gives End. A last line without a line break still counts as
    // a line.
    bool any = false;
    for (;;) {
        const int c = buffer->sbumpc();
        if (Traits::eq_int_type(c, Traits::eof())) {
            in.setstate(std::ios::eofbit);
            if (!any) return LineRead::End;
            break;
        }
        any = true;
        if (c == '\n') break;
        // Tested before the character is added, so exactly kMaxLineBytes fit and one more is
        // refused. A '\r' before the line break counts towards the limit, as it is removed only at
        // the end.
        if (line.size() >= kMaxLineBytes) {
            line.clear();
            // clear keeps the capacity; this asks for the up to 16 MiB to be given back, since
            // callers reuse the string.
            line.shrink_to_fit();
            // Without skipRest the stream stays in the middle of the long line, and another call
            // would take the remainder for a line of its own.
            if (skipRest) {
                int rest = 0;
                do {
                    rest = buffer->sbumpc();
                } while (!Traits::eq_int_type(rest, Traits::eof()) && rest != '\n');
                // The answer is still TooLong when the input ends inside the long line; the bit
                // makes the following call return End.
                if (Traits::eq_int_type(rest, Traits::eof())) in.setstate(std::ios::eofbit);
            }
            return LineRead::TooLong;
        }
        line.push_back(Traits::to_char_type(c));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return LineRead::Line;
}

Json parseLine(std::string_view text) {
    // The callback sees the depth of every value as it starts; the parser itself keeps its stack on
    // the heap, so refusing here stops a deep value before anything recursive touches it.
    const auto limitDepth = [](int depth, Json::parse_event_t event, Json&) {
        // The outermost value starts at depth 0, so 256 nested arrays pass with depths 0 to 255
        // and the 257th is refused.
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= kMaxNesting)
            fail("nested deeper than " + std::to_string(kMaxNesting) + " levels");
        // Returning false would silently drop the value from the result.
        return true;
    };
    try {
        // The depth refusal is a std::invalid_argument and not a Json::exception, so it passes the
        // handler below with its message unchanged.
        return Json::parse(text.begin(), text.end(), limitDepth);
    } catch (const Json::exception& e) {
        // Parse errors, and numbers beyond the range of a double ("number overflow parsing ...").
        fail("not JSON: " + parseMessage(e.what()));
    }
}

// The driver keeps a reference to the engine, and the stored functions hold it as well, so the
// engine has to outlive the driver.
Driver::Driver(engine::Engine& engine)
    : engine_(engine), frameRunner_([&engine](double dt) { engine.frame(dt); }) {
    engine_.log().setCapture(true);
    auto add = [this](std::string name, Json (Driver::*fn)(const Json&), Effect effect) {
        // Wraps the member function in a closure over this, giving built-in ops the same form as
        // those from addOp. The closures point at this very object, so a copied driver would run
        // its ops on the original.
        ops_[std::move(name)] = {[this, fn](const Json& command) { return (this->*fn)(command); }, effect};
    };
    add("step", &Driver::step, Effect::ChangesGame);
    add("load", &Driver::load, Effect::ChangesGame);
    add("press", &Driver::press, Effect::ChangesGame);
    add("touches", &Driver::touches, Effect::ChangesGame);
    add("find", &Driver::find, Effect::Query);
    add("get", &Driver::get, Effect::Query);
    add("set", &Driver::set, Effect::ChangesGame);
    add("call", &Driver::call, Effect::ChangesGame);
    add("object", &Driver::objectAt, Effect::Query);
    add("store", &Driver::store, Effect::ChangesGame);  // "get" and "has" are queries: see changesGame
    add("log", &Driver::log, Effect::Query);
    add("random", &Driver::random, Effect::ChangesGame);
    add("clock", &Driver::clock, Effect::ChangesGame);
    add("time", &Driver::time, Effect::Query);
    // Quitting ends the session but does nothing to the game, so as a Query it stays out of
    // recordings.
    add("quit", &Driver::quit, Effect::Query);
    add("type", &Driver::type, Effect::ChangesGame);
    add("notifications", &Driver::notifications, Effect::Query);
}

// Needs the engine to be alive still, and turns capture off whatever its state was before the
// driver was made.
Driver::~Driver() {
    engine_.log().setCapture(false);
}

void Driver::addOp(std::string name, Op op, Effect effect) {
    // Checked first because the assignment below would replace an existing entry without notice.
    // The built-in ops are registered by the constructor, so their names are taken from the start.
    if (ops_.count(name) != 0)
        throw std::invalid_argument("there is an op named " + inQuotes(name) + " already");
    ops_[std::move(name)] = {std::move(op), effect};
}

void Driver::setFrameRunner(std::function<void(double)> runner) {
    // An empty runner restores the default. step calls frameRunner_ without testing it, and
    // calling an empty std::function throws, so it must hold something at all times.
    if (runner) {
        frameRunner_ = std::move(runner);
    } else {
        frameRunner_ = [this](double dt) { engine_.frame(dt); };
    }
}

// An empty recorder switches recording off, as handle tests for one before calling it.
void Driver::setRecorder(Recorder recorder) {
    recorder_ = std::move(recorder);
}

std::string Driver::handleLine(std::string_view line) {
    // A blank line is answered too, which keeps answers and input lines in step for a client that
    // counts them.
    if (line.find_first_not_of(" \t\r") == std::string_view::npos)
        return format(errorAnswer("empty line: expected a JSON object"));
    Json command;
    try {
        command = parseLine(line);
    } catch (const std::invalid_argument& e) {
        // parseLine reports its refusals as std::invalid_argument; handle does its own catching,
        // so it is called outside the try.
        return format(errorAnswer(e.what()));
    }
    return format(handle(command));
}

Json Driver::handle(const Json& command) {
    try {
        if (!command.is_object()) fail("a command must be a JSON object");
        const std::string name = requireString(command, "op");
        const auto it = ops_.find(name);
        if (it == ops_.end()) {
            // These belong to the window front end; a headless session has nothing to show or click.
            if (name == "screenshot" || name == "click" || name == "focus")
                fail(inQuotes(name) + " needs the window: run corre --automation without --headless");
            fail("unknown op " + inQuotes(name));
        }
        const std::uint64_t frame = engine_.time().frameCount();
        // An op may run game code (a component's operation, a field's setter): it runs as this
        // engine's, whatever other engine the program has.
        engine::Engine::Running running(engine_);
        Json answer = okAnswer(it->second.op(command));
        if (recorder_ && changesGame(it->second, command)) recorder_(command, frame);
        return answer;
    } catch (const std::exception& e) {
        return errorAnswer(e.what());
    }
}

// Writes "ok" by hand and the remaining fields after it, so it comes first whatever order the JSON
// object keeps its keys in. Anything that is not an object is printed as {"ok":false}.
std::string Driver::format(const Json& answer) {
    const bool ok = answer.is_object() && answer.value("ok", false);
    Json rest = answer.is_object() ? answer : Json::object();
    rest.erase("ok");
    // An indent of -1 keeps the output on one line, and line breaks inside strings are escaped.
    // The replace handler substitutes invalid UTF-8, where the default would throw.
    const std::string fields = rest.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string out = ok ? "{\"ok\":true" : "{\"ok\":false";
    // No fields print as "{}", which is two characters. Otherwise the opening brace is dropped and
    // the closing one kept: {"frame":5} becomes {"ok":true,"frame":5}.
    if (fields.size() > 2) {
        out += ',';
        out.append(fields, 1, std::string::npos);
    } else {
        out += '}';
    }
    return out;
}

std::string Driver::tooLongAnswer() {
    // Shifting right by 20 turns bytes into MiB: 16777216 becomes 16.
    return format(
        errorAnswer("line longer than " + std::to_string(kMaxLineBytes >> 20) + " MiB: refused unread"));
}

int Driver::runLoop(std::istream& in, std::ostream& out) {
    std::string line;
    // The flag is tested after the answer has been written, so "quit" itself still gets its
    // answer.
    while (!quit_) {
        // Asking for the rest to be skipped keeps the tail of a refused line from being run as the
        // next command.
        const LineRead read = readLine(in, line, true);
        if (read == LineRead::End) break;
        if (read == LineRead::TooLong) {
            out << tooLongAnswer() << '\n' << std::flush;
            continue;
        }
        // Flushed each time because a client may wait for this answer before it sends more.
        out << handleLine(line) << '\n' << std::flush;
    }
    return 0;
}

// Decides whether handle records a command. Relies on handle having checked that "op" is there,
// since indexing a const JSON object with an absent key is not allowed.
bool Driver::changesGame(const Entry& entry, const Json& command) const {
    if (entry.effect == Effect::Query) return false;
    // store is registered as changing the game for the sake of set and delete; its reading actions
    // are sorted out here. A delete counts even if the key did not exist.
    if (command["op"] == "store") {
        const Json* action = member(command, "action");
        return action && (*action == "set" || *action == "delete");
    }
    // The constructor registers no "ads"; this case serves an op of that name added through addOp.
    // One of the keys being present is enough, whatever its value.
    if (command["op"] == "ads") {
        // Asking for the state alone changes nothing.
        for (const char* key : {"mode", "queue", "deliver"})
            if (member(command, key)) return true;
        return false;
    }
    return true;
}

}  // namespace automation
