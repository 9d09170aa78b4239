// The sound backend on SDL2_mixer, on the dummy sound driver: group volumes follow the mixer's
// decibels, and play handles keep to their own sounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>

#include "SdlTestSupport.h"
#include "engine/Audio.h"
#include "engine/Store.h"
#include "platform/sdl/MixerAudio.h"

namespace {

using namespace sdl_test;
using platform::sdl::MixerAudio;

// A WAV file of silence, `seconds` long (mono, 16 bits, 22050 Hz).
void writeSilence(const std::filesystem::path& path, float seconds) {
    // Each sample takes two bytes: 30 s gives 661500 samples and 1323000 bytes.
    const std::uint32_t rate = 22050, samples = static_cast<std::uint32_t>(seconds * rate),
                        bytes = samples * 2;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    // Writes the bytes as they lie in memory, which is the order WAV needs on a little-endian
    // machine.
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The RIFF size counts all that follows this field: 4 bytes for "WAVE", 24 for the format
    // chunk with its header and 8 for the data chunk's header make 36, then the samples.
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    // Length of the format chunk's body: the fields up to "data" add up to 2 + 2 + 4 + 4 + 2 + 2 =
    // 16 bytes.
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(rate);
    // Bytes per second, 22050 * 2 = 44100; the next two fields are the bytes per sample frame and
    // the bits per sample.
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    const std::vector<char> zeros(bytes, 0);
    out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
}

class MixerAudioTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        useHeadlessDrivers();
        assets_ = new AssetFolder;
        // Long enough to be still playing however slow the machine is while a test looks at it.
        writeSilence(assets_->root / "voices" / "long.wav", 30);
        writeSilence(assets_->root / "music" / "track.wav", 30);
    }
    static void TearDownTestSuite() {
        delete assets_;
        assets_ = nullptr;
    }
    void SetUp() override {
        engine.log().setEcho(false);
        engine.log().setCapture(true);
        audio = MixerAudio::open(assets_->root, engine.log());
        ASSERT_TRUE(audio) << "the dummy sound driver did not open";
        engine.service<engine::AudioMixer>().setBackend(audio.get());
    }
    void TearDown() override {
        engine.service<engine::AudioMixer>().setBackend(nullptr);
        audio.reset();
    }

    static AssetFolder* assets_;
    engine::Engine engine{std::make_unique<engine::Store>(), 1};
    std::unique_ptr<MixerAudio> audio;
    // The name is the path below the asset root without its extension, and the length matches the
    // 30 s file written for the suite.
    const engine::AudioClip voice{"voices/long", 30};
    const engine::AudioClip music{"music/track", 30};
};
AssetFolder* MixerAudioTest::assets_ = nullptr;

struct VolumeCase {
    const char* name;
    const char* parameter;
    float decibels;
    const char* group;  // the group that follows the parameter
    // Expected SDL volume: 128 times the gain 10^(dB / 20). For -20 dB that is 12.8, rounded to
    // 13; for -6.0206 dB it is 64.
    int channelVolume;  // 0..128
};
// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes.
void PrintTo(const VolumeCase& c, std::ostream* os) {
    *os << c.name;
}

class GroupVolume : public MixerAudioTest, public testing::WithParamInterface<VolumeCase> {};

TEST_P(GroupVolume, FollowsTheMixerOnItsOwnChannelsOnly) {
    const VolumeCase& c = GetParam();
    engine.service<engine::AudioMixer>().setFloat(c.parameter, c.decibels);
    const bool isMusic = std::string(c.group) == "Music";
    EXPECT_FLOAT_EQ(audio->groupGain(c.group),
                    engine::AudioMixer::gain(engine.service<engine::AudioMixer>().getFloat(c.parameter)));
    EXPECT_FLOAT_EQ(audio->groupGain(isMusic ? "SFX" : "Music"), 1.f);  // the other group is untouched
    for (int ch = 0; ch < MixerAudio::kChannels; ++ch) {
        const bool inGroup = MixerAudio::isMusicChannel(ch) == isMusic;
        EXPECT_EQ(MixerAudio::channelVolume(ch), inGroup ? c.channelVolume : MIX_MAX_VOLUME)
            << "channel " << ch;
    }
}

// The last two cases go past the ends of the range: -200 dB is still silence, and +12 dB, about
// four times the gain, must stop at 128.
INSTANTIATE_TEST_SUITE_P(
    Decibels, GroupVolume,
    testing::Values(VolumeCase{"sfx_full", "SFXVol", 0, "SFX", 128},
                    VolumeCase{"sfx_minus_6_db_is_half", "SFXVol", -6.0206f, "SFX", 64},
                    VolumeCase{"music_minus_20_db_is_a_tenth", "MUSVol", -20, "Music", 13},
                    VolumeCase{"music_minus_80_db_is_silence", "MUSVol", -80, "Music", 0},
                    VolumeCase{"sfx_below_minus_80_is_silence", "SFXVol", -200, "SFX", 0},
                    VolumeCase{"music_above_0_db_stays_full", "MUSVol", 12, "Music", 128}),
    sdl_test::CaseName());

TEST_F(MixerAudioTest, AttachingTheBackendAppliesTheMixersCurrentVolumes) {
    engine.service<engine::AudioMixer>().setBackend(nullptr);
    engine.service<engine::AudioMixer>().setFloat("MUSVol", -80);
    engine.service<engine::AudioMixer>().setFloat("SFXVol", -6.0206f);
    engine.service<engine::AudioMixer>().setBackend(audio.get());
    EXPECT_EQ(MixerAudio::channelVolume(0), 0);
    EXPECT_EQ(MixerAudio::channelVolume(MixerAudio::kMusicChannels), 64);
}

TEST_F(MixerAudioTest, APlayIsPlayingUntilStopped) {
    const int h = audio->play(voice, "SFX", false);
    // Zero is the handle for "nothing was played", and asking about it is allowed, as the last
    // check shows.
    ASSERT_NE(h, 0);
    EXPECT_TRUE(audio->isPlaying(h));
    audio->stop(h);
    EXPECT_FALSE(audio->isPlaying(h));
    EXPECT_FALSE(audio->isPlaying(0));
}

TEST_F(MixerAudioTest, AnOldHandleDoesNotReportTheSoundThatTookItsChannel) {
    // Music has two channels: the third track takes the oldest one's channel.
    const int first = audio->play(music, "Music", false);
    const int second = audio->play(music, "Music", false);
    const int third = audio->play(music, "Music", false);
    ASSERT_NE(first, 0);
    EXPECT_NE(first, second);
    EXPECT_NE(second, third);
    // The channel itself is busy with the third track, so a handle has to identify the play and
    // not just its channel.
    EXPECT_FALSE(audio->isPlaying(first));
    EXPECT_TRUE(audio->isPlaying(second));
    EXPECT_TRUE(audio->isPlaying(third));
    // Stopping the old handle leaves the newer sound on that channel alone.
    audio->stop(first);
    EXPECT_TRUE(audio->isPlaying(third));
}

TEST_F(MixerAudioTest, SoundsOfOneGroupNeverTakeTheOthersChannels) {
    const int track = audio->play(music, "Music", true);
    std::vector<int> voices;
    // Twice as many plays as there are channels forces the effects to reuse their own; the newest
    // must win while the track goes on.
    for (int i = 0; i < MixerAudio::kChannels * 2; ++i)
        voices.push_back(audio->play(voice, "SFX", false));
    EXPECT_TRUE(audio->isPlaying(track));
    EXPECT_TRUE(audio->isPlaying(voices.back()));
}

TEST_F(MixerAudioTest, HeldSoundsStayPlayingAndGoOnWhenLetGo) {
    const int track = audio->play(music, "Music", true);
    const int line = audio->play(voice, "SFX", false);
    audio->holdAll(true);
    // Passing -1 counts the paused channels over the whole mixer: the track and the line.
    EXPECT_EQ(Mix_Paused(-1), 2);
    // Held is not finished: a playlist waiting for the end of its track must not move on.
    EXPECT_TRUE(audio->isPlaying(track));
    EXPECT_TRUE(audio->isPlaying(line));
    audio->holdAll(false);
    EXPECT_EQ(Mix_Paused(-1), 0);
    EXPECT_TRUE(audio->isPlaying(track));
}

TEST_F(MixerAudioTest, AMissingClipPlaysNothingAndIsReportedOnce) {
    const engine::AudioClip missing{"voices/not_there", 1};
    EXPECT_EQ(audio->play(missing, "SFX", false), 0);
    // The second try would show an error logged on every play.
    EXPECT_EQ(audio->play(missing, "SFX", false), 0);
    int errors = 0;
    // Each matching line adds 1, since the whole && expression is evaluated before the addition.
    // Other log lines do not disturb the count.
    for (const auto& line : engine.log().takeCaptured())
        errors += line.level == engine::LogLevel::Error && line.text.find("not_there") != std::string::npos;
    EXPECT_EQ(errors, 1);
}

// An AudioSource of the engine plays through the backend while one is attached.
TEST_F(MixerAudioTest, AnAudioSourcePlaysThroughTheBackend) {
    engine.registerScene(0, "sound", [&](engine::Scene& scene) {
        // The source holds a pointer to the fixture's clip, so the clip has to outlive its use by
        // the source.
        auto& source = scene.create("voice").addComponent<engine::AudioSource>();
        source.clip = &voice;
    });
    engine.start(0);
    auto* source = engine.findAll<engine::AudioSource>().front();
    source->play();
    EXPECT_TRUE(source->isPlaying());
    // Asks SDL2_mixer directly, which shows that a real channel is running and not just that the
    // engine's source says so.
    EXPECT_TRUE(Mix_Playing(-1) > 0);
    source->stop();
    EXPECT_FALSE(source->isPlaying());
}

}  // namespace
