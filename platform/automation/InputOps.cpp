// The automation ops that drive the game as a player would: step (frames of a given length),
// load (a scene), press (a button or a key), touches (the count of fingers on the screen) and type
// (text into a shown input field).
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
using engine::Component;
using engine::SceneObject;

namespace {

struct KeyName {
    std::string_view name;
    engine::Key key;
};
constexpr KeyName kKeys[] = {
    {"Escape", engine::Key::Escape}, {"Space", engine::Key::Space},         {"Up", engine::Key::Up},
    {"Enter", engine::Key::Enter},   {"Backspace", engine::Key::Backspace}, {"F11", engine::Key::F11}};

constexpr std::int64_t kMaxStepFrames = 10'000'000;

}  // namespace

Json Driver::step(const Json& command) {
    std::int64_t frames = 1;
    double dt = 1.0 / 60.0;
    if (const Json* v = member(command, "frames")) frames = integerValue(*v, "frames");
    if (frames < 0 || frames > kMaxStepFrames)
        fail("'frames' must be from 0 to " + std::to_string(kMaxStepFrames));
    if (const Json* v = member(command, "dt")) dt = numberValue(*v, "dt");
    if (!(dt >= 0 && dt <= 1)) fail("'dt' must be from 0 to 1 (seconds a frame)");
    for (std::int64_t i = 0; i < frames; ++i)
        frameRunner_(dt);
    return {{"frame", engine_.time().frameCount()}, {"time", engine_.time().timePrecise()}};
}

Json Driver::load(const Json& command) {
    const std::int64_t index = requireInteger(command, "scene");
    if (index < std::numeric_limits<int>::min() || index > std::numeric_limits<int>::max() ||
        !engine_.hasScene(static_cast<int>(index)))
        fail("there is no scene with index " + std::to_string(index));
    engine_.loadScene(static_cast<int>(index));
    return nullptr;
}

Json Driver::press(const Json& command) {
    const Json* button = member(command, "button");
    const Json* key = member(command, "key");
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

Json Driver::type(const Json& command) {
    const Json* where = member(command, "object");
    if (!where) fail("give 'object': the path of a text input field");
    SceneObject& object = objectFrom(*where, "'object'");
    auto* field = object.getComponent<engine::InputField>();
    if (!field) fail("object " + inQuotes(object.path()) + " has no InputField");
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
    const std::string typed = field->text;
    if (end) field->endEdit();
    return {{"text", typed}, {"ended", end}};
}

}  // namespace automation
