#include "platform/sdl/MixerAudio.h"
#include "engine/Audio.h"

#include <cmath>

namespace platform::sdl {

namespace {
// Maps a gain of 0..1 to the mixer's 0..128, so 0.5 gives 64.
int volumeOf(float gain) {
    return static_cast<int>(std::lround(gain * MIX_MAX_VOLUME));
}
}  // namespace

std::unique_ptr<MixerAudio> MixerAudio::open(std::filesystem::path assetDir, engine::Log& log) {
    bool owns = false;
    // The audio subsystem is shut down later only if it was started here; another user's subsystem
    // is left running.
    if (!SDL_WasInit(SDL_INIT_AUDIO)) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            log.info(std::string("sound: no sound device (") + SDL_GetError() + "); playing silent");
            return nullptr;
        }
        owns = true;
    }
    if (Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        log.info(std::string("sound: cannot open the sound device (") + Mix_GetError() + "); playing silent");
        if (owns) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    return std::unique_ptr<MixerAudio>(new MixerAudio(std::move(assetDir), log, owns));
}

MixerAudio::MixerAudio(std::filesystem::path assetDir, engine::Log& log, bool ownsSubsystem)
    : dir_(std::move(assetDir)), log_(log), ownsSubsystem_(ownsSubsystem) {
    Mix_AllocateChannels(kChannels);
    for (int ch = 0; ch < kChannels; ++ch)
        Mix_Volume(ch, MIX_MAX_VOLUME);
}

// Channels are halted before their chunks are freed, since a playing channel still reads its
// chunk. The device closes next and the subsystem goes last.
MixerAudio::~MixerAudio() {
    Mix_HaltChannel(-1);
    for (auto& [name, c] : chunks_)
        if (c) Mix_FreeChunk(c);
    Mix_CloseAudio();
    if (ownsSubsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool MixerAudio::isMusic(std::string_view group) {
    return group == "Music";
}

Mix_Chunk* MixerAudio::chunk(const std::string& name) {
    if (auto it = chunks_.find(name); it != chunks_.end()) return it->second;
    const std::filesystem::path path = dir_ / (name + ".wav");
    Mix_Chunk* c = Mix_LoadWAV(path.string().c_str());
    if (!c) log_.error("sound: cannot load " + path.string() + ": " + Mix_GetError());
    // A failed load is stored as nullptr too, so a missing file is tried and logged once, not at
    // each play.
    chunks_.emplace(name, c);
    return c;
}

int MixerAudio::play(const engine::AudioClip& clip, std::string_view group, bool loop) {
    Mix_Chunk* c = chunk(clip.name);
    if (!c) return 0;
    const bool music = isMusic(group);
    // A free channel of the group, or else the one whose sound began first (handles grow with time).
    int channel = -1;
    // Music searches channels 0 to 1, anything else 2 to 15. With all of them busy, the lowest
    // handle marks the oldest sound.
    for (int ch = music ? 0 : kMusicChannels; ch < (music ? kMusicChannels : kChannels); ++ch) {
        if (!Mix_Playing(ch)) {
            channel = ch;
            break;
        }
        if (channel < 0 ||
            handles_[static_cast<std::size_t>(ch)] < handles_[static_cast<std::size_t>(channel)])
            channel = ch;
    }
    Mix_HaltChannel(channel);
    Mix_Volume(channel, volumeOf(music ? musicGain_ : sfxGain_));
    channel = Mix_PlayChannel(channel, c, loop ? -1 : 0);
    if (channel < 0 || channel >= kChannels) return 0;
    // Handles start at 1, which leaves 0 free to mean that nothing was played.
    handles_[static_cast<std::size_t>(channel)] = ++lastHandle_;
    return lastHandle_;
}

void MixerAudio::stop(int handle) {
    // Unused and stopped channels hold 0, so a search for 0 would match them.
    if (handle == 0) return;
    for (int ch = 0; ch < kChannels; ++ch) {
        if (handles_[static_cast<std::size_t>(ch)] != handle) continue;
        Mix_HaltChannel(ch);
        handles_[static_cast<std::size_t>(ch)] = 0;
    }
}

// A sound that ends by itself leaves its handle behind, so finding the handle is not enough and
// the mixer is asked too.
bool MixerAudio::isPlaying(int handle) const {
    if (handle == 0) return false;
    for (int ch = 0; ch < kChannels; ++ch)
        if (handles_[static_cast<std::size_t>(ch)] == handle) return Mix_Playing(ch) != 0;
    return false;
}

// The gain is stored for later plays and also applied at once to sounds already running.
void MixerAudio::setGroupVolume(std::string_view group, float decibels) {
    const float gain = engine::AudioMixer::gain(decibels);
    const bool music = isMusic(group);
    (music ? musicGain_ : sfxGain_) = gain;
    for (int ch = music ? 0 : kMusicChannels; ch < (music ? kMusicChannels : kChannels); ++ch)
        Mix_Volume(ch, volumeOf(gain));
}

void MixerAudio::holdAll(bool hold) {
    if (hold) {
        Mix_Pause(-1);
    } else {
        Mix_Resume(-1);
    }
}

float MixerAudio::groupGain(std::string_view group) const {
    return isMusic(group) ? musicGain_ : sfxGain_;
}

int MixerAudio::channelVolume(int channel) {
    // A volume of -1 asks for the current value without changing it.
    return Mix_Volume(channel, -1);
}

}  // namespace platform::sdl
