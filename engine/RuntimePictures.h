#pragma once
// Pictures made while the game runs (a player's picture downloaded for the leaderboard): decoded
// pixels kept under a name of their own, which an Image shows like a picture of the assets. The
// decoder (PNG or JPEG bytes into pixels) belongs to the platform; without one nothing decodes.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Services.h"

namespace engine {

struct DecodedPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // width x height pixels, 4 bytes each, rows from the top
};

class PictureDecoder {
  public:
    virtual ~PictureDecoder() = default;
    // Decodes PNG or JPEG bytes; nothing (with `error` set) when the bytes are not such a picture or
    // it is larger than maxWidth x maxHeight pixels (checked before decoding).
    virtual std::optional<DecodedPicture> decode(std::span<const std::byte> bytes, int maxWidth,
                                                 int maxHeight, std::string& error) = 0;
};

class RuntimePictures {
  public:
    static constexpr std::string_view kPrefix = "runtime:";
    // Keeps the picture and returns its name ("runtime:<n>").
    std::string add(DecodedPicture picture);
    void remove(std::string_view name);
    // The picture of that name, or nullptr; the pointer stays valid while the picture is kept.
    std::shared_ptr<const DecodedPicture> find(std::string_view name) const;
    std::size_t size() const;
    static bool isRuntime(std::string_view name) { return name.substr(0, kPrefix.size()) == kPrefix; }

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const DecodedPicture>, std::less<>> pictures_;
    std::uint64_t next_ = 0;
};

// Without a set of pictures set, an empty one.
template <>
struct ServiceDefault<RuntimePictures> {
    static std::shared_ptr<RuntimePictures> make() { return std::make_shared<RuntimePictures>(); }
};

}  // namespace engine
