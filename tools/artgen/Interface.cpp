// Menu and HUD pieces: buttons, the panel, round icon badges, the loading spinner and a white swatch.
#include <functional>
#include <string>
#include <vector>

#include "Art.h"
#include "Style.h"

namespace artgen {
namespace {

constexpr float kUiLine = 4.0f;
const Color kButtonTop = rgb(0xffc857);
const Color kButtonBottom = rgb(0xff8f2e);
const Color kButtonLip = rgb(0xcf5a17);

// Pressing moves the face, not the base: drop goes from 0 to 6, so the face slides from y 4..68 to
// 10..74 and the visible lip shrinks from 8 pixels to 2. The shapes stay 4 pixels inside the
// canvas because the outline grows outward by kUiLine; a thicker line would be cut off at the
// border.
void button(Output& out, bool pressed) {
    Canvas c(240, 80);
    const float lip = 8.0f;
    const float drop = pressed ? lip - 2.0f : 0.0f;
    const Shape base = roundRect({4, 4 + lip, 236, 76}, 26);
    c.fillOutlined(base, kButtonLip, kInk, kUiLine);
    const Shape face = roundRect({4, 4 + drop, 236, 76 - lip + drop}, 26);
    // the pressed face is a deeper orange, shading towards the lip colour
    const Color top = pressed ? mix(kButtonTop, kButtonLip, 0.3f) : kButtonTop;
    const Color bottom = pressed ? mix(kButtonBottom, kButtonLip, 0.35f) : kButtonBottom;
    c.fillOutlined(face, linear({0, 4 + drop}, top, {0, 68 + drop}, bottom), kInk, kUiLine);
    if (!pressed) {
        c.fill(roundRect({22, 11, 218, 27}, 8), withAlpha(kWhite, 0.4f));
        c.fill(circle({28, 19}, 3.0f), withAlpha(kWhite, 0.5f));
    } else {
        // shadow under the top edge where the face has sunk in
        c.fill(intersect(face, halfPlane({0, 4 + drop + 7}, {0, 1})), withAlpha(kInk, 0.15f));
    }
    out.add(pressed ? "button_pressed" : "button", c);
}

void panel(Output& out) {
    Canvas c(600, 400);
    const Shape frame = roundRect({6, 6, 594, 394}, 40);
    c.fillOutlined(frame, linear({0, 6}, rgb(0x4fd6c4), {0, 394}, rgb(0x1f9e95)), kInk, 5.0f);
    // Subtracting a copy moved 5 pixels down leaves a thin bright crescent along the top edge.
    c.fill(subtract(frame, translated(frame, {0, 5})), withAlpha(kWhite, 0.35f));
    const Shape inner = roundRect({24, 24, 576, 376}, 26);
    // Both colours are translucent and the outline is also painted under the fill, so inside it
    // the fill gives 0.9 of the colour, the dark teal 0.09 and the frame 0.01.
    c.fillOutlined(inner, withAlpha(rgb(0xfff8ea), 0.9f), withAlpha(rgb(0x17706b), 0.9f), 3.0f);
    out.add("panel", c);
}

// A round badge with a white glyph; glyph() draws in the 80x80 icon space.
void icon(Output& out, const std::string& name, Color badge, const std::function<void(Canvas&)>& glyph) {
    Canvas c(80, 80);
    const Vec2 centre{40, 38};
    // A darker disc 3 pixels lower is drawn first and peeks out as the badge's thickness. With
    // radius 34 and the outline, the pair reaches from y 0 to 79, which just fits the canvas.
    c.fillOutlined(circle(centre + Vec2{0, 3}, 34.0f), scaled(badge, 0.7f), kInk, kUiLine);
    const Shape disc = circle(centre, 34.0f);
    c.fillOutlined(disc, linear({0, 4}, mix(badge, kWhite, 0.3f), {0, 72}, scaled(badge, 0.9f)), kInk,
                   kUiLine);
    c.fill(intersect(disc, ellipse(centre + Vec2{-4, -20}, 20.0f, 9.0f)), withAlpha(kWhite, 0.25f));
    // The glyph goes on last and isn't clipped to the disc, so the callback itself must keep
    // within the badge.
    glyph(c);
    out.add(name, c);
}

// The outline is drawn per call: shapes that should read as one silhouette have to be united
// first, while separate calls leave an ink line where they overlap.
void glyphPart(Canvas& c, const Shape& s) {
    c.fillOutlined(s, kWhite, kInk, 3.0f);
}

Shape speaker() {
    return grown(polygon({{19, 31}, {28, 31}, {40, 21}, {40, 55}, {28, 45}, {19, 45}}), 1.5f);
}

Shape slash(Vec2 a, Vec2 b) {
    return capsule(a, b, 3.5f);
}

Shape note() {
    // The second head sits 22 right and 5 up from the first; stems and beam repeat the same
    // offset, so the three must be changed together.
    const Shape heads =
        unite(transformed(ellipse({0, 0}, 6.5f, 5.0f), Affine::translate(29, 52) * Affine::rotate(-0.35f)),
              transformed(ellipse({0, 0}, 6.5f, 5.0f), Affine::translate(51, 47) * Affine::rotate(-0.35f)));
    const Shape stems =
        unite(capsule({34.5f, 50}, {34.5f, 24}, 2.2f), capsule({56.5f, 45}, {56.5f, 19}, 2.2f));
    const Shape beam = grown(polygon({{34.5f, 22}, {56.5f, 17}, {56.5f, 24}, {34.5f, 29}}), 1.0f);
    return uniteAll({heads, stems, beam});
}

void icons(Output& out) {
    const Color blue = rgb(0x3aa8ff), green = rgb(0x4cc95a), pink = rgb(0xff6f9a), purple = rgb(0x9b6bff);
    icon(out, "icon_pause", blue, [](Canvas& c) {
        glyphPart(c, roundRect({26, 22, 36, 54}, 3.5f));
        glyphPart(c, roundRect({44, 22, 54, 54}, 3.5f));
    });
    icon(out, "icon_play", green, [](Canvas& c) {
        glyphPart(c, grown(polygon({{31, 23}, {31, 53}, {56, 38}}), 2.5f));
    });
    icon(out, "icon_sound_on", blue, [](Canvas& c) {
        glyphPart(c, speaker());
        // Angle 0 points right, so these arcs open evenly above and below the speaker's axis at y
        // 38.
        glyphPart(c, polyline(arcPoints({40, 38}, 9.0f, -0.75f, 0.75f, 10), 2.4f));
        glyphPart(c, polyline(arcPoints({40, 38}, 16.0f, -0.8f, 0.8f, 14), 2.4f));
    });
    icon(out, "icon_sound_off", rgb(0x8a9bb0), [](Canvas& c) {
        glyphPart(c, speaker());
        glyphPart(c, unite(slash({47, 31}, {59, 45}), slash({59, 31}, {47, 45})));
    });
    icon(out, "icon_music_on", purple, [](Canvas& c) { glyphPart(c, note()); });
    icon(out, "icon_music_off", rgb(0x8a9bb0), [](Canvas& c) {
        glyphPart(c, note());
        c.fillOutlined(slash({20, 18}, {60, 58}), rgb(0xff4b5c), kInk, 3.0f);
    });
    icon(out, "icon_shield", rgb(0x2fc4b2), [](Canvas& c) {
        shieldGlyph(c, {40, 38}, 17.0f, kWhite, rgb(0xbfe8ff), 3.0f);
        c.fillOutlined(star({40, 38}, 7.5f, 3.3f), rgb(0xffd23a), kInk, 1.6f);
    });
    icon(out, "icon_restart", rgb(0xffa726), [](Canvas& c) {
        const Vec2 centre{40, 38};
        const float a0 = -kPi * 0.35f, a1 = kPi * 1.25f;
        const Vec2 end = centre + Vec2{std::cos(a0), std::sin(a0)} * 14.0f;
        // the arc runs clockwise from a0; the arrow head at a0 points back against that direction
        const Vec2 back{std::sin(a0), -std::cos(a0)};
        const Vec2 radial{std::cos(a0), std::sin(a0)};
        const Shape head =
            grown(polygon({end + radial * 8.0f, end - radial * 8.0f, end + back * 9.0f}), 1.0f);
        // Starting 0.25 radians late shortens the stroke by 3.5 pixels at radius 14, about its
        // half-width of 3.6, so the round cap ends near the base of the head instead of bulging
        // out beside its point.
        glyphPart(c, unite(polyline(arcPoints(centre, 14.0f, a0 + 0.25f, a1, 24), 3.6f), head));
    });
    icon(out, "icon_menu", pink, [](Canvas& c) {
        glyphPart(c, uniteAll({capsule({26, 27}, {54, 27}, 3.5f), capsule({26, 38}, {54, 38}, 3.5f),
                               capsule({26, 49}, {54, 49}, 3.5f)}));
    });
}

void loading(Output& out) {
    Strip s(8, 64, 64);
    const Color head = rgb(0xff8f2e), tail = rgb(0xffd23a);
    for (int i = 0; i < 8; ++i) {
        Canvas& c = s.frame(i);
        for (int k = 0; k < 8; ++k) {
            // Adding 8 keeps the remainder from going negative: in frame 0, dot 3 gets age 5. The
            // dot with k equal to i leads and the next one round is the oldest, so the bright dot
            // moves clockwise one place a frame and frame 7 runs smoothly into frame 0.
            const int age = (i - k + 8) % 8;  // 0 = the leading dot
            const float a = -kPi / 2 + static_cast<float>(k) * 2 * kPi / 8;
            const Vec2 p = Vec2{32, 32} + Vec2{std::cos(a), std::sin(a)} * 21.0f;
            const float t = static_cast<float>(age) / 7.0f;
            c.fillOutlined(circle(p, 6.5f - 3.5f * t), mix(head, mix(tail, kWhite, 0.5f), t), kInk, 2.0f);
        }
    }
    out.add("loading", s);
}

void white(Output& out) {
    Canvas c(8, 8);
    // With radius 0 each pixel centre lies at least half a pixel inside, so coverage is 1 and the
    // edges stay fully opaque.
    c.fill(roundRect({0, 0, 8, 8}, 0), kWhite);
    out.add("white", c);
}

}  // namespace

void drawInterface(Output& out) {
    button(out, false);
    button(out, true);
    panel(out);
    icons(out);
    loading(out);
    white(out);
}

}  // namespace artgen
