// The four backdrop layers. Each is 1280 px wide and repeats horizontally: everything is drawn with a
// period of 1279 px (features crossing an edge are drawn again one period away), and the last column is
// then set to the first, so the left and right edge columns are identical and a layer placed every
// 1280 px shows no seam.
#include <functional>
#include <vector>

#include "Art.h"
#include "Style.h"

namespace artgen {
namespace {

// Paints the sky, hills, meadow and ground, one function and one canvas for each. A layer is built
// from the back: large shapes bounded by wave curves come first, then small details at random
// places. Curves repeat because wave does, while details go through wrapped or are copied by hand
// for the same effect. finishTiling has to be the last step before a canvas is added to the
// output. The random positions come from generators with fixed seeds, local to their layer, so a
// change to one layer leaves the others as they were.
constexpr int kWidth = 1280;
constexpr float kPeriod = static_cast<float>(kWidth - 1);

// sin with a whole number of cycles over the period, so the result repeats exactly.
float wave(float x, int cycles, float phase) {
    return std::sin(2 * kPi * static_cast<float>(cycles) * x / kPeriod + phase);
}

// The region below the curve y = h(x), with a distance that is right near the curve.
Shape below(std::function<float(float)> h, float bottom) {
    // The curve is moved into the shape, which then owns it and can be used after this call
    // returns. The value is negative below the curve, since y grows downwards.
    return {[h = std::move(h)](Vec2 p) {
                const float y = h(p.x);
                // The two samples are 1 px apart, so their difference is already the slope.
                // Dividing by the root turns the vertical gap into a distance across the edge: at
                // slope 1 a gap of 10 becomes 7.07. This keeps outlines equally wide on steep and
                // flat stretches.
                const float slope = (h(p.x + 0.5f) - h(p.x - 0.5f));
                return (y - p.y) / std::sqrt(1.0f + slope * slope);
            },
            {-2.0f, -2000.0f, static_cast<float>(kWidth) + 2.0f, bottom}};
}

// Runs draw(dx) once for each copy of a feature that can be seen: at dx = 0 and one period either side.
void wrapped(const std::function<void(float)>& draw) {
    // A feature at x = 1275 is drawn again at -4, where the part cut off at the right edge shows
    // up on the left. Random values must be taken before calling wrapped, or the three copies
    // would differ.
    for (float dx : {-kPeriod, 0.0f, kPeriod})
        draw(dx);
}

// Anything painted after this would leave the two edge columns different again.
void finishTiling(Canvas& c) {
    c.copyColumn(0, kWidth - 1);
}

// A flat-bottomed box with five round puffs melted into it. The blend width is scaled along with
// the sizes, so small and large clouds have the same outline.
Shape cloudShape(Vec2 at, float s) {
    Shape shape = roundRect({at.x - 70 * s, at.y - 18 * s, at.x + 70 * s, at.y + 14 * s}, 14 * s);
    const struct {
        float x, y, r;
    } puffs[] = {{-42, -8, 24}, {-12, -26, 32}, {24, -20, 28}, {50, -4, 20}, {-62, 2, 13}};
    for (const auto& p : puffs)
        shape = smoothUnite(shape, circle(at + Vec2{p.x * s, p.y * s}, p.r * s), 6 * s);
    return shape;
}

void sky(Output& out) {
    Canvas c(kWidth, 720);
    c.fill(
        roundRect({0, 0, static_cast<float>(kWidth), 720}, 0),
        linearStops(
            {0, 0}, {0, 720},
            {{0.0f, rgb(0x3f9ff0)}, {0.45f, rgb(0x7cc8ff)}, {0.8f, rgb(0xc4ebff)}, {1.0f, rgb(0xe4f7ff)}}));
    // a soft glow low on the horizon
    c.fill(roundRect({0, 480, static_cast<float>(kWidth), 720}, 0),
           linear({0, 480}, withAlpha(kWhite, 0.0f), {0, 720}, withAlpha(rgb(0xfff4d6), 0.55f)));
    // The last cloud reaches past the right edge (1270 + 42), and its copy centred at x = -9
    // completes it on the left.
    const struct {
        float x, y, s;
    } clouds[] = {{160, 120, 1.0f},  {560, 230, 0.7f},  {860, 100, 1.15f}, {1180, 270, 0.8f},
                  {400, 400, 0.55f}, {1010, 430, 0.5f}, {1270, 60, 0.6f}};
    for (const auto& k : clouds) {
        wrapped([&](float dx) {
            const Vec2 at{k.x + dx, k.y};
            const Shape cloud = cloudShape(at, k.s);
            c.fillOutlined(cloud, kWhite, rgb(0x9fcdf0), 2.5f);
            c.fill(intersect(cloud, halfPlane({0, at.y + 2 * k.s}, {0, -1})), withAlpha(rgb(0xd6ebfb), 0.9f));
            c.fill(intersect(cloud, circle(at + Vec2{-18 * k.s, -30 * k.s}, 10 * k.s)),
                   withAlpha(kWhite, 0.8f));
        });
    }
    finishTiling(c);
    out.add("sky", c);
}

void hills(Output& out) {
    Canvas c(kWidth, 360);
    const float bottom = 360.0f;
    // The amplitudes add up to 68, so the far ridge stays between y = 82 and 218; the near one
    // stays between 183 and 287. Check these limits against the canvas height when changing a
    // term.
    auto far = [](float x) {
        return 150.0f + 38.0f * wave(x, 2, 0.6f) + 22.0f * wave(x, 3, 2.1f) + 8.0f * wave(x, 7, 0.3f);
    };
    auto near = [](float x) {
        return 235.0f + 30.0f * wave(x, 3, 1.9f) + 16.0f * wave(x, 5, 0.4f) + 6.0f * wave(x, 11, 2.0f);
    };
    // round tree tops peeking over the far ridge, then the ridge itself
    Rng rng(7);
    for (int i = 0; i < 26; ++i) {
        const float x = rng.uniform(0, kPeriod);
        const float r = rng.uniform(7, 12);
        wrapped([&](float dx) {
            // The centre lies 0.3 r under the ridge, and the hill painted later covers the lower
            // part: with r = 10 the tree top shows 7 px.
            c.fillOutlined(circle({x + dx, far(x) + r * 0.3f}, r), rgb(0x93d0b0), rgb(0x6aa98c), 2.0f);
        });
    }
    const Shape farHill = below(far, bottom);
    c.fillOutlined(farHill, linear({0, 100}, rgb(0xa6dcc0), {0, 360}, rgb(0x7fc3a2)), rgb(0x6aa98c), 2.0f);
    const Shape nearHill = below(near, bottom);
    c.fillOutlined(nearHill, linear({0, 190}, rgb(0x86d27a), {0, 360}, rgb(0x5aae5c)), rgb(0x3f8a4a), 2.5f);
    // The same curve 7 px lower in a darker green leaves a lighter rim along the crest.
    c.fill(intersect(nearHill, grown(below([&](float x) { return near(x) + 7.0f; }, bottom), 0)),
           linear({0, 190}, rgb(0x7cc870), {0, 360}, rgb(0x52a455)));
    for (int i = 0; i < 10; ++i) {
        // These draws continue the sequence used for the far tree tops, so changing the number of
        // draws there also moves these trees.
        const float x = rng.uniform(0, kPeriod);
        const float s = rng.uniform(0.8f, 1.2f);
        wrapped([&](float dx) {
            const Vec2 base{x + dx, near(x) + 6.0f};
            c.fillOutlined(
                roundRect({base.x - 2.5f * s, base.y - 18 * s, base.x + 2.5f * s, base.y + 2}, 1.5f),
                rgb(0x8a5a3c), rgb(0x3f6a3a), 1.6f);
            // The trunk is painted first so that the crown hides its top, and the three circles
            // are united to share one outline.
            const Shape crown = uniteAll({circle(base + Vec2{0, -26 * s}, 11 * s),
                                          circle(base + Vec2{-8 * s, -18 * s}, 8 * s),
                                          circle(base + Vec2{8 * s, -19 * s}, 8.5f * s)});
            c.fillOutlined(crown, radial(base + Vec2{-5 * s, -32 * s}, 26 * s, rgb(0x78cc6a), rgb(0x3e9a4c)),
                           rgb(0x2f6e3a), 2.0f);
        });
    }
    finishTiling(c);
    out.add("hills", c);
}

void meadow(Output& out) {
    Canvas c(kWidth, 240);
    Rng rng(21);
    // bushes along the back edge of the meadow
    std::vector<Shape> bumps;
    for (int i = 0; i < 16; ++i) {
        // One bush per slot of about 80 px, shifted by up to 20, spreads them unevenly without
        // leaving large gaps.
        const float x = kPeriod * static_cast<float>(i) / 16.0f + rng.uniform(-20, 20);
        const float r = rng.uniform(22, 38);
        // The copies are collected here instead of being painted through wrapped because they must
        // melt into the band before it gets its single outline.
        for (float dx : {-kPeriod, 0.0f, kPeriod})
            bumps.push_back(circle({x + dx, 150.0f - r * 0.2f}, r));
    }
    Shape band = below([](float x) { return 140.0f + 4.0f * wave(x, 9, 0.5f); }, 240);
    band = smoothUnite(band, uniteAll(std::move(bumps)), 10.0f);
    // Cutting 10 px outside the canvas keeps the outline of the cut sides out of the picture.
    band = intersect(band, roundRect({-10, 0, static_cast<float>(kWidth) + 10, 260}, 0));
    c.fillOutlined(band, linear({0, 100}, rgb(0x7fd86a), {0, 240}, rgb(0x3f9e45)), rgb(0x2f7a3a), 2.5f);
    // light leaf marks on the bushes
    for (int i = 0; i < 40; ++i) {
        const float x = rng.uniform(0, kPeriod), y = rng.uniform(120, 170);
        wrapped([&](float dx) {
            // Clipping to the band drops the parts of a mark that would float in the air above a
            // bush.
            c.fill(intersect(band, polyline(arcPoints({x + dx, y}, 7.0f, kPi * 1.15f, kPi * 1.7f, 6), 1.3f)),
                   withAlpha(rgb(0xc2f2a0), 0.55f));
        });
    }
    // grass blades
    for (int i = 0; i < 160; ++i) {
        const float x = rng.uniform(0, kPeriod), y = rng.uniform(165, 238);
        const float h = rng.uniform(7, 14), lean = rng.uniform(-4, 4);
        wrapped([&](float dx) {
            c.fill(polygon({{x + dx - 2.2f, y}, {x + dx + lean, y - h}, {x + dx + 2.2f, y}}),
                   withAlpha(rgb(0x2f8a3a), 0.7f));
        });
    }
    // flowers on stems
    const Color petals[] = {rgb(0xffffff), rgb(0xffe14d), rgb(0xff8fc7), rgb(0xb48cff), rgb(0xff6b6b)};
    for (int i = 0; i < 46; ++i) {
        const float x = rng.uniform(0, kPeriod), y = rng.uniform(170, 232);
        const float r = rng.uniform(3.5f, 6.0f), stem = rng.uniform(8, 16);
        const Color petal = petals[rng.range(0, 4)];
        const float spin = rng.uniform(0, 1.2f);
        wrapped([&](float dx) {
            const Vec2 head{x + dx, y - stem};
            c.fill(capsule({x + dx, y}, head, 1.2f), rgb(0x2c7a34));
            std::vector<Shape> ps;
            for (int k = 0; k < 5; ++k) {
                const float a = spin + static_cast<float>(k) * 2 * kPi / 5;
                // Neighbouring petals overlap and form one outline: with r = 4 their centres are
                // 4.7 apart and their radii add up to 6. The disc painted afterwards covers the
                // gap in the middle.
                ps.push_back(circle(head + Vec2{std::cos(a), std::sin(a)} * r, r * 0.75f));
            }
            c.fillOutlined(uniteAll(std::move(ps)), petal, withAlpha(kInk, 0.85f), 1.4f);
            c.fillOutlined(circle(head, r * 0.55f), rgb(0xffa726), withAlpha(kInk, 0.85f), 1.0f);
        });
    }
    finishTiling(c);
    out.add("meadow", c);
}

void ground(Output& out) {
    Canvas c(kWidth, 160);
    const float w = static_cast<float>(kWidth);
    c.fill(
        roundRect({0, 0, w, 160}, 0),
        linearStops({0, 0}, {0, 160}, {{0.0f, rgb(0xcf8f4e)}, {0.6f, rgb(0xa8703c)}, {1.0f, rgb(0x87562c)}}));
    // darker soil layers
    for (int k = 0; k < 3; ++k) {
        const float y0 = 62.0f + 34.0f * static_cast<float>(k);
        auto top = [y0, k](float x) {
            return y0 + 5.0f * wave(x, 4 + k, 1.3f * static_cast<float>(k)) + 2.0f * wave(x, 13, 0.7f);
        };
        // The lower edge is measured from the upper one, so the layer follows its waves and stays
        // 6 to 12 px thick.
        auto bot = [top](float x) { return top(x) + 9.0f + 3.0f * wave(x, 6, 2.0f); };
        c.fill(subtract(below(top, 200), below(bot, 200)), withAlpha(rgb(0x6e4020), 0.22f));
    }
    // pebbles
    Rng rng(5);
    for (int i = 0; i < 70; ++i) {
        const float x = rng.uniform(0, kPeriod), y = rng.uniform(38, 150);
        const float rx = rng.uniform(3, 8), ry = rx * rng.uniform(0.55f, 0.8f);
        const bool light = rng.range(0, 2) != 0;
        wrapped([&](float dx) {
            const Shape p = ellipse({x + dx, y}, rx, ry);
            c.fillOutlined(p, light ? rgb(0xe2b27a) : rgb(0x8c5a34), withAlpha(rgb(0x5a3519), 0.8f), 1.4f);
            if (light)
                c.fill(circle({x + dx - rx * 0.35f, y - ry * 0.35f}, ry * 0.35f), withAlpha(kWhite, 0.4f));
        });
    }
    // the grass strip: a straight top (the ground line) and a scalloped lower edge
    auto grassEdge = [](float x) {
        return 22.0f + 7.0f * std::fabs(wave(x, 40, 0.0f)) + 1.5f * wave(x, 7, 1.0f);
    };
    // Grass from the ground line down to the scallops, which growBy pushes lower. The absolute
    // value of 40 sine cycles gives 80 scallops, each about 16 px wide.
    auto grassRegion = [grassEdge, w](float growBy) {
        return intersect(halfPlane({0, 0}, {0, -1}),
                         subtract(roundRect({-5, -5, w + 5, 80}, 0),
                                  below([=](float x) { return grassEdge(x) + growBy; }, 200)));
    };
    // The deeper dark shape goes first, so the lighter one painted over it leaves a 2.5 px dark
    // rim along the scallops.
    c.fill(grassRegion(2.5f), rgb(0x3b7d2c));
    c.fill(grassRegion(0.0f), linear({0, 0}, rgb(0x74d957), {0, 30}, rgb(0x4fb23c)));
    c.fill(roundRect({-5, 3, w + 5, 7}, 0), withAlpha(rgb(0xb4f28a), 0.8f));
    c.fill(roundRect({-5, 0, w + 5, 2.5f}, 0), rgb(0x3b7d2c));
    for (int i = 0; i < 140; ++i) {
        const float x = rng.uniform(0, kPeriod), y = rng.uniform(10, 22);
        wrapped([&](float dx) {
            c.fill(capsule({x + dx, y}, {x + dx + 1.5f, y - 5}, 0.9f), withAlpha(rgb(0x3f9a33), 0.8f));
        });
    }
    finishTiling(c);
    out.add("ground", c);
}

}  // namespace

// The layers share no canvas and no random sequence, so the order of these calls does not affect
// how any of them looks.
void drawBackdrops(Output& out) {
    sky(out);
    hills(out);
    meadow(out);
    ground(out);
}

}  // namespace artgen
