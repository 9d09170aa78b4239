#pragma once
// User-interface elements, drawn by the window front end over the scene.
//
// Every element has a rectangle on the 1280x720 logical canvas (x to the right, y downward, in
// canvas pixels, relative to the canvas's top-left corner) and is drawn while its object is active
// in the hierarchy and the element is enabled. Elements are drawn in creation order, later ones on
// top, unless a higher `layer` lifts one over the others.
#include <string>
#include <string_view>

#include "engine/Component.h"
#include "engine/Event.h"
#include "engine/Sprite.h"

namespace engine {

struct Rect {
    float x = 0, y = 0, w = 100, h = 100;
    bool contains(float px, float py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

class UIElement : public Component {
  public:
    Rect rect{};
    int layer = 0;
};

enum class TextAlign { Left, Center, Right };

class Text : public UIElement {
    CORRE_COMPONENT(Text)
  public:
    std::string text;  // UTF-8
    float fontSize = 32;
    Color color{1, 1, 1, 1};
    TextAlign align = TextAlign::Center;
    bool outline = true;
    void describe(FieldTable& t) override;
};

enum class FillMethod { Horizontal, Vertical, Radial };

class Image : public UIElement {
    CORRE_COMPONENT(Image)
  public:
    std::string picture;  // empty draws a plain rectangle of `color`
    int frame = 0;
    Color color{1, 1, 1, 1};
    float fillAmount = 1;  // 0..1: how much of the picture is drawn
    FillMethod fillMethod = FillMethod::Radial;
    void describe(FieldTable& t) override;
};

class Button : public UIElement {
    CORRE_COMPONENT(Button)
  public:
    bool interactable = true;
    Event<> onClick;
    // Clicks the button as a player would: nothing when it is not interactable or not running.
    // Returns whether the click was taken.
    bool click();
    bool pressed = false;  // held down now (for the pressed look)
    void describe(FieldTable& t) override;
};

// A single-line text input field. While it is running it takes the keyboard: each frame it appends
// the frame's typed text (line breaks and other control characters are dropped, so the text stays
// on one line), Backspace removes the last character and Enter ends editing, which raises onEndEdit
// with the text. `textComponent` shows the text as it is typed; `placeholder` shows while the text
// is empty. A scene shows one field at a time.
class InputField : public UIElement {
    CORRE_COMPONENT(InputField)
  public:
    std::string text;        // UTF-8
    int characterLimit = 0;  // characters (code points) the field takes; 0 for no limit
    bool interactable = true;
    Ref<Text> textComponent;
    Ref<Text> placeholder;
    Event<const std::string&> onEndEdit;

    // Types as the keyboard would: control characters are dropped, the limit is kept.
    void type(std::string_view typed);
    // Removes the last character (a whole UTF-8 sequence).
    void deleteBack();
    // Ends editing as Enter does: raises onEndEdit with the current text.
    void endEdit();
    void onFrame() override;
    void onEnable() override { refresh(); }
    void describe(FieldTable& t) override;

  private:
    void refresh();
};

}  // namespace engine
