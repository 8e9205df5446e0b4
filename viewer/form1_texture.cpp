// The panorama texture, made through a temporary bitmap file.
#include <GL/gl.h>
#include <GL/glext.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "platform/buffer.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/picture.h"
#include "viewer/Form1.h"

namespace {

const char* const kFolder = "C:\\dransel";
const char* const kFile = "C:\\dransel\\velmoran.com";
// Long enough for another viewer's load, short enough that the start goes on.
constexpr std::chrono::seconds kTurnTimeout(5);

std::uint32_t u32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// The fields of the information header that the upload uses.
struct InfoHeader {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t bit_count = 0;
    std::uint32_t compression = 0;
};

}  // namespace

bool TForm1::LoadGLTextures() {
    bool result = false;
    GLint max_texture_size = 0;
    int file_number = 0;
    std::uint8_t file_header[14] = {};
    std::uint8_t info_bytes[40] = {};
    InfoHeader info;
    std::uint32_t pixel_offset = 0;
    plat::PixelBuffer pixels;
    bool pixels_complete = false;

    // A photo that does not reach OpenGL leaves the sphere white, and the
    // user is told why, once a load: by the failure that tells itself (the
    // drive's) when it comes, else at the end by the first failure of the
    // steps that the photo needs.
    plat::SkipOnce steps;
    auto step = [&](bool photo_needs_it, auto&& body) { steps.skip(photo_needs_it, body); };

    plat::skip([&] { glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture_size); });
    step(true, [&] { file_number = plat::FreeFile(); });
    // Another viewer of this user may share the drive: the loads take turns on
    // the file, or they delete each other's. Without a turn no file step runs,
    // and the sphere stays white.
    plat::DriveTurn turn;
    step(true, [&] { turn = plat::take_drive_turn(kTurnTimeout); });
    auto file_step = [&](bool photo_needs_it, auto&& body) {
        if (turn) step(photo_needs_it, body);
    };
    file_step(false, [&] { plat::Kill(kFile); });
    file_step(false, [&] { plat::RmDir(kFolder); });
    file_step(false, [&] { plat::MkDir(kFolder); });
    // The test is equality: a driver that reports less than 1024 still gets the large photo.
    const bool small = max_texture_size == 1024;
    file_step(true, [&] { plat::SavePicture((small ? Foto_Kucuk : Foto_Buyuk).Picture(), kFile); });
    plat::skip([&] { (small ? Foto_Dusuk_Mesaj : Foto_Orta_Mesaj).Visible(true); });
    file_step(true, [&] { plat::OpenBinary(kFile, file_number); });
    step(true, [&] {
        if (plat::Get(file_number, file_header, sizeof file_header) == sizeof file_header)
            pixel_offset = u32(file_header + 10);
    });
    step(true, [&] {
        if (plat::Get(file_number, info_bytes, sizeof info_bytes) != sizeof info_bytes) return;
        info.width = static_cast<std::int32_t>(u32(info_bytes + 4));
        info.height = static_cast<std::int32_t>(u32(info_bytes + 8));
        info.bit_count = u16(info_bytes + 14);
        info.compression = u32(info_bytes + 16);
    });
    step(true, [&] {
        // Only packed, bottom-up, blue-green-red rows right behind the headers
        // can go to OpenGL as they lie; anything else is refused before its
        // sizes go into any arithmetic, and so is a short read.
        if (pixel_offset != 54 || info.bit_count != 24 || info.compression != 0 || info.width <= 0 ||
            info.height <= 0 || info.width % 4 != 0)
            throw plat::Failure("not a packed 24-bit bottom-up bitmap");
        constexpr std::int32_t kBytesPerPixel = 3;  // 24 bits, as checked
        if (info.width > std::numeric_limits<std::int32_t>::max() / kBytesPerPixel / info.height)
            throw plat::Failure("bitmap size out of range");
        const std::int32_t size = info.width * info.height * kBytesPerPixel;
        pixels = plat::PixelBuffer(static_cast<std::size_t>(size));
        pixels_complete = plat::Get(file_number, pixels.data(), pixels.size()) == pixels.size();
        if (!pixels_complete) throw plat::Failure("the bitmap is cut short");
    });
    step(false, [&] { plat::Close(file_number); });
    texture_ids.assign(2, 0);
    GLuint name = 0;
    glGenTextures(1, &name);
    texture_ids[0] = static_cast<std::int32_t>(name);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture_ids[0]));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    if (pixels_complete) {
        glTexImage2D(GL_TEXTURE_2D, 0, 3, info.width, info.height, 0, GL_BGR_EXT, GL_UNSIGNED_BYTE,
                     pixels.data());
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, 3, 0, 0, 0, GL_BGR_EXT, GL_UNSIGNED_BYTE, nullptr);
    }
    GLint uploaded_width = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &uploaded_width);
    if (pixels_complete && uploaded_width == 0)
        steps.why(max_texture_size == 0 ? std::string("OpenGL is not ready")
                                        : "OpenGL takes no " + std::to_string(info.width) + " x " +
                                              std::to_string(info.height) + " texture (its largest is " +
                                              std::to_string(max_texture_size) + ")");
    if (uploaded_width == 0 && !steps.told())
        plat::report_failure("The panorama photo could not be loaded: " + steps.why());
    result = true;
    file_step(false, [&] { plat::Kill(kFile); });
    file_step(false, [&] { plat::RmDir(kFolder); });
    turn = plat::DriveTurn();
    pixels.release();
    return result;
}
