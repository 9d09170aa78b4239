// Things on the track: two ground obstacles, a flying one and the spinning coin.
#include <algorithm>
#include <vector>

#include "Art.h"
#include "Style.h"

namespace artgen {

// turn counts whole revolutions: 0 faces the viewer, 0.25 is edge-on and 0.5 shows the other side,
// drawn with the same emblem. The face narrows by the cosine while the rim widens by the sine. At
// radius 19 and turn 0.125, rx is about 13.4 and the rim about 2.15 pixels.
void coinArt(Canvas& c, Vec2 centre, float radius, float turn, float line) {
    const float w = std::cos(turn * 2 * kPi);
    // The floor of 0.6 keeps the edge-on coin visible and keeps ellipse() from dividing by zero.
    const float rx = std::max(std::fabs(w) * radius, 0.6f);
    const float edge = radius * 0.16f * std::fabs(std::sin(turn * 2 * kPi));
    // Face and back are pushed apart by edge; side swaps them when the cosine turns negative, so
    // the rim then shows on the other side.
    const float side = w >= 0 ? 1.0f : -1.0f;
    const Vec2 front = centre + Vec2{side * edge * 0.5f, 0};
    const Vec2 back = centre - Vec2{side * edge * 0.5f, 0};
    const Color gold = rgb(0xffd23a), deep = rgb(0xe59a0b), rim = rgb(0xc97a12);
    // Facing the viewer there's no rim to draw, and the face alone carries the full outline.
    if (edge > 0.05f) {
        // The rectangle bridges the two ellipses into one solid slab. Its corners are sorted by x
        // because back may lie on either side of front.
        const Shape body = uniteAll({ellipse(back, rx, radius), ellipse(front, rx, radius),
                                     roundRect({back.x < front.x ? back.x : front.x, centre.y - radius,
                                                back.x < front.x ? front.x : back.x, centre.y + radius},
                                               0.0f)});
        c.fillOutlined(body, rim, kInk, line);
        // milled edge
        c.fill(intersect(body, intersect(stripes(centre, {0, 1}, radius * 0.25f, radius * 0.1f),
                                         subtract(body, ellipse(front, rx, radius)))),
               scaled(rim, 0.8f));
    }
    const Shape face = ellipse(front, rx, radius);
    c.fillOutlined(face,
                   radial(front + Vec2{-rx * 0.3f, -radius * 0.35f}, radius * 1.4f, rgb(0xfff0a0), gold),
                   kInk, edge > 0.05f ? line * 0.6f : line);
    // A nearly edge-on face has no room for the ring and star: at radius 19 this stops below a
    // cosine of about 0.105.
    if (rx < 2.0f) return;
    // From here the emblem is laid out as on a full circle of this radius, and the scale about
    // front squeezes it to the width of the face.
    TransformScope squash(c, Affine::scaleAbout(front, rx / radius, 1.0f));
    c.fill(ring(front, radius * 0.74f, radius * 0.06f), deep);
    c.fill(star(front + Vec2{0, radius * 0.04f}, radius * 0.5f, radius * 0.22f), deep);
    c.fill(star(front + Vec2{-radius * 0.04f, -radius * 0.02f}, radius * 0.46f, radius * 0.2f),
           rgb(0xfff6c8));
    c.fill(intersect(face,
                     polygon({front + Vec2{-radius, -radius * 0.2f}, front + Vec2{-radius * 0.2f, -radius},
                              front + Vec2{0.05f * radius, -radius}, front + Vec2{-radius, 0.1f * radius}})),
           withAlpha(kWhite, 0.35f));
}

namespace {

void cone(Output& out) {
    Canvas c(64, 64);
    // base plate
    const Shape plate = roundRect({7, 53, 57, 62}, 3.0f);
    part(c, plate, linear({0, 53}, rgb(0xff8a3d), {0, 62}, rgb(0xd4561a)), 2.4f);
    const Shape body = grown(polygon({{14.5f, 55}, {49.5f, 55}, {35, 8.5f}, {29, 8.5f}}), 1.5f);
    part(c, body,
         linearStops(
             {14, 0}, {51, 0},
             {{0.0f, rgb(0xff9a3c)}, {0.35f, rgb(0xffb865)}, {0.7f, rgb(0xff7a1f)}, {1.0f, rgb(0xe05a10)}}),
         2.4f);
    // It spans the same x range as the body gradient, so the light on the white bands lines up
    // with the orange.
    const Paint white =
        linearStops({14, 0}, {51, 0}, {{0.0f, rgb(0xf2f2f2)}, {0.35f, kWhite}, {1.0f, rgb(0xc9ced8)}});
    // Two half-planes facing apart keep what lies between them: y 19 to 26 here and 34 to 42
    // below. The body cuts the bands to the cone's outline.
    c.fill(intersect(body, intersect(halfPlane({0, 19}, {0, -1}), halfPlane({0, 26}, {0, 1}))), white);
    c.fill(intersect(body, intersect(halfPlane({0, 34}, {0, -1}), halfPlane({0, 42}, {0, 1}))), white);
    c.fill(intersect(body, capsule({28.5f, 12}, {22.5f, 50}, 1.6f)), withAlpha(kWhite, 0.45f));
    out.add("obstacle_ground_1", c);
}

void spikyBush(Output& out) {
    Canvas c(64, 64);
    const Vec2 centre{32, 42};
    std::vector<Shape> parts = {circle({32, 40}, 17), circle({17, 47}, 12.5f), circle({47, 47}, 12.5f),
                                circle({23, 31}, 10.5f), circle({41, 31}, 10.5f)};
    for (int i = 0; i < 9; ++i) {
        // The angles run from just above the left to just above the right; y points down, so
        // negative angles fan the nine spikes over the top.
        const float a = -kPi + 0.2f + static_cast<float>(i) * (kPi - 0.4f) / 8.0f;
        const Vec2 dir{std::cos(a), std::sin(a)};
        const Vec2 tang{-dir.y, dir.x};
        const float r = (i % 2 == 0) ? 21.0f : 19.0f;
        // The base starts 4 pixels inside r to merge with the leaves. Tips alternate between 29.5
        // and 27.5 pixels from the centre for an uneven edge.
        parts.push_back(polygon({centre + dir * (r - 4) + tang * 4.5f, centre + dir * (r + 8.5f),
                                 centre + dir * (r - 4) - tang * 4.5f}));
    }
    const Shape bush = intersect(uniteAll(std::move(parts)), halfPlane({0, 62}, {0, 1}));
    part(c, bush, radial({26, 26}, 40, rgb(0x5fcf5a), rgb(0x23803a)), 2.4f);
    shadeInside(c, bush, withAlpha(rgb(0x0e4a22), 0.3f), 4.0f);
    // leafy highlights
    for (Vec2 p : {Vec2{20, 38}, Vec2{44, 40}, Vec2{30, 52}, Vec2{36, 28}})
        c.fill(polyline(arcPoints(p, 5.0f, kPi * 1.1f, kPi * 1.6f, 6), 1.1f), withAlpha(rgb(0xb8f5a0), 0.7f));
    // berries
    for (Vec2 p : {Vec2{15, 49}, Vec2{50, 51}, Vec2{41, 56}}) {
        c.fillOutlined(circle(p, 3.4f), rgb(0xff3d5a), kInk, 1.6f);
        c.fill(circle(p + Vec2{-1.0f, -1.2f}, 1.0f), withAlpha(kWhite, 0.9f));
    }
    // grumpy eyes: the bush looks towards the runner (left)
    for (Vec2 e : {Vec2{25, 40}, Vec2{36, 40}}) {
        c.fillOutlined(ellipse(e, 3.6f, 4.2f), kWhite, kInk, 1.5f);
        c.fill(circle(e + Vec2{-1.2f, 0.8f}, 1.9f), kInk);
    }
    c.fill(capsule({21, 34}, {28.5f, 36.5f}, 1.2f), kInk);
    c.fill(capsule({39.5f, 34}, {32.5f, 36.5f}, 1.2f), kInk);
    out.add("obstacle_ground_2", c);
}

void bird(Output& out) {
    Strip s(4, 80, 64);
    // wing direction per frame (0 = straight back, negative = raised)
    const float wingAngles[] = {-1.4f, -0.55f, 0.4f, -0.45f};
    // Bobbing answers the wings: the body is 2 pixels low when they're raised highest and 2 pixels
    // high when they're pressed down.
    const float bobs[] = {2.0f, 0.0f, -2.0f, 0.0f};
    const Color body = rgb(0xb05ee8), belly = rgb(0xf1d7ff), wingC = rgb(0x8a3fd1), beak = rgb(0xffa62b);
    for (int i = 0; i < 4; ++i) {
        Canvas& c = s.frame(i);
        TransformScope bob(c, Affine::translate(0, bobs[i]));
        const Vec2 shoulder{45, 27};
        // Wings are built at the origin, turned there and then moved to the shoulder, so the
        // shoulder is the pivot.
        auto wing = [&](float angle, Color col, float len) {
            TransformScope t(c, Affine::translate(shoulder) * Affine::rotate(angle));
            // local +x points along the wing, towards the back of the bird
            const Shape w = uniteAll({taperedCapsule({0, 0}, {len, -3}, 7.0f, 4.0f),
                                      taperedCapsule({len * 0.5f, 0}, {len + 3, 3}, 5.0f, 3.0f),
                                      taperedCapsule({len * 0.3f, 2}, {len - 2, 7}, 5.0f, 3.0f)});
            part(c, w, col);
            c.fill(intersect(w, capsule({len * 0.45f, 1}, {len + 2, 1}, 0.7f)), scaled(col, 0.75f));
        };
        // far wing, tail, body, head
        wing(wingAngles[i] - 0.35f, scaled(wingC, 0.8f), 19.0f);
        const Shape tail = uniteAll({taperedCapsule({56, 33}, {72, 24}, 4.5f, 3.0f),
                                     taperedCapsule({56, 35}, {74, 32}, 4.5f, 3.0f),
                                     taperedCapsule({56, 37}, {71, 40}, 4.5f, 3.0f)});
        part(c, tail, scaled(body, 0.85f));
        const Shape torso = ellipse({43, 35}, 18.5f, 15.0f);
        part(c, torso, radial({36, 27}, 28, mix(body, kWhite, 0.2f), scaled(body, 0.85f)));
        // Clipping to the torso keeps the belly from spilling over the ink line.
        c.fill(intersect(torso, ellipse({37, 42}, 12.0f, 9.0f)), belly);
        // beak pointing left
        part(c, polygon({{27, 29}, {13, 34.5f}, {27, 38}}), beak);
        c.fill(polygon({{26, 34.2f}, {14, 34.8f}, {26, 37}}), scaled(beak, 0.8f));
        // eye with an angry brow
        c.fillOutlined(circle({32, 28}, 5.2f), kWhite, kInk, 1.6f);
        c.fill(circle({30.2f, 28.8f}, 2.6f), kInk);
        c.fill(circle({29.4f, 27.9f}, 0.9f), kWhite);
        c.fill(capsule({26.5f, 21.5f}, {37.0f, 24.5f}, 1.5f), kInk);
        // crest
        part(c,
             uniteAll({taperedCapsule({40, 21}, {40, 11}, 2.2f, 1.0f),
                       taperedCapsule({43, 21}, {47, 12}, 2.2f, 1.0f)}),
             body, 1.8f);
        wing(wingAngles[i], wingC, 21.0f);
    }
    out.add("obstacle_air_1", s);
}

void coins(Output& out) {
    Strip s(8, 48, 48);
    for (int i = 0; i < 8; ++i) {
        Canvas& c = s.frame(i);
        // Eighths of a turn give half-widths of 19, 13.4, 0.6, 13.4 and back to 19, so frames 2
        // and 6 are edge-on and frame 7 leads into frame 0.
        coinArt(c, {24, 24}, 19.0f, static_cast<float>(i) / 8.0f, 2.2f);
        // One sparkle per turn, when the face is full on.
        if (i == 0) {
            const Vec2 g{34, 13};
            c.fill(polygon({g + Vec2{0, -6}, g + Vec2{1.3f, -1.3f}, g + Vec2{6, 0}, g + Vec2{1.3f, 1.3f},
                            g + Vec2{0, 6}, g + Vec2{-1.3f, 1.3f}, g + Vec2{-6, 0}, g + Vec2{-1.3f, -1.3f}}),
                   kWhite);
        }
    }
    out.add("coin", s);
}

}  // namespace

void drawObstacles(Output& out) {
    cone(out);
    spikyBush(out);
    bird(out);
    coins(out);
}

}  // namespace artgen
