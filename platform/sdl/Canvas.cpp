/*
 * Computes how the canvas sits in the drawable area and converts points between window, output and
 * canvas coordinates.
 */
#include "platform/sdl/Canvas.h"

#include <algorithm>
#include <cmath>

namespace platform::sdl {

CanvasMapping CanvasMapping::fit(int outputWidth, int outputHeight, int windowWidth, int windowHeight) {
    CanvasMapping m;
    // Sizes below 1 count as 1, so a window without area gives no zero scale, by which
    // outputToCanvas would divide.
    const float ow = static_cast<float>(std::max(outputWidth, 1));
    const float oh = static_cast<float>(std::max(outputHeight, 1));
    // The tighter side decides. For 2560x1080 the ratios are 2 and 1.5, so the canvas becomes
    // 1920x1080 with left at 320.
    m.scale = std::min(ow / kCanvasWidth, oh / kCanvasHeight);
    m.width = std::round(kCanvasWidth * m.scale);
    m.height = std::round(kCanvasHeight * m.scale);
    m.left = std::floor((ow - m.width) / 2);
    m.top = std::floor((oh - m.height) / 2);
    m.pixelsPerPointX = ow / static_cast<float>(std::max(windowWidth, 1));
    m.pixelsPerPointY = oh / static_cast<float>(std::max(windowHeight, 1));
    return m;
}

Point CanvasMapping::windowToCanvas(Point window) const {
    return outputToCanvas({window.x * pixelsPerPointX, window.y * pixelsPerPointY});
}

Point CanvasMapping::canvasToOutput(Point canvas) const {
    return {left + canvas.x * scale, top + canvas.y * scale};
}

Point CanvasMapping::outputToCanvas(Point output) const {
    // Points in the bars come out beyond the canvas and are not clamped: with left 320 and scale
    // 1.5, x 200 gives -80.
    return {(output.x - left) / scale, (output.y - top) / scale};
}

}  // namespace platform::sdl
