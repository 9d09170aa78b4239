#include "platform/sdl/Pictures.h"

#include <SDL_image.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

namespace platform::sdl {

namespace {

bool everyPixelOpaque(SDL_Surface* surface) {
    if (!SDL_ISPIXELFORMAT_ALPHA(surface->format->format) && surface->format->palette == nullptr) return true;
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
    if (!argb) return false;
    bool opaque = true;
    for (int y = 0; y < argb->h && opaque; ++y) {
        const auto* row =
            reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(argb->pixels) + y * argb->pitch);
        for (int x = 0; x < argb->w; ++x)
            if ((row[x] >> 24) != 0xff) {
                opaque = false;
                break;
            }
    }
    SDL_FreeSurface(argb);
    return opaque;
}

}  // namespace

SDL_Rect Picture::frameRect(int frame) const {
    const int n = frames > 0 ? frames : 1;
    int i = frame % n;
    // The remainder of a negative number is negative in C++: frame -1 of a 4-frame strip gives -1,
    // then 3, the last frame.
    if (i < 0) i += n;
    return {i * frameWidth, 0, frameWidth, frameHeight};
}

Pictures::Pictures(SDL_Renderer* renderer, std::filesystem::path pictureDir, engine::Log& log)
    : renderer_(renderer), dir_(std::move(pictureDir)), log_(log) {
    const std::filesystem::path manifest = dir_ / "manifest.json";
    std::ifstream in(manifest);
    if (!in) {
        log_.error("pictures: cannot read " + manifest.string() + "; no pictures will be drawn");
        return;
    }
    // The name, file, width and height are required, and a missing one throws; the strip fields
    // have defaults.
    try {
        const auto doc = nlohmann::json::parse(in);
        for (const auto& p : doc.at("pictures")) {
            Entry e;
            e.file = p.at("file").get<std::string>();
            e.picture.width = p.at("width").get<int>();
            e.picture.height = p.at("height").get<int>();
            // At least one frame, as the next line divides by it: a 400 pixel wide strip of 4
            // frames gets frames 100 wide.
            e.picture.frames = std::max(1, p.value("frames", 1));
            e.picture.frameWidth = p.value("frame_width", e.picture.width / e.picture.frames);
            e.picture.frameHeight = p.value("frame_height", e.picture.height);
            // A file name, never a path: the manifest cannot point outside the picture folder.
            if (e.file.empty() || std::filesystem::path(e.file).filename() != e.file) {
                log_.error("pictures: manifest entry with a bad file name '" + e.file + "' skipped");
                continue;
            }
            // When a name occurs twice, the later entry wins.
            entries_.insert_or_assign(p.at("name").get<std::string>(), std::move(e));
        }
    } catch (const std::exception& ex) {
        log_.error("pictures: " + manifest.string() + " is not a valid manifest (" + ex.what() + ")");
        // One malformed entry discards the whole manifest, including the entries read before it.
        entries_.clear();
    }
}

// Textures belong to their SDL renderer, so this object must go before the renderer is destroyed.
Pictures::~Pictures() {
    for (auto& [name, e] : entries_)
        if (e.picture.texture) SDL_DestroyTexture(e.picture.texture);
}

const Picture* Pictures::get(std::string_view name) {
    auto it = entries_.find(name);
    if (it == entries_.end()) {
        if (!name.empty() && reportedUnknown_.emplace(name).second)
            log_.error("pictures: no picture named '" + std::string(name) + "'");
        return nullptr;
    }
    Entry& e = it->second;
    if (!e.tried) {
        e.tried = true;
        const std::string path = (dir_ / e.file).string();
        if (SDL_Surface* loaded = IMG_Load(path.c_str())) {
            e.picture.opaque = everyPixelOpaque(loaded);
            e.picture.texture = SDL_CreateTextureFromSurface(renderer_, loaded);
            SDL_FreeSurface(loaded);
        }
        if (!e.picture.texture) {
            log_.error("pictures: cannot load " + path + ": " + IMG_GetError());
        } else {
            SDL_SetTextureBlendMode(e.picture.texture, SDL_BLENDMODE_BLEND);
            int w = 0, h = 0;
            SDL_QueryTexture(e.picture.texture, nullptr, nullptr, &w, &h);
            // The file is the truth when it disagrees with the manifest.
            if (w != e.picture.width || h != e.picture.height) {
                e.picture.width = w;
                e.picture.height = h;
                e.picture.frameWidth = w / e.picture.frames;
                e.picture.frameHeight = h;
            }
            e.ok = true;
        }
    }
    return e.ok ? &e.picture : nullptr;
}

}  // namespace platform::sdl

namespace platform::sdl {

std::size_t Pictures::loadAll() {
    std::size_t loaded = 0;
    // get() changes entries in place and inserts none, so calling it inside this loop is fine.
    for (const auto& [name, e] : entries_)
        if (get(name)) ++loaded;
    return loaded;
}

}  // namespace platform::sdl
