// The 2D physics module inside the engine's frame loop: bodies, colliders, trigger contacts, ray
// casts, and how they follow their objects through moves, deactivation and destruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/Engine.h"
#include "engine/Physics.h"

namespace {

using engine::BodyType;
using engine::BoxCollider2D;
using engine::CircleCollider2D;
using engine::Engine;
using engine::PhysicsWorld;
using engine::RigidBody2D;
using engine::Scene;
using engine::SceneObject;
using engine::Vec2;
using engine::Vec3;

constexpr double kFrame = 0.02;  // one fixed physics step per frame
// The same length as kFrame, as a float for the physics sums. Both must match the engine's fixed
// step, or the expected falls and distances no longer fit the number of frames run.
constexpr float kStep = 0.02f;
constexpr float kG = 9.81f;

// Writes "<name><-<other>" for every trigger contact, and "<name>.step" for every physics step
// when asked to.
class ContactLog : public engine::Component {
    CORRE_COMPONENT(ContactLog)
  public:
    ContactLog(std::vector<std::string>& journal, std::string name)
        : journal_(journal), name_(std::move(name)) {}
    bool logSteps = false;
    std::function<void(ContactLog&, SceneObject&)> whenContact;
    std::function<void(ContactLog&)> whenStep;

    // Journals first and calls the hook second, so a hook sees its own step already written.
    // onTriggerContact() keeps the same order.
    void onPhysicsStep() override {
        if (logSteps) journal_.push_back(name_ + ".step");
        if (whenStep) whenStep(*this);
    }
    void onTriggerContact(SceneObject& other) override {
        journal_.push_back(name_ + "<-" + other.name());
        if (whenContact) whenContact(*this, other);
    }

  private:
    // Belongs to the test and is shared by the logs in a scene, so the order of its lines shows
    // the order of events across objects. It has to be valid whenever a hook can run.
    std::vector<std::string>& journal_;
    std::string name_;
};

class PhysicsTest : public ::testing::Test {
  protected:
    // Capture has to be on before a scene is built, or errors() would miss what the builders and
    // the first steps log.
    PhysicsTest() {
        eng.log().setEcho(false);
        eng.log().setCapture(true);
    }

    // Registers the builder as scene 0 and starts it. The objects it makes can be looked up as
    // soon as this returns, before a frame has run.
    void start(Engine::SceneBuilder build) {
        eng.registerScene(0, "test", std::move(build));
        eng.start(0);
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i)
            eng.frame(kFrame);
    }
    // Asks for the current scene on each call, so after a scene load it gives the new world; a
    // reference kept from before the load would not.
    PhysicsWorld& world() { return eng.currentScene()->physics(); }
    // Dereferences the lookup without a check, so the object must exist. Tests that expect an
    // object to be gone call eng.findObject() and compare with nullptr.
    SceneObject& find(const std::string& path) { return *eng.findObject(path); }
    long count(const std::string& line) const { return std::count(journal.begin(), journal.end(), line); }
    // Empties the capture and drops lines of other levels on the way, so a second call reports
    // just the errors logged since the first.
    std::vector<std::string> errors() {
        std::vector<std::string> out;
        for (auto& line : eng.log().takeCaptured())
            if (line.level == engine::LogLevel::Error) out.push_back(line.text);
        return out;
    }

    // A wide ground box on layer "Ground" whose top is at y = 0.5.
    static SceneObject& addGround(Scene& s, Vec3 at = {0, 0, 0}, Vec2 size = {40, 1}) {
        SceneObject& g = s.create("ground");
        g.setLayer("Ground");
        g.setPosition(at);
        g.addComponent<BoxCollider2D>().size = size;
        return g;
    }
    // A dynamic 1x1 box whose object position is at its feet.
    static SceneObject& addRunner(Scene& s, Vec3 at, std::string name = "runner") {
        SceneObject& r = s.create(std::move(name));
        r.setPosition(at);
        r.addComponent<RigidBody2D>();
        auto& box = r.addComponent<BoxCollider2D>();
        // Raises the box by half its height, so its bottom edge sits at the object's own y. A
        // runner resting on ground with its top at 0.5 therefore has y near 0.5.
        box.offset = {0, 0.5f};
        return r;
    }
    // Returns the component so that a test can set its hooks in the same statement. The name is
    // the object's at this moment, so rename an object before giving it a log.
    ContactLog& logOn(SceneObject& o) { return o.addComponent<ContactLog>(journal, o.name()); }

    Engine eng;
    std::vector<std::string> journal;
};

// Names parameterised cases after their "name" member.
struct CaseName {
    // A template, so one functor serves every case struct with a name member. GoogleTest needs
    // these names to be unique within a suite and made of letters, digits and underscores.
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& p) const {
        return p.param.name;
    }
};

// Distance fallen after n fixed steps from rest with the library's integration (velocity first).
float fallAfter(int steps, float gravity) {
    // Speed grows by gravity * kStep before each move, so step k covers k * gravity * kStep^2 and
    // n steps add up to n(n+1)/2 of those. Ten steps at 9.81 give 9.81 * 0.0004 * 55, about 0.216.
    return gravity * kStep * kStep * steps * (steps + 1) / 2.0f;
}

// --- Bodies ---------------------------------------------------------------------------------------

TEST_F(PhysicsTest, DynamicBodyFallsLandsOnTheGroundAndRestsThere) {
    start([&](Scene& s) {
        logOn(addGround(s));
        logOn(addRunner(s, {0, 3, 2}));
    });
    SceneObject& runner = find("runner");
    // Ten steps are still free fall, from 3 to about 2.784, so the formula can be checked before
    // the ground interferes.
    frames(10);
    EXPECT_NEAR(runner.position().y, 3 - fallAfter(10, kG), 1e-3);
    // Makes 150 steps, or 3 seconds. The fall of 2.5 takes about 0.7 seconds, which leaves time to
    // settle before the rest height is read.
    frames(140);
    const float rest = runner.position().y;
    EXPECT_NEAR(rest, 0.5f, 0.03f);
    EXPECT_NEAR(runner.getComponent<RigidBody2D>()->velocity().y, 0, 0.05f);
    // Two more seconds at rest, to catch slow sinking or jitter that a single reading would not
    // show.
    frames(100);
    EXPECT_NEAR(runner.position().y, rest, 1e-3);
    EXPECT_EQ(runner.position().x, 0);
    EXPECT_EQ(runner.position().z, 2);  // depth is the object's own
    EXPECT_TRUE(journal.empty()) << "solid collisions are not trigger contacts";
}

struct GravityCase {
    const char* name;
    float scale;
    bool setAfterStart;
};

// PhysicsTest is already a GoogleTest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class PhysicsGravityScaleTest : public PhysicsTest, public ::testing::WithParamInterface<GravityCase> {};

TEST_P(PhysicsGravityScaleTest, FallScalesWithTheBodysGravityScale) {
    const GravityCase& c = GetParam();
    start([&](Scene& s) {
        SceneObject& o = s.create("body");
        o.setPosition({0, 10, 0});
        // For the late case the scene is built with the normal scale and the real one is set after
        // start. At 0.5 the 20 steps then fall about 0.412 instead of 0.824, which shows that the
        // field is read after the body was made.
        o.addComponent<RigidBody2D>().gravityScale = c.setAfterStart ? 1 : c.scale;
        o.addComponent<CircleCollider2D>();
    });
    SceneObject& o = find("body");
    if (c.setAfterStart) o.getComponent<RigidBody2D>()->gravityScale = c.scale;
    frames(20);
    EXPECT_NEAR(o.position().y, 10 - fallAfter(20, kG * c.scale), 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Scales, PhysicsGravityScaleTest,
                         ::testing::Values(GravityCase{"none", 0, false}, GravityCase{"normal", 1, false},
                                           GravityCase{"double", 2, false},
                                           GravityCase{"changedLater", 0.5f, true}),
                         CaseName());

TEST_F(PhysicsTest, WorldGravityCanBeChanged) {
    start([&](Scene& s) { addRunner(s, {0, 10, 0}); });
    // Set after the scene is built but before the first step, so all ten steps use it: 20 * 0.0004
    // * 55 is a fall of 0.44.
    world().setGravity({0, -20});
    EXPECT_EQ(world().gravity(), (Vec2{0, -20}));
    frames(10);
    EXPECT_NEAR(find("runner").position().y, 10 - fallAfter(10, 20), 1e-3);
}

TEST_F(PhysicsTest, VelocityGivesAJumpThatRisesAndComesBack) {
    start([&](Scene& s) {
        addGround(s);
        addRunner(s, {0, 0.6f, 0});
    });
    SceneObject& runner = find("runner");
    // Lets the runner settle first, so the jump is measured from where the solver really leaves it
    // and not from an assumed 0.5.
    frames(50);
    const float rest = runner.position().y;
    runner.getComponent<RigidBody2D>()->setVelocity({0, 5});
    EXPECT_EQ(runner.getComponent<RigidBody2D>()->velocity(), (Vec2{0, 5}));
    float top = rest;
    for (int i = 0; i < 100; ++i) {
        frames(1);
        // The peak is sampled once per frame. Since speed drops before each move, the stepped jump
        // ends about 5 * 0.02 / 2 = 0.05 under the ideal 1.274, which the tolerance of 0.1 allows
        // for.
        top = std::max(top, runner.position().y);
    }
    EXPECT_NEAR(top - rest, 25 / (2 * kG), 0.1f);  // v^2 / 2g
    EXPECT_NEAR(runner.position().y, rest, 1e-2);
}

TEST_F(PhysicsTest, VelocitySetBeforeTheBodyExistsIsAppliedWhenItIsMade) {
    start([&](Scene& s) {
        SceneObject& o = s.create("thrown");
        auto& body = o.addComponent<RigidBody2D>();
        body.gravityScale = 0;
        // During scene building the velocity has to be held by the component: it can be read back
        // at once, and it must still be there when the body is made. Without gravity, 50 frames at
        // 3 per second then cover 3 units.
        body.setVelocity({3, 0});
        EXPECT_EQ(body.velocity(), (Vec2{3, 0}));
        o.addComponent<CircleCollider2D>();
    });
    frames(50);
    EXPECT_NEAR(find("thrown").position().x, 3, 1e-3);
}

struct MassCase {
    // Masses of the moving body and of the one at rest. The names do not bind the values: the last
    // case gives the resting body the greater mass.
    float heavy, light;
};

class PhysicsMassTest : public PhysicsTest, public ::testing::WithParamInterface<MassCase> {};

// A moving body strikes one at rest without gravity: momentum is kept with the masses given,
// whatever the sizes of the shapes.
TEST_P(PhysicsMassTest, CollisionsKeepMomentumWithTheGivenMasses) {
    const MassCase& c = GetParam();
    start([&](Scene& s) {
        SceneObject& a = s.create("a");
        auto& ba = a.addComponent<RigidBody2D>();
        ba.gravityScale = 0;
        ba.mass = c.heavy;
        ba.setVelocity({4, 0});
        // The areas are 0.25 here and 4 for the other box, so masses taken from the shapes would
        // be 1 to 16 and the momentum sum below would fail.
        a.addComponent<BoxCollider2D>().size = {0.5f, 0.5f};
        SceneObject& b = s.create("b");
        b.setPosition({2, 0, 0});
        auto& bb = b.addComponent<RigidBody2D>();
        bb.gravityScale = 0;
        bb.mass = c.light;
        b.addComponent<BoxCollider2D>().size = {2, 2};
    });
    // The gap between the boxes is 0.75, closed in about 0.19 seconds at speed 4, so one second is
    // enough for the collision to be over.
    frames(50);
    const float va = find("a").getComponent<RigidBody2D>()->velocity().x;
    const float vb = find("b").getComponent<RigidBody2D>()->velocity().x;
    // Needed for the next check to mean something: had they missed each other, the momentum sum
    // would hold without a collision.
    EXPECT_GT(vb, 0) << "they collided";
    EXPECT_NEAR(c.heavy * va + c.light * vb, c.heavy * 4, 0.02f * c.heavy * 4);
}

INSTANTIATE_TEST_SUITE_P(Masses, PhysicsMassTest,
                         ::testing::Values(MassCase{1, 1}, MassCase{4, 1}, MassCase{1, 5}));

TEST_F(PhysicsTest, KinematicBodyIgnoresGravityFollowsItsObjectAndCarriesBodies) {
    start([&](Scene& s) {
        SceneObject& p = s.create("platform");
        p.setLayer("Ground");
        p.setPosition({0, 2, 0});
        p.addComponent<RigidBody2D>().bodyType = BodyType::Kinematic;
        p.addComponent<BoxCollider2D>().size = {4, 1};
        addRunner(s, {0, 4, 0});
    });
    frames(100);
    // Compared exactly, because a kinematic body must not drift at all, neither from gravity nor
    // from the runner's weight.
    EXPECT_EQ(find("platform").position().y, 2);
    EXPECT_NEAR(find("runner").position().y, 2.5f, 0.03f);
    find("platform").setPosition({10, 2, 0});
    // Cast before another frame runs, so the query has to take in the new position by itself. The
    // platform's top is at 2 + 0.5 = 2.5.
    const auto hit = world().raycast({10, 5}, {0, -1}, 5, "Ground");
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->point.y, 2.5f, 1e-4);
    // In 20 steps the runner falls about 0.82 from 2.5, to roughly 1.68, which is clearly below
    // the limit of 2 checked below.
    frames(20);
    EXPECT_EQ(find("platform").position().x, 10);
    EXPECT_LT(find("runner").position().y, 2) << "the runner lost its platform and falls";
}

TEST_F(PhysicsTest, SettingTheObjectsPositionTeleportsItsBody) {
    start([&](Scene& s) {
        addGround(s);
        addRunner(s, {0, 0.6f, 0});
    });
    SceneObject& runner = find("runner");
    frames(30);
    runner.setPosition({5, 4, 0});
    // One step of fall from rest is about 0.004, so y must end just under 4. A body still at its
    // old place would pull the object back down to the ground.
    frames(1);
    EXPECT_EQ(runner.position().x, 5);
    EXPECT_LT(runner.position().y, 4);
    EXPECT_GT(runner.position().y, 3.9f);
}

TEST_F(PhysicsTest, SameInputsGiveTheSameTrajectory) {
    // Builds a whole engine for each run, so neither run can inherit solver state from the other.
    auto run = [](std::vector<float>& trace) {
        Engine e;
        e.log().setEcho(false);
        e.registerScene(0, "test", [](Scene& s) {
            addGround(s);
            addRunner(s, {0, 3, 0});
            SceneObject& ball = s.create("ball");
            ball.setPosition({0.3f, 6, 0});
            // With rotation free, the traced angle of the ball can change too, so the comparison
            // covers rotation as well as position.
            ball.addComponent<RigidBody2D>().fixedRotation = false;
            ball.addComponent<CircleCollider2D>().radius = 0.4f;
        });
        e.start(0);
        for (int i = 0; i < 200; ++i) {
            // The same push on the same frame in both runs: repeatability is checked for input
            // given while running, not just for the starting scene.
            if (i == 80) e.findObject("runner")->getComponent<RigidBody2D>()->setVelocity({1, 6});
            e.frame(kFrame);
            for (const char* name : {"runner", "ball"}) {
                const SceneObject* o = e.findObject(name);
                trace.insert(trace.end(), {o->position().x, o->position().y, o->rotation()});
            }
        }
    };
    std::vector<float> first, second;
    run(first);
    run(second);
    // Compares the floats exactly. A tolerance would hide small differences that can grow over
    // later contacts.
    EXPECT_EQ(first, second);
}

// --- Colliders and their bodies ------------------------------------------------------------------

enum class Layout { BodyThenCollider, ColliderThenBody, ColliderOnChild, MadeAtRunTimeColliderFirst };

struct LayoutCase {
    const char* name;
    Layout layout;
};

class PhysicsColliderLayoutTest : public PhysicsTest, public ::testing::WithParamInterface<LayoutCase> {};

// However the body and its collider are put together, the collider moves with the body: the box
// lands with its bottom on the ground and the object rests at y = 0.5.
TEST_P(PhysicsColliderLayoutTest, ColliderJoinsTheNearestBody) {
    // Shared by the scene builder and the run-time case, so the layouts differ just in the order
    // of components, the child object and the moment of creation.
    auto build = [](SceneObject& o, Layout layout) {
        switch (layout) {
            case Layout::BodyThenCollider:
                o.addComponent<RigidBody2D>();
                o.addComponent<BoxCollider2D>().offset = {0, 0.5f};
                break;
            case Layout::ColliderThenBody:
            // Same order of components in both cases; they differ in that the second is built
            // after the scene has started.
            case Layout::MadeAtRunTimeColliderFirst:
                o.addComponent<BoxCollider2D>().offset = {0, 0.5f};
                o.addComponent<RigidBody2D>();
                break;
            case Layout::ColliderOnChild: {
                o.addComponent<RigidBody2D>();
                SceneObject& child = o.scene()->create("shape", &o);
                // The child's height of 0.25 and the offset of 0.25 put the box centre 0.5 above
                // the body, as in the other layouts, so one expected rest height fits them all.
                child.setLocalPosition({0, 0.25f, 0});
                child.addComponent<BoxCollider2D>().offset = {0, 0.25f};
                break;
            }
        }
    };
    const Layout layout = GetParam().layout;
    start([&](Scene& s) {
        addGround(s);
        // Leaves just the ground in the scene; the body is made below through the engine once the
        // scene is running.
        if (layout == Layout::MadeAtRunTimeColliderFirst) return;
        SceneObject& o = s.create("body");
        o.setPosition({0, 3, 0});
        build(o, layout);
    });
    if (layout == Layout::MadeAtRunTimeColliderFirst) {
        SceneObject& o = eng.createObject("body");
        o.setPosition({0, 3, 0});
        build(o, layout);
    }
    frames(150);
    EXPECT_NEAR(find("body").position().y, 0.5f, 0.03f);
    // The collider is on the body, not left behind where the object started.
    EXPECT_FALSE(world().raycast({-5, 3.5f}, {1, 0}, 10, "Default"));
}

INSTANTIATE_TEST_SUITE_P(Layouts, PhysicsColliderLayoutTest,
                         ::testing::Values(LayoutCase{"bodyThenCollider", Layout::BodyThenCollider},
                                           LayoutCase{"colliderThenBody", Layout::ColliderThenBody},
                                           LayoutCase{"colliderOnChild", Layout::ColliderOnChild},
                                           LayoutCase{"madeAtRunTime", Layout::MadeAtRunTimeColliderFirst}),
                         CaseName());

TEST_F(PhysicsTest, DestroyingTheBodyAloneLeavesItsColliderFixedWhereTheObjectIs) {
    start([&](Scene& s) {
        addGround(s);
        // Its own layer keeps the ground out of the ray cast below, so a hit can come from the
        // runner's collider alone.
        addRunner(s, {0, 3, 0}).setLayer("Player");
    });
    SceneObject& runner = find("runner");
    frames(5);
    eng.destroy(*runner.getComponent<RigidBody2D>());
    frames(1);
    // Read after the frame that carries out the destruction, since the body may still move the
    // object until it is gone.
    const float y = runner.position().y;
    frames(20);
    EXPECT_EQ(runner.position().y, y);
    // Aimed at the middle of the box, half a unit above the feet. The box is 1 wide around x = 0,
    // so its left side is met at -0.5.
    const auto hit = world().raycast({-5, y + 0.5f}, {1, 0}, 10, "Player");
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->point.x, -0.5f, 1e-4);
}

TEST_F(PhysicsTest, ColliderFieldsChangedAtRunTimeTakeEffect) {
    start([&](Scene& s) { addGround(s); });
    // No frame runs between the change and the ray, so the query itself must see the new field.
    // Height 3 puts the top at 1.5, a distance of 3.5 from y = 5; the offset of 1 then lifts the
    // top to 2.5.
    find("ground").getComponent<BoxCollider2D>()->size = {40, 3};
    auto hit = world().raycast({0, 5}, {0, -1}, 5, "Ground");
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->distance, 3.5f, 1e-4);
    find("ground").getComponent<BoxCollider2D>()->offset = {0, 1};
    hit = world().raycast({0, 5}, {0, -1}, 5, "Ground");
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->distance, 2.5f, 1e-4);
}

// A pair of actions on the same object: add gives it a collider with an unusable size, and repair
// corrects that size on the existing component.
struct BadShapeCase {
    const char* name;
    std::function<void(SceneObject&)> add;
    std::function<void(SceneObject&)> repair;
};

class PhysicsBadShapeTest : public PhysicsTest, public ::testing::WithParamInterface<BadShapeCase> {};

TEST_P(PhysicsBadShapeTest, ShapeWithoutExtentIsRefusedWithAnErrorUntilRepaired) {
    start([&](Scene& s) {
        SceneObject& o = s.create("wall");
        GetParam().add(o);
    });
    frames(3);
    // Takes the errors out of the log, so the last check of this test covers what is logged after
    // the repair alone.
    const auto logged = errors();
    ASSERT_EQ(logged.size(), 1u) << "one error, not one a step";
    EXPECT_NE(logged[0].find("'wall'"), std::string::npos) << logged[0];
    EXPECT_FALSE(world().raycast({-5, 0}, {1, 0}, 10, "Default"));
    GetParam().repair(find("wall"));
    frames(1);
    EXPECT_TRUE(world().raycast({-5, 0}, {1, 0}, 10, "Default"));
    EXPECT_TRUE(errors().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, PhysicsBadShapeTest,
    ::testing::Values(BadShapeCase{"zeroBox",
                                   [](SceneObject& o) {
                                       o.addComponent<BoxCollider2D>().size = {0, 1};
                                   },
                                   [](SceneObject& o) {
                                       o.getComponent<BoxCollider2D>()->size = {1, 1};
                                   }},
                      BadShapeCase{"negativeCircle",
                                   [](SceneObject& o) { o.addComponent<CircleCollider2D>().radius = -1; },
                                   [](SceneObject& o) { o.getComponent<CircleCollider2D>()->radius = 1; }}),
    CaseName());

// --- Trigger contacts ---------------------------------------------------------------------------

// A runner without gravity carrying a trigger box, and a fixed trigger coin ahead of it.
class PhysicsTriggerTest : public PhysicsTest {
  protected:
    static constexpr float kCoinX = 3.05f;  // off the 0.1 grid of the runner's steps at 5 per second
    void startPass(bool triggerOnChild) {
        // The flag is captured by value because the parameter ends with this call, while the
        // builder is handed over to the engine.
        start([&, triggerOnChild](Scene& s) {
            SceneObject& runner = s.create("runner");
            auto& body = runner.addComponent<RigidBody2D>();
            body.gravityScale = 0;
            // Either way the body stays on the runner. With triggerOnChild the collider and its
            // log sit on a child named sensor, because contacts are reported to the object that
            // holds the collider.
            SceneObject& carrier = triggerOnChild ? s.create("sensor", &runner) : runner;
            carrier.addComponent<BoxCollider2D>().isTrigger = true;
            logOn(carrier);
            SceneObject& coin = s.create("coin");
            coin.setPosition({kCoinX, 0, 0});
            coin.addComponent<BoxCollider2D>().isTrigger = true;
            logOn(coin);
        });
    }
    RigidBody2D& runnerBody() { return *find("runner").getComponent<RigidBody2D>(); }
};

TEST_F(PhysicsTriggerTest, ContactReachesBothObjectsOncePerStart) {
    startPass(false);
    runnerBody().setVelocity({5, 0});
    // At 0.1 per frame the runner ends near x = 6 with its left edge at 5.5, past the coin's right
    // edge at 3.55. The contact has therefore ended, and the way back can begin a new one.
    frames(60);  // through the coin and out the other side
    EXPECT_GT(find("runner").position().x, 4) << "a trigger pushes nothing";
    EXPECT_EQ(count("runner<-coin"), 1);
    EXPECT_EQ(count("coin<-runner"), 1);
    runnerBody().setVelocity({-5, 0});
    frames(60);
    EXPECT_EQ(count("runner<-coin"), 2) << "passing back is a new start";
    EXPECT_EQ(count("coin<-runner"), 2);
    // Two lines per pass and no others, which also rules out a repeat on later steps while the
    // boxes overlap.
    EXPECT_EQ(journal.size(), 4u);
}

TEST_F(PhysicsTriggerTest, ColliderOnAChildReportsTheChild) {
    startPass(true);
    runnerBody().setVelocity({5, 0});
    frames(60);
    EXPECT_EQ(count("sensor<-coin"), 1);
    EXPECT_EQ(count("coin<-sensor"), 1);
    // Leaves no room for a line naming the runner: the contact is reported for the child and not
    // for the body's object as well.
    EXPECT_EQ(journal.size(), 2u);
}

TEST_F(PhysicsTriggerTest, ContactComesAfterThePhysicsStepInWhichItBegan) {
    startPass(false);
    auto& runnerLog = *find("runner").getComponent<ContactLog>();
    runnerLog.logSteps = true;
    float xBeforeStep = 0;
    // Starts at a value that fails the lower bound below, so a hook that did not run cannot pass
    // for a correct position.
    float xBeforeContactStep = -1;
    // This hook runs before the step moves the body, so it keeps the position from which the step
    // starts. The contact hook then copies it, giving the start of the step in which the boxes
    // met.
    runnerLog.whenStep = [&](ContactLog& self) { xBeforeStep = self.object().position().x; };
    runnerLog.whenContact = [&](ContactLog&, SceneObject&) { xBeforeContactStep = xBeforeStep; };
    runnerBody().setVelocity({5, 0});
    frames(40);
    const auto at = std::find(journal.begin(), journal.end(), "runner<-coin");
    ASSERT_NE(at, journal.end());
    ASSERT_NE(at, journal.begin());
    // The marker of the same step must stand directly before the contact line; a contact delivered
    // a step late would have another marker between them.
    EXPECT_EQ(*(at - 1), "runner.step");
    // The boxes (each 1 wide) were apart before that step and met during it (the library counts a
    // skin of 0.01 around each box).
    const float coinLeft = kCoinX - 0.5f;
    // The coin's left edge is at 2.55, less 0.02 for the two skins, so the boxes meet at 2.53. The
    // runner's right edge goes from about 2.5 to 2.6 in that step, which puts the meeting inside
    // it.
    EXPECT_LT(xBeforeContactStep + 0.5f, coinLeft - 0.02f);
    EXPECT_GE(xBeforeContactStep + 5 * kStep + 0.5f, coinLeft - 0.02f);
}

TEST_F(PhysicsTest, FixedColliderMovedByPositionIsMetWhereItIsNow) {
    start([&](Scene& s) {
        addGround(s);
        logOn(addRunner(s, {0, 0.6f, 0}));
        SceneObject& obstacle = s.create("obstacle");
        obstacle.setTag("Obstacle");
        obstacle.setPosition({12, 1, 0});
        obstacle.addComponent<BoxCollider2D>().isTrigger = true;
    });
    frames(100);  // long enough at rest for a body that could fall asleep to do so
    SceneObject& obstacle = find("obstacle");
    int frame = 0;
    // Stops at the first contact. The obstacle needs about 110 frames to come from x = 12 to x =
    // 1, so the limit of 200 ends the loop should the contact not come.
    while (journal.empty() && frame < 200) {
        obstacle.setPosition(obstacle.position() - Vec3{0.1f, 0, 0});
        frames(1);
        ++frame;
    }
    // Just the runner carries a log, so one line is the whole journal.
    ASSERT_EQ(journal, (std::vector<std::string>{"runner<-obstacle"}));
    // Met when the obstacle's left edge first reached the runner's right edge (x = 0.5), not where
    // the obstacle started.
    EXPECT_NEAR(obstacle.position().x - 0.5f, 0.5f, 0.1f);
}

// A fixed trigger moved by position a long way between steps (or between sweeps) is met along its
// whole path, once: going right through the body, stopping on it (reported by the sweep or by the
// step, never by both), or already on it. A path that passes the body by meets nothing.
struct SweepCase {
    std::string name;
    float y;                // the height of the trigger's path
    std::vector<float> xs;  // where the trigger is put, one place a frame, from x = 8
    bool sweepAfterMoving;  // as the run controller does after moving its obstacles
    int contacts;
};

class PhysicsSweepTest : public PhysicsTest, public ::testing::WithParamInterface<SweepCase> {};

TEST_P(PhysicsSweepTest, AFixedColliderMovedFarIsMetAlongItsPath) {
    const SweepCase& c = GetParam();
    start([&](Scene& s) {
        addGround(s);
        logOn(addRunner(s, {0, 0.6f, 0}));
        SceneObject& trigger = s.create("obstacle");
        trigger.setPosition({8, c.y, 0});
        trigger.addComponent<BoxCollider2D>().isTrigger = true;
    });
    frames(10);
    SceneObject& trigger = find("obstacle");
    std::size_t reportedBySweeps = 0;
    for (const float x : c.xs) {
        trigger.setPosition({x, c.y, 0});
        if (c.sweepAfterMoving) {
            eng.reportSweptContacts();
            reportedBySweeps = journal.size();
        }
        frames(1);
    }
    frames(5);
    EXPECT_EQ(count("runner<-obstacle"), c.contacts);
    EXPECT_EQ(journal.size(), static_cast<std::size_t>(c.contacts));
    // A sweep after moving hands the contacts out at once: none is left for the steps.
    if (c.sweepAfterMoving) {
        EXPECT_EQ(reportedBySweeps, static_cast<std::size_t>(c.contacts));
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, PhysicsSweepTest,
                         ::testing::Values(SweepCase{"throughInOneJump", 1, {-8}, false, 1},
                                           SweepCase{"throughSwept", 1, {-8}, true, 1},
                                           SweepCase{"ontoIt", 1, {0.2f, -0.2f, -8}, false, 1},
                                           SweepCase{"ontoItSwept", 1, {0.2f, -0.2f, -8}, true, 1},
                                           SweepCase{"throughAndBack", 1, {-8, 8}, true, 2},
                                           SweepCase{"aboveIt", 3, {-8}, true, 0},
                                           SweepCase{"shortOfIt", 1, {4, 2}, true, 0}),
                         CaseName());

TEST_F(PhysicsTest, ContactsOfADestroyedColliderAreDropped) {
    start([&](Scene& s) {
        SceneObject& runner = s.create("runner");
        runner.addComponent<RigidBody2D>().gravityScale = 0;
        runner.addComponent<BoxCollider2D>().isTrigger = true;
        logOn(runner);
        SceneObject& coin = s.create("coin");
        // Neither object is given a position, so the two boxes overlap at the origin and the very
        // first step begins a contact.
        coin.addComponent<BoxCollider2D>().isTrigger = true;
    });
    // A step outside the frame loop collects a contact that nobody takes before the coin goes.
    world().step(kStep);
    eng.destroy(find("coin"));
    eng.frame(0);  // no physics step, but the end of the frame destroys the coin
    frames(3);
    EXPECT_TRUE(journal.empty());
    // Asks the world directly too: the contact must be gone from its list, not merely held back
    // from the hooks.
    EXPECT_TRUE(world().takeContacts().empty());
}

TEST_F(PhysicsTest, ObjectsDestroyedFromContactHooksLeaveNothingDangling) {
    start([&](Scene& s) {
        SceneObject& runner = s.create("runner");
        runner.addComponent<RigidBody2D>().gravityScale = 0;
        runner.addComponent<BoxCollider2D>().isTrigger = true;
        SceneObject& sensor = s.create("sensor", &runner);
        sensor.addComponent<CircleCollider2D>().isTrigger = true;
        // The coin's own hook destroys the same coin, so one meeting can ask for the destruction
        // twice. The engine has to accept that, and the other contacts of the same step must not
        // reach a deleted object.
        logOn(runner).whenContact = [](ContactLog& self, SceneObject& other) {
            self.engine().destroy(other);
        };
        for (int i = 0; i < 5; ++i) {
            SceneObject& coin = s.create("coin" + std::to_string(i));
            coin.setPosition({2.0f + i, 0, 0});
            coin.addComponent<BoxCollider2D>().isTrigger = true;
            logOn(coin).whenContact = [](ContactLog& self, SceneObject&) {
                self.engine().destroy(self.object());
            };
        }
    });
    find("runner").getComponent<RigidBody2D>()->setVelocity({10, 0});
    // At 0.2 per frame the runner reaches x = 8, beyond the last coin at x = 6, so it has met all
    // five.
    frames(40);
    // The runner's two colliders both met each coin, but the coins were gone by the next step.
    for (int i = 0; i < 5; ++i) {
        const std::string coin = "coin" + std::to_string(i);
        EXPECT_EQ(eng.findObject(coin), nullptr);
        EXPECT_GE(count("runner<-" + coin), 1) << coin;
    }
    // The runner goes with its child sensor and both colliders; the frames that follow would bring
    // up a leftover reference to them as an error.
    eng.destroy(find("runner"));
    frames(3);
    EXPECT_TRUE(errors().empty());
}

// --- Deactivation --------------------------------------------------------------------------------

TEST_F(PhysicsTest, DeactivatedBodyStopsAndComesBackWhereItsObjectIsNow) {
    start([&](Scene& s) {
        addGround(s);
        addRunner(s, {0, 3, 0}).setLayer("Player");
    });
    SceneObject& runner = find("runner");
    frames(5);
    runner.setActive(false);
    const Vec3 held = runner.position();
    // Gravity would move an active body well away in this time, so an unchanged position shows
    // that it is out of the simulation.
    frames(20);
    EXPECT_EQ(runner.position(), held);
    EXPECT_FALSE(world().raycast({-5, held.y + 0.5f}, {1, 0}, 10, "Player"));
    runner.setPosition({5, 6, 0});
    runner.setActive(true);
    // Works without a frame in between: reactivation puts the collider at the object's present
    // place, with its middle at 6 + 0.5.
    EXPECT_TRUE(world().raycast({0, 6.5f}, {1, 0}, 10, "Player"));
    frames(1);
    EXPECT_EQ(runner.position().x, 5);
    EXPECT_LT(runner.position().y, 6);
    EXPECT_GT(runner.position().y, 5.9f);
}

TEST_F(PhysicsTest, DeactivatedTriggerMeetsNothingAndMeetsAgainWhenReactivated) {
    start([&](Scene& s) {
        SceneObject& runner = s.create("runner");
        runner.addComponent<RigidBody2D>().gravityScale = 0;
        runner.addComponent<BoxCollider2D>().isTrigger = true;
        logOn(runner);
        SceneObject& coin = s.create("coin");
        coin.setPosition({0.2f, 0, 0});
        // Switched off before its collider is added. The coin overlaps the runner from the start,
        // so one active step would already write a contact.
        coin.setActive(false);
        coin.addComponent<BoxCollider2D>().isTrigger = true;
    });
    frames(5);
    EXPECT_TRUE(journal.empty());
    find("coin").setActive(true);
    frames(1);
    EXPECT_EQ(journal, (std::vector<std::string>{"runner<-coin"}));
    find("coin").setActive(false);
    // Switching off ends the contact, so the next activation begins a new one although neither
    // object has moved.
    frames(2);
    find("coin").setActive(true);
    frames(1);
    EXPECT_EQ(count("runner<-coin"), 2);
}

// --- Ray casts -----------------------------------------------------------------------------------

struct RayCase {
    const char* name;
    // The direction need not have unit length. Length and distance are in world units whatever its
    // size: {0, -10} gives the same 1.5 as {0, -1}.
    Vec2 origin;
    Vec2 direction;
    float length;
    const char* layer;
    const char* hits;  // nullptr: no hit
    // Compared just when a hit is expected; the cases without one fill it with 0.
    float distance;
};

class PhysicsRaycastTest : public PhysicsTest, public ::testing::WithParamInterface<RayCase> {};

// Ground box 4x1 at the origin (top y = 0.5), a Default box at x = 10, a Ground circle of radius 1
// at x = 30 and a Ground trigger box at x = 40.
TEST_P(PhysicsRaycastTest, HitsTheClosestColliderOfTheLayerWithinLength) {
    start([&](Scene& s) {
        addGround(s, {0, 0, 0}, {4, 1});
        SceneObject& crate = s.create("crate");
        crate.setPosition({10, 0, 0});
        crate.addComponent<BoxCollider2D>();
        SceneObject& ball = s.create("ball");
        ball.setLayer("Ground");
        ball.setPosition({30, 0, 0});
        ball.addComponent<CircleCollider2D>().radius = 1;
        SceneObject& zone = s.create("zone");
        zone.setLayer("Ground");
        zone.setPosition({40, 0, 0});
        zone.addComponent<BoxCollider2D>().isTrigger = true;
    });
    const RayCase& c = GetParam();
    const auto hit = world().raycast(c.origin, c.direction, c.length, c.layer);
    if (!c.hits) {
        EXPECT_FALSE(hit);
        return;
    }
    ASSERT_TRUE(hit);
    ASSERT_TRUE(hit->object);
    EXPECT_EQ(hit->object->name(), c.hits);
    EXPECT_NEAR(hit->distance, c.distance, 1e-4);
    // Normalises by hand to work out the expected point. Division by zero cannot happen, because
    // the case with a zero direction expects no hit and has returned above.
    const float len = std::hypot(c.direction.x, c.direction.y);
    EXPECT_NEAR(hit->point.x, c.origin.x + c.direction.x / len * c.distance, 1e-4);
    EXPECT_NEAR(hit->point.y, c.origin.y + c.direction.y / len * c.distance, 1e-4);
}

// Several cases sit on a limit. From y = 2 the top is 1.5 away, so length 1.4 misses. A ray
// starting on a surface hits at distance 0 when it goes in and misses when it goes out. Starting
// inside counts as distance 0, yet a zero length finds nothing even there.
INSTANTIATE_TEST_SUITE_P(
    Rays, PhysicsRaycastTest,
    ::testing::Values(RayCase{"down", {0, 2}, {0, -1}, 3, "Ground", "ground", 1.5f},
                      RayCase{"tooShort", {0, 2}, {0, -1}, 1.4f, "Ground", nullptr, 0},
                      RayCase{"sideways", {-5, 0}, {1, 0}, 10, "Ground", "ground", 3},
                      RayCase{"directionNotNormalised", {0, 2}, {0, -10}, 3, "Ground", "ground", 1.5f},
                      RayCase{"otherLayerIsIgnored", {10, 2}, {0, -1}, 3, "Ground", nullptr, 0},
                      RayCase{"otherLayerByName", {10, 2}, {0, -1}, 3, "Default", "crate", 1.5f},
                      RayCase{"closestOfTwo", {-5, 0}, {1, 0}, 100, "Ground", "ground", 3},
                      RayCase{"circle", {30, 3}, {0, -1}, 5, "Ground", "ball", 2},
                      RayCase{"triggersCount", {40, 2}, {0, -1}, 5, "Ground", "zone", 1.5f},
                      RayCase{"startOnTopGoingDown", {0, 0.5f}, {0, -1}, 0.1f, "Ground", "ground", 0},
                      RayCase{"startOnTopGoingUp", {0, 0.5f}, {0, 1}, 0.1f, "Ground", nullptr, 0},
                      RayCase{"startOnCircleGoingIn", {30, 1}, {0, -1}, 0.1f, "Ground", "ball", 0},
                      RayCase{"startInside", {0, 0}, {0, -1}, 0.1f, "Ground", "ground", 0},
                      RayCase{"startInsideOtherLayer", {10, 0}, {0, -1}, 0.1f, "Ground", nullptr, 0},
                      RayCase{"zeroDirection", {0, 2}, {0, 0}, 3, "Ground", nullptr, 0},
                      RayCase{"zeroLength", {0, 0}, {0, -1}, 0, "Ground", nullptr, 0}),
    CaseName());

// Two ground boxes side by side with the same top, and a runner on layer "Runner" whose body is
// switched off while its collider stays: a ray meets the earlier-made of equally near colliders
// (whether it starts on them or above them), and never a collider of a switched-off body.
TEST_F(PhysicsTest, RaysPreferTheEarlierOfEquallyNearCollidersAndSkipSwitchedOffBodies) {
    start([&](Scene& s) {
        // The boxes span -2 to 0 and 0 to 2, so the rays at x = 0 run down their shared edge and
        // meet both at the same distance. The order of these two lines decides the expected
        // winner.
        addGround(s, {-1, 0, 0}, {2, 1}).setName("left");
        addGround(s, {1, 0, 0}, {2, 1}).setName("right");
        addRunner(s, {10, 0, 0}).setLayer("Runner");
    });
    for (Vec2 origin : {Vec2{0, 2}, Vec2{0, 0.5f}}) {
        const auto hit = world().raycast(origin, {0, -1}, 3, "Ground");
        ASSERT_TRUE(hit) << origin.y;
        ASSERT_TRUE(hit->object);
        EXPECT_EQ(hit->object->name(), "left") << origin.y;
        EXPECT_NEAR(hit->distance, origin.y - 0.5f, 1e-5) << origin.y;
    }
    EXPECT_TRUE(world().raycast({10, 2}, {0, -1}, 3, "Runner"));
    // Takes effect without a frame, like the switch back on below. The collider itself stays
    // enabled, so the rays must look at the state of its body.
    find("runner").getComponent<engine::RigidBody2D>()->setEnabled(false);
    EXPECT_FALSE(world().raycast({10, 2}, {0, -1}, 3, "Runner"));
    // Starts inside the runner's box, which spans y = 0 to 1, so a start within a collider has to
    // skip the switched-off body as well.
    EXPECT_FALSE(world().raycast({10, 0.5f}, {0, -1}, 0.1f, "Runner"));
    find("runner").getComponent<engine::RigidBody2D>()->setEnabled(true);
    EXPECT_TRUE(world().raycast({10, 2}, {0, -1}, 3, "Runner"));
}

struct GroundTopCase {
    const char* name;
    float centerY, height;
};

class PhysicsGroundProbeTest : public PhysicsTest, public ::testing::WithParamInterface<GroundTopCase> {};

// The character's ground probe: 0.1 down from its feet. It must find the ground both when the feet
// rest where the solver leaves them and when they sit exactly on the top surface.
TEST_P(PhysicsGroundProbeTest, ProbeFromTheFeetFindsTheGround) {
    const GroundTopCase& c = GetParam();
    // The surface is half a height above the centre: -3.3 with height 0.35 gives -3.125. Such
    // values have no exact float form, which tests the probe against rounding.
    const float top = c.centerY + c.height / 2;
    start([&](Scene& s) {
        addGround(s, {0, c.centerY, 0}, {40, c.height});
        addRunner(s, {1.3f, top + 1, 0});
    });
    SceneObject& runner = find("runner");
    // The runner starts 1 above the top and lands after about half a second, so two seconds let it
    // settle.
    frames(100);
    Vec3 feet = runner.position();
    EXPECT_TRUE(world().raycast({feet.x, feet.y}, {0, -1}, 0.1f, "Ground")) << "resting, feet at " << feet.y;
    // No frame follows, so the solver cannot shift the feet and the probe starts on the computed
    // surface itself.
    runner.setPosition({1.3f, top, 0});
    feet = runner.position();
    const auto hit = world().raycast({feet.x, feet.y}, {0, -1}, 0.1f, "Ground");
    ASSERT_TRUE(hit) << "feet exactly on the top";
    EXPECT_EQ(hit->object->name(), "ground");
    EXPECT_NEAR(hit->distance, 0, 1e-3);
    // The gap of 0.2 is twice the length of the probe, so it must end in the air.
    runner.setPosition({1.3f, top + 0.2f, 0});
    feet = runner.position();
    EXPECT_FALSE(world().raycast({feet.x, feet.y}, {0, -1}, 0.1f, "Ground")) << "in the air";
}

INSTANTIATE_TEST_SUITE_P(Grounds, PhysicsGroundProbeTest,
                         ::testing::Values(GroundTopCase{"atOrigin", 0, 1},
                                           GroundTopCase{"low", -3.3f, 0.35f},
                                           GroundTopCase{"thin", -3.3f, 0.15f},
                                           GroundTopCase{"high", 7.77f, 0.7f}),
                         CaseName());

// --- Scenes --------------------------------------------------------------------------------------

TEST_F(PhysicsTest, LoadingAnotherSceneEndsTheOldWorldCleanly) {
    // Both scenes are registered before the first one starts; this one has a runner of its own at
    // y = 5 and no ground.
    eng.registerScene(1, "next", [](Scene& s) { addRunner(s, {0, 5, 0}); });
    start([&](Scene& s) {
        addGround(s);
        addRunner(s, {0, 3, 0});
        addRunner(s, {2, 3, 0}, "kept");
    });
    frames(5);
    // The kept object has a body and a collider that belong to the old scene's world. Carrying it
    // over is expected to log one error that names it, not one per step.
    eng.keepAcrossScenes(find("kept"));
    eng.loadScene(1);
    frames(5);
    const auto logged = errors();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("'kept'"), std::string::npos) << logged[0];
    // The lookup now gives the new scene's runner. It started at 5, so a lower y shows that the
    // new world is stepping.
    EXPECT_LT(find("runner").position().y, 5) << "the new scene's world runs";
    // Destroys the kept object after the world its body came from has ended, so its clean-up must
    // not depend on that world.
    eng.destroy(find("kept"));
    frames(2);
    EXPECT_EQ(eng.findObject("kept"), nullptr);
}

}  // namespace
