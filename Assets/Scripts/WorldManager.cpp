#include "WorldManager.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "Inspection.h"
#include "Paralax/Paralax.h"
#include "Player.h"
#include "SavedState.h"
#include "ScoreAPI.h"
#include "VoiceManager.h"
#include "engine/DateTime.h"
#include "engine/Engine.h"
#include "engine/Math.h"
#include "engine/Singleton.h"

using engine::SceneObject;
using engine::Vec3;

const engine::Instance<WorldManager> WorldManager::instance{};

namespace {
// How many obstacles GetClosestObstacles gives at the most (the companion's target list).
constexpr std::size_t kClosestCount = 5;
}  // namespace

namespace {
// Adds to a sum kept in double whose 32-bit field shows it. A value written to the field from
// outside since the last add (the automation interface) is taken as the sum.
void addTo(double& sum, float& field, double amount) {
    if (field != static_cast<float>(sum)) sum = field;
    sum += amount;
    field = static_cast<float>(sum);
}
}  // namespace

int WorldManager::roundedScore(float difference) {
    // nearbyint rounds in the current rounding mode, which is to nearest with ties to even.
    return engine::toInt32Clamped(std::nearbyint(static_cast<double>(difference)));
}

void WorldManager::onCreate() {
    if (!engine::claimInstance(instance, this)) {
        engine().destroy(*this);
        return;
    }
    // Power-up intake: the first key that holds exactly 1 is taken and cleared; the others wait.
    bool* flags[] = {&haveExtraLife, &haveBaby, &haveCoinChance, &haveShield};
    for (std::size_t i = 0; i < saved::PowerUps.size(); ++i) {
        if (saved::get(store(), saved::PowerUps[i]) == 1) {
            *flags[i] = true;
            saved::set(store(), saved::PowerUps[i], 0);
            break;
        }
    }
    initialOffset = static_cast<float>(random().range(10000, 99999));
    score = initialOffset;
    scorePrecise_ = initialOffset;
    playersName = saved::get(store(), saved::InstaName, "NotFoundName");
}

void WorldManager::onFirstFrame() {
    if (Player* p = player.get()) {
        coinConnection_ = p->OnCoinCollected.subscribe(this, &WorldManager::OnCoinCollectedHandler);
    }
    startSequence(StartGame());
}

engine::Sequence WorldManager::StartGame() {
    co_await engine::seconds(startDelay);
    startGame = true;
    startGameTime = clock().now();
    OnGameStarted.raise();
    if (VoiceManager* voices = VoiceManager::instance.get()) voices->PlayInicio();
}

void WorldManager::onDisable() {
    coinConnection_.disconnect();
}

void WorldManager::OnCoinCollectedHandler() {
    addTo(scorePrecise_, score, coinScore);
}

void WorldManager::onFrame() {
    if (needToResurrect.take()) Ressurrect();
    Player* p = player.get();
    if (!p) return;
    if (startGame && !p->isDead) {
        const double dtPrecise = time().deltaTimePrecise();
        const float dt = static_cast<float>(dtPrecise);
        if (groundObstacleVelocity != static_cast<float>(velocityPrecise_))
            velocityPrecise_ = groundObstacleVelocity;
        const double vPrecise = velocityPrecise_;
        const float v = groundObstacleVelocity;
        addTo(scorePrecise_, score, dtPrecise * vPrecise);
        addTo(gameTimePrecise_, gameTime, dtPrecise);
        if (engine::Text* text = scoreText.get()) text->text = std::to_string(roundedScore(runResult()));
        addTo(distancePrecise_, currentDistance, dtPrecise * vPrecise);
        obstacleSteps(dt, v);
        velocityPrecise_ = std::clamp(vPrecise + speedRamp * dtPrecise, minSpeed, maxSpeed);
        const float next = static_cast<float>(velocityPrecise_);
        groundObstacleVelocity = next;
        if (Paralax* layer = ground.get()) layer->moveSpeed = next;
        if (Paralax* layer = meadow.get()) layer->moveSpeed = next;
    }
    if (p->isDead && !gameEnded) endRun();
}

void WorldManager::obstacleSteps(float dt, float v) {
    // The distance (the field's first step) has been added by the caller, in double.
    if (spawnRate < 0 && currentDistance > lastObstaclePosition + v) {
        spawnStep(v);
    } else {
        spawnRate -= dt;
    }
    for (auto& ref : gameObtacles) {
        SceneObject* o = ref.get();
        if (!o) continue;
        Vec3 pos = o->position();
        // One that has come exactly to removeX (15 - 0.5 * n at v = 30) still moves on past it;
        // otherwise it would stay there for good, neither moving nor removed.
        if (pos.x >= removeX) {
            pos.x -= dt * v;
            o->setPosition(pos);
        }
    }
    // Obstacles move once a frame, a long way at a low frame rate: their contacts are looked for
    // along the whole movement, so that none goes through the character unnoticed.
    engine().reportSweptContacts();
}

// A template without an Obstacle component counts as ground, the same rule as in spawnStep. The
// index must come from drawTemplate, as it is not checked.
ObstacleType WorldManager::typeOf(int index) const {
    const Obstacle* o = obstacles[static_cast<std::size_t>(index)]->getComponent<Obstacle>();
    return o ? o->obstacleType : ObstacleType::Ground;
}

// Needs a non-empty list; spawnStep makes sure of that with its ground check, which an empty list
// fails.
int WorldManager::drawTemplate() {
    return random().range(0, static_cast<int>(obstacles.size()));
}

void WorldManager::spawnStep(float v) {
    // Every redraw below draws until a ground template comes, so the field needs one.
    const bool hasGround = std::any_of(obstacles.begin(), obstacles.end(), [](const engine::Template* t) {
        const Obstacle* o = t->getComponent<Obstacle>();
        return !o || o->obstacleType == ObstacleType::Ground;
    });
    if (!hasGround) {
        if (!warnedNoGround_) log().error("WorldManager: no ground obstacle template; nothing is spawned");
        warnedNoGround_ = true;
        spawnRate = spawnInterval;
        return;
    }

    totalObstaclesGenerated += 1;
    float interval = spawnInterval - std::clamp(v / spawnCutSpeed, 0.f, spawnCutMax);
    if (restEvery > 0 && totalObstaclesGenerated % restEvery == 0) interval += restExtra;
    spawnRate = interval;
    lastObstaclePosition = currentDistance;

    int c = drawTemplate();
    if (typeOf(c) == ObstacleType::Reward) {
        const float roll = random().range(0.f, 100.f);
        // A coin is kept when the roll is at or above 100 - the chance; otherwise redrawn.
        const float threshold = 100.f - (haveCoinChance ? coinChanceBoosted : coinChance);
        if (roll < threshold) {
            while (typeOf(c) == ObstacleType::Reward)
                c = drawTemplate();
        }
    }
    if (airObstacleCount > 0) {
        while (typeOf(c) != ObstacleType::Ground)
            c = drawTemplate();
    }

    const float r = random().range(-spawnJitter, spawnJitter);
    SceneObject& spawned = engine().instantiate(*obstacles[static_cast<std::size_t>(c)], {spawnX + r, 0, 0});
    gameObtacles.emplace_back(&spawned);
    const Obstacle* kind = spawned.getComponent<Obstacle>();
    const ObstacleType type = kind ? kind->obstacleType : ObstacleType::Ground;
    if (type == ObstacleType::Air) {
        airObstacleCount += 1;
        spawned.setPosition({spawnX + r, airY, 0});
        if (random().range(0.f, 100.f) > 100.f - airCompanionChance) {
            int g = c;
            do {
                g = drawTemplate();
            } while (typeOf(g) != ObstacleType::Ground);
            SceneObject& companion =
                engine().instantiate(*obstacles[static_cast<std::size_t>(g)], {spawnX, 0, 0});
            gameObtacles.emplace_back(&companion);
            spawned.setPosition({(spawnX + airCompanionGap) + airCompanionGapPerSpeed * v, airY, 0});
            lastObstaclePosition = currentDistance + airCompanionGap + airCompanionGapPerSpeed * v;
        }
    } else if (type == ObstacleType::Ground) {
        airObstacleCount = 0;
        if (random().range(0.f, 100.f) > 100.f - groundDoubleChance && currentDistance > groundDoubleAfter) {
            SceneObject& second = engine().instantiate(*obstacles[static_cast<std::size_t>(c)],
                                                       {(spawnX + groundDoubleGap) + r, 0, 0});
            gameObtacles.emplace_back(&second);
        }
    }
    OnSpawnObstacle.raise();
}

void WorldManager::onPhysicsStep() {
    std::vector<SceneObject*> passed;
    for (auto& ref : gameObtacles)
        if (SceneObject* o = ref.get(); o && o->position().x < removeX) passed.push_back(o);
    for (SceneObject* o : passed) {
        engine().destroy(*o);
        std::erase_if(gameObtacles, [o](const engine::Ref<SceneObject>& r) { return r.get() == o; });
    }
    // Obstacles destroyed by anything else (the end of their scene) leave no empty entries behind.
    std::erase_if(gameObtacles, [](const engine::Ref<SceneObject>& r) { return !r; });
}

// An object that is not in the field is left alone.
void WorldManager::DestroyObstacle(SceneObject& goToDelete) {
    std::vector<SceneObject*> found;
    for (auto& ref : gameObtacles)
        if (ref.get() == &goToDelete) found.push_back(ref.get());
    for (SceneObject* o : found)
        engine().destroy(*o);
    std::erase_if(gameObtacles,
                  [&goToDelete](const engine::Ref<SceneObject>& r) { return r.get() == &goToDelete; });
}

std::vector<SceneObject*> WorldManager::GetClosestObstacles() const {
    const Player* p = player.get();
    if (!p) return {};
    const Vec3 at = p->object().position();
    // The live obstacles within range and not behind the player, each distance worked out once, the
    // nearest first (equally near ones keep their order in the field: a stable insertion). Only the
    // nearest kClosestCount are kept as they come, which gives what sorting them all and keeping the
    // first would, without a buffer on the heap.
    std::array<std::pair<float, SceneObject*>, kClosestCount> near{};
    std::size_t count = 0;
    for (const auto& ref : gameObtacles) {
        SceneObject* o = ref.get();
        if (!o) continue;
        const Vec3 pos = o->position();
        const float d = engine::distance(pos, at);
        if (d > targetRange || pos.x < at.x) continue;
        if (count == kClosestCount && !(d < near[count - 1].first)) continue;
        std::size_t i = count < kClosestCount ? count++ : count - 1;
        for (; i > 0 && d < near[i - 1].first; --i)
            near[i] = near[i - 1];
        near[i] = {d, o};
    }
    std::vector<SceneObject*> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(near[i].second);
    return out;
}

void WorldManager::endRun() {
    gameEnded = true;
    for (auto& layer : paralaxObjects)
        if (Paralax* l = layer.get()) l->setEnabled(false);
    OnGameEnd.raise();
    const float result = runResult();
    if (result > static_cast<float>(saved::get(store(), saved::HighScore, 0)))
        saved::set(store(), saved::HighScore, engine::toInt32Clamped(result));
    if (result > marlowScore)
        saved::set(store(), saved::MarlowPlays, saved::get(store(), saved::MarlowPlays) + bonusSkinRuns);
    if (gameTime > k27Time)
        saved::set(store(), saved::K27Plays, saved::get(store(), saved::K27Plays) + bonusSkinRuns);
    if (ScoreAPI* scores = ScoreAPI::instance.get())
        scores->UploadScore(result, playersName, startGameTime, clock().now());
    else
        log().error("no score client: the score of this run is not sent");
}

void WorldManager::Ressurrect() {
    haveExtraLife = false;
    spawnRate = revivePause;
    OnResurrect.raise();
    if (Player* p = player.get()) p->RemoveExtraLife();
}

void WorldManager::AddPopUpResurrect() {
    // Set before the event so that its handlers already see the offer as used.
    isLifeAddUsed = true;
    OnAddDeath.raise();
}

void WorldManager::describe(engine::FieldTable& t) {
    instanceField(t, instance, *this);
    t.readOnly("player", player);
    t.computed("obstacles", [this] { return namesOf(obstacles); });
    t.field("groundObstacleVelocity", groundObstacleVelocity);
    t.readOnly("gameObtacles", gameObtacles);
    t.field("spawnRate", spawnRate);
    t.readOnly("scoreText", scoreText);
    t.field("score", score);
    t.field("gameTime", gameTime);
    t.field("initialOffset", initialOffset);
    t.readOnly("paralaxObjects", paralaxObjects);
    t.field("startGame", startGame);
    eventField(t, "OnGameStarted", OnGameStarted);
    eventField(t, "OnAddDeath", OnAddDeath);
    eventField(t, "OnGameEnd", OnGameEnd);
    eventField(t, "OnSpawnObstacle", OnSpawnObstacle);
    eventField(t, "OnResurrect", OnResurrect);
    t.readOnly("ground", ground);
    t.readOnly("meadow", meadow);
    t.computed("startGameTime", [this] { return startGameTime.format(); });
    t.field("currentDistance", currentDistance);
    t.field("airObstacleCount", airObstacleCount);
    t.field("lastObstaclePosition", lastObstaclePosition);
    t.field("totalObstaclesGenerated", totalObstaclesGenerated);
    t.field("haveExtraLife", haveExtraLife);
    t.field("haveBaby", haveBaby);
    t.field("haveShield", haveShield);
    t.field("haveCoinChance", haveCoinChance);
    t.field("isLifeAddUsed", isLifeAddUsed);
    t.field("playersName", playersName);
    t.field("gameEnded", gameEnded);
    t.field("startDelay", startDelay);
    t.field("minSpeed", minSpeed);
    t.field("maxSpeed", maxSpeed);
    t.field("speedRamp", speedRamp);
    t.field("spawnInterval", spawnInterval);
    t.field("spawnCutSpeed", spawnCutSpeed);
    t.field("spawnCutMax", spawnCutMax);
    t.field("restEvery", restEvery);
    t.field("restExtra", restExtra);
    t.field("revivePause", revivePause);
    t.field("spawnX", spawnX);
    t.field("spawnJitter", spawnJitter);
    t.field("removeX", removeX);
    t.field("airY", airY);
    t.field("coinChance", coinChance);
    t.field("coinChanceBoosted", coinChanceBoosted);
    t.field("airCompanionChance", airCompanionChance);
    t.field("airCompanionGap", airCompanionGap);
    t.field("airCompanionGapPerSpeed", airCompanionGapPerSpeed);
    t.field("groundDoubleChance", groundDoubleChance);
    t.field("groundDoubleAfter", groundDoubleAfter);
    t.field("groundDoubleGap", groundDoubleGap);
    t.field("coinScore", coinScore);
    t.field("targetRange", targetRange);
    t.field("marlowScore", marlowScore);
    t.field("k27Time", k27Time);
    t.field("bonusSkinRuns", bonusSkinRuns);
    t.computed("needToResurrect", [this] { return needToResurrect.peek(); });
    t.method("NeedResurrect", [this] { NeedResurrect(); });
    t.method("Ressurrect", [this] { Ressurrect(); });
    t.method("AddPopUpResurrect", [this] { AddPopUpResurrect(); });
    t.method("OnCoinCollectedHandler", [this] { OnCoinCollectedHandler(); });
    t.methodJson("GetClosestObstacles",
                 [this](const engine::Json&) { return engine::toJson(GetClosestObstacles()); });
    t.methodJson("DestroyObstacle", [this](const engine::Json& args) {
        if (!args.is_array() || args.size() != 1 || !args[0].is_object() || !args[0].contains("$object"))
            throw std::invalid_argument("DestroyObstacle takes one object reference");
        if (SceneObject* o = engine().findObjectById(args[0]["$object"].get<std::uint64_t>()))
            DestroyObstacle(*o);
        return engine::Json();
    });
}
