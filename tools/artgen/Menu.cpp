// Menu pieces: the reward box in the colour of each power-up, the box opened, the advertisement
// mark, the leaderboard badge and the three place medals.
#include <string>

#include "Art.h"
#include "Style.h"

namespace artgen {
namespace {

constexpr float kBoxLine = 4.0f;

// The ribbon colour of the box that grants power-up 0..3: life red, baby pink, coin blue, shield teal.
const Color kRibbons[4] = {rgb(0xff4b5c), rgb(0xff8fc8), rgb(0x3aa8ff), rgb(0x2fc4b2)};

// The body and its ribbon stripe are shared by the closed and opened boxes. The lid has to be
// drawn afterwards, as the closed one covers the body's top edge from y 70 down to 76.
void boxBody(Canvas& c, Color ribbon) {
    const Color wood = rgb(0xc9813f), woodDark = rgb(0x8f5423);
    const Shape body = roundRect({22, 70, 138, 148}, 10);
    c.fillOutlined(body, linear({0, 70}, wood, {0, 148}, woodDark), kInk, kBoxLine);
    // Stripes repeat every 26 pixels from y 0, so the board gaps land at y 78, 104 and 130 inside
    // the body.
    c.fill(intersect(body, stripes({0, 0}, {0, 1}, 26, 3)), withAlpha(kInk, 0.18f));
    c.fillOutlined(roundRect({70, 70, 90, 148}, 2), ribbon, kInk, 3.0f);
}

// index picks the ribbon colour and becomes part of the picture name, so it has to be 0..3, the
// size of kRibbons.
void closedBox(Output& out, int index) {
    Canvas c(160, 160);
    const Color ribbon = kRibbons[index];
    boxBody(c, ribbon);
    const Shape lid = roundRect({14, 48, 146, 76}, 10);
    c.fillOutlined(lid, linear({0, 48}, rgb(0xe39a50), {0, 76}, rgb(0xb06a2c)), kInk, kBoxLine);
    c.fill(roundRect({22, 52, 138, 58}, 3), withAlpha(kWhite, 0.35f));
    c.fillOutlined(roundRect({70, 48, 90, 76}, 2), ribbon, kInk, 3.0f);
    // the bow on top
    c.fillOutlined(unite(ellipse({62, 38}, 16, 10), ellipse({98, 38}, 16, 10)), ribbon, kInk, 3.0f);
    // The knot covers the 4 pixel gap between the two bow loops, which end at x 78 and start again
    // at 82.
    c.fillOutlined(circle({80, 40}, 8), mix(ribbon, kWhite, 0.3f), kInk, 3.0f);
    c.fillOutlined(star({80, 110}, 16, 7), rgb(0xffd23a), kInk, 2.5f);
    out.add("box_" + std::to_string(index), c);
}

void openedBox(Output& out) {
    Canvas c(160, 160);
    // The glow fades from alpha 0.7 at the centre to 0 at radius 56, leaving no visible rim. It's
    // painted first so that box, lid and stars cover it.
    c.fill(circle({80, 64}, 56), [](Vec2 p) {
        const float t = length(p - Vec2{80, 64}) / 56.0f;
        return withAlpha(rgb(0xfff3a0), 0.7f * (1 - t));
    });
    boxBody(c, rgb(0xffd23a));
    const Shape lid =
        transformed(roundRect({-66, -14, 66, 14}, 10), Affine::translate(64, 40) * Affine::rotate(-0.45f));
    // The lid is built around the origin, so it turns about its own middle before moving to (64,
    // 40). The gradient isn't part of that transform and stays vertical on the canvas.
    c.fillOutlined(lid, linear({0, 20}, rgb(0xe39a50), {0, 60}, rgb(0xb06a2c)), kInk, kBoxLine);
    for (int k = 0; k < 3; ++k)
        c.fillOutlined(
            star({56.0f + 24.0f * static_cast<float>(k), 58.0f - 10.0f * static_cast<float>(k % 2)}, 9, 4),
            rgb(0xffd23a), kInk, 2.0f);
    out.add("box_open", c);
}

// A small yellow tag with a play triangle: this needs an advertisement.
void adMark(Output& out) {
    Canvas c(64, 48);
    c.fillOutlined(roundRect({4, 4, 60, 44}, 10), linear({0, 4}, rgb(0xffe066), {0, 44}, rgb(0xffb627)), kInk,
                   3.0f);
    c.fillOutlined(grown(polygon({{25, 14}, {25, 34}, {42, 24}}), 1.5f), kWhite, kInk, 2.5f);
    out.add("ad_mark", c);
}

Shape cup() {
    // The pieces touch or overlap, so one outline runs round the whole cup.
    return uniteAll({polygon({{24, 20}, {56, 20}, {53, 40}, {40, 48}, {27, 40}}),
                     capsule({40, 46}, {40, 54}, 3.0f), roundRect({28, 54, 52, 60}, 2)});
}

void rankingBadge(Output& out) {
    Canvas c(80, 80);
    const Color badge = rgb(0xffb627);
    c.fillOutlined(circle({40, 41}, 34.0f), scaled(badge, 0.7f), kInk, 4.0f);
    const Shape disc = circle({40, 38}, 34.0f);
    c.fillOutlined(disc, linear({0, 4}, mix(badge, kWhite, 0.3f), {0, 72}, scaled(badge, 0.9f)), kInk, 4.0f);
    // The handles come before the cup, which then hides their inner halves.
    c.fillOutlined(unite(ring({24, 28}, 6, 2), ring({56, 28}, 6, 2)), kWhite, kInk, 2.0f);
    c.fillOutlined(cup(), kWhite, kInk, 3.0f);
    out.add("icon_ranking", c);
}

// The ribbons are drawn first so that the disc hides their lower ends. Pips are centred as a row:
// place 3 puts dots at x 23, 32 and 41, place 1 a single dot at 32.
void medal(Output& out, const std::string& name, Color metal, int place) {
    Canvas c(64, 64);
    c.fillOutlined(polygon({{20, 2}, {30, 2}, {36, 24}, {26, 24}}), rgb(0x3aa8ff), kInk, 2.0f);
    c.fillOutlined(polygon({{44, 2}, {34, 2}, {28, 24}, {38, 24}}), rgb(0xff4b5c), kInk, 2.0f);
    const Shape disc = circle({32, 40}, 20);
    c.fillOutlined(disc, linear({0, 20}, mix(metal, kWhite, 0.45f), {0, 60}, scaled(metal, 0.8f)), kInk,
                   3.0f);
    c.fill(ring({32, 40}, 14, 1.5f), withAlpha(scaled(metal, 0.6f), 0.9f));
    // the place as pips: one, two or three dots
    for (int k = 0; k < place; ++k)
        c.fillOutlined(
            circle({32.0f + (static_cast<float>(k) - static_cast<float>(place - 1) / 2.0f) * 9.0f, 40}, 3.5f),
            kWhite, kInk, 1.5f);
    out.add(name, c);
}

}  // namespace

void drawMenu(Output& out) {
    for (int i = 0; i < 4; ++i)
        closedBox(out, i);
    openedBox(out);
    adMark(out);
    rankingBadge(out);
    medal(out, "medal_gold", rgb(0xffc21a), 1);
    medal(out, "medal_silver", rgb(0xc7d0d9), 2);
    medal(out, "medal_bronze", rgb(0xd0823f), 3);
}

}  // namespace artgen
