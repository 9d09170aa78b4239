#pragma once
// The automation driver: a line-based JSON interface to a running engine (docs/automation.md).
//
// Each input line holds one JSON object, a command such as {"op":"step","frames":60}; each is
// answered with exactly one JSON object on one line: {"ok":true,...} or {"ok":false,"error":"..."}.
// Time advances only through "step". The driver knows the game only by component class names and
// their field tables (FieldTable.h), so it works with any scene content.
//
// Front ends extend it: addOp adds an op of their own, setFrameRunner replaces how "step" runs a
// frame (a window front end draws after each one), setRecorder sees every command that changes the
// game (recordings).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>

#include "engine/Engine.h"
#include "engine/FieldTable.h"

namespace automation {

using Json = engine::Json;

// What one line may bring in. A longer line is refused unread; deeper nesting of arrays and objects
// is refused before anything walks it (copying or printing a value recurses once per level).
inline constexpr std::size_t kMaxLineBytes = std::size_t{16} << 20;
inline constexpr int kMaxNesting = 256;

enum class LineRead { Line, TooLong, End };
// Reads the next line (without its line break, nor a '\r' before it) into `line`. End: nothing was
// left. TooLong: more than kMaxLineBytes came before the line break; `line` holds nothing of it and,
// when skipRest is set, the stream has been read up to and including the line break.
LineRead readLine(std::istream& in, std::string& line, bool skipRest);

// Parses one line of JSON. Throws std::invalid_argument with a message for the answer when the text
// is not JSON, holds a number beyond the range of a double, or nests deeper than kMaxNesting.
Json parseLine(std::string_view text);

class Driver {
  public:
    // Whether an op changes the game (and so belongs in a recording) or only looks at it.
    enum class Effect { Query, ChangesGame };
    // An op gets the whole command and returns the answer's fields: null for none, an object whose
    // members go into the answer, or any other value, answered as "value". Throwing
    // std::invalid_argument or std::runtime_error answers {"ok":false,"error":what()}.
    using Op = std::function<Json(const Json& command)>;
    // Called after each command that changed the game and was answered ok, with the number of
    // frames that had run when it came.
    using Recorder = std::function<void(const Json& command, std::uint64_t frame)>;

    // Turns on capturing of the engine log (for "log"); echoing to standard error stays as it is.
    explicit Driver(engine::Engine& engine);
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // One input line in, one answer line out (without a line break).
    std::string handleLine(std::string_view line);
    // One parsed command in, its answer object out ("ok" and the answer's fields, or "error").
    Json handle(const Json& command);
    // The answer as one line, "ok" first.
    static std::string format(const Json& answer);
    // The answer to a line longer than kMaxLineBytes (readLine's TooLong).
    static std::string tooLongAnswer();

    // "quit" was answered.
    bool quitRequested() const { return quit_; }

    // Adds an op; throws std::invalid_argument when an op of that name exists already.
    void addOp(std::string name, Op op, Effect effect = Effect::ChangesGame);
    // How "step" runs one frame of dt seconds; by default engine.frame(dt).
    void setFrameRunner(std::function<void(double dt)> runner);
    void setRecorder(Recorder recorder);

    // Reads lines until end of input or "quit", answering each on `out` and flushing after each.
    // Returns the exit code: 0.
    int runLoop(std::istream& in, std::ostream& out);

    // The reference of an object as answered ({"id","name","path",...}), null for none.
    Json reference(const engine::SceneObject* object) const;
    // The value with every {"$object": id} inside it replaced by that object's reference.
    Json expandReferences(const Json& value) const;

  private:
    struct Entry {
        Op op;
        Effect effect;
    };

    Json step(const Json& command);
    Json load(const Json& command);
    Json press(const Json& command);
    Json touches(const Json& command);
    Json find(const Json& command);
    Json get(const Json& command);
    Json set(const Json& command);
    Json call(const Json& command);
    Json objectAt(const Json& command);
    Json store(const Json& command);
    Json log(const Json& command);
    Json random(const Json& command);
    Json clock(const Json& command);
    Json time(const Json& command);
    Json quit(const Json& command);
    Json type(const Json& command);
    Json notifications(const Json& command);

    engine::SceneObject& objectFrom(const Json& where, std::string_view what) const;
    engine::Component& componentOf(const Json& command) const;
    Json objectArgument(const Json& arg) const;
    bool changesGame(const Entry& entry, const Json& command) const;

    engine::Engine& engine_;
    std::map<std::string, Entry, std::less<>> ops_;
    std::function<void(double)> frameRunner_;
    Recorder recorder_;
    bool quit_ = false;
};

}  // namespace automation
