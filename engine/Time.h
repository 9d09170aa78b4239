#pragma once
// Time of the frame loop. All game logic reads time from here.
//
// - deltaTime(): the frame time in scaled seconds (during a physics step: the fixed step);
//   deltaTimePrecise() is the same in double, for sums that run over a whole run.
// - time(): game time, scaled seconds since the engine started, as of the start of this frame.
// - unscaled variants ignore the time scale.
// - timeScale(): 1 runs the game, 0 stops game time (per-frame hooks still run, with deltaTime 0).
#include <cstdint>

namespace engine {

class Time {
  public:
    float deltaTime() const { return static_cast<float>(inPhysicsStep_ ? fixedDeltaTime_ : deltaTime_); }
    double deltaTimePrecise() const { return inPhysicsStep_ ? fixedDeltaTime_ : deltaTime_; }
    float time() const { return static_cast<float>(time_); }
    double timePrecise() const { return time_; }
    float unscaledDeltaTime() const { return static_cast<float>(unscaledDeltaTime_); }
    float unscaledTime() const { return static_cast<float>(unscaledTime_); }
    float timeScale() const { return timeScale_; }
    void setTimeScale(float scale) { timeScale_ = scale < 0 ? 0 : scale; }
    float fixedDeltaTime() const { return static_cast<float>(fixedDeltaTime_); }
    // Frames completed before this one; 0 during the first frame.
    std::uint64_t frameCount() const { return frameCount_; }

    // What the loop carries from one frame to the next: a run log keeps it at the start of a run so
    // that a replay continues from the same game time and the same physics phase.
    struct Carry {
        double time = 0;
        double unscaledTime = 0;
        double physicsAccumulator = 0;
        float timeScale = 1;
    };
    Carry carry() const { return {time_, unscaledTime_, physicsAccumulator_, timeScale_}; }
    void restore(const Carry& c) {
        time_ = c.time;
        unscaledTime_ = c.unscaledTime;
        physicsAccumulator_ = c.physicsAccumulator;
        timeScale_ = c.timeScale < 0 ? 0 : c.timeScale;
    }

    // A frame's real time is capped at this many seconds, so a stall does not become a leap.
    static constexpr double kMaxFrameTime = 1.0 / 3.0;

  private:
    friend class Engine;
    double deltaTime_ = 0;
    double unscaledDeltaTime_ = 0;
    double time_ = 0;
    double unscaledTime_ = 0;
    double fixedDeltaTime_ = 0.02;
    double physicsAccumulator_ = 0;
    float timeScale_ = 1;
    bool inPhysicsStep_ = false;
    std::uint64_t frameCount_ = 0;
};

}  // namespace engine
