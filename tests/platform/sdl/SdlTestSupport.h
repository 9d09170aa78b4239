#pragma once
// Shared pieces of the front-end tests: headless SDL drivers, an asset folder of made-up pictures,
// an offscreen window, reading drawn pixels back, and a small engine with one scene.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "CaseName.h"
#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/Store.h"
#include "platform/sdl/Renderer.h"

namespace sdl_test {

// No test opens a real window or sound device, whatever the environment says. Drawing is done by
// SDL's software renderer on the offscreen driver's plain framebuffer: exact pixels on every
// machine, and no graphics driver is loaded (Mesa's EGL set-up leaks a little memory, which the
// sanitizer builds would report).
inline void useHeadlessDrivers() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
}

struct Rgb {
    int r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline bool near(Rgb a, Rgb b, int tolerance = 4) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// A temporary folder laid out like the game's asset folder: pictures/ with a manifest.
class AssetFolder {
  public:
    AssetFolder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "corre-sdl-test-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary folder");
        root = tmpl;
        std::filesystem::create_directories(root / "pictures");
    }
    ~AssetFolder() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    AssetFolder(const AssetFolder&) = delete;
    AssetFolder& operator=(const AssetFolder&) = delete;

    // A picture of `frames` frames side by side, each frameWidth x height, coloured per pixel;
    // opaque but where `clear` says a pixel is fully transparent.
    void addPicture(const std::string& name, int frameWidth, int height, int frames,
                    const std::function<Rgb(int frame, int x, int y)>& colour,
                    const std::function<bool(int x, int y)>& clear = {}) {
        const int width = frameWidth * frames;
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const Rgb c = colour(x / frameWidth, x % frameWidth, y);
                auto* p = static_cast<Uint8*>(s->pixels) + y * s->pitch + x * 4;
                p[0] = static_cast<Uint8>(c.r);
                p[1] = static_cast<Uint8>(c.g);
                p[2] = static_cast<Uint8>(c.b);
                p[3] = clear && clear(x % frameWidth, y) ? 0 : 255;
            }
        IMG_SavePNG(s, (root / "pictures" / (name + ".png")).string().c_str());
        SDL_FreeSurface(s);
        manifest_["pictures"].push_back({{"name", name},
                                         {"file", name + ".png"},
                                         {"width", width},
                                         {"height", height},
                                         {"frames", frames},
                                         {"frame_width", frameWidth},
                                         {"frame_height", height}});
        std::ofstream(root / "pictures" / "manifest.json") << manifest_.dump(2);
    }
    void addSolid(const std::string& name, Rgb c) {
        addPicture(name, 4, 4, 1, [c](int, int, int) { return c; });
    }

    std::filesystem::path root;

  private:
    nlohmann::json manifest_ = {{"pixels_per_unit", 50}, {"pictures", nlohmann::json::array()}};
};

// SDL's video for a test suite, on the offscreen driver.
inline void startVideo() {
    useHeadlessDrivers();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    IMG_Init(IMG_INIT_PNG);
}

// An offscreen window with the renderer SDL picks (the software one, see useHeadlessDrivers).
struct OffscreenWindow {
    OffscreenWindow(int w, int h) {
        window = SDL_CreateWindow("corre test", 0, 0, w, h, SDL_WINDOW_ALLOW_HIGHDPI);
        if (window) renderer = SDL_CreateRenderer(window, -1, 0);
    }
    ~OffscreenWindow() {
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
    }
    OffscreenWindow(const OffscreenWindow&) = delete;
    OffscreenWindow& operator=(const OffscreenWindow&) = delete;

    platform::sdl::CanvasMapping mapping() const {
        int ow = 0, oh = 0, ww = 0, wh = 0;
        SDL_GetRendererOutputSize(renderer, &ow, &oh);
        SDL_GetWindowSize(window, &ww, &wh);
        return platform::sdl::CanvasMapping::fit(ow, oh, ww, wh);
    }

    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
};

// Drawn pixels read back from the renderer, in output pixels.
class Pixels {
  public:
    Pixels() = default;
    explicit Pixels(SDL_Renderer* renderer) {
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(renderer, &w, &h);
        surface_.reset(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888), Free{});
        SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, surface_->pixels, surface_->pitch);
    }
    int width() const { return surface_->w; }
    int height() const { return surface_->h; }
    Rgb at(int x, int y) const {
        const auto* row = static_cast<const Uint8*>(surface_->pixels) + y * surface_->pitch;
        const Uint32 v = reinterpret_cast<const Uint32*>(row)[x];
        return {static_cast<int>((v >> 16) & 0xff), static_cast<int>((v >> 8) & 0xff),
                static_cast<int>(v & 0xff)};
    }
    Rgb at(float x, float y) const { return at(static_cast<int>(x), static_cast<int>(y)); }
    // The pixels read, as a 32-bit ARGB8888 surface.
    SDL_Surface* surface() const { return surface_.get(); }
    // The whole output, bars included, as a PNG file to look at.
    bool savePng(const std::string& path) const { return IMG_SavePNG(surface_.get(), path.c_str()) == 0; }

  private:
    struct Free {
        void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
    };
    std::shared_ptr<SDL_Surface> surface_{nullptr, Free{}};
};

// An engine with a single scene built by the test; the first frame has run (creation hooks done).
struct TestEngine {
    explicit TestEngine(std::function<void(engine::Scene&)> build)
        : engine(std::make_unique<engine::Store>(), 7) {
        engine.log().setEcho(false);
        engine.registerScene(0, "test", std::move(build));
        engine.start(0);
        engine.frame(1.0 / 60.0);
    }
    engine::Engine engine;
};

inline constexpr Rgb kSkyBackground{140, 204, 242};  // the default camera background (0.55, 0.8, 0.95)

}  // namespace sdl_test
