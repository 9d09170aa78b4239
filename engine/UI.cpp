#include "engine/UI.h"

#include "engine/SceneObject.h"

namespace engine {

namespace {
Json colorJson(const Color& c) {
    return Json::array({c.r, c.g, c.b, c.a});
}
Color colorFrom(const Json& j) {
    if (!j.is_array() || j.size() != 4)
        throw std::invalid_argument("expected a colour [r, g, b, a] with components from 0 to 1");
    for (const auto& v : j)
        if (!v.is_number())
            throw std::invalid_argument("expected a colour [r, g, b, a] with components from 0 to 1");
    const char* expected = "expected a colour [r, g, b, a] with components from 0 to 1";
    return {detail::floatFromJson<float>(j[0], expected), detail::floatFromJson<float>(j[1], expected),
            detail::floatFromJson<float>(j[2], expected), detail::floatFromJson<float>(j[3], expected)};
}
}  // namespace

void Text::describe(FieldTable& t) {
    t.field("text", text);
    t.field("fontSize", fontSize);
}

void Image::describe(FieldTable& t) {
    t.field("picture", picture);
    t.field("fillAmount", fillAmount);
    t.computed(
        "color", [this] { return colorJson(color); }, [this](const Json& j) { color = colorFrom(j); });
}

bool Button::click() {
    if (!interactable || !running()) return false;
    onClick.raise();
    return true;
}

void Button::describe(FieldTable& t) {
    t.field("interactable", interactable);
    t.method("Click", [this] { click(); });
}

}  // namespace engine
