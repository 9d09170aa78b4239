// A small software rasteriser for the generated pictures.
//
// Shapes are signed distance functions (negative inside) in a local coordinate space; the canvas maps
// them to pixels through its current affine transform and turns the distance at each pixel centre into
// coverage, which gives anti-aliased edges and cheap outlines (an outline is the same shape grown by a
// few pixels). Colours are kept premultiplied in floating point until the picture is written out.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace artgen {

constexpr float kPi = 3.14159265358979f;

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;
};

inline Vec2 operator+(Vec2 a, Vec2 b) {
    return {a.x + b.x, a.y + b.y};
}
inline Vec2 operator-(Vec2 a, Vec2 b) {
    return {a.x - b.x, a.y - b.y};
}
inline Vec2 operator-(Vec2 a) {
    return {-a.x, -a.y};
}
inline Vec2 operator*(Vec2 a, float s) {
    return {a.x * s, a.y * s};
}
inline Vec2 operator*(float s, Vec2 a) {
    return {a.x * s, a.y * s};
}
inline float dot(Vec2 a, Vec2 b) {
    return a.x * b.x + a.y * b.y;
}
inline float length(Vec2 a) {
    return std::sqrt(dot(a, a));
}
inline Vec2 lerp(Vec2 a, Vec2 b, float t) {
    return a + (b - a) * t;
}
// Unit vector for an angle measured from "straight down" (+y) towards +x; the figures use this for limbs.
inline Vec2 downAngle(float a) {
    return {std::sin(a), std::cos(a)};
}
inline Vec2 rotate(Vec2 v, float a) {
    const float c = std::cos(a), s = std::sin(a);
    return {v.x * c - v.y * s, v.x * s + v.y * c};
}

float clamp01(float v);
float smoothstep(float e0, float e1, float x);

struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;
};

Color rgb(std::uint32_t hex, float alpha = 1.0f);
Color mix(Color a, Color b, float t);
// Multiplies the colour channels (k < 1 darkens) and keeps alpha.
Color scaled(Color c, float k);
Color withAlpha(Color c, float a);

// x' = a*x + c*y + tx, y' = b*x + d*y + ty
struct Affine {
    float a = 1.0f, b = 0.0f, c = 0.0f, d = 1.0f, tx = 0.0f, ty = 0.0f;

    static Affine translate(Vec2 t) { return {1, 0, 0, 1, t.x, t.y}; }
    static Affine translate(float x, float y) { return {1, 0, 0, 1, x, y}; }
    static Affine rotate(float angle);
    static Affine rotateAbout(Vec2 pivot, float angle);
    static Affine scale(float sx, float sy) { return {sx, 0, 0, sy, 0, 0}; }
    static Affine scaleAbout(Vec2 pivot, float sx, float sy);

    Vec2 apply(Vec2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    Affine inverse() const;
    // Length scale of the transform; distances are multiplied by it (shapes are not sheared much here).
    float lengthScale() const { return std::sqrt(std::fabs(a * d - b * c)); }
};

// this * o applies o first, then this.
Affine operator*(const Affine& m, const Affine& o);

struct Rect {
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;

    static Rect everything() { return {-1e6f, -1e6f, 1e6f, 1e6f}; }
    Rect grown(float m) const { return {x0 - m, y0 - m, x1 + m, y1 + m}; }
    Rect united(const Rect& o) const;
    Rect intersected(const Rect& o) const;
    Rect transformed(const Affine& m) const;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

using Sdf = std::function<float(Vec2)>;

struct Shape {
    Sdf sdf;
    Rect bounds;
};

Shape circle(Vec2 c, float r);
Shape ellipse(Vec2 c, float rx, float ry);
Shape roundRect(Rect r, float radius);
Shape polygon(std::vector<Vec2> points);
Shape capsule(Vec2 a, Vec2 b, float r);
Shape taperedCapsule(Vec2 a, Vec2 b, float ra, float rb);
Shape polyline(std::vector<Vec2> points, float halfWidth);
Shape ring(Vec2 c, float r, float halfWidth);
// The side of the line through p where dot(q - p, n) < 0.
Shape halfPlane(Vec2 p, Vec2 n);
// Parallel bands across the plane, `width` wide every `period` along dir, one band centred on origin.
Shape stripes(Vec2 origin, Vec2 dir, float period, float width);

Shape unite(Shape a, Shape b);
Shape uniteAll(std::vector<Shape> shapes);
Shape smoothUnite(Shape a, Shape b, float k);
Shape intersect(Shape a, Shape b);
Shape subtract(Shape a, Shape b);
Shape grown(Shape a, float by);
Shape transformed(Shape a, const Affine& m);
Shape translated(Shape a, Vec2 by);

// Points along a cubic Bezier curve, end points included.
std::vector<Vec2> bezier(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, int segments);
// Points along a circular arc from angle a0 to a1 (radians, y down, 0 = +x).
std::vector<Vec2> arcPoints(Vec2 c, float r, float a0, float a1, int segments);

using Paint = std::function<Color(Vec2)>;

Paint solid(Color c);
Paint linear(Vec2 p0, Color c0, Vec2 p1, Color c1);
Paint linearStops(Vec2 p0, Vec2 p1, std::vector<std::pair<float, Color>> stops);
Paint radial(Vec2 centre, float radius, Color inner, Color outer);

class Canvas {
  public:
    Canvas(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }

    const Affine& transform() const { return transform_; }
    void setTransform(const Affine& m) { transform_ = m; }
    // Pixels outside the clip rectangle (in pixel space) are never touched.
    void setClip(const Rect& r) { clip_ = r; }
    float opacity() const { return opacity_; }
    void setOpacity(float o) { opacity_ = o; }

    void fill(const Shape& s, const Paint& p);
    void fill(const Shape& s, Color c);
    // Fills the shape and draws an outline of the given pixel width around it, outside its edge.
    void fillOutlined(const Shape& s, const Paint& p, Color outline, float widthPx);
    void fillOutlined(const Shape& s, Color c, Color outline, float widthPx);

    // The pixel box holding every pixel at least minAlpha opaque; false when there is none.
    bool opaqueBounds(float minAlpha, int* x0, int* y0, int* x1, int* y1) const;
    // Composites another canvas over this one at an integer pixel offset (no transform, clipped).
    void blit(const Canvas& src, int dx, int dy, float opacity = 1.0f);
    // Copies pixel column `from` over column `to`, used to make backdrop edges match exactly.
    void copyColumn(int from, int to);
    // Straight (not premultiplied) colour of a pixel.
    Color pixel(int x, int y) const;
    void setPixel(int x, int y, Color straight);

    // Straight RGBA bytes, row-major, 4 bytes a pixel.
    std::vector<std::uint8_t> rgba8() const;

  private:
    template <typename Fn>
    void raster(const Shape& s, float growPx, Fn&& perPixel);
    void composite(int x, int y, Color c, float coverage);

    int width_;
    int height_;
    std::vector<Color> px_;  // premultiplied
    Affine transform_;
    Rect clip_;
    float opacity_ = 1.0f;
};

// Multiplies the canvas transform by a local transform for the lifetime of the scope.
class TransformScope {
  public:
    TransformScope(Canvas& c, const Affine& local) : canvas_(c), saved_(c.transform()) {
        c.setTransform(saved_ * local);
    }
    ~TransformScope() { canvas_.setTransform(saved_); }
    TransformScope(const TransformScope&) = delete;
    TransformScope& operator=(const TransformScope&) = delete;

  private:
    Canvas& canvas_;
    Affine saved_;
};

class OpacityScope {
  public:
    OpacityScope(Canvas& c, float factor) : canvas_(c), saved_(c.opacity()) { c.setOpacity(saved_ * factor); }
    ~OpacityScope() { canvas_.setOpacity(saved_); }
    OpacityScope(const OpacityScope&) = delete;
    OpacityScope& operator=(const OpacityScope&) = delete;

  private:
    Canvas& canvas_;
    float saved_;
};

// Deterministic random numbers, identical on every platform (the standard distributions are not).
class Rng {
  public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    float uniform(float lo, float hi);
    int range(int lo, int hiInclusive);

  private:
    std::uint64_t state_;
};

}  // namespace artgen
