#include "engine/Physics.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>

#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/SceneObject.h"

namespace engine {

namespace {

constexpr int kVelocityIterations = 8;
// A fixed collider moved between two steps is tested for overlaps at most this far apart along its
// path, in world units (well below the width of any collider of the game).
constexpr float kSweepSpacing = 0.05f;
constexpr int kPositionIterations = 3;
constexpr float kRadiansPerDegree = std::numbers::pi_v<float> / 180.0f;
// A ray whose start lies on a collider's surface counts as starting inside it when the point this
// far along the ray is inside; the library's own ray cast does not report such a start.
constexpr float kSurfaceProbe = 1e-3f;

b2Vec2 toB2(Vec2 v) {
    return {v.x, v.y};
}
Vec2 fromB2(b2Vec2 v) {
    return {v.x, v.y};
}

bool finite(Vec2 v) {
    return std::isfinite(v.x) && std::isfinite(v.y);
}
// Equal, where two NaNs count as equal (a field left at NaN is not "changed" every step).
bool same(float a, float b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}
bool moved(Vec3 now, float rotationNow, Vec3 before, float rotationBefore) {
    return !same(now.x, before.x) || !same(now.y, before.y) || !same(rotationNow, rotationBefore);
}

Collider2D* colliderOf(b2Fixture* fixture) {
    return reinterpret_cast<Collider2D*>(fixture->GetUserData().pointer);
}

b2Fixture* addFixture(Collider2D& collider, b2Body& body, const b2Shape& shape) {
    b2FixtureDef def;
    def.shape = &shape;
    def.density = 1;  // the body's mass is set from RigidBody2D::mass afterwards
    def.isSensor = collider.isTrigger;
    def.userData.pointer = reinterpret_cast<std::uintptr_t>(&collider);
    return body.CreateFixture(&def);
}

template <class T>
void eraseOne(std::vector<T*>& list, T* item) {
    auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end()) list.erase(it);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// World

struct PhysicsWorld::Impl {
    // Records the trigger contacts that begin during a step; nothing else happens in the callback.
    struct Listener : b2ContactListener {
        struct Began {
            Ref<Collider2D> a;
            Ref<Collider2D> b;
        };
        std::vector<Began> began;
        // Contacts that a sweep reported where the collider arrived, before the step that begins
        // them in the library: that step does not report them again.
        std::vector<Began> reported;

        void BeginContact(b2Contact* contact) override {
            b2Fixture* fa = contact->GetFixtureA();
            b2Fixture* fb = contact->GetFixtureB();
            if (!fa->IsSensor() && !fb->IsSensor()) return;
            Collider2D* a = colliderOf(fa);
            Collider2D* b = colliderOf(fb);
            if (!a || !b) return;
            const auto same = [a, b](const Began& r) {
                return (r.a.get() == a && r.b.get() == b) || (r.a.get() == b && r.b.get() == a);
            };
            if (std::any_of(reported.begin(), reported.end(), same)) return;
            began.push_back({Ref<Collider2D>(a), Ref<Collider2D>(b)});
        }
    };

    Listener listener;  // declared before the library world, which refers to it
    b2World world{b2Vec2(0, -9.81f)};
    // Creation order, so that every pass over them is the same for the same inputs.
    std::vector<RigidBody2D*> bodies;
    std::vector<Collider2D*> colliders;

    Impl() {
        world.SetContactListener(&listener);
        // Objects moved by position (obstacles, coins) must meet a character standing still, so
        // no body is ever put to sleep.
        world.SetAllowSleeping(false);
    }
};

PhysicsWorld::PhysicsWorld() : impl_(std::make_unique<Impl>()) {}

PhysicsWorld::~PhysicsWorld() {
    // Normally every body and collider is gone with its scene's objects. One still here belongs to
    // an object that moved to another scene; it loses its physics rather than keep dangling
    // pointers into this world.
    for (RigidBody2D* b : impl_->bodies) {
        b->log().error("the body of '" + b->object().path() + "' ended with the scene it was made in");
        b->body_ = nullptr;
        b->world_ = nullptr;
    }
    for (Collider2D* c : impl_->colliders) {
        c->fixture_ = nullptr;
        c->ownBody_ = nullptr;
        c->attachedTo_ = nullptr;
        c->world_ = nullptr;
    }
}

void PhysicsWorld::setGravity(Vec2 gravity) {
    impl_->world.SetGravity(toB2(gravity));
}
Vec2 PhysicsWorld::gravity() const {
    return fromB2(impl_->world.GetGravity());
}

b2World& PhysicsWorld::world() {
    return impl_->world;
}

void PhysicsWorld::syncFromObjects() const {
    Impl& m = *impl_;
    for (std::size_t i = 0; i < m.colliders.size(); ++i)
        if (m.colliders[i]->needsResolve_) m.colliders[i]->resolve();
    for (RigidBody2D* b : m.bodies)
        b->beforeStep();
    for (Collider2D* c : m.colliders)
        c->beforeStep();
}

namespace {
// Whether the library holds a touching contact of the two fixtures, as of the last step.
bool touching(b2Body& body, const b2Fixture* a, const b2Fixture* b) {
    for (b2ContactEdge* e = body.GetContactList(); e; e = e->next) {
        const b2Contact* c = e->contact;
        if ((c->GetFixtureA() == a && c->GetFixtureB() == b) ||
            (c->GetFixtureA() == b && c->GetFixtureB() == a))
            return c->IsTouching();
    }
    return false;
}
}  // namespace

void PhysicsWorld::sweep(bool arrivals) {
    syncFromObjects();
    Impl& m = *impl_;
    b2ContactFilter* filter = m.world.GetContactManager().m_contactFilter;
    for (Collider2D* c : m.colliders) {
        b2Fixture* own = c->fixture_;
        if (!c->ownBody_ || !own) {
            c->stepped_ = false;
            continue;
        }
        const b2Transform to = c->ownBody_->GetTransform();
        const b2Vec2 from = toB2(c->steppedAt_);
        const bool seenBefore = std::exchange(c->stepped_, true);
        c->steppedAt_ = fromB2(to.p);
        if (!seenBefore) continue;
        const b2Vec2 move = to.p - from;
        if (!(move.x != 0 || move.y != 0)) continue;
        const int samples = std::max(1, static_cast<int>(std::ceil(move.Length() / kSweepSpacing)));
        b2Transform start = to;
        start.p = from;
        for (RigidBody2D* body : m.bodies) {
            b2Body* other = body->body_;
            if (!other || other->GetType() != b2_dynamicBody) continue;
            const b2Transform& at = other->GetTransform();
            for (b2Fixture* f = other->GetFixtureList(); f; f = f->GetNext()) {
                if (!own->IsSensor() && !f->IsSensor()) continue;
                if (filter && !filter->ShouldCollide(own, f)) continue;
                // A contact held where the path starts has been reported already.
                if (touching(*c->ownBody_, own, f) ||
                    b2TestOverlap(own->GetShape(), 0, f->GetShape(), 0, start, at))
                    continue;
                Collider2D* hit = colliderOf(f);
                if (!hit) continue;
                const bool arrived = b2TestOverlap(own->GetShape(), 0, f->GetShape(), 0, to, at);
                bool met = arrived && arrivals;
                b2Transform passing = to;
                for (int k = 1; !arrived && !met && k < samples; ++k) {
                    passing.p = from + (static_cast<float>(k) / static_cast<float>(samples)) * move;
                    met = b2TestOverlap(own->GetShape(), 0, f->GetShape(), 0, passing, at);
                }
                if (!met) continue;
                m.listener.began.push_back({Ref<Collider2D>(c), Ref<Collider2D>(hit)});
                if (arrived) m.listener.reported.push_back({Ref<Collider2D>(c), Ref<Collider2D>(hit)});
            }
        }
    }
}

void PhysicsWorld::step(float dt) {
    if (!(dt > 0) || !std::isfinite(dt)) return;
    sweep(false);
    impl_->world.Step(dt, kVelocityIterations, kPositionIterations);
    // The library updates contacts at the start of a step, before it moves the bodies (the step ends
    // by finding the new pairs). Updating them once more here, for where the bodies are now, reports
    // a contact after the step whose movement made it, not one step later. The contact manager is
    // driven directly: a whole step of no time would do the same with the cost of its timers.
    const_cast<b2ContactManager&>(impl_->world.GetContactManager()).Collide();
    impl_->listener.reported.clear();
    for (RigidBody2D* b : impl_->bodies)
        b->afterStep();
}

std::vector<TriggerContact> PhysicsWorld::takeContacts() {
    auto began = std::exchange(impl_->listener.began, {});
    std::vector<TriggerContact> out;
    out.reserve(began.size());
    for (const auto& contact : began) {
        // A collider destroyed or switched off since the contact began has nothing to report.
        Collider2D* a = contact.a.get();
        Collider2D* b = contact.b.get();
        if (!a || !b || !a->fixture_ || !b->fixture_) continue;
        out.push_back({Ref<SceneObject>(a->object()), Ref<SceneObject>(b->object())});
    }
    return out;
}

std::optional<RaycastHit> PhysicsWorld::raycast(Vec2 origin, Vec2 direction, float length,
                                                std::string_view layer) const {
    if (!finite(origin) || !finite(direction) || !(length > 0) || !std::isfinite(length)) return std::nullopt;
    const float norm = std::hypot(direction.x, direction.y);
    if (!(norm > 0)) return std::nullopt;
    syncFromObjects();
    const b2Vec2 from = toB2(origin);
    const b2Vec2 dir(direction.x / norm, direction.y / norm);

    // The colliders of the layer are tested one by one, in creation order: a probe runs every frame
    // and asks about a layer of few colliders, which this does without walking the whole tree.
    // Only fixtures in the world's broad phase count (not those of switched-off bodies), as they
    // would for a query through the tree. A start inside a collider of the layer, or on its surface
    // heading into it, hits at once; otherwise the nearest hit along the ray, the earliest created
    // of equally near ones.
    const b2Vec2 probe = from + std::min(kSurfaceProbe, length) * dir;
    b2RayCastInput input;
    input.p1 = from;
    input.p2 = from + length * dir;
    input.maxFraction = 1;
    Collider2D* closest = nullptr;
    float fraction = 1;
    for (Collider2D* c : impl_->colliders) {
        b2Fixture* fixture = c->fixture_;
        if (!fixture || !fixture->GetBody()->IsEnabled() || c->object().layer() != layer) continue;
        if (fixture->TestPoint(probe)) return RaycastHit{Ref<SceneObject>(c->object()), origin, 0};
        const int children = fixture->GetShape()->GetChildCount();
        for (int child = 0; child < children; ++child) {
            b2RayCastOutput output;
            if (!fixture->RayCast(&output, input, child)) continue;
            if (!closest || output.fraction < fraction) {
                closest = c;
                fraction = output.fraction;
            }
        }
    }
    if (!closest) return std::nullopt;
    const b2Vec2 point = (1.0f - fraction) * input.p1 + fraction * input.p2;
    return RaycastHit{Ref<SceneObject>(closest->object()), fromB2(point), fraction * length};
}

// ---------------------------------------------------------------------------------------------
// RigidBody2D

Vec2 RigidBody2D::velocity() const {
    return body_ ? fromB2(body_->GetLinearVelocity()) : pendingVelocity_;
}

void RigidBody2D::setVelocity(Vec2 v) {
    pendingVelocity_ = v;
    if (body_) body_->SetLinearVelocity(toB2(v));
}

void RigidBody2D::onCreate() {
    if (!object().scene()) return;
    world_ = &object().scene()->physics();
    world_->impl_->bodies.push_back(this);

    const Vec3 p = object().position();
    b2BodyDef def;
    def.type = bodyType == BodyType::Kinematic ? b2_kinematicBody : b2_dynamicBody;
    def.position = b2Vec2(p.x, p.y);
    def.angle = object().rotation() * kRadiansPerDegree;
    def.linearVelocity = toB2(pendingVelocity_);
    def.fixedRotation = fixedRotation;
    def.gravityScale = gravityScale;
    def.enabled = false;  // until onEnable
    body_ = world_->impl_->world.CreateBody(&def);
    lastPosition_ = p;
    lastRotation_ = object().rotation();
    applyMass();

    // Colliders that belong to this body now: ones made before it on its object (they waited), and
    // ones that had made their own fixed body before this body was added.
    for (Collider2D* c : world_->impl_->colliders)
        if (c->attachedTo_ != this && c->nearestBody() == this) c->resolve();
}

void RigidBody2D::onEnable() {
    running_ = true;
    if (!body_) return;
    teleportToObject();
    body_->SetEnabled(true);
}

void RigidBody2D::onDisable() {
    running_ = false;
    if (body_) body_->SetEnabled(false);
}

void RigidBody2D::onDestroy() {
    if (!world_) return;
    // The library destroys the body's fixtures with it; their colliders look for a new home before
    // the next step (unless they go too).
    for (Collider2D* c : world_->impl_->colliders) {
        if (c->attachedTo_ != this) continue;
        c->fixture_ = nullptr;
        c->attachedTo_ = nullptr;
        c->built_ = {};
        c->needsResolve_ = true;
    }
    if (body_) {
        pendingVelocity_ = fromB2(body_->GetLinearVelocity());
        world_->impl_->world.DestroyBody(body_);
    }
    body_ = nullptr;
    eraseOne(world_->impl_->bodies, this);
    world_ = nullptr;
}

void RigidBody2D::beforeStep() {
    if (!body_) return;
    const b2BodyType type = bodyType == BodyType::Kinematic ? b2_kinematicBody : b2_dynamicBody;
    if (body_->GetType() != type) {
        body_->SetType(type);
        applyMass();
    }
    if (body_->IsFixedRotation() != fixedRotation) {
        body_->SetFixedRotation(fixedRotation);
        applyMass();
    }
    if (!same(body_->GetGravityScale(), gravityScale)) body_->SetGravityScale(gravityScale);
    if (!same(appliedMass_, mass)) applyMass();
    if (running_ && moved(object().position(), object().rotation(), lastPosition_, lastRotation_))
        teleportToObject();
}

void RigidBody2D::afterStep() {
    if (!body_ || !running_) return;
    const b2Vec2 q = body_->GetPosition();
    const Vec3 p = object().position();
    if (q.x != p.x || q.y != p.y) object().setPosition({q.x, q.y, p.z});
    if (!fixedRotation) object().setRotation(body_->GetAngle() / kRadiansPerDegree);
    // Read back rather than keep q: a child's world position goes through its parent's and may
    // differ from q in the last bit, which must not look like a move by the game.
    lastPosition_ = object().position();
    lastRotation_ = object().rotation();
}

void RigidBody2D::teleportToObject() {
    const Vec3 p = object().position();
    lastPosition_ = p;
    lastRotation_ = object().rotation();
    body_->SetTransform(b2Vec2(p.x, p.y), lastRotation_ * kRadiansPerDegree);
}

void RigidBody2D::applyMass() {
    if (!same(appliedMass_, mass) && !(mass > 0 && std::isfinite(mass)))
        log().error("RigidBody2D on '" + object().path() + "': mass must be a positive number; 1 is used");
    appliedMass_ = mass;
    if (!body_ || body_->GetType() != b2_dynamicBody) return;
    body_->ResetMassData();
    b2MassData data;
    body_->GetMassData(&data);
    const float wanted = mass > 0 && std::isfinite(mass) ? mass : 1.0f;
    if (data.mass > 0) data.I *= wanted / data.mass;
    data.mass = wanted;
    body_->SetMassData(&data);
}

void RigidBody2D::describe(FieldTable& t) {
    t.field("bodyType", bodyType);
    t.field("gravityScale", gravityScale);
    t.field("fixedRotation", fixedRotation);
    t.field("mass", mass);
    t.computed(
        "velocity", [this] { return toJson(velocity()); },
        [this](const Json& j) { setVelocity(fromJson<Vec2>(j)); });
}

// ---------------------------------------------------------------------------------------------
// Colliders

RigidBody2D* Collider2D::nearestBody() const {
    for (const SceneObject* o = &object(); o; o = o->parent())
        if (auto* body = o->getComponent<RigidBody2D>()) return body;
    return nullptr;
}

b2Body* Collider2D::currentBody() const {
    return attachedTo_ ? attachedTo_->body_ : ownBody_;
}

Collider2D::ShapeKey Collider2D::wantedShape() const {
    Vec2 center = offset;
    // On an ancestor's body the shape sits where this object is relative to the body's object.
    // Summing local positions keeps this exact while the body's object moves.
    if (attachedTo_)
        for (const SceneObject* o = &object(); o && o != &attachedTo_->object(); o = o->parent())
            center = center + Vec2{o->localPosition().x, o->localPosition().y};
    return {center, shapeSize(), isTrigger};
}

void Collider2D::onCreate() {
    if (!object().scene()) return;
    world_ = &object().scene()->physics();
    world_->impl_->colliders.push_back(this);
    resolve();
}

void Collider2D::onEnable() {
    running_ = true;
    if (!world_) return;
    if (needsResolve_) {
        resolve();
    } else {
        beforeStep();
    }
}

void Collider2D::onDisable() {
    running_ = false;
    dropFixture();
}

void Collider2D::onDestroy() {
    if (!world_) return;
    dropFixture();
    dropOwnBody();
    attachedTo_ = nullptr;
    eraseOne(world_->impl_->colliders, this);
    world_ = nullptr;
}

void Collider2D::resolve() {
    needsResolve_ = false;
    RigidBody2D* target = nearestBody();
    if (target && !target->body_) {
        // The body's component comes later on the object; it attaches this collider when it is
        // made, or the next step does.
        dropFixture();
        dropOwnBody();
        attachedTo_ = nullptr;
        needsResolve_ = true;
        return;
    }
    if (target != attachedTo_) {
        dropFixture();
        attachedTo_ = target;
    }
    if (target) {
        dropOwnBody();
    } else if (!ownBody_) {
        b2BodyDef def;
        def.type = b2_staticBody;
        ownBody_ = world_->impl_->world.CreateBody(&def);
        syncOwnBody(true);
    }
    syncFixture();
}

void Collider2D::beforeStep() {
    if (needsResolve_) return;
    syncOwnBody(false);
    syncFixture();
}

void Collider2D::syncOwnBody(bool force) {
    if (!ownBody_) return;
    const Vec3 p = object().position();
    const float r = object().rotation();
    if (!force && !moved(p, r, ownLastPosition_, ownLastRotation_)) return;
    ownLastPosition_ = p;
    ownLastRotation_ = r;
    ownBody_->SetTransform(b2Vec2(p.x, p.y), r * kRadiansPerDegree);
}

void Collider2D::syncFixture() {
    b2Body* body = currentBody();
    if (!running_ || !body) {
        dropFixture();
        return;
    }
    const ShapeKey wanted = wantedShape();
    if (wanted == built_ && (fixture_ || badShape_)) return;
    dropFixture();
    built_ = wanted;
    fixture_ = createFixture(*body, wanted.center);
    badShape_ = fixture_ == nullptr;
    if (attachedTo_) attachedTo_->applyMass();
}

void Collider2D::dropFixture() {
    if (!fixture_) return;
    if (b2Body* body = currentBody()) body->DestroyFixture(fixture_);
    fixture_ = nullptr;
    built_ = {};
    if (attachedTo_) attachedTo_->applyMass();
}

void Collider2D::dropOwnBody() {
    if (!ownBody_) return;
    if (!attachedTo_) dropFixture();
    world_->impl_->world.DestroyBody(ownBody_);
    ownBody_ = nullptr;
}

b2Fixture* BoxCollider2D::createFixture(b2Body& body, Vec2 center) {
    if (!(size.x > 0) || !(size.y > 0) || !finite(size) || !finite(center)) {
        log().error("BoxCollider2D on '" + object().path() + "': size must be positive and offset finite");
        return nullptr;
    }
    b2PolygonShape shape;
    shape.SetAsBox(size.x / 2, size.y / 2, toB2(center), 0);
    return addFixture(*this, body, shape);
}

b2Fixture* CircleCollider2D::createFixture(b2Body& body, Vec2 center) {
    if (!(radius > 0) || !std::isfinite(radius) || !finite(center)) {
        log().error("CircleCollider2D on '" + object().path() +
                    "': radius must be positive and offset finite");
        return nullptr;
    }
    b2CircleShape shape;
    shape.m_radius = radius;
    shape.m_p = toB2(center);
    return addFixture(*this, body, shape);
}

void BoxCollider2D::describe(FieldTable& t) {
    t.field("isTrigger", isTrigger);
    t.field("offset", offset);
    t.field("size", size);
}

void CircleCollider2D::describe(FieldTable& t) {
    t.field("isTrigger", isTrigger);
    t.field("offset", offset);
    t.field("radius", radius);
}

}  // namespace engine
