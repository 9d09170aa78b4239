// The four playable characters: a small jointed figure posed per frame.
//
// Figure space: the origin is between the feet on the ground, y grows downwards, the figure faces +x.
// Limb angles are measured from "straight down" towards the front (see downAngle).
#include <algorithm>
#include <string>
#include <vector>

#include "Art.h"
#include "Style.h"

namespace artgen {
namespace {

// Draws the playable characters as strips for running, jumping and dying. drawCharacters sets a
// Pose of limb angles for each frame and passes it with a Skin to drawFigure, which places the
// result of drawPose in the strip. drawPose lets solve turn the angles into joint positions and
// then paints the parts from back to front. Look picks the shapes, Skin supplies the colours, and
// the poses are shared by all characters, so changing one pose changes it for every character.
// runnerArt uses the same path for a single figure on a canvas of the caller's choice.
enum class Look { Cap, Bandana, Ponytail, Robot };
enum class Face { Happy, Cheer, Hurt, Dizzy };

// For the Robot look the parts are shared out differently: shirt colours the body, head and arms,
// pants the hands and chest panel, and accent the joints. Its skin and hair colours do not show up
// anywhere.
struct Skin {
    // Becomes part of the output names, such as character_blue_run, so changing it renames the
    // pictures.
    std::string name;
    Look look;
    Color skin;
    Color shirt;
    Color pants;
    Color shin;  // lower leg: skin, leggings or metal
    Color shoe;
    Color hair;
    Color accent;
};

// The lower angle is not relative to the upper one: {0.5, 0.5} is a straight limb, and a smaller
// lower value folds the lower segment backwards.
struct Limb {
    float upper = 0.0f;  // absolute angle of the upper segment
    float lower = 0.0f;  // absolute angle of the lower segment
};

// The defaults stand upright with straight limbs, so a pose needs to set only what differs. Limb
// angles do not turn with the lean, only with the rotation of the whole body.
struct Pose {
    Limb legFront, legBack, armFront, armBack;
    float lean = 0.0f;      // upper body rotation about the hip, + is forward
    float rotation = 0.0f;  // whole body rotation about the feet, - is falling backwards
    bool centre = false;    // centre the figure horizontally in the frame (fallen poses)
    Face face = Face::Happy;
    float flutter = 0.0f;  // phase for hair and ribbons
    bool stars = false;    // dizzy stars around the head
};

constexpr Vec2 kHip{0.0f, -29.0f};
// Both segments together are 26 long under a hip at 29, so a straight leg ends with the ankle at y
// = -3, leaving room for the shoe.
constexpr float kThigh = 13.0f, kShin = 13.0f;
constexpr float kUpperArm = 10.0f, kForearm = 9.0f;
constexpr Vec2 kShoulder{1.0f, -47.0f};  // in upper-body space (before the lean)
constexpr Vec2 kHead{3.0f, -67.0f};
// The head spans y = -83 to -51 and so just meets the top of the torso at -51.
constexpr float kHeadR = 16.0f;

// The positions are in figure space with the lean already applied. Only the torso, which is drawn
// from upright coordinates, still needs the upper transform.
struct Joints {
    Affine upper;  // upper-body space to figure space
    Vec2 kneeF, ankleF, kneeB, ankleB;
    Vec2 shoulderF, elbowF, handF, shoulderB, elbowB, handB;
    Vec2 head;
};

// Works outwards along each limb, so a knee or elbow has to be known before the ankle or hand that
// hangs from it. With a lean of 0.16 the front shoulder moves from (1, -47) to about (3.9, -46.6),
// and the arm follows it without being turned.
Joints solve(const Pose& p) {
    Joints j;
    j.upper = Affine::rotateAbout(kHip, p.lean);
    j.kneeF = kHip + downAngle(p.legFront.upper) * kThigh;
    j.ankleF = j.kneeF + downAngle(p.legFront.lower) * kShin;
    j.kneeB = kHip + downAngle(p.legBack.upper) * kThigh;
    j.ankleB = j.kneeB + downAngle(p.legBack.lower) * kShin;
    j.shoulderF = j.upper.apply(kShoulder);
    // The far shoulder sits 3 px back so that the far arm is not fully hidden behind the near one.
    j.shoulderB = j.upper.apply(kShoulder + Vec2{-3.0f, 0.0f});
    j.elbowF = j.shoulderF + downAngle(p.armFront.upper) * kUpperArm;
    j.handF = j.elbowF + downAngle(p.armFront.lower) * kForearm;
    j.elbowB = j.shoulderB + downAngle(p.armBack.upper) * kUpperArm;
    j.handB = j.elbowB + downAngle(p.armBack.lower) * kForearm;
    j.head = j.upper.apply(kHead);
    return j;
}

Vec2 shoeCentre(Vec2 ankle) {
    return ankle + Vec2{2.5f, 1.8f};
}

// Painted from the hip down, so that each part covers the end of the one above it. The thigh
// starts at the hip itself, where the torso later hides its round end.
void drawLeg(Canvas& c, const Skin& s, Vec2 knee, Vec2 ankle, float shade) {
    const Color pants = scaled(s.pants, shade), shin = scaled(s.shin, shade), shoe = scaled(s.shoe, shade);
    if (s.look == Look::Robot) {
        part(c, capsule(kHip, knee, 3.2f), pants);
        part(c, capsule(knee, ankle, 3.0f), shin);
        part(c, circle(knee, 3.4f), scaled(s.accent, shade));
        part(c, roundRect({ankle.x - 4.5f, ankle.y - 1.5f, ankle.x + 8.5f, ankle.y + 5.5f}, 3.0f), shoe);
        return;
    }
    part(c, taperedCapsule(kHip, knee, 4.6f, 3.9f), pants);
    part(c, taperedCapsule(knee, ankle, 3.6f, 3.0f), shin);
    const Vec2 sc = shoeCentre(ankle);
    const Shape shoeShape = ellipse(sc, 6.2f, 3.8f);
    part(c, shoeShape, shoe);
    // The sole is the strip below a level cut, since the shoe stays level whatever the angle of
    // the shin.
    c.fill(intersect(shoeShape, halfPlane({0, sc.y + 1.6f}, {0, -1})), scaled(shoe, 0.72f));
}

void drawArm(Canvas& c, const Skin& s, Vec2 shoulder, Vec2 elbow, Vec2 hand, float shade) {
    const Color sleeve = scaled(s.shirt, shade), skin = scaled(s.skin, shade);
    if (s.look == Look::Robot) {
        part(c, capsule(shoulder, elbow, 2.8f), sleeve);
        part(c, capsule(elbow, hand, 2.6f), sleeve);
        part(c, circle(elbow, 3.0f), scaled(s.accent, shade));
        part(c, circle(hand, 4.0f), scaled(s.pants, shade));
        return;
    }
    part(c, capsule(shoulder, elbow, 3.0f), skin);
    part(c, capsule(elbow, hand, 2.8f), skin);
    part(c, circle(hand, 3.8f), skin);
    // The sleeve comes after the bare arm so that it covers its upper 60 percent: 6 px of the 10
    // px segment.
    part(c, taperedCapsule(shoulder, lerp(shoulder, elbow, 0.6f), 4.5f, 4.0f), sleeve);
}

// Works in upright upper-body coordinates and expects the caller to have set the lean. The body
// reaches down to y = -23, past the hip at -29, and so covers the tops of both thighs.
void drawTorso(Canvas& c, const Skin& s) {
    const Shape body = roundRect({-10.5f, -51.0f, 11.5f, -23.0f}, 9.0f);
    if (s.look == Look::Robot) {
        const Shape box = roundRect({-10.5f, -51.0f, 11.5f, -23.0f}, 5.0f);
        part(c, box, linear({0, -51}, mix(s.shirt, kWhite, 0.35f), {0, -23}, scaled(s.shirt, 0.85f)));
        c.fill(intersect(box, halfPlane({0, -30}, {0, -1})), s.pants);
        part(c, roundRect({-3.0f, -46.0f, 9.0f, -36.0f}, 3.0f), s.pants, 1.6f);
        c.fill(circle({0.5f, -41.0f}, 2.2f), s.accent);
        c.fill(circle({5.5f, -41.0f}, 2.2f), rgb(0x5ff2ff));
        return;
    }
    part(c, body, linear({0, -51}, mix(s.shirt, kWhite, 0.12f), {0, -23}, scaled(s.shirt, 0.92f)));
    // shorts
    c.fill(intersect(body, halfPlane({0, -31.5f}, {0, -1})), s.pants);
    // The waistband lies between y = -33.5 and -31.5. A halfPlane keeps the side away from its
    // normal, so {0, -1} keeps what is below the cut and {0, 1} what is above.
    c.fill(intersect(body, intersect(halfPlane({0, -31.5f}, {0, -1}), halfPlane({0, -33.5f}, {0, 1}))),
           scaled(s.pants, 0.75f));
    // The shading goes on before the star, stripe or straps, so it does not darken them.
    shadeInside(c, body, withAlpha(kInk, 0.18f), 3.0f);
    if (s.look == Look::Bandana) {
        // a white star on the shirt
        c.fillOutlined(star({3.0f, -41.5f}, 5.5f, 2.4f), kWhite, kInk, 1.2f);
    } else if (s.look == Look::Cap) {
        // a stripe across the chest
        c.fill(intersect(body, intersect(halfPlane({0, -44}, {0, -1}), halfPlane({0, -40.5f}, {0, 1}))),
               kWhite);
    } else {
        // overall straps
        c.fill(intersect(body, capsule({-4.0f, -52.0f}, {-4.0f, -32.0f}, 1.6f)), s.pants);
        c.fill(intersect(body, capsule({6.0f, -52.0f}, {6.0f, -32.0f}, 1.6f)), s.pants);
        c.fill(circle({6.0f, -37.0f}, 1.4f), s.accent);
    }
}

// Happy and Cheer share their eyes and differ in the mouth only. The glyph colour is used for
// stroked eyes, not for the cartoon ones, and the face looks towards +x, so both eyes lie in front
// of the head's centre.
void drawEyes(Canvas& c, Vec2 h, Face face, Color glyph, bool robot) {
    const Vec2 e1 = h + Vec2{4.5f, 0.5f}, e2 = h + Vec2{11.5f, 0.5f};
    const float w = robot ? 1.3f : 1.1f;
    switch (face) {
        case Face::Happy:
        case Face::Cheer:
            if (robot) {
                c.fill(polyline(arcPoints(e1 + Vec2{0, 1.5f}, 2.6f, kPi * 1.1f, kPi * 1.9f, 8), w), glyph);
                c.fill(polyline(arcPoints(e2 + Vec2{0, 1.5f}, 2.6f, kPi * 1.1f, kPi * 1.9f, 8), w), glyph);
            } else {
                cartoonEye(c, e1, 2.2f, 3.4f);
                cartoonEye(c, e2, 2.0f, 3.3f);
            }
            break;
        case Face::Hurt:
            // Two angle brackets whose points face each other give squeezed eyes; the second one
            // mirrors the offsets of the first.
            c.fill(polyline({e1 + Vec2{-2.2f, -2.5f}, e1 + Vec2{1.8f, 0}, e1 + Vec2{-2.2f, 2.5f}}, w), glyph);
            c.fill(polyline({e2 + Vec2{2.2f, -2.5f}, e2 + Vec2{-1.8f, 0}, e2 + Vec2{2.2f, 2.5f}}, w), glyph);
            break;
        case Face::Dizzy:
            for (Vec2 e : {e1, e2}) {
                c.fill(capsule(e + Vec2{-2.2f, -2.2f}, e + Vec2{2.2f, 2.2f}, w), glyph);
                c.fill(capsule(e + Vec2{-2.2f, 2.2f}, e + Vec2{2.2f, -2.2f}, w), glyph);
            }
            break;
    }
}

void drawMouth(Canvas& c, Vec2 h, Face face) {
    const Vec2 m = h + Vec2{8.5f, 8.0f};
    switch (face) {
        case Face::Happy:
            c.fill(polyline(arcPoints(m + Vec2{0, -2.2f}, 3.6f, 0.35f, kPi - 0.35f, 10), 1.0f), kInk);
            break;
        case Face::Cheer: {
            // The cut runs through the circle's centre, which leaves the lower half as an open
            // mouth with a straight upper lip. The tongue is clipped to the same shape so that it
            // cannot spill over the chin.
            const Shape mouth =
                intersect(circle(m + Vec2{0, -0.8f}, 4.2f), halfPlane(m + Vec2{0, -0.8f}, {0, -1}));
            c.fillOutlined(mouth, rgb(0x9b2335), kInk, 1.0f);
            c.fill(intersect(mouth, circle(m + Vec2{0.5f, 3.6f}, 2.6f)), rgb(0xff7a8a));
            break;
        }
        case Face::Hurt:
            c.fillOutlined(ellipse(m + Vec2{0, 0.5f}, 2.6f, 3.0f), rgb(0x9b2335), kInk, 1.0f);
            break;
        case Face::Dizzy: {
            std::vector<Vec2> wave;
            for (int i = 0; i <= 12; ++i) {
                const float t = static_cast<float>(i) / 12.0f;
                // Thirteen points spread over 8 px trace one and a half waves 0.8 px high.
                wave.push_back(m + Vec2{-4.0f + 8.0f * t, 0.8f * std::sin(t * 2 * kPi * 1.5f)});
            }
            c.fill(polyline(wave, 0.9f), kInk);
            break;
        }
    }
}

// Has to run before drawHead, which covers the roots of the hair and the knot. The Cap and Robot
// looks draw nothing here.
void drawHairBack(Canvas& c, const Skin& s, Vec2 h, float flutter) {
    if (s.look == Look::Ponytail) {
        const float sway = 3.0f * std::sin(flutter);
        const Vec2 root = h + Vec2{-11.0f, -10.0f};
        const auto tail = bezier(root, root + Vec2{-13.0f, -3.0f}, root + Vec2{-17.0f, 10.0f + sway},
                                 root + Vec2{-11.0f + sway * 0.5f, 23.0f}, 10);
        std::vector<Shape> pieces;
        for (std::size_t i = 1; i < tail.size(); ++i) {
            const float t0 = static_cast<float>(i - 1) / 10.0f, t1 = static_cast<float>(i) / 10.0f;
            // The radius shrinks from 6.5 at the root to 2.5 at the tip. Each piece starts with
            // the radius the previous one ended with, so the outline of the united tail has no
            // steps.
            pieces.push_back(taperedCapsule(tail[i - 1], tail[i], 6.5f - 4.0f * t0, 6.5f - 4.0f * t1));
        }
        const Shape shape = uniteAll(std::move(pieces));
        part(c, shape, s.hair);
        shadeInside(c, shape, scaled(s.hair, 0.85f), 2.0f);
    } else if (s.look == Look::Bandana) {
        // The two ends of the knot take this with opposite signs, so they flap apart and together
        // instead of moving as one.
        const float wave = 2.5f * std::sin(flutter);
        const Vec2 knot = h + Vec2{-14.5f, -8.0f};
        part(c,
             polygon({knot, knot + Vec2{-11.0f, -4.0f + wave}, knot + Vec2{-13.0f, 1.0f + wave},
                      knot + Vec2{0, 2.5f}}),
             s.accent);
        part(c,
             polygon({knot, knot + Vec2{-9.0f, 3.0f - wave}, knot + Vec2{-10.0f, 8.0f - wave},
                      knot + Vec2{1.0f, 3.0f}}),
             scaled(s.accent, 0.85f));
    }
}

// The robot's head is complete in the first branch, which returns early. For the others the face
// is painted before the hair or headgear, so that caps, bands and glasses lie over it.
void drawHead(Canvas& c, const Skin& s, Vec2 h, Face face) {
    if (s.look == Look::Robot) {
        // antenna
        part(c, capsule(h + Vec2{-2.0f, -14.0f}, h + Vec2{-4.0f, -18.5f}, 1.2f), s.pants);
        part(c, circle(h + Vec2{-4.2f, -20.0f}, 2.7f), rgb(0xff4d4d));
        c.fill(circle(h + Vec2{-5.0f, -21.0f}, 0.9f), kWhite);
        const Shape skull = roundRect({h.x - 15.5f, h.y - 15.0f, h.x + 15.5f, h.y + 14.0f}, 7.0f);
        part(c, skull,
             linear(h + Vec2{0, -15}, mix(s.shirt, kWhite, 0.4f), h + Vec2{0, 14}, scaled(s.shirt, 0.85f)));
        shadeInside(c, skull, withAlpha(kInk, 0.15f), 3.0f);
        part(c, circle(h + Vec2{-13.0f, 1.0f}, 4.2f), s.accent, 1.8f);
        c.fill(circle(h + Vec2{-13.0f, 1.0f}, 1.6f), s.pants);
        // The visor reaches x = 16.5, 1 px beyond the skull's front, and gives the light-coloured
        // eyes painted next a dark ground.
        const Shape visor = roundRect({h.x - 3.0f, h.y - 8.0f, h.x + 16.5f, h.y + 7.0f}, 5.0f);
        part(c, visor, linear(h + Vec2{0, -8}, rgb(0x2c4166), h + Vec2{0, 7}, rgb(0x142036)), 1.8f);
        drawEyes(c, h, face, rgb(0x5ff2ff), true);
        c.fill(polyline({h + Vec2{-1.0f, -6.0f}, h + Vec2{3.0f, -6.0f}}, 0.8f), withAlpha(kWhite, 0.5f));
        // mouth grille
        for (int i = 0; i < 3; ++i) {
            const float x = h.x + 4.0f + 3.0f * static_cast<float>(i);
            c.fill(capsule({x, h.y + 10.0f}, {x, h.y + 12.0f}, 0.7f), kInk);
        }
        return;
    }
    // ear, head, face
    const Shape head = circle(h, kHeadR);
    part(c, head, radial(h + Vec2{4, -5}, kHeadR * 1.3f, mix(s.skin, kWhite, 0.15f), scaled(s.skin, 0.93f)));
    part(c, circle(h + Vec2{-7.0f, 2.5f}, 3.0f), s.skin, 1.5f);
    c.fill(circle(h + Vec2{-7.0f, 2.5f}, 1.3f), scaled(s.skin, 0.8f));
    c.fill(circle(h + Vec2{2.5f, 6.5f}, 2.6f), withAlpha(rgb(0xff6f8a), 0.45f));
    c.fill(circle(h + Vec2{14.8f, 6.0f}, 1.6f), withAlpha(rgb(0xff6f8a), 0.4f));
    drawEyes(c, h, face, kInk, false);
    drawMouth(c, h, face);

    switch (s.look) {
        case Look::Cap: {
            // hair tufts at the back, then the cap
            part(c,
                 polygon({h + Vec2{-9, -10}, h + Vec2{-19, -7}, h + Vec2{-14, -4}, h + Vec2{-20, 0},
                          h + Vec2{-13, 0}, h + Vec2{-15, 5}, h + Vec2{-7, 1}}),
                 s.hair);
            // The cap is 1.2 px larger than the head so that no skin shows around it. Its lower
            // edge follows y = -6.5 - 0.15x and therefore rises towards the front, where the peak
            // is added.
            const Shape dome = intersect(circle(h + Vec2{0, 0.5f}, kHeadR + 1.2f),
                                         halfPlane(h + Vec2{0, -6.5f}, {0.15f, 1}));
            part(c, dome,
                 linear(h + Vec2{0, -17}, mix(s.accent, kWhite, 0.15f), h + Vec2{0, -5},
                        scaled(s.accent, 0.9f)));
            part(c, ellipse(h + Vec2{14.0f, -8.2f}, 9.5f, 2.5f), scaled(s.accent, 0.8f), 1.8f);
            c.fillOutlined(circle(h + Vec2{2.5f, -11.0f}, 3.3f), kWhite, kInk, 1.2f);
            c.fill(star(h + Vec2{2.5f, -11.0f}, 2.4f, 1.0f), s.accent);
            break;
        }
        case Look::Bandana: {
            // spiky black hair over the top, a red band across the forehead
            Shape hair = intersect(circle(h, kHeadR + 1.0f), halfPlane(h + Vec2{0, -8.0f}, {-0.1f, 1}));
            // The spikes are joined to the rounded hair before painting, so no line separates
            // them.
            hair = unite(hair, polygon({h + Vec2{-15, -7}, h + Vec2{-12, -22}, h + Vec2{-6, -15},
                                        h + Vec2{-1, -24}, h + Vec2{4, -16}, h + Vec2{11, -22},
                                        h + Vec2{12, -12}, h + Vec2{17, -9}, h + Vec2{8, -7}}));
            part(c, hair, s.hair);
            c.fill(polyline({h + Vec2{-5, -16}, h + Vec2{0, -13}}, 0.9f), withAlpha(kWhite, 0.35f));
            // The two cuts tilt in opposite directions, so the band widens towards the front: 2.5
            // px at x = -10, 4.5 px at the centre and 6.5 px at x = 10. Its radius is half a pixel
            // larger than the hair's, which lets it cover the hair's edge.
            const Shape band =
                intersect(circle(h, kHeadR + 1.5f), intersect(halfPlane(h + Vec2{0, -11.0f}, {-0.1f, -1}),
                                                              halfPlane(h + Vec2{0, -6.5f}, {-0.1f, 1})));
            part(c, band, s.accent, 1.8f);
            c.fill(circle(h + Vec2{6.0f, -8.2f}, 1.0f), kWhite);
            c.fill(circle(h + Vec2{12.0f, -7.6f}, 1.0f), kWhite);
            c.fill(circle(h + Vec2{0.0f, -8.8f}, 1.0f), kWhite);
            break;
        }
        case Look::Ponytail: {
            // The polygon's lower edge shapes the fringe above the eyes and lets the hair hang
            // lower at the back of the head.
            Shape hair = intersect(circle(h + Vec2{-0.5f, -0.5f}, kHeadR + 1.8f),
                                   polygon({h + Vec2{-20, 8}, h + Vec2{-20, -20}, h + Vec2{20, -20},
                                            h + Vec2{20, -6}, h + Vec2{12, -6}, h + Vec2{6, -3},
                                            h + Vec2{1, -6}, h + Vec2{-6, -4}, h + Vec2{-8, 6}}));
            part(c, hair,
                 linear(h + Vec2{0, -18}, mix(s.hair, kWhite, 0.15f), h + Vec2{0, 4}, scaled(s.hair, 0.9f)));
            c.fill(polyline(arcPoints(h, kHeadR - 3.0f, kPi * 1.15f, kPi * 1.45f, 6), 1.1f),
                   withAlpha(kWhite, 0.4f));
            // ribbon on the ponytail
            part(c, polygon({h + Vec2{-13, -9}, h + Vec2{-19, -15}, h + Vec2{-19, -5}}), s.accent, 1.6f);
            part(c, polygon({h + Vec2{-13, -9}, h + Vec2{-7, -16}, h + Vec2{-7, -5}}), s.accent, 1.6f);
            part(c, circle(h + Vec2{-13, -10}, 2.2f), scaled(s.accent, 0.85f), 1.4f);
            // round glasses
            c.fill(ring(h + Vec2{4.5f, 0.5f}, 4.0f, 0.8f), kInk);
            // The lenses are placed to match the eyes set in drawEyes, at 4.5 and 11.5 in front of
            // the centre. Moving the eyes means moving the lenses and the bridge between them.
            c.fill(ring(h + Vec2{12.0f, 0.5f}, 3.7f, 0.8f), kInk);
            c.fill(capsule(h + Vec2{8.0f, -0.5f}, h + Vec2{8.8f, -0.5f}, 0.8f), kInk);
            c.fill(capsule(h + Vec2{0.5f, -0.5f}, h + Vec2{-5.5f, -1.5f}, 0.8f), kInk);
            break;
        }
        // Not reached, because the robot returned above; it is listed so that the switch names
        // each Look.
        case Look::Robot:
            break;
    }
}

// The stars sit a third of a turn apart on a flattened ring, 14 px wide and 4 px high to each
// side, 20 px above the head's centre. Raising phase moves them around it.
void drawStars(Canvas& c, Vec2 h, float phase) {
    for (int i = 0; i < 3; ++i) {
        const float a = phase + static_cast<float>(i) * 2 * kPi / 3;
        const Vec2 p = h + Vec2{std::cos(a) * 14.0f, -20.0f + std::sin(a) * 4.0f};
        c.fillOutlined(star(p, 4.2f, 1.9f, a), rgb(0xffd83a), kInk, 1.2f);
    }
}

// Draws a posed figure in figure space (origin between the feet).
void drawPose(Canvas& c, const Skin& s, const Pose& p) {
    const Joints j = solve(p);
    // falling over pivots on the feet
    TransformScope fall(c, Affine::rotate(p.rotation));
    // The far arm and leg go first and darker, then the near leg, the torso, the head and at last
    // the near arm. This order alone decides what hides what.
    drawArm(c, s, j.shoulderB, j.elbowB, j.handB, 0.82f);
    drawLeg(c, s, j.kneeB, j.ankleB, 0.82f);
    drawLeg(c, s, j.kneeF, j.ankleF, 1.0f);
    {
        // The scope ends before the head and near arm are drawn, because their joints already
        // include the lean and would otherwise get it twice.
        TransformScope upper(c, j.upper);
        drawTorso(c, s);
    }
    {
        // The head is carried along by the full lean but turned by half, so at 0.16 the face tilts
        // by only 0.08 and keeps looking ahead.
        TransformScope headTilt(c, Affine::rotateAbout(j.head, p.lean * 0.5f));
        drawHairBack(c, s, j.head, p.flutter);
        drawHead(c, s, j.head, p.face);
        if (p.stars) drawStars(c, j.head, p.flutter);
    }
    drawArm(c, s, j.shoulderF, j.elbowF, j.handF, 1.0f);
}

void drawFigure(Strip& strip, int frame, const Skin& s, const Pose& p) {
    strip.drawGrounded(frame, p.centre, [&](Canvas& c) { drawPose(c, s, p); });
}

// The bend is largest while the thigh swings forward. At phi = 0 the thigh hangs straight down
// with the shin folded back by 1.5 rad, which lifts the foot; at phi = pi the thigh is down again
// but the bend is 0.25, a nearly straight supporting leg.
Limb runLeg(float phi) {
    const float thigh = 0.75f * std::sin(phi);
    const float bend = 0.25f + 1.25f * std::max(0.0f, std::cos(phi));
    return {thigh, thigh - bend};
}

// Swings against the leg of the same phase, with the elbow held at a fixed 1.45 rad. At phi = pi /
// 2 the thigh is at 0.75 and the upper arm at -0.85.
Limb runArm(float phi) {
    const float upper = -0.85f * std::sin(phi);
    return {upper, upper + 1.45f};
}

// Built on the first call and kept from then on. Values follow the order of Skin's fields, and the
// first entry is the character that runnerArt draws, so new characters belong after it.
const std::vector<Skin>& skins() {
    static const std::vector<Skin> all = {
        {"blue", Look::Cap, rgb(0xffd2a6), rgb(0x3a8ef0), rgb(0x2d3f73), rgb(0xffd2a6), rgb(0xf6f6f6),
         rgb(0x6b3e1e), rgb(0x1f6fd6)},
        {"red", Look::Bandana, rgb(0xe9ad7f), rgb(0xe8413c), rgb(0x34343f), rgb(0xe9ad7f), rgb(0xffc93c),
         rgb(0x27222e), rgb(0xd41f2a)},
        {"marlow", Look::Ponytail, rgb(0xffdcc0), rgb(0x2fc49a), rgb(0x7a4fd0), rgb(0x7a4fd0), rgb(0xff7fb0),
         rgb(0xff8a2a), rgb(0xffd23a)},
        {"k26", Look::Robot, rgb(0xc6d2dc), rgb(0xb8c6d2), rgb(0x56657a), rgb(0xa8b6c4), rgb(0x3d4a5c),
         rgb(0x000000), rgb(0xffc629)},
    };
    return all;
}

}  // namespace

// Uses the stride of the run strip with a cheering face. The phase is in radians, and 2 pi is one
// full stride of two steps.
void runnerArt(Canvas& c, float phase) {
    Pose p;
    p.legFront = runLeg(phase);
    p.legBack = runLeg(phase + kPi);
    p.armFront = runArm(phase);
    p.armBack = runArm(phase + kPi);
    p.lean = 0.16f;
    p.face = Face::Cheer;
    p.flutter = phase * 2;
    drawPose(c, skins().front(), p);
}

void drawCharacters(Output& out) {
    constexpr int kFrame = 96;
    for (const Skin& s : skins()) {
        Strip run(6, kFrame, kFrame);
        for (int i = 0; i < 6; ++i) {
            // Six steps of 60 degrees close the loop. Frame 3 is half a cycle after frame 0, so it
            // shows the same stride with the near and far limbs swapped.
            const float phi = 2 * kPi * static_cast<float>(i) / 6.0f;
            Pose p;
            p.legFront = runLeg(phi);
            p.legBack = runLeg(phi + kPi);
            p.armFront = runArm(phi);
            p.armBack = runArm(phi + kPi);
            p.lean = 0.16f;
            // Hair and ribbons swing twice per stride. The factor has to be a whole number, or
            // they would jump where the strip starts over.
            p.flutter = phi * 2;
            drawFigure(run, i, s, p);
        }
        out.add("character_" + s.name + "_run", run);

        Strip jump(2, kFrame, kFrame);
        {
            // The take-off: the front knee is pulled high and the back leg trails. In the second
            // frame both legs come down closer together while the arms stay spread.
            Pose up;
            up.legFront = {1.25f, -0.25f};
            up.legBack = {-0.35f, -1.25f};
            up.armFront = {1.45f, 1.95f};
            up.armBack = {-1.7f, -2.1f};
            up.lean = 0.1f;
            up.face = Face::Cheer;
            up.flutter = 1.0f;
            drawFigure(jump, 0, s, up);
            Pose top;
            top.legFront = {0.65f, 0.2f};
            top.legBack = {0.1f, -0.55f};
            top.armFront = {1.2f, 1.65f};
            top.armBack = {-1.9f, -2.3f};
            top.lean = 0.05f;
            top.face = Face::Cheer;
            top.flutter = 2.5f;
            drawFigure(jump, 1, s, top);
        }
        out.add("character_" + s.name + "_jump", jump);

        Strip death(4, kFrame, kFrame);
        {
            Pose hit;
            hit.legFront = {0.45f, 0.1f};
            hit.legBack = {-0.2f, -0.45f};
            hit.armFront = {1.6f, 2.2f};
            hit.armBack = {-1.8f, -2.3f};
            hit.lean = -0.28f;
            hit.face = Face::Hurt;
            drawFigure(death, 0, s, hit);
            // Starts from the hit, so the backward lean, the hurt face and the back leg carry
            // over. From this frame on the figure is centred, because the body no longer stands
            // over its feet.
            Pose tip = hit;
            tip.rotation = -0.55f;
            tip.legFront = {0.75f, 0.45f};
            tip.armFront = {1.7f, 2.3f};
            tip.armBack = {-2.0f, -2.5f};
            tip.centre = true;
            tip.flutter = 1.5f;
            drawFigure(death, 1, s, tip);
            // Keeps the arms and the lean of the frame before; a change to those in an earlier
            // pose shows here too.
            Pose fall = tip;
            fall.rotation = -1.15f;
            fall.legFront = {0.95f, 0.7f};
            fall.legBack = {0.4f, 0.1f};
            fall.face = Face::Dizzy;
            fall.flutter = 3.0f;
            drawFigure(death, 2, s, fall);
            // A fresh pose, so nothing from the fall carries over. The rotation of -1.48 is about
            // 85 degrees, just short of lying flat.
            Pose lie;
            lie.rotation = -1.48f;
            // knees up keeps the lying figure inside the frame
            lie.legFront = {1.75f, 0.35f};
            lie.legBack = {1.3f, 0.05f};
            lie.armFront = {1.3f, 1.9f};
            lie.armBack = {-0.9f, -0.7f};
            lie.lean = 0.0f;
            lie.centre = true;
            lie.face = Face::Dizzy;
            lie.stars = true;
            lie.flutter = 0.6f;
            drawFigure(death, 3, s, lie);
        }
        out.add("character_" + s.name + "_death", death);
    }
}

}  // namespace artgen
