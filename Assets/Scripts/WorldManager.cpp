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
#include "engine/Engine.h"
#include "engine/Math.h"
#include "engine/Singleton.h"

using engine::SceneObject;
using engine::Vec3;

thread_local engine::Ref<WorldManager> WorldManager::instance;

namespace {
// Obstacles enter near this x and are removed once they have passed kRemoveX.
constexpr float kSpawnX = 15.f;
constexpr float kRemoveX = -15.f;
constexpr float kAirY = 4.f;
constexpr float kClosestRange = 25.f;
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
        p->OnCoinCollected.subscribe(this, &WorldManager::OnCoinCollectedHandler);
        subscribed_ = true;
    }
    startSequence(StartGame());
}

engine::Sequence WorldManager::StartGame() {
    co_await engine::seconds(1.5);
    startGame = true;
    startGameTime = clock().now();
    OnGameStarted.raise();
    if (VoiceManager* voices = VoiceManager::instance.get()) voices->PlayInicio();
}

void WorldManager::onDisable() {
    if (Player* p = player.get(); p && subscribed_) {
        p->OnCoinCollected.unsubscribe(this, &WorldManager::OnCoinCollectedHandler);
        subscribed_ = false;
    }
}

void WorldManager::OnCoinCollectedHandler() {
    addTo(scorePrecise_, score, 1000);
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
        velocityPrecise_ = std::clamp(vPrecise + 0.1 * dtPrecise, 5.0, 30.0);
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
        // One that has come exactly to kRemoveX (15 - 0.5 * n at v = 30) still moves on past it;
        // otherwise it would stay there for good, neither moving nor removed.
        if (pos.x >= kRemoveX) {
            pos.x -= dt * v;
            o->setPosition(pos);
        }
    }
    // Obstacles move once a frame, a long way at a low frame rate: their contacts are looked for
    // along the whole movement, so that none goes through the character unnoticed.
    engine().reportSweptContacts();
}

ObstacleType WorldManager::typeOf(int index) const {
    const Obstacle* o = obstacles[static_cast<std::size_t>(index)]->getComponent<Obstacle>();
    return o ? o->obstacleType : ObstacleType::Ground;
}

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
        spawnRate = 1.5f;
        return;
    }

    totalObstaclesGenerated += 1;
    float interval = 1.5f - std::clamp(v / 30.f, 0.f, 0.75f);
    if (totalObstaclesGenerated % 5 == 0) interval += 0.5f;
    spawnRate = interval;
    lastObstaclePosition = currentDistance;

    int c = drawTemplate();
    if (typeOf(c) == ObstacleType::Reward) {
        const float roll = random().range(0.f, 100.f);
        const float threshold = haveCoinChance ? 50.f : 90.f;
        if (roll < threshold) {
            while (typeOf(c) == ObstacleType::Reward)
                c = drawTemplate();
        }
    }
    if (airObstacleCount > 0) {
        while (typeOf(c) != ObstacleType::Ground)
            c = drawTemplate();
    }

    const float r = random().range(-1.25f, 1.25f);
    SceneObject& spawned = engine().instantiate(*obstacles[static_cast<std::size_t>(c)], {kSpawnX + r, 0, 0});
    gameObtacles.emplace_back(&spawned);
    const Obstacle* kind = spawned.getComponent<Obstacle>();
    const ObstacleType type = kind ? kind->obstacleType : ObstacleType::Ground;
    if (type == ObstacleType::Air) {
        airObstacleCount += 1;
        spawned.setPosition({kSpawnX + r, kAirY, 0});
        if (random().range(0.f, 100.f) > 85.f) {
            int g = c;
            do {
                g = drawTemplate();
            } while (typeOf(g) != ObstacleType::Ground);
            SceneObject& companion =
                engine().instantiate(*obstacles[static_cast<std::size_t>(g)], {kSpawnX, 0, 0});
            gameObtacles.emplace_back(&companion);
            spawned.setPosition({17.f + 0.5f * v, kAirY, 0});
            lastObstaclePosition = currentDistance + 2.f + 0.5f * v;
        }
    } else if (type == ObstacleType::Ground) {
        airObstacleCount = 0;
        if (random().range(0.f, 100.f) > 80.f && currentDistance > 100.f) {
            SceneObject& second =
                engine().instantiate(*obstacles[static_cast<std::size_t>(c)], {17.25f + r, 0, 0});
            gameObtacles.emplace_back(&second);
        }
    }
    OnSpawnObstacle.raise();
}

void WorldManager::onPhysicsStep() {
    std::vector<SceneObject*> passed;
    for (auto& ref : gameObtacles)
        if (SceneObject* o = ref.get(); o && o->position().x < kRemoveX) passed.push_back(o);
    for (SceneObject* o : passed) {
        engine().destroy(*o);
        std::erase_if(gameObtacles, [o](const engine::Ref<SceneObject>& r) { return r.get() == o; });
    }
    // Obstacles destroyed by anything else (the end of their scene) leave no empty entries behind.
    std::erase_if(gameObtacles, [](const engine::Ref<SceneObject>& r) { return !r; });
}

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
        if (d > kClosestRange || pos.x < at.x) continue;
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
    if (result > 2000.f) saved::set(store(), saved::MarlowPlays, saved::get(store(), saved::MarlowPlays) + 3);
    if (gameTime > 300.f) saved::set(store(), saved::K27Plays, saved::get(store(), saved::K27Plays) + 3);
    if (ScoreAPI* scores = ScoreAPI::instance.get())
        scores->UploadScore(result, playersName, startGameTime, clock().now());
    else
        log().error("no score client: the score of this run is not sent");
}

void WorldManager::Ressurrect() {
    haveExtraLife = false;
    spawnRate = 2;
    OnResurrect.raise();
    if (Player* p = player.get()) p->RemoveExtraLife();
}

void WorldManager::AddPopUpResurrect() {
    isLifeAddUsed = true;
    OnAddDeath.raise();
}

void WorldManager::describe(engine::FieldTable& t) {
    instanceField(t, instance);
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
