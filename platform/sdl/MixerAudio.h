#pragma once
// MixerAudio: the engine's sound backend on SDL2_mixer.
//
// A clip named "music/track_1" is the file <asset folder>/music/track_1.wav (voices likewise under
// voices/); each file is loaded once and kept. The two mixer groups play on separate sets of
// channels, "Music" on the first two and "SFX" on the rest, and each group's volume (the mixer's
// decibels turned into a gain by engine::AudioMixer::gain, -80 dB being silence) is applied to all
// of its channels. When a group has no free channel, its oldest sound makes room.
//
// Every play gets a fresh handle, remembered against the channel it plays on; when the channel is
// taken over by another sound the old handle simply stops being found, so isPlaying() of an old
// handle never reports someone else's sound.
#include <SDL.h>
#include <SDL_mixer.h>

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/Audio.h"
#include "engine/Log.h"

namespace platform::sdl {

class MixerAudio : public engine::AudioBackend {
  public:
    static constexpr int kChannels = 16;
    static constexpr int kMusicChannels = 2;  // channels 0 and 1; SFX has the rest

    // Opens the sound device; nullptr, after one log line, when there is none.
    static std::unique_ptr<MixerAudio> open(std::filesystem::path assetDir, engine::Log& log);
    ~MixerAudio() override;
    MixerAudio(const MixerAudio&) = delete;
    MixerAudio& operator=(const MixerAudio&) = delete;

    int play(const engine::AudioClip& clip, std::string_view group, bool loop) override;
    void stop(int handle) override;
    bool isPlaying(int handle) const override;
    void setGroupVolume(std::string_view group, float decibels) override;

    // Holds every sound where it is (the application went to the background) or lets them go on.
    // A held sound still counts as playing.
    void holdAll(bool hold);

    // The gain (0..1) a group's channels are set to.
    float groupGain(std::string_view group) const;
    // A channel's volume as SDL2_mixer has it (0..MIX_MAX_VOLUME).
    static int channelVolume(int channel);
    static bool isMusicChannel(int channel) { return channel < kMusicChannels; }

  private:
    MixerAudio(std::filesystem::path assetDir, engine::Log& log, bool ownsSubsystem);
    Mix_Chunk* chunk(const std::string& name);
    static bool isMusic(std::string_view group);  // anything else plays as SFX

    std::filesystem::path dir_;
    engine::Log& log_;
    bool ownsSubsystem_;
    std::map<std::string, Mix_Chunk*, std::less<>> chunks_;  // nullptr: could not be loaded (logged)
    std::array<int, kChannels> handles_{};                   // the handle of each channel's latest sound
    int lastHandle_ = 0;
    float musicGain_ = 1, sfxGain_ = 1;
};

}  // namespace platform::sdl
