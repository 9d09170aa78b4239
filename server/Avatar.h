#pragma once
// Every player's picture, drawn from the name alone: the same name always gives the same bytes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scores {

inline constexpr int kAvatarSize = 64;

// A PNG of kAvatarSize × kAvatarSize pixels for the name.
std::string avatarPng(std::string_view name);

// An 8-bit RGB image as a PNG file (stored deflate blocks, no compression library).
std::string encodePng(int width, int height, const std::vector<std::uint8_t>& rgb);

}  // namespace scores
