// The log's capture buffer, and a component's table of inspectable fields and operations.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

#include "engine/FieldTable.h"
#include "engine/Log.h"

namespace {

using engine::FieldTable;
using engine::Json;
using engine::Log;
using engine::LogLevel;

TEST(Log, CapturesLinesWithTheirLevelUntilTaken) {
    Log log;
    log.setEcho(false);
    log.info("before capture");
    // Capture starts after the first line, so the count of 2 below also shows that a line logged
    // earlier does not turn up in the buffer.
    log.setCapture(true);
    log.info("hola");
    log.error("fallo");
    auto lines = log.takeCaptured();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, LogLevel::Info);
    EXPECT_EQ(lines[0].text, "hola");
    EXPECT_EQ(lines[1].level, LogLevel::Error);
    EXPECT_EQ(lines[1].text, "fallo");
    EXPECT_TRUE(log.takeCaptured().empty());

    log.info("dropped");
    log.setCapture(false);  // stopping drops what was not taken
    log.setCapture(true);
    EXPECT_TRUE(log.takeCaptured().empty());
}

enum class Mode { Walk, Run };

struct Fields {
    int lives = 3;
    std::uint8_t level = 1;
    float speed = 1.5f;
    bool alive = true;
    std::string name = "corre";
    engine::Vec3 where{1, 2, 3};
    Mode mode = Mode::Walk;
    int score = 10;
    int calls = 0;

    // Binds the entries to this object's own members, so a set through the table shows up in the
    // struct. The two lambdas hold this object's address, so it must stay in place for as long as
    // the table is used.
    FieldTable table() {
        FieldTable t;
        t.field("lives", lives);
        t.field("level", level);
        t.field("speed", speed);
        t.field("alive", alive);
        t.field("name", name);
        t.field("where", where);
        t.field("mode", mode);
        t.readOnly("score", score);
        t.method("Poke", [this] { ++calls; });
        // Reads score when called, not when the table is built: with score 10 and arguments [5] it
        // returns 15.
        t.methodJson("Add", [this](const Json& args) { return Json(score + args.at(0).get<int>()); });
        return t;
    }
};

TEST(FieldTable, GetsAndSetsByName) {
    Fields f;
    FieldTable t = f.table();
    EXPECT_EQ(t.findField("where")->get(), Json::parse("[1.0, 2.0, 3.0]"));
    // An enum travels as its underlying number, here Walk as 0; the set below turns 1 into Run.
    EXPECT_EQ(t.findField("mode")->get(), Json(0));
    EXPECT_EQ(t.findField("missing"), nullptr);

    t.findField("lives")->set(Json(5));
    t.findField("level")->set(Json(200));
    t.findField("speed")->set(Json(2));  // an integer is a number
    t.findField("alive")->set(Json(false));
    t.findField("name")->set(Json("¡corre!"));
    t.findField("where")->set(Json::parse("[4, 5, 6]"));
    t.findField("mode")->set(Json(1));
    EXPECT_EQ(f.lives, 5);
    EXPECT_EQ(f.level, 200);
    EXPECT_FLOAT_EQ(f.speed, 2);
    EXPECT_FALSE(f.alive);
    EXPECT_EQ(f.name, "¡corre!");
    EXPECT_EQ(f.where, (engine::Vec3{4, 5, 6}));
    EXPECT_EQ(f.mode, Mode::Run);

    EXPECT_EQ(t.findField("score")->get(), Json(10));
    EXPECT_FALSE(t.findField("score")->set);  // read-only

    t.findMethod("Poke")->call(Json::array());
    EXPECT_EQ(f.calls, 1);
    EXPECT_EQ(t.findMethod("Add")->call(Json::array({5})), Json(15));
    EXPECT_EQ(t.findMethod("Missing"), nullptr);
}

struct BadValue {
    const char* field;
    const char* json;
};
// GoogleTest finds this by argument lookup, so it has to stay in the namespace of BadValue.
// Failure messages then show the case as text such as level = 256.
void PrintTo(const BadValue& c, std::ostream* os) {
    *os << c.field << " = " << c.json;
}

class FieldTypeErrors : public ::testing::TestWithParam<BadValue> {};

// A value of the wrong type is refused with std::invalid_argument and leaves the field as it was.
TEST_P(FieldTypeErrors, AreRefused) {
    Fields f;
    FieldTable t = f.table();
    // The lookup is dereferenced unchecked, so a field name in the value list must be one that
    // table() registers.
    const auto& field = *t.findField(GetParam().field);
    // Read through the getter so that one comparison serves every field type. It would catch a
    // half-done write: [1, 2, "z"] has two good numbers before the bad one.
    const Json before = field.get();
    EXPECT_THROW(field.set(Json::parse(GetParam().json)), std::invalid_argument);
    EXPECT_EQ(field.get(), before);
}

// Covers range as well as type: 5000000000 is past the 32-bit int maximum of 2147483647, and 256
// and -1 fall just outside the 0 to 255 of an 8-bit field. Numbers and bools do not convert into
// each other, and an enum is not accepted by name.
INSTANTIATE_TEST_SUITE_P(Values, FieldTypeErrors,
                         ::testing::Values(BadValue{"lives", "\"3\""}, BadValue{"lives", "1.5"},
                                           BadValue{"lives", "true"}, BadValue{"lives", "null"},
                                           BadValue{"lives", "5000000000"}, BadValue{"level", "256"},
                                           BadValue{"level", "-1"}, BadValue{"speed", "\"fast\""},
                                           BadValue{"alive", "1"}, BadValue{"name", "3"},
                                           BadValue{"where", "[1, 2]"}, BadValue{"where", "[1, 2, \"z\"]"},
                                           BadValue{"where", "{\"x\": 1}"}, BadValue{"mode", "\"Run\""}));

}  // namespace
