// The run log's format, the recorder's bookkeeping, the rules hash and the files kept in runs/.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "RunFixture.h"
#include "RunRules.h"
#include "engine/DateTime.h"
#include "engine/Deflate.h"
#include "engine/FieldTable.h"
#include "platform/runs/RunLogFiles.h"

namespace {

using corre_test::Game;

// A log with values chosen to be awkward to encode: a negative number, text with a quote in it,
// and a frame at the longest time allowed. The damage cases below build on its shape, above all on
// its four frames and on its last event being an outside one.
runs::RunLog sampleLog() {
    runs::RunLog log;
    log.version = "9.9.9";
    log.rulesHash = std::string(64, 'a');
    // The top bit is set and the bytes all differ, so a seed cut short, read as signed or put in
    // the wrong byte order would not compare equal.
    log.seed = 0xfedcba9876543210ULL;
    log.carry = {12.5, 13.25, 0.0125, 1};
    log.queuedDraws = {3, 0.25};
    log.saved = {
        {"Vida", std::int32_t{1}}, {"K27Plays", std::int32_t{-7}}, {"InstaName", std::string("@a\"b")}};
    log.startedAt = engine::DateTime::parse("2026-12-24T10:00:00")->toBinary();
    log.frames = {
        {16700, 0, 0, 0}, {16600, runs::kJump, 0, 1}, {0, 0, 1, 1}, {runs::kMaxFrameMicros, 0, 0, 0}};
    // Two events share frame 1, so the order within a frame has to survive as well.
    log.events = {{1, runs::EventKind::ApplicationPause, "", 0},
                  {1, runs::EventKind::ApplicationResume, "", 0},
                  {2, runs::EventKind::Click, "pausePanel/resumeButton", 0},
                  {3, runs::EventKind::Outside, "", 1}};
    return log;
}

// The body of an encoded log, and a log made of a body.
std::string bodyOf(const std::string& bytes) {
    // Skips the five bytes ahead of the compressed body, the four letters and the format number.
    // The result is used unchecked, so this is only for logs that encode() made.
    return *engine::inflateBytes(std::string_view(bytes).substr(5), runs::kMaxBodyBytes);
}
std::string withBody(const std::string& body) {
    // The length is explicit so that exactly the five header bytes are taken. Compressing the
    // changed body anew keeps the stream itself valid, which lets a test reach the checks on the
    // body.
    return std::string("CRUN\x01", 5) + engine::deflateBytes(body);
}

void expectSame(const runs::RunLog& a, const runs::RunLog& b) {
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.rulesHash, b.rulesHash);
    EXPECT_EQ(a.seed, b.seed);
    EXPECT_EQ(a.carry.time, b.carry.time);
    EXPECT_EQ(a.carry.unscaledTime, b.carry.unscaledTime);
    EXPECT_EQ(a.carry.physicsAccumulator, b.carry.physicsAccumulator);
    EXPECT_EQ(a.carry.timeScale, b.carry.timeScale);
    EXPECT_EQ(a.queuedDraws, b.queuedDraws);
    EXPECT_EQ(a.saved, b.saved);
    EXPECT_EQ(a.startedAt, b.startedAt);
    // Stops here when the counts differ, since the loop indexes both logs by the length of the
    // first. A fatal check of this kind needs a function that returns void.
    ASSERT_EQ(a.frames.size(), b.frames.size());
    for (std::size_t i = 0; i < a.frames.size(); ++i) {
        EXPECT_EQ(a.frames[i].micros, b.frames[i].micros) << i;
        EXPECT_EQ(a.frames[i].buttons, b.frames[i].buttons) << i;
        EXPECT_EQ(a.frames[i].keys, b.frames[i].keys) << i;
        EXPECT_EQ(a.frames[i].touches, b.frames[i].touches) << i;
    }
    EXPECT_EQ(a.events, b.events);
}

TEST(RunLogFormat, EveryFieldSurvivesEncoding) {
    const runs::RunLog log = sampleLog();
    std::string error;
    const auto back = runs::decode(runs::encode(log), 100, error);
    ASSERT_TRUE(back) << error;
    expectSame(log, *back);
}

TEST(RunLogFormat, DamagedOrOutOfRangeLogsAreRefusedWithAReason) {
    const std::string good = runs::encode(sampleLog());
    const std::string body = bodyOf(good);
    auto encoded = [](auto change) {
        runs::RunLog log = sampleLog();
        change(log);
        return runs::encode(log);
    };
    struct Case {
        std::string name;
        std::string bytes;
        std::size_t maxFrames;
        std::string error;
    };
    const Case cases[] = {
        {"empty", "", 100, "not a run log"},
        {"other magic", "CRAN\x01" + good.substr(5), 100, "not a run log"},
        {"other format", "CRUN\x02" + good.substr(5), 100, "run log format 2 is not known"},
        {"cut compressed", good.substr(0, good.size() - 3), 100,
         "the compressed body is damaged or too large"},
        {"bytes after the stream", good + "x", 100, "the compressed body is damaged or too large"},
        {"cut body", withBody(body.substr(0, body.size() - 1)), 100,
         "damaged run log: outside event ends early"},
        {"bytes after the body", withBody(body + "x"), 100,
         "damaged run log: the body has bytes after its end"},
        {"more frames than allowed", good, 3, "the log has 4 frames, more than the 3 its run can have"},
        {"frame time over the cap", encoded([](runs::RunLog& l) {
             l.frames[0].micros = runs::kMaxFrameMicros + runs::kFrameTimeStepMicros;
         }),
         100, "damaged run log: frame time is out of range"},
        {"unknown keys", encoded([](runs::RunLog& l) { l.frames[0].keys = 0x40; }), 100,
         "damaged run log: keys are out of range"},
        {"event after the last frame", encoded([](runs::RunLog& l) { l.events.back().frame = 9; }), 100,
         "damaged run log: event frame is beyond the last frame"},
        {"outside event after the frames", encoded([](runs::RunLog& l) { l.events.back().frame = 4; }), 100,
         "damaged run log: outside event is beyond the last frame"},
        {"unknown event",
         encoded([](runs::RunLog& l) { l.events[0].kind = static_cast<runs::EventKind>(9); }), 100,
         "damaged run log: event kind is not known"},
        {"negative game time", encoded([](runs::RunLog& l) { l.carry.time = -1; }), 100,
         "damaged run log: game time is out of range"},
        {"physics phase beyond a step", encoded([](runs::RunLog& l) { l.carry.physicsAccumulator = 2; }), 100,
         "damaged run log: physics phase is out of range"},
        {"physics phase below the tolerance",
         encoded([](runs::RunLog& l) { l.carry.physicsAccumulator = -1e-5; }), 100,
         "damaged run log: physics phase is out of range"},
        {"text too long",
         encoded([](runs::RunLog& l) { l.version = std::string(runs::kMaxTextBytes + 1, 'v'); }), 100,
         "damaged run log: version is out of range"},
        {"too many saved values",
         encoded([](runs::RunLog& l) { l.saved.resize(runs::kMaxSavedValues + 1, l.saved[0]); }), 100,
         "damaged run log: saved values is out of range"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(runs::decode(c.bytes, c.maxFrames, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

// Logs recorded while the loop could carry a leftover a hair below 0 still read, as they stand.
TEST(RunLogFormat, APhysicsPhaseAHairBelowZeroReads) {
    for (const double phase : {-1e-9, -1e-6}) {
        runs::RunLog log = sampleLog();
        log.carry.physicsAccumulator = phase;
        std::string error;
        const auto read = runs::decode(runs::encode(log), 100, error);
        ASSERT_TRUE(read) << phase << ": " << error;
        EXPECT_EQ(read->carry.physicsAccumulator, phase);
    }
}

// A body that claims more frames than its bytes can hold is refused before anything is reserved.
TEST(RunLogFormat, AFrameCountBeyondTheBodyIsRefused) {
    std::string body = bodyOf(runs::encode(sampleLog()));
    runs::RunLog log = sampleLog();
    // Without frames and events the body ends in its two counts, one zero byte each, so cutting
    // two bytes leaves the place where the frame count is read.
    log.frames.clear();
    log.events.clear();
    std::string head = bodyOf(runs::encode(log));
    head.resize(head.size() - 2);  // the frame count (0) and the event count (0)
    head += std::string("\xff\xff\xff\xff\xff\xff\xff\x7f", 8);
    std::string error;
    // The largest possible frame limit takes that check out of play, so the refusal has to come
    // from comparing the count with the bytes that are left.
    EXPECT_FALSE(runs::decode(withBody(head), SIZE_MAX, error));
    EXPECT_EQ(error, "damaged run log: frame count is more than the log holds");
}

// The reader never trusts the bytes: any change to a body is read as a log or refused with a reason.
TEST(RunLogFormat, ChangedBodiesAreReadOrRefusedNeverMisread) {
    const std::string body = bodyOf(runs::encode(sampleLog()));
    // A fixed start makes all 3000 changes the same in every run, so a failure can be repeated. It
    // must not be zero: this generator would then give nothing but zeros.
    std::uint64_t x = 88172645463325252ULL;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    int refused = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string changed = body;
        // One to three changes per body, each one overwriting, removing or inserting a byte at a
        // random place.
        for (int n = 1 + static_cast<int>(next() % 3); n > 0; --n) {
            // The remainder needs a body that is not empty; at most two bytes have been removed by
            // the time this runs.
            const std::size_t at = next() % changed.size();
            switch (next() % 3) {
                case 0:
                    changed[at] = static_cast<char>(next());
                    break;
                case 1:
                    changed.erase(at, 1);
                    break;
                default:
                    changed.insert(at, 1, static_cast<char>(next()));
                    break;
            }
        }
        std::string error;
        const auto log = runs::decode(withBody(changed), 1000, error);
        // Either result is fine, as a changed byte can still make a valid log. What counts is that
        // a refusal gives a reason and that an accepted log keeps its limits.
        if (!log) {
            EXPECT_FALSE(error.empty());
            ++refused;
            continue;
        }
        for (const runs::FrameRecord& f : log->frames)
            ASSERT_LE(f.micros, runs::kMaxFrameMicros);
        // Equality is let through: an event may stand after the last frame, at frames.size(). For
        // outside events the case above with frame 4 of 4 is refused.
        for (const runs::RunEvent& e : log->events)
            ASSERT_LE(e.frame, log->frames.size());
    }
    // Guards the test itself: were the changes to have no effect, every log would be read and the
    // loop would prove nothing.
    EXPECT_GT(refused, 0);
}

TEST(Deflate, InflatingStopsAtItsBound) {
    const std::string text(100000, 'z');
    const std::string packed = engine::deflateBytes(text);
    EXPECT_LT(packed.size(), 1000u);
    // A bound equal to the length is enough; one byte less, below, gives no result at all rather
    // than a shortened text.
    EXPECT_EQ(engine::inflateBytes(packed, text.size()), text);
    EXPECT_FALSE(engine::inflateBytes(packed, text.size() - 1));
    EXPECT_FALSE(engine::inflateBytes(packed.substr(0, packed.size() / 2), text.size()));
    EXPECT_FALSE(engine::inflateBytes("not zlib at all", 1000));
    // Empty output is a success even at a bound of zero, and differs from the missing result of a
    // failure.
    EXPECT_EQ(engine::inflateBytes(engine::deflateBytes(""), 0), "");
}

// The rules hash follows the tuning: the same scene hashes alike in any engine, whatever was made
// before it, and another tuning number hashes otherwise.
class HashOnBuild : public engine::FrameObserver {
  public:
    std::function<void(engine::Scene&)> change;
    std::string hash;
    // Applies the change before hashing, while the scene has been built but no frame of it has run
    // through this observer. Other scenes on the way to the game are passed over.
    void sceneBuilt(engine::Scene& scene) override {
        if (scene.index() != scenes::kGameScene) return;
        if (change) change(scene);
        hash = runs::rulesHash(scene);
    }
};

// Gives the hash of a game scene in a fresh Game, with an optional change to its tuning. The extra
// objects are made before the scene, to show that what an engine created earlier does not reach
// the hash.
std::string gameSceneHash(const std::function<void(engine::Scene&)>& change, int extraObjects = 0) {
    Game g;
    HashOnBuild observer;
    observer.change = change;
    g.eng.setFrameObserver(&observer);
    for (int i = 0; i < extraObjects; ++i)
        g.eng.createObject("extra");
    g.enterGame();
    // The observer is destroyed before `g`, being declared after it, so the engine must let go of
    // it first.
    g.eng.setFrameObserver(nullptr);
    return observer.hash;
}

TEST(RunRules, TheHashFollowsTheTuning) {
    const std::string base = gameSceneHash(nullptr);
    EXPECT_EQ(base.size(), 64u);
    // Seven objects made beforehand and no change of tuning: the hash must stay the same.
    EXPECT_EQ(gameSceneHash(nullptr, 7), base);
    for (const auto& [what, change] :
         std::vector<std::pair<std::string, std::function<void(engine::Scene&)>>>{
             {"jump force",
              [](engine::Scene& s) {
                  for (auto& o : s.objects())
                      if (auto* p = o->getComponent<Player>()) p->jumpForce = 12.6f;
              }},
             {"start speed",
              [](engine::Scene& s) {
                  for (auto& o : s.objects())
                      if (auto* w = o->getComponent<WorldManager>()) w->groundObstacleVelocity = 6;
              }},
             {"an object's place",
              [](engine::Scene& s) {
                  // Moves the player by half a unit, as the hash covers where objects stand and
                  // not just the numbers of their components.
                  for (auto& o : s.objects())
                      if (o->getComponent<Player>()) o->setPosition(o->position() + engine::Vec3{0.5f, 0, 0});
              }},
         })
        EXPECT_NE(gameSceneHash(change), base) << what;
}

// Every number the run is tuned by is a field of the scene's components, set by the scene and so in
// the hash: moving any one of them a little gives another hash.
TEST(RunRules, EveryTuningNumberIsInTheHash) {
    const std::string base = gameSceneHash(nullptr);
    const std::vector<std::pair<std::string, std::vector<std::string>>> tuned = {
        {"WorldManager",
         {"startDelay",
          "minSpeed",
          "maxSpeed",
          "speedRamp",
          "spawnRate",
          "spawnInterval",
          "spawnCutSpeed",
          "spawnCutMax",
          "restEvery",
          "restExtra",
          "revivePause",
          "spawnX",
          "spawnJitter",
          "removeX",
          "airY",
          "coinChance",
          "coinChanceBoosted",
          "airCompanionChance",
          "airCompanionGap",
          "airCompanionGapPerSpeed",
          "groundDoubleChance",
          "groundDoubleAfter",
          "groundDoubleGap",
          "coinScore",
          "targetRange",
          "marlowScore",
          "k27Time",
          "bonusSkinRuns"}},
        {"Player",
         {"groundProbe", "jumpBuffer", "shieldSeconds", "shieldTime", "shieldCooldown",
          "invincibilitySeconds", "blinkSeconds"}},
        {"BossClown", {"lungeSpeed", "lungeDistance"}},
        {"Bebe", {"arrowShootChance", "aimHeight", "arrowSpeed"}},
    };
    for (const auto& [component, fields] : tuned) {
        for (const std::string& name : fields) {
            bool found = false;
            const std::string hash = gameSceneHash([&](engine::Scene& s) {
                for (auto& o : s.objects()) {
                    for (const auto& c : o->components()) {
                        if (std::string(c->className()) != component) continue;
                        engine::FieldTable table;
                        c->describe(table);
                        for (const auto& field : table.fields()) {
                            if (field.name != name || !field.set) continue;
                            const engine::Json value = field.get();
                            if (value.is_number_integer())
                                field.set(value.get<std::int64_t>() + 1);
                            else
                                field.set(value.get<double>() + 1);
                            found = true;
                        }
                    }
                }
            });
            EXPECT_TRUE(found) << component << "." << name;
            EXPECT_NE(hash, base) << component << "." << name;
        }
    }
}

// A run left before its end (the way back to the menu) gives no log; the next run is recorded from
// its own start.
TEST(RunRecorder, ARunLeftBeforeItsEndIsDropped) {
    Game g;
    int finished = 0;
    runs::RunRecorder recorder(g.eng, [&](const runs::RunLog&, const runs::RunEnd&) { ++finished; });
    g.startRun(1.0 / 60);
    ASSERT_NE(recorder.current(), nullptr);
    // Leaves in the middle of the run, without a death, so the recorder has no end to report.
    g.menu().BackToMenu();
    g.step(2, 1.0 / 60);
    EXPECT_EQ(recorder.current(), nullptr);
    g.enterGame(1.0 / 60);
    ASSERT_NE(recorder.current(), nullptr);
    // The second log starts empty: no frame of the abandoned run is carried over.
    EXPECT_EQ(recorder.current()->frames.size(), 0u);
    g.player().Die();
    g.step(3, 1.0 / 60);
    // Two runs were started and only the one that ended in a death was reported.
    EXPECT_EQ(finished, 1);
}

// Frame times are rounded to steps of 100 µs without the rounding adding up, and the frames
// run with the rounded times.
TEST(RunRecorder, RoundedFrameTimesAddUpToTheRealTime) {
    Game g;
    runs::RunRecorder recorder(g.eng, nullptr);
    g.enterGame(1.0 / 60);
    // Taken after the scene has been entered, so that only the frames of the loop are measured.
    const double before = g.eng.time().unscaledTime();
    // About 6944.4 µs, which is no multiple of 100, so each frame has to be rounded.
    const double dt = 1.0 / 144;
    for (int i = 0; i < 14400; ++i)
        g.eng.frame(dt);
    std::int64_t micros = 0;
    for (const runs::FrameRecord& f : recorder.current()->frames) {
        // Both values must occur for the sum to come out. Rounding each frame by itself would give
        // 6900 every time, 99.36 s instead of 100 s; carrying the remainder on makes some frames
        // 7000.
        EXPECT_TRUE(f.micros == 6900 || f.micros == 7000) << f.micros;
        micros += f.micros;
    }
    // The real total rounded once to whole steps: 100 s is 1,000,000 steps of 100 µs, or
    // 100,000,000 µs.
    EXPECT_EQ(micros, std::llround(14400 * dt * 1e4) * 100);
    // The engine's own clock must agree, which shows that the frames ran with the recorded times
    // and not the real ones.
    EXPECT_NEAR(g.eng.time().unscaledTime() - before, 100.0, 1e-3);
}

class RunLogFilesTest : public ::testing::Test {
  protected:
    std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("corre_runs_" + std::to_string(::getpid()));
    engine::Log log;
    void SetUp() override {
        log.setEcho(false);
        std::filesystem::remove_all(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(RunLogFilesTest, KeepsTheLatestRunsNamedByTheirStart) {
    platform::RunLogFiles files(dir, 3, log);
    const engine::DateTime t0 = *engine::DateTime::parse("2026-12-24T10:00:00");
    // Starts one minute apart, from 10:00 to 10:04, with the numbers 100 to 104. Start and number
    // both end up in the file name.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(files.save("log " + std::to_string(i), t0.addSeconds(60 * i), 100 + i));
    // Two runs that started in the same second.
    ASSERT_TRUE(files.save("log 5", t0.addSeconds(240), 7));
    // The same start and number as the save before, so the name is already taken; a `-2` is added
    // instead of overwriting that run.
    ASSERT_TRUE(files.save("log 6", t0.addSeconds(240), 7));
    std::vector<std::string> names;
    for (const auto& p : files.list())
        names.push_back(p.filename().string());
    // Seven saves against a bound of 3 leave the three that started at 10:04. A plain sort of the
    // names would put `-7-2.crun` before `-7.crun`, because '-' comes before '.', so the order of
    // the list cannot rest on that.
    EXPECT_EQ(names, (std::vector<std::string>{"20261224-100400-104.crun", "20261224-100400-7.crun",
                                               "20261224-100400-7-2.crun"}));
    std::ifstream in(files.list().back());
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "log 6");
}

TEST_F(RunLogFilesTest, AFolderThatCannotBeMadeKeepsNothingAndSaysSo) {
    std::filesystem::create_directories(dir);
    // A plain file where the path needs a folder, so that creating `runs` below it has to fail.
    std::ofstream(dir / "file") << "x";
    platform::RunLogFiles files(dir / "file" / "runs", 3, log);
    log.setCapture(true);
    // The failure comes back as false together with a log line, not as an exception.
    EXPECT_FALSE(files.save("log", engine::DateTime(), 1));
    const auto lines = log.takeCaptured();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().text.find("run logs: cannot create"), std::string::npos);
}

}  // namespace
