// On-screen indicators: lives, coins, the baby companion, the shield and its bubble.
#include <vector>

#include "Art.h"
#include "Style.h"

namespace artgen {

// Draws the small status pictures and adds each to the output under its own name: five single
// images and heart_loss, a six-frame strip. drawIndicators calls one function per picture; they
// share no state, and each works on its own canvas in pixel coordinates. The shield shape is
// separate and visible outside this group of helpers, taking its centre, size, colours and line
// width from the caller. Its proportions scale with size, but the outline width does not.
void shieldGlyph(Canvas& c, Vec2 centre, float size, Color fill, Color rim, float line) {
    // Flat top with rounded corners, sides curving in to a point at the bottom.
    const Vec2 tl = centre + Vec2{-size, -size * 0.95f}, tr = centre + Vec2{size, -size * 0.95f};
    // The points must be pushed in order around the outline: down the right side, up the left,
    // then back along the top. Each curve starts where the previous one ends.
    std::vector<Vec2> pts;
    for (Vec2 p : bezier(tr, tr + Vec2{0, size * 1.0f}, centre + Vec2{size * 0.7f, size * 0.8f},
                         centre + Vec2{0, size * 1.12f}, 16))
        pts.push_back(p);
    for (Vec2 p : bezier(centre + Vec2{0, size * 1.12f}, centre + Vec2{-size * 0.7f, size * 0.8f},
                         tl + Vec2{0, size * 1.0f}, tl, 16))
        pts.push_back(p);
    // a slight upward bulge along the top edge
    for (Vec2 p : bezier(tl, centre + Vec2{-size * 0.4f, -size * 1.1f},
                         centre + Vec2{size * 0.4f, -size * 1.1f}, tr, 10))
        pts.push_back(p);
    const Shape shield = grown(polygon(pts), size * 0.06f);
    c.fillOutlined(
        shield,
        linear(centre + Vec2{0, -size}, mix(fill, kWhite, 0.3f), centre + Vec2{0, size}, scaled(fill, 0.8f)),
        kInk, line);
    // Subtracting a shrunken copy leaves a rim 0.16 of the size wide, about 3.8 pixels at size 24.
    c.fill(subtract(shield, grown(shield, -size * 0.16f)), rim);
    // Only the half left of the centre is kept, giving the shield a lighter side.
    c.fill(intersect(grown(shield, -size * 0.16f), halfPlane(centre, {1, 0})), withAlpha(kWhite, 0.18f));
}

namespace {

// The heart's centre in its 64 px frame, shared by the indicator and its breaking effect.
constexpr float kHeartCentreY = 25.0f;

void heart(Output& out) {
    Canvas c(64, 64);
    // Centred top to bottom (the lobes reach 16 px above the centre, the tip 31 px below it), so
    // the tip and its outline stay inside the frame.
    const Shape h = heartShape({32, kHeartCentreY}, 26.0f);
    part(c, h, linear({0, 2}, rgb(0xff6b7d), {0, 52}, rgb(0xd81f3c)), 3.0f);
    shadeInside(c, h, withAlpha(rgb(0x8a0f25), 0.3f), 4.0f);
    c.fill(transformed(ellipse({0, 0}, 7.0f, 4.2f), Affine::translate(19, 13) * Affine::rotate(-0.7f)),
           withAlpha(kWhite, 0.75f));
    c.fill(circle({29, 9}, 2.2f), withAlpha(kWhite, 0.75f));
    out.add("heart", c);
}

void heartLoss(Output& out) {
    Strip s(6, 64, 64);
    // Where the heart indicator is, so that the effect breaks it in place.
    const Vec2 centre{32, kHeartCentreY};
    const Shape h = heartShape(centre, 26.0f);
    // zig-zag crack from the top dip down to the point
    const std::vector<Vec2> crack = {{31, 8}, {35, 14}, {28, 22}, {36, 31}, {30, 40}, {32, 54}};
    std::vector<Vec2> leftSide = crack;
    leftSide.push_back({-10, 70});
    leftSide.push_back({-10, -10});
    const Shape left = intersect(h, polygon(leftSide));
    const Shape right = subtract(h, polygon(leftSide));
    const Paint red = linear({0, 2}, rgb(0xff6b7d), {0, 52}, rgb(0xd81f3c));
    for (int i = 0; i < 6; ++i) {
        Canvas& c = s.frame(i);
        if (i == 0) {
            part(c, h, red, 3.0f);
            c.fill(
                transformed(ellipse({0, 0}, 7.0f, 4.2f), Affine::translate(19, 13) * Affine::rotate(-0.7f)),
                withAlpha(kWhite, 0.75f));
            continue;
        }
        if (i == 1) {
            part(c, h, red, 3.0f);
            c.fill(polyline(crack, 1.6f), kInk);
            continue;
        }
        const float t = static_cast<float>(i - 1) / 4.0f;  // 0.25 .. 1
        const float apart = 1.5f + 4.0f * t;
        const float drop = 6.0f * t * t;
        const float spin = 0.5f * t;
        const float shrink = 1.0f - 0.3f * t;
        // drawn whole first and faded afterwards, so outlines don't show through the translucent fills
        Canvas pieces(64, 64);
        const Vec2 lc{20, 24}, rc{44, 24};
        {
            TransformScope m(pieces, Affine::translate(-apart, drop) *
                                         Affine::scaleAbout(lc, shrink, shrink) *
                                         Affine::rotateAbout(lc, -spin));
            part(pieces, left, red, 3.0f);
        }
        {
            TransformScope m(pieces, Affine::translate(apart, drop) * Affine::scaleAbout(rc, shrink, shrink) *
                                         Affine::rotateAbout(rc, spin));
            part(pieces, right, red, 3.0f);
        }
        // small sparks flying off
        for (int k = 0; k < 4; ++k) {
            const float a = -kPi / 2 + (static_cast<float>(k) - 1.5f) * 0.7f;
            const Vec2 p = centre + Vec2{std::cos(a), std::sin(a)} * (10.0f + 8.0f * t);
            pieces.fillOutlined(star(p, 4.0f - 1.5f * t, 1.7f - 0.5f * t), rgb(0xffd23a), kInk, 1.0f);
        }
        c.blit(pieces, i * 64, 0, 1.0f - 0.8f * t * t);
    }
    out.add("heart_loss", s);
}

void coinIndicator(Output& out) {
    Canvas c(64, 64);
    coinArt(c, {32, 32}, 26.0f, 0.0f, 3.0f);
    out.add("coin_ui", c);
}

void babyIcon(Output& out) {
    Canvas c(64, 64);
    {
        // The head is drawn around (0, 0), so it is scaled there first and then moved into place.
        TransformScope t(c, Affine::translate(30, 37) * Affine::scale(1.45f, 1.45f));
        babyHeadArt(c, {0, 0}, BabyFace::Happy, 1.8f);
    }
    out.add("baby", c);
}

void shieldIndicator(Output& out) {
    Canvas c(64, 64);
    shieldGlyph(c, {32, 31}, 24.0f, rgb(0x3aa8ff), rgb(0xbfe8ff), 3.0f);
    c.fillOutlined(star({32, 31}, 10.0f, 4.4f), rgb(0xffd23a), kInk, 2.0f);
    out.add("shield_icon", c);
}

void shieldBubble(Output& out) {
    Canvas c(128, 128);
    const Vec2 centre{64, 64};
    // Opacity rises with the cube of the distance, from 0.06 at the centre through about 0.11
    // halfway to 0.48 at the edge, which keeps the middle clear.
    c.fill(circle(centre, 60.0f), [centre](Vec2 p) {
        const float t = length(p - centre) / 60.0f;
        return withAlpha(mix(rgb(0xbff3ff), rgb(0x5fd0ff), t), 0.06f + 0.42f * t * t * t);
    });
    c.fill(ring(centre, 59.0f, 2.0f), withAlpha(rgb(0x8fe6ff), 0.85f));
    c.fill(ring(centre, 61.5f, 1.0f), withAlpha(rgb(0x2a7fc0), 0.5f));
    // With y down, this arc lies at the upper left; the fainter one below lies opposite, at the
    // lower right.
    c.fill(polyline(arcPoints(centre, 50.0f, kPi * 1.08f, kPi * 1.42f, 16), 4.0f), withAlpha(kWhite, 0.75f));
    c.fill(circle(centre + Vec2{-18, -45}, 3.5f), withAlpha(kWhite, 0.8f));
    c.fill(polyline(arcPoints(centre, 52.0f, kPi * 0.15f, kPi * 0.35f, 8), 2.0f), withAlpha(kWhite, 0.4f));
    out.add("shield_bubble", c);
}

}  // namespace

void drawIndicators(Output& out) {
    heart(out);
    coinIndicator(out);
    babyIcon(out);
    shieldIndicator(out);
    heartLoss(out);
    shieldBubble(out);
}

}  // namespace artgen
