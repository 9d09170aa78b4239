// Where the 1280x720 canvas sits in windows of other shapes and sizes, and how window coordinates
// (mouse and finger positions) map back onto it.
#include <gtest/gtest.h>

#include "CaseName.h"
#include "platform/sdl/Canvas.h"

namespace {

using platform::sdl::CanvasMapping;
using platform::sdl::Point;

// One point in window coordinates, the canvas point it must map to, and whether that counts as on
// the canvas. Points over the bars have canvas coordinates outside 0..1280 or 0..720, and are not
// pulled to the edge.
struct Probe {
    Point window;
    Point canvas;
    bool inside;
};

// The output is measured in pixels and the window in the units of mouse events; they differ on
// high-DPI displays. The tables below fill the fields by position, so a change of order here must
// be made there too.
struct LetterboxCase {
    const char* name;
    int outputW, outputH, windowW, windowH;
    // The canvas's place in output pixels, and the output pixels per canvas unit. For 1024x768 the
    // width limits the scale to 1024 / 1280 = 0.8, the height becomes 720 * 0.8 = 576, and (768 -
    // 576) / 2 = 96 is left above.
    float left, top, width, height, scale;
    std::vector<Probe> probes;
};
// Gives GoogleTest a readable name to print for a failing case.
void PrintTo(const LetterboxCase& c, std::ostream* os) {
    *os << c.name;
}

class Letterbox : public testing::TestWithParam<LetterboxCase> {};

TEST_P(Letterbox, PlacesTheCanvasAndMapsWindowPointsOntoIt) {
    const LetterboxCase& c = GetParam();
    // Takes the output size first and the window size second; swapping them would go unnoticed in
    // the cases where both are equal, and show up in the high-DPI ones.
    const CanvasMapping m = CanvasMapping::fit(c.outputW, c.outputH, c.windowW, c.windowH);
    EXPECT_FLOAT_EQ(m.left, c.left);
    EXPECT_FLOAT_EQ(m.top, c.top);
    EXPECT_FLOAT_EQ(m.width, c.width);
    EXPECT_FLOAT_EQ(m.height, c.height);
    EXPECT_FLOAT_EQ(m.scale, c.scale);
    for (const Probe& p : c.probes) {
        // In the 4:3 case window point (512, 40) lies in the upper bar: (40 - 96) / 0.8 gives y =
        // -70, which is how the mapping tells a bar from the canvas.
        const Point got = m.windowToCanvas(p.window);
        // The tolerance covers table values that are rounded, such as -146.667 for (100 - 320) /
        // 1.5.
        EXPECT_NEAR(got.x, p.canvas.x, 0.01) << "window point " << p.window.x << "," << p.window.y;
        EXPECT_NEAR(got.y, p.canvas.y, 0.01) << "window point " << p.window.x << "," << p.window.y;
        // Takes the canvas point, not the window point, so it has to be asked after the mapping.
        EXPECT_EQ(CanvasMapping::insideCanvas(got), p.inside)
            << "window point " << p.window.x << "," << p.window.y;
        // And back: the canvas point lands on the output pixel under the window point.
        const Point back = m.canvasToOutput(got);
        // canvasToOutput answers in pixels, so the window point is scaled up before comparing: at
        // two pixels per point, x = 10 must come back as 20. This holds for points in the bars as
        // well.
        EXPECT_NEAR(back.x, p.window.x * m.pixelsPerPointX, 0.01);
        EXPECT_NEAR(back.y, p.window.y * m.pixelsPerPointY, 0.01);
    }
}

// The shapes cover no bars, bars above and below, and bars at the sides, the last two kinds being
// told apart by which of left and top is zero. The final case joins bars with two pixels per
// point: window y = 20 is pixel 40, and (40 - 192) / 1.6 = -95.
INSTANTIATE_TEST_SUITE_P(Windows, Letterbox,
                         testing::Values(
                             // 16:9 at the canvas's own size: the identity.
                             LetterboxCase{"wide_16_9_native",
                                           1280,
                                           720,
                                           1280,
                                           720,
                                           0,
                                           0,
                                           1280,
                                           720,
                                           1,
                                           {{{0, 0}, {0, 0}, true},
                                            {{640, 360}, {640, 360}, true},
                                            {{1279, 719}, {1279, 719}, true}}},
                             // 16:9 bigger: scaled up, no bars.
                             LetterboxCase{"wide_16_9_full_hd",
                                           1920,
                                           1080,
                                           1920,
                                           1080,
                                           0,
                                           0,
                                           1920,
                                           1080,
                                           1.5f,
                                           {{{960, 540}, {640, 360}, true}, {{1917, 3}, {1278, 2}, true}}},
                             // 4:3: full width, bars above and below.
                             LetterboxCase{"square_4_3",
                                           1024,
                                           768,
                                           1024,
                                           768,
                                           0,
                                           96,
                                           1024,
                                           576,
                                           0.8f,
                                           {{{512, 384}, {640, 360}, true},
                                            {{0, 96}, {0, 0}, true},
                                            {{512, 40}, {640, -70}, false},
                                            {{512, 700}, {640, 755}, false}}},
                             // 21:9: full height, bars left and right.
                             LetterboxCase{"ultrawide_21_9",
                                           2560,
                                           1080,
                                           2560,
                                           1080,
                                           320,
                                           0,
                                           1920,
                                           1080,
                                           1.5f,
                                           {{{1280, 540}, {640, 360}, true},
                                            {{320, 0}, {0, 0}, true},
                                            {{100, 540}, {-146.667f, 360}, false},
                                            {{2400, 540}, {1386.667f, 360}, false}}},
                             // High DPI: the window's coordinates are half its pixels.
                             LetterboxCase{"high_dpi_16_9",
                                           2560,
                                           1440,
                                           1280,
                                           720,
                                           0,
                                           0,
                                           2560,
                                           1440,
                                           2,
                                           {{{640, 360}, {640, 360}, true}, {{10, 700}, {10, 700}, true}}},
                             // High DPI and 4:3 at once.
                             LetterboxCase{"high_dpi_4_3",
                                           2048,
                                           1536,
                                           1024,
                                           768,
                                           0,
                                           192,
                                           2048,
                                           1152,
                                           1.6f,
                                           {{{512, 384}, {640, 360}, true}, {{512, 20}, {640, -95}, false}}}),
                         sdl_test::CaseName());

}  // namespace
