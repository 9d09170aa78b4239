/*
 * Reduces the tuning of a built scene to one hash, so that two builds can be compared for playing
 * by the same rules. rulesHash walks the root objects, describeObject turns each into JSON with
 * its components and children, and stable replaces object ids that would differ between otherwise
 * equal scenes. Changing what is written here, or its order, changes the hash of an unchanged
 * scene, and logs recorded before would no longer match.
 */
#include "RunRules.h"

#include <functional>

#include "WorldManager.h"
#include "engine/Engine.h"
#include "engine/FieldTable.h"
#include "engine/Sha256.h"

namespace runs {

namespace {

// Object references show as {"$object": id}; ids depend on what was created before the scene, so a
// reference is written as the path of the object it names.
engine::Json stable(const engine::Json& value, const engine::Engine& engine) {
    if (value.is_object()) {
        // Only an object with this single member and an unsigned id counts as a reference; others
        // are walked member by member. A reference to an object that is gone becomes an empty
        // path.
        if (value.size() == 1 && value.contains("$object") && value["$object"].is_number_unsigned()) {
            const engine::SceneObject* o = engine.findObjectById(value["$object"].get<std::uint64_t>());
            return engine::Json{{"$path", o ? o->path() : std::string()}};
        }
        engine::Json out = engine::Json::object();
        for (auto it = value.begin(); it != value.end(); ++it)
            out[it.key()] = stable(it.value(), engine);
        return out;
    }
    if (value.is_array()) {
        engine::Json out = engine::Json::array();
        for (const auto& v : value)
            out.push_back(stable(v, engine));
        return out;
    }
    return value;
}

// Goes down through the children in their order, so moving, renaming or reordering objects changes
// the hash as much as a changed field does.
engine::Json describeObject(const engine::SceneObject& o, const engine::Engine& engine) {
    engine::Json components = engine::Json::array();
    for (const auto& c : o.components()) {
        engine::FieldTable table;
        c->describe(table);
        engine::Json fields = engine::Json::object();
        for (const auto& field : table.fields()) {
            try {
                fields[field.name] = stable(field.get(), engine);
            } catch (const std::exception&) {
                // The field keeps its place with a fixed mark, so one unreadable value does not
                // stop the hash.
                fields[field.name] = "?";  // not readable before the object is set up
            }
        }
        components.push_back(
            {{"class", std::string(c->className())}, {"enabled", c->enabled()}, {"fields", fields}});
    }
    const engine::Vec3 p = o.localPosition();
    engine::Json children = engine::Json::array();
    for (const engine::SceneObject* child : o.children())
        children.push_back(describeObject(*child, engine));
    return {{"name", o.name()},      {"tag", o.tag()},           {"active", o.activeSelf()},
            {"at", {p.x, p.y, p.z}}, {"rotation", o.rotation()}, {"components", components},
            {"children", children}};
}

}  // namespace

std::string rulesHash(const engine::Scene& scene) {
    const engine::Engine& engine = scene.engine();
    engine::Json rules = engine::Json::array();
    for (const auto& o : scene.objects()) {
        // Children are reached through their parents; listing them here as well would describe
        // them twice.
        if (o->parent()) continue;
        rules.push_back(describeObject(*o, engine));
        // The obstacle templates are not objects of the scene: their prototypes stand for them.
        if (const WorldManager* world = o->getComponent<WorldManager>()) {
            for (const engine::Template* t : world->obstacles)
                rules.push_back(
                    {{"template", t->name()}, {"prototype", describeObject(t->prototype(), engine)}});
        }
    }
    return engine::sha256Hex(rules.dump());
}

}  // namespace runs
