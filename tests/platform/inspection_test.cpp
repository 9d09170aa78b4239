// Every field of the game components' field tables can be read by its name through the automation
// driver, scene-provided references included, in a real run with the baby archer companion.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Scenes.h"
#include "engine/Engine.h"
#include "engine/Settings.h"
#include "engine/Store.h"
#include "platform/automation/Automation.h"

namespace {

using automation::Json;

class Inspection : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        eng = std::make_unique<engine::Engine>(std::make_unique<engine::Store>(), 7);
        eng->log().setEcho(false);
        eng->setSettings(engine::Settings::ofBuild());
        scenes::registerAll(*eng);
        eng->start(scenes::kStartScene);
        driver = std::make_unique<automation::Driver>(*eng);
        // The menu's first frame sets up a new installation's power-ups; the companion is given after it.
        ok({{"op", "step"}});
        ok({{"op", "store"}, {"action", "set"}, {"key", "Bebe"}, {"type", "int"}, {"value", 1}});
        ok({{"op", "load"}, {"scene", scenes::kGameScene}});
        // Past the start of the run and its first spawns, so that obstacles and a draw exist.
        ok({{"op", "step"}, {"frames", 250}});
    }
    static void TearDownTestSuite() {
        driver.reset();
        eng.reset();
    }

    // Sends one command and expects "ok" to be true; an answer without that key counts as a
    // failure. The check is non-fatal because fatal gtest assertions can't be used in a function
    // that returns a value, so the answer comes back either way.
    static Json ok(const Json& command) {
        const Json answer = driver->handle(command);
        EXPECT_EQ(answer.value("ok", false), true) << command.dump() << " -> " << answer.dump();
        return answer;
    }
    // After a failed read the missing "value" comes back as JSON null, so callers check the type
    // before looking inside.
    static Json get(const std::string& component, const std::string& field) {
        return ok({{"op", "get"}, {"component", component}, {"field", field}})["value"];
    }

    // Static because the suite's set-up has no fixture object and gtest makes a new one for each
    // test; inline lets them be defined here.
    static inline std::unique_ptr<engine::Engine> eng;
    static inline std::unique_ptr<automation::Driver> driver;
};

// Field names must match the driver's names letter for letter, unusual spellings such as
// "gameObtacles" and "OnJsonLodaded" included.
struct Table {
    const char* component;
    std::vector<const char*> fields;
};

// Checks only that each read succeeds, not what it returns; values are the business of the next
// two tests. The list is kept by hand, so a new field is covered once it is added here.
TEST_F(Inspection, EveryFieldOfTheTablesIsReadableByName) {
    const Table tables[] = {
        {"WorldManager",
         {"instance",
          "player",
          "obstacles",
          "groundObstacleVelocity",
          "gameObtacles",
          "spawnRate",
          "scoreText",
          "score",
          "gameTime",
          "initialOffset",
          "paralaxObjects",
          "startGame",
          "OnGameStarted",
          "OnAddDeath",
          "OnGameEnd",
          "OnSpawnObstacle",
          "OnResurrect",
          "ground",
          "meadow",
          "startGameTime",
          "currentDistance",
          "airObstacleCount",
          "lastObstaclePosition",
          "totalObstaclesGenerated",
          "haveExtraLife",
          "haveBaby",
          "haveShield",
          "haveCoinChance",
          "isLifeAddUsed",
          "playersName",
          "gameEnded",
          "needToResurrect"}},
        {"Obstacle", {"obstacleType"}},
        {"Player",
         {"rb", "jumpForce", "isDead", "bossClown", "worldManager", "shieldButton", "shieldUI",
          "OnCoinCollected", "readyToJump", "lastJumpTime", "effects", "haveShield", "shieldTime",
          "invencible", "animator", "sp"}},
        {"PlayerEffects",
         {"worldManager", "bebe", "monedaUI", "corazonUI", "disableEffect", "shield", "shieldUI",
          "blueCharacter", "redCharacter", "marlowCharacter", "k26Character", "currentAnim", "currentSpR"}},
        {"Paralax", {"moveSpeed", "textureWidth"}},
        {"RandomBaloonAnimation", {"animator"}},
        {"Bebe",
         {"arrowShootChance", "first", "moveAnimator", "bowAnimator", "arm", "bow", "arrow", "shootPoint",
          "obstacles"}},
        {"BowWeapon", {"bebe"}},
        {"DieDissapear", {"bebe"}},
        {"BossClown", {"maxDistance", "distanceTraveled"}},
        {"MusicManager", {"instance", "musicList", "musicSource"}},
        {"VoiceManager",
         {"instance", "inicio", "gritos", "queja", "recompensa", "muerte", "revivir", "audioSource",
          "needToPlayRevivir"}},
        {"SQLManager", {"instance"}},
        {"ScoreAPI",
         {"instance", "url", "newScoreLink", "getLeadersLink", "consultAppVersion", "OnJsonLodaded",
          "OnApplicationVersionCheck", "blockExtraPetition", "retryPause", "requestsInFlight",
          "heldScoreSlots"}},
    };
    for (const Table& table : tables)
        for (const char* field : table.fields) {
            // Names the failing entry, for example "Player.rb". The check below doesn't stop the
            // loop, so one run reports all unreadable fields.
            SCOPED_TRACE(std::string(table.component) + "." + field);
            const Json answer =
                driver->handle({{"op", "get"}, {"component", table.component}, {"field", field}});
            EXPECT_EQ(answer.value("ok", false), true) << answer.dump();
        }
}

// A reference answers an object whose "path" gives the scene object, with parents first and
// slashes between. A reference to a component gives the path of the object holding it, so Player's
// "rb" and "effects" both expect "player".
TEST_F(Inspection, ReferencesAnswerTheObjectsTheSceneSetUp) {
    struct Case {
        const char* component;
        const char* field;
        const char* path;
    } cases[] = {
        {"Player", "shieldButton", "shieldUI/shieldButton"},
        {"Player", "shieldUI", "shieldUI"},
        {"Player", "bossClown", "bossClown"},
        {"Player", "rb", "player"},
        {"Player", "effects", "player"},
        {"PlayerEffects", "worldManager", "worldManager"},
        {"WorldManager", "instance", "worldManager"},
        {"WorldManager", "ground", "ground"},
        {"WorldManager", "meadow", "meadow"},
        {"Bebe", "moveAnimator", "player/bebe"},
        {"Bebe", "bowAnimator", "player/bebe/bow"},
        {"Bebe", "arm", "player/bebe/arm"},
        {"Bebe", "shootPoint", "player/bebe/shootPoint"},
        {"BowWeapon", "bebe", "player/bebe"},
        {"DieDissapear", "bebe", "player/bebe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.component) + "." + c.field);
        const Json value = get(c.component, c.field);
        // Fatal because value() throws on anything but an object. A missing path reads as "" and
        // fails the comparison below.
        ASSERT_TRUE(value.is_object()) << value.dump();
        EXPECT_EQ(value.value("path", ""), c.path);
    }
    const Json layers = get("WorldManager", "paralaxObjects");
    // The size is checked first because layers 0 and 3 are indexed; the order of the layers counts
    // too, from "sky" to "ground".
    ASSERT_EQ(layers.size(), 4u);
    EXPECT_EQ(layers[0]["path"], "sky");
    EXPECT_EQ(layers[3]["path"], "ground");
}

TEST_F(Inspection, ListsTemplatesEventsAndSingletonsShowWhatTheyHold) {
    // Templates answer by name, as plain strings, and arrays compare in order, so reordering the
    // obstacle list fails here. Events answer with their number of subscribers.
    EXPECT_EQ(get("WorldManager", "obstacles"),
              Json::array({"obstacle_ground_1", "obstacle_ground_2", "obstacle_air_1", "coin"}));
    EXPECT_EQ(get("Bebe", "arrow"), "arrow");
    // The companion has subscribed to the spawns and to the end of the run; the run controller to
    // the player's coins.
    EXPECT_EQ(get("WorldManager", "OnSpawnObstacle"), 1);
    // A lower bound, unlike the exact counts around it: further listeners to the end of the run
    // are allowed.
    EXPECT_GE(get("WorldManager", "OnGameEnd").get<int>(), 2);
    EXPECT_EQ(get("Player", "OnCoinCollected"), 1);
    // Relies on the 250 frames stepped in the suite's set-up; with too few, nothing has spawned
    // yet.
    EXPECT_GT(get("WorldManager", "totalObstaclesGenerated").get<int>(), 0);
    const Json voices = get("VoiceManager", "inicio");
    ASSERT_TRUE(voices.is_array());
    EXPECT_FALSE(voices.empty());
    EXPECT_TRUE(voices[0].is_string());
    EXPECT_FALSE(get("MusicManager", "musicList").empty());
    // Only the presence of a path is checked for these, not which object it names.
    for (const char* singleton : {"MusicManager", "VoiceManager", "SQLManager", "ScoreAPI"}) {
        SCOPED_TRACE(singleton);
        const Json instance = get(singleton, "instance");
        ASSERT_TRUE(instance.is_object()) << instance.dump();
        EXPECT_TRUE(instance.contains("path"));
    }
    // Read back as a float and compared with float tolerance, as 93.33 has no exact binary form.
    EXPECT_FLOAT_EQ(get("Bebe", "arrowShootChance").get<float>(), 93.33f);
    // Compared as a number: a JSON false would not equal 0. This and the next check depend on how
    // far the set-up stepped, past the first spawn but before any lunge.
    EXPECT_EQ(get("Bebe", "first"), 0) << "the first spawn began a draw";
    EXPECT_EQ(get("BossClown", "maxDistance"), 0) << "no lunge yet";
}

}  // namespace
