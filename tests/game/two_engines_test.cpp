// Two games in one program on one thread, each with its own engine, stepped in turn: each plays as
// it plays alone, and each engine's singletons are its own.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "AdsManager.h"
#include "GameFixture.h"
#include "MusicManager.h"
#include "SQLManager.h"
#include "ScoreAPI.h"
#include "VoiceManager.h"
#include "WorldManager.h"

namespace {

using corre_test::Game;
using corre_test::kDt;

// What a run shows after a fixed script of frames and jumps.
struct Outcome {
    double score = 0;
    double gameTime = 0;
    bool ended = false;
    std::vector<float> playerHeights;  // every 50th frame
    bool operator==(const Outcome&) const = default;
};

// One frame of the script: a jump every 37 frames.
void play(Game& g, int frame) {
    if (frame % 37 == 0) g.eng.input().pressButton("Jump");
    g.eng.frame(kDt);
}

void note(Game& g, int frame, Outcome& out) {
    WorldManager* world = WorldManager::instance.in(g.eng);
    ASSERT_NE(world, nullptr);
    out.score = world->preciseScore();
    out.gameTime = world->gameTime;
    out.ended = world->gameEnded;
    if (frame % 50 == 0 && world->player.get())
        out.playerHeights.push_back(world->player->object().position().y);
}

constexpr int kFrames = 900;

Outcome alone(std::uint64_t seed) {
    Game g(seed);
    g.startRun();
    Outcome out;
    for (int f = 0; f < kFrames; ++f) {
        play(g, f);
        note(g, f, out);
    }
    return out;
}

template <class T>
void expectOwn(Game& a, Game& b) {
    T* inA = T::instance.in(a.eng);
    T* inB = T::instance.in(b.eng);
    ASSERT_NE(inA, nullptr) << T::kClassName;
    ASSERT_NE(inB, nullptr) << T::kClassName;
    EXPECT_NE(inA, inB) << T::kClassName;
    EXPECT_EQ(&inA->engine(), &a.eng) << T::kClassName;
    EXPECT_EQ(&inB->engine(), &b.eng) << T::kClassName;
    EXPECT_EQ(a.eng.findAll<T>(), std::vector<T*>{inA}) << T::kClassName;
    EXPECT_EQ(b.eng.findAll<T>(), std::vector<T*>{inB}) << T::kClassName;
}

TEST(TwoEngines, GamesSteppedInTurnOnOneThreadPlayAsTheyPlayAlone) {
    const Outcome soloA = alone(11);
    const Outcome soloB = alone(12);
    ASSERT_NE(soloA, soloB);  // the seeds give different runs, so a mix-up would show

    Game a(11);
    Game b(12);
    a.startRun();
    b.startRun();
    Outcome outA, outB;
    for (int f = 0; f < kFrames; ++f) {
        play(a, f);
        play(b, f);
        note(a, f, outA);
        note(b, f, outB);
    }
    EXPECT_EQ(outA, soloA);
    EXPECT_EQ(outB, soloB);
    expectOwn<WorldManager>(a, b);
    expectOwn<VoiceManager>(a, b);
    expectOwn<MusicManager>(a, b);
    expectOwn<ScoreAPI>(a, b);
    expectOwn<AdsManager>(a, b);
    expectOwn<SQLManager>(a, b);
}

TEST(TwoEngines, EndingOneGameLeavesTheOtherPlayingItsOwnRun) {
    const Outcome soloB = alone(12);
    auto a = std::make_unique<Game>(11);
    Game b(12);
    a->startRun();
    b.startRun();
    Outcome outB;
    for (int f = 0; f < kFrames; ++f) {
        if (f == kFrames / 3) a.reset();
        if (a) play(*a, f);
        play(b, f);
        note(b, f, outB);
    }
    EXPECT_EQ(outB, soloB);
    ASSERT_NE(WorldManager::instance.in(b.eng), nullptr);
    EXPECT_EQ(&WorldManager::instance.in(b.eng)->engine(), &b.eng);
}

}  // namespace
