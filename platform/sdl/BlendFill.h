#pragma once
// A rectangle of one colour blended over a 32-bit surface, with the arithmetic of SDL's blended
// fill, so the pixels are the same: each channel becomes colour x alpha / 255 + what was there x
// (255 - alpha) / 255, each division rounded down (an RGB888 surface's unused byte becomes 0). SDL
// works one channel of one pixel at a time with a division each; this works on four pixels at
// once. A full-window dimming rectangle cost SDL's software renderer about 5 ms a frame.
#include <SDL.h>

namespace platform::sdl {

// Blends `color` over `rect` cut to the surface (its clip rectangle is not looked at: SDL's
// renderer leaves its own there). False, with nothing drawn, for
// a surface of another layout than RGB888 or ARGB8888 (SDL then does it).
bool blendFill(SDL_Surface& surface, const SDL_Rect& rect, SDL_Color color);

}  // namespace platform::sdl
