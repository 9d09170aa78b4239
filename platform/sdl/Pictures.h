#pragma once
// The game's pictures: read from the asset folder's pictures/manifest.json (each picture's file,
// size and strip layout), loaded as textures the first time a picture is drawn, and kept.
#include <SDL.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "engine/Log.h"

namespace platform::sdl {

struct Picture {
    SDL_Texture* texture = nullptr;
    int width = 0, height = 0;  // the whole file, in pixels
    int frames = 1;             // frames of a strip, side by side from the left
    int frameWidth = 0, frameHeight = 0;
    // Every pixel of the file is opaque: drawn unturned and untinted by alpha, copying its pixels
    // gives what blending them would, at a fraction of the work.
    bool opaque = false;

    // The source rectangle of a frame; frame numbers wrap around the strip.
    SDL_Rect frameRect(int frame) const;
};

class Pictures {
  public:
    // Reads the manifest at once; a missing or broken manifest logs one error and draws nothing.
    Pictures(SDL_Renderer* renderer, std::filesystem::path pictureDir, engine::Log& log);
    ~Pictures();
    Pictures(const Pictures&) = delete;
    Pictures& operator=(const Pictures&) = delete;

    // The picture of that name, loaded on first use; nullptr for a name the manifest does not know or
    // a file that cannot be loaded (logged once per name).
    const Picture* get(std::string_view name);
    // Loads every picture of the manifest now, so that none is read from disk in the middle of a run.
    // Returns how many could be loaded.
    std::size_t loadAll();
    bool known(std::string_view name) const { return entries_.find(name) != entries_.end(); }
    std::size_t size() const { return entries_.size(); }

  private:
    struct Entry {
        std::string file;
        Picture picture;
        bool tried = false;
        bool ok = false;
    };
    SDL_Renderer* renderer_;
    std::filesystem::path dir_;
    engine::Log& log_;
    std::map<std::string, Entry, std::less<>> entries_;
    std::set<std::string, std::less<>> reportedUnknown_;
};

}  // namespace platform::sdl
