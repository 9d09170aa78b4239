#include "engine/UI.h"

#include <algorithm>

#include "engine/Engine.h"
#include "engine/SceneObject.h"

namespace engine {

namespace {
Json colorJson(const Color& c) {
    return Json::array({c.r, c.g, c.b, c.a});
}
// Throws unless the value is an array of exactly four numbers, so [1, 0, 0] without an alpha is
// refused.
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
    Engine::Running running(engine());
    // A click by the player comes between frames; one made by game logic inside a frame happens
    // again by itself when the frame is played again.
    if (FrameObserver* observer = engine().frameObserver(); observer && !engine().inFrame())
        observer->buttonClicked(*this);
    onClick.raise();
    return true;
}

void Button::describe(FieldTable& t) {
    t.field("interactable", interactable);
    t.method("Click", [this] { click(); });
}

namespace {
// Length of the UTF-8 sequence that begins with byte b (1 for a stray continuation byte).
std::size_t sequenceLength(unsigned char b) {
    if (b >= 0xF0) return 4;
    if (b >= 0xE0) return 3;
    if (b >= 0xC0) return 2;
    return 1;
}
std::size_t codePoints(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}
}  // namespace

void InputField::type(std::string_view typed) {
    if (!interactable) return;
    std::size_t count = codePoints(text);
    for (std::size_t i = 0; i < typed.size();) {
        const auto lead = static_cast<unsigned char>(typed[i]);
        // A sequence cut short by the end of the input takes only the bytes left: 0xE2 with one
        // byte after it gives 2, not 3.
        const std::size_t len = std::min(sequenceLength(lead), typed.size() - i);
        const std::string_view ch = typed.substr(i, len);
        i += len;
        // C0 controls and DEL: line breaks, tabs and the like have no place in a one-line field.
        if (len == 1 && (lead < 0x20 || lead == 0x7F)) continue;
        // The C1 controls and the line and paragraph separators.
        if (ch == "\xC2\x85" || ch == "\xE2\x80\xA8" || ch == "\xE2\x80\xA9") continue;
        // With a limit of 3 and the text "ab", typing "cd" appends c and stops at d. Dropped
        // characters were skipped above, so they use up no room.
        if (characterLimit > 0 && count >= static_cast<std::size_t>(characterLimit)) break;
        text.append(ch);
        ++count;
    }
    refresh();
}

void InputField::deleteBack() {
    if (!interactable || text.empty()) return;
    std::size_t cut = text.size() - 1;
    // Steps back over continuation bytes to the lead byte: for the bytes 61 C3 A9 the cut moves
    // from 2 to 1, and "a" stays.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.erase(cut);
    refresh();
}

void InputField::endEdit() {
    // A copy, so a listener that changes the field's text does not alter the value being passed
    // on.
    const std::string ended = text;
    onEndEdit.raise(ended);
    refresh();
}

void InputField::onFrame() {
    const Input& in = input();
    if (!in.typedText().empty()) type(in.typedText());
    if (in.keyDown(Key::Backspace)) deleteBack();
    // Comes last, so Enter also submits what was typed in the same frame; endEdit does not check
    // interactable itself.
    if (in.keyDown(Key::Enter) && interactable) endEdit();
}

void InputField::refresh() {
    if (Text* shown = textComponent.get()) shown->text = text;
    if (Text* hint = placeholder.get()) hint->setEnabled(text.empty());
}

void InputField::describe(FieldTable& t) {
    t.computed(
        "text", [this] { return Json(text); },
        [this](const Json& j) {
            text = fromJson<std::string>(j);
            refresh();
        });
    t.field("characterLimit", characterLimit);
    t.field("interactable", interactable);
    t.readOnly("textComponent", textComponent);
    t.readOnly("placeholder", placeholder);
    t.method("EndEdit", [this] { endEdit(); });
}

}  // namespace engine
