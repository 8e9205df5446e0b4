// The stored pictures, decoded from the data embedded in the executable.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "resources/resources.h"

namespace {

// Header facts reported by libjpeg, plus the pixels converted to RGB.
struct Decoded {
    int width = 0;
    int height = 0;
    int components = 0;
    J_COLOR_SPACE color_space = JCS_UNKNOWN;
    bool multiple_scans = false;
    std::vector<std::uint8_t> rgb;  // width * height * 3, top row first

    // Row-major RGB triplets. For width 1024, the red byte of pixel (2, 1) is at (1 * 1024 + 2) *
    // 3 = 3078.
    int at(int x, int y, int c) const { return rgb[(static_cast<size_t>(y) * width + x) * 3 + c]; }
};

// pub comes first, so the jpeg_error_mgr pointer that libjpeg passes back can be cast to the whole
// struct, as on_error does.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's exit-on-error. It formats the message into the buffer, then jumps back to
// decode's setjmp, which destroys the decompressor and returns that message.
void on_error(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Decodes with libjpeg straight from memory; an empty message means success.
std::string decode(const res::Blob& blob, Decoded& out) {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = on_error;
    // The jump target is set before any libjpeg call that can fail, so a corrupt stream returns a
    // non-empty message and does not end the process.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return err.message;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, blob.data, static_cast<unsigned long>(blob.size));
    jpeg_read_header(&cinfo, TRUE);
    out.width = static_cast<int>(cinfo.image_width);
    out.height = static_cast<int>(cinfo.image_height);
    out.components = cinfo.num_components;
    out.color_space = cinfo.jpeg_color_space;
    // Read after the header and before decompression starts; that is when the scan structure is
    // known.
    out.multiple_scans = jpeg_has_multiple_scans(&cinfo);
    // Asking for RGB output gives three bytes per pixel, whatever colour space the stream is
    // stored in.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Each scanline is written straight into its row of the buffer sized above.
        JSAMPROW row = out.rgb.data() + static_cast<size_t>(cinfo.output_scanline) * out.width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return {};
}

// The first start-of-frame marker of a JPEG stream (0xC0 baseline, 0xC2
// progressive, ...), or -1 when the stream has none.
int frame_marker(const res::Blob& blob) {
    // The scan starts just past the start-of-image bytes FF D8 and walks the segments. Each must
    // begin with FF; extra FF fill bytes are skipped.
    const std::uint8_t* p = blob.data;
    size_t n = blob.size, i = 2;
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return -1;
    while (i + 4 <= n) {
        if (p[i] != 0xFF) return -1;
        int m = p[i + 1];
        if (m == 0xFF) { ++i; continue; }
        // C0 to CF are frame markers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
        // conditioning).
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) return m;
        // The big-endian segment length counts its own two bytes but not the marker. A segment FF
        // E0 00 10 at i = 2 moves i to 2 + 2 + 16 = 20.
        size_t len = (static_cast<size_t>(p[i + 2]) << 8) | p[i + 3];
        i += 2 + len;
    }
    return -1;
}

struct JpegCase {
    const char* name;
    res::Blob (*blob)();
    int width, height;
    bool progressive;
};

// Expected sizes, and whether each picture is stored progressive or baseline.
const JpegCase kJpegs[] = {
    {"panorama_2048", res::panorama_2048, 2048, 2048, false},
    {"panorama_1024", res::panorama_1024, 1024, 1024, false},
    {"notice_medium", res::notice_medium, 610, 80, false},
    {"notice_low", res::notice_low, 610, 80, false},
    {"help_picture", res::help_picture, 650, 286, true},
};

TEST(StoredPictures, EachJpegHasItsSizeKindAndThreeComponents) {
    for (const auto& c : kJpegs) {
        SCOPED_TRACE(c.name);
        res::Blob b = c.blob();
        ASSERT_GT(b.size, 1000u) << "placeholder instead of a picture";
        Decoded d;
        ASSERT_EQ(decode(b, d), "");
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.height, c.height);
        EXPECT_EQ(d.components, 3);
        EXPECT_EQ(d.color_space, JCS_YCbCr);
        EXPECT_EQ(d.multiple_scans, c.progressive);
        // Cross-checks libjpeg's scan flag against the raw marker: progressive must be C2,
        // baseline C0.
        EXPECT_EQ(frame_marker(b), c.progressive ? 0xC2 : 0xC0);
    }
}

TEST(StoredPictures, NoticesDifferOnlyInTheQualityWords) {
    Decoded medium, low;
    ASSERT_EQ(decode(res::notice_medium(), medium), "");
    ASSERT_EQ(decode(res::notice_low(), low), "");
    ASSERT_EQ(medium.rgb.size(), low.rgb.size());
    // Light background: most of each picture is bright.
    long bright = 0, differ = 0;
    // Counts individual bytes, not pixels. At least 70% must be above 200, and more than 50 must
    // differ by over 40 between the two notices.
    for (size_t i = 0; i < medium.rgb.size(); ++i) {
        bright += medium.rgb[i] > 200;
        differ += std::abs(medium.rgb[i] - low.rgb[i]) > 40;
    }
    EXPECT_GT(bright, static_cast<long>(medium.rgb.size() * 7 / 10));
    EXPECT_GT(differ, 50) << "the two notices are the same picture";
}

class Panorama : public ::testing::Test {
protected:
    // Both panoramas are decoded once for the whole suite and shared by every Panorama test.
    static void SetUpTestSuite() {
        big_ = new Decoded;
        small_ = new Decoded;
        ASSERT_EQ(decode(res::panorama_2048(), *big_), "");
        ASSERT_EQ(decode(res::panorama_1024(), *small_), "");
    }
    static void TearDownTestSuite() {
        delete big_;
        delete small_;
    }
    static Decoded* big_;
    static Decoded* small_;
};
Decoded* Panorama::big_ = nullptr;
Decoded* Panorama::small_ = nullptr;

// Mean absolute difference between two columns, over all rows and channels.
double column_difference(const Decoded& d, int xa, int xb) {
    double sum = 0;
    for (int y = 0; y < d.height; ++y)
        for (int c = 0; c < 3; ++c) sum += std::abs(d.at(xa, y, c) - d.at(xb, y, c));
    return sum / (d.height * 3.0);
}

TEST_F(Panorama, LeftAndRightEdgesMeetWithoutASeam) {
    for (const Decoded* d : {big_, small_}) {
        SCOPED_TRACE(d->width);
        // Across the seam the picture changes no more than between any two
        // neighbouring columns; a picture that does not wrap differs far more.
        double seam = column_difference(*d, 0, d->width - 1);
        double typical = 0;
        // Samples 64 neighbouring column pairs with a step of width / 64. At 2048 the step is 32
        // and x runs 1, 33, ... 2017.
        for (int x = 1; x < d->width; x += d->width / 64) typical += column_difference(*d, x - 1, x);
        typical /= 64;
        // The tolerance is twice the typical neighbour difference plus 2.
        EXPECT_LT(seam, 2.0 * typical + 2.0) << "seam " << seam << ", neighbours " << typical;
        // Column 0 against the middle column must differ by at least 10 more than the seam, or the
        // seam test proves nothing.
        EXPECT_GT(column_difference(*d, 0, d->width / 2), seam + 10.0)
            << "opposite sides of the panorama look alike: is it a picture at all?";
    }
}

TEST_F(Panorama, TopRowIsOneSkyColourAboveTheHorizon) {
    for (const Decoded* d : {big_, small_}) {
        SCOPED_TRACE(d->width);
        double mean[3] = {0, 0, 0};
        int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
        for (int x = 0; x < d->width; ++x)
            for (int c = 0; c < 3; ++c) {
                int v = d->at(x, 0, c);
                mean[c] += v;
                lo[c] = std::min(lo[c], v);
                hi[c] = std::max(hi[c], v);
            }
        // Along the top row each channel may vary by at most 8 between its lowest and highest
        // value.
        for (int c = 0; c < 3; ++c) EXPECT_LE(hi[c] - lo[c], 8) << "channel " << c;
        // The zenith of an evening sky: dark and blue.
        EXPECT_GT(mean[2], mean[0] + 10.0 * d->width);
        EXPECT_LT(mean[2] / d->width, 160.0);
    }
}

TEST_F(Panorama, SmallPictureIsTheLargeOneAtHalfSize) {
    ASSERT_EQ(small_->width * 2, big_->width);
    ASSERT_EQ(small_->height * 2, big_->height);
    double sum = 0, flipped = 0;
    for (int y = 0; y < small_->height; ++y)
        for (int x = 0; x < small_->width; ++x)
            for (int c = 0; c < 3; ++c) {
                // A rounded 2 x 2 box average. The values 100, 101, 102 and 103 give (406 + 2) / 4
                // = 102.
                int box = (big_->at(2 * x, 2 * y, c) + big_->at(2 * x + 1, 2 * y, c) +
                           big_->at(2 * x, 2 * y + 1, c) + big_->at(2 * x + 1, 2 * y + 1, c) + 2) / 4;
                sum += std::abs(box - small_->at(x, y, c));
                // Comparing against the vertically mirrored small picture must score at least four
                // times worse, showing the comparison can tell pictures apart.
                flipped += std::abs(box - small_->at(x, small_->height - 1 - y, c));
            }
    double n = 3.0 * small_->width * small_->height;
    EXPECT_LT(sum / n, 4.0);
    EXPECT_GT(flipped / n, 4.0 * (sum / n)) << "comparison cannot tell a different picture";
}

// Little-endian readers for the icon file.
unsigned u16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t u32(const std::uint8_t* p) {
    // The top byte is widened before shifting, so it never shifts into the sign bit of an int. The
    // bytes 28 00 00 00 read as 40.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

TEST(StoredPictures, IconIsOne48PixelImageWith24BitColourAndAMask) {
    res::Blob b = res::program_icon();
    const std::uint8_t* p = b.data;
    // The smallest possible file: a 6-byte directory, one 16-byte entry and a 40-byte info header.
    ASSERT_GE(b.size, 6u + 16u + 40u);
    // ICONDIR: reserved 0, type 1 (icon), one image
    EXPECT_EQ(u16(p), 0u);
    EXPECT_EQ(u16(p + 2), 1u);
    ASSERT_EQ(u16(p + 4), 1u);
    // ICONDIRENTRY
    const std::uint8_t* e = p + 6;
    EXPECT_EQ(e[0], 48);
    EXPECT_EQ(e[1], 48);
    EXPECT_EQ(u16(e + 6), 24u);
    std::uint32_t bytes = u32(e + 8), offset = u32(e + 12);
    // The image data must end exactly at the end of the blob.
    ASSERT_EQ(offset + bytes, b.size);
    // BITMAPINFOHEADER: XOR and AND bitmaps stacked, so twice the height
    const std::uint8_t* bi = p + offset;
    EXPECT_EQ(u32(bi), 40u);
    EXPECT_EQ(static_cast<std::int32_t>(u32(bi + 4)), 48);
    EXPECT_EQ(static_cast<std::int32_t>(u32(bi + 8)), 96);
    EXPECT_EQ(u16(bi + 12), 1u);
    EXPECT_EQ(u16(bi + 14), 24u);
    EXPECT_EQ(u32(bi + 16), 0u);  // uncompressed
    // A colour row is 48 * 3 = 144 bytes, already a multiple of 4. A mask row is 48 bits = 6
    // bytes, padded to 8. The total is 40 + 6912 + 384 = 7336.
    const size_t xor_stride = 48 * 3, and_stride = 8;
    ASSERT_EQ(bytes, 40 + 48 * xor_stride + 48 * and_stride);
    const std::uint8_t* xor_bits = bi + 40;
    const std::uint8_t* and_bits = xor_bits + 48 * xor_stride;
    // rows are stored bottom-up; y counts from the top here
    auto transparent = [&](int x, int y) {
        // Rows are flipped with 47 - y, and bits run from the most significant bit. For x = 10
        // that is byte 1, bit 5.
        return (and_bits[(47 - y) * and_stride + x / 8] >> (7 - x % 8)) & 1;
    };
    // The three channels are only summed below, so their stored order does not matter.
    auto pixel = [&](int x, int y) { return xor_bits + (47 - y) * xor_stride + x * 3; };
    int clear = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) clear += transparent(x, y);
    // The transparent count must lie between 48 and 1152 of the 2304 pixels.
    EXPECT_GT(clear, 48) << "the mask leaves nothing transparent";
    EXPECT_LT(clear, 48 * 48 / 2) << "the mask hides most of the picture";
    // The corner must be transparent, while a point near the middle must be opaque.
    EXPECT_TRUE(transparent(0, 0));
    EXPECT_FALSE(transparent(24, 20));
    // the middle of the picture is the white screen
    const std::uint8_t* mid = pixel(24, 16);
    EXPECT_GT(mid[0] + mid[1] + mid[2], 3 * 200);
}

}  // namespace
