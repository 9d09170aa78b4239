#pragma once
// WorldManager: the controller of one run. It takes the power-up stored for the run, starts the run
// `startDelay` (1.5 s) after its first frame, advances score, run time, distance and speed every frame,
// drives the obstacle field, and ends the run in the first frame in which the player is dead.
//
// The score is held with a random offset: `score` starts at `initialOffset` (a whole number from
// 10000 to 99998) and everything shown, stored or sent is `score - initialOffset`.
#include <string>
#include <vector>

#include "Obstacle.h"
#include "engine/Component.h"
#include "engine/DateTime.h"
#include "engine/Event.h"
#include "engine/RequestFlag.h"
#include "engine/Scene.h"
#include "engine/Singleton.h"
#include "engine/UI.h"

class Player;
class Paralax;

class WorldManager : public engine::Component {
    CORRE_COMPONENT(WorldManager)
  public:
    static const engine::Instance<WorldManager> instance;

    engine::Ref<Player> player;
    std::vector<const engine::Template*> obstacles;
    float groundObstacleVelocity = 5;
    std::vector<engine::Ref<engine::SceneObject>> gameObtacles;
    float spawnRate = 1.5f;
    engine::Ref<engine::Text> scoreText;
    float score = 0;
    float gameTime = 0;
    float initialOffset = 0;
    std::vector<engine::Ref<Paralax>> paralaxObjects;
    bool startGame = false;
    engine::Event<> OnGameStarted;
    engine::Event<> OnAddDeath;
    engine::Event<> OnGameEnd;
    engine::Event<> OnSpawnObstacle;
    engine::Event<> OnResurrect;
    engine::Ref<Paralax> ground;
    engine::Ref<Paralax> meadow;
    engine::DateTime startGameTime;
    float currentDistance = 0;
    int airObstacleCount = 0;
    float lastObstaclePosition = 0;
    int totalObstaclesGenerated = 0;
    bool haveExtraLife = false;
    bool haveBaby = false;
    bool haveShield = false;
    bool haveCoinChance = false;
    bool isLifeAddUsed = false;
    std::string playersName;
    bool gameEnded = false;
    // The tuning of the run. The game scene sets each from its tuning table (docs/tuning.md); they
    // are fields, so the run rules' hash covers them.
    float startDelay = 1.5f;               // seconds from the first frame to the start of the run
    double minSpeed = 5;                   // the speed never falls below this ...
    double maxSpeed = 30;                  // ... and the ramp stops at this
    double speedRamp = 0.1;                // speed gained per second of running
    float spawnInterval = 1.5f;            // seconds to the next spawn, before the speed cut
    float spawnCutSpeed = 30;              // the interval is cut by speed / spawnCutSpeed ...
    float spawnCutMax = 0.75f;             // ... but by no more than this
    int restEvery = 5;                     // every restEvery-th spawn waits longer ...
    float restExtra = 0.5f;                // ... by this many seconds
    float revivePause = 2;                 // seconds without a spawn after a revive
    float spawnX = 15;                     // x at which obstacles enter (before the jitter)
    float spawnJitter = 1.25f;             // spawns are moved by up to this either way in x
    float removeX = -15;                   // x past which obstacles are removed
    float airY = 4;                        // height of the air obstacles
    float coinChance = 10;                 // percent of drawn coins that are kept ...
    float coinChanceBoosted = 50;          // ... with the coin power-up
    float airCompanionChance = 15;         // percent of air obstacles that get a ground companion
    float airCompanionGap = 2;             // the air obstacle flies airCompanionGap ...
    float airCompanionGapPerSpeed = 0.5f;  // ... plus this times the speed behind it
    float groundDoubleChance = 20;         // percent of ground obstacles that come in twos ...
    float groundDoubleAfter = 100;         // ... once the run has gone this far
    float groundDoubleGap = 2.25f;         // distance between the two
    float coinScore = 1000;                // score of a coin
    float targetRange = 25;                // GetClosestObstacles looks this far
    float marlowScore = 2000;              // a run above this score earns bonus runs in one skin ...
    float k27Time = 300;                   // ... a run longer than this (seconds) in the other
    int bonusSkinRuns = 3;                 // how many bonus runs each earns
    // Set by NeedResurrect (the second-chance grant, on the frame loop); taken by the next per-frame
    // update.
    engine::RequestFlag needToResurrect;

    void OnCoinCollectedHandler();
    void NeedResurrect() { needToResurrect.set(); }
    void Ressurrect();
    void AddPopUpResurrect();
    void DestroyObstacle(engine::SceneObject& goToDelete);
    std::vector<engine::SceneObject*> GetClosestObstacles() const;

    void onCreate() override;
    void onFirstFrame() override;
    void onFrame() override;
    void onPhysicsStep() override;
    void onDisable() override;
    void describe(engine::FieldTable& t) override;

    // The shown score of a raw difference: rounded to the nearest integer, halves to even.
    static int roundedScore(float difference);
    // The score with its offset, summed in double; `score` is its 32-bit form. A value written to
    // `score` from outside (the automation interface) counts as the score from then on.
    double preciseScore() const { return score == static_cast<float>(scorePrecise_) ? scorePrecise_ : score; }
    // What is shown, stored and sent: the score without its offset, in single precision.
    float runResult() const { return static_cast<float>(preciseScore() - initialOffset); }

  private:
    // Sums over the whole run kept in double, so that many small frame steps on a large value
    // (the five-digit offset) lose nothing; the 32-bit fields are their rounded forms.
    double scorePrecise_ = 0;
    double gameTimePrecise_ = 0;
    double distancePrecise_ = 0;
    double velocityPrecise_ = 5;
    engine::Sequence StartGame();
    void obstacleSteps(float dt, float v);
    void spawnStep(float v);
    void endRun();
    int drawTemplate();
    ObstacleType typeOf(int index) const;
    engine::Connection coinConnection_;  // the player's OnCoinCollected, until disabled
    bool warnedNoGround_ = false;
};
