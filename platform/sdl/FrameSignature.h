#pragma once
// A frame's signature: a digest of everything Renderer::draw and the layers over it read to make
// the picture (the camera, each drawn sprite and user-interface element with the fields drawing
// uses, runtime pictures, the ad network's banners and full-screen ad, the consent form, the
// output's mapping). Two frames with the same signature draw the same pixels, so the window may
// keep the picture on screen instead of drawing and presenting it again. Whatever drawing comes to
// read must be added here too (tests/platform/sdl/frame_signature_test.cpp checks the pixels).
#include <cstdint>

#include "engine/Engine.h"
#include "platform/sdl/Canvas.h"

namespace platform::sdl {

std::uint64_t frameSignature(const engine::Engine& engine, const CanvasMapping& mapping);

}  // namespace platform::sdl
