// Every obstacle pattern the spawner can produce can be survived. For each pattern and run speed the
// test searches the inputs in the real game scene (no jump, or a jump pressed at each frame in turn,
// and for patterns that need two jumps every second jump after each working first one) and asks
// that at least one takes the character past the pattern untouched. It also asks that some input
// fails, so that a field whose obstacles could not be hit would not pass for a fair one.
//
// Patterns are placed by the test at 60 frames a second with the run speed held fixed and the
// spawner stopped; their spacings come from the spawn rules of WorldManager::spawnStep:
//   - a spawn lands at x = 15 + r, r in [-1.25, 1.25];
//   - the next spawn waits until the spawn interval (1.5 - min(v/30, 0.75) s) has passed and the
//     field has moved at least v units (one second) past the previous spawn (every fifth interval
//     is 0.5 s longer, which only spaces spawns further apart);
//   - a ground double puts the second obstacle 2.25 behind the first (only after 100 units of run);
//   - an air obstacle with a ground companion: companion at x = 15, air obstacle at 17 + v/2, and
//     the next spawn waits 2 + v/2 units more;
//   - after an air obstacle the next spawn is a ground obstacle.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "GameFixture.h"
#include "Obstacle.h"

namespace {

using corre_test::Game;

constexpr double kFrame = 1.0 / 60;
// The pattern is placed so that its first obstacle reaches the character this long after placing:
// longer than a jump, so every useful jump frame lies within the search.
constexpr float kLeadSeconds = 1.25f;
constexpr float kAirY = 4.f;

// Distance the field moves from one spawn to the next, at least.
float spawnGap(float v) {
    return v * std::max(1.5f - std::min(v / 30.f, 0.75f), 1.f);
}
// The closest a spawn follows the previous one: the earlier at r = +1.25, the later at r = -1.25.
float minSpacing(float v) {
    return spawnGap(v) - 2.5f;
}
// From an air obstacle with a ground companion to the next spawn, at the closest.
float afterCompanionAir(float v) {
    return v - 1.25f;
}
// From an air obstacle to the next spawn (always a ground obstacle), at the closest.
float airToGround(float v) {
    return std::min(minSpacing(v), afterCompanionAir(v));
}
float companionAir(float v) {
    return 2.f + 0.5f * v;
}
constexpr float kDouble = 2.25f;

struct Piece {
    ObstacleType type;
    float x;  // along the track, from the pattern's first obstacle
};

struct Pattern {
    const char* id;
    std::vector<Piece> (*layout)(float v);
    // 1: one jump at most. 2: two jumps, the first clearing the first `firstGroup` pieces.
    int jumps = 1;
    std::size_t firstGroup = 0;
    // Ground doubles only come after 100 units of run: patterns that combine a double with another
    // spawn are checked from kFirstDoubleSpeed on instead of 5.
    bool needsDouble = false;
};

// The speed ramp (5 + 0.1 t) has covered 100 units after 17.1 s, at v = 6.71.
constexpr float kFirstDoubleSpeed = 6.75f;

constexpr ObstacleType G = ObstacleType::Ground;
constexpr ObstacleType A = ObstacleType::Air;

const std::vector<Pattern>& patterns() {
    static const std::vector<Pattern> all = {
        {"ground",
         [](float) {
             return std::vector<Piece>{{G, 0}};
         }},
        {"ground_double",
         [](float) {
             return std::vector<Piece>{{G, 0}, {G, kDouble}};
         }},
        {"air",
         [](float) {
             return std::vector<Piece>{{A, 0}};
         }},
        {"air_with_companion",
         [](float v) {
             return std::vector<Piece>{{G, 0}, {A, companionAir(v)}};
         }},
        {"air_then_ground",
         [](float v) {
             return std::vector<Piece>{{A, 0}, {G, airToGround(v)}};
         }},
        {"ground_then_air",
         [](float v) {
             return std::vector<Piece>{{G, 0}, {A, minSpacing(v)}};
         }},
        {"double_then_air",
         [](float v) {
             return std::vector<Piece>{{G, 0}, {G, kDouble}, {A, minSpacing(v)}};
         },
         1, 0, true},
        {"air_then_double",
         [](float v) {
             return std::vector<Piece>{{A, 0}, {G, airToGround(v)}, {G, airToGround(v) + kDouble}};
         },
         1, 0, true},
        {"ground_then_ground",
         [](float v) {
             return std::vector<Piece>{{G, 0}, {G, minSpacing(v)}};
         },
         2, 1},
        {"double_then_ground",
         [](float v) {
             return std::vector<Piece>{{G, 0}, {G, kDouble}, {G, minSpacing(v)}};
         },
         2, 2, true},
        {"ground_then_double",
         [](float v) {
             return std::vector<Piece>{{G, 0}, {G, minSpacing(v)}, {G, minSpacing(v) + kDouble}};
         },
         2, 1, true},
        {"companion_then_ground",
         [](float v) {
             return std::vector<Piece>{
                 {G, 0}, {A, companionAir(v)}, {G, companionAir(v) + afterCompanionAir(v)}};
         },
         2, 2},
    };
    return all;
}

struct Trial {
    bool hit = false;
    std::size_t hitPiece = 0;  // the placed obstacle nearest the character when it was hit
    int landedAt = -1;         // the first frame after the first jump with the character down again
};

// One attempt at a pattern in a fresh game scene, pressing "Jump" before the given frames.
Trial play(const Pattern& pattern, float v, const std::vector<int>& presses) {
    Game game;
    // The run's 1.5 s countdown in large frames; the attempt itself runs at 60 frames a second.
    game.startRun(1.0 / 3);
    game.noSpawns();
    WorldManager& world = game.world();
    Player& player = game.player();
    const float px = player.object().position().x;

    const std::vector<Piece> pieces = pattern.layout(v);
    std::vector<engine::Ref<engine::SceneObject>> placed;
    for (const Piece& piece : pieces) {
        const int index = piece.type == A ? 2 : 0;
        const float y = piece.type == A ? kAirY : 0.f;
        placed.emplace_back(&game.place(index, {px + kLeadSeconds * v + piece.x, y, 0}));
    }

    Trial trial;
    const int lastFrame = static_cast<int>(std::ceil((kLeadSeconds + (pieces.back().x + 3.f) / v) / kFrame));
    bool airborne = false;
    for (int f = 0; f <= lastFrame; ++f) {
        world.groundObstacleVelocity = v;
        if (std::find(presses.begin(), presses.end(), f) != presses.end())
            game.eng.input().pressButton("Jump");
        game.eng.frame(kFrame);
        const float y = player.object().position().y;
        if (y > 0.05f) airborne = true;
        if (airborne && trial.landedAt < 0 && y < 0.05f && std::fabs(game.playerVelocityY()) < 1e-3f)
            trial.landedAt = f;
        if (world.isLifeAddUsed || player.isDead) {
            trial.hit = true;
            float nearest = 1e9f;
            for (std::size_t i = 0; i < placed.size(); ++i) {
                const engine::SceneObject* o = placed[i].get();
                if (!o) continue;
                const float d = std::fabs(o->position().x - px);
                if (d < nearest) {
                    nearest = d;
                    trial.hitPiece = i;
                }
            }
            return trial;
        }
        const bool allPast = std::all_of(placed.begin(), placed.end(), [px](const auto& ref) {
            const engine::SceneObject* o = ref.get();
            return !o || o->position().x < px - 1.5f;
        });
        if (allPast) return trial;
    }
    ADD_FAILURE() << "the pattern had not passed the character by frame " << lastFrame;
    trial.hit = true;
    return trial;
}

// The frame in which the given piece's centre reaches the character's: a press before frame f is
// then (arrival - f) / 60 s ahead of it.
int arrivalFrame(float x, float v) {
    return static_cast<int>(std::lround((kLeadSeconds + x / v) / kFrame)) - 1;
}

// Runs of consecutive frames, each with the time from the press to the given arrival.
std::string ranges(const std::vector<int>& frames, int arrival) {
    std::string out;
    for (std::size_t i = 0; i < frames.size();) {
        std::size_t j = i;
        while (j + 1 < frames.size() && frames[j + 1] == frames[j] + 1)
            ++j;
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s[%d..%d] %.3f..%.3f s ahead", out.empty() ? "" : ", ", frames[i],
                      frames[j], (arrival - frames[i]) * kFrame, (arrival - frames[j]) * kFrame);
        out += buf;
        i = j + 1;
    }
    return out.empty() ? "none" : out;
}

struct Case {
    std::size_t pattern;
    float speed;
};

std::vector<Case> cases() {
    std::vector<Case> out;
    for (std::size_t p = 0; p < patterns().size(); ++p)
        for (float v : {5.f, 10.f, 15.f, 20.f, 25.f, 30.f})
            out.push_back({p, v == 5.f && patterns()[p].needsDouble ? kFirstDoubleSpeed : v});
    return out;
}

class Fairness : public ::testing::TestWithParam<Case> {};

TEST_P(Fairness, SomeInputSurvivesThePatternAndSomeInputDoesNot) {
    const Pattern& pattern = patterns()[GetParam().pattern];
    const float v = GetParam().speed;
    const std::vector<Piece> pieces = pattern.layout(v);
    const int lastArrival = arrivalFrame(pieces.back().x, v);

    const bool stayLow = !play(pattern, v, {}).hit;
    std::vector<int> oneJump;      // single presses that survive the whole pattern
    std::vector<int> firstJumps;   // first presses after which some second press survives
    std::vector<int> secondJumps;  // for the first of those, the second presses that survive
    bool someFails = !stayLow;
    for (int f = 0; f <= lastArrival; ++f) {
        const Trial single = play(pattern, v, {f});
        if (!single.hit) {
            oneJump.push_back(f);
            continue;
        }
        someFails = true;
        if (pattern.jumps < 2 || single.hitPiece < pattern.firstGroup || single.landedAt < 0) continue;
        // A press counts from the frame in which it comes until the jump input runs out (0.15 s).
        const int from = std::max(f + 1, single.landedAt - 9);
        const bool wholeWindow = firstJumps.empty();
        bool found = false;
        for (int f2 = from; f2 <= lastArrival; ++f2) {
            if (play(pattern, v, {f, f2}).hit) continue;
            found = true;
            if (!wholeWindow) break;
            secondJumps.push_back(f2);
        }
        if (found) firstJumps.push_back(f);
    }
    const bool passable = stayLow || !oneJump.empty() || !firstJumps.empty();

    // Press windows are shown against the arrival of the obstacle the jump is for: the first ground
    // obstacle, and for a second jump the first ground obstacle after the first group.
    auto groundFrom = [&](std::size_t from) {
        const auto it = std::find_if(pieces.begin() + static_cast<std::ptrdiff_t>(from), pieces.end(),
                                     [](const Piece& p) { return p.type == G; });
        return arrivalFrame(it == pieces.end() ? 0.f : it->x, v);
    };
    const int jumpFor = groundFrom(0);
    std::printf("FAIRNESS %-22s v=%5.2f  stay low: %s  one jump: %s", pattern.id, static_cast<double>(v),
                stayLow ? "survives" : "hit", ranges(oneJump, jumpFor).c_str());
    if (pattern.jumps == 2)
        std::printf("  two jumps: first %s; after the first of them, second %s",
                    ranges(firstJumps, jumpFor).c_str(),
                    ranges(secondJumps, groundFrom(pattern.firstGroup)).c_str());
    std::printf("\n");

    EXPECT_TRUE(passable) << pattern.id << " at v = " << v << " cannot be survived by any input searched";
    EXPECT_TRUE(someFails) << pattern.id << " at v = " << v
                           << " is survived by every input: its obstacles never hit";
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    const long hundredths = std::lround(info.param.speed * 100);
    std::string name =
        std::string(patterns()[info.param.pattern].id) + "_v" + std::to_string(hundredths / 100);
    if (hundredths % 100 != 0) name += "_" + std::to_string(hundredths % 100);
    return name;
}

INSTANTIATE_TEST_SUITE_P(Patterns, Fairness, ::testing::ValuesIn(cases()), caseName);

}  // namespace
