// Stored pictures: JPEG (libjpeg-turbo) and Windows icons, and the picture
// saver that writes a picture as an uncompressed 24-bit Windows bitmap.
#include "platform/picture.h"

#include <errno.h>
#include <fcntl.h>
#include <setjmp.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

// jpeglib.h needs stdio.h first.
#include <jerror.h>
#include <jpeglib.h>

#include <cstring>
#include <limits>
#include <new>

#include "platform/detail/files.h"
#include "platform/failure.h"
#include "platform/files.h"

namespace plat {
namespace {

// Refuse pictures whose pixels would not reasonably fit in memory (bad data
// claiming a huge size, for instance): 64 million pixels, 8192 x 8192.
constexpr std::size_t kMaxPixels = std::size_t{1} << 26;

bool too_large(std::size_t width, std::size_t height) { return width * height > kMaxPixels; }

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::int32_t le32s(const std::uint8_t* p) { return static_cast<std::int32_t>(le32(p)); }
std::uint32_t be32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

// Receives decoded rows, top row first. Returning false stops the decode.
// Called from inside the JPEG decoder, so nothing here may throw.
class RowSink {
public:
    virtual ~RowSink() = default;
    virtual bool begin(int width, int height, int channels) noexcept = 0;
    virtual bool row(int y, const std::uint8_t* pixels) noexcept = 0;
    const char* error = nullptr;  // what went wrong when a call returned false
};

class ImageSink : public RowSink {
public:
    explicit ImageSink(Image& image) : image_(image) {}
    bool begin(int width, int height, int channels) noexcept override {
        if (too_large(static_cast<std::size_t>(width), static_cast<std::size_t>(height))) {
            error = "the picture is too large";
            return false;
        }
        try {
            image_.pixels.assign(static_cast<std::size_t>(width) * height * channels, 0);
        } catch (const std::bad_alloc&) {
            error = "out of memory";
            return false;
        }
        image_.width = width;
        image_.height = height;
        image_.channels = channels;
        return true;
    }
    bool row(int y, const std::uint8_t* pixels) noexcept override {
        std::size_t row_bytes = static_cast<std::size_t>(image_.width) * image_.channels;
        std::memcpy(image_.pixels.data() + row_bytes * y, pixels, row_bytes);
        return true;
    }

private:
    Image& image_;
};

// ---- JPEG -----------------------------------------------------------------

struct JpegErrors {
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg's default would print and exit(); jump back and report instead.
void jpeg_on_error(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<JpegErrors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    longjmp(e->jump, 1);
}

// Warnings are mostly harmless, but a picture cut short would be padded with
// grey: treat that one as bad data.
void jpeg_on_message(j_common_ptr cinfo, int level) {
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) jpeg_on_error(cinfo);
}

void jpeg_silent(j_common_ptr) {}

// Reads the JPEG's size and, when sink is set, decodes it into RGB rows.
// Returns false with *message set on bad data or when the sink stops. The
// only objects in this frame are plain C data, as longjmp requires.
bool run_jpeg(const std::uint8_t* data, std::size_t size, RowSink* sink, int* width, int* height,
              const char** sink_error, char* message) {
    jpeg_decompress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    JpegErrors errors;
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = jpeg_on_error;
    errors.pub.emit_message = jpeg_on_message;
    errors.pub.output_message = jpeg_silent;
    errors.message[0] = '\0';
    *sink_error = nullptr;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::memcpy(message, errors.message, JMSG_LENGTH_MAX);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    *width = static_cast<int>(cinfo.image_width);
    *height = static_cast<int>(cinfo.image_height);
    if (sink) {
        // Before the decoder asks for any memory on the scale of the claimed
        // size (a progressive picture takes all its coefficients at the start).
        if (too_large(cinfo.image_width, cinfo.image_height)) {
            *sink_error = "the picture is too large";
            jpeg_destroy_decompress(&cinfo);
            return false;
        }
        cinfo.out_color_space = JCS_RGB;
        jpeg_start_decompress(&cinfo);
        if (cinfo.output_components != 3 ||
            !sink->begin(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height), 3)) {
            *sink_error = sink->error ? sink->error : "unsupported colour format";
            jpeg_destroy_decompress(&cinfo);
            return false;
        }
        JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                    cinfo.output_width * 3, 1);
        while (cinfo.output_scanline < cinfo.output_height) {
            int y = static_cast<int>(cinfo.output_scanline);
            jpeg_read_scanlines(&cinfo, row, 1);
            if (!sink->row(y, row[0])) {
                *sink_error = sink->error;
                jpeg_destroy_decompress(&cinfo);
                return false;
            }
        }
        jpeg_finish_decompress(&cinfo);
    }
    jpeg_destroy_decompress(&cinfo);
    return true;
}

[[noreturn]] void jpeg_failure(const char* sink_error, const char* message) {
    if (sink_error) throw Failure(std::string("Cannot decode the picture: ") + sink_error);
    throw Failure(std::string("Invalid picture: bad JPEG data (") + message + ")");
}

void jpeg_size(const std::uint8_t* data, std::size_t size, int* width, int* height) {
    char message[JMSG_LENGTH_MAX];
    const char* sink_error = nullptr;
    if (!run_jpeg(data, size, nullptr, width, height, &sink_error, message))
        jpeg_failure(sink_error, message);
}

void jpeg_decode(const std::uint8_t* data, std::size_t size, RowSink& sink) {
    char message[JMSG_LENGTH_MAX];
    const char* sink_error = nullptr;
    int width = 0, height = 0;
    if (!run_jpeg(data, size, &sink, &width, &height, &sink_error, message))
        jpeg_failure(sink_error, message);
}

// ---- Icons ----------------------------------------------------------------

[[noreturn]] void bad_icon(const std::string& why) { throw Failure("Invalid picture: bad icon data (" + why + ")"); }

const std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// One image of an icon file: a BMP without file header, or a PNG.
struct IconImage {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    bool png = false;
    int width = 0;
    int height = 0;
    int bits = 0;
};

// Reads an image's own header (the directory's sizes stop at 255).
bool read_icon_image(const std::uint8_t* p, std::size_t n, IconImage* out) {
    out->data = p;
    out->size = n;
    if (n >= 24 && std::memcmp(p, kPngSignature, 8) == 0) {
        out->png = true;
        out->width = static_cast<int>(be32(p + 16));
        out->height = static_cast<int>(be32(p + 20));
        out->bits = 32;
        return out->width > 0 && out->height > 0;
    }
    if (n < 40) return false;
    std::uint32_t header = le32(p);
    std::int32_t w = le32s(p + 4), h2 = le32s(p + 8);
    if (header < 40 || header > n || w <= 0 || h2 < 2) return false;
    out->width = w;
    out->height = h2 / 2;  // the height counts the colour rows and the mask
    out->bits = le16(p + 14);
    return true;
}

// The largest image with the most colours.
IconImage pick_icon_image(const std::uint8_t* data, std::size_t size) {
    if (!data || size < 6) bad_icon("too short");
    if (le16(data) != 0 || (le16(data + 2) != 1 && le16(data + 2) != 2)) bad_icon("not an icon file");
    std::size_t count = le16(data + 4);
    if (count == 0) bad_icon("no image");
    if (6 + 16 * count > size) bad_icon("directory cut short");
    IconImage best;
    bool found = false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = data + 6 + 16 * i;
        std::size_t bytes = le32(e + 8), offset = le32(e + 12);
        if (offset > size || bytes > size - offset) continue;
        IconImage img;
        if (!read_icon_image(data + offset, bytes, &img)) continue;
        long long area = static_cast<long long>(img.width) * img.height;
        long long best_area = static_cast<long long>(best.width) * best.height;
        if (!found || area > best_area || (area == best_area && img.bits > best.bits)) {
            best = img;
            found = true;
        }
    }
    if (!found) bad_icon("no usable image");
    return best;
}

// An icon image stored as a BMP -> RGBA, top row first. The AND mask's set
// bits are transparent; 32-bit images carry their own alpha.
Image decode_icon_bmp(const IconImage& img) {
    const std::uint8_t* p = img.data;
    std::size_t header = le32(p);
    int w = img.width, h = img.height, bits = img.bits;
    if (le16(p + 12) != 1) bad_icon("planes");
    if (le32(p + 16) != 0) bad_icon("compressed images are not supported");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        bad_icon(std::to_string(bits) + " bits per pixel");
    if (too_large(static_cast<std::size_t>(w), static_cast<std::size_t>(h))) bad_icon("too large");

    std::size_t colours = 0;
    if (bits <= 8) {
        colours = le32(p + 32);
        if (colours == 0) colours = std::size_t{1} << bits;
        if (colours > 256) bad_icon("colour table");
    }
    std::size_t palette_at = header;
    std::size_t xor_at = palette_at + colours * 4;
    std::size_t xor_stride = (static_cast<std::size_t>(w) * bits + 31) / 32 * 4;
    std::size_t and_at = xor_at + xor_stride * h;
    std::size_t and_stride = (static_cast<std::size_t>(w) + 31) / 32 * 4;
    std::size_t end = and_at + and_stride * h;
    bool has_mask = end <= img.size;
    // A 32-bit image may go without its mask; every other needs it.
    if (and_at > img.size || (!has_mask && bits != 32)) bad_icon("image data cut short");

    Image out;
    out.width = w;
    out.height = h;
    out.channels = 4;
    out.pixels.assign(static_cast<std::size_t>(w) * h * 4, 0);
    bool any_alpha = false;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* src = p + xor_at + xor_stride * (h - 1 - y);  // stored bottom row first
        const std::uint8_t* mask = has_mask ? p + and_at + and_stride * (h - 1 - y) : nullptr;
        std::uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(w) * 4 * y;
        for (int x = 0; x < w; ++x, dst += 4) {
            std::uint8_t b, g, r, a = 255;
            if (bits == 32) {
                b = src[x * 4];
                g = src[x * 4 + 1];
                r = src[x * 4 + 2];
                a = src[x * 4 + 3];
                any_alpha |= a != 0;
            } else if (bits == 24) {
                b = src[x * 3];
                g = src[x * 3 + 1];
                r = src[x * 3 + 2];
            } else {
                int per_byte = 8 / bits;
                int shift = 8 - bits * (x % per_byte + 1);
                std::size_t index = (src[x / per_byte] >> shift) & ((1 << bits) - 1);
                if (index >= colours) index = 0;
                const std::uint8_t* c = p + palette_at + index * 4;
                b = c[0];
                g = c[1];
                r = c[2];
            }
            dst[0] = r;
            dst[1] = g;
            dst[2] = b;
            dst[3] = a;
            if (bits != 32 && mask && ((mask[x / 8] >> (7 - x % 8)) & 1)) dst[3] = 0;
        }
    }
    // A 32-bit image whose alpha is all zero was made for the mask alone.
    if (bits == 32 && !any_alpha) {
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* mask = has_mask ? p + and_at + and_stride * (h - 1 - y) : nullptr;
            std::uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(w) * 4 * y;
            for (int x = 0; x < w; ++x)
                dst[x * 4 + 3] = (mask && ((mask[x / 8] >> (7 - x % 8)) & 1)) ? 0 : 255;
        }
    }
    return out;
}

// ---- The bitmap writer ------------------------------------------------------

void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

constexpr std::uint32_t kHeadersSize = 14 + 40;
constexpr std::uint32_t kPixelsPerMetre96Dpi = 3780;

// Writes the bitmap into a new file beside the target and puts it in place
// only when complete, so that a failure leaves no half-written file.
class BitmapWriter : public RowSink {
public:
    explicit BitmapWriter(const std::string& windows_path)
        : windows_path_(windows_path), file_(detail::find_place(windows_path)) {
        if (int err = file_.open()) fail(err);
    }
    BitmapWriter(const BitmapWriter&) = delete;
    BitmapWriter& operator=(const BitmapWriter&) = delete;

    bool begin(int width, int height, int channels) noexcept override {
        width_ = width;
        height_ = height;
        channels_ = channels;
        stride_ = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
        std::size_t image_size = stride_ * static_cast<std::size_t>(height);
        if (width <= 0 || height <= 0 ||
            image_size > std::numeric_limits<std::uint32_t>::max() - kHeadersSize) {
            error = "the picture is too large for a bitmap";
            return false;
        }
        try {
            row_.assign(stride_, 0);  // padding bytes stay 0
        } catch (const std::bad_alloc&) {
            error = "out of memory";
            return false;
        }
        std::uint8_t h[kHeadersSize] = {};
        // BITMAPFILEHEADER
        h[0] = 'B';
        h[1] = 'M';
        put32(h + 2, static_cast<std::uint32_t>(kHeadersSize + image_size));  // bfSize
        put16(h + 6, 0);                                                     // bfReserved1
        put16(h + 8, 0);                                                     // bfReserved2
        put32(h + 10, kHeadersSize);                                         // bfOffBits
        // BITMAPINFOHEADER
        put32(h + 14, 40);                                       // biSize
        put32(h + 18, static_cast<std::uint32_t>(width));        // biWidth
        put32(h + 22, static_cast<std::uint32_t>(height));       // biHeight: bottom row first
        put16(h + 26, 1);                                        // biPlanes
        put16(h + 28, 24);                                       // biBitCount
        put32(h + 30, 0);                                        // biCompression: BI_RGB
        put32(h + 34, static_cast<std::uint32_t>(image_size));   // biSizeImage
        put32(h + 38, kPixelsPerMetre96Dpi);                     // biXPelsPerMeter
        put32(h + 42, kPixelsPerMetre96Dpi);                     // biYPelsPerMeter
        put32(h + 46, 0);                                        // biClrUsed
        put32(h + 50, 0);                                        // biClrImportant
        return write_at(h, sizeof h, 0);
    }

    // Rows arrive top first; each goes to its place counted from the bottom.
    bool row(int y, const std::uint8_t* pixels) noexcept override {
        std::uint8_t* out = row_.data();
        for (int x = 0; x < width_; ++x, pixels += channels_, out += 3) {
            out[0] = pixels[2];
            out[1] = pixels[1];
            out[2] = pixels[0];
        }
        off_t at = static_cast<off_t>(kHeadersSize + stride_ * static_cast<std::size_t>(height_ - 1 - y));
        return write_at(row_.data(), stride_, at);
    }

    void commit() {
        if (int err = file_.commit()) fail(err);
    }

    [[noreturn]] void fail(int err) const {
        throw Failure("Cannot save the picture to \"" + windows_path_ + "\": " + strerror(err));
    }
    int write_errno() const { return write_errno_; }

private:
    bool write_at(const std::uint8_t* data, std::size_t size, off_t at) noexcept {
        while (size > 0) {
            ssize_t n = pwrite(file_.fd(), data, size, at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                write_errno_ = n < 0 ? errno : EIO;
                error = "write failed";
                return false;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
            at += n;
        }
        return true;
    }

    std::string windows_path_;
    detail::NewFile file_;
    int width_ = 0, height_ = 0, channels_ = 3;
    std::size_t stride_ = 0;
    std::vector<std::uint8_t> row_;
    int write_errno_ = 0;
};

}  // namespace

Picture Picture::FromJpeg(const std::uint8_t* data, std::size_t size) {
    Picture p;
    p.kind_ = Kind::Jpeg;
    p.data_ = data;
    p.size_ = size;
    return p;
}

Picture Picture::FromIcon(const std::uint8_t* data, std::size_t size) {
    Picture p;
    p.kind_ = Kind::Icon;
    p.data_ = data;
    p.size_ = size;
    return p;
}

namespace {
// Width and height from the headers alone.
std::pair<int, int> dimensions(Picture::Kind kind, const std::uint8_t* data, std::size_t size) {
    switch (kind) {
    case Picture::Kind::Jpeg: {
        int w = 0, h = 0;
        jpeg_size(data, size, &w, &h);
        return {w, h};
    }
    case Picture::Kind::Icon: {
        const auto img = pick_icon_image(data, size);
        return {img.width, img.height};
    }
    default:
        return {0, 0};
    }
}
}  // namespace

int Picture::Width() const { return dimensions(kind_, data_, size_).first; }

int Picture::Height() const { return dimensions(kind_, data_, size_).second; }

Image Picture::decode() const {
    Image image;
    switch (kind_) {
    case Kind::None:
        throw Failure("Invalid picture: the picture is empty");
    case Kind::Jpeg: {
        ImageSink sink(image);
        jpeg_decode(data_, size_, sink);
        return image;
    }
    case Kind::Icon: {
        IconImage img = pick_icon_image(data_, size_);
        if (img.png) bad_icon("PNG images in icons are not supported");
        return decode_icon_bmp(img);
    }
    }
    return image;
}

void SavePicture(const Picture& picture, const std::string& path) {
    if (picture.empty()) throw Failure("Invalid picture: there is no picture to save");
    BitmapWriter writer(path);
    if (picture.kind() == Picture::Kind::Jpeg) {
        // Rows go straight from the decoder into the file: no full-size copy.
        try {
            jpeg_decode(picture.data(), picture.size(), writer);
        } catch (const Failure&) {
            if (writer.write_errno()) writer.fail(writer.write_errno());
            throw;
        }
    } else {
        Image image = picture.decode();
        if (!writer.begin(image.width, image.height, image.channels)) {
            if (writer.write_errno()) writer.fail(writer.write_errno());
            throw Failure(std::string("Cannot save the picture: ") + writer.error);
        }
        std::size_t row_bytes = static_cast<std::size_t>(image.width) * image.channels;
        for (int y = 0; y < image.height; ++y)
            if (!writer.row(y, image.pixels.data() + row_bytes * y)) writer.fail(writer.write_errno());
    }
    writer.commit();
}

}  // namespace plat
