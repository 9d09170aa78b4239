// The automation ops on objects and their fields: how an answer names an object (its path and id)
// and how a command names one back, the component a command means, and the ops find, get, set,
// call and object, which read and write components only through their field tables.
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

Json Driver::reference(const SceneObject* object) const {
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
    if (const auto* text = object->getComponent<engine::Text>()) ref["text"] = text->text;
    if (const auto* image = object->getComponent<engine::Image>()) {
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
        if (value.size() == 1 && value.contains("$object")) {
            const Json& id = value["$object"];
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
        if (const Json* id = member(where, "id")) {
            if (!id->is_number_unsigned())
                fail("the 'id' of " + std::string(what) + " must be a whole number");
            if (SceneObject* o = engine_.findObjectById(id->get<std::uint64_t>())) return *o;
            fail("no live object with id " + std::to_string(id->get<std::uint64_t>()));
        }
        if (const Json* path = member(where, "path"); path && path->is_string())
            return objectFrom(*path, what);
    }
    fail(std::string(what) + " must be an object path or an object reference");
}

Json Driver::objectArgument(const Json& arg) const {
    if (!arg.is_object() || arg.contains("$object") || !(arg.contains("id") || arg.contains("path")))
        return arg;
    return engine::objectRefJson(&objectFrom(arg, "an argument"));
}

Component& Driver::componentOf(const Json& command) const {
    const std::string name = requireString(command, "component");
    if (const Json* where = member(command, "object")) {
        const SceneObject& object = objectFrom(*where, "'object'");
        for (Component* c : engine_.componentsNamed(name))
            if (&c->object() == &object) return *c;
        fail("object " + inQuotes(object.path()) + " has no component " + inQuotes(name));
    }
    const auto all = engine_.componentsNamed(name);
    if (all.empty()) fail("no live object has a component " + inQuotes(name));
    return *all.front();
}

Json Driver::find(const Json& command) {
    const std::string name = requireString(command, "component");
    std::vector<SceneObject*> carriers;
    for (Component* c : engine_.componentsNamed(name))
        carriers.push_back(&c->object());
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
    if (field == "enabled") return {{"value", c.enabled()}};
    engine::FieldTable table;
    c.describe(table);
    const auto* f = table.findField(field);
    if (!f) fail(std::string(c.className()) + " has no field " + inQuotes(field));
    if (!f->get) fail("field " + inQuotes(field) + " of " + std::string(c.className()) + " is write-only");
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
    if (const Json* given = member(command, "args")) {
        if (!given->is_array()) fail("'args' must be an array");
        for (const Json& arg : *given)
            args.push_back(objectArgument(arg));
    }
    engine::FieldTable table;
    c.describe(table);
    const auto* m = table.findMethod(method);
    const std::string owner = std::string(c.className()) + "." + method;
    if (!m) fail(std::string(c.className()) + " has no operation " + inQuotes(method));
    Json result;
    try {
        result = m->call(args);
    } catch (const std::exception& e) {
        fail(owner + ": " + e.what());
    }
    if (result.is_null()) return nullptr;
    return {{"value", expandReferences(result)}};
}

Json Driver::objectAt(const Json& command) {
    const std::string path = requireString(command, "path");
    return {{"object", reference(&objectFrom(path, "'path'"))}};
}

}  // namespace automation
