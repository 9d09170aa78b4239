#pragma once
// The logical canvas and where it sits in the window.
//
// Everything is laid out on a 1280x720 canvas (the user interface's coordinates, x to the right, y
// downward). The canvas is scaled uniformly to the largest size that fits the window's drawable area
// and centred; what is left over on a window that is not 16:9 stays black (bars at the sides of a
// 21:9 window, above and below on a 4:3 one), so nothing is cut off.
//
// Three coordinate systems meet here:
//   window  - SDL's window coordinates (mouse events); on a high-DPI screen one of them may cover
//             several pixels
//   output  - the renderer's real pixels, what is drawn into
//   canvas  - the 1280x720 logical canvas
namespace platform::sdl {

inline constexpr float kCanvasWidth = 1280.f;
inline constexpr float kCanvasHeight = 720.f;

struct Point {
    float x = 0, y = 0;
};

struct CanvasMapping {
    // The canvas area in output pixels: whole pixels, so bars and clipping have clean edges.
    float left = 0, top = 0, width = kCanvasWidth, height = kCanvasHeight;
    float scale = 1;  // output pixels per canvas pixel
    // Output pixels per window coordinate (1 without high DPI).
    float pixelsPerPointX = 1, pixelsPerPointY = 1;

    // The mapping for a drawable area of output pixels in a window of window coordinates.
    static CanvasMapping fit(int outputWidth, int outputHeight, int windowWidth, int windowHeight);
    static CanvasMapping fit(int outputWidth, int outputHeight) {
        return fit(outputWidth, outputHeight, outputWidth, outputHeight);
    }

    Point windowToCanvas(Point window) const;
    Point canvasToOutput(Point canvas) const;
    Point outputToCanvas(Point output) const;
    static bool insideCanvas(Point canvas) {
        return canvas.x >= 0 && canvas.y >= 0 && canvas.x < kCanvasWidth && canvas.y < kCanvasHeight;
    }
};

}  // namespace platform::sdl
