// The automation ops on the state around the game: the saved store, the captured log, the random
// numbers to come, the wall clock, the game time, the scheduled notifications, and quit.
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

#include "engine/DateTime.h"
#include "engine/Notifications.h"
#include "engine/SceneObject.h"
#include "engine/Sprite.h"
#include "engine/Store.h"
#include "engine/UI.h"
#include "platform/automation/CommandArgs.h"

namespace automation {

using namespace detail;
using engine::Component;
using engine::SceneObject;

namespace {

// About 190 years: far beyond any countdown of the game, well inside the clock's range.
constexpr std::int64_t kMaxClockMinutes = 100'000'000;

}  // namespace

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
    if (type.empty()) type = value->is_string() ? "string" : "int";
    if (type == "string") {
        if (!value->is_string()) fail("'value' must be a string for type \"string\"");
        s.setString(key, value->get<std::string>());
        return nullptr;
    }
    const std::int64_t n = integerValue(*value, "value");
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
    if (!(std::abs(by) <= kMaxClockMinutes))
        fail("'advance_minutes' must be from -" + std::to_string(kMaxClockMinutes) + " to " +
             std::to_string(kMaxClockMinutes));
    if (moment) engine_.clock().set(*moment);
    if (minutes) engine_.clock().advanceMinutes(by);
    return {{"now", engine_.clock().now().format()}};
}

Json Driver::time(const Json&) {
    return {{"timeScale", engine_.time().timeScale()},
            {"gameTime", engine_.time().timePrecise()},
            {"frame", engine_.time().frameCount()}};
}

Json Driver::notifications(const Json&) {
    Json list = Json::array();
    for (const auto& n : engine_.service<engine::LocalNotifications>().entries())
        list.push_back({{"title", n.content.title},
                        {"text", n.content.text},
                        {"due", n.due.format()},
                        {"shown", n.shown}});
    return {{"notifications", std::move(list)}};
}

Json Driver::quit(const Json&) {
    quit_ = true;
    return nullptr;
}

}  // namespace automation
