// The generated assets: every picture the game names exists with the agreed size and frame layout,
// strips have no blank frames, backdrop layers repeat seamlessly, figures stand on the bottom edge,
// the music is long enough and not clipped, and every voice list has at least two short lines.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const std::string kAssets = CORRE_TEST_ASSET_DIR;

// A missing file throws here and malformed JSON throws from parse, so a caller never goes on with
// an empty manifest.
nlohmann::json readJson(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    return nlohmann::json::parse(in);
}

struct SurfaceFree {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceFree>;

// Loads a PNG as 8-bit RGBA so pixels can be read directly; null when it cannot be loaded.
Surface loadRgba(const std::string& path) {
    Surface raw(IMG_Load(path.c_str()));
    if (!raw) return nullptr;
    // RGBA32 means the bytes R, G, B, A in that order in memory on any machine, which alpha()
    // relies on. The conversion makes a new surface, and raw frees the loaded one on return.
    return Surface(SDL_ConvertSurfaceFormat(raw.get(), SDL_PIXELFORMAT_RGBA32, 0));
}

// Gives the four bytes of a pixel as one number, good for testing equality only, since its value
// depends on the machine's byte order. The surface must come from loadRgba and x and y must lie
// inside it; nothing here checks that.
std::uint32_t pixel(const SDL_Surface* s, int x, int y) {
    // Rows are pitch bytes apart, which may be more than width times 4.
    const auto* row = static_cast<const std::uint8_t*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * s->pitch;
    std::uint32_t v = 0;
    std::memcpy(&v, row + x * 4, 4);
    return v;
}

std::uint8_t alpha(const SDL_Surface* s, int x, int y) {
    const auto* row = static_cast<const std::uint8_t*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * s->pitch;
    // Alpha is the fourth byte of a pixel: for x = 2 that is byte 11 of the row.
    return row[x * 4 + 3];
}

// The manifest is read once for the whole suite and shared through static members, which the cases
// only read. byName_ indexes the same entries by name; if a name appeared twice, the later entry
// would win.
class Pictures : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        manifest_ = readJson(kAssets + "/pictures/manifest.json");
        for (const auto& p : manifest_.at("pictures"))
            byName_[p.at("name").get<std::string>()] = p;
    }
    // The pointer leads into byName_, so it stays valid between cases. Null means the manifest has
    // no such name, and callers assert on that before using it.
    static const nlohmann::json* entry(const std::string& name) {
        auto it = byName_.find(name);
        return it == byName_.end() ? nullptr : &it->second;
    }
    // Builds the file name from the picture's name instead of the manifest's file field; the first
    // case below checks that the two agree.
    static Surface load(const std::string& name) { return loadRgba(kAssets + "/pictures/" + name + ".png"); }

    static inline nlohmann::json manifest_;
    static inline std::map<std::string, nlohmann::json> byName_;
};

// Sizes are per frame. Frames lie side by side in one row, so the picture is frames * frameWidth
// wide and frameHeight high.
struct Expected {
    std::string name;
    int frames;
    int frameWidth;
    int frameHeight;
};

std::vector<Expected> expectedPictures() {
    std::vector<Expected> e;
    // Names are composed as skin plus animation, for example character_k26_jump. A new skin must
    // also be added to the list in the case about standing figures.
    for (const char* skin : {"blue", "red", "marlow", "k26"}) {
        const std::string base = std::string("character_") + skin;
        e.push_back({base + "_run", 6, 96, 96});
        e.push_back({base + "_jump", 2, 96, 96});
        e.push_back({base + "_death", 4, 96, 96});
    }
    for (const char* colour : {"red", "yellow", "blue"})
        e.push_back({std::string("balloon_") + colour, 8, 64, 128});
    const std::vector<Expected> rest = {
        {"clown_run", 4, 128, 128},
        {"clown_lunge", 4, 128, 128},
        {"obstacle_ground_1", 1, 64, 64},
        {"obstacle_ground_2", 1, 64, 64},
        {"obstacle_air_1", 4, 80, 64},
        {"coin", 8, 48, 48},
        {"sky", 1, 1280, 720},
        {"hills", 1, 1280, 360},
        {"meadow", 1, 1280, 240},
        {"ground", 1, 1280, 160},
        {"heart", 1, 64, 64},
        {"coin_ui", 1, 64, 64},
        {"baby", 1, 64, 64},
        {"shield_icon", 1, 64, 64},
        {"heart_loss", 6, 64, 64},
        {"shield_bubble", 1, 128, 128},
        {"baby_run", 4, 64, 64},
        {"baby_bow", 4, 64, 64},
        {"baby_die", 4, 64, 64},
        {"bow", 4, 48, 48},
        {"arm", 1, 32, 16},
        {"arrow", 1, 48, 12},
        {"button", 1, 240, 80},
        {"button_pressed", 1, 240, 80},
        {"panel", 1, 600, 400},
        {"icon_pause", 1, 80, 80},
        {"icon_sound_on", 1, 80, 80},
        {"icon_sound_off", 1, 80, 80},
        {"icon_music_on", 1, 80, 80},
        {"icon_music_off", 1, 80, 80},
        {"icon_shield", 1, 80, 80},
        {"icon_play", 1, 80, 80},
        {"icon_restart", 1, 80, 80},
        {"icon_menu", 1, 80, 80},
        {"loading", 8, 64, 64},
        {"white", 1, 8, 8},
    };
    e.insert(e.end(), rest.begin(), rest.end());
    return e;
}

TEST_F(Pictures, ManifestDescribesEveryPictureTheGameUses) {
    for (const Expected& x : expectedPictures()) {
        SCOPED_TRACE(x.name);
        const nlohmann::json* p = entry(x.name);
        // Stops the whole case at the first missing name, because the lines below dereference p.
        ASSERT_NE(p, nullptr) << "missing from the manifest";
        EXPECT_EQ(p->at("file").get<std::string>(), x.name + ".png");
        EXPECT_EQ(p->at("frames").get<int>(), x.frames);
        EXPECT_EQ(p->at("frame_width").get<int>(), x.frameWidth);
        EXPECT_EQ(p->at("frame_height").get<int>(), x.frameHeight);
        // A run strip of 6 frames of 96 pixels must be 576 wide.
        EXPECT_EQ(p->at("width").get<int>(), x.frames * x.frameWidth);
        EXPECT_EQ(p->at("height").get<int>(), x.frameHeight);
    }
}

TEST_F(Pictures, EveryFileLoadsAtItsManifestSizeWithNoBlankFrame) {
    // Walks the manifest, not the expected list, so a picture that only the manifest knows is
    // checked as well.
    for (const auto& p : manifest_.at("pictures")) {
        const std::string name = p.at("name").get<std::string>();
        SCOPED_TRACE(name);
        const Surface s = loadRgba(kAssets + "/pictures/" + p.at("file").get<std::string>());
        ASSERT_TRUE(s) << IMG_GetError();
        EXPECT_EQ(s->w, p.at("width").get<int>());
        EXPECT_EQ(s->h, p.at("height").get<int>());
        const int frames = p.at("frames").get<int>(), fw = p.at("frame_width").get<int>();
        // Must stop the case on a mismatch: the loops below read up to column frames * fw - 1,
        // which would lie outside a narrower surface.
        ASSERT_EQ(frames * fw, s->w);
        for (int f = 0; f < frames; ++f) {
            int drawn = 0;
            for (int y = 0; y < s->h; ++y)
                for (int x = f * fw; x < (f + 1) * fw; ++x)
                    drawn += alpha(s.get(), x, y) > 0;
            // A single pixel that is not fully transparent is enough for a frame to count as
            // drawn.
            EXPECT_GT(drawn, 0) << "frame " << f << " is empty";
        }
    }
}

TEST_F(Pictures, BackdropLayersRepeatWithoutASeam) {
    for (const char* name : {"sky", "hills", "meadow", "ground"}) {
        SCOPED_TRACE(name);
        const Surface s = load(name);
        ASSERT_TRUE(s);
        ASSERT_EQ(s->w, 1280);
        int differing = 0;
        // When copies are laid side by side, column 1279 of one touches column 0 of the next.
        // Whole pixels are compared, alpha included, and one differing row fails the layer.
        for (int y = 0; y < s->h; ++y)
            differing += pixel(s.get(), 0, y) != pixel(s.get(), s->w - 1, y);
        EXPECT_EQ(differing, 0) << "rows whose left and right edge pixels differ";
    }
}

TEST_F(Pictures, OpaqueLayersCoverTheirWholeArea) {
    // The sky is the back of the scene and the ground strip starts at the ground line (its top row).
    for (const char* name : {"sky", "ground"}) {
        SCOPED_TRACE(name);
        const Surface s = load(name);
        ASSERT_TRUE(s);
        int holes = 0;
        // Even slight transparency counts as a hole: alpha has to be exactly 255 everywhere. The
        // hills and meadow layers are not held to this.
        for (int y = 0; y < s->h; ++y)
            for (int x = 0; x < s->w; ++x)
                holes += alpha(s.get(), x, y) != 255;
        EXPECT_EQ(holes, 0);
    }
}

TEST_F(Pictures, FiguresStandOnTheBottomEdgeOfEveryFrame) {
    // The game puts a figure's origin at its feet, the bottom centre of the frame.
    std::vector<std::string> strips = {"clown_run", "clown_lunge", "baby_run", "baby_bow"};
    for (const char* skin : {"blue", "red", "marlow", "k26"})
        for (const char* anim : {"_run", "_jump", "_death"})
            strips.push_back(std::string("character_") + skin + anim);
    for (const std::string& name : strips) {
        SCOPED_TRACE(name);
        const nlohmann::json* p = entry(name);
        ASSERT_NE(p, nullptr);
        const Surface s = load(name);
        ASSERT_TRUE(s);
        const int fw = p->at("frame_width").get<int>();
        for (int f = 0; f < p->at("frames").get<int>(); ++f) {
            bool grounded = false;
            // Looks at the last three rows only, 93 to 95 in a frame 96 high, and stops after the
            // first row that has a hit. Alpha must be above 128, so a faint edge or soft shadow
            // does not count as feet.
            for (int y = s->h - 3; y < s->h && !grounded; ++y)
                for (int x = f * fw; x < (f + 1) * fw; ++x)
                    grounded = grounded || alpha(s.get(), x, y) > 128;
            EXPECT_TRUE(grounded) << "frame " << f << " floats above the bottom edge";
        }
    }
}

TEST_F(Pictures, IconsLieWholeInsideTheirFrames) {
    // An icon drawn on a panel at a large size shows any part cut by the frame's edge (the tip of a
    // heart): every frame keeps a clear rim.
    for (const char* name : {"heart", "heart_loss", "coin_ui", "shield_icon"}) {
        SCOPED_TRACE(name);
        const nlohmann::json* p = entry(name);
        ASSERT_NE(p, nullptr);
        const Surface s = load(name);
        ASSERT_TRUE(s);
        const int fw = p->at("frame_width").get<int>();
        for (int f = 0; f < p->at("frames").get<int>(); ++f) {
            int touching = 0;
            for (int i = 0; i < fw; ++i) {
                touching += alpha(s.get(), f * fw + i, 0) > 16;
                touching += alpha(s.get(), f * fw + i, s->h - 1) > 16;
            }
            for (int y = 0; y < s->h; ++y) {
                touching += alpha(s.get(), f * fw, y) > 16;
                touching += alpha(s.get(), f * fw + fw - 1, y) > 16;
            }
            EXPECT_EQ(touching, 0) << "frame " << f << " is cut at its edge";
        }
    }
}

// Owns the buffer that SDL allocates and frees it at the end of its scope. Load once per object
// and do not copy it: a second load would lose the first buffer, and a copy would free the same
// one twice.
struct Wav {
    SDL_AudioSpec audio{};
    std::uint8_t* data = nullptr;
    std::uint32_t bytes = 0;
    ~Wav() { SDL_FreeWAV(data); }
    bool load(const std::string& path) { return SDL_LoadWAV(path.c_str(), &audio, &data, &bytes) != nullptr; }
    // Divides the bytes by the size of one sample across all channels, then by the rate: 2,646,000
    // bytes of 16-bit mono at 22050 Hz give 60 seconds. Call it only after a successful load,
    // since channels and freq start at zero.
    double seconds() const {
        return static_cast<double>(bytes) / (audio.channels * (SDL_AUDIO_BITSIZE(audio.format) / 8)) /
               audio.freq;
    }
};

TEST(Music, TracksLastAMinuteAndStayBelowFullScale) {
    for (const char* file : {"track_1.wav", "track_2.wav"}) {
        SCOPED_TRACE(file);
        Wav w;
        ASSERT_TRUE(w.load(kAssets + "/music/" + file)) << SDL_GetError();
        // Has to hold before the buffer is read as 16-bit integers below.
        ASSERT_EQ(w.audio.format, AUDIO_S16LSB);
        EXPECT_TRUE(w.audio.freq == 22050 || w.audio.freq == 44100);
        EXPECT_GE(w.seconds(), 60.0);
        const auto* samples = reinterpret_cast<const std::int16_t*>(w.data);
        // The loudest sample over all channels. Samples are widened to int before abs, so -32768
        // becomes 32768 instead of overflowing.
        int peak = 0;
        for (std::uint32_t i = 0; i < w.bytes / 2; ++i)
            peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
        // Full scale on either side fails, since 32767, -32767 and -32768 all reach the limit. The
        // lower bound of 3000 is about nine percent of full scale.
        EXPECT_LT(peak, 32767) << "clipped";
        EXPECT_GT(peak, 3000) << "nearly silent";
    }
}

TEST(Voices, EveryListHasAtLeastTwoShortLines) {
    const nlohmann::json manifest = readJson(kAssets + "/voices/manifest.json");
    for (const char* list : {"inicio", "gritos", "queja", "recompensa", "muerte", "revivir"}) {
        SCOPED_TRACE(list);
        // A list missing from the manifest throws here, which fails the case.
        const auto& lines = manifest.at("voices").at(list);
        EXPECT_GE(lines.size(), 2u);
        // File numbers start at 1 while the JSON array starts at 0, so lines[0] of inicio must
        // name inicio_1.wav. Numbering therefore has no gaps and follows the manifest's order.
        for (std::size_t n = 1; n <= lines.size(); ++n) {
            const std::string file = std::string(list) + "_" + std::to_string(n) + ".wav";
            EXPECT_EQ(lines[n - 1].at("file").get<std::string>(), file);
            // A fresh object for each line, so every buffer is freed before the next file loads.
            Wav w;
            ASSERT_TRUE(w.load(kAssets + "/voices/" + file)) << file << ": " << SDL_GetError();
            EXPECT_GT(w.seconds(), 0.2) << file;
            EXPECT_LT(w.seconds(), 3.0) << file;
        }
    }
}

}  // namespace
