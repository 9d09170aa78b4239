// Fuzz target: a player's picture downloaded for a leaderboard row, taken as the row takes it
// (SlotManager::LoadImage): an answer larger than the row's byte limit is refused unread; anything
// else goes through the window's decoder with the row's side limit, the size read from the header
// before anything is decoded, and a decoded picture is kept and dropped as the row does.
#include <cstdlib>
#include <span>
#include <string>

#include "SlotManager.h"
#include "engine/RuntimePictures.h"
#include "platform/sdl/PictureDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > SlotManager::kMaxPictureBytes) return 0;  // the row shows no picture, decodes nothing
    const auto bytes = std::as_bytes(std::span(data, size));
    constexpr int kSide = SlotManager::kMaxPictureSide;
    const auto header = platform::sdl::readPictureHeader(bytes);
    if (header && (header->width <= 0 || header->height <= 0)) std::abort();

    static platform::sdl::SdlPictureDecoder decoder;
    std::string error;
    auto picture = decoder.decode(bytes, kSide, kSide, error);
    // Exactly one of the two: a picture, or a reason.
    if (picture.has_value() == !error.empty()) std::abort();
    if (!picture) {
        if (!header && error != "not a PNG or JPEG picture") std::abort();
        return 0;
    }
    // Only what the header announced within the limits is decoded, and whole.
    if (!header || header->width > kSide || header->height > kSide) std::abort();
    if (picture->width <= 0 || picture->height <= 0 || picture->width > kSide || picture->height > kSide)
        std::abort();
    if (picture->rgba.size() != static_cast<std::size_t>(picture->width) * picture->height * 4) std::abort();

    static engine::RuntimePictures pictures;
    const std::string name = pictures.add(std::move(*picture));
    const auto kept = pictures.find(name);
    if (!engine::RuntimePictures::isRuntime(name) || !kept || kept->rgba.empty()) std::abort();
    pictures.remove(name);
    if (pictures.find(name) || pictures.size() != 0) std::abort();
    return 0;
}
