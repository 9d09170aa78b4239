#pragma once
// Component: a piece of game logic attached to a scene object.
//
// The engine calls a component's hooks at fixed moments (see Engine.h for the frame order):
//   onCreate            once, when its object is first active in the scene (after the scene or
//                       template has set the component's fields up)
//   onEnable/onDisable  when it starts or stops running: running = enabled, created, and its
//                       object active in the hierarchy
//   onFirstFrame        once, in the first frame in which it is running, before its first onFrame
//   onFrame             every frame while running
//   onPhysicsStep       every fixed physics step while running
//   onTriggerContact    a trigger contact of its object with another object, after the physics step
//   onDestroy           when its object (or the component itself) is destroyed, at the end of the frame
//   onApplicationPause  the application goes to the background (true) or comes back (false)
// Deactivating the object, or destroying the component, ends the component's timed sequences.
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/Event.h"
#include "engine/FieldTable.h"
#include "engine/Ref.h"
#include "engine/Sequence.h"

namespace engine {

class Engine;
class SceneObject;
class Time;
class Random;
class Log;
class Store;
class Input;
class Clock;
struct SequenceSlot;

// Declares the class name that the automation driver and logs use.
#define CORRE_COMPONENT(Name)                             \
  public:                                                 \
    static constexpr std::string_view kClassName = #Name; \
    std::string_view className() const override {         \
        return kClassName;                                \
    }

class Component {
  public:
    Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;
    virtual ~Component();

    virtual std::string_view className() const = 0;
    // Lists the inspectable fields and public operations (see FieldTable.h).
    virtual void describe(FieldTable&) {}

    virtual void onCreate() {}
    virtual void onEnable() {}
    virtual void onFirstFrame() {}
    virtual void onFrame() {}
    virtual void onPhysicsStep() {}
    virtual void onTriggerContact(SceneObject& /*other*/) {}
    virtual void onDisable() {}
    virtual void onDestroy() {}
    virtual void onApplicationPause(bool /*paused*/) {}

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    // Enabled, created and on an object that is active in the hierarchy (defined in SceneObject.h).
    inline bool running() const;

    SceneObject& object() const { return *object_; }
    Engine& engine() const;
    Time& time() const;
    Random& random() const;
    Log& log() const;
    Store& store() const;
    Input& input() const;
    Clock& clock() const;

    // Keeps a connection for as long as the component lives: the scene's wiring of a button's click
    // to an operation of this component. Connections that end earlier are members of their own.
    void keep(Connection connection) { kept_.push_back(std::move(connection)); }

    // Starts a timed sequence owned by this component; it runs at once up to its first wait.
    void startSequence(Sequence sequence);
    void stopAllSequences();
    std::size_t runningSequences() const;

    const Lifetime& lifetime() const { return life_; }
    std::uint64_t creationIndex() const { return creationIndex_; }

    // Whether T (or a class between it and Component) has its own onFrame / onPhysicsStep. The
    // engine calls those hooks only on components that have them, so a frame does not visit the
    // many components (texts, pictures, buttons) that do nothing per frame. A hook that cannot be
    // seen from here (not public, overloaded) counts as present.
    template <class T>
    static constexpr bool hasFrameHook() {
        if constexpr (requires { &T::onFrame; })
            return !std::is_same_v<decltype(&T::onFrame), void (Component::*)()>;
        else
            return true;
    }
    template <class T>
    static constexpr bool hasPhysicsStepHook() {
        if constexpr (requires { &T::onPhysicsStep; })
            return !std::is_same_v<decltype(&T::onPhysicsStep), void (Component::*)()>;
        else
            return true;
    }

  private:
    friend class Engine;
    friend class SceneObject;
    SceneObject* object_ = nullptr;
    std::uint64_t creationIndex_ = 0;
    bool enabled_ = true;
    bool created_ = false;
    bool started_ = false;
    bool enableNotified_ = false;  // onEnable ran and no onDisable since
    bool pendingDestroy_ = false;
    bool frameHook_ = true;        // see hasFrameHook
    bool physicsStepHook_ = true;  // see hasPhysicsStepHook
    std::vector<SequenceSlot*> sequences_;
    std::vector<Connection> kept_;
    Lifetime life_;
};

}  // namespace engine
