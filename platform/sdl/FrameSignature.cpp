#include "platform/sdl/FrameSignature.h"

#include <cstring>
#include <string_view>
#include <type_traits>

#include "engine/Ads.h"
#include "engine/RuntimePictures.h"
#include "engine/SceneObject.h"
#include "platform/sdl/ConsentPanel.h"
#include "platform/sdl/DrawOrder.h"
#include "platform/sim/SimAdNetwork.h"

namespace platform::sdl {

namespace {

// 64-bit FNV-1a over the bytes of each value, with a kind byte ahead of each part, so that parts of
// different kinds cannot stand in for each other.
class Digest {
  public:
    template <class T>
    requires std::is_arithmetic_v<T> || std::is_enum_v<T>
    void add(T value) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        for (unsigned char b : bytes)
            mix(b);
    }
    void add(std::string_view text) {
        add(text.size());
        for (char c : text)
            mix(static_cast<unsigned char>(c));
    }
    void add(const engine::Color& c) {
        add(c.r);
        add(c.g);
        add(c.b);
        add(c.a);
    }
    void add(const engine::Vec2& v) {
        add(v.x);
        add(v.y);
    }
    void add(const engine::Rect& r) {
        add(r.x);
        add(r.y);
        add(r.w);
        add(r.h);
    }
    void kind(char k) { mix(static_cast<unsigned char>(k)); }
    std::uint64_t value() const { return h_; }

  private:
    void mix(unsigned char b) {
        h_ ^= b;
        h_ *= 0x100000001b3ULL;
    }
    std::uint64_t h_ = 0xcbf29ce484222325ULL;
};

void addLook(Digest& d, const engine::SceneObject& object) {
    const ButtonLook look = buttonLookOf(object);
    d.add(look.brightness);
    d.add(look.opacity);
    d.add(look.drop);
}

}  // namespace

std::uint64_t frameSignature(const engine::Engine& engine, const CanvasMapping& m) {
    Digest d;
    d.kind('m');
    d.add(m.left);
    d.add(m.top);
    d.add(m.width);
    d.add(m.height);
    d.add(m.scale);
    d.add(m.pixelsPerPointX);
    d.add(m.pixelsPerPointY);

    const View view = currentView(engine);
    d.kind('v');
    d.add(view.center);
    d.add(view.viewHeight);
    d.add(view.background);

    for (const engine::SpriteRenderer* s : spritesInDrawOrder(engine)) {
        d.kind('s');
        d.add(s->picture);
        d.add(s->frame);
        d.add(s->size);
        d.add(s->pivot);
        d.add(s->color);
        d.add(s->flipX);
        d.add(s->repeat);
        const engine::Vec3 at = s->object().position();
        d.add(at.x);
        d.add(at.y);
        d.add(s->object().rotation());
    }

    for (const engine::UIElement* element : elementsInDrawOrder(engine)) {
        if (const auto* image = dynamic_cast<const engine::Image*>(element)) {
            d.kind('i');
            d.add(image->rect);
            d.add(image->picture);
            d.add(image->frame);
            d.add(image->color);
            d.add(image->fillAmount);
            d.add(image->fillMethod);
            // A runtime picture is drawn only while the engine keeps it.
            if (engine::RuntimePictures::isRuntime(image->picture))
                d.add(engine.service<engine::RuntimePictures>().find(image->picture) != nullptr);
            addLook(d, image->object());
        } else if (const auto* text = dynamic_cast<const engine::Text*>(element)) {
            d.kind('t');
            d.add(text->rect);
            d.add(text->text);
            d.add(text->fontSize);
            d.add(text->color);
            d.add(text->align);
            d.add(text->outline);
            addLook(d, text->object());
        }
    }

    if (const auto* ads = sim::simulatedNetwork(engine.service<engine::ads::AdNetwork>())) {
        for (const sim::BannerState& banner : ads->banners()) {
            d.kind('b');
            d.add(banner.position);
            d.add(banner.loaded);
        }
        if (const auto showing = ads->showing()) {
            d.kind('a');
            d.add(showing->rewarded);
            d.add(showing->elapsed);
            d.add(showing->length);
            d.add(showing->rewardEarned);
            d.add(showing->closable);
        }
    }
    d.kind('c');
    d.add(ConsentPanel::showing(engine) != nullptr);
    return d.value();
}

}  // namespace platform::sdl
