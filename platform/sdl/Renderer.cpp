#include "platform/sdl/Renderer.h"

#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/Ads.h"
#include "engine/RuntimePictures.h"
#include "engine/SceneObject.h"
#include "platform/sdl/AdLayer.h"
#include "platform/sdl/BlendFill.h"

namespace platform::sdl {

namespace {

// Clamps first, so a brightened colour above 1 stays at 255 instead of wrapping; 0.5 becomes 128.
Uint8 channel(float v) {
    return static_cast<Uint8>(std::lround(std::clamp(v, 0.f, 1.f) * 255.f));
}

SDL_Color toSdl(const engine::Color& c, const ButtonLook& look = {}) {
    return {channel(c.r * look.brightness), channel(c.g * look.brightness), channel(c.b * look.brightness),
            channel(c.a * look.opacity)};
}

// The drop is in canvas units and is added before the mapping, so it scales with the window.
SDL_FRect canvasRectToOutput(const engine::Rect& r, const CanvasMapping& m, float drop) {
    const Point a = m.canvasToOutput({r.x, r.y + drop});
    return {a.x, a.y, r.w * m.scale, r.h * m.scale};
}

// A rectangle that just touches the clip edge does not count as outside.
bool outside(const SDL_FRect& r, const SDL_Rect& clip) {
    return r.x + r.w < static_cast<float>(clip.x) || r.y + r.h < static_cast<float>(clip.y) ||
           r.x > static_cast<float>(clip.x + clip.w) || r.y > static_cast<float>(clip.y + clip.h);
}

// SDL keeps these values on the texture, and pictures are shared, so a draw that skipped this
// would inherit the previous user's tint.
void applyTint(SDL_Texture* texture, SDL_Color c) {
    SDL_SetTextureColorMod(texture, c.r, c.g, c.b);
    SDL_SetTextureAlphaMod(texture, c.a);
}

// An opaque picture drawn unturned at full alpha is copied, not blended: the same pixels.
void chooseBlend(const Picture& picture, SDL_Color tint, bool turned) {
    SDL_SetTextureBlendMode(picture.texture, picture.opaque && tint.a == 255 && !turned
                                                 ? SDL_BLENDMODE_NONE
                                                 : SDL_BLENDMODE_BLEND);
}

}  // namespace

// Builds the outline of a pie cut from a rectangle, clockwise from 12 o'clock: the centre, the top
// middle, the corners passed, then the end point. A quarter of a square gives the centre, top
// middle, top-right corner and right middle. An empty result means there is nothing to draw.
std::vector<Point> radialFan(float x, float y, float w, float h, float amount) {
    std::vector<Point> points;
    amount = std::clamp(amount, 0.f, 1.f);
    if (amount <= 0 || w <= 0 || h <= 0) return points;
    const float hw = w / 2, hh = h / 2, cx = x + hw, cy = y + hh;
    constexpr float kTurn = 2 * std::numbers::pi_v<float>;
    // Follows a ray from the centre to whichever side it meets first. A ray parallel to a pair of
    // sides never meets them; the infinite distance lets the other pair decide and avoids dividing
    // by zero.
    auto boundary = [&](float angle) {
        const float dx = std::sin(angle), dy = -std::cos(angle);
        const float tx = std::fabs(dx) > 1e-6f ? hw / std::fabs(dx) : INFINITY;
        const float ty = std::fabs(dy) > 1e-6f ? hh / std::fabs(dy) : INFINITY;
        const float t = std::min(tx, ty);
        return Point{cx + dx * t, cy + dy * t};
    };
    const float end = amount * kTurn;
    // For a 200 by 100 rectangle this is about 63 degrees, and the other corners follow by
    // symmetry at about 117, 243 and 297.
    const float corner = std::atan2(hw, hh);  // the top-right corner's angle from 12 o'clock
    const float corners[] = {corner, kTurn / 2 - corner, kTurn / 2 + corner, kTurn - corner};
    points.push_back({cx, cy});
    points.push_back(boundary(0));
    // Without the corners passed, the outline would cut straight across them. A corner exactly at
    // the end is left to the closing point.
    for (float c : corners)
        if (c < end) points.push_back(boundary(c));
    points.push_back(boundary(end));
    return points;
}

Renderer::Renderer(SDL_Renderer* renderer, const std::filesystem::path& pictureDir,
                   const std::string& fontPath, engine::Log& log)
    : renderer_(renderer), pictures_(renderer, pictureDir, log), texts_(renderer, fontPath, log) {
    SDL_RendererInfo info{};
    software_ = SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
}

Renderer::~Renderer() {
    for (auto& [key, s] : stretched_)
        SDL_DestroyTexture(s.texture);
    for (auto& [name, t] : runtime_)
        if (t.picture.texture) SDL_DestroyTexture(t.picture.texture);
}

const Picture* Renderer::runtimePicture(const std::string& name) {
    if (!engine_) return nullptr;
    const auto source = engine_->service<engine::RuntimePictures>().find(name);
    if (!source || source->width <= 0 || source->height <= 0) return nullptr;
    if (auto it = runtime_.find(name); it != runtime_.end()) return &it->second.picture;
    SDL_Texture* texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC,
                                             source->width, source->height);
    if (!texture) return nullptr;
    SDL_UpdateTexture(texture, nullptr, source->rgba.data(), source->width * 4);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    RuntimeTexture t;
    t.source = source;
    t.picture.texture = texture;
    t.picture.width = t.picture.frameWidth = source->width;
    t.picture.height = t.picture.frameHeight = source->height;
    return &runtime_.emplace(name, std::move(t)).first->second.picture;
}

void Renderer::dropGoneRuntimePictures() {
    for (auto it = runtime_.begin(); it != runtime_.end();) {
        if (it->second.source.expired()) {
            SDL_DestroyTexture(it->second.picture.texture);
            it = runtime_.erase(it);
        } else {
            ++it;
        }
    }
}

static bool wholePixels(const SDL_FRect& r) {
    return r.x == std::floor(r.x) && r.y == std::floor(r.y) && r.w == std::floor(r.w) &&
           r.h == std::floor(r.h);
}

void Renderer::fillRect(const SDL_FRect& dst, SDL_Color color) {
    SDL_BlendMode mode = SDL_BLENDMODE_NONE;
    SDL_GetRenderDrawBlendMode(renderer_, &mode);
    if (software_ && mode == SDL_BLENDMODE_BLEND && color.a > 0 && wholePixels(dst) && dst.w > 0 &&
        dst.h > 0 && !SDL_GetRenderTarget(renderer_))
        if (SDL_Window* window = SDL_RenderGetWindow(renderer_)) {
            float sx = 0, sy = 0;
            SDL_RenderGetScale(renderer_, &sx, &sy);
            SDL_Rect viewport{};
            SDL_RenderGetViewport(renderer_, &viewport);
            // What SDL has been asked to draw so far is drawn first, into the surface it draws into.
            SDL_Surface* surface = SDL_RenderFlush(renderer_) == 0 ? SDL_GetWindowSurface(window) : nullptr;
            if (surface && sx == 1 && sy == 1 && viewport.x == 0 && viewport.y == 0 &&
                viewport.w == surface->w && viewport.h == surface->h) {
                SDL_Rect area{static_cast<int>(dst.x), static_cast<int>(dst.y), static_cast<int>(dst.w),
                              static_cast<int>(dst.h)};
                SDL_Rect clip{};
                SDL_RenderGetClipRect(renderer_, &clip);
                if (SDL_RenderIsClipEnabled(renderer_) && !SDL_IntersectRect(&area, &clip, &area)) return;
                if (blendFill(*surface, area, color)) return;
            }
        }
    SDL_SetRenderDrawColor(renderer_, color.r, color.g, color.b, color.a);
    SDL_RenderFillRectF(renderer_, &dst);
}

SDL_Texture* Renderer::stretchedCopy(const Picture& picture, const SDL_Rect& src, const SDL_FRect& dst) {
    if (!software_ || !wholePixels(dst)) return nullptr;
    const int w = static_cast<int>(dst.w), h = static_cast<int>(dst.h);
    if (w <= 0 || h <= 0 || (w == src.w && h == src.h)) return nullptr;
    // Cut by the clip, SDL stretches only the part shown, from a source rectangle it rounds: not
    // the same pixels as a part of the whole stretched copy. Reaching past the output's edges, SDL
    // stretches the whole picture first and cuts that: what the copy gives.
    const SDL_Rect at{static_cast<int>(dst.x), static_cast<int>(dst.y), w, h};
    int outW = 0, outH = 0;
    if (SDL_GetRendererOutputSize(renderer_, &outW, &outH) != 0 || SDL_GetRenderTarget(renderer_))
        return nullptr;
    const bool pastOutput = at.x < 0 || at.y < 0 || at.x + w > outW || at.y + h > outH;
    const bool insideClip =
        at.x >= clip_.x && at.y >= clip_.y && at.x + w <= clip_.x + clip_.w && at.y + h <= clip_.y + clip_.h;
    if (!pastOutput && !insideClip) return nullptr;
    const auto key = std::make_tuple(picture.texture, src.x, src.y, src.w, src.h, w, h);
    if (auto it = stretched_.find(key); it != stretched_.end()) {
        it->second.lastUsed = drawn_;
        return it->second.texture;
    }
    const std::size_t pixels = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    if (stretchedPixels_ + pixels > kStretchedPixelBudget) return nullptr;
    Uint32 format = 0;
    SDL_ScaleMode scale = SDL_ScaleModeLinear;
    if (SDL_QueryTexture(picture.texture, &format, nullptr, nullptr, nullptr) != 0 ||
        SDL_GetTextureScaleMode(picture.texture, &scale) != 0)
        return nullptr;
    SDL_Texture* copy = SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_TARGET, w, h);
    if (!copy) return nullptr;
    SDL_Rect clip{};
    SDL_RenderGetClipRect(renderer_, &clip);
    const bool clipped = SDL_RenderIsClipEnabled(renderer_) == SDL_TRUE;
    bool ok = SDL_SetRenderTarget(renderer_, copy) == 0;
    if (ok) {
        applyTint(picture.texture, {255, 255, 255, 255});
        SDL_SetTextureBlendMode(picture.texture, SDL_BLENDMODE_NONE);
        const SDL_Rect whole{0, 0, w, h};
        ok = SDL_RenderCopy(renderer_, picture.texture, &src, &whole) == 0;
        SDL_SetRenderTarget(renderer_, nullptr);
        SDL_RenderSetClipRect(renderer_, clipped ? &clip : nullptr);
    }
    if (!ok) {
        SDL_DestroyTexture(copy);
        return nullptr;
    }
    SDL_SetTextureScaleMode(copy, scale);
    stretched_.emplace(key, Stretched{copy, drawn_});
    stretchedPixels_ += pixels;
    return copy;
}

void Renderer::dropUnusedStretched() {
    for (auto it = stretched_.begin(); it != stretched_.end();) {
        if (drawn_ - it->second.lastUsed > kStretchedKeepFrames) {
            int w = 0, h = 0;
            SDL_QueryTexture(it->second.texture, nullptr, nullptr, &w, &h);
            stretchedPixels_ -= static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
            SDL_DestroyTexture(it->second.texture);
            it = stretched_.erase(it);
        } else {
            ++it;
        }
    }
}

void Renderer::draw(const engine::Engine& engine, const CanvasMapping& m) {
    counts_ = {};
    ++drawn_;
    dropUnusedStretched();
    engine_ = &engine;
    dropGoneRuntimePictures();
    SDL_RenderSetClipRect(renderer_, nullptr);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);

    clip_ = {static_cast<int>(m.left), static_cast<int>(m.top), static_cast<int>(m.width),
             static_cast<int>(m.height)};
    const View view = currentView(engine);
    const SDL_Color bg = toSdl(view.background);
    SDL_SetRenderDrawColor(renderer_, bg.r, bg.g, bg.b, 255);
    SDL_RenderFillRect(renderer_, &clip_);
    SDL_RenderSetClipRect(renderer_, &clip_);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);

    for (const engine::SpriteRenderer* sprite : spritesInDrawOrder(engine))
        drawSprite(*sprite, view, m);
    // A shown field's cursor is drawn with the field's text, under whatever lies above it.
    std::vector<const engine::InputField*> fields;
    for (const engine::InputField* f : engine.findAll<engine::InputField>())
        if (f->running() && f->interactable && f->textComponent) fields.push_back(f);
    for (const engine::UIElement* element : elementsInDrawOrder(engine)) {
        if (const auto* image = dynamic_cast<const engine::Image*>(element)) {
            drawImage(*image, m);
        } else if (const auto* text = dynamic_cast<const engine::Text*>(element)) {
            drawText(*text, m);
            for (const engine::InputField* f : fields)
                if (f->textComponent.get() == text) drawCaret(*f, m);
        }
    }
    // The ad network's banners and full-screen ad cover the game.
    if (const auto* ads = sim::simulatedNetwork(engine.service<engine::ads::AdNetwork>()))
        drawAdLayer(*this, *ads, m);
    SDL_RenderSetClipRect(renderer_, nullptr);
    texts_.endFrame();
}

void Renderer::drawSprite(const engine::SpriteRenderer& sprite, const View& view, const CanvasMapping& m) {
    if (sprite.size.x <= 0 || sprite.size.y <= 0 || sprite.color.a <= 0) return;
    const Picture* picture = pictures_.get(sprite.picture);
    if (!picture) return;
    const engine::Vec3 at = sprite.object().position();
    const float k = view.pixelsPerUnit() * m.scale;  // output pixels per world unit
    const float w = sprite.size.x * k, h = sprite.size.y * k;
    const Point anchor = m.canvasToOutput(view.worldToCanvas({at.x, at.y}));
    const float left = anchor.x - sprite.pivot.x * w;
    const float top = anchor.y - (1 - sprite.pivot.y) * h;
    const SDL_Rect src = picture->frameRect(sprite.frame);
    const float angle = -sprite.object().rotation();  // world angles turn counter-clockwise, SDL's clockwise
    const SDL_RendererFlip flip = sprite.flipX ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE;
    const SDL_Color tint = toSdl(sprite.color);
    applyTint(picture->texture, tint);
    chooseBlend(*picture, tint, angle != 0);

    const int copies = std::max(1, sprite.repeat);
    for (int i = 0; i < copies; ++i) {
        const float offset = (static_cast<float>(i) - static_cast<float>(copies - 1) / 2.f) * w;
        // Edges on whole pixels: sharp at 1:1 and no seams between the copies of a tiled backdrop.
        const float x0 = std::round(left + offset), x1 = std::round(left + offset + w);
        const float y0 = std::round(top), y1 = std::round(top + h);
        const SDL_FRect dst{x0, y0, x1 - x0, y1 - y0};
        if (dst.w <= 0 || dst.h <= 0 || (angle == 0 && outside(dst, clip_))) continue;
        if (angle == 0 && flip == SDL_FLIP_NONE) {
            if (SDL_Texture* copy = stretchedCopy(*picture, src, dst)) {
                applyTint(copy, tint);
                Picture stretched = *picture;
                stretched.texture = copy;
                chooseBlend(stretched, tint, false);
                SDL_RenderCopyF(renderer_, copy, nullptr, &dst);
                ++counts_.sprites;
                continue;
            }
            applyTint(picture->texture, tint);
            chooseBlend(*picture, tint, false);
        }
        const SDL_FPoint centre{anchor.x - x0, anchor.y - y0};
        SDL_RenderCopyExF(renderer_, picture->texture, &src, &dst, angle, &centre, flip);
        ++counts_.sprites;
    }
}

void Renderer::drawImage(const engine::Image& image, const CanvasMapping& m) {
    const float fill = std::clamp(image.fillAmount, 0.f, 1.f);
    if (fill <= 0 || image.rect.w <= 0 || image.rect.h <= 0) return;
    const ButtonLook look = buttonLookOf(image.object());
    const SDL_Color color = toSdl(image.color, look);
    if (color.a == 0) return;
    const SDL_FRect dst = canvasRectToOutput(image.rect, m, look.drop);
    const Picture* picture = image.picture.empty() ? nullptr
                             : engine::RuntimePictures::isRuntime(image.picture)
                                 ? runtimePicture(image.picture)
                                 : pictures_.get(image.picture);
    if (!image.picture.empty() && !picture) return;

    if (fill < 1 && image.fillMethod == engine::FillMethod::Radial) {
        drawPie(dst, fill, color, picture, image.frame);
        ++counts_.elements;
        return;
    }
    SDL_FRect part = dst;
    SDL_Rect src = picture ? picture->frameRect(image.frame) : SDL_Rect{};
    if (fill < 1 && image.fillMethod == engine::FillMethod::Horizontal) {
        part.w = dst.w * fill;
        src.w = static_cast<int>(std::lround(static_cast<float>(src.w) * fill));
    } else if (fill < 1 && image.fillMethod == engine::FillMethod::Vertical) {
        part.h = dst.h * fill;
        part.y = dst.y + dst.h - part.h;
        const int keep = static_cast<int>(std::lround(static_cast<float>(src.h) * fill));
        src.y += src.h - keep;
        src.h = keep;
    }
    if (picture) {
        if (src.w <= 0 || src.h <= 0) return;
        SDL_Texture* texture = picture->texture;
        const SDL_Rect* from = &src;
        if (!engine::RuntimePictures::isRuntime(image.picture))
            if (SDL_Texture* copy = stretchedCopy(*picture, src, part)) {
                texture = copy;
                from = nullptr;
            }
        Picture shown = *picture;
        shown.texture = texture;
        applyTint(texture, color);
        chooseBlend(shown, color, false);
        SDL_RenderCopyF(renderer_, texture, from, &part);
    } else {
        fillRect(part, color);
    }
    ++counts_.elements;
}

void Renderer::drawPie(const SDL_FRect& dst, float amount, SDL_Color color, const Picture* picture,
                       int frame) {
    const std::vector<Point> fan = radialFan(dst.x, dst.y, dst.w, dst.h, amount);
    if (fan.size() < 3) return;
    float u0 = 0, v0 = 0, du = 1, dv = 1;  // the frame's place in the texture, 0..1
    if (picture) {
        const SDL_Rect src = picture->frameRect(frame);
        const float tw = static_cast<float>(std::max(picture->width, 1));
        const float th = static_cast<float>(std::max(picture->height, 1));
        u0 = static_cast<float>(src.x) / tw;
        v0 = static_cast<float>(src.y) / th;
        du = static_cast<float>(src.w) / tw;
        dv = static_cast<float>(src.h) / th;
        // The vertex colour tints the texture; the texture's own modulation must not apply twice.
        applyTint(picture->texture, {255, 255, 255, 255});
        SDL_SetTextureBlendMode(picture->texture, SDL_BLENDMODE_BLEND);
    }
    auto vertex = [&](const Point& p) {
        const float fx = (p.x - dst.x) / dst.w, fy = (p.y - dst.y) / dst.h;
        return SDL_Vertex{{p.x, p.y}, color, {u0 + fx * du, v0 + fy * dv}};
    };
    vertices_.clear();
    for (std::size_t i = 1; i + 1 < fan.size(); ++i) {
        vertices_.push_back(vertex(fan[0]));
        vertices_.push_back(vertex(fan[i]));
        vertices_.push_back(vertex(fan[i + 1]));
    }
    SDL_RenderGeometry(renderer_, picture ? picture->texture : nullptr, vertices_.data(),
                       static_cast<int>(vertices_.size()), nullptr, 0);
}

void Renderer::overlayFill(const engine::Rect& rect, const engine::Color& color, const CanvasMapping& m) {
    const SDL_Color c = toSdl(color);
    const SDL_FRect dst = canvasRectToOutput(rect, m, 0);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    fillRect(dst, c);
}

void Renderer::overlayPicture(const std::string& name, const engine::Rect& rect, const CanvasMapping& m) {
    const Picture* picture = pictures_.get(name);
    if (!picture) return;
    const SDL_Rect src = picture->frameRect(0);
    const SDL_FRect dst = canvasRectToOutput(rect, m, 0);
    applyTint(picture->texture, {255, 255, 255, 255});
    chooseBlend(*picture, {255, 255, 255, 255}, false);
    SDL_RenderCopyF(renderer_, picture->texture, &src, &dst);
}

void Renderer::overlayText(const std::string& text, const engine::Rect& rect, float fontSize,
                           const engine::Color& color, bool outline, const CanvasMapping& m) {
    const int size = std::max(1, static_cast<int>(std::lround(fontSize * m.scale)));
    const TextTexture* t = texts_.get(text, size, toSdl(color), outline);
    if (!t) return;
    const SDL_FRect box = canvasRectToOutput(rect, m, 0);
    const float x = box.x + (box.w - static_cast<float>(t->textWidth)) / 2;
    const float y = box.y + (box.h - static_cast<float>(t->textHeight)) / 2;
    const SDL_FRect dst{std::round(x) - static_cast<float>(t->marginLeft),
                        std::round(y) - static_cast<float>(t->marginTop), static_cast<float>(t->width),
                        static_cast<float>(t->height)};
    applyTint(t->texture, {255, 255, 255, channel(color.a)});
    SDL_RenderCopyF(renderer_, t->texture, nullptr, &dst);
}

int Renderer::shownSize(const engine::Text& text, const CanvasMapping& m, int& width) {
    int size = std::max(1, static_cast<int>(std::lround(text.fontSize * m.scale)));
    int height = 0;
    width = 0;
    if (text.text.empty() || !texts_.measure(text.text, size, width, height)) return size;
    // As drawText sets it: smaller when wider than its rectangle.
    const float room = text.rect.w * m.scale;
    if (static_cast<float>(width) > room && room > 0) {
        size = std::max(
            4, static_cast<int>(std::floor(static_cast<float>(size) * room / static_cast<float>(width))));
        texts_.measure(text.text, size, width, height);
    }
    return size;
}

engine::Rect Renderer::caretRect(const engine::InputField& field, const CanvasMapping& m) {
    const engine::Text* typed = field.textComponent.get();
    if (!typed || m.scale <= 0) return {};
    // Just after the typed text; before the prompt while nothing is typed.
    const engine::Text* shown = typed;
    bool before = false;
    if (typed->text.empty() && field.placeholder && !field.placeholder->text.empty()) {
        shown = field.placeholder.get();
        before = true;
    }
    int width = 0;
    shownSize(*shown, m, width);
    const float w = static_cast<float>(width) / m.scale;
    const engine::Rect& r = shown->rect;
    float start = r.x + (r.w - w) / 2;
    if (shown->align == engine::TextAlign::Left) start = r.x;
    if (shown->align == engine::TextAlign::Right) start = r.x + r.w - w;
    constexpr float kWidth = 3, kGap = 3;
    const float x = before ? start - kGap - kWidth : start + w + kGap;
    const float h = typed->fontSize * 1.1f;
    return {x, r.y + (r.h - h) / 2, kWidth, h};
}

void Renderer::drawCaret(const engine::InputField& field, const CanvasMapping& m) {
    const std::uint64_t now = caretClock_ ? caretClock_() : SDL_GetTicks64();
    if (now % kCaretPeriodMs >= kCaretPeriodMs / 2) return;
    const engine::Rect rect = caretRect(field, m);
    if (rect.w <= 0 || rect.h <= 0) return;
    const SDL_FRect dst = canvasRectToOutput(rect, m, 0);
    fillRect(dst, toSdl(field.textComponent->color));
}

void Renderer::drawText(const engine::Text& text, const CanvasMapping& m) {
    if (text.text.empty() || text.fontSize <= 0 || text.color.a <= 0) return;
    const ButtonLook look = buttonLookOf(text.object());
    SDL_Color color = toSdl(text.color);
    const int lineAlign = text.align == engine::TextAlign::Left    ? TTF_WRAPPED_ALIGN_LEFT
                          : text.align == engine::TextAlign::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                                   : TTF_WRAPPED_ALIGN_CENTER;
    // Text is set at its output size, so a font size of 20 at scale 1.5 asks for 30 and needs no
    // stretching.
    int size = std::max(1, static_cast<int>(std::lround(text.fontSize * m.scale)));
    const TextTexture* t = texts_.get(text.text, size, color, text.outline, lineAlign);
    if (!t) return;
    // A text wider than its rectangle is set smaller until it fits.
    const float room = text.rect.w * m.scale;
    if (static_cast<float>(t->textWidth) > room && room > 0) {
        // Size 30 with a text 300 wide and room for 200 becomes 20. Rounding down favours fitting,
        // but the size stops at 4, so a very long text may still be wider than its rectangle.
        size = std::max(4, static_cast<int>(std::floor(static_cast<float>(size) * room /
                                                       static_cast<float>(t->textWidth))));
        t = texts_.get(text.text, size, color, text.outline, lineAlign);
        if (!t) return;
    }
    const SDL_FRect box = canvasRectToOutput(text.rect, m, look.drop);
    const float tw = static_cast<float>(t->textWidth), th = static_cast<float>(t->textHeight);
    float x = box.x + (box.w - tw) / 2;
    if (text.align == engine::TextAlign::Left) x = box.x;
    if (text.align == engine::TextAlign::Right) x = box.x + box.w - tw;
    const float y = box.y + (box.h - th) / 2;
    // Alignment uses the size of the text alone; the texture's margins are then taken off, so they
    // do not shift the visible letters.
    const SDL_FRect dst{std::round(x) - static_cast<float>(t->marginLeft),
                        std::round(y) - static_cast<float>(t->marginTop), static_cast<float>(t->width),
                        static_cast<float>(t->height)};
    // The button's brightness enters here as a tint, not in the colour passed to texts_.get(), so
    // a change of look asks for the same text as before.
    applyTint(t->texture, {channel(look.brightness), channel(look.brightness), channel(look.brightness),
                           channel(text.color.a * look.opacity)});
    SDL_RenderCopyF(renderer_, t->texture, nullptr, &dst);
    ++counts_.elements;
}

// Call this after draw() with the same mapping and before the frame is presented, since the back
// buffer cannot be relied on afterwards. The caller owns the returned surface and must free it; on
// failure it is nullptr and error is set.
SDL_Surface* Renderer::readCanvas(const CanvasMapping& m, std::string& error) const {
    const SDL_Rect area{static_cast<int>(m.left), static_cast<int>(m.top), static_cast<int>(m.width),
                        static_cast<int>(m.height)};
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, area.w, area.h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) {
        error = std::string("cannot make a surface: ") + SDL_GetError();
        return nullptr;
    }
    if (SDL_RenderReadPixels(renderer_, &area, SDL_PIXELFORMAT_ARGB8888, surface->pixels, surface->pitch) !=
        0) {
        error = std::string("cannot read the drawn pixels: ") + SDL_GetError();
        SDL_FreeSurface(surface);
        return nullptr;
    }
    return surface;
}

bool Renderer::saveCanvasPng(const std::string& path, const CanvasMapping& m, std::string& error) const {
    SDL_Surface* canvas = readCanvas(m, error);
    if (!canvas) return false;
    // The canvas is opaque; a PNG without an alpha channel says so.
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(canvas, SDL_PIXELFORMAT_RGB24, 0);
    // The first surface is freed before the conversion is checked, so neither outcome leaks it.
    SDL_FreeSurface(canvas);
    if (!rgb) {
        error = std::string("cannot convert the pixels: ") + SDL_GetError();
        return false;
    }
    const bool ok = IMG_SavePNG(rgb, path.c_str()) == 0;
    if (!ok) error = "cannot write " + path + ": " + IMG_GetError();
    SDL_FreeSurface(rgb);
    return ok;
}

}  // namespace platform::sdl
