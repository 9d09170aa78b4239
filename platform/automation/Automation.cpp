/*
 * Carries out JSON commands on a running engine and answers each with a JSON object. runLoop takes
 * lines from readLine; handleLine parses them and passes the command to handle, which finds the op
 * by name in ops_, runs it and wraps the result. Ops refuse bad input by throwing, and handle
 * turns the exception into an error answer, so ops contain no answer formatting of their own. Ops
 * that name a target share objectFrom and componentOf, and get, set and call then reach the
 * component through the field table its describe fills. Commands that change the game go on to the
 * recorder once they have succeeded.
 */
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

namespace automation {

namespace {

using engine::Component;
using engine::SceneObject;

// Being noreturn lets a caller use a pointer right after its null check, and lets a function with
// a result end in a call to this one.
[[noreturn]] void fail(const std::string& message) {
    throw std::invalid_argument(message);
}

std::string inQuotes(std::string_view name) {
    return "'" + std::string(name) + "'";
}

// The pointer leads into command, so it must not outlive it. Null means the key is absent; a key
// given as JSON null yields a pointer, and the type checks of the callers then refuse it.
const Json* member(const Json& command, const char* key) {
    const auto it = command.find(key);
    return it == command.end() ? nullptr : &*it;
}

std::string requireString(const Json& command, const char* key) {
    const Json* v = member(command, key);
    if (!v) fail("missing " + inQuotes(key));
    if (!v->is_string()) fail(inQuotes(key) + " must be a string");
    return v->get<std::string>();
}

// Whole means written as an integer: 60 passes, while 60.0 is held as a floating-point number and
// is refused.
std::int64_t integerValue(const Json& v, const char* key) {
    if (!v.is_number_integer()) fail(inQuotes(key) + " must be a whole number");
    // An unsigned value above the signed maximum would turn negative in the conversion below:
    // 9223372036854775808 would be read as -9223372036854775808.
    if (v.is_number_unsigned() &&
        v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        fail(inQuotes(key) + " is out of range");
    return v.get<std::int64_t>();
}

std::int64_t requireInteger(const Json& command, const char* key) {
    const Json* v = member(command, key);
    if (!v) fail("missing " + inQuotes(key));
    return integerValue(*v, key);
}

// Integers count as numbers too, so 1 is read as 1.0.
double numberValue(const Json& v, const char* key) {
    if (!v.is_number()) fail(inQuotes(key) + " must be a number");
    return v.get<double>();
}

// press searches this table by exact, case-sensitive name. Its error message spells the names out
// by hand, so a new entry here has to be added there as well.
struct KeyName {
    std::string_view name;
    engine::Key key;
};
constexpr KeyName kKeys[] = {
    {"Escape", engine::Key::Escape}, {"Space", engine::Key::Space},         {"Up", engine::Key::Up},
    {"Enter", engine::Key::Enter},   {"Backspace", engine::Key::Backspace}, {"F11", engine::Key::F11}};

// Limits a single step command. At the default 1/60 second a frame the limit is still about 46
// hours of game time.
constexpr std::int64_t kMaxStepFrames = 10'000'000;
// About 190 years: far beyond any countdown of the game, well inside the clock's range.
constexpr std::int64_t kMaxClockMinutes = 100'000'000;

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
        // Read before the op runs, because step moves the count on. A step of 60 that arrives at
        // frame 100 is recorded at 100, the point where a replay has to issue it.
        const std::uint64_t frame = engine_.time().frameCount();
        Json answer = okAnswer(it->second.op(command));
        // An op that throws never gets here, so refused commands are not recorded.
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

// --- References -----------------------------------------------------------------------------------

Json Driver::reference(const SceneObject* object) const {
    // An object waiting to be destroyed is treated as gone already and answered as null.
    if (!object || object->destroyPending()) return nullptr;
    const engine::Vec3 p = object->position();
    Json components = Json::array();
    for (const auto& c : object->components())
        components.push_back(std::string(c->className()));
    Json ref = {{"id", object->id()},
                {"name", object->name()},
                {"path", object->path()},
                {"active", object->activeInHierarchy()},
                {"tag", object->tag()},
                {"position", Json::array({p.x, p.y, p.z})},
                {"components", std::move(components)}};
    // From here on, fields appear only if the object carries the matching component, so a client
    // has to test for them.
    if (const auto* text = object->getComponent<engine::Text>()) ref["text"] = text->text;
    if (const auto* image = object->getComponent<engine::Image>()) {
        // This is the state of the Image component, whereas "active" above is about the object.
        ref["enabled"] = image->enabled();
        ref["color"] = Json::array({image->color.r, image->color.g, image->color.b, image->color.a});
        ref["fillAmount"] = image->fillAmount;
        ref["picture"] = image->picture;
    }
    if (const auto* button = object->getComponent<engine::Button>())
        ref["interactable"] = button->interactable;
    if (const auto* sprite = object->getComponent<engine::SpriteRenderer>()) ref["visible"] = sprite->visible;
    return ref;
}

Json Driver::expandReferences(const Json& value) const {
    if (value.is_object()) {
        // Only an object whose single key is "$object" counts as a reference. With further keys
        // beside it, it is walked like ordinary data.
        if (value.size() == 1 && value.contains("$object")) {
            const Json& id = value["$object"];
            // An id that is not a non-negative integer, or that finds no object, gives null, so a
            // reference to something gone does not make the whole answer fail.
            return id.is_number_unsigned() ? reference(engine_.findObjectById(id.get<std::uint64_t>()))
                                           : Json();
        }
        Json out = Json::object();
        for (const auto& [key, item] : value.items())
            out[key] = expandReferences(item);
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& item : value)
            out.push_back(expandReferences(item));
        return out;
    }
    return value;
}

// A path, or an object reference as answered before ({"id": n, ...}) or written by hand ({"path": p}).
SceneObject& Driver::objectFrom(const Json& where, std::string_view what) const {
    if (where.is_string()) {
        const std::string path = where.get<std::string>();
        if (SceneObject* o = engine_.findObject(path)) return *o;
        fail("no live object at path " + inQuotes(path));
    }
    if (where.is_object()) {
        // The id is preferred to the path. If no object has that id the command fails, even when
        // the path beside it would lead to some other object.
        if (const Json* id = member(where, "id")) {
            if (!id->is_number_unsigned())
                fail("the 'id' of " + std::string(what) + " must be a whole number");
            if (SceneObject* o = engine_.findObjectById(id->get<std::uint64_t>())) return *o;
            fail("no live object with id " + std::to_string(id->get<std::uint64_t>()));
        }
        // The recursion goes one level deep at most, as it passes a string and the first branch
        // handles that.
        if (const Json* path = member(where, "path"); path && path->is_string())
            return objectFrom(*path, what);
    }
    fail(std::string(what) + " must be an object path or an object reference");
}

// Lets a reference from an earlier answer be handed back as a method argument. Any object with an
// "id" or "path" is taken for one and must lead to a live object; other values, and those already
// in "$object" form, pass unchanged. Values nested inside an argument are not looked at.
Json Driver::objectArgument(const Json& arg) const {
    if (!arg.is_object() || arg.contains("$object") || !(arg.contains("id") || arg.contains("path")))
        return arg;
    return engine::objectRefJson(&objectFrom(arg, "an argument"));
}

Component& Driver::componentOf(const Json& command) const {
    const std::string name = requireString(command, "component");
    if (const Json* where = member(command, "object")) {
        const SceneObject& object = objectFrom(*where, "'object'");
        // Matches by the address of the owning object. If it carries several components of that
        // name, the first in the engine's list is used.
        for (Component* c : engine_.componentsNamed(name))
            if (&c->object() == &object) return *c;
        fail("object " + inQuotes(object.path()) + " has no component " + inQuotes(name));
    }
    // Without 'object' the first component in the engine's list is taken, so the answer is
    // unambiguous only where there is a single one.
    const auto all = engine_.componentsNamed(name);
    if (all.empty()) fail("no live object has a component " + inQuotes(name));
    return *all.front();
}

// --- Ops ------------------------------------------------------------------------------------------

Json Driver::step(const Json& command) {
    std::int64_t frames = 1;
    double dt = 1.0 / 60.0;
    if (const Json* v = member(command, "frames")) frames = integerValue(*v, "frames");
    // Zero frames is allowed: nothing runs, and the answer gives the current frame and time.
    if (frames < 0 || frames > kMaxStepFrames)
        fail("'frames' must be from 0 to " + std::to_string(kMaxStepFrames));
    if (const Json* v = member(command, "dt")) dt = numberValue(*v, "dt");
    // Written as a negated range so that a NaN, which fails any comparison, is refused too.
    if (!(dt >= 0 && dt <= 1)) fail("'dt' must be from 0 to 1 (seconds a frame)");
    for (std::int64_t i = 0; i < frames; ++i)
        frameRunner_(dt);
    return {{"frame", engine_.time().frameCount()}, {"time", engine_.time().timePrecise()}};
}

Json Driver::load(const Json& command) {
    const std::int64_t index = requireInteger(command, "scene");
    // The range is tested before the cast, and the order of the conditions matters: 4294967296 cut
    // down to 32 bits would be 0 and would load scene 0.
    if (index < std::numeric_limits<int>::min() || index > std::numeric_limits<int>::max() ||
        !engine_.hasScene(static_cast<int>(index)))
        fail("there is no scene with index " + std::to_string(index));
    engine_.loadScene(static_cast<int>(index));
    return nullptr;
}

Json Driver::press(const Json& command) {
    const Json* button = member(command, "button");
    const Json* key = member(command, "key");
    // The two tests are equal when both keys are given or both are missing, so this lets through
    // exactly one of them.
    if ((button == nullptr) == (key == nullptr))
        fail("give either 'button' (e.g. \"Jump\") or 'key' (e.g. \"Escape\")");
    if (button) {
        engine_.input().pressButton(requireString(command, "button"));
        return nullptr;
    }
    const std::string name = requireString(command, "key");
    for (const auto& k : kKeys) {
        if (k.name == name) {
            engine_.input().pressKey(k.key);
            return nullptr;
        }
    }
    fail("unknown key " + inQuotes(name) + " (keys: Escape, Space, Up, Enter, Backspace, F11)");
}

Json Driver::touches(const Json& command) {
    const std::int64_t count = requireInteger(command, "count");
    if (count < 0 || count > std::numeric_limits<int>::max()) fail("'count' must be 0 or more");
    engine_.input().setTouchCount(static_cast<int>(count));
    return nullptr;
}

Json Driver::find(const Json& command) {
    const std::string name = requireString(command, "component");
    std::vector<SceneObject*> carriers;
    for (Component* c : engine_.componentsNamed(name))
        carriers.push_back(&c->object());
    // Sorting puts an object that carries the component twice next to itself, which unique needs,
    // and makes the order independent of the engine's list. Ids 7, 3, 7 are answered as 3, 7.
    std::sort(carriers.begin(), carriers.end(), [](auto* a, auto* b) { return a->id() < b->id(); });
    carriers.erase(std::unique(carriers.begin(), carriers.end()), carriers.end());
    Json objects = Json::array();
    for (SceneObject* o : carriers)
        objects.push_back(reference(o));
    return {{"objects", std::move(objects)}};
}

Json Driver::get(const Json& command) {
    Component& c = componentOf(command);
    const std::string field = requireString(command, "field");
    // Belongs to the component itself, not its table, and is handled first, so a table field of
    // the same name could not be reached.
    if (field == "enabled") return {{"value", c.enabled()}};
    engine::FieldTable table;
    c.describe(table);
    // Points into the local table, which therefore has to live until the getter has run.
    const auto* f = table.findField(field);
    if (!f) fail(std::string(c.className()) + " has no field " + inQuotes(field));
    if (!f->get) fail("field " + inQuotes(field) + " of " + std::string(c.className()) + " is write-only");
    // Object references in the value are replaced by full descriptions, so a client need not look
    // each one up.
    return {{"value", expandReferences(f->get())}};
}

Json Driver::set(const Json& command) {
    Component& c = componentOf(command);
    const std::string field = requireString(command, "field");
    const Json* value = member(command, "value");
    if (!value) fail("missing 'value'");
    const std::string owner = "field " + inQuotes(field) + " of " + std::string(c.className());
    if (field == "enabled") {
        if (!value->is_boolean()) fail(owner + ": expected a boolean");
        c.setEnabled(value->get<bool>());
        return nullptr;
    }
    engine::FieldTable table;
    c.describe(table);
    const auto* f = table.findField(field);
    if (!f) fail(std::string(c.className()) + " has no field " + inQuotes(field));
    if (!f->set) fail(owner + " is read-only");
    try {
        // The setter judges the value's type and range itself; whatever it throws is passed on
        // with the field and class name in front.
        f->set(*value);
    } catch (const std::exception& e) {
        fail(owner + ": " + e.what());
    }
    return nullptr;
}

Json Driver::call(const Json& command) {
    Component& c = componentOf(command);
    const std::string method = requireString(command, "method");
    Json args = Json::array();
    // Leaving out 'args' is the same as giving an empty array.
    if (const Json* given = member(command, "args")) {
        if (!given->is_array()) fail("'args' must be an array");
        for (const Json& arg : *given)
            args.push_back(objectArgument(arg));
    }
    engine::FieldTable table;
    c.describe(table);
    const auto* m = table.findMethod(method);
    // Put together before the call, so the error path reads nothing from the component afterwards.
    const std::string owner = std::string(c.className()) + "." + method;
    if (!m) fail(std::string(c.className()) + " has no operation " + inQuotes(method));
    Json result;
    try {
        result = m->call(args);
    } catch (const std::exception& e) {
        fail(owner + ": " + e.what());
    }
    // A method without a result is answered with "ok" alone instead of a null "value".
    if (result.is_null()) return nullptr;
    return {{"value", expandReferences(result)}};
}

Json Driver::objectAt(const Json& command) {
    const std::string path = requireString(command, "path");
    return {{"object", reference(&objectFrom(path, "'path'"))}};
}

Json Driver::store(const Json& command) {
    const std::string action = requireString(command, "action");
    const std::string key = requireString(command, "key");
    std::string type;
    if (member(command, "type")) {
        type = requireString(command, "type");
        if (type != "int" && type != "string") fail("'type' must be \"int\" or \"string\"");
    }
    engine::Store& s = engine_.store();
    if (action == "get") {
        Json value;
        if (const auto raw = s.raw(key)) {
            // With a 'type' given, a value stored as the other type is answered as null, just like
            // an absent key: 5 stored as an integer reads as null for "string".
            if (const auto* i = std::get_if<std::int32_t>(&*raw); i && type != "string") value = *i;
            if (const auto* t = std::get_if<std::string>(&*raw); t && type != "int") value = *t;
        }
        return {{"value", value}};
    }
    if (action == "has") return {{"exists", s.has(key)}};
    if (action == "delete") {
        s.remove(key);
        return nullptr;
    }
    if (action != "set") fail("unknown store action " + inQuotes(action) + " (get, set, has, delete)");
    const Json* value = member(command, "value");
    if (!value) fail("missing 'value'");
    // Without a 'type' the value decides. Anything but a string becomes "int", so 2.5 or true is
    // then refused by integerValue.
    if (type.empty()) type = value->is_string() ? "string" : "int";
    if (type == "string") {
        if (!value->is_string()) fail("'value' must be a string for type \"string\"");
        s.setString(key, value->get<std::string>());
        return nullptr;
    }
    const std::int64_t n = integerValue(*value, "value");
    // Checked before narrowing, as 3000000000 would otherwise be stored as -1294967296.
    if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
        fail("'value' does not fit a 32-bit integer");
    s.setInt(key, static_cast<std::int32_t>(n));
    return nullptr;
}

Json Driver::log(const Json&) {
    Json lines = Json::array();
    for (const auto& line : engine_.log().takeCaptured())
        lines.push_back(
            {{"level", line.level == engine::LogLevel::Error ? "error" : "info"}, {"text", line.text}});
    return {{"lines", std::move(lines)}};
}

Json Driver::random(const Json& command) {
    const Json* values = member(command, "values");
    if (!values) fail("missing 'values'");
    if (!values->is_array()) fail("'values' must be an array of numbers");
    // Gathered in full before queueing, so one bad element refuses the command with nothing
    // queued.
    std::vector<double> numbers;
    for (const Json& v : *values)
        numbers.push_back(numberValue(v, "values"));
    engine_.random().queue(numbers);
    return {{"queued", engine_.random().queued()}};
}

Json Driver::clock(const Json& command) {
    const Json* at = member(command, "set");
    const Json* minutes = member(command, "advance_minutes");
    if (!at && !minutes) fail("give 'set' (\"yyyy-MM-ddTHH:mm:ss\") or 'advance_minutes'");
    std::optional<engine::DateTime> moment;
    if (at) {
        const std::string text = requireString(command, "set");
        moment = engine::DateTime::parse(text);
        if (!moment) fail("'set' must be a date and time \"yyyy-MM-ddTHH:mm:ss\", not " + inQuotes(text));
    }
    const double by = minutes ? numberValue(*minutes, "advance_minutes") : 0;
    // Both arguments are checked before the clock is touched, so a refused command leaves it as it
    // was. The negated form also refuses a NaN.
    if (!(std::abs(by) <= kMaxClockMinutes))
        fail("'advance_minutes' must be from -" + std::to_string(kMaxClockMinutes) + " to " +
             std::to_string(kMaxClockMinutes));
    // Setting comes before advancing, so both can be combined: noon with 90 minutes gives 13:30. A
    // negative number of minutes goes back.
    if (moment) engine_.clock().set(*moment);
    if (minutes) engine_.clock().advanceMinutes(by);
    return {{"now", engine_.clock().now().format()}};
}

Json Driver::time(const Json&) {
    return {{"timeScale", engine_.time().timeScale()},
            {"gameTime", engine_.time().timePrecise()},
            {"frame", engine_.time().frameCount()}};
}

Json Driver::type(const Json& command) {
    const Json* where = member(command, "object");
    if (!where) fail("give 'object': the path of a text input field");
    SceneObject& object = objectFrom(*where, "'object'");
    auto* field = object.getComponent<engine::InputField>();
    if (!field) fail("object " + inQuotes(object.path()) + " has no InputField");
    // 'text' may be left out, so that "end" alone can finish an edit without typing anything.
    const std::string text = member(command, "text") ? requireString(command, "text") : std::string();
    bool end = false;
    if (const Json* e = member(command, "end")) {
        if (!e->is_boolean()) fail("'end' must be true or false");
        end = e->get<bool>();
    }
    // As the keyboard types: nothing reaches a field that is not shown or cannot be edited.
    if (!field->running() || !field->interactable)
        fail("the text input field at " + inQuotes(object.path()) + " is not shown or cannot be edited");
    field->type(text);
    // Copied before endEdit, so the answer shows the text as typed even if ending the edit changes
    // the field.
    const std::string typed = field->text;
    if (end) field->endEdit();
    return {{"text", typed}, {"ended", end}};
}

Json Driver::notifications(const Json&) {
    Json list = Json::array();
    // Lists shown and still pending entries alike; "shown" tells them apart.
    for (const auto& n : engine_.notifications().entries())
        list.push_back({{"title", n.content.title},
                        {"text", n.content.text},
                        {"due", n.due.format()},
                        {"shown", n.shown}});
    return {{"notifications", std::move(list)}};
}

Json Driver::quit(const Json&) {
    // Just sets a flag. runLoop leaves after writing the answer, and other front ends can ask
    // quitRequested.
    quit_ = true;
    return nullptr;
}

}  // namespace automation
