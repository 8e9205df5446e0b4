// Drawing of forms and picture boxes: background, picture, labels and the
// sunken border. Windows that carry an OpenGL pixel format are left to GL.
#include "platform/detail/core.h"

#include <X11/Xft/Xft.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <tuple>

#include "platform/app.h"
#include "platform/failure.h"
#include "platform/gdi.h"

namespace plat::detail {

namespace {
// Colors are 0x00BBGGRR, with red in the low byte, as draw_text and make_pixmap unpack them.
constexpr Color kShadow = 0x808080;
constexpr Color kDarkShadow = 0x404040;
constexpr Color kHighlight = 0xFFFFFF;
constexpr Color kLight = 0xC8D0D4;       // 212, 208, 200
constexpr Color kButtonFace = 0xC8D0D4;  // opaque labels

// Empty or negative sizes are skipped; cast to unsigned, they would otherwise become huge.
void fill(Drawable d, Color c, int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return;
    XSetForeground(display(), window_gc(), pixel_of(c));
    XFillRectangle(display(), d, window_gc(), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
}

void line(Drawable d, Color c, int x1, int y1, int x2, int y2) {
    XSetForeground(display(), window_gc(), pixel_of(c));
    XDrawLine(display(), d, window_gc(), x1, y1, x2, y2);
}

// The outer ring is shadow at the top and left and highlight at the bottom and right; the inner
// ring is dark shadow and light, so the area looks inset. Both rings need at least 4 pixels each
// way.
void draw_sunken_border(Drawable d, int w, int h) {
    if (w < 4 || h < 4) return;
    line(d, kShadow, 0, 0, w - 2, 0);
    line(d, kShadow, 0, 0, 0, h - 2);
    line(d, kHighlight, 0, h - 1, w - 1, h - 1);
    line(d, kHighlight, w - 1, 0, w - 1, h - 1);
    line(d, kDarkShadow, 1, 1, w - 3, 1);
    line(d, kDarkShadow, 1, 1, 1, h - 3);
    line(d, kLight, 1, h - 2, w - 2, h - 2);
    line(d, kLight, w - 2, 1, w - 2, h - 2);
}

// Converts decoded pixels into a pixmap of the window visual.
Pixmap make_pixmap(const Image& img, Color back) {
    Display* dpy = display();
    Visual* v = window_visual();
    int w = img.width, h = img.height;
    XImage* xi = XCreateImage(dpy, v, static_cast<unsigned>(window_depth()), ZPixmap, 0, nullptr,
                              static_cast<unsigned>(w), static_cast<unsigned>(h), 32, 0);
    if (!xi) return 0;
    // The image is made without data and then given a malloc'd buffer of bytes_per_line * h, which
    // XDestroyImage frees along with the image.
    xi->data = static_cast<char*>(std::malloc(static_cast<size_t>(xi->bytes_per_line) * h));
    if (!xi->data) {
        XDestroyImage(xi);
        return 0;
    }
    const int ch = img.channels;
    // When each color mask is eight contiguous bits, for example a red mask of 0xFF0000 at shift
    // 16, channels are packed by shifting; any other visual goes through pixel_of for each pixel.
    const bool eight_bit = v->red_mask >> mask_shift(v->red_mask) == 0xFF &&
                           v->green_mask >> mask_shift(v->green_mask) == 0xFF &&
                           v->blue_mask >> mask_shift(v->blue_mask) == 0xFF;
    const int rs = mask_shift(v->red_mask), gs = mask_shift(v->green_mask), bs = mask_shift(v->blue_mask);
    const unsigned br = back & 0xFF, bg = (back >> 8) & 0xFF, bb = (back >> 16) & 0xFF;
    for (int y = 0; y < h; ++y) {
        // Source rows are packed tightly, w * ch bytes each; ensure_picture has already checked
        // the channel count and the buffer size.
        const std::uint8_t* src = img.pixels.data() + static_cast<size_t>(y) * w * ch;
        for (int x = 0; x < w; ++x, src += ch) {
            unsigned r = src[0], g = src[1], b = src[2];
            if (ch == 4) {
                unsigned a = src[3];
                // Alpha is blended over the background; for example, r = 200, a = 128 and a black
                // background give (200 * 128 + 0) / 255 = 100.
                r = (r * a + br * (255 - a)) / 255;
                g = (g * a + bg * (255 - a)) / 255;
                b = (b * a + bb * (255 - a)) / 255;
            }
            unsigned long p = eight_bit ? (static_cast<unsigned long>(r) << rs) |
                                              (static_cast<unsigned long>(g) << gs) |
                                              (static_cast<unsigned long>(b) << bs)
                                        : pixel_of(RGB(static_cast<int>(r), static_cast<int>(g), static_cast<int>(b)));
            XPutPixel(xi, x, y, p);
        }
    }
    // The pixmap is made at the window depth on the root window, so it can be copied into any
    // window of that visual.
    Pixmap pm = XCreatePixmap(dpy, root(), static_cast<unsigned>(w), static_cast<unsigned>(h),
                              static_cast<unsigned>(window_depth()));
    XPutImage(dpy, pm, window_gc(), xi, 0, 0, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XDestroyImage(xi);
    return pm;
}

void ensure_picture(WindowRec* rec) {
    const plat::Picture& pic = WindowRec::box_picture(*rec->box);
    // The cache is reused only while a pixmap exists and the picture's data pointer is unchanged.
    // A failed build leaves no pixmap, so the next paint tries again.
    if (rec->pic_pixmap && rec->pic_data == pic.data()) return;
    drop_picture_cache(rec);
    skip([&] {
        Image img = pic.decode();
        // Pictures that are empty, not RGB or RGBA, or whose pixel buffer is shorter than width *
        // height * channels are not drawn.
        if (img.width <= 0 || img.height <= 0 || (img.channels != 3 && img.channels != 4)) return;
        if (img.pixels.size() < static_cast<size_t>(img.width) * img.height * img.channels) return;
        rec->pic_pixmap = make_pixmap(img, rec->container->BackColor());
        rec->pic_w = img.width;
        rec->pic_h = img.height;
        rec->pic_data = pic.data();
    });
}

// --- fonts -----------------------------------------------------------------------
using FontKey = std::tuple<std::string, int, bool, bool>;
std::map<FontKey, XftFont*>& fonts() {
    // Allocated once and never freed, so the map stays usable during static destruction; the fonts
    // in it are never closed.
    static auto* f = new std::map<FontKey, XftFont*>;
    return *f;
}

XftFont* open_font(const Font& font) {
    // Points to pixels at the screen's resolution.
    double dpi = 1440.0 / Screen.TwipsPerPixelY();
    // Sizes are kept in tenths of a pixel so that nearby point sizes share an entry; 10 points at
    // 96 dpi gives 133.
    int tenth_px = static_cast<int>(std::lround(font.Size * dpi / 72.0 * 10.0));
    FontKey key{font.Name, tenth_px, font.Bold, font.Italic};
    auto& cache = fonts();
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    XftFont* f = XftFontOpen(display(), screen(), XFT_FAMILY, XftTypeString, font.Name.c_str(),
                             XFT_PIXEL_SIZE, XftTypeDouble, tenth_px / 10.0, XFT_WEIGHT, XftTypeInteger,
                             font.Bold ? XFT_WEIGHT_BOLD : XFT_WEIGHT_MEDIUM, XFT_SLANT, XftTypeInteger,
                             font.Italic ? XFT_SLANT_ITALIC : XFT_SLANT_ROMAN, nullptr);
    // A null result is cached as well, so a font that cannot be opened is not tried again; callers
    // check for null.
    if (!f) f = XftFontOpenName(display(), screen(), "sans-10");
    cache[key] = f;
    return f;
}
}  // namespace

void drop_picture_cache(WindowRec* rec) {
    // The pixmap is freed only while the display is open and not shutting down; the fields are
    // cleared either way.
    if (rec->pic_pixmap && display() && !ending()) XFreePixmap(display(), rec->pic_pixmap);
    rec->pic_pixmap = 0;
    rec->pic_data = nullptr;
    rec->pic_w = rec->pic_h = 0;
}

TextBox measure_text(const Font& font, const std::string& utf8) {
    TextBox box;
    XftFont* f = open_font(font);
    if (!f) return box;
    XGlyphInfo gi{};
    XftTextExtentsUtf8(display(), f, reinterpret_cast<const FcChar8*>(utf8.data()),
                       static_cast<int>(utf8.size()), &gi);
    // The width is the advance, not the ink extent; the height is ascent plus descent. With no
    // font, the box keeps its default values.
    box.width = gi.xOff;
    box.height = f->ascent + f->descent;
    return box;
}

void draw_text(Drawable d, const Font& font, Color color, int x, int y, const std::string& utf8,
               int clip_w, int clip_h) {
    XftFont* f = open_font(font);
    if (!f || utf8.empty()) return;
    Display* dpy = display();
    XftDraw* draw = XftDrawCreate(dpy, d, window_visual(), window_colormap());
    if (!draw) return;
    // Clipping applies only when both clip sizes are non-negative; a negative size draws
    // unclipped.
    if (clip_w >= 0 && clip_h >= 0) {
        XRectangle r{static_cast<short>(x), static_cast<short>(y), static_cast<unsigned short>(clip_w),
                     static_cast<unsigned short>(clip_h)};
        XftDrawSetClipRectangles(draw, 0, 0, &r, 1);
    }
    // Each 8-bit channel is scaled to 16 bits by 257, so 0xFF becomes 0xFFFF.
    XRenderColor rc{static_cast<unsigned short>((color & 0xFF) * 257),
                    static_cast<unsigned short>(((color >> 8) & 0xFF) * 257),
                    static_cast<unsigned short>(((color >> 16) & 0xFF) * 257), 0xFFFF};
    XftColor xc;
    if (XftColorAllocValue(dpy, window_visual(), window_colormap(), &rc, &xc)) {
        // y is the top of the text, so the baseline is placed at y plus the ascent.
        XftDrawStringUtf8(draw, &xc, f, x, y + f->ascent, reinterpret_cast<const FcChar8*>(utf8.data()),
                          static_cast<int>(utf8.size()));
        XftColorFree(dpy, window_visual(), window_colormap(), &xc);
    }
    XftDrawDestroy(draw);
}

void draw_labels(WindowRec* rec) {
    Container& c = *rec->container;
    for (Label* l : c.labels()) {
        if (!l->Visible) continue;
        TextBox tb = measure_text(l->LabelFont, l->Caption);
        // AutoSize writes the measured size back to the label in container units before it is
        // placed, so the later position and clipping use the new size.
        if (l->AutoSize) {
            l->Width = c.from_pixels_x(static_cast<float>(tb.width));
            l->Height = c.from_pixels_y(static_cast<float>(tb.height));
        }
        // Label coordinates are relative to the client area, which starts inside the border.
        int x = static_cast<int>(std::lround(c.to_pixels_x(l->Left))) + rec->border;
        int y = static_cast<int>(std::lround(c.to_pixels_y(l->Top))) + rec->border;
        int w = static_cast<int>(std::lround(c.to_pixels_x(l->Width)));
        int h = static_cast<int>(std::lround(c.to_pixels_y(l->Height)));
        // A nonzero BackStyle makes the label opaque, filled with the button face color; otherwise
        // the text is drawn over what is already there.
        if (l->BackStyle != 0) fill(rec->win, kButtonFace, x, y, w, h);
        draw_text(rec->win, l->LabelFont, l->ForeColor, x, y, l->Caption, std::max(0, w), std::max(0, h));
    }
}

void paint_window(WindowRec* rec) {
    if (rec->gone || rec->kind == Kind::Internal || !rec->container) return;
    // A window with a pixel format is drawn by OpenGL and is left untouched here.
    if (GetPixelFormat(to_hwnd(rec->win)) != 0) return;
    const int b = rec->border;
    // The window's full size counts the border on both sides of the client area.
    const int w = rec->cw + 2 * b, h = rec->ch + 2 * b;
    fill(rec->win, rec->container->BackColor(), 0, 0, std::max(1, w), std::max(1, h));
    if (rec->box && !WindowRec::box_picture(*rec->box).empty()) {
        ensure_picture(rec);
        if (rec->pic_pixmap) {
            // The picture is drawn from the top-left of the client area and cut to it, never
            // scaled.
            int cw = std::min(rec->pic_w, rec->cw), ch = std::min(rec->pic_h, rec->ch);
            if (cw > 0 && ch > 0)
                XCopyArea(display(), rec->pic_pixmap, rec->win, window_gc(), 0, 0,
                          static_cast<unsigned>(cw), static_cast<unsigned>(ch), b, b);
        }
    }
    draw_labels(rec);
    // The border is drawn last so that the background, the picture and the labels never cover it.
    if (b) draw_sunken_border(rec->win, w, h);
    XFlush(display());
}

// Greedy word wrap: each newline starts a paragraph, a trailing carriage return is dropped, and
// runs of spaces collapse to one. A word wider than the limit stays on a line of its own, unsplit.
// An empty paragraph gives an empty line, and empty text gives no lines at all.
std::vector<std::string> wrap_text(const Font& font, const std::string& text, int limit) {
    std::vector<std::string> lines;
    std::istringstream paragraphs(text);
    std::string para;
    while (std::getline(paragraphs, para)) {
        if (!para.empty() && para.back() == '\r') para.pop_back();
        std::istringstream words(para);
        std::string word, line;
        while (words >> word) {
            std::string candidate = line.empty() ? word : line + " " + word;
            if (!line.empty() && measure_text(font, candidate).width > limit) {
                lines.push_back(line);
                line = word;
            } else {
                line = candidate;
            }
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace plat::detail
