/*
 * Turns finished canvases into PNG files and keeps a record of each one for the JSON manifest and,
 * if asked, a contact sheet. Drawing code fills a canvas, or a strip frame by frame, and passes it
 * to add(), which saves at once and appends an entry. writeManifest() and writeContactSheet() read
 * what add() has gathered, so they have to run after the last picture.
 */
#include "Output.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace artgen {

Strip::Strip(int n, int fw, int fh) : canvas(n * fw, fh), frames(n), frameWidth(fw), frameHeight(fh) {}

// Each call returns the same canvas with clip, transform and opacity reset, so finish one frame
// before asking for the next. A reference kept from an earlier call draws into the newest frame.
Canvas& Strip::frame(int i) {
    const float x0 = static_cast<float>(i * frameWidth);
    canvas.setClip({x0, 0, x0 + static_cast<float>(frameWidth), static_cast<float>(frameHeight)});
    canvas.setTransform(Affine::translate(x0, 0));
    canvas.setOpacity(1.0f);
    return canvas;
}

void Strip::drawGrounded(int i, bool centre, const std::function<void(Canvas&)>& draw) {
    // The margin gives poses that stray outside the frame up to 48 pixels of room, so they can be
    // measured before being moved into it.
    constexpr int kPad = 48;
    Canvas scratch(frameWidth + 2 * kPad, frameHeight + 2 * kPad);
    scratch.setTransform(Affine::translate(static_cast<float>(kPad) + static_cast<float>(frameWidth) * 0.5f,
                                           static_cast<float>(kPad + frameHeight)));
    draw(scratch);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // faint anti-aliasing fringes don't count as touching the ground
    if (!scratch.opaqueBounds(0.25f, &x0, &y0, &x1, &y1)) return;
    // Measured in scratch pixels: for a frame 64 high the target row is 111, so a lowest row of
    // 108 moves down by 3. A figure too faint to have bounds has returned already and leaves the
    // frame untouched.
    const int dy = (kPad + frameHeight - 1) - y1;
    const int dx = centre ? (kPad + frameWidth / 2) - (x0 + x1 + 1) / 2 : 0;
    // blit() works in canvas pixels and ignores the transform, hence the explicit frame offset;
    // the clip set by frame(i) still cuts off what falls outside.
    frame(i).blit(scratch, i * frameWidth - kPad + dx, -kPad + dy);
}

Output::Output(std::string dir, bool keepForSheet) : dir_(std::move(dir)), keep_(keepForSheet) {}

void Output::savePng(const Canvas& canvas, const std::string& path) const {
    std::vector<std::uint8_t> bytes = canvas.rgba8();
    // The surface borrows the memory of bytes, so bytes has to outlive it.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(bytes.data(), canvas.width(), canvas.height(),
                                                              32, canvas.width() * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface) throw std::runtime_error("cannot make a surface for " + path + ": " + SDL_GetError());
    const int rc = IMG_SavePNG(surface, path.c_str());
    // Freed before the check so that the throw can't leak it.
    SDL_FreeSurface(surface);
    if (rc != 0) throw std::runtime_error("cannot write " + path + ": " + IMG_GetError());
}

void Output::add(const std::string& name, const Canvas& canvas, int frames) {
    // Saving first means a failed write throws before the picture is recorded. frames must be
    // nonzero and should divide the width: 512 pixels in 8 frames gives 64.
    savePng(canvas, dir_ + "/" + name + ".png");
    entries_.push_back({name, canvas.width(), canvas.height(), frames, canvas.width() / frames});
    if (keep_) kept_.push_back(canvas);
}

void Output::add(const std::string& name, const Strip& strip) {
    add(name, strip.canvas, strip.frames);
}

void Output::writeManifest() const {
    nlohmann::ordered_json pictures = nlohmann::ordered_json::array();
    for (const Entry& e : entries_) {
        pictures.push_back({{"name", e.name},
                            {"file", e.name + ".png"},
                            {"width", e.width},
                            {"height", e.height},
                            {"frames", e.frames},
                            {"frame_width", e.frameWidth},
                            {"frame_height", e.height}});
    }
    const nlohmann::ordered_json doc = {{"pixels_per_unit", 50}, {"pictures", pictures}};
    const std::string path = dir_ + "/manifest.json";
    std::ofstream out(path, std::ios::trunc);
    out << doc.dump(2) << '\n';
    // Closing flushes the stream, so the check below also catches late write errors.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
}

void Output::writeContactSheet() const {
    // Shelf packing, widest rows first in the order drawn; big backdrops go at half size.
    constexpr int kSheetWidth = 1400, kGap = 8;
    struct Placed {
        const Canvas* canvas;
        int x, y, scale;
    };
    std::vector<Placed> placed;
    int x = kGap, y = kGap, rowHeight = 0;
    for (const Canvas& c : kept_) {
        const int scale = c.width() > 700 ? 2 : 1;
        const int w = c.width() / scale, h = c.height() / scale;
        if (x + w + kGap > kSheetWidth) {
            x = kGap;
            y += rowHeight + kGap;
            rowHeight = 0;
        }
        placed.push_back({&c, x, y, scale});
        x += w + kGap;
        rowHeight = std::max(rowHeight, h);
    }
    Canvas sheet(kSheetWidth, y + rowHeight + kGap);
    for (int py = 0; py < sheet.height(); ++py)
        for (int px = 0; px < sheet.width(); ++px)
            sheet.setPixel(px, py, ((px / 16 + py / 16) % 2) ? rgb(0xd8d8d8) : rgb(0xf4f4f4));
    for (const Placed& p : placed) {
        if (p.scale == 1) {
            sheet.blit(*p.canvas, p.x, p.y);
            continue;
        }
        Canvas half(p.canvas->width() / 2, p.canvas->height() / 2);
        for (int py = 0; py < half.height(); ++py) {
            for (int px = 0; px < half.width(); ++px) {
                Color sum{0, 0, 0, 0};
                for (int k = 0; k < 4; ++k) {
                    // k walks the 2x2 block. Colours are weighted by alpha so that clear pixels
                    // don't darken edges: one opaque red pixel and three clear ones give pure red
                    // at alpha 0.25.
                    const Color c = p.canvas->pixel(px * 2 + k % 2, py * 2 + k / 2);
                    sum = {sum.r + c.r * c.a, sum.g + c.g * c.a, sum.b + c.b * c.a, sum.a + c.a};
                }
                if (sum.a > 0.0f)
                    half.setPixel(px, py, {sum.r / sum.a, sum.g / sum.a, sum.b / sum.a, sum.a / 4});
            }
        }
        sheet.blit(half, p.x, p.y);
    }
    savePng(sheet, dir_ + "/contact_sheet.png");
}

}  // namespace artgen
