#pragma once
// Input state of one frame, filled by the platform before the frame runs.
// "Pressed" means went down in this frame; the touch count is the number of touches (or held mouse
// buttons) on the screen now and stays until the platform changes it. Typed text lasts one frame, like
// the presses.
#include <set>
#include <string>
#include <string_view>

namespace engine {

enum class Key { Escape, Space, Up, Enter, Backspace, F11 };

class Input {
  public:
    bool buttonDown(std::string_view button) const { return buttons_.find(button) != buttons_.end(); }
    bool keyDown(Key key) const { return keys_.count(key) != 0; }
    int touchCount() const { return touches_; }
    // Text typed in this frame (UTF-8), for the text input field that has the focus.
    const std::string& typedText() const { return typed_; }

    // Platform side.
    void pressButton(std::string_view button) { buttons_.emplace(button); }
    void pressKey(Key key) { keys_.insert(key); }
    void setTouchCount(int count) { touches_ = count < 0 ? 0 : count; }
    void typeText(std::string_view text) { typed_ += text; }
    // Called by the engine at the end of every frame: presses last one frame.
    void endFrame() {
        buttons_.clear();
        keys_.clear();
        typed_.clear();
    }

  private:
    std::set<std::string, std::less<>> buttons_;
    std::set<Key> keys_;
    int touches_ = 0;
    std::string typed_;
};

}  // namespace engine
