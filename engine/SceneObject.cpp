/*
 * Passes an object's changes on to the engine: a new component is registered, and a flip of the
 * active flag is reported when it changes what is active in the hierarchy. An object without an
 * engine just records them. Paths and child lookups follow the parent and child links.
 */
#include "engine/SceneObject.h"

#include "engine/Engine.h"
#include "engine/Scene.h"

namespace engine {

SceneObject::SceneObject(Engine* engine, Scene* scene, std::string name, std::uint64_t id)
    : engine_(engine), scene_(scene), name_(std::move(name)), id_(id) {}

SceneObject::~SceneObject() = default;

std::string SceneObject::path() const {
    return parent_ ? parent_->path() + "/" + name_ : name_;
}

void SceneObject::setActive(bool active) {
    if (active_ == active) return;
    const bool parentActive = !parent_ || parent_->activeInHierarchy();
    active_ = active;
    // Under an inactive parent the object stays inactive either way, so just the flag is kept.
    if (!engine_ || !parentActive) return;
    if (active) {
        engine_->objectActivated(*this);
    } else {
        engine_->objectDeactivated(*this);
    }
}

SceneObject* SceneObject::findChild(std::string_view name) const {
    for (auto* child : children_)
        if (child->name_ == name) return child;
    return nullptr;
}

bool SceneObject::persistent() const {
    return scene_ && scene_->index() < 0;
}

void SceneObject::attach(std::unique_ptr<Component> component) {
    // Taken before the move below, which empties `component`.
    Component& c = *component;
    c.object_ = this;
    components_.push_back(std::move(component));
    if (!engine_) return;  // a template's prototype: never run
    engine_->registerComponent(c);
    if (!engine_->building() && activeInHierarchy()) engine_->objectActivated(*this);
}

}  // namespace engine
