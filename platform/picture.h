// Stored pictures (JPEG or icon data held in the executable) and the picture
// saver that writes a picture as a Windows bitmap.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

// Decoded pixels, top row first, three bytes per pixel (red, green, blue),
// or four (red, green, blue, alpha) for pictures with a mask.
struct Image {
    int width = 0;
    int height = 0;
    int channels = 3;
    std::vector<std::uint8_t> pixels;
};

// A picture refers to encoded bytes that outlive it (the embedded data);
// it decodes them only when asked, so holding a picture costs no pixels.
// Xlib defines None as a macro; keep it out of this header's names.
#pragma push_macro("None")
#undef None

class Picture {
public:
    enum class Kind { None, Jpeg, Icon };

    Picture() = default;
    static Picture FromJpeg(const std::uint8_t* data, std::size_t size);
    static Picture FromIcon(const std::uint8_t* data, std::size_t size);

    Kind kind() const { return kind_; }
    bool empty() const { return kind_ == Kind::None; }
    // Size in pixels, read from the headers; throws Failure on bad data.
    int Width() const;
    int Height() const;
    // Full decode; throws Failure on bad data.
    Image decode() const;

    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    Kind kind_ = Kind::None;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// Writes the picture to the file at the Windows path as an uncompressed
// 24-bit bitmap: 14-byte file header, 40-byte information header, no colour
// table, rows bottom first in blue-green-red order, each padded to 4 bytes.
// Throws Failure when the picture is empty or the file cannot be written.
#pragma pop_macro("None")

void SavePicture(const Picture& picture, const std::string& path);

}  // namespace plat
