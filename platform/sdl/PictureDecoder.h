#pragma once
// The engine's picture decoder on SDL2_image: PNG and JPEG bytes into RGBA pixels. The size is read
// from the picture's header before anything is decoded, so a small file that claims a huge picture
// is refused without decoding it.
#include <optional>
#include <span>
#include <string>

#include "engine/RuntimePictures.h"

namespace platform::sdl {

class SdlPictureDecoder final : public engine::PictureDecoder {
  public:
    std::optional<engine::DecodedPicture> decode(std::span<const std::byte> bytes, int maxWidth,
                                                 int maxHeight, std::string& error) override;
};

// The format ("PNG" or "JPG") and size a picture's header states; nothing when the bytes are not the
// start of a PNG or JPEG picture.
struct PictureHeader {
    const char* format;
    int width;
    int height;
};
std::optional<PictureHeader> readPictureHeader(std::span<const std::byte> bytes);

}  // namespace platform::sdl
