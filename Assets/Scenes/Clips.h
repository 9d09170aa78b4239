#pragma once
// The game's sound clips. Names lead the sound backend to the files (music/<name>.wav,
// voices/<name>.wav); lengths are what a headless run plays them for.
#include <vector>

#include "engine/Audio.h"

namespace clips {

const std::vector<const engine::AudioClip*>& music();
const std::vector<const engine::AudioClip*>& voices(const char* list);

}  // namespace clips
