#pragma once
// SoundSwitches: the sound-effects and music switches that both the menu and the game screen carry.
// Each switch is a button picture (one for on, one for off) and a volume parameter of the mixer
// ("SFXVol", "MUSVol"); its state lives in the saved store ("Audio", "Music"), 1 for on.
//
// A screen controller inherits the fields, calls applySaved at its first frame (the buttons and the
// mixer follow the saved state) and binds its ToggleAudio / ToggleMusic controls to toggleAudio /
// toggleMusic. A toggle reads the state from the picture the button shows, not from the store, so
// a button that was edited by hand turns the way it looks.
#include <string>
#include <string_view>

#include "engine/Audio.h"
#include "engine/FieldTable.h"
#include "engine/Ref.h"
#include "engine/Store.h"
#include "engine/UI.h"

class SoundSwitches {
  public:
    std::string audioOn;
    std::string audioOff;
    engine::Ref<engine::Image> audioButton;
    std::string musicOn;
    std::string musicOff;
    engine::Ref<engine::Image> musicButton;
    engine::AudioMixer* mixer = nullptr;

    // The mixer levels of a switch that is on and of one that is off, in decibels.
    static constexpr float kOnDb = 0.f;
    static constexpr float kOffDb = -80.f;

  protected:
    // Shows the saved state on both buttons and sets the mixer to it.
    void applySaved(const engine::Store& store);
    void toggleAudio(engine::Store& store);
    void toggleMusic(engine::Store& store);
    // Lists the six switch fields; the pictures' names are editable where the screen allows it.
    enum class Pictures { ReadOnly, Editable };
    void describeSwitches(engine::FieldTable& t, Pictures pictures);

  private:
    void toggle(engine::Store& store, engine::Image* button, const std::string& on, const std::string& off,
                const char* parameter, std::string_view key);
};
