#include "SoundSwitches.h"

#include "SavedState.h"
#include "engine/Store.h"

void SoundSwitches::applySaved(const engine::Store& store) {
    const bool audio = saved::get(store, saved::Audio, 1) != 0;
    if (engine::Image* b = audioButton.get()) b->picture = audio ? audioOn : audioOff;
    if (mixer) mixer->setFloat("SFXVol", audio ? kOnDb : kOffDb);
    const bool music = saved::get(store, saved::Music, 1) != 0;
    if (engine::Image* b = musicButton.get()) b->picture = music ? musicOn : musicOff;
    if (mixer) mixer->setFloat("MUSVol", music ? kOnDb : kOffDb);
}

void SoundSwitches::toggle(engine::Store& store, engine::Image* button, const std::string& on,
                           const std::string& off, const char* parameter, std::string_view key) {
    // The switch state is the picture the button shows, not the saved state.
    const bool wasOn = button && button->picture == on;
    if (button) button->picture = wasOn ? off : on;
    if (mixer) mixer->setFloat(parameter, wasOn ? kOffDb : kOnDb);
    store.setInt(key, wasOn ? 0 : 1);
}

void SoundSwitches::toggleAudio(engine::Store& store) {
    toggle(store, audioButton.get(), audioOn, audioOff, "SFXVol", saved::Audio.name);
}

void SoundSwitches::toggleMusic(engine::Store& store) {
    toggle(store, musicButton.get(), musicOn, musicOff, "MUSVol", saved::Music.name);
}

void SoundSwitches::describeSwitches(engine::FieldTable& t, Pictures pictures) {
    const bool editable = pictures == Pictures::Editable;
    auto name = [&](const char* field, std::string& value) {
        if (editable)
            t.field(field, value);
        else
            t.readOnly(field, value);
    };
    name("audioOn", audioOn);
    name("audioOff", audioOff);
    t.readOnly("audioButton", audioButton);
    name("musicOn", musicOn);
    name("musicOff", musicOff);
    t.readOnly("musicButton", musicButton);
}
