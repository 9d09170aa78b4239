// The shared look of every picture: one outline colour, line widths and a few drawing habits.
#pragma once

#include "Raster.h"

namespace artgen {

// Dark plum-brown ink used for every outline.
inline const Color kInk = rgb(0x2a1c34);
inline const Color kWhite = rgb(0xffffff);
// Outline width for sprites drawn at 96 px frames; bigger pictures use thicker lines.
constexpr float kLine = 2.2f;

// Fills a shape with the standard outline.
inline void part(Canvas& c, const Shape& s, Color fill, float line = kLine) {
    c.fillOutlined(s, fill, kInk, line);
}
inline void part(Canvas& c, const Shape& s, const Paint& fill, float line = kLine) {
    c.fillOutlined(s, fill, kInk, line);
}

// Paints the rim of the shape that faces away from the light (light comes from the upper left).
inline void shadeInside(Canvas& c, const Shape& s, Color shadow, float depth) {
    c.fill(subtract(s, translated(s, {-depth, -depth})), shadow);
}

// A shiny black oval eye with a white glint.
inline void cartoonEye(Canvas& c, Vec2 centre, float rx, float ry) {
    c.fill(ellipse(centre, rx, ry), kInk);
    c.fill(circle(centre + Vec2{rx * 0.3f, -ry * 0.4f}, std::max(0.8f, rx * 0.42f)), kWhite);
}

// A five-pointed star (point up) as a polygon.
inline Shape star(Vec2 c, float outer, float inner, float rotation = 0.0f) {
    std::vector<Vec2> pts;
    for (int i = 0; i < 10; ++i) {
        const float a = -kPi / 2 + rotation + static_cast<float>(i) * kPi / 5;
        const float r = (i % 2 == 0) ? outer : inner;
        pts.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return polygon(pts);
}

// The heart outline used by the life indicators, centred on c, about 2*size wide.
inline Shape heartShape(Vec2 c, float size) {
    std::vector<Vec2> pts;
    constexpr int kSteps = 96;
    for (int i = 0; i < kSteps; ++i) {
        const float t = 2 * kPi * static_cast<float>(i) / kSteps;
        const float s = std::sin(t);
        const float x = 16 * s * s * s;
        const float y = -(13 * std::cos(t) - 5 * std::cos(2 * t) - 2 * std::cos(3 * t) - std::cos(4 * t));
        pts.push_back({c.x + x * size / 16.0f, c.y + (y + 2.0f) * size / 16.0f});
    }
    return polygon(pts);
}

}  // namespace artgen
