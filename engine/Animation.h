#pragma once
// AnimationPlayer: named animation states on a SpriteRenderer of the same object.
// A state is a strip of frames of one picture played at a frame rate, looping or not. A state that
// does not loop stops on its last frame, or goes on to its `next` state. End-of-state calls run
// when a state reaches its end (each pass of a looping state), from the player's per-frame update.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Component.h"

namespace engine {

class SpriteRenderer;

struct AnimationState {
    std::string name;
    std::string picture;
    int frames = 1;
    float frameRate = 10;  // frames per second at speed 1
    bool loop = true;
    std::string next;  // for a state that does not loop: the state that follows its end, if any
};

class AnimationPlayer : public Component {
    CORRE_COMPONENT(AnimationPlayer)
  public:
    float speed = 1;  // playback speed
    std::string defaultState;
    SpriteRenderer* target = nullptr;  // set up by the scene; the same object's renderer when empty

    void addState(AnimationState state);
    // Plays a state from a normalized time (0 the start, 1 the end). Unknown names log an error.
    void play(std::string_view state, float normalizedTime = 0);
    const std::string& currentState() const { return current_; }
    float normalizedTime() const;
    bool hasState(std::string_view state) const;
    // Registers a call for the end of a state (the scene wires these, e.g. to a component method).
    void onStateEnd(std::string state, std::function<void()> call);

    void onCreate() override;
    void onFrame() override;
    void describe(FieldTable& t) override;

  private:
    const AnimationState* find(std::string_view name) const;
    void apply();
    std::vector<AnimationState> states_;
    std::vector<std::pair<std::string, std::function<void()>>> endCalls_;
    const AnimationState* active() const {
        return currentIndex_ >= 0 ? &states_[static_cast<std::size_t>(currentIndex_)] : nullptr;
    }
    std::string current_;
    int currentIndex_ = -1;  // index of the current state in states_, or -1
    float elapsed_ = 0;      // seconds into the current state at speed 1
};

}  // namespace engine
