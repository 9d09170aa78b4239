#pragma once
// Shared pieces of the engine tests: a journal that components write what happened into, a
// recording component whose hooks can be given extra actions, and a fixture with a quiet engine.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/Engine.h"

namespace corre_test {

using Lines = std::vector<std::string>;

struct Journal {
    Lines lines;
    void add(std::string line) { lines.push_back(std::move(line)); }
    Lines take() { return std::exchange(lines, {}); }
};

// Writes "<name>.<hook>" into the journal for every hook, then runs the action given for that hook
// (if any). Per-frame and physics-step hooks are only written when asked for, to keep the
// expected sequences short.
class Recorder : public engine::Component {
    CORRE_COMPONENT(Recorder)
  public:
    using Action = std::function<void(Recorder&)>;

    Recorder(Journal& journal, std::string name) : journal_(journal), name_(std::move(name)) {}

    bool recordFrames = false;
    bool recordSteps = false;
    std::map<std::string, Action> actions;  // by hook name: "create", "enable", "first", ...

    const std::string& name() const { return name_; }

    void onCreate() override { hook("create"); }
    void onEnable() override { hook("enable"); }
    void onFirstFrame() override { hook("first"); }
    void onFrame() override {
        if (recordFrames) journal_.add(name_ + ".frame");
        run("frame");
    }
    void onPhysicsStep() override {
        if (recordSteps) journal_.add(name_ + ".step");
        run("step");
    }
    void onDisable() override { hook("disable"); }
    void onDestroy() override { hook("destroy"); }
    void onApplicationPause(bool paused) override { hook(paused ? "pause" : "resume"); }

    Journal& journal() const { return journal_; }

  private:
    void hook(const std::string& what) {
        journal_.add(name_ + "." + what);
        run(what);
    }
    void run(const std::string& what) {
        auto it = actions.find(what);
        if (it != actions.end()) it->second(*this);
    }
    Journal& journal_;
    std::string name_;
};

class EngineTest : public ::testing::Test {
  protected:
    EngineTest() {
        eng.log().setEcho(false);
        eng.log().setCapture(true);
    }

    // Registers a scene under the index and loads it as the first scene.
    void startWith(engine::Engine::SceneBuilder builder, int index = 0) {
        eng.registerScene(index, "scene" + std::to_string(index), std::move(builder));
        eng.start(index);
    }

    // An object carrying one recorder of the same name.
    Recorder& addRecorded(engine::Scene& scene, const std::string& name,
                          engine::SceneObject* parent = nullptr) {
        return scene.create(name, parent).addComponent<Recorder>(journal, name);
    }

    void frames(int count, double dt = 0.02) {
        for (int i = 0; i < count; ++i)
            eng.frame(dt);
    }

    // The error lines logged since the last call.
    Lines errors() {
        Lines out;
        for (auto& line : eng.log().takeCaptured())
            if (line.level == engine::LogLevel::Error) out.push_back(line.text);
        return out;
    }

    // Both outlive the engine, whose teardown still runs hooks and frees sequences.
    Journal journal;
    Journal trace;  // for what sequences and handlers write, apart from the hooks
    engine::Engine eng;
};

}  // namespace corre_test
