#pragma once
// 2D physics of a scene, with engine types in front of the physics library.
//
// Bodies and colliders are components:
//   RigidBody2D       a dynamic body (velocity, gravity scale) that writes its position back to
//                     its object after every step. Kinematic bodies follow their object.
//   BoxCollider2D     a box, centred on the object's position plus offset; size in world units.
//   CircleCollider2D  a circle of a radius in world units.
// A collider belongs to the nearest RigidBody2D on its object or an ancestor; a collider without
// one is a fixed collider that follows its object's position before every step (objects that the
// game moves by position, like obstacles, keep their colliders in place).
// Trigger colliders (isTrigger) push nothing; a trigger contact that begins during a step is
// reported after the step to the components of both objects (the objects that carry the
// colliders, see Engine.h). Contacts are only reported when at least one side is a dynamic body.
// Layers are the objects' layer names ("Ground"); tags are the objects' tags ("Obstacle", "Coin").
// The fields of bodies and colliders may change at any time: the world applies them before the
// next step. docs/engine/physics.md has the full rules.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Ref.h"

class b2World;
class b2Body;
class b2Fixture;

namespace engine {

class SceneObject;
class Scene;
class Collider2D;
class RigidBody2D;

struct TriggerContact {
    Ref<SceneObject> a;
    Ref<SceneObject> b;
};

struct RaycastHit {
    Ref<SceneObject> object;
    Vec2 point;
    float distance = 0;
};

class PhysicsWorld {
  public:
    PhysicsWorld();
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // Gravity in world units per second squared; default (0, -9.81).
    void setGravity(Vec2 gravity);
    Vec2 gravity() const;

    // One fixed step of dt seconds. Trigger contacts that begin during the step are collected.
    void step(float dt);
    // The contacts collected since the last call, in the order they began.
    std::vector<TriggerContact> takeContacts();
    // Collects the trigger contacts that fixed colliders moved by their objects since the last
    // step (or sweep) met on their way there against the dynamic bodies' colliders, as they stand;
    // with arrivals, also those met only where they are now, which the next step then does not
    // report again. Every step sweeps first, without arrivals (the step finds those itself).
    void sweep(bool arrivals);

    // The closest collider on the named layer hit by a ray from origin along direction (normalised
    // inside) within length world units. Trigger colliders count. A ray that starts inside or on
    // the surface of such a collider hits it at distance 0.
    std::optional<RaycastHit> raycast(Vec2 origin, Vec2 direction, float length,
                                      std::string_view layer) const;

    b2World& world();  // for the physics module only

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    friend class RigidBody2D;
    friend class Collider2D;
    // Brings bodies and colliders up to date with their objects and fields (also before a ray
    // cast, which is why it is const: it changes the library's state, not the world's meaning).
    void syncFromObjects() const;
};

enum class BodyType { Dynamic, Kinematic };

class RigidBody2D : public Component {
    CORRE_COMPONENT(RigidBody2D)
  public:
    BodyType bodyType = BodyType::Dynamic;
    float gravityScale = 1;
    bool fixedRotation = true;
    float mass = 1;

    Vec2 velocity() const;
    void setVelocity(Vec2 v);

    void onCreate() override;
    void onEnable() override;
    void onDisable() override;
    void onDestroy() override;
    void describe(FieldTable& t) override;

    b2Body* body() const { return body_; }

  private:
    friend class PhysicsWorld;
    friend class Collider2D;
    void beforeStep();
    void afterStep();
    void teleportToObject();
    void applyMass();

    PhysicsWorld* world_ = nullptr;
    b2Body* body_ = nullptr;
    Vec2 pendingVelocity_{};
    bool running_ = false;
    float appliedMass_ = 0;
    Vec3 lastPosition_{};  // the object's position when the body last wrote or followed it
    float lastRotation_ = 0;
};

class Collider2D : public Component {
  public:
    bool isTrigger = false;
    Vec2 offset{};

    void onCreate() override;
    void onEnable() override;
    void onDisable() override;
    void onDestroy() override;

  protected:
    // The shape's extent, for noticing changes: the box size, or the radius twice.
    virtual Vec2 shapeSize() const = 0;
    // Adds this collider's shape to the body, centred at center in the body's frame; nullptr and
    // an error in the log when the shape is not valid.
    virtual b2Fixture* createFixture(b2Body& body, Vec2 center) = 0;

  private:
    friend class PhysicsWorld;
    friend class RigidBody2D;
    struct ShapeKey {
        Vec2 center;
        Vec2 size;
        bool trigger = false;
        friend bool operator==(const ShapeKey&, const ShapeKey&) = default;
    };
    RigidBody2D* nearestBody() const;
    b2Body* currentBody() const;
    ShapeKey wantedShape() const;
    void resolve();
    void beforeStep();
    void syncFixture();
    void dropFixture();
    void dropOwnBody();
    void syncOwnBody(bool force);

    PhysicsWorld* world_ = nullptr;
    b2Fixture* fixture_ = nullptr;
    b2Body* ownBody_ = nullptr;  // a fixed collider's own body
    RigidBody2D* attachedTo_ = nullptr;
    bool running_ = false;
    bool needsResolve_ = false;
    ShapeKey built_{};
    bool badShape_ = false;  // the wanted shape was refused (and logged) as it is now
    Vec3 ownLastPosition_{};
    float ownLastRotation_ = 0;
    // Where the last step saw a fixed collider's own body (stepped_: it did), the start of the
    // path that the next step sweeps.
    Vec2 steppedAt_{};
    bool stepped_ = false;
};

class BoxCollider2D : public Collider2D {
    CORRE_COMPONENT(BoxCollider2D)
  public:
    Vec2 size{1, 1};
    void describe(FieldTable& t) override;

  protected:
    Vec2 shapeSize() const override { return size; }
    b2Fixture* createFixture(b2Body& body, Vec2 center) override;
};

class CircleCollider2D : public Collider2D {
    CORRE_COMPONENT(CircleCollider2D)
  public:
    float radius = 0.5f;
    void describe(FieldTable& t) override;

  protected:
    Vec2 shapeSize() const override { return {radius * 2, radius * 2}; }
    b2Fixture* createFixture(b2Body& body, Vec2 center) override;
};

}  // namespace engine
