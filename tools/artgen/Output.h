// Collects the drawn pictures, writes them as PNG files and describes them in manifest.json.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Raster.h"

namespace artgen {

// A horizontal row of equal frames on one canvas.
class Strip {
  public:
    Strip(int frames, int frameWidth, int frameHeight);

    // Points the canvas at frame i: drawing is clipped to that frame and frame-local coordinates start at
    // the frame's top-left corner.
    Canvas& frame(int i);
    // Draws a figure into frame i so that its lowest visible pixel rests on the frame's bottom row.
    // draw() paints with the figure's origin (between its feet) at the bottom centre of the frame;
    // with centre set, the figure is also centred horizontally (used for fallen poses).
    void drawGrounded(int i, bool centre, const std::function<void(Canvas&)>& draw);

    Canvas canvas;
    int frames;
    int frameWidth;
    int frameHeight;
};

class Output {
  public:
    explicit Output(std::string dir, bool keepForSheet);

    // Writes NAME.png and records it in the manifest. Throws std::runtime_error when the file cannot be
    // written.
    void add(const std::string& name, const Canvas& canvas, int frames = 1);
    void add(const std::string& name, const Strip& strip);

    void writeManifest() const;
    // Lays every picture out on a checkerboard so they can be reviewed together.
    void writeContactSheet() const;

    std::size_t count() const { return entries_.size(); }

  private:
    struct Entry {
        std::string name;
        int width;
        int height;
        int frames;
        int frameWidth;
    };

    void savePng(const Canvas& canvas, const std::string& path) const;

    std::string dir_;
    bool keep_;
    std::vector<Entry> entries_;
    std::vector<Canvas> kept_;
};

}  // namespace artgen
