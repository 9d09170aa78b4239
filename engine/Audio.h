#pragma once
// Audio model: clips, audio sources and the audio mixer.
//
// A clip is a named sound of a known length. An AudioSource plays one clip at a time, routed to a
// mixer group ("Music" or "SFX"); the mixer has named volume parameters in decibels ("MUSVol",
// "SFXVol"; -80 dB is silence) and each group listens to one parameter. Without a sound backend
// (headless) a source plays for its clip's length in game time; with one (the window front end),
// the backend plays the sound and says when it has finished.
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/Component.h"
#include "engine/Services.h"

namespace engine {

struct AudioClip {
    std::string name;     // e.g. "voices/queja_1"; the backend finds the sound by it
    float length = 1.0f;  // seconds
};

// Implemented by the window front end; absent when headless.
class AudioBackend {
  public:
    virtual ~AudioBackend() = default;
    // A handle per playing sound; 0 when the clip could not be played.
    virtual int play(const AudioClip& clip, std::string_view group, bool loop) = 0;
    virtual void stop(int handle) = 0;
    virtual bool isPlaying(int handle) const = 0;
    virtual void setGroupVolume(std::string_view group, float decibels) = 0;
};

class AudioMixer {
  public:
    AudioMixer();
    // Sets a volume parameter in decibels (clamped to -80..20). Unknown names log nothing and are kept.
    void setFloat(std::string_view name, float decibels);
    float getFloat(std::string_view name) const;
    // Which parameter sets a group's volume: "Music" follows "MUSVol", "SFX" follows "SFXVol".
    std::string_view parameterOf(std::string_view group) const;
    void setBackend(AudioBackend* backend);
    AudioBackend* backend() const { return backend_; }
    // Gain factor 0..1 of a decibel value (-80 dB and below is 0).
    static float gain(float decibels);

  private:
    std::map<std::string, float, std::less<>> params_;
    AudioBackend* backend_ = nullptr;
};

class AudioSource : public Component {
    CORRE_COMPONENT(AudioSource)
  public:
    const AudioClip* clip = nullptr;
    std::string group = "SFX";  // mixer group: "SFX" or "Music"
    bool loop = false;

    void play();
    void stop();
    bool isPlaying() const;

    void onFrame() override;
    void onDisable() override;
    void onDestroy() override;
    void describe(FieldTable& t) override;

  private:
    int handle_ = 0;       // backend sound, when there is a backend
    float remaining_ = 0;  // headless: seconds of game time left
    bool headlessPlaying_ = false;
};

// Without a mixer set, the engine's own one.
template <>
struct ServiceDefault<AudioMixer> {
    static std::shared_ptr<AudioMixer> make() { return std::make_shared<AudioMixer>(); }
};

}  // namespace engine
