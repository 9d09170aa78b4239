#pragma once
// SceneObject: an object of a scene with a name, a position (world units), an active flag, a tag,
// a layer, a parent and children, and attached components.
//
// Positions are kept relative to the parent; position() and setPosition() speak world coordinates.
// Rotation is an angle in degrees about the z axis (children do not turn with their parent).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Ref.h"

namespace engine {

class Engine;
class Scene;

class SceneObject {
  public:
    SceneObject(Engine* engine, Scene* scene, std::string name, std::uint64_t id);
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;
    ~SceneObject();

    std::uint64_t id() const { return id_; }
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    // Names from the root down, joined with '/'.
    std::string path() const;

    const std::string& tag() const { return tag_; }
    void setTag(std::string tag) { tag_ = std::move(tag); }
    bool compareTag(std::string_view tag) const { return tag_ == tag; }
    const std::string& layer() const { return layer_; }
    void setLayer(std::string layer) { layer_ = std::move(layer); }

    // Read many times a frame (physics, drawing, game logic): kept inline.
    Vec3 position() const { return parent_ ? parent_->position() + local_ : local_; }
    void setPosition(Vec3 world) { local_ = parent_ ? world - parent_->position() : world; }
    Vec3 localPosition() const { return local_; }
    void setLocalPosition(Vec3 local) { local_ = local; }
    float rotation() const { return rotation_; }
    void setRotation(float degrees) { rotation_ = degrees; }

    bool activeSelf() const { return active_; }
    bool activeInHierarchy() const {
        for (const SceneObject* o = this; o; o = o->parent_)
            if (!o->active_) return false;
        return true;
    }
    void setActive(bool active);

    SceneObject* parent() const { return parent_; }
    const std::vector<SceneObject*>& children() const { return children_; }
    SceneObject* findChild(std::string_view name) const;

    template <class T, class... A>
    T& addComponent(A&&... args) {
        auto c = std::make_unique<T>(std::forward<A>(args)...);
        T& ref = *c;
        c->frameHook_ = Component::hasFrameHook<T>();
        c->physicsStepHook_ = Component::hasPhysicsStepHook<T>();
        attach(std::move(c));
        return ref;
    }
    template <class T>
    T* getComponent() const {
        for (const auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->pendingDestroy_) return t;
        return nullptr;
    }
    // This object first, then its descendants depth first.
    template <class T>
    T* getComponentInChildren() const {
        if (auto* t = getComponent<T>()) return t;
        for (const auto* child : children_)
            if (auto* t = child->getComponentInChildren<T>()) return t;
        return nullptr;
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    Engine& engine() const { return *engine_; }
    bool hasEngine() const { return engine_ != nullptr; }
    Scene* scene() const { return scene_; }
    // Destruction was asked for; it takes effect at the end of the frame.
    bool destroyPending() const { return pendingDestroy_; }
    bool persistent() const;
    const Lifetime& lifetime() const { return life_; }

  private:
    friend class Engine;
    friend class Scene;
    void attach(std::unique_ptr<Component> component);

    Engine* engine_;
    Scene* scene_;
    std::string name_;
    std::uint64_t id_;
    std::string tag_ = "Untagged";
    std::string layer_ = "Default";
    Vec3 local_{};
    float rotation_ = 0;
    bool active_ = true;
    bool awakened_ = false;  // creation hooks have run (or run as soon as it is active)
    bool pendingDestroy_ = false;
    SceneObject* parent_ = nullptr;
    std::vector<SceneObject*> children_;
    std::vector<std::unique_ptr<Component>> components_;
    Lifetime life_;
};

// Called for every component in every frame: kept inline.
inline bool Component::running() const {
    return enabled_ && created_ && object_ && object_->activeInHierarchy();
}

}  // namespace engine
