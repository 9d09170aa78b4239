#pragma once
// Scene: a set of scene objects built by a scene builder, plus the templates its content provides.
// A Template is a recipe for an object hierarchy; instantiating it builds a fresh hierarchy. Its
// prototype (built once, never active, never run) lets code read a template's components, e.g. an
// obstacle template's type, without creating it in the scene.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/SceneObject.h"

namespace engine {

class Engine;
class PhysicsWorld;

class Template {
  public:
    using Build = std::function<void(SceneObject& root)>;
    Template(std::string name, Build build);
    ~Template();
    const std::string& name() const { return name_; }
    void build(SceneObject& root) const { build_(root); }
    const SceneObject& prototype() const;
    template <class T>
    const T* getComponent() const {
        return prototype().getComponent<T>();
    }

  private:
    std::string name_;
    Build build_;
    mutable std::unique_ptr<SceneObject> prototype_;
};

class Scene {
  public:
    Scene(Engine& engine, int index, std::string name);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    int index() const { return index_; }
    const std::string& name() const { return name_; }
    Engine& engine() const { return engine_; }

    // Creates an object in this scene. During a scene build its creation hooks wait until the build
    // has finished; at run time they run at once (when the object is active).
    SceneObject& create(std::string name, SceneObject* parent = nullptr);
    // A template that lives as long as this scene.
    const Template& makeTemplate(std::string name, Template::Build build);

    const std::vector<std::unique_ptr<SceneObject>>& objects() const { return objects_; }
    SceneObject* find(std::string_view path) const;

    // The scene's physics world, made on first use (one world per scene).
    PhysicsWorld& physics();
    PhysicsWorld* physicsIfAny() const { return physics_.get(); }

  private:
    friend class Engine;
    Engine& engine_;
    int index_;
    std::string name_;
    std::vector<std::unique_ptr<SceneObject>> objects_;
    std::vector<std::unique_ptr<Template>> templates_;
    std::unique_ptr<PhysicsWorld> physics_;
};

}  // namespace engine
