#pragma once
// Engine: owns the scenes, the persistent objects, time, chance, input, the log and the table of
// outside services (Services.h: saved state, clock, settings, ads, web, ...), and runs the frame loop.
//
// One frame (frame()), in this order:
//   1. Input: the platform has filled this frame's input state before calling frame().
//   2. First-frame hooks (onFirstFrame) of running components that have not had theirs, in
//      creation order. They come before physics so that no contact or physics step reaches a
//      component that has not finished setting itself up.
//   3. Physics: the frame's scaled time feeds a fixed-step accumulator (0.02 s). For each step:
//      onPhysicsStep of running components in creation order, one world step of every loaded
//      scene, then the trigger contacts of that step, delivered to the components of both objects.
//   4. Per-frame hooks (onFrame) of running components, in creation order, over the components
//      that existed when the frame began: an object created during the frame starts in the next.
//   5. Timed sequences resume, in the order they were started: waits of game time that have
//      passed, one-frame waits, conditions that hold. A sequence never resumes in the frame in
//      which it waited.
//   6. End of frame: deferred destruction (onDisable, onDestroy, sequences ended, lifetimes ended,
//      memory freed), then a pending scene load (and the destruction it caused), then local
//      notifications that have come due are posted, then input presses are cleared.
// Drawing happens outside: the front end reads the scene after frame() returns.
//
// Time scale 0 stops game time: per-frame hooks still run with a frame time of 0, physics does not
// step and waits of game time do not advance. The hold (kHoldGameTime, below) stops it the same way,
// whatever the time scale, while a full-screen advertisement covers the game.
//
// Outside events (postOutsideEvent) are delivered in step 1, after the frame's real time has been
// taken and before its game time is: a hold delivered in a frame already stops that frame.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Random.h"
#include "engine/Scene.h"
#include "engine/Services.h"
#include "engine/Time.h"

namespace engine {

class Clock;
class Store;
struct Settings;

struct SequenceSlot {
    Sequence::Handle handle;
    Component* owner = nullptr;
    double resumeAt = 0;
    std::uint64_t resumesFromFrame = 0;  // the first frame in which it may resume
    bool running = false;
    bool finished = false;
};

// A scene load in the background whose activation is held back until allowed.
class BackgroundLoad {
  public:
    int sceneIndex() const { return sceneIndex_; }
    // 0 at first, 0.9 once the scene is ready to be activated, 1 when done.
    float progress() const { return progress_; }
    bool isDone() const { return done_; }
    bool allowActivation = false;

  private:
    friend class Engine;
    explicit BackgroundLoad(int index) : sceneIndex_(index) {}
    int sceneIndex_;
    float progress_ = 0;
    bool done_ = false;
};

class Button;

// Outside events the engine handles itself: a full-screen advertisement began to cover the game
// (game time stands still from that frame on) and stopped covering it. Holds nest.
inline constexpr std::uint8_t kHoldGameTime = 250;
inline constexpr std::uint8_t kReleaseGameTime = 251;

// The door through which other threads reach the frame loop: a queue under a short lock of its own,
// shared with the callbacks that post to it, so that a service thread may still post while the
// engine ends (the post then goes nowhere).
class OutsideDoor {
  public:
    // `take` (optional) runs on the frame loop when the event comes through, before it is noted or
    // handled: it does what only the live service has (keeping an ad object), and returns false when
    // the event no longer belongs to the game (a grant for a run that has ended), which drops it.
    using Take = std::function<bool()>;
    // A post of this kind is only its take: work for the frame loop that the game does not see
    // (an ad kept in its slot). It is never noted and needs no handler.
    static constexpr std::uint8_t kNoEvent = 0;
    struct Posted {
        std::uint8_t kind = 0;
        Take take;
    };
    void post(std::uint8_t kind, Take take = {});
    std::vector<Posted> takeAll();

  private:
    friend class Engine;
    std::mutex mutex_;
    std::vector<Posted> pending_;
    std::atomic<bool> replaying_{false};
};

// Watches the frame loop from outside the game: the run recorder and the replay of run logs. Every
// call comes on the frame loop.
class FrameObserver {
  public:
    virtual ~FrameObserver() = default;
    // A scene has been built: its objects exist, none of their creation hooks has run yet.
    virtual void sceneBuilt(Scene& /*scene*/) {}
    // A frame begins with this real time (already capped); returns the time to run it with.
    virtual double frameBegins(double unscaledSeconds) { return unscaledSeconds; }
    // The frame is over (after its end-of-frame steps).
    virtual void frameEnded() {}
    // Things that change the game between frames.
    virtual void applicationPaused(bool /*paused*/) {}
    virtual void buttonClicked(const Button& /*button*/) {}
    // An outside event (postOutsideEvent) is being delivered at the start of the current frame.
    virtual void outsideEventDelivered(std::uint8_t /*kind*/) {}
};

class Engine {
  public:
    using SceneBuilder = std::function<void(Scene&)>;

    // The engine that runs game code on this thread now, nullptr when none. An engine is current
    // for the duration of each of its calls that runs game code (start, frame, applicationPause,
    // the creation, enabling and disabling of objects and components, a sequence's start, a click,
    // its own end), and the previous one is current again when the call returns, so engines may
    // alternate and nest on one thread. A call made while no engine is current leaves its engine
    // current afterwards, so a program with one engine reads its singletons between frames too. An
    // engine that has ended is current nowhere. Singletons are found through it (Singleton.h).
    static Engine* current();
    // Makes an engine current for a scope, for outside code that runs game code between frames
    // (the automation driver calling an operation of a component).
    class Running {
      public:
        explicit Running(Engine& engine);
        ~Running();
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

      private:
        bool entered_ = false;
        Engine* previous_ = nullptr;
        std::weak_ptr<const int> previousLife_;
    };

    // The saved state (nullptr: an empty one in memory) and the seed of the engine's chance.
    explicit Engine(std::shared_ptr<Store> store = nullptr, std::uint64_t seed = 1);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    void registerScene(int index, std::string name, SceneBuilder builder);
    bool hasScene(int index) const { return builders_.count(index) != 0; }
    // Loads the first scene at once, before the first frame.
    void start(int sceneIndex);
    // Runs one frame of unscaledSeconds of real time (capped at Time::kMaxFrameTime).
    void frame(double unscaledSeconds);
    // The application goes to the background (true) or comes back (false).
    void applicationPause(bool paused);

    // Reports now, to the components of both objects, the trigger contacts that fixed colliders
    // moved by position since the last step (or the last call) met on their way, their new places
    // included. For game code that moves colliders once a frame (the obstacles): a contact is then
    // found along the frame's whole movement and in the frame that made it, at any frame rate.
    void reportSweptContacts();

    // One observer of the frame loop (nullptr for none); the caller keeps it alive.
    void setFrameObserver(FrameObserver* observer) { observer_ = observer; }
    FrameObserver* frameObserver() const { return observer_; }
    // A frame is running now (clicks and pauses come between frames).
    bool inFrame() const { return inFrame_; }

    // Outside events: whatever reaches the game from another thread (an advertisement's reward or
    // closing, a failed load). Any thread may post one; it is delivered at the start of the next
    // frame, before its first-frame hooks, in the order posted, by running the handler registered
    // for its kind on the frame loop, so that a run log can note the frame and a replay can deliver
    // it in the same one. Nothing on the posting thread touches a component. An event whose take
    // refuses it (OutsideDoor::Take) is dropped with a log line and never noted.
    void postOutsideEvent(std::uint8_t kind, OutsideDoor::Take take = {});
    // For callbacks that may outlive the engine: post through the door they keep.
    const std::shared_ptr<OutsideDoor>& outsideDoor() const { return door_; }
    void setOutsideEventHandler(std::uint8_t kind, std::function<void()> handler);
    // A replay of a run log: only the log's outside events may reach the run. Posts from anywhere
    // else (a simulated service that the replayed scenes started) are dropped, and services can ask
    // replaying() to stay idle.
    void setReplaying(bool replaying) { door_->replaying_ = replaying; }
    bool replaying() const { return door_->replaying_; }
    // Game time is held (kHoldGameTime) now.
    bool gameTimeHeld() const { return holds_ > 0; }
    // The replay's own post of a logged outside event; delivered as postOutsideEvent's are.
    void replayOutsideEvent(std::uint8_t kind);
    bool hasOutsideEventHandler(std::uint8_t kind) const { return outsideHandlers_.count(kind) != 0; }

    Time& time() { return time_; }
    Random& random() { return random_; }
    Log& log() { return log_; }
    Input& input() { return input_; }

    // Outside services, by type (Services.h): the program wires each before the first scene starts,
    // a test wires its fakes the same way, and code asks for the one it uses, including its header:
    //   engine.setService<engine::WebClient>(client);   engine.service<engine::WebClient>().send(...)
    // A service not set is its default (an ad network that never fills, a web client whose requests
    // fail at once, run logs kept in memory, an empty saved state, the build's clock); one without
    // a default (the consent module, the push service, a picture decoder, a browser opener) is
    // absent: findService answers nullptr.
    template <class T>
    T& service() const {
        return services_.get<T>();
    }
    template <class T>
    T* findService() const {
        return services_.find<T>();
    }
    template <class T>
    std::shared_ptr<T> sharedService() const {
        return services_.shared<T>();
    }
    template <class T>
    void setService(std::shared_ptr<T> service) {
        services_.set<T>(std::move(service));
    }
    // Shorthands for the three services nearly every component reads: the saved state (Store.h),
    // the date-time clock (DateTime.h) and the settings of the build (Settings.h).
    Store& store() const;
    Clock& clock() const;
    const Settings& settings() const;
    // Replaces the saved state or the settings (before the first scene starts).
    void setStore(std::shared_ptr<Store> store);
    void setSettings(Settings settings);
    // Opens an address with the browser opener (UrlOpener, Desktop.h); without one (headless) a log
    // line says what was not opened. Returns whether it was opened.
    bool openUrl(const std::string& url);

    Scene* currentScene() const { return current_.get(); }
    int currentSceneIndex() const { return current_ ? current_->index() : -1; }
    const Scene& persistentObjects() const { return *persistent_; }
    // Replaces the current scene at the end of this frame.
    void loadScene(int index);
    // Starts loading in the background; the scene replaces the current one at the end of the first
    // frame in which it is ready and activation is allowed.
    std::shared_ptr<BackgroundLoad> loadSceneInBackground(int index);

    // Creates an object in the current scene at run time; its creation hooks run at once.
    SceneObject& createObject(std::string name, SceneObject* parent = nullptr);
    // Builds a template's hierarchy at a world position with the given rotation (degrees about z),
    // as a root object or as the last child of `parent`.
    SceneObject& instantiate(const Template& tmpl, Vec3 position, float rotation = 0,
                             SceneObject* parent = nullptr);
    // Destruction takes effect at the end of the frame (children go with their parent).
    void destroy(SceneObject& object);
    void destroy(Component& component);
    // Moves a root object (with its children) out of its scene into the set that survives loads.
    void keepAcrossScenes(SceneObject& object);

    // Live objects of the persistent set and the current scene, in creation order.
    std::vector<SceneObject*> objects() const;
    // Running or not, the live components of a class name, in creation order.
    std::vector<Component*> componentsNamed(std::string_view className) const;
    template <class T>
    std::vector<T*> findAll() const {
        std::vector<T*> out;
        for (Component* c : components_)
            if (auto* t = dynamic_cast<T*>(c); t && !c->pendingDestroy_ && !c->object_->pendingDestroy_)
                out.push_back(t);
        return out;
    }
    SceneObject* findObject(std::string_view path) const;
    SceneObject* findObjectById(std::uint64_t id) const;

    // The class-wide instance slots of this engine, by slot number (Singleton.h).
    Ref<Component>& instanceSlot(std::size_t number);
    Component* instanceIn(std::size_t number) const {
        return number < instanceSlots_.size() ? instanceSlots_[number].get() : nullptr;
    }

    // Internal, used by components and objects.
    void registerComponent(Component& component);
    void startSequence(Component& owner, Sequence sequence);
    void endSequences(Component& owner);
    void objectActivated(SceneObject& object);
    void objectDeactivated(SceneObject& object);
    void componentEnabledChanged(Component& component);
    std::uint64_t nextObjectId() { return ++lastObjectId_; }
    bool building() const { return building_ > 0; }

  private:
    void wake(SceneObject& object);  // creation and enable hooks of an active hierarchy
    void disableTree(SceneObject& object);
    void destroyNow(SceneObject& object);
    void processDestruction();
    void performLoad(int index);
    void resumeSequence(SequenceSlot& slot);
    void retireSequence(SequenceSlot& slot);  // done, failed or killed: log a failure, free it
    void compact();
    void dropDestroyedComponents();
    void dispatchContacts(Scene& scene);
    void clearScene(std::unique_ptr<Scene>& scene);
    void deliverOutsideEvents();

    // Alive as long as the engine: the current-engine record of a thread holds a weak view of it.
    std::shared_ptr<const int> life_ = std::make_shared<const int>(0);
    Log log_;  // next, so that it outlives everything that may write to it
    // Next, so that they outlive the scenes: a service's callbacks may still be under way while the
    // scenes end.
    Services services_;
    Time time_;
    Random random_;
    Input input_;
    std::map<int, std::pair<std::string, SceneBuilder>> builders_;
    std::unique_ptr<Scene> persistent_;
    std::unique_ptr<Scene> current_;
    int pendingLoad_ = -1;
    std::shared_ptr<BackgroundLoad> backgroundLoad_;
    std::vector<Component*> components_;  // creation order; compacted at the end of the frame
    // The components that have an onFrame / onPhysicsStep of their own, in creation order.
    std::vector<Component*> frameHooks_;
    std::vector<Component*> physicsStepHooks_;
    std::vector<std::unique_ptr<SequenceSlot>> sequences_;
    std::vector<SceneObject*> destroyQueue_;
    std::vector<Component*> componentDestroyQueue_;
    std::uint64_t lastObjectId_ = 0;
    std::uint64_t lastComponentIndex_ = 0;
    int building_ = 0;
    FrameObserver* observer_ = nullptr;
    std::map<std::uint8_t, std::function<void()>> outsideHandlers_;
    std::vector<Ref<Component>> instanceSlots_;
    std::shared_ptr<OutsideDoor> door_ = std::make_shared<OutsideDoor>();
    int holds_ = 0;
    bool needsCompaction_ = false;
    bool inFrame_ = false;
    // Some component may have become due its first-frame hook since the last first-frame pass.
    bool firstFramesPending_ = true;
};

}  // namespace engine
