// Pictures: JPEG and icon decoding, and the bitmaps the picture saver writes.
// Fixtures are made at run time (JPEG with libjpeg's compressor, icons by hand).
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <jpeglib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/files.h"
#include "platform/picture.h"
#include "tests/support/xvfb.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// make_jpeg and make_icon narrow each channel to one byte, so values are meant to be in 0..255.
struct Rgb {
    int r, g, b;
};

// A JPEG at the best quality, without chroma subsampling unless asked, so
// that flat blocks of colour come back within a few levels.
enum class Flavour { Baseline, Progressive, Grey, Subsampled };

// Compresses the image that colour(x, y) describes into an in-memory JPEG with libjpeg.
// jpeg_set_defaults must come after the input colour space is set, and quality and sampling follow
// it because it resets them. Rows go in top first, one scanline per call, with y read from
// next_scanline. libjpeg allocates the output buffer; its bytes are copied out and then the buffer
// is freed.
Bytes make_jpeg(int width, int height, const std::function<Rgb(int x, int y)>& colour,
                Flavour flavour = Flavour::Baseline) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    jpeg_mem_dest(&cinfo, &out, &out_size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // The input stays RGB; libjpeg turns it into one grey component, which the sampling loop then
    // covers.
    if (flavour == Flavour::Grey) jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
    jpeg_set_quality(&cinfo, 100, TRUE);
    // The defaults give the first component 2 by 2 factors, which halves chroma. Setting every
    // component to 1 keeps full colour resolution; Subsampled keeps the defaults.
    if (flavour != Flavour::Subsampled) {
        for (int i = 0; i < cinfo.num_components; ++i) {
            cinfo.comp_info[i].h_samp_factor = 1;
            cinfo.comp_info[i].v_samp_factor = 1;
        }
    }
    if (flavour == Flavour::Progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        int y = static_cast<int>(cinfo.next_scanline);
        for (int x = 0; x < width; ++x) {
            Rgb c = colour(x, y);
            row[x * 3] = static_cast<JSAMPLE>(c.r);
            row[x * 3 + 1] = static_cast<JSAMPLE>(c.g);
            row[x * 3 + 2] = static_cast<JSAMPLE>(c.b);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes bytes(out, out + out_size);
    free(out);
    return bytes;
}

// Four quadrants: red top left, green top right, blue bottom left, white
// bottom right, so that a flipped or mirrored picture shows.
Rgb quadrants(int x, int y, int w, int h) {
    // Halves split at w / 2 and h / 2: for 32 by 16, x from 16 is right and y from 8 is bottom.
    bool right = x >= w / 2, bottom = y >= h / 2;
    if (!bottom) return right ? Rgb{0, 255, 0} : Rgb{255, 0, 0};
    return right ? Rgb{255, 255, 255} : Rgb{0, 0, 255};
}

// Little-endian writers and readers for the BMP and icon fields.
void put16(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint32_t get32(const Bytes& b, std::size_t at) {
    // The top byte is widened before the shift, since shifting a promoted int left by 24 overflows
    // for bytes from 0x80.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
unsigned get16(const Bytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }

// A one-image icon stored as a BMP: 24 or 32 bits per pixel, colour rows
// bottom-up padded to 4 bytes, then the AND mask rows padded to 4 bytes.
Bytes make_icon(int w, int h, int bits, const std::function<Rgb(int, int)>& colour,
                const std::function<bool(int, int)>& transparent, int alpha = 255) {
    Bytes bmp;
    // A 40-byte BITMAPINFOHEADER whose height is doubled, because an icon image counts its colour
    // rows and mask rows together.
    put32(bmp, 40);
    put32(bmp, static_cast<std::uint32_t>(w));
    put32(bmp, static_cast<std::uint32_t>(h * 2));
    put16(bmp, 1);
    put16(bmp, static_cast<unsigned>(bits));
    // The six fields from compression through important colours are zero.
    for (int i = 0; i < 6; ++i) put32(bmp, 0);
    // Row size rounded up to 4 bytes: 5 pixels take 15 bytes at 24 bits, stored as 16, and 20
    // bytes at 32 bits.
    std::size_t stride = (static_cast<std::size_t>(w) * bits + 31) / 32 * 4;
    for (int y = h - 1; y >= 0; --y) {
        std::size_t start = bmp.size();
        for (int x = 0; x < w; ++x) {
            Rgb c = colour(x, y);
            bmp.push_back(static_cast<std::uint8_t>(c.b));
            bmp.push_back(static_cast<std::uint8_t>(c.g));
            bmp.push_back(static_cast<std::uint8_t>(c.r));
            // Transparent pixels get alpha 0 and all others get alpha, so alpha 0 builds an icon
            // with no alpha anywhere.
            if (bits == 32) bmp.push_back(static_cast<std::uint8_t>(transparent(x, y) ? 0 : alpha));
        }
        // Zero-fills the row out to the stride.
        bmp.resize(start + stride, 0);
    }
    // One bit per pixel, most significant bit first, set for transparent; even 5 pixels take a
    // 4-byte row.
    std::size_t mask_stride = (static_cast<std::size_t>(w) + 31) / 32 * 4;
    for (int y = h - 1; y >= 0; --y) {
        Bytes row(mask_stride, 0);
        for (int x = 0; x < w; ++x)
            if (transparent(x, y)) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        bmp.insert(bmp.end(), row.begin(), row.end());
    }
    Bytes ico;
    // Icon directory with reserved 0, type 1 and one image, then a 16-byte entry: width, height,
    // colour count, reserved, planes, bit count, image size and image offset.
    put16(ico, 0);
    put16(ico, 1);
    put16(ico, 1);
    ico.push_back(static_cast<std::uint8_t>(w));
    ico.push_back(static_cast<std::uint8_t>(h));
    ico.push_back(0);
    ico.push_back(0);
    put16(ico, 1);
    put16(ico, static_cast<unsigned>(bits));
    put32(ico, static_cast<std::uint32_t>(bmp.size()));
    // The image starts after the 6-byte directory and the 16-byte entry, at byte 22.
    put32(ico, 22);
    ico.insert(ico.end(), bmp.begin(), bmp.end());
    return ico;
}

// Caps this process's address space at its present size plus room, so that
// a decoder asking for memory on the scale a picture claims fails at once.
void cap_address_space(std::size_t room) {
    // Reads the process's current virtual size in kB from the VmSize: line, skipping all other
    // lines.
    std::ifstream status("/proc/self/status");
    std::string key;
    std::size_t kb = 0;
    while (status >> key && key != "VmSize:") status.ignore(256, '\n');
    status >> kb;
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    // Only the soft limit is lowered; the hard limit stays as read.
    limit.rlim_cur = kb * 1024 + room;
    setrlimit(RLIMIT_AS, &limit);
}

class PictureTest : public ::testing::Test {
protected:
    // Each test points XDG_DATA_HOME at a fresh temporary directory and expects C: paths to land
    // under root_. C:\dransel is made through the toolkit, so each test starts with that folder
    // empty.
    void SetUp() override {
        data_ = testsupport::make_temp_dir("xdg");
        setenv("XDG_DATA_HOME", data_.c_str(), 1);
        root_ = data_ + "/zelvaro/drive_c";
        plat::MkDir("C:\\dransel");
    }
    void TearDown() override { unsetenv("XDG_DATA_HOME"); }

    // Reads the whole file as bytes; a missing file gives an empty vector.
    static Bytes read_file(const std::string& host) {
        std::ifstream in(host, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // Names in the dransel folder, used to show that no leftover or temporary file remains.
    // Directory order is unspecified, so the checks compare against at most one name.
    std::vector<std::string> folder_entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(root_ + "/dransel")) names.push_back(e.path().filename());
        return names;
    }

    std::string data_;
    std::string root_;
};

void expect_near(const std::uint8_t* px, Rgb c, int tolerance, const std::string& where) {
    SCOPED_TRACE(where);
    EXPECT_NEAR(px[0], c.r, tolerance);
    EXPECT_NEAR(px[1], c.g, tolerance);
    EXPECT_NEAR(px[2], c.b, tolerance);
}

TEST_F(PictureTest, JpegDecodesTopRowFirstInRgb) {
    const int w = 32, h = 16;
    // Luma with BT.601 weights, rounded to nearest: pure red gives (255 * 299 + 500) / 1000 = 76.
    auto grey = [](Rgb c) { return (c.r * 299 + c.g * 587 + c.b * 114 + 500) / 1000; };
    struct Case {
        const char* what;
        Flavour flavour;
    } cases[] = {{"baseline", Flavour::Baseline},
                 {"progressive", Flavour::Progressive},
                 {"greyscale", Flavour::Grey},
                 {"subsampled", Flavour::Subsampled}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes jpeg = make_jpeg(w, h, [&](int x, int y) { return quadrants(x, y, w, h); }, c.flavour);
        plat::Picture pic = plat::Picture::FromJpeg(jpeg.data(), jpeg.size());
        EXPECT_EQ(pic.kind(), plat::Picture::Kind::Jpeg);
        // Pointer equality shows the picture keeps the caller's buffer, so jpeg must outlive pic.
        EXPECT_EQ(pic.data(), jpeg.data());  // refers to the bytes, no copy
        EXPECT_EQ(pic.Width(), w);
        EXPECT_EQ(pic.Height(), h);
        plat::Image img = pic.decode();
        ASSERT_EQ(img.width, w);
        ASSERT_EQ(img.height, h);
        ASSERT_EQ(img.channels, 3);
        ASSERT_EQ(img.pixels.size(), std::size_t{w * h * 3});
        // Block centres (subsampled colour blurs the edges).
        for (int y : {h / 4, h * 3 / 4})
            for (int x : {w / 4, w * 3 / 4}) {
                Rgb want = quadrants(x, y, w, h);
                if (c.flavour == Flavour::Grey) want = Rgb{grey(want), grey(want), grey(want)};
                // Samples at quarter positions, such as (8, 4) and (24, 12) for 32 by 16, away
                // from the quadrant edges, within 8 levels.
                expect_near(&img.pixels[(y * w + x) * 3], want, 8, std::to_string(x) + "," + std::to_string(y));
            }
    }
}

TEST_F(PictureTest, SavedBitmapHasTheWindowsLayout) {
    // Odd widths need row padding (5 * 3 = 15 -> 16, 7 * 3 = 21 -> 24);
    // 8 * 3 = 24 needs none.
    struct Size {
        int w, h;
    } sizes[] = {{5, 3}, {7, 4}, {8, 2}, {1, 1}, {33, 17}};
    for (auto s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        Bytes jpeg = make_jpeg(s.w, s.h, [&](int x, int y) {
            // Values differ from pixel to pixel and wrap into 0..255, so any misplaced byte shows.
            return Rgb{(x * 40 + 10) % 256, (y * 50 + 20) % 256, (x * y * 13 + 90) % 256};
        });
        plat::Picture pic = plat::Picture::FromJpeg(jpeg.data(), jpeg.size());
        plat::SavePicture(pic, "C:\\dransel\\velmoran.com");
        Bytes f = read_file(root_ + "/dransel/velmoran.com");

        // Rows pad to 4 bytes, so 33 pixels take 99 bytes stored as 100. The 54 header bytes are a
        // 14-byte file header and a 40-byte info header.
        std::size_t stride = (static_cast<std::size_t>(s.w) * 3 + 3) / 4 * 4;
        std::size_t image_size = stride * s.h;
        ASSERT_EQ(f.size(), 54 + image_size);
        // BITMAPFILEHEADER
        EXPECT_EQ(f[0], 'B');
        EXPECT_EQ(f[1], 'M');
        EXPECT_EQ(get32(f, 2), f.size());  // bfSize
        EXPECT_EQ(get16(f, 6), 0u);        // bfReserved1
        EXPECT_EQ(get16(f, 8), 0u);        // bfReserved2
        EXPECT_EQ(get32(f, 10), 54u);      // bfOffBits
        // BITMAPINFOHEADER
        EXPECT_EQ(get32(f, 14), 40u);                                     // biSize
        EXPECT_EQ(static_cast<std::int32_t>(get32(f, 18)), s.w);          // biWidth
        EXPECT_EQ(static_cast<std::int32_t>(get32(f, 22)), s.h);          // biHeight, bottom-up
        EXPECT_EQ(get16(f, 26), 1u);                                      // biPlanes
        EXPECT_EQ(get16(f, 28), 24u);                                     // biBitCount
        EXPECT_EQ(get32(f, 30), 0u);                                      // biCompression
        EXPECT_EQ(get32(f, 34), image_size);                              // biSizeImage
        EXPECT_EQ(get32(f, 38), 3780u);                                   // biXPelsPerMeter
        EXPECT_EQ(get32(f, 42), 3780u);                                   // biYPelsPerMeter
        EXPECT_EQ(get32(f, 46), 0u);                                      // biClrUsed
        EXPECT_EQ(get32(f, 50), 0u);                                      // biClrImportant

        // Rows bottom first, blue-green-red, padding zero: exactly the decoded pixels.
        plat::Image img = pic.decode();
        for (int r = 0; r < s.h; ++r) {
            const std::uint8_t* row = f.data() + 54 + stride * r;
            // File row r holds image row h - 1 - r because the bitmap is stored bottom-up, with
            // bytes in blue, green, red order.
            const std::uint8_t* src = img.pixels.data() + static_cast<std::size_t>(s.h - 1 - r) * s.w * 3;
            for (int x = 0; x < s.w; ++x) {
                ASSERT_EQ(row[x * 3], src[x * 3 + 2]) << "row " << r << " x " << x;
                ASSERT_EQ(row[x * 3 + 1], src[x * 3 + 1]) << "row " << r << " x " << x;
                ASSERT_EQ(row[x * 3 + 2], src[x * 3]) << "row " << r << " x " << x;
            }
            // Padding bytes after each row's pixels must be zero.
            for (std::size_t p = static_cast<std::size_t>(s.w) * 3; p < stride; ++p) ASSERT_EQ(row[p], 0);
        }
        // A single entry shows that no temporary file was left beside the saved one.
        EXPECT_EQ(folder_entries(), std::vector<std::string>{"velmoran.com"});
    }
}

TEST_F(PictureTest, SavedBitmapKeepsTheOrientation) {
    // Against the drawn colours, not only the decoder: bottom row first, so
    // the file starts with the blue and white bottom half.
    const int w = 16, h = 8;
    Bytes jpeg = make_jpeg(w, h, [&](int x, int y) { return quadrants(x, y, w, h); });
    // Forward slashes and a lower-case drive name the same file as the backslash form.
    plat::SavePicture(plat::Picture::FromJpeg(jpeg.data(), jpeg.size()), "c:/dransel/velmoran.com");
    Bytes f = read_file(root_ + "/dransel/velmoran.com");
    // 16 pixels of 3 bytes make 48 bytes a row with no padding, over 8 rows.
    ASSERT_EQ(f.size(), 54u + 48 * 8);
    auto bgr = [&](int file_row, int x) {
        const std::uint8_t* p = f.data() + 54 + 48 * file_row + 3 * x;
        // Every call overwrites one static array, which holds up only because expect_near reads it
        // before the next call.
        static std::uint8_t rgb[3];
        rgb[0] = p[2];
        rgb[1] = p[1];
        rgb[2] = p[0];
        return rgb;
    };
    // Columns 1 and w - 2 keep one pixel clear of the picture's left and right edges.
    expect_near(bgr(0, 1), Rgb{0, 0, 255}, 8, "first row, left: blue");
    expect_near(bgr(0, w - 2), Rgb{255, 255, 255}, 8, "first row, right: white");
    expect_near(bgr(h - 1, 1), Rgb{255, 0, 0}, 8, "last row, left: red");
    expect_near(bgr(h - 1, w - 2), Rgb{0, 255, 0}, 8, "last row, right: green");
}

TEST_F(PictureTest, FailedSavesLeaveNoFile) {
    // 9 by 9: rows of 27 bytes pad to 28, so a saved file is 54 + 28 * 9 = 306 bytes.
    Bytes good = make_jpeg(9, 9, [](int x, int y) { return Rgb{x * 25, y * 25, (x * y * 37) % 256}; });
    // Cut halfway through the compressed rows, behind the start-of-scan marker.
    std::size_t sos = 0;
    while (sos + 1 < good.size() && !(good[sos] == 0xFF && good[sos + 1] == 0xDA)) ++sos;
    // Fails if no start-of-scan marker was found. The cut keeps the headers and half the scan
    // data.
    ASSERT_LT(sos + 1, good.size());
    Bytes cut(good.begin(), good.begin() + static_cast<long>(sos + (good.size() - sos) / 2));
    Bytes junk = {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'};

    // Cut short: the header still gives the size, the pixels fail.
    plat::Picture cut_pic = plat::Picture::FromJpeg(cut.data(), cut.size());
    // The size comes from the frame header, which the cut keeps; only decoding the pixels fails.
    EXPECT_EQ(cut_pic.Width(), 9);
    EXPECT_THROW(cut_pic.decode(), plat::Failure);
    EXPECT_THROW(plat::Picture::FromJpeg(junk.data(), junk.size()).Width(), plat::Failure);
    EXPECT_THROW(plat::Picture::FromJpeg(nullptr, 0).decode(), plat::Failure);
    // Neither a null, empty buffer nor a default-constructed picture decodes.
    EXPECT_THROW(plat::Picture().decode(), plat::Failure);

    struct Case {
        const char* what;
        plat::Picture picture;
        const char* path;
    } cases[] = {
        {"empty picture", plat::Picture(), "C:\\dransel\\velmoran.com"},
        {"junk", plat::Picture::FromJpeg(junk.data(), junk.size()), "C:\\dransel\\velmoran.com"},
        {"cut short", cut_pic, "C:\\dransel\\velmoran.com"},
        {"icon junk", plat::Picture::FromIcon(junk.data(), junk.size()), "C:\\dransel\\velmoran.com"},
        {"missing folder", plat::Picture::FromJpeg(good.data(), good.size()), "C:\\nofolder\\x.bmp"},
        {"other drive", plat::Picture::FromJpeg(good.data(), good.size()), "D:\\dransel\\x.bmp"},
        {"a folder", plat::Picture::FromJpeg(good.data(), good.size()), "C:\\dransel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(plat::SavePicture(c.picture, c.path), plat::Failure);
        // Each failure must leave the folder empty, with no partial or temporary file.
        EXPECT_TRUE(folder_entries().empty());
    }
    // The missing folder must not be created either.
    EXPECT_FALSE(fs::exists(root_ + "/nofolder"));

    // A failed save keeps the file that was there; a good one replaces it.
    std::ofstream(root_ + "/dransel/velmoran.com") << "earlier";
    EXPECT_THROW(plat::SavePicture(cut_pic, "C:\\dransel\\velmoran.com"), plat::Failure);
    // The 7-byte file from before is kept after the failed save; the good save below replaces it
    // with the 306-byte bitmap.
    EXPECT_EQ(read_file(root_ + "/dransel/velmoran.com").size(), 7u);
    plat::SavePicture(plat::Picture::FromJpeg(good.data(), good.size()), "C:\\dransel\\velmoran.com");
    EXPECT_EQ(read_file(root_ + "/dransel/velmoran.com").size(), 54u + 28 * 9);
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"velmoran.com"});
}

TEST_F(PictureTest, HugeClaimedJpegIsRefusedBeforeAnyPixelMemory) {
    // A tiny progressive JPEG whose frame header claims 65500 x 65500: a
    // decoder that starts on it first asks for gigabytes of coefficients.
    Bytes jpeg = make_jpeg(16, 16, [](int x, int y) { return Rgb{x * 16, y * 16, 128}; }, Flavour::Progressive);
    // Finds the progressive start-of-frame marker. In its segment the height is the big-endian
    // pair at offset 5 and the width the pair at offset 7.
    std::size_t sof = 0;
    while (sof + 9 < jpeg.size() && !(jpeg[sof] == 0xFF && jpeg[sof + 1] == 0xC2)) ++sof;
    ASSERT_LT(sof + 9, jpeg.size());
    for (std::size_t at : {sof + 5, sof + 7}) {
        jpeg[at] = 65500 >> 8;
        jpeg[at + 1] = 65500 & 0xFF;
    }
    // Under 1 KiB of file while it claims 65500 * 65500 * 3 bytes of RGB, about 12.9 GB.
    ASSERT_LT(jpeg.size(), 1024u);
    const plat::Picture pic = plat::Picture::FromJpeg(jpeg.data(), jpeg.size());
    EXPECT_EQ(pic.Width(), 65500);
    EXPECT_EQ(pic.Height(), 65500);

    // With little memory to spare, both the decode and the saver must refuse
    // it for its size, not run out of memory on the way.
    EXPECT_EXIT(
        {
            cap_address_space(std::size_t{256} << 20);
            bool all_refused = true;
            auto refused_for_size = [&](const char* what, const std::function<void()>& fn) {
                // Counts as refused only when a Failure names the size as too large; success or
                // any other failure is printed and clears all_refused. The body runs in a child
                // process, so the address-space cap and its _exit code stay out of the test
                // process.
                try {
                    fn();
                    std::fprintf(stderr, "%s: accepted\n", what);
                } catch (const plat::Failure& e) {
                    if (std::strstr(e.what(), "too large")) return;
                    std::fprintf(stderr, "%s: %s\n", what, e.what());
                }
                all_refused = false;
            };
            refused_for_size("decode", [&] { pic.decode(); });
            refused_for_size("save", [&] { plat::SavePicture(pic, "C:\\dransel\\velmoran.com"); });
            _exit(all_refused ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The refused save in the child must have left nothing in the shared folder.
    EXPECT_TRUE(folder_entries().empty());
}

TEST_F(PictureTest, IconsDecodeWithTheirMask) {
    // 5 x 3: a colour per pixel, the corners transparent.
    const int w = 5, h = 3;
    auto colour = [](int x, int y) { return Rgb{x * 50, y * 100, 200 - x * 10}; };
    // The four corners (0, 0), (4, 0), (0, 2) and (4, 2).
    auto transparent = [](int x, int y) { return (x == 0 || x == w - 1) && (y == 0 || y == h - 1); };
    for (int bits : {24, 32}) {
        SCOPED_TRACE(bits);
        Bytes ico = make_icon(w, h, bits, colour, transparent);
        plat::Picture pic = plat::Picture::FromIcon(ico.data(), ico.size());
        EXPECT_EQ(pic.kind(), plat::Picture::Kind::Icon);
        EXPECT_EQ(pic.Width(), w);
        EXPECT_EQ(pic.Height(), h);
        // Decoded top-down as RGBA; at 24 bits the alpha comes from the mask alone.
        plat::Image img = pic.decode();
        ASSERT_EQ(img.width, w);
        ASSERT_EQ(img.height, h);
        ASSERT_EQ(img.channels, 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* p = &img.pixels[(y * w + x) * 4];
                Rgb c = colour(x, y);
                EXPECT_EQ(p[0], c.r);
                EXPECT_EQ(p[1], c.g);
                EXPECT_EQ(p[2], c.b);
                EXPECT_EQ(p[3], transparent(x, y) ? 0 : 255) << x << "," << y;
            }

        // Saved as a 24-bit bitmap like any picture.
        plat::SavePicture(pic, "C:\\dransel\\icon.bmp");
        Bytes f = read_file(root_ + "/dransel/icon.bmp");
        // 5 pixels of 3 bytes pad to 16 per row over 3 rows, giving 54 + 48 = 102 bytes, with no
        // mask.
        ASSERT_EQ(f.size(), 54u + 16 * 3);
        EXPECT_EQ(get32(f, 18), 5u);
        EXPECT_EQ(get16(f, 28), 24u);
        // The first file row is the image's bottom row. x = w - 2 = 3 avoids the transparent
        // corner, and colour(3, 2) = {150, 200, 170} is stored blue first.
        const std::uint8_t* bottom_right = f.data() + 54 + 3 * (w - 2);
        Rgb c = colour(w - 2, h - 1);
        EXPECT_EQ(bottom_right[0], c.b);
        EXPECT_EQ(bottom_right[2], c.r);
        // Removed so the next bit depth saves into an empty folder.
        plat::Kill("C:\\dransel\\icon.bmp");
    }

    // A 32-bit icon with no alpha at all is drawn through its mask.
    Bytes no_alpha = make_icon(w, h, 32, colour, transparent, 0);
    // Every alpha byte is 0, so alpha comes from the mask: corner (0, 0) is transparent and (2, 1)
    // is opaque.
    plat::Image img = plat::Picture::FromIcon(no_alpha.data(), no_alpha.size()).decode();
    EXPECT_EQ(img.pixels[3], 0);                      // corner
    EXPECT_EQ(img.pixels[(1 * w + 2) * 4 + 3], 255);  // middle

    // Cut short inside the mask.
    Bytes cut = make_icon(w, h, 24, colour, transparent);
    // Drops the last 4 bytes, which is the whole mask row stored last, the image's top row.
    cut.resize(cut.size() - 4);
    // Offset 14 is the low byte of the entry's image size, after the 6-byte directory and 8 bytes
    // of entry fields; the image size of 40 + 48 + 12 = 100 becomes 96.
    cut[14] = static_cast<std::uint8_t>(cut[14] - 4);  // the directory agrees
    EXPECT_THROW(plat::Picture::FromIcon(cut.data(), cut.size()).decode(), plat::Failure);
}

}  // namespace
