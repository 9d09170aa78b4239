// The program's icon: the runner mid-stride on a patch of sky and grass, with a coin ahead of it.
//
// It is drawn in a 256-unit square. The outlines of the figure are a fixed number of pixels wide, so
// a small size is drawn at 256 pixels or more and averaged down: its ink keeps the proportions of
// the large icon instead of drowning the figure.
#include <algorithm>
#include <string>

#include "Art.h"
#include "Style.h"

namespace artgen {

namespace {

constexpr float kUnits = 256.0f;

void drawIcon(Canvas& c, int size) {
    const float k = static_cast<float>(size) / kUnits;
    c.setTransform(Affine::scale(k, k));
    const float ink = 6.0f * k;
    const Shape tile = roundRect({8, 8, 248, 248}, 52);
    c.fillOutlined(
        tile,
        linearStops({0, 8}, {0, 248}, {{0.0f, rgb(0x3f9ff0)}, {0.6f, rgb(0x9fd8ff)}, {1.0f, rgb(0xe4f7ff)}}),
        kInk, ink);
    // Grass along the bottom of the tile, inside its rounded corners.
    c.fill(intersect(tile, halfPlane({0, 196}, {0, -1})), rgb(0x5cc04a));
    c.fill(intersect(tile, halfPlane({0, 214}, {0, -1})), rgb(0x3f9a3a));
    // The coin the runner is after.
    coinArt(c, {196, 78}, 26.0f, 0.1f, ink * 0.8f);
    {
        TransformScope figure(c, Affine::translate(112, 204) * Affine::scale(1.75f, 1.75f));
        runnerArt(c, 0.9f);
    }
}

// Averages each n x n block of `big` into one pixel (weighted by coverage, as premultiplied colour).
Canvas reduced(const Canvas& big, int n) {
    Canvas small(big.width() / n, big.height() / n);
    for (int y = 0; y < small.height(); ++y) {
        for (int x = 0; x < small.width(); ++x) {
            Color sum{0, 0, 0, 0};
            for (int j = 0; j < n; ++j) {
                for (int i = 0; i < n; ++i) {
                    const Color p = big.pixel(x * n + i, y * n + j);
                    sum = {sum.r + p.r * p.a, sum.g + p.g * p.a, sum.b + p.b * p.a, sum.a + p.a};
                }
            }
            const float area = static_cast<float>(n * n);
            small.setPixel(x, y,
                           sum.a > 0 ? Color{sum.r / sum.a, sum.g / sum.a, sum.b / sum.a, sum.a / area}
                                     : Color{0, 0, 0, 0});
        }
    }
    return small;
}

}  // namespace

void drawIcons(Output& out, const std::vector<int>& sizes) {
    for (const int size : sizes) {
        const int n = std::max(1, (static_cast<int>(kUnits) + size - 1) / size);
        Canvas big(size * n, size * n);
        drawIcon(big, size * n);
        out.add("corre_" + std::to_string(size), n == 1 ? big : reduced(big, n));
    }
}

}  // namespace artgen
