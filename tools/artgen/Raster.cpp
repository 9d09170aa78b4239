/*
 * Draws anti-aliased pictures in software. A shape is a signed distance function, negative inside,
 * with a bounding box; combinators wrap the functions of other shapes, and a paint maps a point to
 * a colour. Canvas::fill() and fillOutlined() send a shape through raster(), which walks the
 * pixels of the clipped box, maps each centre back to local coordinates and passes on the distance
 * that becomes coverage for composite(). Pixels are stored with colour multiplied by alpha, while
 * pixel(), setPixel() and rgba8() deal in plain colours. y points down, so growing angles turn
 * clockwise.
 */
#include "Raster.h"

#include <algorithm>
#include <limits>

namespace artgen {

float clamp01(float v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

float smoothstep(float e0, float e1, float x) {
    const float t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

// hex is 0xRRGGBB: 0xffc857 becomes about 1.0, 0.784 and 0.341.
Color rgb(std::uint32_t hex, float alpha) {
    return {static_cast<float>((hex >> 16) & 0xff) / 255.0f, static_cast<float>((hex >> 8) & 0xff) / 255.0f,
            static_cast<float>(hex & 0xff) / 255.0f, alpha};
}

// t isn't clamped, so values outside 0..1 overshoot; alpha is mixed too.
Color mix(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

Color scaled(Color c, float k) {
    return {clamp01(c.r * k), clamp01(c.g * k), clamp01(c.b * k), c.a};
}

Color withAlpha(Color c, float a) {
    return {c.r, c.g, c.b, a};
}

Affine Affine::rotate(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return {c, s, -s, c, 0, 0};
}

Affine Affine::rotateAbout(Vec2 pivot, float angle) {
    return translate(pivot) * rotate(angle) * translate(-pivot);
}

Affine Affine::scaleAbout(Vec2 pivot, float sx, float sy) {
    return translate(pivot) * scale(sx, sy) * translate(-pivot);
}

// A flat matrix with determinant 0 gives a zero inverse, sending each point to the origin instead
// of dividing by zero.
Affine Affine::inverse() const {
    const float det = a * d - b * c;
    const float id = det == 0.0f ? 0.0f : 1.0f / det;
    Affine r;
    r.a = d * id;
    r.b = -b * id;
    r.c = -c * id;
    r.d = a * id;
    // The new offset uses the inverted entries above, so they have to be set first.
    r.tx = -(r.a * tx + r.c * ty);
    r.ty = -(r.b * tx + r.d * ty);
    return r;
}

// m * o applies o first, then m. Doubling and then moving by 5 takes x 1 to 7; the other order
// gives 12.
Affine operator*(const Affine& m, const Affine& o) {
    Affine r;
    r.a = m.a * o.a + m.c * o.b;
    r.b = m.b * o.a + m.d * o.b;
    r.c = m.a * o.c + m.c * o.d;
    r.d = m.b * o.c + m.d * o.d;
    r.tx = m.a * o.tx + m.c * o.ty + m.tx;
    r.ty = m.b * o.tx + m.d * o.ty + m.ty;
    return r;
}

Rect Rect::united(const Rect& o) const {
    return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
}

// Rectangles that don't meet give one with x0 above x1 or y0 above y1; raster() stops on such an
// empty box.
Rect Rect::intersected(const Rect& o) const {
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
}

// The result stays axis-aligned by enclosing the four moved corners, so a turned box grows: a unit
// square at 45 degrees becomes about 1.41 wide.
Rect Rect::transformed(const Affine& m) const {
    const Vec2 corners[4] = {m.apply({x0, y0}), m.apply({x1, y0}), m.apply({x0, y1}), m.apply({x1, y1})};
    Rect r{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (const Vec2& p : corners) {
        r.x0 = std::min(r.x0, p.x);
        r.y0 = std::min(r.y0, p.y);
        r.x1 = std::max(r.x1, p.x);
        r.y1 = std::max(r.y1, p.y);
    }
    return r;
}

// ---- shapes -------------------------------------------------------------------------------------------

Shape circle(Vec2 c, float r) {
    return {[c, r](Vec2 p) { return length(p - c) - r; }, {c.x - r, c.y - r, c.x + r, c.y + r}};
}

Shape ellipse(Vec2 c, float rx, float ry) {
    // A close approximation of the Euclidean distance that is exact on the boundary, which is what the
    // anti-aliasing and outlines need.
    return {[c, rx, ry](Vec2 p) {
                const Vec2 q = p - c;
                // k0 is 1 on the boundary. For radii 10 and 5 and a point 12 to the right, k0 is
                // 1.2 and k1 is 0.12, so the result is 1.2 * 0.2 / 0.12 = 2.
                const float k0 = length({q.x / rx, q.y / ry});
                const float k1 = length({q.x / (rx * rx), q.y / (ry * ry)});
                // The centre would divide 0 by 0; its nearest edge is the smaller radius away.
                if (k1 == 0.0f) return -std::min(rx, ry);
                return k0 * (k0 - 1.0f) / k1;
            },
            {c.x - rx, c.y - ry, c.x + rx, c.y + ry}};
}

Shape roundRect(Rect r, float radius) {
    const Vec2 centre{(r.x0 + r.x1) * 0.5f, (r.y0 + r.y1) * 0.5f};
    const Vec2 half{(r.x1 - r.x0) * 0.5f, (r.y1 - r.y0) * 0.5f};
    // A radius beyond half the shorter side is cut down, which gives rounded ends instead of a
    // broken shape.
    radius = std::min({radius, half.x, half.y});
    return {[centre, half, radius](Vec2 p) {
                // fabs folds the four quadrants into one, measured from the centre of the corner's
                // arc. For a 10 by 10 square with radius 2, the middle gives q = -3 on both axes
                // and a distance of -5.
                const Vec2 q{std::fabs(p.x - centre.x) - half.x + radius,
                             std::fabs(p.y - centre.y) - half.y + radius};
                const Vec2 outside{std::max(q.x, 0.0f), std::max(q.y, 0.0f)};
                return length(outside) + std::min(std::max(q.x, q.y), 0.0f) - radius;
            },
            r};
}

// Needs at least one point. The outline closes itself from the last point to the first, and either
// winding direction works.
Shape polygon(std::vector<Vec2> points) {
    Rect b{points[0].x, points[0].y, points[0].x, points[0].y};
    for (const Vec2& p : points)
        b = b.united({p.x, p.y, p.x, p.y});
    return {[pts = std::move(points)](Vec2 p) {
                float d = dot(p - pts[0], p - pts[0]);
                float sign = 1.0f;
                const std::size_t n = pts.size();
                for (std::size_t i = 0, j = n - 1; i < n; j = i, ++i) {
                    const Vec2 e = pts[j] - pts[i];
                    const Vec2 w = p - pts[i];
                    const float ee = dot(e, e);
                    const float h = ee > 0.0f ? clamp01(dot(w, e) / ee) : 0.0f;
                    const Vec2 q = w - e * h;
                    d = std::min(d, dot(q, q));
                    // Crossing test with one end of the edge included and the other not, so a
                    // level ray through a corner isn't counted twice. Each crossing flips the
                    // sign, and an odd count leaves it negative, meaning inside.
                    const bool c1 = p.y >= pts[i].y;
                    const bool c2 = p.y < pts[j].y;
                    const bool c3 = e.x * w.y > e.y * w.x;
                    if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) sign = -sign;
                }
                return sign * std::sqrt(d);
            },
            b};
}

namespace {
float segmentDistance(Vec2 p, Vec2 a, Vec2 b, float* along) {
    const Vec2 pa = p - a, ba = b - a;
    const float bb = dot(ba, ba);
    // Clamping h makes the distance run to an end point when p lies beyond the segment; when a
    // equals b it's the distance to that point.
    const float h = bb > 0.0f ? clamp01(dot(pa, ba) / bb) : 0.0f;
    if (along) *along = h;
    return length(pa - ba * h);
}
}  // namespace

Shape capsule(Vec2 a, Vec2 b, float r) {
    return {[a, b, r](Vec2 p) { return segmentDistance(p, a, b, nullptr) - r; },
            Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)}.grown(r)};
}

Shape taperedCapsule(Vec2 a, Vec2 b, float ra, float rb) {
    return {[a, b, ra, rb](Vec2 p) {
                float h = 0.0f;
                const float d = segmentDistance(p, a, b, &h);
                // The radius is taken at the nearest point of the axis: going from 7 to 4, it's
                // 5.5 halfway along.
                return d - (ra + (rb - ra) * h);
            },
            Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)}.grown(
                std::max(ra, rb))};
}

Shape polyline(std::vector<Vec2> points, float halfWidth) {
    Rect b{points[0].x, points[0].y, points[0].x, points[0].y};
    for (const Vec2& p : points)
        b = b.united({p.x, p.y, p.x, p.y});
    return {[pts = std::move(points), halfWidth](Vec2 p) {
                float d = std::numeric_limits<float>::max();
                // A lone point has no segments and becomes a dot. The list can't be empty, and
                // unlike polygon() the ends aren't joined.
                if (pts.size() == 1) return length(p - pts[0]) - halfWidth;
                for (std::size_t i = 1; i < pts.size(); ++i)
                    d = std::min(d, segmentDistance(p, pts[i - 1], pts[i], nullptr));
                return d - halfWidth;
            },
            b.grown(halfWidth)};
}

Shape ring(Vec2 c, float r, float halfWidth) {
    return {[c, r, halfWidth](Vec2 p) { return std::fabs(length(p - c) - r) - halfWidth; },
            Rect{c.x - r, c.y - r, c.x + r, c.y + r}.grown(halfWidth)};
}

// n points out of the kept side and can't be zero; it's normalised so that the result is a true
// distance. The bounds are infinite, so intersect with a bounded shape to limit the work.
Shape halfPlane(Vec2 p, Vec2 n) {
    const float len = length(n);
    const Vec2 u = n * (1.0f / len);
    return {[p, u](Vec2 q) { return dot(q - p, u); }, Rect::everything()};
}

Shape stripes(Vec2 origin, Vec2 dir, float period, float width) {
    const Vec2 u = dir * (1.0f / length(dir));
    return {[origin, u, period, width](Vec2 q) {
                const float t = dot(q - origin, u) / period;
                // With period 26 and width 3 from y 0, a point at y 80 is 2 from the band at 78,
                // so the result is 2 - 1.5 = 0.5, just outside.
                const float f = t - std::floor(t + 0.5f);  // -0.5 .. 0.5, 0 at a band centre
                return std::fabs(f) * period - width * 0.5f;
            },
            Rect::everything()};
}

Shape unite(Shape a, Shape b) {
    const Rect r = a.bounds.united(b.bounds);
    return {[sa = std::move(a.sdf), sb = std::move(b.sdf)](Vec2 p) { return std::min(sa(p), sb(p)); }, r};
}

// Takes at least one shape, since the bounds start from the first.
Shape uniteAll(std::vector<Shape> shapes) {
    Rect r = shapes[0].bounds;
    std::vector<Sdf> fns;
    for (Shape& s : shapes) {
        r = r.united(s.bounds);
        fns.push_back(std::move(s.sdf));
    }
    return {[fns = std::move(fns)](Vec2 p) {
                float d = std::numeric_limits<float>::max();
                for (const Sdf& f : fns)
                    d = std::min(d, f(p));
                return d;
            },
            r};
}

// Where both distances are equal the result lies k / 4 below them, which fills the joint; once
// they differ by k or more it's the plain minimum. k can't be zero.
Shape smoothUnite(Shape a, Shape b, float k) {
    const Rect r = a.bounds.united(b.bounds).grown(k);
    return {[sa = std::move(a.sdf), sb = std::move(b.sdf), k](Vec2 p) {
                const float d1 = sa(p), d2 = sb(p);
                const float h = clamp01(0.5f + 0.5f * (d2 - d1) / k);
                return d2 + (d1 - d2) * h - k * h * (1.0f - h);
            },
            r};
}

Shape intersect(Shape a, Shape b) {
    const Rect r = a.bounds.intersected(b.bounds);
    return {[sa = std::move(a.sdf), sb = std::move(b.sdf)](Vec2 p) { return std::max(sa(p), sb(p)); }, r};
}

Shape subtract(Shape a, Shape b) {
    const Rect r = a.bounds;
    return {[sa = std::move(a.sdf), sb = std::move(b.sdf)](Vec2 p) { return std::max(sa(p), -sb(p)); }, r};
}

// Moving the zero line outward rounds convex corners. A negative amount shrinks the shape but
// leaves the bounds as they were, which are then merely wider than needed.
Shape grown(Shape a, float by) {
    const Rect r = a.bounds.grown(std::max(by, 0.0f));
    return {[sa = std::move(a.sdf), by](Vec2 p) { return sa(p) - by; }, r};
}

Shape transformed(Shape a, const Affine& m) {
    const Affine inv = m.inverse();
    // Points go back through the inverse, so the distance comes out in the old units and has to be
    // scaled again: 3 becomes 6 under a uniform doubling.
    const float s = m.lengthScale();
    const Rect r = a.bounds.transformed(m);
    return {[sa = std::move(a.sdf), inv, s](Vec2 p) { return sa(inv.apply(p)) * s; }, r};
}

Shape translated(Shape a, Vec2 by) {
    return transformed(std::move(a), Affine::translate(by));
}

// Returns segments + 1 points with both ends included; segments has to be above zero.
std::vector<Vec2> bezier(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, int segments) {
    std::vector<Vec2> out;
    for (int i = 0; i <= segments; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(segments);
        const float u = 1.0f - t;
        out.push_back(p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t));
    }
    return out;
}

std::vector<Vec2> arcPoints(Vec2 c, float r, float a0, float a1, int segments) {
    std::vector<Vec2> out;
    for (int i = 0; i <= segments; ++i) {
        const float a = a0 + (a1 - a0) * static_cast<float>(i) / static_cast<float>(segments);
        out.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return out;
}

// ---- paints -------------------------------------------------------------------------------------------

Paint solid(Color c) {
    return [c](Vec2) { return c; };
}

Paint linear(Vec2 p0, Color c0, Vec2 p1, Color c1) {
    return linearStops(p0, p1, {{0.0f, c0}, {1.0f, c1}});
}

// stops needs at least one entry, in ascending order, as the first one at or past t ends the
// search. Equal end points give no direction, so t stays 0 and the first colour is used.
Paint linearStops(Vec2 p0, Vec2 p1, std::vector<std::pair<float, Color>> stops) {
    const Vec2 dir = p1 - p0;
    const float dd = dot(dir, dir);
    return [p0, dir, dd, stops = std::move(stops)](Vec2 p) {
        const float t = dd > 0.0f ? clamp01(dot(p - p0, dir) / dd) : 0.0f;
        if (t <= stops.front().first) return stops.front().second;
        for (std::size_t i = 1; i < stops.size(); ++i) {
            if (t <= stops[i].first) {
                const float span = stops[i].first - stops[i - 1].first;
                const float k = span > 0.0f ? (t - stops[i - 1].first) / span : 1.0f;
                return mix(stops[i - 1].second, stops[i].second, k);
            }
        }
        return stops.back().second;
    };
}

Paint radial(Vec2 centre, float radius, Color inner, Color outer) {
    return [centre, radius, inner, outer](Vec2 p) {
        return mix(inner, outer, clamp01(length(p - centre) / radius));
    };
}

// ---- canvas -------------------------------------------------------------------------------------------

Canvas::Canvas(int width, int height)
    : width_(width),
      height_(height),
      px_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), Color{0, 0, 0, 0}),
      clip_{0, 0, static_cast<float>(width), static_cast<float>(height)} {}

// Calls perPixel for the pixels near the shape, with the distance in canvas pixels. The box is
// grown by the outline width plus 1.5 for soft edges, then cut to the clip and the canvas, which
// keeps composite() inside px_.
template <typename Fn>
void Canvas::raster(const Shape& s, float growPx, Fn&& perPixel) {
    const Affine inv = transform_.inverse();
    const float scale = transform_.lengthScale();
    Rect box = s.bounds.transformed(transform_).grown(growPx + 1.5f);
    box = box.intersected(clip_).intersected({0, 0, static_cast<float>(width_), static_cast<float>(height_)});
    if (box.empty()) return;
    const int x0 = static_cast<int>(std::floor(box.x0)), x1 = static_cast<int>(std::ceil(box.x1));
    const int y0 = static_cast<int>(std::floor(box.y0)), y1 = static_cast<int>(std::ceil(box.y1));
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const Vec2 local = inv.apply({static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f});
            perPixel(x, y, local, s.sdf(local) * scale);
        }
    }
}

// Source-over on premultiplied colours: half-opaque white on an empty pixel is stored as 0.5 in
// all four channels.
void Canvas::composite(int x, int y, Color c, float coverage) {
    const float a = c.a * coverage * opacity_;
    if (a <= 0.0f) return;
    Color& d =
        px_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
    const float k = 1.0f - a;
    d.r = c.r * a + d.r * k;
    d.g = c.g * a + d.g * k;
    d.b = c.b * a + d.b * k;
    d.a = a + d.a * k;
}

void Canvas::fill(const Shape& s, const Paint& p) {
    raster(s, 0.0f, [&](int x, int y, Vec2 local, float d) {
        // Coverage falls from 1 at half a pixel inside the edge to 0 at half a pixel outside, so a
        // centre right on it gets 0.5.
        const float cov = clamp01(0.5f - d);
        if (cov > 0.0f) composite(x, y, p(local), cov);
    });
}

void Canvas::fill(const Shape& s, Color c) {
    fill(s, solid(c));
}

void Canvas::fillOutlined(const Shape& s, const Paint& p, Color outline, float widthPx) {
    raster(s, widthPx, [&](int x, int y, Vec2 local, float d) {
        // The outline grows outward by widthPx canvas pixels, whatever the transform. It's laid
        // under the whole shape with the fill on top, so the soft inner edge blends with ink and
        // not the background; a translucent fill lets the outline colour through.
        const float outer = clamp01(0.5f - (d - widthPx));
        if (outer <= 0.0f) return;
        composite(x, y, outline, outer);
        const float cov = clamp01(0.5f - d);
        if (cov > 0.0f) composite(x, y, p(local), cov);
    });
}

void Canvas::fillOutlined(const Shape& s, Color c, Color outline, float widthPx) {
    fillOutlined(s, solid(c), outline, widthPx);
}

// Works in whole canvas pixels: transform_ and opacity_ aren't used, only the clip and the opacity
// argument.
void Canvas::blit(const Canvas& src, int dx, int dy, float opacity) {
    const Rect area = clip_.intersected({0, 0, static_cast<float>(width_), static_cast<float>(height_)});
    for (int y = 0; y < src.height_; ++y) {
        const int ty = y + dy;
        if (static_cast<float>(ty) < area.y0 || static_cast<float>(ty) >= area.y1) continue;
        for (int x = 0; x < src.width_; ++x) {
            const int tx = x + dx;
            if (static_cast<float>(tx) < area.x0 || static_cast<float>(tx) >= area.x1) continue;
            Color s = src.px_[static_cast<std::size_t>(y) * static_cast<std::size_t>(src.width_) +
                              static_cast<std::size_t>(x)];
            s = {s.r * opacity, s.g * opacity, s.b * opacity, s.a * opacity};
            Color& d = px_[static_cast<std::size_t>(ty) * static_cast<std::size_t>(width_) +
                           static_cast<std::size_t>(tx)];
            const float k = 1.0f - s.a;
            d = {s.r + d.r * k, s.g + d.g * k, s.b + d.b * k, s.a + d.a * k};
        }
    }
}

// Replaces the pixels without blending and ignores the clip; both columns have to lie on the
// canvas.
void Canvas::copyColumn(int from, int to) {
    for (int y = 0; y < height_; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
        px_[row + static_cast<std::size_t>(to)] = px_[row + static_cast<std::size_t>(from)];
    }
}

// The bounds are inclusive, so a single pixel gives x0 equal to x1. The outputs are left unset
// when it returns false, so callers have to check the result first.
bool Canvas::opaqueBounds(float minAlpha, int* x0, int* y0, int* x1, int* y1) const {
    bool any = false;
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            if (px_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                    static_cast<std::size_t>(x)]
                    .a < minAlpha)
                continue;
            if (!any) {
                *x0 = *x1 = x;
                *y0 = *y1 = y;
                any = true;
            }
            *x0 = std::min(*x0, x);
            *x1 = std::max(*x1, x);
            *y0 = std::min(*y0, y);
            *y1 = std::max(*y1, y);
        }
    }
    return any;
}

// Undoes the premultiplication; an empty pixel has no colour to recover and comes back as clear
// black.
Color Canvas::pixel(int x, int y) const {
    const Color c =
        px_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
    if (c.a <= 0.0f) return {0, 0, 0, 0};
    return {c.r / c.a, c.g / c.a, c.b / c.a, c.a};
}

// Overwrites instead of blending, and ignores clip and opacity.
void Canvas::setPixel(int x, int y, Color s) {
    px_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] = {
        s.r * s.a, s.g * s.a, s.b * s.a, s.a};
}

std::vector<std::uint8_t> Canvas::rgba8() const {
    std::vector<std::uint8_t> out(px_.size() * 4);
    auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(clamp01(v) * 255.0f)); };
    for (std::size_t i = 0; i < px_.size(); ++i) {
        const Color& c = px_[i];
        const std::uint8_t a = byte(c.a);
        // Alpha that rounds to 0 is written as clear black, which also avoids a division by zero
        // below.
        if (a == 0) {
            out[i * 4 + 0] = out[i * 4 + 1] = out[i * 4 + 2] = out[i * 4 + 3] = 0;
            continue;
        }
        out[i * 4 + 0] = byte(c.r / c.a);
        out[i * 4 + 1] = byte(c.g / c.a);
        out[i * 4 + 2] = byte(c.b / c.a);
        out[i * 4 + 3] = a;
    }
    return out;
}

// ---- random -------------------------------------------------------------------------------------------

std::uint64_t Rng::next() {
    // SplitMix64
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    // The state moves by a fixed step and its scrambled copy is returned, so equal starting states
    // give equal sequences.
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

float Rng::uniform(float lo, float hi) {
    // The top 24 bits fit a float exactly, so t runs from 0 to just under 1.
    const float t = static_cast<float>(next() >> 40) / static_cast<float>(1ULL << 24);
    return lo + (hi - lo) * t;
}

int Rng::range(int lo, int hiInclusive) {
    // hiInclusive must not be below lo; one less gives a span of 0 and a division by zero.
    // range(3, 3) gives 3.
    const auto span = static_cast<std::uint64_t>(hiInclusive - lo + 1);
    return lo + static_cast<int>(next() % span);
}

}  // namespace artgen
