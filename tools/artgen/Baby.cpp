// The baby archer companion and its gear: a toddler in a green tunic and feathered cap.
// Figure conventions as for the characters (origin between the feet, y down, facing +x).
#include <algorithm>
#include <vector>

#include "Art.h"
#include "Style.h"

namespace artgen {
namespace {

// Paints the companion's run, aiming and death strips, then a bow being drawn, a lone arm and an
// arrow as pictures of their own. drawBaby fills in a BabyPose for a frame, and drawBabyFigure
// turns its angles into joint positions and paints the parts from back to front. babyHeadArt is
// open to other drawings, while bowArt and arrowArt take a position and size so that they can be
// placed on any canvas. No state is kept between frames, so what differs from one to the next has
// to be in the pose.
const Color kBabySkin = rgb(0xffd9bf);
const Color kTunic = rgb(0x46b84a);
const Color kCap = rgb(0x2f9a3e);
const Color kFeather = rgb(0xff4b5c);
const Color kWood = rgb(0xb0703a);
const Color kDiaper = rgb(0xfdfbff);
constexpr float kBabyLine = 1.8f;

}  // namespace

// The order of painting does the hiding: the head covers the root of the feather, and the cap
// comes last to cover the top of the head. The head is drawn upright, so a caller that wants it
// tilted sets a transform around the call.
void babyHeadArt(Canvas& c, Vec2 h, BabyFace face, float line) {
    // feather and cap tail sit behind the head
    const Affine quill = Affine::translate(h + Vec2{-9.5f, -14.0f}) * Affine::rotate(-0.95f);
    part(c, transformed(ellipse({0, 0}, 6.5f, 2.3f), quill), kFeather, line);
    c.fill(transformed(capsule({-6.0f, 0}, {5.0f, 0}, 0.45f), quill), scaled(kFeather, 0.65f));
    part(c, circle(h + Vec2{-5.0f, 1.5f}, 2.6f), kBabySkin, line * 0.8f);
    const Shape head = circle(h, 12.0f);
    part(c, head, radial(h + Vec2{3, -4}, 16.0f, mix(kBabySkin, kWhite, 0.2f), scaled(kBabySkin, 0.95f)),
         line);
    c.fill(circle(h + Vec2{-5.0f, 1.5f}, 1.1f), scaled(kBabySkin, 0.8f));
    c.fill(circle(h + Vec2{2.2f, 5.0f}, 2.2f), withAlpha(rgb(0xff6f8a), 0.45f));
    const Vec2 e1 = h + Vec2{3.8f, 0.8f}, e2 = h + Vec2{9.2f, 0.8f};
    switch (face) {
        case BabyFace::Happy:
            cartoonEye(c, e1, 1.9f, 2.7f);
            cartoonEye(c, e2, 1.7f, 2.6f);
            // With y down, angles between 0 and pi lie below the arc's centre, which makes this a
            // smile with its lowest point at 3.8 + 2.4 = 6.2 under h. The dizzy mouth uses pi to 2
            // pi and so curves the other way.
            c.fill(polyline(arcPoints(h + Vec2{7.0f, 3.8f}, 2.4f, 0.3f, kPi - 0.3f, 8), 0.8f), kInk);
            break;
        case BabyFace::Focus:
            cartoonEye(c, e1, 1.9f, 2.2f);
            c.fill(capsule(e2 + Vec2{-1.8f, 0.3f}, e2 + Vec2{1.8f, 0.3f}, 0.8f), kInk);
            c.fill(capsule(e1 + Vec2{-2, -3.8f}, e1 + Vec2{2, -3.0f}, 0.7f), kInk);
            c.fill(capsule(h + Vec2{5.5f, 6.0f}, h + Vec2{8.5f, 5.6f}, 0.7f), kInk);
            break;
        case BabyFace::Hurt:
            c.fill(polyline({e1 + Vec2{-1.6f, -1.8f}, e1 + Vec2{1.3f, 0}, e1 + Vec2{-1.6f, 1.8f}}, 0.8f),
                   kInk);
            c.fill(polyline({e2 + Vec2{1.6f, -1.8f}, e2 + Vec2{-1.3f, 0}, e2 + Vec2{1.6f, 1.8f}}, 0.8f),
                   kInk);
            c.fillOutlined(ellipse(h + Vec2{6.8f, 6.0f}, 1.8f, 2.2f), rgb(0x9b2335), kInk, 0.8f);
            break;
        case BabyFace::Dizzy:
            for (Vec2 e : {e1, e2}) {
                c.fill(capsule(e + Vec2{-1.6f, -1.6f}, e + Vec2{1.6f, 1.6f}, 0.75f), kInk);
                c.fill(capsule(e + Vec2{-1.6f, 1.6f}, e + Vec2{1.6f, -1.6f}, 0.75f), kInk);
            }
            c.fill(polyline(arcPoints(h + Vec2{7.0f, 7.5f}, 2.2f, kPi + 0.4f, 2 * kPi - 0.4f, 8), 0.8f),
                   kInk);
            break;
    }
    // archer's cap: a dome with a pointed tail
    const Shape dome = intersect(circle(h + Vec2{0, 0.3f}, 13.2f), halfPlane(h + Vec2{0, -4.5f}, {0.18f, 1}));
    const Shape cap = unite(dome, polygon({h + Vec2{-8, -10}, h + Vec2{-19, -5}, h + Vec2{-11, -2}}));
    part(c, cap, linear(h + Vec2{0, -13}, mix(kCap, kWhite, 0.2f), h + Vec2{0, -3}, scaled(kCap, 0.85f)),
         line);
    // The hat band lies between two parallel cuts 2.5 px apart, with the brim's tilt. It is
    // clipped to the dome and not to the whole cap, which keeps it off the pointed tail.
    c.fill(intersect(dome, intersect(halfPlane(h + Vec2{0, -7.5f}, {-0.18f, -1}),
                                     halfPlane(h + Vec2{0, -5.0f}, {0.18f, 1}))),
           rgb(0xffd23a));
}

namespace {

// Both angles are absolute, so equal values give a straight limb and the lower one does not follow
// a change to the upper.
struct Limb {
    float upper, lower;
};

// One frame's posture. A pull of 0 or more makes drawBabyFigure work out both arms from the bow,
// and armFront and armBack are then ignored.
struct BabyPose {
    Limb legFront{0, 0}, legBack{0, 0}, armFront{0.4f, 0.8f}, armBack{-0.3f, 0.3f};
    float lean = 0.0f;
    float rotation = 0.0f;
    // Read by drawBaby when it places the figure in the frame; drawBabyFigure does not look at it.
    bool centre = false;
    BabyFace face = BabyFace::Happy;
    bool stars = false;
    // bow drawing: -1 = no bow; otherwise how far the string is pulled back (px)
    float pull = -1.0f;
    bool arrow = false;
    // the body of the drawing pose without the bow and the drawing arm, which the game scene
    // shows as pictures of their own over it
    bool gearApart = false;
};

constexpr Vec2 kHip{0.0f, -11.0f};
// A straight leg measures 10.5 against a hip height of 11, so the ankle ends at y = -0.5 with the
// foot drawn around it.
constexpr float kThigh = 5.5f, kShin = 5.0f, kUpperArm = 5.5f, kForearm = 5.0f;
constexpr Vec2 kShoulder{1.0f, -24.0f};
constexpr Vec2 kHead{1.5f, -37.0f};

// Elbow position for a two-segment arm reaching from s to t, bending downwards.
Vec2 reach(Vec2 s, Vec2 t, float l1, float l2) {
    const Vec2 d = t - s;
    // Stopping just short of full stretch keeps a real triangle when the target is too far away;
    // the elbow then lies almost on the line to it.
    const float dist = std::min(length(d), l1 + l2 - 0.01f);
    // The law of cosines gives the angle at the shoulder between the target line and the upper
    // arm. With lengths 5.5 and 5 and a distance of 10.3 the cosine is 111.34 / 113.3 = 0.983, a
    // bend of about 0.19 rad. The clamp keeps acos valid when the target is closer than the
    // segments can fold.
    const float a = std::acos(std::clamp((l1 * l1 + dist * dist - l2 * l2) / (2 * l1 * dist), -1.0f, 1.0f));
    const float base = std::atan2(d.y, d.x);
    return s + Vec2{std::cos(base + a), std::sin(base + a)} * l1;
}

// Uniting both segments before painting gives one outline around the limb, with no line across the
// knee or elbow.
void babyLimb(Canvas& c, Vec2 a, Vec2 b, Vec2 end, float r, float shade) {
    part(c, unite(capsule(a, b, r), capsule(b, end, r * 0.92f)), scaled(kBabySkin, shade), kBabyLine);
}

// The grip point lies between string and wood, not on the wood: at size 21 the resting string is
// 5.9 px behind it and the middle of the wood 5.6 px ahead. The bow is 2 * size tall, and pull
// moves only the nock.
void bowArt(Canvas& c, Vec2 grip, float pull, float size, float line) {
    // limbs curve towards +x, the string runs down the -x side
    const Vec2 top = grip + Vec2{-size * 0.28f, -size}, bottom = grip + Vec2{-size * 0.28f, size};
    const auto limb = bezier(top, grip + Vec2{size * 0.45f, -size * 0.8f},
                             grip + Vec2{size * 0.45f, size * 0.8f}, bottom, 20);
    const Vec2 nock = grip + Vec2{-size * 0.28f - pull, 0};
    c.fillOutlined(polyline({top, nock, bottom}, std::max(0.45f, size * 0.03f)), rgb(0xf4efe6), kInk,
                   std::max(0.6f, line * 0.5f));
    std::vector<Shape> pieces;
    for (std::size_t i = 1; i < limb.size(); ++i) {
        const float t = std::fabs(static_cast<float>(i) / 20.0f - 0.5f) * 2.0f;  // 0 at grip, 1 at tips
        // The wood thins towards the tips: at size 21 the radius falls from 2.73 at the middle to
        // 1.47 at the ends.
        pieces.push_back(capsule(limb[i - 1], limb[i], size * (0.13f - 0.06f * t)));
    }
    const Shape wood = uniteAll(std::move(pieces));
    part(c, wood,
         linear(grip + Vec2{-size, 0}, mix(kWood, kWhite, 0.2f), grip + Vec2{size, 0}, scaled(kWood, 0.8f)),
         line);
    // The curve has 20 steps, so point 10 is its middle; changing the step count means changing
    // this index and the 20 in the loop above.
    const Vec2 mid = limb[10];
    c.fill(intersect(wood, roundRect({mid.x - size * 0.3f, mid.y - size * 0.16f, mid.x + size * 0.3f,
                                      mid.y + size * 0.16f},
                                     1)),
           kFeather);
}

// The arrow is laid out 48 px long with its tail at the origin and then scaled, so a len of 28
// shrinks it by 0.583 and puts the point about 27 px from the tail.
void arrowArt(Canvas& c, Vec2 tail, float len, float line) {
    const float s = len / 48.0f;
    TransformScope t(c, Affine::translate(tail) * Affine::scale(s, s));
    c.fillOutlined(capsule({6, 0}, {38, 0}, 1.3f), kWood, kInk, line);
    c.fillOutlined(grown(polygon({{37, -4.2f}, {46.5f, 0}, {37, 4.2f}, {39, 0}}), 0.4f),
                   linear({37, -4}, rgb(0xe8eef5), {37, 4}, rgb(0x8a98aa)), kInk, line);
    c.fillOutlined(polygon({{1, -5}, {9, -5}, {13, -0.8f}, {5, -0.8f}}), kFeather, kInk, line);
    c.fillOutlined(polygon({{1, 5}, {9, 5}, {13, 0.8f}, {5, 0.8f}}), rgb(0xfff3e0), kInk, line);
}

void drawBabyFigure(Canvas& c, const BabyPose& p) {
    const Affine upper = Affine::rotateAbout(kHip, p.lean);
    const Vec2 kneeF = kHip + downAngle(p.legFront.upper) * kThigh;
    const Vec2 ankleF = kneeF + downAngle(p.legFront.lower) * kShin;
    const Vec2 kneeB = kHip + downAngle(p.legBack.upper) * kThigh;
    const Vec2 ankleB = kneeB + downAngle(p.legBack.lower) * kShin;
    // Shoulders and head are moved by the lean here, once, and the arms hang from the moved
    // shoulders with their own angles unchanged.
    const Vec2 shoulderF = upper.apply(kShoulder), shoulderB = upper.apply(kShoulder + Vec2{-2, 0});
    const Vec2 head = upper.apply(kHead);

    Vec2 elbowF = shoulderF + downAngle(p.armFront.upper) * kUpperArm;
    Vec2 handF = elbowF + downAngle(p.armFront.lower) * kForearm;
    Vec2 elbowB = shoulderB + downAngle(p.armBack.upper) * kUpperArm;
    Vec2 handB = elbowB + downAngle(p.armBack.lower) * kForearm;
    const bool bow = p.pull >= 0.0f;
    constexpr float kBowSize = 10.5f;
    // the bow is held low and forward so it stays clear of the face
    constexpr float kAim = -0.08f;
    constexpr float kArmDown = 0.45f;
    if (bow) {
        // with the bow drawn apart, the bow arm is held out level so that the bow stands clear of
        // the body
        const float down = p.gearApart ? 0.1f : kArmDown;
        // 10.3 is just under the arm's 10.5, which leaves reach a slight bend to place. At 0.1 rad
        // the hand is about 1 px below the shoulder.
        handF = shoulderF + Vec2{std::cos(down), std::sin(down)} * 10.3f;
        elbowF = reach(shoulderF, handF, kUpperArm, kForearm);
        handB = handF + rotate({-kBowSize * 0.28f - p.pull, 0}, kAim);
        elbowB = reach(shoulderB, handB, kUpperArm, kForearm);
    }

    TransformScope fall(c, Affine::rotate(p.rotation));

    if (!p.gearApart) {
        babyLimb(c, shoulderB, elbowB, handB, 2.4f, 0.85f);
        part(c, circle(handB, 2.9f), scaled(kBabySkin, 0.85f), kBabyLine);
    }
    const struct {
        Vec2 knee, ankle;
        float shade;
    } legs[] = {{kneeB, ankleB, 0.85f}, {kneeF, ankleF, 1.0f}};
    for (const auto& leg : legs) {
        babyLimb(c, kHip, leg.knee, leg.ankle, 2.9f, leg.shade);
        part(c, ellipse(leg.ankle + Vec2{1.5f, 1.0f}, 3.8f, 2.5f), scaled(kBabySkin, leg.shade), kBabyLine);
    }
    {
        // The torso is given in upright coordinates and needs the lean as a transform. Limbs and
        // head use points that are already leaned, so drawing them in this scope would lean them
        // twice.
        TransformScope u(c, upper);
        const Shape body = ellipse({0, -19}, 8.5f, 9.5f);
        part(c, body, linear({0, -28}, mix(kTunic, kWhite, 0.15f), {0, -10}, scaled(kTunic, 0.9f)),
             kBabyLine);
        const Shape diaper = intersect(body, halfPlane({0, -15.5f}, {0, -1}));
        c.fill(diaper, kDiaper);
        c.fill(intersect(body, intersect(halfPlane({0, -15.5f}, {0, -1}), halfPlane({0, -13.5f}, {0, 1}))),
               rgb(0xdcd6f0));
        c.fill(intersect(body, capsule({-9, -17}, {9, -17}, 1.2f)), rgb(0x8a5a34));
        c.fill(circle({5.5f, -17}, 1.3f), rgb(0xffd23a));
        shadeInside(c, body, withAlpha(kInk, 0.15f), 2.5f);
    }
    {
        // The head has moved with the full lean but turns by only half of it, so a lean of 0.12
        // tilts the face by 0.06.
        TransformScope tilt(c, Affine::rotateAbout(head, p.lean * 0.5f));
        babyHeadArt(c, head, p.face, kBabyLine);
        if (p.stars) {
            for (int i = 0; i < 3; ++i) {
                const float a = 0.6f + static_cast<float>(i) * 2 * kPi / 3;
                c.fillOutlined(
                    star(head + Vec2{std::cos(a) * 11.0f, -17.0f + std::sin(a) * 3.0f}, 3.2f, 1.4f, a),
                    rgb(0xffd83a), kInk, 1.0f);
            }
        }
    }
    if (bow && !p.gearApart) {
        TransformScope aim(c, Affine::rotateAbout(handF, kAim));
        const Vec2 nock = handF + Vec2{-kBowSize * 0.28f - p.pull, 0};
        if (p.arrow) arrowArt(c, nock + Vec2{-3.0f, 0}, 26.0f, 1.2f);
        bowArt(c, handF, p.pull, kBowSize, 1.4f);
        part(c, circle(nock, 2.9f), scaled(kBabySkin, 0.9f), kBabyLine);
    }
    babyLimb(c, shoulderF, elbowF, handF, 2.4f, 1.0f);
    part(c, circle(handF, 2.9f), kBabySkin, kBabyLine);
}

}  // namespace

void drawBaby(Output& out) {
    Strip run(4, 64, 64);
    for (int i = 0; i < 4; ++i) {
        // Four quarter steps close the loop, as a fifth would equal the first. Frames 0 and 2 are
        // half a cycle apart and show the same stride with the legs swapped; the same goes for 1
        // and 3.
        const float phi = 2 * kPi * static_cast<float>(i) / 4.0f + 0.5f;
        BabyPose p;
        auto leg = [](float f) {
            const float thigh = 0.75f * std::sin(f);
            // The knee folds further only while cos(f) is positive, which is when the thigh swings
            // forward. On the way back the bend stays at 0.2.
            return Limb{thigh, thigh - (0.2f + 1.1f * std::max(0.0f, std::cos(f)))};
        };
        p.legFront = leg(phi);
        p.legBack = leg(phi + kPi);
        // The minus sign sets this arm against the leg on its own side, and the forearm stays 0.9
        // rad ahead of the upper arm.
        p.armFront = {-1.0f * std::sin(phi), -1.0f * std::sin(phi) + 0.9f};
        p.armBack = {1.0f * std::sin(phi), 1.0f * std::sin(phi) + 0.9f};
        p.lean = 0.12f;
        run.drawGrounded(i, p.centre, [&](Canvas& c) { drawBabyFigure(c, p); });
    }
    out.add("baby_run", run);

    // The drawing stance: the bow hand held out, the bow and the drawing arm drawn apart (below).
    Strip shoot(4, 64, 64);
    // Only the lean differs between these frames. It goes back and returns in steps of 0.02, the
    // step from the last frame to the first included.
    const float leans[] = {-0.05f, -0.07f, -0.09f, -0.07f};
    for (int i = 0; i < 4; ++i) {
        BabyPose p;
        p.legFront = {0.35f, 0.2f};
        p.legBack = {-0.3f, -0.35f};
        p.pull = 0.0f;
        p.gearApart = true;
        p.face = BabyFace::Focus;
        p.lean = leans[i];
        shoot.drawGrounded(i, p.centre, [&](Canvas& c) { drawBabyFigure(c, p); });
    }
    out.add("baby_bow", shoot);

    Strip die(4, 64, 64);
    {
        BabyPose hit;
        hit.legFront = {0.4f, 0.1f};
        hit.legBack = {-0.2f, -0.5f};
        hit.armFront = {2.0f, 2.5f};
        hit.armBack = {-2.0f, -2.5f};
        hit.lean = -0.3f;
        hit.face = BabyFace::Hurt;
        die.drawGrounded(0, hit.centre, [&](Canvas& c) { drawBabyFigure(c, hit); });
        // Copying the previous pose keeps whatever is not set again, so the lean, arms and back
        // leg of the hit carry on through the fall.
        BabyPose tip = hit;
        tip.rotation = -0.6f;
        tip.centre = true;
        die.drawGrounded(1, tip.centre, [&](Canvas& c) { drawBabyFigure(c, tip); });
        BabyPose fall = tip;
        fall.rotation = -1.15f;
        fall.legFront = {0.9f, 0.6f};
        fall.face = BabyFace::Dizzy;
        die.drawGrounded(2, fall.centre, [&](Canvas& c) { drawBabyFigure(c, fall); });
        BabyPose lie;
        lie.rotation = -1.5f;
        lie.legFront = {1.0f, -0.1f};
        lie.legBack = {0.5f, 0.1f};
        lie.armFront = {1.4f, 1.9f};
        lie.armBack = {-0.8f, -0.5f};
        lie.centre = true;
        lie.face = BabyFace::Dizzy;
        lie.stars = true;
        die.drawGrounded(3, lie.centre, [&](Canvas& c) { drawBabyFigure(c, lie); });
    }
    out.add("baby_die", die);

    // The draw: the string comes back frame by frame with an arrow nocked on it.
    Strip bow(4, 48, 48);
    for (int i = 0; i < 4; ++i) {
        const float pull = 2.0f + 5.0f * static_cast<float>(i);
        // The tail sits 3 px behind the nock, and the 21 and 0.28 repeat bowArt's sizes so that
        // the arrow follows the string. Over the four frames the tail moves from x = 18.1 to 3.1,
        // still inside the 48 px frame.
        arrowArt(bow.frame(i), {29.0f - 21.0f * 0.28f - pull - 3.0f, 24}, 28.0f, 1.6f);
        bowArt(bow.frame(i), {29, 24}, pull, 21.0f, 2.0f);
    }
    out.add("bow", bow);

    Canvas arm(32, 16);
    part(arm, capsule({5, 8}, {22, 8}, 3.6f),
         linear({0, 4}, mix(kBabySkin, kWhite, 0.2f), {0, 12}, scaled(kBabySkin, 0.9f)), kBabyLine);
    part(arm, circle({25, 8}, 4.8f), kBabySkin, kBabyLine);
    arm.fill(capsule({24, 5.5f}, {27, 5.5f}, 0.6f), withAlpha(kInk, 0.6f));
    out.add("arm", arm);

    Canvas arrow(48, 12);
    arrowArt(arrow, {0, 6}, 48.0f, 1.4f);
    out.add("arrow", arrow);
}

}  // namespace artgen
