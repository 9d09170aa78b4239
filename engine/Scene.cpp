/*
 * Builds and owns what a scene is made of. create() links a new object to its parent, then hands
 * ownership to objects_, while parents keep plain pointers to their children. That list stays in
 * creation order, so find() returns the earliest object whose path matches and whose destruction
 * isn't pending.
 */
#include "engine/Scene.h"

#include "engine/Engine.h"
#include "engine/Physics.h"

namespace engine {

Template::Template(std::string name, Build build) : name_(std::move(name)), build_(std::move(build)) {}
Template::~Template() = default;

const SceneObject& Template::prototype() const {
    if (!prototype_) {
        // With a null engine, attach() registers nothing and setActive() reports nothing, so
        // build_ can fill the prototype without running it.
        prototype_ = std::make_unique<SceneObject>(nullptr, nullptr, name_, 0);
        build_(*prototype_);
    }
    return *prototype_;
}

Scene::Scene(Engine& engine, int index, std::string name)
    : engine_(engine), index_(index), name_(std::move(name)) {}
Scene::~Scene() = default;

SceneObject& Scene::create(std::string name, SceneObject* parent) {
    auto object = std::make_unique<SceneObject>(&engine_, this, std::move(name), engine_.nextObjectId());
    // objects_ holds pointers, so this reference stays good when the vector grows.
    SceneObject& ref = *object;
    if (parent) {
        ref.parent_ = parent;
        parent->children_.push_back(&ref);
    }
    objects_.push_back(std::move(object));
    // A child of an object whose destruction is pending goes with it.
    if (parent && parent->destroyPending()) engine_.destroy(ref);
    return ref;
}

const Template& Scene::makeTemplate(std::string name, Template::Build build) {
    templates_.push_back(std::make_unique<Template>(std::move(name), std::move(build)));
    return *templates_.back();
}

SceneObject* Scene::find(std::string_view path) const {
    for (const auto& object : objects_)
        if (!object->pendingDestroy_ && object->path() == path) return object.get();
    return nullptr;
}

PhysicsWorld& Scene::physics() {
    if (!physics_) physics_ = std::make_unique<PhysicsWorld>();
    return *physics_;
}

}  // namespace engine
