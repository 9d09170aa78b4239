#include "engine/Audio.h"

#include <algorithm>
#include <cmath>

#include "engine/Engine.h"
#include "engine/SceneObject.h"

namespace engine {

AudioMixer::AudioMixer() : params_{{"MUSVol", 0.f}, {"SFXVol", 0.f}} {}

void AudioMixer::setFloat(std::string_view name, float decibels) {
    // Stored after clamping, so setting 30 reads back as 20.
    const float db = std::clamp(decibels, -80.f, 20.f);
    params_.insert_or_assign(std::string(name), db);
    if (!backend_) return;
    if (name == "MUSVol") backend_->setGroupVolume("Music", db);
    if (name == "SFXVol") backend_->setGroupVolume("SFX", db);
}

float AudioMixer::getFloat(std::string_view name) const {
    auto it = params_.find(name);
    return it == params_.end() ? 0.f : it->second;
}

std::string_view AudioMixer::parameterOf(std::string_view group) const {
    return group == "Music" ? "MUSVol" : "SFXVol";
}

void AudioMixer::setBackend(AudioBackend* backend) {
    backend_ = backend;
    if (!backend_) return;
    // Levels set before the backend was attached reach it here.
    backend_->setGroupVolume("Music", getFloat("MUSVol"));
    backend_->setGroupVolume("SFX", getFloat("SFXVol"));
}

float AudioMixer::gain(float decibels) {
    // The bottom of the range is true silence, not 0.0001; -20 gives 0.1, and anything above 0 is
    // capped at 1.
    if (decibels <= -80.f) return 0.f;
    return std::min(1.f, std::pow(10.f, decibels / 20.f));
}

void AudioSource::play() {
    stop();
    if (!clip) return;
    if (AudioBackend* backend = engine().service<engine::AudioMixer>().backend()) {
        handle_ = backend->play(*clip, group, loop);
        return;
    }
    remaining_ = clip->length;
    headlessPlaying_ = true;
}

void AudioSource::stop() {
    if (handle_ != 0) {
        if (AudioBackend* backend = engine().service<engine::AudioMixer>().backend()) backend->stop(handle_);
        handle_ = 0;
    }
    headlessPlaying_ = false;
    remaining_ = 0;
}

bool AudioSource::isPlaying() const {
    if (handle_ != 0) {
        AudioBackend* backend = engine().service<engine::AudioMixer>().backend();
        return backend && backend->isPlaying(handle_);
    }
    return headlessPlaying_;
}

void AudioSource::onFrame() {
    if (!headlessPlaying_) return;
    remaining_ -= time().deltaTime();
    if (remaining_ <= 0) {
        if (loop && clip) {
            // Adding rather than resetting keeps the overshoot: a 2 s clip at -0.1 goes on with
            // 1.9.
            remaining_ += clip->length;
        } else {
            headlessPlaying_ = false;
            remaining_ = 0;
        }
    }
}

void AudioSource::onDisable() {
    stop();
}
void AudioSource::onDestroy() {
    stop();
}

void AudioSource::describe(FieldTable& t) {
    t.computed("clip", [this] { return clip ? Json(clip->name) : Json(nullptr); });
    t.field("group", group);
    t.field("loop", loop);
    t.computed("isPlaying", [this] { return isPlaying(); });
    t.method("Play", [this] { play(); });
    t.method("Stop", [this] { stop(); });
}

}  // namespace engine
