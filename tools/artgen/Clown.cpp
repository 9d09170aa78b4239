// The clown that chases the runner: a big bouncy figure in a polka-dot suit, facing right.
// Same conventions as the characters: origin between the feet, y down, limb angles from straight down.
#include <algorithm>
#include <vector>

#include "Art.h"
#include "Style.h"

namespace artgen {
namespace {

// Paints the clown and adds two four-frame strips to the output, clown_run and clown_lunge. For
// each frame drawClown fills a ClownPose with angles in radians, and drawClownFigure turns those
// into knees, ankles and shoulders by stepping from the hip and the leaning torso. The parts are
// then painted from far to near, since later shapes cover earlier ones. Body and head are drawn
// inside a transform that leans about the hip, while arms and legs are placed from joints computed
// beforehand.
constexpr float kFrame = 128.0f;
constexpr float kLineC = 2.6f;
constexpr Vec2 kHip{0.0f, -35.0f};
// A straight leg puts the ankle at y = -35 + 14 + 14 = -7, and the shoe reaches 8.5 below the
// ankle, so changing either length also moves the sole relative to the origin.
constexpr float kThigh = 14.0f, kShin = 14.0f;
// This is the position before the lean is applied; drawClownFigure rotates it about the hip before
// the arms use it.
constexpr Vec2 kShoulder{5.0f, -62.0f};  // upper-body space
constexpr float kUpperArm = 14.0f, kForearm = 13.0f;
constexpr Vec2 kBelly{0.0f, -53.0f};
constexpr Vec2 kHead{5.0f, -87.0f};
constexpr float kHeadR = 16.5f;

const Color kSuit = rgb(0xffd23a);
const Color kDotRed = rgb(0xff4b5c);
const Color kDotBlue = rgb(0x3aa0ff);
const Color kPants = rgb(0x8a5cf0);
const Color kShoe = rgb(0xf0343f);
const Color kGlove = rgb(0xffffff);
const Color kFace = rgb(0xfff6ea);
const Color kHair = rgb(0x7ed957);
const Color kHat = rgb(0x5b3fc4);

// Both angles are measured from straight down, so lower is not relative to upper. Equal values
// give a straight limb, and the joint bends by their difference.
struct Limb {
    float upper, lower;
};

// The limbs have no initial values, so a caller must set all four before drawing. Front means
// nearer to the viewer: those limbs are painted later and at full brightness.
struct ClownPose {
    Limb legFront, legBack, armFront, armBack;
    // Positive values tip the upper body forward, about the hip; the legs ignore it.
    float lean = 0.0f;
    float mouth = 0.0f;  // 0 grin .. 1 wide open
    bool openHands = false;
};

// Both legs start from the same kHip, and shade below 1 darkens every colour to push the far leg
// back. The two capsules share radius 7 at the knee, so the trouser leg has no step there.
void leg(Canvas& c, Vec2 knee, Vec2 ankle, float shade) {
    const Shape thigh = taperedCapsule(kHip, knee, 8.5f, 7.0f);
    const Shape shin = taperedCapsule(knee, ankle, 7.0f, 6.0f);
    const Shape pants = unite(thigh, shin);
    part(c, pants, scaled(kPants, shade), kLineC);
    c.fill(intersect(pants, stripes(kHip, {1, 0.3f}, 8.0f, 3.0f)),
           withAlpha(scaled(rgb(0xb89bff), shade), 0.9f));
    // cuff and a long floppy shoe
    part(c, ellipse(ankle + Vec2{0, -1}, 7.5f, 3.5f), scaled(kSuit, shade), kLineC);
    // The shoe is placed by fixed offsets from the ankle and does not turn with the shin, so it
    // stays level in every pose. It is painted after the cuff to overlap it.
    const Shape shoe =
        unite(ellipse(ankle + Vec2{7.0f, 2.5f}, 13.0f, 6.0f), circle(ankle + Vec2{14.0f, 1.0f}, 6.5f));
    part(c, shoe, scaled(kShoe, shade), kLineC);
    c.fill(ellipse(ankle + Vec2{12.0f, -0.5f}, 4.0f, 1.8f), withAlpha(kWhite, 0.55f));
    // The half-plane keeps what lies below its line, because the normal points away from the kept
    // side. That leaves a darker sole from 6 to 8.5 below the ankle.
    c.fill(intersect(shoe, halfPlane(ankle + Vec2{0, 6.0f}, {0, -1})), scaled(kShoe, 0.7f * shade));
}

void glove(Canvas& c, Vec2 wrist, float angle, bool open, float shade) {
    TransformScope t(c, Affine::translate(wrist) * Affine::rotate(angle));
    // local +x points along the forearm
    const Color g = scaled(kGlove, shade);
    part(c, ellipse({-1.0f, 0}, 4.0f, 5.5f), scaled(kDotRed, shade), kLineC);  // frilly cuff
    if (open) {
        Shape hand = circle({6.0f, 0}, 5.5f);
        // The fingers fan out at -0.75, -0.25, 0.25 and 0.75 radians around the forearm's
        // direction. They are merged into one shape before painting, so no outline runs between
        // them.
        for (int i = 0; i < 4; ++i) {
            const float a = -0.75f + 0.5f * static_cast<float>(i);
            hand =
                unite(hand, capsule({7.0f, 0}, Vec2{7.0f, 0} + Vec2{std::cos(a), std::sin(a)} * 7.5f, 2.2f));
        }
        hand = unite(hand, capsule({5.0f, -3.0f}, {6.5f, -9.0f}, 2.2f));
        part(c, hand, g, kLineC);
    } else {
        part(c, unite(circle({6.5f, 0}, 6.0f), capsule({4.0f, -3.0f}, {5.0f, -8.0f}, 2.4f)), g, kLineC);
        c.fill(polyline({{7.5f, -2.5f}, {11.0f, -2.0f}}, 0.7f), kInk);
        c.fill(polyline({{7.5f, 1.0f}, {11.5f, 1.5f}}, 0.7f), kInk);
    }
}

void arm(Canvas& c, Vec2 shoulder, Limb l, bool open, float shade) {
    const Vec2 elbow = shoulder + downAngle(l.upper) * kUpperArm;
    const Vec2 wrist = elbow + downAngle(l.lower) * kForearm;
    const Shape sleeve =
        unite(taperedCapsule(shoulder, elbow, 7.0f, 5.5f), taperedCapsule(elbow, wrist, 5.5f, 5.0f));
    part(c, sleeve, scaled(kSuit, shade), kLineC);
    c.fill(intersect(sleeve, circle(lerp(shoulder, elbow, 0.5f) + Vec2{1, 1}, 2.4f)), scaled(kDotRed, shade));
    c.fill(intersect(sleeve, circle(lerp(elbow, wrist, 0.6f), 2.2f)), scaled(kDotBlue, shade));
    const Vec2 dir = downAngle(l.lower);
    // The glove's angle is measured from +x, not from straight down, so it is taken from the
    // direction vector. A forearm hanging down has direction (0, 1) and gives pi/2.
    glove(c, wrist, std::atan2(dir.y, dir.x), open, shade);
}

void body(Canvas& c) {
    const Shape belly = ellipse(kBelly, 21.0f, 21.5f);
    part(c, belly, radial(kBelly + Vec2{-6, -8}, 30.0f, mix(kSuit, kWhite, 0.25f), scaled(kSuit, 0.92f)),
         kLineC);
    const Vec2 dots[] = {{-12, -62}, {-2, -42}, {-14, -45}, {4, -63},
                         {-5, -54},  {13, -50}, {8, -38},   {-16, -54}};
    int i = 0;
    for (Vec2 d : dots)
        c.fill(intersect(belly, circle(d, 3.2f)), (i++ % 2) ? kDotBlue : kDotRed);
    // Shading comes after the dots so that it tints them together with the suit.
    shadeInside(c, belly, withAlpha(kInk, 0.15f), 4.0f);
    // pom-pom buttons down the front
    part(c, circle({19.0f, -58.0f}, 3.6f), kDotRed, 1.8f);
    // The belly ends at x = 21 and this button reaches 24.1. The buttons are not clipped to the
    // belly, so they stick out of its silhouette.
    part(c, circle({20.5f, -48.0f}, 3.6f), kDotBlue, 1.8f);
    part(c, circle({18.0f, -38.5f}, 3.6f), kHair, 1.8f);
    // ruffled collar
    std::vector<Shape> ruffles;
    // Nine circles, 40 degrees apart, sit on a flattened ring 15 wide and 4 high, which makes the
    // collar look like a hoop seen from the side.
    for (int k = 0; k < 9; ++k) {
        const float a = static_cast<float>(k) / 9.0f * 2 * kPi;
        ruffles.push_back(circle(Vec2{3.0f, -71.0f} + Vec2{std::cos(a) * 15.0f, std::sin(a) * 4.0f}, 5.0f));
    }
    const Shape collar = uniteAll(std::move(ruffles));
    part(c, collar, kWhite, kLineC);
    c.fill(intersect(collar, halfPlane({0, -70.0f}, {0, -1})), rgb(0xe6e1f5));
}

// Every feature is an offset from the head centre, mostly towards +x because the clown faces
// right.
void head(Canvas& c, float mouthOpen) {
    const Vec2 h = kHead;
    // curly hair puffs behind the ears
    std::vector<Shape> puffs = {circle(h + Vec2{-13, -9}, 8.0f), circle(h + Vec2{-19, -1}, 8.5f),
                                circle(h + Vec2{-14, 8}, 7.5f), circle(h + Vec2{-22, 9}, 6.0f),
                                circle(h + Vec2{-6, 10}, 5.5f)};
    const Shape hair = uniteAll(std::move(puffs));
    part(c, hair, radial(h + Vec2{-14, -6}, 22.0f, mix(kHair, kWhite, 0.25f), scaled(kHair, 0.8f)), kLineC);
    const Shape face = circle(h, kHeadR);
    part(c, face, radial(h + Vec2{4, -5}, kHeadR * 1.3f, kWhite, kFace), kLineC);
    shadeInside(c, face, withAlpha(rgb(0xc9b8d6), 0.5f), 3.0f);
    // diamond eye paint, eyes and arched brows
    for (Vec2 e : {h + Vec2{5.0f, -3.0f}, h + Vec2{12.5f, -3.0f}}) {
        c.fill(polygon({e + Vec2{0, -8}, e + Vec2{2.6f, 0}, e + Vec2{0, 8}, e + Vec2{-2.6f, 0}}),
               withAlpha(kDotBlue, 0.8f));
        cartoonEye(c, e, 2.2f, 3.4f);
        // With y pointing down, angles between pi and 2 pi lie above the centre, so this arc
        // becomes a brow over the eye.
        c.fill(polyline(arcPoints(e + Vec2{0, 0.5f}, 5.5f, kPi * 1.2f, kPi * 1.8f, 8), 1.1f), kInk);
    }
    // grin: a wide crescent, opening into a shout
    const Vec2 m = h + Vec2{9.0f, 7.5f};
    // The ellipse's vertical radius is 4 + open, which runs from 5.5 for a grin to 11.5 for a full
    // shout. The cut along the top stays put, so only the lower edge drops.
    const float open = 1.5f + 6.0f * mouthOpen;
    const Shape mouth = intersect(ellipse(m, 9.0f, 4.0f + open), halfPlane(m + Vec2{0, -1.5f}, {0, -1}));
    // The lips are the mouth grown by 1.8 and painted first; the dark mouth then covers the middle
    // and leaves a red band.
    c.fillOutlined(grown(mouth, 1.8f), rgb(0xff4b5c), kInk, 1.6f);  // red lips
    c.fill(mouth, rgb(0x7a1830));
    c.fill(intersect(mouth, roundRect({m.x - 7.0f, m.y - 2.0f, m.x + 7.0f, m.y + 1.2f}, 1.0f)), kWhite);
    // The tongue is centred on the lowest point of the mouth, so it follows the jaw and only its
    // upper part shows.
    c.fill(intersect(mouth, circle(m + Vec2{1.0f, 4.0f + open}, 4.0f)), rgb(0xff7a8a));
    c.fill(circle(h + Vec2{1.5f, 6.0f}, 2.8f), withAlpha(rgb(0xff6f8a), 0.5f));
    // the nose
    part(c, circle(h + Vec2{17.5f, 1.0f}, 5.2f), radial(h + Vec2{16, -1}, 6.0f, rgb(0xff7777), rgb(0xe01d2e)),
         kLineC);
    c.fill(circle(h + Vec2{16.0f, -1.0f}, 1.5f), withAlpha(kWhite, 0.85f));
    // a little tilted top hat with a flower
    TransformScope tilt(c, Affine::rotateAbout(h + Vec2{-1, -15}, -0.25f));
    // The tilt stays in force until the function ends, so anything that should not lean with the
    // hat has to be drawn before it.
    part(c, roundRect({h.x - 8.0f, h.y - 29.0f, h.x + 6.0f, h.y - 14.0f}, 2.5f),
         linear(h + Vec2{-8, 0}, mix(kHat, kWhite, 0.2f), h + Vec2{6, 0}, scaled(kHat, 0.8f)), kLineC);
    c.fill(roundRect({h.x - 8.0f, h.y - 19.5f, h.x + 6.0f, h.y - 16.0f}, 0.5f), kSuit);
    part(c, ellipse(h + Vec2{-1.0f, -14.5f}, 12.5f, 2.8f), scaled(kHat, 0.85f), kLineC);
    for (int k = 0; k < 5; ++k) {
        const float a = static_cast<float>(k) * 2 * kPi / 5;
        c.fillOutlined(circle(h + Vec2{3.0f, -21.0f} + Vec2{std::cos(a), std::sin(a)} * 3.0f, 2.2f), kDotRed,
                       kInk, 1.2f);
    }
    c.fill(circle(h + Vec2{3.0f, -21.0f}, 1.8f), kSuit);
}

void drawClownFigure(Canvas& c, const ClownPose& p) {
    // the body is wider behind the feet than in front, so the feet sit a little right of centre
    TransformScope shift(c, Affine::translate(-4.0f, 0.0f));
    const Vec2 kneeF = kHip + downAngle(p.legFront.upper) * kThigh;
    const Vec2 ankleF = kneeF + downAngle(p.legFront.lower) * kShin;
    const Vec2 kneeB = kHip + downAngle(p.legBack.upper) * kThigh;
    const Vec2 ankleB = kneeB + downAngle(p.legBack.lower) * kShin;
    // The shoulders are rotated by hand because the arms are drawn outside this transform. Arm
    // angles therefore stay measured from true vertical, whatever the lean.
    const Affine upper = Affine::rotateAbout(kHip, p.lean);
    const Vec2 shoulderF = upper.apply(kShoulder);
    const Vec2 shoulderB = upper.apply(kShoulder + Vec2{-6.0f, 0});
    arm(c, shoulderB, p.armBack, p.openHands, 0.82f);
    leg(c, kneeB, ankleB, 0.82f);
    leg(c, kneeF, ankleF, 1.0f);
    {
        TransformScope u(c, upper);
        body(c);
        // This nests inside the lean and takes back 30 percent of it, so a lean of 0.38 tilts the
        // head by about 0.27.
        TransformScope nod(c, Affine::rotateAbout(kHead, -p.lean * 0.3f));
        head(c, p.mouth);
    }
    arm(c, shoulderF, p.armFront, p.openHands, 1.0f);
}

}  // namespace

void drawClown(Output& out) {
    constexpr int kSize = static_cast<int>(kFrame);
    Strip run(4, kSize, kSize);
    for (int i = 0; i < 4; ++i) {
        // Frames are a quarter cycle apart, so the fourth leads back into the first.
        const float phi = 2 * kPi * static_cast<float>(i) / 4.0f + 0.4f;
        ClownPose p;
        // The thigh swings 0.7 either way, and the shin trails it by 0.2 to 1.2, so the knee never
        // bends forwards. The extra bend applies while the cosine is positive, when the thigh
        // swings forward. At f = 0.4 the thigh is about 0.27 and the shin about -0.85.
        auto runLeg = [](float f) {
            const float thigh = 0.7f * std::sin(f);
            return Limb{thigh, thigh - (0.2f + 1.0f * std::max(0.0f, std::cos(f)))};
        };
        p.legFront = runLeg(phi);
        p.legBack = runLeg(phi + kPi);
        // arms out in front, grabbing, bobbing with the stride
        p.armFront = {1.15f + 0.25f * std::sin(phi), 1.5f + 0.3f * std::sin(phi)};
        p.armBack = {1.4f - 0.25f * std::sin(phi), 1.9f - 0.3f * std::sin(phi)};
        p.lean = 0.12f;
        p.mouth = 0.15f + 0.1f * std::sin(phi);
        // The callback holds p by reference, so it must run before this iteration ends.
        run.drawGrounded(i, false, [&](Canvas& c) { drawClownFigure(c, p); });
    }
    out.add("clown_run", run);

    Strip lunge(4, kSize, kSize);
    // The first lean equals the running one, so the lunge starts from the run's posture.
    const float leans[] = {0.12f, 0.22f, 0.32f, 0.38f};
    for (int i = 0; i < 4; ++i) {
        // Dividing by 3 makes t reach 1 on the last frame, as this strip does not loop.
        const float t = static_cast<float>(i) / 3.0f;
        ClownPose p;
        p.lean = leans[i];
        p.legFront = {0.4f + 0.5f * t, 0.1f + 0.1f * t};
        p.legBack = {-0.3f - 0.4f * t, -0.5f - 0.5f * t};
        // both arms swing up until they reach straight out towards the runner
        p.armFront = {1.0f + 0.42f * t, 1.2f + 0.32f * t};
        p.armBack = {1.15f + 0.4f * t, 1.35f + 0.3f * t};
        p.mouth = 0.4f + 0.6f * t;
        p.openHands = i >= 1;
        lunge.drawGrounded(i, false, [&](Canvas& c) { drawClownFigure(c, p); });
    }
    out.add("clown_lunge", lunge);
}

}  // namespace artgen
