// The automation driver against a small engine: the answer of every op, bad lines, extension ops,
// recording and playing back.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/DateTime.h"
#include "engine/Engine.h"
#include "engine/Sprite.h"
#include "engine/Store.h"
#include "engine/UI.h"
#include "platform/automation/Automation.h"
#include "platform/automation/Recording.h"

namespace {

using automation::Driver;
using automation::Json;

// A component with a field of every kind and a few operations; it counts the frames and the input
// it sees.
class Gauge : public engine::Component {
    CORRE_COMPONENT(Gauge)
  public:
    // 1.5 has an exact binary form, so the value survives the trip from float to JSON double and
    // can be compared exactly. The tests for refused lines read it back as 1.5 to see that a
    // refused "set" changed nothing.
    float level = 1.5f;
    int count = 0;
    std::string label = "start";
    bool locked = true;
    // No command can read this one back, so a test that sets it has to look at the member through
    // the engine.
    std::string secret;
    engine::Ref<engine::SceneObject> target;
    // The handles do not keep their objects alive. Once an object is destroyed its entry reads as
    // null, but it stays in the vector, so the other indexes do not move.
    std::vector<engine::Ref<engine::SceneObject>> targets;
    int frames = 0;
    int jumps = 0;
    int escapes = 0;
    int touches = 0;

    // Runs once a frame while the component is enabled. The counters add up, so an input that
    // lasts one frame raises jumps or escapes by exactly one however many frames follow. touches
    // is overwritten instead and shows just the latest frame.
    void onFrame() override {
        ++frames;
        if (input().buttonDown("Jump")) ++jumps;
        if (input().keyDown(engine::Key::Escape)) ++escapes;
        touches = input().touchCount();
    }

    // The strings given here are the names that commands use for "field" and "method". A field()
    // entry can be read and set, while a readOnly() entry refuses "set". A method() entry answers
    // no value, and a methodJson() entry receives the args array and its result becomes the
    // answer's value.
    void describe(engine::FieldTable& t) override {
        t.field("level", level);
        t.field("count", count);
        t.field("label", label);
        t.readOnly("locked", locked);
        // The empty getter is what makes the field write-only: a "get" on it is refused with an
        // error, while a "set" runs the lambda.
        t.computed("secret", {}, [this](const Json& j) { secret = engine::fromJson<std::string>(j); });
        t.readOnly("target", target);
        t.readOnly("targets", targets);
        t.readOnly("frames", frames);
        t.readOnly("jumps", jumps);
        t.readOnly("escapes", escapes);
        t.readOnly("touches", touches);
        t.method("Bump", [this] { ++count; });
        // fromJson throws when an element is no number, and the driver turns that into the error
        // "Gauge.Sum: expected a number". With args [1, 2.5] the sum goes 0, 1, 3.5.
        t.methodJson("Sum", [](const Json& args) {
            double sum = 0;
            for (const Json& a : args)
                sum += engine::fromJson<double>(a);
            return Json(sum);
        });
        // Hands the arguments back as the operation received them, which lets a test see what the
        // driver made of object arguments on the way in and out.
        t.methodJson("Echo", [](const Json& args) { return args; });
        // The exception must end as an error answer that begins with "Gauge.Fail:" and must not
        // leave the driver.
        t.methodJson("Fail", [](const Json&) -> Json { throw std::runtime_error("broken on purpose"); });
        // Makes two draws, first a whole number and then a float. A braced list is evaluated from
        // left to right, so queued values are handed out in that order: with 42 and 0.75 queued
        // the answer is [42, 0.75].
        t.methodJson("Draw", [this](const Json&) {
            return Json::array({random().range(0, 100), random().range(0.f, 1.f)});
        });
        // Reads the engine's clock, the same one that the "clock" op sets and moves, so the answer
        // does not depend on the day the test runs.
        t.methodJson("Today", [this](const Json&) { return Json(clock().now().format()); });
    }
};

// Creation order matters here. hero comes before spare, so a command that names no object reaches
// the Gauge on hero, and "find" lists hero first. Swapping the two would change what most of the
// Gauge tests read.
void buildFirst(engine::Scene& scene) {
    auto& hud = scene.create("hud");
    hud.addComponent<engine::Text>().text = "Hola";
    auto& panel = scene.create("panel");
    auto& image = panel.addComponent<engine::Image>();
    image.picture = "heart";
    image.fillAmount = 0.25f;
    // Numbers such as 0.25 and 0.5 are exact as floats, so the tests can compare the answers with
    // double literals.
    image.color = {1, 0, 0, 0.5f};
    // Being created under panel gives this object the path "panel/ok" and makes its active state
    // depend on panel's.
    auto& ok = scene.create("ok", &panel);
    ok.addComponent<engine::Button>().interactable = false;
    ok.setPosition({2, 3, 0});
    auto& hero = scene.create("hero");
    hero.setTag("Player");
    hero.setPosition({-8, 0.5f, 0});
    // Added before the Gauge, because a reference lists the components in the order they were
    // added and a test expects SpriteRenderer first.
    hero.addComponent<engine::SpriteRenderer>().visible = false;
    auto& gauge = hero.addComponent<Gauge>();
    gauge.target = &panel;
    gauge.targets = {&panel, &hud};
    scene.create("spare").addComponent<Gauge>().label = "spare";
}

// Holds a single Gauge with a label that the first scene does not use, so reading "label" is
// enough to tell which scene is live.
void buildSecond(engine::Scene& scene) {
    scene.create("other").addComponent<Gauge>().label = "other";
}

// Shared by the fixture and the recording tests, and called before start(), which needs the scene
// to be registered. The numbers are the indexes that "load" takes. Several tests rely on 4 and 9
// not being registered, so new scenes must leave those free.
void registerScenes(engine::Engine& e) {
    e.log().setEcho(false);
    e.registerScene(0, "first", buildFirst);
    e.registerScene(1, "second", buildSecond);
}

class DriverTest : public ::testing::Test {
  protected:
    // Each test gets its own engine in the first scene with no frame run yet. Frame numbers
    // expected in the tests count from that zero.
    DriverTest() {
        registerScenes(eng);
        eng.start(0);
    }

    // Goes through text both ways, as a real session does. An answer that is not valid JSON makes
    // parse throw, which fails the test.
    Json send(const Json& command) { return Json::parse(driver.handleLine(command.dump())); }
    // Sends a command that must be answered ok, and returns the answer.
    Json ok(const Json& command) {
        Json answer = send(command);
        // An EXPECT and not an ASSERT, since ASSERT macros return without a value and cannot be
        // used in a function that returns one. After a failure the test goes on with the error
        // answer.
        EXPECT_EQ(answer.value("ok", false), true) << command.dump() << " -> " << answer.dump();
        return answer;
    }
    // Without an object the command goes to the first live Gauge, which is hero's in the first
    // scene. With one, the path picks the instance.
    Json get(const std::string& field, const char* object = nullptr) {
        Json command = {{"op", "get"}, {"component", "Gauge"}, {"field", field}};
        if (object) command["object"] = object;
        return ok(command)["value"];
    }
    // The pointer is used without a check, so the path must name a live object at the time of the
    // call.
    std::uint64_t idOf(const char* path) { return eng.findObject(path)->id(); }

    // Must stay declared before driver. Members are built in declaration order and destroyed in
    // reverse, so the engine exists for as long as the driver that refers to it.
    engine::Engine eng{nullptr, 42};
    Driver driver{eng};
};

TEST_F(DriverTest, AnswersAreOneLineWithOkFirst) {
    // The label holds a real line break. In the answer it has to come out as the two characters
    // \n, or one answer would take up two lines of output.
    ok({{"op", "set"}, {"component", "Gauge"}, {"field", "label"}, {"value", "two\nlines"}});
    // Calls handleLine directly and compares raw text, because parsing the answer first would hide
    // the order of its keys.
    const std::string answer = driver.handleLine(R"({"op":"get","component":"Gauge","field":"label"})");
    EXPECT_EQ(answer, R"({"ok":true,"value":"two\nlines"})");
    EXPECT_EQ(driver.handleLine(R"({"op":"load","scene":1})"), R"({"ok":true})");
    EXPECT_EQ(driver.handleLine(R"({"op":"fly"})"), R"({"ok":false,"error":"unknown op 'fly'"})");
}

TEST_F(DriverTest, StepRunsFramesAndAnswersFrameAndTime) {
    // Shows the defaults: one frame of 1/60 second.
    Json answer = ok({{"op", "step"}});
    EXPECT_EQ(answer["frame"], 1);
    EXPECT_DOUBLE_EQ(answer["time"].get<double>(), 1.0 / 60);
    // Four frames of 0.25 add one second to the 1/60 already run, and the frame count goes from 1
    // to 5.
    answer = ok({{"op", "step"}, {"frames", 4}, {"dt", 0.25}});
    EXPECT_EQ(answer["frame"], 5);
    EXPECT_DOUBLE_EQ(answer["time"].get<double>(), 1.0 / 60 + 1.0);
    // Zero frames is a valid request: it runs nothing and answers the current state, so the count
    // stays at 5.
    answer = ok({{"op", "step"}, {"frames", 0}});
    EXPECT_EQ(answer["frame"], 5);
    EXPECT_EQ(get("frames"), 5);
}

TEST_F(DriverTest, TimeAnswersScaleGameTimeAndFrame) {
    ok({{"op", "step"}, {"frames", 2}, {"dt", 0.1}});
    // Set after both frames have run, so the game time is still 2 * 0.1 = 0.2 and only the
    // reported scale changes.
    eng.time().setTimeScale(0.5f);
    const Json answer = ok({{"op", "time"}});
    EXPECT_EQ(answer["frame"], 2);
    EXPECT_DOUBLE_EQ(answer["gameTime"].get<double>(), 0.2);
    EXPECT_DOUBLE_EQ(answer["timeScale"].get<double>(), 0.5);
}

TEST_F(DriverTest, LoadTakesEffectAtTheEndOfTheNextFrame) {
    ok({{"op", "load"}, {"scene", 1}});
    // The "load" has been answered, but no frame has run since, so commands still reach the old
    // scene. A script has to step once before it addresses objects of the new one.
    EXPECT_EQ(get("label"), "start");
    ok({{"op", "step"}});
    EXPECT_EQ(get("label"), "other");
    EXPECT_EQ(eng.currentSceneIndex(), 1);
}

TEST_F(DriverTest, PressLastsOneFrameAndTouchesStay) {
    ok({{"op", "press"}, {"button", "Jump"}});
    ok({{"op", "press"}, {"key", "Escape"}});
    ok({{"op", "touches"}, {"count", 2}});
    // Three frames run after a single press of each kind. The button and the key are seen as down
    // in just one of them, so the counters reach 1 and not 3, while the touch count holds until
    // another "touches" command changes it.
    ok({{"op", "step"}, {"frames", 3}});
    EXPECT_EQ(get("jumps"), 1);
    EXPECT_EQ(get("escapes"), 1);
    EXPECT_EQ(get("touches"), 2);
    ok({{"op", "touches"}, {"count", 0}});
    ok({{"op", "step"}});
    EXPECT_EQ(get("touches"), 0);
}

TEST_F(DriverTest, FindAnswersReferencesInCreationOrder) {
    const Json objects = ok({{"op", "find"}, {"component", "Gauge"}})["objects"];
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]["path"], "hero");
    EXPECT_EQ(objects[1]["path"], "spare");
    // A name that no component has gives an empty list here and not an error. A "get" with such a
    // name is refused instead.
    EXPECT_EQ(ok({{"op", "find"}, {"component", "Nothing"}})["objects"], Json::array());

    const Json spare = objects[1];
    // Compares the whole reference, so an extra key would fail as well. The Gauge shows nothing of
    // its own in it, unlike the UI elements in the next test.
    EXPECT_EQ(spare, (Json{{"id", idOf("spare")},
                           {"name", "spare"},
                           {"path", "spare"},
                           {"active", true},
                           {"tag", "Untagged"},
                           {"position", {0.0, 0.0, 0.0}},
                           {"components", {"Gauge"}}}));
    EXPECT_EQ(objects[0]["tag"], "Player");
    EXPECT_EQ(objects[0]["position"], Json::array({-8.0, 0.5, 0.0}));
    EXPECT_EQ(objects[0]["components"], Json::array({"SpriteRenderer", "Gauge"}));
}

TEST_F(DriverTest, ReferencesCarryWhatTheirElementsShow) {
    const Json hud = ok({{"op", "object"}, {"path", "hud"}})["object"];
    EXPECT_EQ(hud["text"], "Hola");
    // Keys that belong to an element the object does not have are left out, not answered as null.
    EXPECT_FALSE(hud.contains("picture"));
    const Json panel = ok({{"op", "object"}, {"path", "panel"}})["object"];
    EXPECT_EQ(panel["picture"], "heart");
    EXPECT_EQ(panel["enabled"], true);
    EXPECT_DOUBLE_EQ(panel["fillAmount"].get<double>(), 0.25);
    EXPECT_EQ(panel["color"], Json::array({1.0, 0.0, 0.0, 0.5}));
    const Json button = ok({{"op", "object"}, {"path", "panel/ok"}})["object"];
    EXPECT_EQ(button["interactable"], false);
    EXPECT_EQ(button["name"], "ok");
    EXPECT_EQ(button["position"], Json::array({2.0, 3.0, 0.0}));
    EXPECT_EQ(ok({{"op", "object"}, {"path", "hero"}})["object"]["visible"], false);

    // Only the parent is switched off. The child still has to answer active as false, so the
    // answer reflects the whole chain of parents and not just the object's own switch.
    eng.findObject("panel")->setActive(false);
    EXPECT_EQ(ok({{"op", "object"}, {"path", "panel/ok"}})["object"]["active"], false);
}

TEST_F(DriverTest, GetAndSetFieldsOfTheFirstOrANamedInstance) {
    EXPECT_DOUBLE_EQ(get("level").get<double>(), 1.5);
    ok({{"op", "set"}, {"component", "Gauge"}, {"field", "level"}, {"value", 2.25}});
    ok({{"op", "set"}, {"component", "Gauge"}, {"field", "count"}, {"value", 7}});
    ok({{"op", "set"}, {"component", "Gauge"}, {"field", "secret"}, {"value", "psst"}});
    EXPECT_DOUBLE_EQ(get("level").get<double>(), 2.25);
    EXPECT_EQ(get("count"), 7);
    // The field is write-only, so the value is checked on the component itself.
    EXPECT_EQ(eng.findObject("hero")->getComponent<Gauge>()->secret, "psst");
    EXPECT_EQ(get("locked"), true);

    EXPECT_EQ(get("label", "spare"), "spare");
    ok({{"op", "set"},
        {"component", "Gauge"},
        {"field", "label"},
        {"value", "changed"},
        {"object", "spare"}});
    EXPECT_EQ(get("label", "spare"), "changed");
    // The change named "spare", so the first Gauge must keep its label.
    EXPECT_EQ(get("label"), "start");
    // An object reference as answered before also names the instance.
    const Json spare = ok({{"op", "object"}, {"path", "spare"}})["object"];
    EXPECT_EQ(ok({{"op", "get"}, {"component", "Gauge"}, {"field", "label"}, {"object", spare}})["value"],
              "changed");
}

TEST_F(DriverTest, EveryComponentAnswersEnabled) {
    // Gauge::describe() does not list "enabled", yet it can be read and set, and Text below
    // answers it too.
    EXPECT_EQ(get("enabled"), true);
    ok({{"op", "set"}, {"component", "Gauge"}, {"field", "enabled"}, {"value", false}});
    EXPECT_EQ(get("enabled"), false);
    ok({{"op", "step"}, {"frames", 2}});
    // Disabling the component stops its onFrame(), so hero's counter stays at 0 while the Gauge on
    // spare counts both frames.
    EXPECT_EQ(get("frames"), 0);
    EXPECT_EQ(get("frames", "spare"), 2);
    EXPECT_EQ(ok({{"op", "get"}, {"component", "Text"}, {"field", "enabled"}})["value"], true);
}

TEST_F(DriverTest, ObjectFieldsAreExpandedIntoReferences) {
    const Json target = get("target");
    EXPECT_EQ(target["path"], "panel");
    // The member is a bare handle. The answer holds the full reference, including the id and, for
    // hud below, the text it shows.
    EXPECT_EQ(target["id"], idOf("panel"));
    const Json targets = get("targets");
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[1]["text"], "Hola");

    eng.destroy(*eng.findObject("panel"));
    // The frame after destroy() lets the removal take effect. From then on both members have to
    // answer null for panel, and the list keeps the empty place at index 0.
    ok({{"op", "step"}});
    EXPECT_TRUE(get("target").is_null());
    EXPECT_TRUE(get("targets")[0].is_null());
}

TEST_F(DriverTest, CallRunsOperationsAndAnswersTheirValue) {
    const Json answer = ok({{"op", "call"}, {"component", "Gauge"}, {"method", "Bump"}});
    // An operation without a result leaves "value" out of the answer altogether.
    EXPECT_FALSE(answer.contains("value"));
    EXPECT_EQ(get("count"), 1);
    EXPECT_DOUBLE_EQ(
        ok({{"op", "call"}, {"component", "Gauge"}, {"method", "Sum"}, {"args", {1, 2.5}}})["value"]
            .get<double>(),
        3.5);
    ok({{"op", "call"}, {"component", "Gauge"}, {"method", "Bump"}, {"object", "spare"}});
    EXPECT_EQ(get("count", "spare"), 1);
}

TEST_F(DriverTest, ObjectArgumentsAreTurnedIntoObjectIds) {
    const Json panel = ok({{"op", "object"}, {"path", "panel"}})["object"];
    // Three ways to name an object: a whole reference as answered before, just its path, and its
    // id under "$object". The doubled braces around "path" make an object with one key; single
    // ones would make an array of two strings. The number and the text must pass through
    // unchanged.
    const Json args = {panel, {{"path", "hud"}}, {{"$object", idOf("spare")}}, 5, "text"};
    const Json echoed =
        ok({{"op", "call"}, {"component", "Gauge"}, {"method", "Echo"}, {"args", args}})["value"];
    ASSERT_EQ(echoed.size(), 5u);
    // Echo returns the arguments it received and the driver expands them again, so the first one
    // comes back equal to the reference that was sent.
    EXPECT_EQ(echoed[0], panel);
    EXPECT_EQ(echoed[1]["path"], "hud");
    EXPECT_EQ(echoed[2]["path"], "spare");
    EXPECT_EQ(echoed[3], 5);
    EXPECT_EQ(echoed[4], "text");
}

TEST_F(DriverTest, StoreGetsSetsTestsAndDeletes) {
    // Takes the command by value because it adds the "op" key before sending it.
    auto store = [&](Json command) {
        command["op"] = "store";
        return ok(command);
    };
    EXPECT_EQ(store({{"action", "has"}, {"key", "Vida"}})["exists"], false);
    EXPECT_TRUE(store({{"action", "get"}, {"key", "Vida"}})["value"].is_null());
    store({{"action", "set"}, {"key", "Vida"}, {"type", "int"}, {"value", 1}});
    // No "type" is given, so the kind is taken from the JSON value: a string here.
    store({{"action", "set"}, {"key", "Name"}, {"value", "@ana"}});
    EXPECT_EQ(eng.store().getInt("Vida"), 1);
    EXPECT_EQ(store({{"action", "get"}, {"key", "Vida"}, {"type", "int"}})["value"], 1);
    EXPECT_EQ(store({{"action", "get"}, {"key", "Name"}})["value"], "@ana");
    // The key holds an integer. Asking for it as a string answers null, as for a missing key, and
    // is not an error.
    EXPECT_TRUE(store({{"action", "get"}, {"key", "Vida"}, {"type", "string"}})["value"].is_null());
    EXPECT_EQ(store({{"action", "has"}, {"key", "Vida"}})["exists"], true);
    store({{"action", "delete"}, {"key", "Vida"}});
    EXPECT_FALSE(eng.store().has("Vida"));
}

TEST_F(DriverTest, LogAnswersTheLinesSinceTheLastLog) {
    eng.log().info("uno");
    eng.log().error("dos");
    EXPECT_EQ(ok({{"op", "log"}})["lines"],
              (Json{{{"level", "info"}, {"text", "uno"}}, {{"level", "error"}, {"text", "dos"}}}));
    // Reading the log uses it up, so a second "log" with nothing written in between is empty.
    EXPECT_EQ(ok({{"op", "log"}})["lines"], Json::array());
}

TEST_F(DriverTest, RandomQueuesTheNextDraws) {
    // The values wait in a queue and are handed out in order, one for each draw. Draw makes two
    // draws, so the queue is empty again afterwards.
    EXPECT_EQ(ok({{"op", "random"}, {"values", {42, 0.75}}})["queued"], 2);
    const Json draws = ok({{"op", "call"}, {"component", "Gauge"}, {"method", "Draw"}})["value"];
    EXPECT_EQ(draws[0], 42);
    EXPECT_DOUBLE_EQ(draws[1].get<double>(), 0.75);
    EXPECT_EQ(eng.random().queued(), 0u);
}

TEST_F(DriverTest, ClockSetsAndMovesTheDateTime) {
    EXPECT_EQ(ok({{"op", "clock"}, {"set", "2024-02-28T23:30:00"}})["now"], "2024-02-28T23:30:00");
    // 23:30 plus 45 minutes is 00:15 on the next day. 2024 is a leap year, so that day is 29
    // February and not 1 March.
    EXPECT_EQ(ok({{"op", "clock"}, {"advance_minutes", 45}})["now"], "2024-02-29T00:15:00");
    EXPECT_EQ(ok({{"op", "call"}, {"component", "Gauge"}, {"method", "Today"}})["value"],
              "2024-02-29T00:15:00");
}

TEST_F(DriverTest, QuitEndsTheLoopAndLeavesTheRestUnread) {
    // Covers three details of reading: a blank line counts as a line and gets an error answer, a
    // carriage return before the line break is accepted, and nothing after "quit" is read. Hence
    // three answers and one frame, though the input holds two steps.
    std::istringstream in("{\"op\":\"step\"}\n\n{\"op\":\"quit\"}\r\n{\"op\":\"step\"}\n");
    std::ostringstream out;
    EXPECT_FALSE(driver.quitRequested());
    EXPECT_EQ(driver.runLoop(in, out), 0);
    EXPECT_TRUE(driver.quitRequested());
    EXPECT_EQ(out.str(),
              "{\"ok\":true,\"frame\":1,\"time\":0.016666666666666666}\n"
              "{\"ok\":false,\"error\":\"empty line: expected a JSON object\"}\n"
              "{\"ok\":true}\n");
    EXPECT_EQ(eng.time().frameCount(), 1u);
}

TEST_F(DriverTest, ExtensionOpsAnswerLikeBuiltInOnes) {
    // What an extension returns decides its answer: the keys of an object are placed after "ok",
    // any other value goes under "value", and null leaves "ok" alone. An exception becomes the
    // error text.
    driver.addOp(
        "shot",
        [](const Json& c) {
            return Json{{"file", c.at("path")}};
        },
        Driver::Effect::Query);
    driver.addOp("size", [](const Json&) { return Json(3); });
    driver.addOp("nothing", [](const Json&) { return Json(); });
    driver.addOp("broken", [](const Json&) -> Json { throw std::invalid_argument("no window"); });
    EXPECT_EQ(driver.handleLine(R"({"op":"shot","path":"a.png"})"), R"({"ok":true,"file":"a.png"})");
    EXPECT_EQ(driver.handleLine(R"({"op":"size"})"), R"({"ok":true,"value":3})");
    EXPECT_EQ(driver.handleLine(R"({"op":"nothing"})"), R"({"ok":true})");
    EXPECT_EQ(driver.handleLine(R"({"op":"broken"})"), R"({"ok":false,"error":"no window"})");
    // Names are unique. Taking one that is built in or already added throws at registration, so a
    // later op cannot replace an earlier one.
    EXPECT_THROW(driver.addOp("step", [](const Json&) { return Json(); }), std::invalid_argument);
    EXPECT_THROW(driver.addOp("shot", [](const Json&) { return Json(); }), std::invalid_argument);
}

TEST_F(DriverTest, FrameRunnerReplacesHowStepRunsAFrame) {
    std::vector<double> seen;
    // The runner takes over the whole frame, so it has to call eng.frame() itself. Without that
    // call the engine's frame count would not move.
    driver.setFrameRunner([&](double dt) {
        seen.push_back(dt);
        eng.frame(dt);
    });
    ok({{"op", "step"}, {"frames", 2}, {"dt", 0.05}});
    EXPECT_EQ(seen, (std::vector<double>{0.05, 0.05}));
    // An empty function restores the driver's own way of running a frame. The third frame
    // therefore adds nothing to seen but still counts in the engine.
    driver.setFrameRunner({});
    ok({{"op", "step"}});
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(eng.time().frameCount(), 3u);
}

TEST_F(DriverTest, TheRecorderSeesCommandsThatChangeTheGame) {
    // Effect::Query marks an op that leaves the game as it is, which keeps it out of recordings.
    // An op added without an effect, like "poke", counts as a change and is recorded.
    driver.addOp(
        "look", [](const Json&) { return Json(); }, Driver::Effect::Query);
    driver.addOp("poke", [](const Json&) { return Json(); });
    std::vector<std::pair<std::string, std::uint64_t>> recorded;
    driver.setRecorder([&](const Json& c, std::uint64_t frame) { recorded.emplace_back(c.dump(), frame); });
    struct Case {
        Json command;
        bool recorded;
    };
    // The cases run in order on one engine, so they share its state. The first one is the only
    // step and brings the engine to frame 2, which the check after the loop relies on. A further
    // step in this table would change that number.
    const std::vector<Case> cases = {
        {{{"op", "step"}, {"frames", 2}}, true},
        {{{"op", "load"}, {"scene", 0}}, true},
        {{{"op", "press"}, {"button", "Jump"}}, true},
        {{{"op", "touches"}, {"count", 1}}, true},
        {{{"op", "set"}, {"component", "Gauge"}, {"field", "count"}, {"value", 3}}, true},
        {{{"op", "call"}, {"component", "Gauge"}, {"method", "Bump"}}, true},
        {{{"op", "store"}, {"action", "set"}, {"key", "k"}, {"value", 1}}, true},
        {{{"op", "store"}, {"action", "delete"}, {"key", "k"}}, true},
        {{{"op", "random"}, {"values", {1}}}, true},
        {{{"op", "clock"}, {"advance_minutes", 1}}, true},
        {{{"op", "poke"}}, true},
        {{{"op", "store"}, {"action", "get"}, {"key", "k"}}, false},
        {{{"op", "store"}, {"action", "has"}, {"key", "k"}}, false},
        {{{"op", "find"}, {"component", "Gauge"}}, false},
        {{{"op", "get"}, {"component", "Gauge"}, {"field", "count"}}, false},
        {{{"op", "object"}, {"path", "hud"}}, false},
        {{{"op", "log"}}, false},
        {{{"op", "time"}}, false},
        {{{"op", "look"}}, false},
        {{{"op", "set"}, {"component", "Gauge"}, {"field", "locked"}, {"value", false}}, false},  // refused
    };
    for (const Case& c : cases) {
        recorded.clear();
        // Uses send() and not ok(), because the last case is meant to be refused: a command that
        // fails must not reach the recorder.
        send(c.command);
        EXPECT_EQ(recorded.size(), c.recorded ? 1u : 0u) << c.command.dump();
        // The size check above does not stop the test, so this keeps recorded[0] from being read
        // when nothing was recorded.
        if (c.recorded && !recorded.empty()) {
            EXPECT_EQ(recorded[0].first, c.command.dump());
        }
    }
    recorded.clear();
    ok({{"op", "step"}});
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].second, 2u);  // the frames that had run when the command came
}

TEST_F(DriverTest, BadLinesAreAnsweredWithAClearErrorAndTheDriverGoesOn) {
    struct Case {
        std::string line;
        std::string error;  // a part of the message
    };
    // The step limits are tested one past each end: -1 and 10000001 frames. "screenshot", "click"
    // and "focus" are known names that need a window, so their error differs from that of an
    // unknown op. 3000000000 is a whole number but above 2147483647, the largest 32-bit integer.
    // 1e300 is a valid double, so it passes the parser and is caught by the range of
    // "advance_minutes" instead.
    const std::vector<Case> cases = {
        {"", "empty line"},
        {"step", "not JSON"},
        {"{\"op\":\"step\"", "not JSON"},
        {"[1,2]", "must be a JSON object"},
        {"42", "must be a JSON object"},
        {R"({"frames":1})", "missing 'op'"},
        {R"({"op":7})", "'op' must be a string"},
        {R"({"op":"jump"})", "unknown op 'jump'"},
        {R"({"op":"screenshot","path":"a.png"})", "'screenshot' needs the window"},
        {R"({"op":"click","object":"startScreen/playButton"})", "'click' needs the window"},
        {R"({"op":"focus","focused":false})", "'focus' needs the window"},
        {R"({"op":"step","frames":-1})", "'frames' must be from 0 to 10000000"},
        {R"({"op":"step","frames":10000001})", "'frames' must be from 0 to 10000000"},
        {R"({"op":"step","frames":1.5})", "'frames' must be a whole number"},
        {R"({"op":"step","frames":"2"})", "'frames' must be a whole number"},
        {R"({"op":"step","dt":1.5})", "'dt' must be from 0 to 1"},
        {R"({"op":"step","dt":-0.1})", "'dt' must be from 0 to 1"},
        {R"({"op":"step","dt":"fast"})", "'dt' must be a number"},
        {R"({"op":"load"})", "missing 'scene'"},
        {R"({"op":"load","scene":9})", "no scene with index 9"},
        {R"({"op":"press"})", "give either 'button'"},
        {R"({"op":"press","button":"Jump","key":"Up"})", "give either 'button'"},
        {R"({"op":"press","key":"Tab"})", "unknown key 'Tab'"},
        {R"({"op":"press","button":1})", "'button' must be a string"},
        {R"({"op":"touches","count":-2})", "'count' must be 0 or more"},
        {R"({"op":"touches"})", "missing 'count'"},
        {R"({"op":"find"})", "missing 'component'"},
        {R"({"op":"get","component":"Robot","field":"x"})", "no live object has a component 'Robot'"},
        {R"({"op":"get","component":"Gauge","field":"speed"})", "Gauge has no field 'speed'"},
        {R"({"op":"get","component":"Gauge"})", "missing 'field'"},
        {R"({"op":"get","component":"Gauge","field":"secret"})", "field 'secret' of Gauge is write-only"},
        {R"({"op":"get","component":"Gauge","field":"level","object":"nowhere"})",
         "no live object at path 'nowhere'"},
        {R"({"op":"get","component":"Gauge","field":"level","object":"hud"})",
         "object 'hud' has no component 'Gauge'"},
        {R"({"op":"get","component":"Gauge","field":"level","object":{"id":9999}})",
         "no live object with id 9999"},
        {R"({"op":"get","component":"Gauge","field":"level","object":3})",
         "must be an object path or an object reference"},
        {R"({"op":"set","component":"Gauge","field":"locked","value":false})",
         "field 'locked' of Gauge is read-only"},
        {R"({"op":"set","component":"Gauge","field":"level","value":"high"})",
         "field 'level' of Gauge: expected a number"},
        {R"({"op":"set","component":"Gauge","field":"count","value":2.5})",
         "field 'count' of Gauge: expected an integer"},
        {R"({"op":"set","component":"Gauge","field":"enabled","value":1})",
         "field 'enabled' of Gauge: expected a boolean"},
        {R"({"op":"set","component":"Gauge","field":"level"})", "missing 'value'"},
        {R"({"op":"call","component":"Gauge","method":"Fly"})", "Gauge has no operation 'Fly'"},
        {R"({"op":"call","component":"Gauge","method":"Fail"})", "Gauge.Fail: broken on purpose"},
        {R"({"op":"call","component":"Gauge","method":"Sum","args":["x"]})", "Gauge.Sum: expected a number"},
        {R"({"op":"call","component":"Gauge","method":"Sum","args":5})", "'args' must be an array"},
        {R"({"op":"call","component":"Gauge","method":"Echo","args":[{"path":"nowhere"}]})",
         "no live object at path 'nowhere'"},
        {R"({"op":"object","path":"hud/none"})", "no live object at path 'hud/none'"},
        {R"({"op":"object"})", "missing 'path'"},
        {R"({"op":"store","action":"get"})", "missing 'key'"},
        {R"({"op":"store","action":"grab","key":"k"})", "unknown store action 'grab'"},
        {R"({"op":"store","action":"set","key":"k"})", "missing 'value'"},
        {R"({"op":"store","action":"set","key":"k","type":"float","value":1})",
         "'type' must be \"int\" or \"string\""},
        {R"({"op":"store","action":"set","key":"k","type":"int","value":"1"})",
         "'value' must be a whole number"},
        {R"({"op":"store","action":"set","key":"k","type":"string","value":1})", "'value' must be a string"},
        {R"({"op":"store","action":"set","key":"k","value":3000000000})", "does not fit a 32-bit integer"},
        {R"({"op":"random"})", "missing 'values'"},
        {R"({"op":"random","values":[1,"two"]})", "'values' must be a number"},
        {R"({"op":"random","values":3})", "'values' must be an array of numbers"},
        {R"({"op":"clock"})", "give 'set'"},
        {R"({"op":"clock","set":"yesterday"})", "'set' must be a date and time"},
        {R"({"op":"clock","advance_minutes":"5"})", "'advance_minutes' must be a number"},
        {R"({"op":"clock","advance_minutes":1e300})", "'advance_minutes' must be from"},
    };
    for (const Case& c : cases) {
        const std::string answerLine = driver.handleLine(c.line);
        // Holds for errors as well: one line in, one line out, or a reader that pairs answers with
        // commands would lose its place.
        EXPECT_EQ(answerLine.find('\n'), std::string::npos) << c.line;
        const Json answer = Json::parse(answerLine);
        EXPECT_EQ(answer["ok"], false) << c.line;
        EXPECT_NE(answer.value("error", "").find(c.error), std::string::npos)
            << c.line << " -> " << answerLine;
    }
    // Not one of the refused lines may have run a frame or changed a field, and the next good
    // command works as in a new session.
    EXPECT_EQ(eng.time().frameCount(), 0u);
    EXPECT_EQ(get("level"), 1.5);
    EXPECT_EQ(ok({{"op", "step"}})["frame"], 1);
    EXPECT_FALSE(driver.quitRequested());
}

// Wraps inner in depth pairs of brackets: nested(2) gives [[1]]. Placed inside a command, the
// result is one level deeper, since the command object counts too.
std::string nested(int depth, const std::string& inner = "1") {
    return std::string(static_cast<std::size_t>(depth), '[') + inner +
           std::string(static_cast<std::size_t>(depth), ']');
}

// Numbers beyond a double, deep nesting and values beyond a field's type: each line is answered
// with an error and the session goes on, whatever field it hides in.
TEST_F(DriverTest, HostileLinesAreRefusedAndTheDriverGoesOn) {
    // A plain integer of 400 digits is far above the largest double, about 1.8e308, so it
    // overflows without any exponent.
    const std::string digits400(400, '7');
    struct Case {
        std::string line;
        std::string error;  // a part of the message
    };
    // kMaxNesting arrays plus the command object around them are one level too many. The 300 open
    // brackets are never closed, yet the answer names the depth, so the limit is applied during
    // parsing. 1e39 and -3.5e38 fit a double but not a float, whose limit is about 3.4e38, so it
    // is the field that refuses them. The last line holds bytes that are not valid UTF-8.
    const std::vector<Case> cases = {
        {"1e400", "not JSON: number overflow"},
        {R"({"op":"step","dt":1e400})", "not JSON: number overflow"},
        {R"({"op":"step","frames":-1e309})", "not JSON: number overflow"},
        {R"({"op":"step","frames":)" + digits400 + "}", "not JSON: number overflow"},
        {R"({"op":"random","values":[-)" + digits400 + "]}", "not JSON: number overflow"},
        {R"({"op":"clock","advance_minutes":1E+999})", "not JSON: number overflow"},
        {R"({"op":"step","dt":NaN})", "not JSON"},
        {R"({"op":"step","dt":Infinity})", "not JSON"},
        {R"({"op":"call","component":"Gauge","method":"Echo","args":)" + nested(automation::kMaxNesting) +
             "}",
         "nested deeper than 256 levels"},
        {R"({"op":"call","component":"Gauge","method":"Echo","args":)" + nested(100000) + "}",
         "nested deeper than 256 levels"},
        {std::string(300, '['), "nested deeper than 256 levels"},
        {R"({"op":"set","component":"Gauge","field":"level","value":1e39})",
         "field 'level' of Gauge: the number 1e+39 is beyond the range of the field"},
        {R"({"op":"set","component":"Gauge","field":"level","value":-3.5e38})",
         "field 'level' of Gauge: the number -3.5e+38 is beyond the range of the field"},
        {"{\"op\":\"find\",\"component\":\"\xff\xfe\"}", "not JSON"},
    };
    for (const Case& c : cases) {
        const std::string answerLine = driver.handleLine(c.line);
        const Json answer = Json::parse(answerLine);
        // The lines can be a hundred thousand characters long, so failure messages show just their
        // start.
        EXPECT_EQ(answer["ok"], false) << c.line.substr(0, 80);
        EXPECT_NE(answer.value("error", "").find(c.error), std::string::npos)
            << c.line.substr(0, 80) << " -> " << answerLine.substr(0, 200);
    }
    EXPECT_EQ(eng.time().frameCount(), 0u);
    EXPECT_EQ(get("level"), 1.5);
    // The limits themselves are accepted: 256 levels (the command and 255 in it), the largest float.
    EXPECT_EQ(ok(Json::parse(R"({"op":"call","component":"Gauge","method":"Echo","args":)" +
                             nested(automation::kMaxNesting - 1) + "}"))["value"],
              Json::parse(nested(automation::kMaxNesting - 1)));
    // This double equals the largest float exactly, so it is stored without rounding and reads
    // back as the same number.
    ok({{"op", "set"}, {"component", "Gauge"}, {"field", "level"}, {"value", 3.4028234663852886e38}});
    EXPECT_EQ(get("level"), 3.4028234663852886e38);
    EXPECT_EQ(ok({{"op", "step"}})["frame"], 1);
}

// Input is read a line at a time with a bound: a line beyond it is refused without being kept, and
// the next line is read as usual.
TEST_F(DriverTest, ALineLongerThanTheLimitIsRefusedUnread) {
    // One byte over the limit. The next line is exactly at the limit and made of spaces, so it is
    // read in full and then refused for being blank, which tells the two cases apart.
    std::string input(automation::kMaxLineBytes + 1, 'x');
    input += "\n" + std::string(automation::kMaxLineBytes, ' ') + "\n";
    input += R"({"op":"time"})"
             "\n";
    input += std::string(automation::kMaxLineBytes + 10, '[');  // no line break before the end
    std::istringstream in(input);
    std::ostringstream out;
    // There is no "quit" in this input: the loop also ends, with 0, when the input does.
    EXPECT_EQ(driver.runLoop(in, out), 0);
    std::istringstream answers(out.str());
    std::vector<Json> lines;
    for (std::string line; std::getline(answers, line);)
        lines.push_back(Json::parse(line));
    // Four lines went in, so four answers must come out. An ASSERT, because the checks below index
    // into the vector.
    ASSERT_EQ(lines.size(), 4u) << out.str().substr(0, 400);
    EXPECT_EQ(lines[0], (Json{{"ok", false}, {"error", "line longer than 16 MiB: refused unread"}}));
    EXPECT_EQ(lines[1]["error"], "empty line: expected a JSON object");  // exactly at the limit: read
    EXPECT_EQ(lines[2]["ok"], true);
    EXPECT_EQ(lines[3]["error"], "line longer than 16 MiB: refused unread");
}

// --- Recordings -----------------------------------------------------------------------------------

// What a session did, as far as the tests below can tell.
Json stateOf(engine::Engine& e) {
    const auto gauges = e.findAll<Gauge>();
    Json state = {{"frame", e.time().frameCount()},
                  {"scene", e.currentSceneIndex()},
                  {"now", e.clock().now().format()}};
    // The entry starts as null and push_back turns it into an array. Each Gauge adds a row of
    // label, count, jumps and frames.
    for (const Gauge* g : gauges)
        state["gauges"].push_back({g->label, g->count, g->jumps, g->frames});
    // The next draw stands for the state of the generator, which cannot be read directly. If a
    // replay had made a different number of draws, this value would almost surely differ.
    state["draw"] = e.random().range(0, 1'000'000);
    // -1 marks a missing key, which keeps it apart from a stored 0.
    state["vida"] = e.store().getInt("Vida", -1);
    return state;
}

// Fifteen commands, one of which, the "get", changes nothing and is not recorded. The "call" of
// Draw must be recorded even though its answer is ignored, since it moves the generator. The
// second Draw takes the queued 7 for its whole number and has nothing queued for its float.
const char* const kSession[] = {
    R"({"op":"step","frames":3})",
    R"({"op":"press","button":"Jump"})",
    R"({"op":"get","component":"Gauge","field":"count"})",
    R"({"op":"call","component":"Gauge","method":"Draw"})",
    R"({"op":"random","values":[7]})",
    R"({"op":"call","component":"Gauge","method":"Draw"})",
    R"({"op":"step","frames":2})",
    R"({"op":"clock","advance_minutes":90})",
    R"({"op":"store","action":"set","key":"Vida","value":1})",
    R"({"op":"call","component":"Gauge","method":"Bump","object":"spare"})",
    R"({"op":"set","component":"Gauge","field":"label","value":"renamed"})",
    R"({"op":"load","scene":1})",
    R"({"op":"step"})",
    R"({"op":"call","component":"Gauge","method":"Bump"})",
    R"({"op":"step","frames":4})",
};

TEST(Recording, PlayingBackASessionRepeatsIt) {
    automation::RecordingStart start;
    start.seed = 99;
    start.clock = "2024-05-01T10:00:00";
    // The session later sets Vida to 1, so the recorded start and the final state differ in this
    // key.
    start.store = {{"Name", std::string("@ana")}, {"Vida", 0}};
    std::stringstream file;
    Json recorded;
    {
        engine::Engine e(nullptr, start.seed);
        registerScenes(e);
        // The clock and the store are filled before the scene starts, so that its components find
        // them in place from the beginning. The replay below keeps the same order.
        automation::applyStart(e, start);
        e.start(0);
        Driver d(e);
        automation::RecordingWriter writer(file, start);
        // The writer is captured by reference, so no command may reach the driver once the writer
        // is gone. Both end with this block.
        d.setRecorder([&](const Json& command, std::uint64_t frame) { writer.write(command, frame); });
        for (const char* line : kSession)
            ASSERT_EQ(Json::parse(d.handleLine(line))["ok"], true) << line;
        // Writes the end line with the command count. Without it the file would be refused as
        // truncated when it is read.
        writer.finish();
        EXPECT_TRUE(writer.good());
        // This looks at the engine directly and is not a command, so its random draw is not in the
        // file. The replay takes its state at the same point, after the last command.
        recorded = stateOf(e);
    }
    // 10:00 plus the 90 minutes of the session's "clock" command.
    EXPECT_EQ(recorded["now"], "2024-05-01T11:30:00");

    file.seekg(0);
    std::string first;
    std::getline(file, first);
    EXPECT_EQ(
        first,
        R"({"corre_record":2,"seed":99,"clock":"2024-05-01T10:00:00","store":{"Name":"@ana","Vida":0}})");
    std::string last;
    for (std::string text; std::getline(file, text);)
        last = text;
    // The count covers the recorded commands, not the lines of the file: the header and the end
    // line are left out.
    EXPECT_EQ(last, R"({"end":{"commands":14}})");
    // Reading to the end left the stream in a failed state, in which seekg would do nothing. The
    // flags have to be cleared before going back to the start.
    file.clear();
    file.seekg(0);
    const automation::Recording recording = automation::parseRecording(file);
    EXPECT_EQ(recording.start.seed, 99u);
    EXPECT_EQ(recording.start.store, start.store);
    EXPECT_EQ(recording.commands.size(), std::size(kSession) - 1);  // the "get" is no change
    // The last command came after 3 + 2 + 1 frames. Its own four frames are not in the number.
    EXPECT_EQ(recording.commands.back().frame, 6u);

    // Played twice, each time in a new engine, to show that playing back does not use up or change
    // the recording.
    for (int run = 0; run < 2; ++run) {
        engine::Engine e(nullptr, recording.start.seed);
        registerScenes(e);
        automation::applyStart(e, recording.start);
        e.start(0);
        Driver d(e);
        int commands = 0;
        // The callback runs once for each command played, which is how the count below is reached.
        automation::playBack(d, e, recording, [&] { ++commands; });
        EXPECT_EQ(commands, static_cast<int>(recording.commands.size()));
        EXPECT_EQ(stateOf(e), recorded) << "replay " << run;
    }
}

TEST(Recording, FilesThatAreNotRecordingsAreRefusedNamingTheLine) {
    struct Case {
        std::string text;
        std::string error;
    };
    // Version 1 needs no end line, so the cases can stop right after the line they are about.
    const std::string header = "{\"corre_record\":1,\"seed\":5}\n";
    // Blank lines count in the line numbers. A file of nothing else is empty, but a valid header
    // after a blank line is still refused, as the header has to be on the first line. A seed of -5
    // is refused like a missing one, and stored values may be whole numbers or strings, so 1.5 is
    // not accepted.
    const std::vector<Case> cases = {
        {"", "the recording is empty"},
        {"\n\n", "the recording is empty"},
        {"hello\n", "line 1: not JSON"},
        {"{\"seed\":5}\n", "line 1: not a recording"},
        {"\n" + header, "line 2: not a recording"},
        {"{\"corre_record\":3,\"seed\":5}\n", "line 1: recording version 3 is not known"},
        {"{\"corre_record\":1}\n", "line 1: 'seed' must be a whole number"},
        {"{\"corre_record\":1,\"seed\":-5}\n", "line 1: 'seed' must be a whole number"},
        {"{\"corre_record\":1,\"seed\":5,\"clock\":\"noon\"}\n", "line 1: 'clock' must be a date and time"},
        {"{\"corre_record\":1,\"seed\":5,\"store\":[]}\n", "line 1: 'store' must be an object"},
        {"{\"corre_record\":1,\"seed\":5,\"store\":{\"k\":1.5}}\n", "line 1: the stored value of 'k'"},
        {header + "{\"frame\":0,\"command\":{\"op\":\"step\"}}\n{\"op\":\"step\"}\n",
         "line 3: expected {\"frame\":N"},
        {header + "{\"frame\":-1,\"command\":{\"op\":\"step\"}}\n", "line 2: expected {\"frame\":N"},
        {header + "{\"frame\":0,\"command\":\"step\"}\n", "line 2: expected {\"frame\":N"},
        {header + "{\"frame\":0,\n", "line 2: not JSON"},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.text);
        try {
            automation::parseRecording(in);
            // Reached only when parseRecording did not throw. It records a failure and lets the
            // other cases run.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.text << " -> " << e.what();
        }
    }
}

// A recording of the current version ends with its end line; without it, it was cut short and is
// refused as truncated rather than played as a shorter run. Hostile lines are refused naming the line.
TEST(Recording, ACurrentRecordingIsCompleteOnlyWithItsEndLine) {
    const std::string header = "{\"corre_record\":2,\"seed\":5}\n";
    const std::string step = "{\"frame\":0,\"command\":{\"op\":\"step\"}}\n";
    struct Case {
        std::string text;
        std::string error;  // empty: accepted
        // Compared only for the accepted cases, so those with an error leave it out.
        std::size_t commands = 0;
    };
    // Both step lines say frame 0 and are still accepted, although a replay would be at frame 1 by
    // the second: parsing checks the form of the lines and the count, and playBack checks the
    // frames. A file cut in the middle of a line fails as JSON, while one cut between lines is
    // found by its missing end line.
    const std::vector<Case> cases = {
        {header + "{\"end\":{\"commands\":0}}\n", ""},
        {header + step + step + "{\"end\":{\"commands\":2}}\n\n", "", 2},
        {header + step + "{\"end\":{\"commands\":1}}", "", 1},  // no line break after the end line
        {"{\"corre_record\":1,\"seed\":5}\n" + step, "", 1},    // version 1 had no end line
        {header, "the recording is truncated: it ends at line 1 without its end line"},
        {header + step + step, "the recording is truncated: it ends at line 3 without its end line"},
        {header + step + "{\"frame\":1,\"comm", "line 3: not JSON"},
        {header + step + "{\"end\":{\"commands\":2}}\n",
         "line 3: the end line counts 2 commands, but the recording has 1"},
        {header + "{\"end\":{\"commands\":0}}\n" + step,
         "line 3: the recording goes on after its end line (line 2)"},
        {header + "{\"end\":true}\n", "line 2: expected {\"end\":{\"commands\":N}}"},
        {header + "{\"end\":{\"commands\":-1}}\n", "line 2: expected {\"end\":{\"commands\":N}}"},
        {"{\"corre_record\":2,\"seed\":1e400}\n", "line 1: not JSON: number overflow"},
        {header + "{\"frame\":0,\"command\":{\"op\":\"step\",\"dt\":1e400}}\n",
         "line 2: not JSON: number overflow"},
        {header + "{\"frame\":0,\"command\":{\"op\":\"call\",\"args\":" + nested(100000) + "}}\n",
         "line 2: nested deeper than 256 levels"},
        {header + std::string(automation::kMaxLineBytes + 1, ' ') + "\n" + step,
         "line 2: longer than 16 MiB: not a recording"},
        {std::string(automation::kMaxLineBytes + 1, '\0'), "line 1: longer than 16 MiB: not a recording"},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.text);
        // Some of these texts are over 16 MiB, so messages quote only the first 120 characters.
        const std::string shown = c.text.substr(0, 120);
        try {
            const automation::Recording recording = automation::parseRecording(in);
            // Getting here means the text was accepted, which is right only for the cases without
            // an error.
            EXPECT_EQ(c.error, "") << shown;
            EXPECT_EQ(recording.commands.size(), c.commands) << shown;
        } catch (const std::runtime_error& e) {
            EXPECT_FALSE(c.error.empty()) << shown << " -> " << e.what();
            // Searching for an empty text always succeeds, so an accepted case that threw is
            // reported by the check above and skipped here.
            if (!c.error.empty()) {
                EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos)
                    << shown << " -> " << e.what();
            }
        }
    }
}

TEST(Recording, PlayBackStopsAtACommandThatDoesNotFit) {
    struct Case {
        std::string commands;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"{\"frame\":0,\"command\":{\"op\":\"step\",\"frames\":2}}\n{\"frame\":1,\"command\":{\"op\":"
         "\"step\"}}\n",
         "line 3: the command was recorded at frame 1, but the replay is at frame 2"},
        {"{\"frame\":0,\"command\":{\"op\":\"load\",\"scene\":4}}\n",
         "line 2: the command was refused: there is no scene with index 4"},
    };
    for (const Case& c : cases) {
        std::istringstream in("{\"corre_record\":1,\"seed\":5}\n" + c.commands);
        // Stands outside the try block: both files are well formed, and an exception while reading
        // them must not pass for the expected one from playBack.
        const automation::Recording recording = automation::parseRecording(in);
        engine::Engine e(nullptr, recording.start.seed);
        registerScenes(e);
        // The header gives neither clock nor store, so this engine starts without applyStart().
        e.start(0);
        Driver d(e);
        try {
            automation::playBack(d, e, recording);
            ADD_FAILURE() << "played: " << c.commands;
        } catch (const std::runtime_error& err) {
            // Compares the full message, unlike the tables above, which look for a part of it.
            EXPECT_EQ(std::string(err.what()), c.error);
        }
    }
}

}  // namespace
