// Music and voices: the endless playlist that survives scene loads, and the voice lines picked at
// random from the list of each occasion.
#include <string>
#include <vector>

#include "Clips.h"
#include "GameFixture.h"
#include "SQLManager.h"
#include "engine/Audio.h"

namespace corre_test {
namespace {

// Music frames of 0.25 s: exact, and the tracks last whole numbers of them.
constexpr double kMusicFrame = 0.25;

engine::AudioSource& musicSource(Game& g) {
    return *g.music().object().getComponent<engine::AudioSource>();
}
// A source without a clip gives an empty string, so a comparison with a track name then fails with
// a readable message instead of dereferencing null.
std::string track(Game& g) {
    const engine::AudioClip* clip = musicSource(g).clip;
    return clip ? clip->name : "";
}
// Turns a track's length into the number of steps that play it to its end. The cast drops any
// fraction, so the product is compared with the length again: 10.1 s would give 40 frames, or 10
// s, and fail the check. Multiples of 0.25 are exact in binary, which makes the equality reliable.
int framesOf(std::size_t trackIndex) {
    const double length = clips::music().at(trackIndex)->length;
    const int frames = static_cast<int>(length / kMusicFrame);
    EXPECT_EQ(frames * kMusicFrame, length) << "track lengths are whole numbers of music frames";
    return frames;
}

TEST(Music, PlaysThePlaylistInOrderAndWraps) {
    // The steps below go through two tracks and back to the first, so a playlist of another length
    // would make the wrap check meaningless.
    ASSERT_EQ(clips::music().size(), 2u);
    Game g;
    EXPECT_EQ(track(g), "music/track_1");
    EXPECT_TRUE(musicSource(g).isPlaying());
    // Stopping one frame short pins the change to the exact frame in which the track's full length
    // has been played.
    g.step(framesOf(0) - 1, kMusicFrame);
    EXPECT_EQ(track(g), "music/track_1");
    g.step(1, kMusicFrame);  // the first track has ended
    EXPECT_EQ(track(g), "music/track_2");
    EXPECT_TRUE(musicSource(g).isPlaying());
    g.step(framesOf(1) - 1, kMusicFrame);
    EXPECT_EQ(track(g), "music/track_2");
    g.step(1, kMusicFrame);
    EXPECT_EQ(track(g), "music/track_1");
    EXPECT_TRUE(musicSource(g).isPlaying());
}

TEST(Music, OneTrackListRepeatsIt) {
    Game g;
    // The list is replaced while the first track is already running, so the new list matters when
    // that track ends.
    g.music().musicList = {clips::music()[0]};
    g.step(framesOf(0), kMusicFrame);
    EXPECT_EQ(track(g), "music/track_1");
    EXPECT_TRUE(musicSource(g).isPlaying());
    // Half a length later the source must still be playing, which shows that the clip was started
    // again and not merely left in place.
    g.step(framesOf(0) / 2, kMusicFrame);
    EXPECT_TRUE(musicSource(g).isPlaying());
}

TEST(Music, MutedMusicStillGoesOn) {
    Game g;
    g.eng.service<engine::AudioMixer>().setFloat("MUSVol", -80);
    g.step(framesOf(0) + 1, kMusicFrame);
    EXPECT_EQ(track(g), "music/track_2");
    EXPECT_TRUE(musicSource(g).isPlaying());
}

TEST(Music, BackToTheMenuKeepsTheRunningTrack) {
    Game g;
    MusicManager* first = &g.music();
    VoiceManager* voices = &g.voices();
    // Every frame from here on counts towards the end of the first track: 40 for these 10 s, 40
    // for the 10 s in the game scene, one after BackToMenu and one for enterGame make the 82
    // subtracted below. Adding a step to this test means changing that number too.
    g.stepSeconds(10, kMusicFrame);
    g.enterGame(kMusicFrame);
    g.noSpawns();
    g.stepSeconds(10, kMusicFrame);
    g.menu().BackToMenu();
    g.step(1, kMusicFrame);
    ASSERT_EQ(g.eng.currentSceneIndex(), scenes::kStartScene);
    // Comparing addresses as well as counts tells a surviving manager from a new one that has
    // taken its place.
    ASSERT_EQ(g.eng.findAll<MusicManager>().size(), 1u);
    EXPECT_EQ(&g.music(), first);
    EXPECT_EQ(MusicManager::instance.get(), first);
    ASSERT_EQ(g.eng.findAll<VoiceManager>().size(), 1u);
    EXPECT_EQ(&g.voices(), voices);
    EXPECT_EQ(g.eng.findAll<SQLManager>().size(), 1u);
    EXPECT_EQ(track(g), "music/track_1");
    EXPECT_TRUE(musicSource(g).isPlaying());
    // Not restarted: the first track still ends where it would have without the scene loads.
    g.step(framesOf(0) - 82 - 1, kMusicFrame);
    EXPECT_EQ(track(g), "music/track_1");
    g.step(1, kMusicFrame);
    EXPECT_EQ(track(g), "music/track_2");
}

// One occasion: the method to call, the list index queued as its random draw, and the clip
// expected. Indexes count from 0 and clip names from 1, so index 2 expects a name ending in _3.
struct VoiceCase {
    const char* name;
    void (VoiceManager::*play)();
    double index;
    const char* clip;
};

class Voices : public ::testing::TestWithParam<VoiceCase> {};

TEST_P(Voices, EachOccasionPicksFromItsList) {
    Game g;
    // The draw has to be queued before the play method runs, because the clip is picked during
    // that call.
    g.queue({GetParam().index});
    (g.voices().*GetParam().play)();
    EXPECT_EQ(g.voiceClip(), GetParam().clip);
    EXPECT_TRUE(g.voiceSource().isPlaying());
    // An empty queue shows that the pick consumed the queued draw.
    EXPECT_EQ(g.eng.random().queued(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Occasions, Voices,
    ::testing::Values(VoiceCase{"inicio", &VoiceManager::PlayInicio, 2, "voices/inicio_3"},
                      VoiceCase{"grito", &VoiceManager::PlayGrito, 0, "voices/gritos_1"},
                      VoiceCase{"queja", &VoiceManager::PlayQueja, 1, "voices/queja_2"},
                      VoiceCase{"recompensa", &VoiceManager::PlayRecompensa, 2, "voices/recompensa_3"},
                      VoiceCase{"muerte", &VoiceManager::PlayMuerte, 1, "voices/muerte_2"},
                      VoiceCase{"revivir", &VoiceManager::PlayRevivir, 0, "voices/revivir_1"}),
    CaseName());

// With three clips, 300 picks average 100 each. The bound of 60 lies almost five standard
// deviations (about 8 each) below that, so an even choice practically never fails while a clearly
// lopsided one does.
TEST(Voices, IndexIsUniformOverTheList) {
    Game g;
    std::vector<int> seen(3, 0);
    for (int i = 0; i < 300; ++i) {
        g.voices().PlayQueja();
        const std::string clip = g.voiceClip();
        // Searching with rfind from position 0 matches just a prefix. The assertion also protects
        // the next line, which needs a non-empty name ending in a digit: "voices/queja_2" gives
        // '2' - '1', so slot 1.
        ASSERT_EQ(clip.rfind("voices/queja_", 0), 0u) << clip;
        ++seen[static_cast<std::size_t>(clip.back() - '1')];
    }
    for (int count : seen)
        EXPECT_GT(count, 60);
}

TEST(Voices, TheSecondLineOfAFrameIsHeard) {
    Game g;
    // Draws are used in call order: 0 goes to the first line and 1 to the second, hence
    // recompensa_2 after the frame.
    g.queue({0, 1});
    g.voices().PlayQueja();
    g.voices().PlayRecompensa();
    g.step(1);
    EXPECT_EQ(g.voiceClip(), "voices/recompensa_2");
    EXPECT_TRUE(g.voiceSource().isPlaying());
}

TEST(Voices, RevivalRequestPlaysAtTheNextFrame) {
    Game g;
    g.queue({1});
    g.voices().NeedPlayRevivir();
    // The request by itself sets no clip; the pick happens in the following step.
    EXPECT_EQ(g.voiceClip(), "");
    g.step(1);
    EXPECT_EQ(g.voiceClip(), "voices/revivir_2");
    EXPECT_TRUE(g.voiceSource().isPlaying());
    g.step(1);
    EXPECT_EQ(g.eng.random().queued(), 0u);
}

// Without a sound backend a line plays for its clip's length in game time (0.9 s here).
TEST(Voices, HeadlessLinePlaysForItsLength) {
    Game g;
    g.queue({0});
    g.voices().PlayMuerte();
    g.step(57);  // 0.890625 s
    EXPECT_TRUE(g.voiceSource().isPlaying());
    // At time scale 0 the 30 frames add no game time. If they counted, the line would have reached
    // 88 / 64 = 1.375 s and ended long before the check.
    g.time().setTimeScale(0);
    g.step(30);
    EXPECT_TRUE(g.voiceSource().isPlaying());
    g.time().setTimeScale(1);
    g.step(1);  // 0.90625 s
    EXPECT_FALSE(g.voiceSource().isPlaying());
}

}  // namespace
}  // namespace corre_test
