#pragma once

#include <string>
#include <vector>

namespace musicgen {

// Renders every track into DIR; returns the paths written. Throws std::runtime_error on failure.
std::vector<std::string> renderSongs(const std::string& dir);

}  // namespace musicgen
