/*
 * Turns elapsed time into a picture and frame number on a sprite. The current state is held twice,
 * as a name and as an index into states_, and the two must change together because active() reads
 * only the index. play() and onFrame() move elapsed_ and then call apply(), which alone writes to
 * the sprite. States have to be added before play() or onCreate() asks for them by name.
 */
#include "engine/Animation.h"

#include <algorithm>
#include <cmath>

#include "engine/Engine.h"
#include "engine/Math.h"
#include "engine/SceneObject.h"
#include "engine/Sprite.h"

namespace engine {

void AnimationPlayer::addState(AnimationState state) {
    // apply() clamps to frames - 1, which must not fall below 0.
    state.frames = std::max(1, state.frames);
    // Adding may move the states: keep the current one by its name.
    states_.push_back(std::move(state));
    const AnimationState* s = find(current_);
    currentIndex_ = s ? static_cast<int>(s - states_.data()) : -1;
}

bool AnimationPlayer::hasState(std::string_view state) const {
    return find(state) != nullptr;
}

const AnimationState* AnimationPlayer::find(std::string_view name) const {
    for (const auto& s : states_)
        if (s.name == name) return &s;
    return nullptr;
}

void AnimationPlayer::play(std::string_view state, float normalizedTime) {
    const AnimationState* s = find(state);
    if (!s) {
        if (object().hasEngine()) log().error("animation state '" + std::string(state) + "' not found");
        return;
    }
    current_ = s->name;
    currentIndex_ = static_cast<int>(s - states_.data());
    const float length = static_cast<float>(s->frames) / s->frameRate;
    // Eight frames at 10 a second last 0.8 s, so a normalized time of 0.5 starts at 0.4 s, on
    // frame 4.
    elapsed_ = std::clamp(normalizedTime, 0.f, 1.f) * length;
    apply();
}

float AnimationPlayer::normalizedTime() const {
    const AnimationState* s = active();
    if (!s) return 0;
    const float length = static_cast<float>(s->frames) / s->frameRate;
    return length > 0 ? elapsed_ / length : 0;
}

void AnimationPlayer::onStateEnd(std::string state, std::function<void()> call) {
    endCalls_.emplace_back(std::move(state), std::move(call));
}

void AnimationPlayer::onCreate() {
    // The target is settled first, because play() draws at once through apply().
    if (!target) target = object().getComponent<SpriteRenderer>();
    if (current_.empty() && !defaultState.empty()) play(defaultState);
}

void AnimationPlayer::onFrame() {
    const AnimationState* s = active();
    if (!s) return;
    const float length = static_cast<float>(s->frames) / s->frameRate;
    const float before = elapsed_;
    elapsed_ += time().deltaTime() * speed;
    if (elapsed_ >= length && before < length + 1e-6f) {
        // Copied because the move to the next state replaces current_ before the end calls are
        // matched.
        const std::string ended = current_;
        if (s->loop) {
            // The overshoot is kept: 0.85 s into a 0.8 s loop becomes 0.05 s. A frame spanning
            // several passes still runs the end calls once.
            elapsed_ = std::fmod(elapsed_, length);
        } else if (!s->next.empty() && find(s->next)) {
            const AnimationState* next = find(s->next);
            current_ = next->name;
            currentIndex_ = static_cast<int>(next - states_.data());
            elapsed_ = 0;
        } else {
            elapsed_ = length;
        }
        apply();
        // A non-looping state that stays on its last frame ends once.
        if (s->loop || before < length) {
            // These run last, so a play() made in one is not overwritten by the step to the next
            // state.
            for (std::size_t i = 0; i < endCalls_.size(); ++i)
                if (endCalls_[i].first == ended) endCalls_[i].second();
        }
        return;
    }
    apply();
}

void AnimationPlayer::apply() {
    const AnimationState* s = active();
    if (!s || !target) return;
    // Most frames keep the picture: compare before copying the name.
    if (target->picture != s->picture) target->picture = s->picture;
    const int frame = toInt32Clamped(std::floor(static_cast<double>(elapsed_) * s->frameRate));
    // At the end of a 0.8 s strip of eight frames the floor gives 8, which the clamp turns into 7,
    // the last frame.
    target->frame = std::clamp(frame, 0, s->frames - 1);
}

void AnimationPlayer::describe(FieldTable& t) {
    t.field("speed", speed);
    t.readOnly("currentState", current_);
    t.computed("normalizedTime", [this] { return normalizedTime(); });
    t.methodJson("Play", [this](const Json& args) {
        if (!args.is_array() || args.empty() || !args[0].is_string())
            throw std::invalid_argument("Play takes the state name and optionally a normalized time");
        // A second argument that is not a number is ignored, and the state starts from 0.
        play(args[0].get<std::string>(),
             args.size() > 1 && args[1].is_number() ? detail::floatFromJson<float>(args[1]) : 0.f);
        return Json();
    });
}

}  // namespace engine
