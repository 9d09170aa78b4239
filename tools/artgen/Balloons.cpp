// Party balloons for the backdrop: an 8-frame loop of a gentle bob and sway on a string.
#include <string>

#include "Art.h"
#include "Style.h"

namespace artgen {
namespace {

// Draws one balloon in a given colour as a strip of eight frames; drawBalloons calls it once for
// each colour. Position, tilt and string all come from sines of one phase, which makes the last
// frame lead back into the first. The string is painted first in plain frame coordinates, then the
// balloon in a scope turned about its centre.
void balloon(Output& out, const std::string& name, Color colour) {
    Strip s(8, 64, 128);
    const Vec2 anchor{32, 126};
    for (int i = 0; i < 8; ++i) {
        Canvas& c = s.frame(i);
        const float phi = 2 * kPi * static_cast<float>(i) / 8.0f;
        const float sway = std::sin(phi + 1.0f);
        const Vec2 centre{32.0f + 3.5f * sway, 37.0f + 2.5f * std::sin(phi)};
        const float tilt = -0.09f * sway;
        // The string is drawn outside the turned scope, so its upper end has to be turned by hand
        // with the same centre and tilt. The 30.5 falls inside the knot drawn from 27.5 to 32.5
        // below the centre; moving one means moving the other.
        const Vec2 knot = centre + rotate({0, 30.5f}, tilt);
        // string first, so the knot covers its end
        const auto string = bezier(knot, knot + Vec2{-6.0f * std::sin(phi + 2.0f), 28},
                                   anchor + Vec2{6.0f * std::sin(phi + 2.6f), -34}, anchor, 24);
        c.fill(polyline(string, 1.6f), withAlpha(kInk, 0.9f));
        c.fill(polyline(string, 0.7f), rgb(0xf4efe6));
        TransformScope t(c, Affine::rotateAbout(centre, tilt));
        const Shape body = smoothUnite(
            ellipse(centre, 22.0f, 26.0f),
            polygon({centre + Vec2{-11, 17}, centre + Vec2{11, 17}, centre + Vec2{0, 28.5f}}), 6.0f);
        part(c, body,
             radial(centre + Vec2{-8, -12}, 44.0f, mix(colour, kWhite, 0.35f), scaled(colour, 0.78f)), 2.4f);
        shadeInside(c, body, withAlpha(scaled(colour, 0.6f), 0.35f), 4.0f);
        part(c, polygon({centre + Vec2{-4.5f, 32.5f}, centre + Vec2{4.5f, 32.5f}, centre + Vec2{0, 27.5f}}),
             scaled(colour, 0.8f), 1.8f);
        c.fill(transformed(ellipse({0, 0}, 4.2f, 8.5f),
                           Affine::translate(centre + Vec2{-10, -10}) * Affine::rotate(0.45f)),
               withAlpha(kWhite, 0.75f));
        c.fill(circle(centre + Vec2{-4.5f, -19.5f}, 2.0f), withAlpha(kWhite, 0.75f));
    }
    out.add(name, s);
}

}  // namespace

void drawBalloons(Output& out) {
    balloon(out, "balloon_red", rgb(0xff4b5c));
    balloon(out, "balloon_yellow", rgb(0xffcf2e));
    balloon(out, "balloon_blue", rgb(0x3aa0ff));
}

}  // namespace artgen
