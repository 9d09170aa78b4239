#include "engine/Engine.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "engine/Ads.h"
#include "engine/Audio.h"
#include "engine/DateTime.h"
#include "engine/Desktop.h"
#include "engine/Notifications.h"
#include "engine/Physics.h"
#include "engine/RunLogOutbox.h"
#include "engine/RuntimePictures.h"
#include "engine/Settings.h"
#include "engine/Singleton.h"
#include "engine/Store.h"
#include "engine/Web.h"

namespace engine {

namespace {
// Limits the catch-up work after a slow frame; the time beyond these steps is dropped, not carried
// over.
constexpr int kMaxPhysicsStepsPerFrame = 20;
// Frame times add up with rounding errors (0.1 + 0.1 + 0.1 > 0.3): amounts of time this close count
// as equal, so that a wait or a step of exactly n frames' worth takes n frames.
constexpr double kTimeTolerance = 1e-9;

// The engine running game code on this thread (Engine::current()), with a weak view of its life so
// that an engine ended on another thread is never taken for a live one.
struct CurrentEngine {
    Engine* engine = nullptr;
    std::weak_ptr<const int> life;
};
thread_local CurrentEngine tCurrent;

// Visits the parent before its children. The child count is read again on each turn, so children
// added by f are visited too.
template <class F>
void forSubtree(SceneObject& object, F&& f) {
    f(object);
    for (std::size_t i = 0; i < object.children().size(); ++i)
        forSubtree(*object.children()[i], f);
}
}  // namespace

Engine* Engine::current() {
    return tCurrent.engine && !tCurrent.life.expired() ? tCurrent.engine : nullptr;
}

Engine::Running::Running(Engine& engine) {
    Engine* now = current();
    if (now == &engine) return;
    entered_ = true;
    if (now) {
        previous_ = now;
        previousLife_ = tCurrent.life;
    }
    tCurrent.engine = &engine;
    tCurrent.life = engine.life_;
}

Engine::Running::~Running() {
    if (!entered_ || !previous_) return;
    tCurrent.engine = previous_;
    tCurrent.life = previousLife_;
}

Engine* currentEngine() {
    return Engine::current();
}

std::size_t newInstanceSlotNumber() {
    static std::atomic<std::size_t> next{0};
    return next.fetch_add(1, std::memory_order_relaxed);
}

Ref<Component>& instanceSlot(Engine& engine, std::size_t number) {
    return engine.instanceSlot(number);
}

Component* instanceIn(const Engine& engine, std::size_t number) {
    return engine.instanceIn(number);
}

Ref<Component>& Engine::instanceSlot(std::size_t number) {
    if (number >= instanceSlots_.size()) instanceSlots_.resize(number + 1);
    return instanceSlots_[number];
}

std::size_t Services::newKey() {
    static std::atomic<std::size_t> next{0};
    return next.fetch_add(1, std::memory_order_relaxed);
}

Engine::Engine(std::shared_ptr<Store> store, std::uint64_t seed) : random_(seed) {
    // Every service with a default is made now, on the thread that makes the engine, so that the
    // table does not change later while the game reads it.
    services_.find<ads::AdNetwork>();
    services_.find<AudioMixer>();
    services_.find<Clock>();
    services_.find<RunLogOutbox>();
    services_.find<RuntimePictures>();
    services_.find<Settings>();
    services_.find<WebClient>();
    services_.set<Store>(std::move(store));
    services_.set<LocalNotifications>(std::make_shared<LocalNotifications>(*this, seed));
    persistent_ = std::make_unique<Scene>(*this, -1, "persistent");
    setOutsideEventHandler(kHoldGameTime, [this] { ++holds_; });
    setOutsideEventHandler(kReleaseGameTime, [this] {
        if (holds_ > 0) --holds_;
    });
}

Engine::~Engine() {
    {
        Running running(*this);
        clearScene(current_);
        clearScene(persistent_);
        for (auto& slot : sequences_)
            if (slot->handle) slot->handle.destroy();
    }
    // From here on this engine is current on no thread.
    life_.reset();
}

void Engine::registerScene(int index, std::string name, SceneBuilder builder) {
    builders_[index] = {std::move(name), std::move(builder)};
}

void Engine::start(int sceneIndex) {
    Running running(*this);
    performLoad(sceneIndex);
    processDestruction();
    compact();
    // Notifications that came due while the game was closed show now.
    services_.get<LocalNotifications>().poll();
}

Store& Engine::store() const {
    return services_.get<Store>();
}
Clock& Engine::clock() const {
    return services_.get<Clock>();
}
const Settings& Engine::settings() const {
    return services_.get<Settings>();
}
void Engine::setStore(std::shared_ptr<Store> store) {
    services_.set<Store>(std::move(store));
}
void Engine::setSettings(Settings settings) {
    // In place, so that a reference taken earlier reads the new settings.
    services_.get<Settings>() = std::move(settings);
}

bool Engine::openUrl(const std::string& url) {
    UrlOpener* opener = services_.find<UrlOpener>();
    if (!opener) {
        log_.info("open-url: no system browser in this run; not opened: " + url);
        return false;
    }
    std::string error;
    if (opener->openUrl(url, error)) return true;
    log_.error("open-url: cannot open " + url + ": " + error);
    return false;
}

void Engine::loadScene(int index) {
    if (!hasScene(index)) {
        log_.error("there is no scene with index " + std::to_string(index));
        return;
    }
    // Only noted here; the load happens at the end of the frame. A second request in the same
    // frame replaces the first.
    pendingLoad_ = index;
}

std::shared_ptr<BackgroundLoad> Engine::loadSceneInBackground(int index) {
    if (!hasScene(index)) {
        log_.error("there is no scene with index " + std::to_string(index));
        return nullptr;
    }
    // Progress is made at frame ends: the first one sets 0.9, and a later one activates the scene
    // if allowActivation is set.
    backgroundLoad_ = std::shared_ptr<BackgroundLoad>(new BackgroundLoad(index));
    return backgroundLoad_;
}

void Engine::frame(double unscaledSeconds) {
    Running running(*this);
    inFrame_ = true;
    double unscaled = std::clamp(unscaledSeconds, 0.0, Time::kMaxFrameTime);
    if (observer_) unscaled = std::clamp(observer_->frameBegins(unscaled), 0.0, Time::kMaxFrameTime);
    if (Clock& clock = services_.get<Clock>(); clock.followsFrames()) clock.advanceSeconds(unscaled);
    time_.unscaledDeltaTime_ = unscaled;
    time_.unscaledTime_ += unscaled;
    // The network's own clock runs on real time, held or not, so that a shown ad ends.
    services_.get<ads::AdNetwork>().advance(unscaled);
    deliverOutsideEvents();
    const double scaled = holds_ > 0 ? 0.0 : unscaled * time_.timeScale_;
    time_.deltaTime_ = scaled;
    time_.time_ += scaled;

    // 2. First-frame hooks. Only a creation, an activation or an enabling can make a component
    // newly due one, so the pass is skipped in frames after none of those.
    std::size_t n = components_.size();
    const bool firstFramesDue = std::exchange(firstFramesPending_, false);
    for (std::size_t i = 0; firstFramesDue && i < n; ++i) {
        Component* c = components_[i];
        if (!c->started_ && c->running()) {
            c->started_ = true;
            c->onFirstFrame();
        }
    }

    // 3. Physics in fixed steps.
    time_.physicsAccumulator_ += scaled;
    int steps = 0;
    while (time_.physicsAccumulator_ + kTimeTolerance >= time_.fixedDeltaTime_) {
        if (++steps > kMaxPhysicsStepsPerFrame) {
            time_.physicsAccumulator_ = 0;
            break;
        }
        // The tolerance lets a step run a hair early; its leftover is then a tiny negative, which
        // would be carried (and logged as the run's physics phase) below 0.
        time_.physicsAccumulator_ = std::max(0.0, time_.physicsAccumulator_ - time_.fixedDeltaTime_);
        time_.inPhysicsStep_ = true;
        n = physicsStepHooks_.size();
        for (std::size_t i = 0; i < n; ++i) {
            Component* c = physicsStepHooks_[i];
            if (c->started_ && c->running()) c->onPhysicsStep();
        }
        for (Scene* scene : {current_.get(), persistent_.get()}) {
            if (!scene || !scene->physicsIfAny()) continue;
            scene->physicsIfAny()->step(static_cast<float>(time_.fixedDeltaTime_));
            dispatchContacts(*scene);
        }
        time_.inPhysicsStep_ = false;
    }

    // 4. Per-frame hooks, over the components that existed when the frame began.
    n = frameHooks_.size();
    for (std::size_t i = 0; i < n; ++i) {
        Component* c = frameHooks_[i];
        if (c->started_ && c->running()) c->onFrame();
    }

    // 5. Timed sequences.
    const std::size_t sequenceCount = sequences_.size();
    for (std::size_t i = 0; i < sequenceCount; ++i) {
        SequenceSlot& slot = *sequences_[i];
        if (slot.finished || slot.running || slot.resumesFromFrame > time_.frameCount_) continue;
        const SequenceWait& wait = slot.handle.promise().wait;
        bool ready = true;
        if (wait.kind == SequenceWait::Kind::Seconds) ready = time_.time_ + kTimeTolerance >= slot.resumeAt;
        if (wait.kind == SequenceWait::Kind::Until) {
            try {
                ready = !wait.until || wait.until();
            } catch (...) {
                // The condition is part of the sequence: its failure ends the sequence, not the frame.
                slot.handle.promise().exception = std::current_exception();
                retireSequence(slot);
                continue;
            }
        }
        if (ready) resumeSequence(slot);
    }

    // 6. End of frame.
    processDestruction();
    if (pendingLoad_ >= 0) {
        const int index = std::exchange(pendingLoad_, -1);
        backgroundLoad_.reset();
        performLoad(index);
        processDestruction();
    } else if (backgroundLoad_) {
        if (backgroundLoad_->progress_ < 0.9f) {
            backgroundLoad_->progress_ = 0.9f;
        } else if (backgroundLoad_->allowActivation) {
            auto load = std::move(backgroundLoad_);
            performLoad(load->sceneIndex_);
            load->progress_ = 1;
            load->done_ = true;
            processDestruction();
        }
    }
    compact();
    services_.get<LocalNotifications>().poll();
    input_.endFrame();
    ++time_.frameCount_;
    inFrame_ = false;
    if (observer_) observer_->frameEnded();
}

void OutsideDoor::post(std::uint8_t kind, Take take) {
    if (replaying_) return;
    std::lock_guard lock(mutex_);
    pending_.push_back({kind, std::move(take)});
}

std::vector<OutsideDoor::Posted> OutsideDoor::takeAll() {
    std::vector<Posted> due;
    std::lock_guard lock(mutex_);
    due.swap(pending_);
    return due;
}

void Engine::postOutsideEvent(std::uint8_t kind, OutsideDoor::Take take) {
    door_->post(kind, std::move(take));
}

void Engine::replayOutsideEvent(std::uint8_t kind) {
    std::lock_guard lock(door_->mutex_);
    door_->pending_.push_back({kind, {}});
}

void Engine::setOutsideEventHandler(std::uint8_t kind, std::function<void()> handler) {
    if (handler) {
        outsideHandlers_[kind] = std::move(handler);
    } else {
        outsideHandlers_.erase(kind);
    }
}

void Engine::deliverOutsideEvents() {
    // What a handler or a take posts comes through in the next frame.
    for (OutsideDoor::Posted& posted : door_->takeAll()) {
        const std::uint8_t kind = posted.kind;
        if (posted.take && !posted.take()) {
            log_.info("an outside event of kind " + std::to_string(kind) +
                      " no longer belongs to the game and is dropped");
            continue;
        }
        if (kind == OutsideDoor::kNoEvent) continue;
        auto it = outsideHandlers_.find(kind);
        if (it == outsideHandlers_.end()) {
            log_.error("an outside event of kind " + std::to_string(kind) + " has no handler");
            continue;
        }
        if (observer_) observer_->outsideEventDelivered(kind);
        it->second();
    }
}

void Engine::applicationPause(bool paused) {
    Running running(*this);
    if (observer_) observer_->applicationPaused(paused);
    const std::size_t n = components_.size();
    for (std::size_t i = 0; i < n; ++i) {
        Component* c = components_[i];
        if (c->running()) c->onApplicationPause(paused);
    }
    processDestruction();
    compact();
}

void Engine::reportSweptContacts() {
    for (Scene* scene : {current_.get(), persistent_.get()}) {
        if (!scene || !scene->physicsIfAny()) continue;
        scene->physicsIfAny()->sweep(true);
        dispatchContacts(*scene);
    }
}

void Engine::dispatchContacts(Scene& scene) {
    for (const TriggerContact& contact : scene.physicsIfAny()->takeContacts()) {
        // Each contact is reported twice, once to each side with the other as the argument.
        for (auto [self, other] : {std::pair{contact.a, contact.b}, std::pair{contact.b, contact.a}}) {
            SceneObject* a = self.get();
            SceneObject* b = other.get();
            if (!a || !b) continue;
            const std::size_t n = a->components().size();
            // Both limits are needed: components added by a hook are left out, and a list that
            // became shorter is not overrun.
            for (std::size_t i = 0; i < n && i < a->components().size(); ++i) {
                Component* c = a->components()[i].get();
                if (c->started_ && c->running() && other.get()) c->onTriggerContact(*b);
            }
        }
    }
}

SceneObject& Engine::createObject(std::string name, SceneObject* parent) {
    if (!current_) throw std::logic_error("no scene is loaded");
    // A child joins its parent's scene, so a child of a persistent object is persistent as well.
    Scene& scene = parent ? *parent->scene() : *current_;
    return scene.create(std::move(name), parent);
}

SceneObject& Engine::instantiate(const Template& tmpl, Vec3 position, float rotation, SceneObject* parent) {
    if (!current_) throw std::logic_error("no scene is loaded");
    Running running(*this);
    ++building_;
    SceneObject& root = (parent ? *parent->scene() : *current_).create(tmpl.name(), parent);
    tmpl.build(root);
    root.setPosition(position);
    root.setRotation(rotation);
    --building_;
    if (!building()) wake(root);
    return root;
}

void Engine::registerComponent(Component& component) {
    firstFramesPending_ = true;
    component.creationIndex_ = ++lastComponentIndex_;
    components_.push_back(&component);
    if (component.frameHook_) frameHooks_.push_back(&component);
    if (component.physicsStepHook_) physicsStepHooks_.push_back(&component);
}

void Engine::wake(SceneObject& object) {
    firstFramesPending_ = true;
    if (!object.activeInHierarchy()) return;
    object.awakened_ = true;
    for (std::size_t i = 0; i < object.components_.size(); ++i) {
        // A hook may deactivate the object: its remaining components wait for its next activation.
        if (!object.activeInHierarchy()) return;
        Component& c = *object.components_[i];
        if (!c.created_) {
            // Set before the hook, so that a nested wake of the same object does not call onCreate
            // again.
            c.created_ = true;
            c.onCreate();
        }
        // A disabled component still gets onCreate above; its onEnable waits until
        // componentEnabledChanged finds it running.
        if (!c.enableNotified_ && c.running()) {
            c.enableNotified_ = true;
            c.onEnable();
        }
    }
    for (std::size_t i = 0; i < object.children_.size(); ++i)
        wake(*object.children_[i]);
}

void Engine::objectActivated(SceneObject& object) {
    Running running(*this);
    firstFramesPending_ = true;
    if (!building()) wake(object);
}

void Engine::objectDeactivated(SceneObject& object) {
    Running running(*this);
    disableTree(object);
}

void Engine::disableTree(SceneObject& object) {
    forSubtree(object, [this](SceneObject& o) {
        for (std::size_t i = 0; i < o.components_.size(); ++i) {
            Component& c = *o.components_[i];
            if (c.enableNotified_) {
                c.enableNotified_ = false;
                c.onDisable();
            }
            // Sequences end here even for components that were disabled, since a disabled
            // component keeps its sequences while its object is active.
            endSequences(c);
        }
    });
}

void Engine::componentEnabledChanged(Component& c) {
    firstFramesPending_ = true;
    if (building()) return;
    Running running(*this);
    if (c.running() && !c.enableNotified_) {
        c.enableNotified_ = true;
        c.onEnable();
    } else if (!c.running() && c.enableNotified_) {
        c.enableNotified_ = false;
        c.onDisable();
    }
}

void Engine::destroy(SceneObject& object) {
    if (object.pendingDestroy_ || !object.engine_) return;
    // Marking the whole subtree at once makes a later destroy of a descendant return early, so its
    // hooks do not run twice.
    forSubtree(object, [](SceneObject& o) { o.pendingDestroy_ = true; });
    destroyQueue_.push_back(&object);
}

void Engine::destroy(Component& component) {
    if (component.pendingDestroy_) return;
    component.pendingDestroy_ = true;
    componentDestroyQueue_.push_back(&component);
}

void Engine::keepAcrossScenes(SceneObject& object) {
    // The whole tree moves from its root, since a parent and its children must not end up in
    // different scenes.
    SceneObject* root = &object;
    while (root->parent_)
        root = root->parent_;
    if (root->persistent() || !root->scene_) return;
    Scene& from = *root->scene_;
    forSubtree(*root, [&](SceneObject& o) {
        auto it = std::find_if(from.objects_.begin(), from.objects_.end(),
                               [&](const std::unique_ptr<SceneObject>& p) { return p.get() == &o; });
        if (it == from.objects_.end()) return;
        // Only ownership moves; the object keeps its address, so pointers to it stay valid. The
        // emptied entry is erased next.
        persistent_->objects_.push_back(std::move(*it));
        from.objects_.erase(it);
        o.scene_ = persistent_.get();
    });
}

void Engine::processDestruction() {
    // Hooks first (they may ask for more destruction), memory afterwards, so that no hook sees an
    // object that has already been freed.
    std::vector<Component*> freedComponents;
    bool freedObjects = false;
    while (!destroyQueue_.empty() || !componentDestroyQueue_.empty()) {
        auto components = std::exchange(componentDestroyQueue_, {});
        for (Component* c : components) {
            if (c->enableNotified_) {
                c->enableNotified_ = false;
                c->onDisable();
            }
            if (c->created_) c->onDestroy();
            endSequences(*c);
            freedComponents.push_back(c);
        }
        auto objects = std::exchange(destroyQueue_, {});
        for (SceneObject* root : objects) {
            forSubtree(*root, [](SceneObject& o) {
                for (std::size_t i = 0; i < o.components_.size(); ++i) {
                    Component& c = *o.components_[i];
                    if (c.enableNotified_) {
                        c.enableNotified_ = false;
                        c.onDisable();
                    }
                }
            });
            forSubtree(*root, [this](SceneObject& o) {
                o.pendingDestroy_ = true;
                for (std::size_t i = 0; i < o.components_.size(); ++i) {
                    Component& c = *o.components_[i];
                    // A component destroyed on its own as well has had (or will have) its hooks
                    // from the component queue: once is enough.
                    if (c.pendingDestroy_) continue;
                    c.pendingDestroy_ = true;
                    if (c.created_) c.onDestroy();
                    endSequences(c);
                }
            });
            freedObjects = true;
        }
    }
    if (freedComponents.empty() && !freedObjects) return;

    for (Component* c : freedComponents)
        c->life_.end();
    dropDestroyedComponents();
    for (Component* c : freedComponents) {
        auto& list = c->object_->components_;
        std::erase_if(list, [c](const std::unique_ptr<Component>& p) { return p.get() == c; });
    }
    if (!freedObjects) return;
    for (Scene* scene : {current_.get(), persistent_.get()}) {
        if (!scene) continue;
        for (auto& o : scene->objects_) {
            if (!o->pendingDestroy_) {
                std::erase_if(o->children_, [](SceneObject* child) { return child->pendingDestroy_; });
            } else {
                o->life_.end();
            }
        }
        std::erase_if(scene->objects_,
                      [](const std::unique_ptr<SceneObject>& o) { return o->pendingDestroy_; });
    }
}

void Engine::clearScene(std::unique_ptr<Scene>& scene) {
    if (!scene) return;
    // Destruction hooks may create objects in the scene being cleared (an effect left behind):
    // those are destroyed as well, in further rounds.
    constexpr int kMaxRounds = 8;
    for (int round = 0; round < kMaxRounds && !scene->objects_.empty(); ++round) {
        for (auto& o : scene->objects_)
            if (!o->parent_) destroy(*o);
        processDestruction();
    }
    if (!scene->objects_.empty()) {
        // Hooks that keep creating objects: let the rest go without hooks, but never leave the
        // engine holding components whose memory goes with the scene.
        log_.error("scene '" + scene->name() + "' kept creating objects while it was being cleared");
        for (auto& o : scene->objects_) {
            o->pendingDestroy_ = true;
            o->life_.end();
            for (auto& c : o->components_) {
                c->pendingDestroy_ = true;
                endSequences(*c);
            }
        }
        dropDestroyedComponents();
    }
    scene.reset();
}

void Engine::dropDestroyedComponents() {
    std::erase_if(components_, [](Component* c) {
        if (c->pendingDestroy_) c->life_.end();
        return c->pendingDestroy_;
    });
    const auto destroyed = [](Component* c) { return c->pendingDestroy_; };
    std::erase_if(frameHooks_, destroyed);
    std::erase_if(physicsStepHooks_, destroyed);
}

void Engine::performLoad(int index) {
    auto it = builders_.find(index);
    if (it == builders_.end()) {
        log_.error("there is no scene with index " + std::to_string(index));
        return;
    }
    clearScene(current_);
    current_ = std::make_unique<Scene>(*this, index, it->second.first);
    ++building_;
    it->second.second(*current_);
    --building_;
    if (observer_) observer_->sceneBuilt(*current_);
    // Wake the roots in creation order; a root's children wake with it.
    std::vector<Ref<SceneObject>> roots;
    for (auto& o : current_->objects_)
        if (!o->parent_) roots.emplace_back(o.get());
    for (auto& root : roots)
        if (SceneObject* r = root.get()) wake(*r);
}

void Engine::startSequence(Component& owner, Sequence sequence) {
    Sequence::Handle handle = sequence.release();
    if (!handle) return;
    if (!owner.object_ || !owner.object_->activeInHierarchy() || owner.pendingDestroy_) {
        log_.error("a timed sequence of " + std::string(owner.className()) + " on '" +
                   (owner.object_ ? owner.object_->path() : std::string("?")) +
                   "' was not started: its object is inactive or destroyed");
        handle.destroy();
        return;
    }
    auto slot = std::make_unique<SequenceSlot>();
    slot->handle = handle;
    slot->owner = &owner;
    SequenceSlot& ref = *slot;
    sequences_.push_back(std::move(slot));
    owner.sequences_.push_back(&ref);
    Running running(*this);
    resumeSequence(ref);
}

void Engine::resumeSequence(SequenceSlot& slot) {
    // While this is set, endSequences only clears the owner, because a coroutine must not be
    // destroyed while it is executing.
    slot.running = true;
    slot.handle.resume();
    slot.running = false;
    // An empty owner means the sequence was ended from within its own run, so it is freed now that
    // it has suspended.
    if (slot.owner == nullptr || slot.handle.done()) {
        retireSequence(slot);
        return;
    }
    // A wait begun during a frame (the end-of-frame scene load included) ends in a later frame; one
    // begun between frames (the first scene load, the application pause) may end in the next one.
    slot.resumesFromFrame = inFrame_ ? time_.frameCount_ + 1 : time_.frameCount_;
    const SequenceWait& wait = slot.handle.promise().wait;
    // Counted in scaled game time from the current frame: a wait of 0.5 begun at 2.0 is due at
    // 2.5.
    if (wait.kind == SequenceWait::Kind::Seconds) slot.resumeAt = time_.time_ + wait.seconds;
}

void Engine::retireSequence(SequenceSlot& slot) {
    // The exception lives in the promise, so it has to be logged before the handle is destroyed.
    if (auto& exception = slot.handle.promise().exception) {
        try {
            std::rethrow_exception(exception);
        } catch (const std::exception& e) {
            log_.error(std::string("a timed sequence failed: ") + e.what());
        } catch (...) {
            log_.error("a timed sequence failed");
        }
    }
    // The owner is already empty when endSequences detached the slot, and its list was cleared
    // there.
    if (slot.owner) std::erase(slot.owner->sequences_, &slot);
    slot.owner = nullptr;
    slot.handle.destroy();
    slot.handle = {};
    slot.finished = true;
    needsCompaction_ = true;
}

void Engine::endSequences(Component& owner) {
    for (SequenceSlot* slot : owner.sequences_) {
        slot->owner = nullptr;
        needsCompaction_ = true;
        if (slot->running) continue;  // freed by resumeSequence once it suspends
        slot->handle.destroy();
        slot->handle = {};
        slot->finished = true;
    }
    owner.sequences_.clear();
}

void Engine::compact() {
    if (!needsCompaction_) return;
    needsCompaction_ = false;
    // Called outside the loops over sequences_, since erasing shifts the entries that those loops
    // reach by index.
    std::erase_if(sequences_,
                  [](const std::unique_ptr<SequenceSlot>& s) { return s->finished && !s->running; });
}

std::vector<SceneObject*> Engine::objects() const {
    std::vector<SceneObject*> out;
    for (Scene* scene : {persistent_.get(), current_.get()}) {
        if (!scene) continue;
        for (auto& o : scene->objects_)
            if (!o->pendingDestroy_) out.push_back(o.get());
    }
    // Ids give one order across both scenes, whatever order the objects were moved between them.
    std::sort(out.begin(), out.end(), [](SceneObject* a, SceneObject* b) { return a->id() < b->id(); });
    return out;
}

std::vector<Component*> Engine::componentsNamed(std::string_view className) const {
    std::vector<Component*> out;
    // Both flags are tested because destroying an object marks only the object at first; its
    // components are marked when the queue is processed.
    for (Component* c : components_)
        if (!c->pendingDestroy_ && !c->object_->pendingDestroy_ && c->className() == className)
            out.push_back(c);
    return out;
}

SceneObject* Engine::findObject(std::string_view path) const {
    // The current scene is searched first, so its object hides a persistent one with the same
    // path.
    if (current_)
        if (auto* o = current_->find(path)) return o;
    return persistent_->find(path);
}

SceneObject* Engine::findObjectById(std::uint64_t id) const {
    for (Scene* scene : {current_.get(), persistent_.get()}) {
        if (!scene) continue;
        for (auto& o : scene->objects_)
            if (o->id() == id && !o->pendingDestroy_) return o.get();
    }
    return nullptr;
}

}  // namespace engine
